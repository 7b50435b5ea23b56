// The instrument out of the box through a host: with the factory library
// installed, a render that starts right after the plug-in loads plays the
// start-up kit from its first note.
#include "platform/Platform.h"
#include "support/VstHarness.h"
#include "tools/factory/FactoryLibrary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

using namespace VELTRUM;

TEST (StartupKitHost, ARenderRightAfterLoadingPlaysTheStartUpKitFromItsFirstNote)
{
    const auto home = platform::processTempFolder().getChildFile ("startup-kit-host");
    home.createDirectory();
    setenv ("XDG_CONFIG_HOME", home.getFullPathName().toRawUTF8(), 1);
    juce::String error;
    ASSERT_TRUE (factory::installFactoryLibrary (factory::defaultLibraryRoot(), error)) << error;

    auto vst = test::makeVstHarness();
    // Kick (drum 1, note 60) on the first beat, snare (note 61) half a beat on.
    auto run = vst.render ({ "--notes", "0:60:110:0.25:1,0.5:61:110:0.25:1", "--seconds", "0.5", "--channels", "2",
                             "--tempo", "120", "--stopped" });
    ASSERT_TRUE (run.ok()) << run.run.describe();
    EXPECT_TRUE (run.run.err.contains ("Start-up kit:")) << run.run.err;

    float firstTenth = 0.0f, peak = 0.0f;
    for (int c = 0; c < run.audio.getNumChannels(); ++c)
        for (int i = 0; i < run.audio.getNumSamples(); ++i)
        {
            const float v = std::fabs (run.audio.getSample (c, i));
            ASSERT_TRUE (std::isfinite (v));
            peak = std::max (peak, v);
            if (i < (int) (run.sampleRate * 0.1))
                firstTenth = std::max (firstTenth, v);
        }
    EXPECT_GT (firstTenth, 0.03f) << "the kick on the first beat is heard";
    EXPECT_LT (peak, 1.0f);
    platform::removeTreeNoFollow (home);
}
