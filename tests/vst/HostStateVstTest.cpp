// The host state through the built plug-in and krm-host, as a host saves and
// reopens a session: the chunk brings back every parameter, the kit and the
// patterns, and a render after the restore sounds the same; damaged
// chunks handed to setChunk change nothing and crash nothing.
#include "support/VstHarness.h"
#include "tests/vst/SoundingKit.h"

#include <gtest/gtest.h>
#include <iostream>

using namespace VELTRUM;

namespace
{
juce::StringArray withArgs (juce::StringArray args, const juce::StringArray& more)
{
    args.addArray (more);
    return args;
}

juce::MemoryBlock load (const juce::File& f)
{
    juce::MemoryBlock b;
    f.loadFileAsData (b);
    return b;
}
} // namespace

TEST (VstHostState, AReopenedSessionHasEveryParameterAndSoundsTheSame)
{
    auto vst = test::makeVstHarness();
    const auto kit = test::writeSoundingKitChunk (vst, "kit.chunk");
    ASSERT_TRUE (kit.existsAsFile());
    const auto saved = vst.tempFile ("session.chunk");
    const auto reread = vst.tempFile ("session-again.chunk");
    const juce::StringArray edits { "--param", "0=0.3", "--param", "2=0.8", "--param", "766=0.25", "--param", "400=0.6" };
    // The notes that are compared come well after the start.
    const double kFirstNote = test::kSettledSecond;
    const juce::StringArray groove { "--notes", test::drumOneNotes (kFirstNote, 6), "--seconds",
                                     juce::String (kFirstNote + 3.5), "--channels", "2", "--tempo", "120" };

    auto before = vst.render (withArgs (withArgs (groove, edits), { "--load-chunk", kit.getFullPathName(),
                                                                     "--save-chunk", saved.getFullPathName() }));
    ASSERT_TRUE (before.ok()) << before.run.describe();
    const double heard = test::energyFrom (before.audio, before.sampleRate, kFirstNote);
    // Main volume 0.3 plays about 30 dB below the default; silence is 0.
    ASSERT_GT (heard, 1e-6) << "the kit from the host's state sounds";
    EXPECT_FALSE (before.run.err.contains ("not taken")) << before.run.err;

    // The edits are in the state: a session without them saves other bytes.
    const auto plainChunk = vst.tempFile ("plain.chunk");
    auto plain = vst.render (withArgs (groove, { "--param", "0=0.9", "--load-chunk", kit.getFullPathName(),
                                                 "--save-chunk", plainChunk.getFullPathName() }));
    ASSERT_TRUE (plain.ok()) << plain.run.describe();
    ASSERT_FALSE (load (plainChunk) == load (saved));
    EXPECT_GT (test::energyFrom (plain.audio, plain.sampleRate, kFirstNote), heard * 2.0) << "a louder main volume";

    auto after = vst.render (withArgs (groove, { "--load-chunk", saved.getFullPathName(), "--save-chunk", reread.getFullPathName() }));
    ASSERT_TRUE (after.ok()) << after.run.describe();
    // The same notes on the same instrument: the same sound.
    EXPECT_NEAR (test::energyFrom (after.audio, after.sampleRate, kFirstNote), heard, heard * 0.02);
    // The chunk holds all 2375 main values (the 767 host parameters among
    // them), the 16 programs and the pattern store: the same bytes again.
    EXPECT_TRUE (load (saved) == load (reread));
    EXPECT_FALSE (after.run.err.contains ("not taken")) << after.run.err;
}

TEST (VstHostState, DamagedChunksLeaveTheInstrumentAsItWas)
{
    auto vst = test::makeVstHarness();
    const auto reference = vst.tempFile ("reference.chunk");
    auto fresh = vst.render ({ "--seconds", "0.1", "--save-chunk", reference.getFullPathName() });
    ASSERT_TRUE (fresh.ok()) << fresh.run.describe();
    const auto good = load (reference);
    ASSERT_GT (good.getSize(), 16u);

    juce::MemoryOutputStream bomb;
    {
        juce::GZIPCompressorOutputStream z (bomb, 9); // a zlib stream
        std::vector<char> run (1 << 20, 'A');
        for (int i = 0; i < 120; ++i)
            z.write (run.data(), run.size());
    }
    // (krm-host refuses an empty chunk file itself; the empty block is a case
    // of the processor's own tests.)
    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
    };
    const Case cases[] = {
        { "not zlib", juce::MemoryBlock ("plainly not compressed", 22) },
        { "cut in half", juce::MemoryBlock (good.getData(), good.getSize() / 2) },
        { "a zip bomb", bomb.getMemoryBlock() },
    };
    for (const auto& c : cases)
    {
        const auto in = vst.tempFile ("bad.chunk");
        const auto out = vst.tempFile ("after-bad.chunk");
        in.replaceWithData (c.bytes.getData(), c.bytes.getSize());
        auto r = vst.render ({ "--seconds", "0.1", "--load-chunk", in.getFullPathName(), "--save-chunk", out.getFullPathName() });
        ASSERT_TRUE (r.ok()) << c.what << ": " << r.run.describe();
        EXPECT_TRUE (r.run.err.contains ("not taken")) << c.what << ": " << r.run.err;
        EXPECT_TRUE (load (out) == good) << c.what;
    }
}
