// The built KRMVst as hosts see it: through krm-host in a child process (scan,
// parameters, renders with odd host block sizes) and loaded straight into
// this process through VSTPluginMain (channel names, MIDI abilities, two
// instances side by side).
#include "platform/Platform.h"
#include "support/VstHarness.h"
#include "tests/vst/SoundingKit.h"
#include "tools/host/Vst2.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iostream>

using namespace VELTRUM;

namespace
{
// The plug-in keeps its preference files in the settings folder: give every
// run of this suite a folder of its own.
void useOwnSettingsFolder()
{
    static const bool done = [] {
        const auto home = platform::processTempFolder().getChildFile ("vst-settings");
        home.createDirectory();
        setenv ("XDG_CONFIG_HOME", home.getFullPathName().toRawUTF8(), 1);
        return true;
    }();
    (void) done;
}

// The block starts of a render of `length` samples with these sizes in turn.
std::vector<int64_t> blockStarts (const std::vector<int>& sizes, int64_t length)
{
    std::vector<int64_t> starts;
    int64_t pos = 0;
    for (size_t i = 0; pos < length; i = (i + 1) % sizes.size())
    {
        starts.push_back (pos);
        pos += std::min<int64_t> (sizes[i], length - pos);
    }
    return starts;
}

juce::String joinSizes (const std::vector<int>& sizes)
{
    juce::StringArray s;
    for (int n : sizes)
        s.add (juce::String (n));
    return s.joinIntoString (",");
}
} // namespace

TEST (ProcessorHost, ScanShowsAnInstrumentWith767ParametersAnd34Outputs)
{
    useOwnSettingsFolder();
    auto vst = test::makeVstHarness();
    auto info = vst.info();
    ASSERT_FALSE (info.empty());
    EXPECT_EQ (info["Outputs"], "34");
    EXPECT_EQ (info["Inputs"], "2");
    EXPECT_EQ (info["Parameters"], "767");
    EXPECT_TRUE (info["Flags"].contains ("synth"));
    EXPECT_EQ (vst.params().size(), 767u);
}

TEST (ProcessorHost, AnyHostBlockSizesGiveTheSameOutputAndOneActiveSensingEveryFiftyBlocks)
{
    useOwnSettingsFolder();
    auto vst = test::makeVstHarness();
    const juce::StringArray common { "--notes", "0:36:100:0.25,0.5:38:90:0.25,1.03:42:80:0.1", "--seconds", "1",
                                     "--channels", "34", "--tempo", "120" };

    // The instrument as it starts (a sample kit with no samples: silent):
    // every block size gives the same samples.
    auto referenceArgs = common;
    referenceArgs.addArray ({ "--block", "32" });
    auto reference = vst.render (referenceArgs);
    ASSERT_TRUE (reference.ok()) << reference.run.describe();
    ASSERT_TRUE (test::allFinite (reference.audio));

    const std::vector<int> sizes { 1, 31, 32, 33, 40, 64, 100, 4096 };
    auto args = common;
    args.addArray ({ "--blocks", joinSizes (sizes) });
    auto odd = vst.render (args);
    ASSERT_TRUE (odd.ok()) << odd.run.describe();
    ASSERT_EQ (odd.audio.getNumChannels(), reference.audio.getNumChannels());
    ASSERT_EQ (odd.audio.getNumSamples(), reference.audio.getNumSamples());
    for (int c = 0; c < odd.audio.getNumChannels(); ++c)
        for (int i = 0; i < odd.audio.getNumSamples(); ++i)
            ASSERT_EQ (odd.audio.getSample (c, i), reference.audio.getSample (c, i)) << "channel " << c << " sample " << i;

    // A kit that sounds, set through the host's state: the same notes give
    // the same sound at every block size. (A note that falls in the carried
    // part of a host block reaches the kernel at the start of its next
    // block, so levels are compared.)
    const auto kit = test::writeSoundingKitChunk (vst, "block-sizes-kit.chunk");
    ASSERT_TRUE (kit.existsAsFile());
    const double kFirstNote = test::kSettledSecond;
    const juce::StringArray drum { "--notes", test::drumOneNotes (kFirstNote, 4), "--seconds", juce::String (kFirstNote + 2.5),
                                   "--channels", "2", "--tempo", "120", "--load-chunk", kit.getFullPathName() };
    auto soundArgs = drum;
    soundArgs.addArray ({ "--block", "32" });
    auto sounding = vst.render (soundArgs);
    ASSERT_TRUE (sounding.ok()) << sounding.run.describe();
    const double heard = test::energyFrom (sounding.audio, sounding.sampleRate, kFirstNote);
    ASSERT_GT (heard, 1e-3) << "the kit sounds";
    for (const char* blocks : { "1,31,33,4096", "100,64,40" })
    {
        auto oddArgs = drum;
        oddArgs.addArray ({ "--blocks", blocks });
        auto oddSounding = vst.render (oddArgs);
        ASSERT_TRUE (oddSounding.ok()) << oddSounding.run.describe();
        EXPECT_NEAR (test::energyFrom (oddSounding.audio, oddSounding.sampleRate, kFirstNote), heard, heard * 0.02)
            << "blocks " << blocks;
    }

    // Only Active Sensing comes out, at the start of every fiftieth block: the
    // host's notes are not passed through.
    const auto starts = blockStarts (sizes, odd.audio.getNumSamples());
    ASSERT_FALSE (odd.midiOut.empty());
    int previousBlock = -1;
    for (const auto& m : odd.midiOut)
    {
        EXPECT_EQ (m.bytes, std::vector<uint8_t> { 0xFE });
        const auto at = std::find (starts.begin(), starts.end(), m.sample);
        ASSERT_NE (at, starts.end()) << "Active Sensing at a block's start, not at sample " << m.sample;
        const int block = (int) (at - starts.begin());
        EXPECT_TRUE (previousBlock < 0 ? block < 50 : block - previousBlock == 50) << "block " << block;
        previousBlock = block;
    }
    EXPECT_GE (previousBlock + 50, (int) starts.size()) << "no Active Sensing missing at the end";
}

TEST (ProcessorHost, TheKernelTakesThousandsOfHostNotesAndEveryParameterAndLosesNothing)
{
    useOwnSettingsFolder();
    auto vst = test::makeVstHarness();
    // 3000 short notes (6000 MIDI messages, far more than the real-time queue
    // holds at once) and a value for every host parameter before the render
    // (most of them report their first change as an event for the GUI).
    juce::StringArray notes;
    for (int i = 0; i < 3000; ++i)
        notes.add (juce::String (0.004 * i, 3) + ":" + juce::String (36 + i % 16) + ":100:0.002");
    juce::StringArray args { "--notes", notes.joinIntoString (","), "--seconds", "7", "--channels", "2", "--tempo", "120", "--stopped" };
    for (int i = 0; i < 767; ++i)
        args.addArray ({ "--param", juce::String (i) + "=0.5" });
    auto r = vst.render (args);
    ASSERT_TRUE (r.ok()) << r.run.describe();
    EXPECT_FALSE (r.run.err.contains ("the kernel lost")) << r.run.err;
    EXPECT_FALSE (r.run.out.contains ("the kernel lost")) << r.run.out;
}

//==============================================================================
namespace
{
VstIntPtr VSTCALLBACK minimalHost (AEffect*, int opcode, int, VstIntPtr, void*, float)
{
    return opcode == audioMasterVersion ? 2400 : 0;
}

using PluginMain = AEffect* (*) (audioMasterCallback);

struct LoadedPlugin
{
    platform::DynamicLibrary library;
    PluginMain main = nullptr;

    bool load (juce::String& error)
    {
        if (! library.open (KRM_VST_PATH, error))
            return false;
        main = reinterpret_cast<PluginMain> (library.findSymbol ("VSTPluginMain"));
        if (main == nullptr)
            error = "no VSTPluginMain";
        return main != nullptr;
    }

    AEffect* create() const
    {
        auto* e = main (minimalHost);
        if (e != nullptr)
            e->dispatcher (e, effOpen, 0, 0, nullptr, 0.0f);
        return e;
    }

    static void destroy (AEffect* e) { e->dispatcher (e, effClose, 0, 0, nullptr, 0.0f); }
};
} // namespace

TEST (ProcessorHost, ChannelNamesMidiAbilitiesAndTwoInstancesInOneProcess)
{
    useOwnSettingsFolder();
    LoadedPlugin plugin;
    juce::String error;
    ASSERT_TRUE (plugin.load (error)) << error;

    AEffect* a = plugin.create();
    ASSERT_NE (a, nullptr);
    EXPECT_EQ (a->numParams, 767);
    EXPECT_EQ (a->numOutputs, 34);

    for (int i = 0; i < 34; ++i)
    {
        VstPinProperties pin {};
        ASSERT_EQ (a->dispatcher (a, effGetOutputProperties, i, 0, &pin, 0.0f), 1) << i;
        EXPECT_STREQ (pin.label, juce::String (i + 1).toRawUTF8());
    }
    for (int i = 0; i < 2; ++i)
    {
        VstPinProperties pin {};
        ASSERT_EQ (a->dispatcher (a, effGetInputProperties, i, 0, &pin, 0.0f), 1);
        EXPECT_STREQ (pin.label, juce::String (i + 1).toRawUTF8());
    }
    char receive[] = "receiveVstMidiEvent";
    char send[] = "sendVstMidiEvent";
    EXPECT_EQ (a->dispatcher (a, effCanDo, 0, 0, receive, 0.0f), 1);
    EXPECT_EQ (a->dispatcher (a, effCanDo, 0, 0, send, 0.0f), 1);

    // Automation beyond the host parameters goes nowhere; a host parameter is taken.
    a->setParameter (a, 800, 0.5f);
    a->setParameter (a, 0, 0.25f);
    EXPECT_FLOAT_EQ (a->getParameter (a, 0), 0.25f);

    AEffect* b = plugin.create();
    ASSERT_NE (b, nullptr);
    EXPECT_FLOAT_EQ (b->getParameter (b, 0), 0.88f) << "instances keep their own values";
    LoadedPlugin::destroy (a);
    EXPECT_EQ (b->numOutputs, 34);
    LoadedPlugin::destroy (b);

    AEffect* c = plugin.create(); // a later first instance starts cleanly
    ASSERT_NE (c, nullptr);
    LoadedPlugin::destroy (c);
}
