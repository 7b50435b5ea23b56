// A scan by a real Linux VST host's own scanner (Ardour's), installed with the
// test dependencies: what it records of the plug-in is what such a host shows.
#include "support/VstHarness.h"

#include <gtest/gtest.h>

namespace
{
const juce::File kScanner ("/usr/lib/ardour7/ardour-vst-scanner");
}

TEST (RealHostScan, ArdourSeesTheInstrumentsIdentityAndLayout)
{
    if (! kScanner.existsAsFile())
        GTEST_SKIP() << "Ardour's VST scanner is not installed (scripts/deps --test installs it)";
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer build of the plug-in loads only into a host built the same way";
#endif

    auto vst = VELTRUM::test::makeVstHarness();
    const auto home = vst.tempFile ("ardour-home");
    ASSERT_TRUE (home.createDirectory());

    // The scanner finds its own libraries through LD_LIBRARY_PATH and keeps
    // its cache below HOME.
    VELTRUM::test::VstHarness env (juce::File ("/usr/bin/env"), vst.plugin());
    const auto run = env.run ({ "LD_LIBRARY_PATH=" + kScanner.getParentDirectory().getFullPathName(),
                                "HOME=" + home.getFullPathName(),
                                kScanner.getFullPathName(), "-f", "-v", vst.plugin().getFullPathName() },
                              120000);
    ASSERT_TRUE (run.ok()) << run.describe();

    const auto text = run.out + run.err;
    const auto start = text.indexOf ("<VST2Cache");
    const auto end = text.indexOf ("</VST2Cache>");
    ASSERT_TRUE (start >= 0 && end > start) << run.describe();
    const auto xml = juce::parseXML (text.substring (start, end + 12));
    ASSERT_NE (xml, nullptr) << text;
    const auto* plugin = xml->getChildByName ("VST2Info");
    ASSERT_NE (plugin, nullptr) << text;

    EXPECT_EQ (plugin->getStringAttribute ("id"), juce::String (0x56654b6f)); // "VeKo"
    EXPECT_EQ (plugin->getStringAttribute ("name"), "Kelvo Ostrovan");
    EXPECT_EQ (plugin->getStringAttribute ("creator"), "Veltrum");
    EXPECT_EQ (plugin->getIntAttribute ("n_inputs"), 2);
    EXPECT_EQ (plugin->getIntAttribute ("n_outputs"), 34);
    EXPECT_EQ (plugin->getIntAttribute ("is_instrument"), 1);
    EXPECT_EQ (plugin->getIntAttribute ("n_midi_inputs"), 1);
    EXPECT_EQ (plugin->getIntAttribute ("n_midi_outputs"), 1);
}
