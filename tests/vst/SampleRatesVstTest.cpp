// The built instrument at the rates a host may run it at: the start-up kit's
// own pattern, played by its step sequencer with the host's transport running,
// is finite everywhere and as loud at 48, 88.2, 96 and 192 kHz as at 44.1 kHz;
// every factory kit plays finite at 96 kHz.
#include "platform/Platform.h"
#include "support/VstHarness.h"
#include "tools/factory/FactoryLibrary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

using namespace VELTRUM;

namespace
{
/** A settings folder of this run holding the factory library, with `kit` preferred at
    start-up; krm-host runs with it as its XDG_CONFIG_HOME. */
juce::File libraryPreferring (const juce::String& folder, const factory::FactoryKitName& kit)
{
    const auto home = platform::processTempFolder().getChildFile (folder);
    home.createDirectory();
    setenv ("XDG_CONFIG_HOME", home.getFullPathName().toRawUTF8(), 1);
    const auto root = factory::defaultLibraryRoot();
    juce::String error;
    EXPECT_TRUE (factory::installFactoryLibrary (root, error)) << error;
    const auto bytes = factory::preferredListBytes (kit.id);
    EXPECT_TRUE (root.getChildFile (factory::kPreferredListFile).replaceWithData (bytes.getData(), bytes.getSize()));
    return home;
}

struct Level
{
    bool finite = true;
    int nonFinite = 0;
    double rms = 0.0;
};

Level levelOf (const juce::AudioBuffer<float>& audio)
{
    Level l;
    double sum = 0.0;
    int64_t counted = 0;
    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            const float v = audio.getSample (c, i);
            if (! std::isfinite (v))
            {
                ++l.nonFinite;
                continue;
            }
            sum += (double) v * v;
            ++counted;
        }
    l.finite = l.nonFinite == 0;
    l.rms = counted > 0 ? std::sqrt (sum / (double) counted) : 0.0;
    return l;
}
} // namespace

TEST (SampleRatesHost, TheStartUpKitsPatternIsFiniteAndAsLoudAtEveryRate)
{
    const auto home = libraryPreferring ("rates-startup", factory::kAnalogKit);
    auto vst = test::makeVstHarness();
    auto render = [&] (int rate) {
        auto run = vst.render ({ "--bars", "4", "--tempo", "120", "--rate", juce::String (rate), "--channels", "2" });
        EXPECT_TRUE (run.ok()) << run.run.describe();
        EXPECT_EQ ((int) run.sampleRate, rate);
        return levelOf (run.audio);
    };
    const Level reference = render (44100);
    ASSERT_TRUE (reference.finite) << reference.nonFinite << " samples not finite at 44100 Hz";
    ASSERT_GT (reference.rms, 0.01) << "the pattern sounds at 44100 Hz";
    for (int rate : { 48000, 88200, 96000, 192000 })
    {
        const Level level = render (rate);
        EXPECT_TRUE (level.finite) << level.nonFinite << " samples not finite at " << rate << " Hz";
        EXPECT_NEAR (20.0 * std::log10 (level.rms / reference.rms), 0.0, 1.5) << "at " << rate << " Hz";
    }
    platform::removeTreeNoFollow (home);
}

TEST (SampleRatesHost, EveryFactoryKitPlaysFiniteAt96kHz)
{
    for (const auto& kit : factory::kFactoryKits)
    {
        const auto home = libraryPreferring (juce::String ("rates-kit-") + kit.id, kit);
        auto vst = test::makeVstHarness();
        auto run = vst.render ({ "--bars", "4", "--tempo", "120", "--rate", "96000", "--channels", "34" });
        ASSERT_TRUE (run.ok()) << kit.name << ": " << run.run.describe();
        EXPECT_TRUE (run.run.err.contains (juce::String ("Start-up kit: ") + kit.name)) << run.run.err;
        const Level level = levelOf (run.audio);
        EXPECT_TRUE (level.finite) << kit.name << ": " << level.nonFinite << " samples not finite";
        // The sample kit's drums are heard once their files are read.
        EXPECT_GT (level.rms, 1e-3) << kit.name << " plays";
        platform::removeTreeNoFollow (home);
    }
}

// A session saved with the sample kit, reopened where the library prefers
// another kit: the restored drums read their files and are heard.
TEST (SampleRatesHost, ARestoredSampleKitPlaysItsSamples)
{
    auto home = libraryPreferring ("restore-sample-kit", factory::kSampleKit);
    auto vst = test::makeVstHarness();
    const auto chunk = vst.tempFile ("sample-kit.chunk");
    auto saved = vst.render ({ "--seconds", "0.1", "--save-chunk", chunk.getFullPathName() });
    ASSERT_TRUE (saved.ok()) << saved.run.describe();
    platform::removeTreeNoFollow (home);

    home = libraryPreferring ("restore-sample-kit-analog", factory::kAnalogKit);
    auto run = vst.render ({ "--load-chunk", chunk.getFullPathName(), "--bars", "4", "--tempo", "120", "--rate", "48000" });
    ASSERT_TRUE (run.ok()) << run.run.describe();
    const Level level = levelOf (run.audio);
    EXPECT_TRUE (level.finite);
    EXPECT_GT (level.rms, 1e-3) << "the restored sample kit plays";
    platform::removeTreeNoFollow (home);
}
