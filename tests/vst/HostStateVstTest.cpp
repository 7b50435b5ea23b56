// The host state through the built plug-in and krm-host, as a host saves and
// reopens a session: the chunk brings back every parameter, the kit and the
// patterns, and a render after the restore is sample-identical; damaged
// chunks handed to setChunk change nothing and crash nothing.
#include "support/VstHarness.h"

#include <gtest/gtest.h>
#include <iostream>

using namespace VELTRUM;

namespace
{
const juce::StringArray kGroove { "--notes", "0:36:100:0.5,1:38:110:0.5,2:42:90:0.5,3:36:127:0.5", "--seconds", "2.5" };

juce::StringArray withArgs (juce::StringArray args, const juce::StringArray& more)
{
    args.addArray (more);
    return args;
}

bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int c = 0; c < a.getNumChannels(); ++c)
        if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;
    return true;
}

float peak (const juce::AudioBuffer<float>& a)
{
    float p = 0.0f;
    for (int c = 0; c < a.getNumChannels(); ++c)
        p = std::max (p, a.getMagnitude (c, 0, a.getNumSamples()));
    return p;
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
    const auto saved = vst.tempFile ("session.chunk");
    const auto reread = vst.tempFile ("session-again.chunk");
    const juce::StringArray edits { "--param", "0=0.3", "--param", "2=0.8", "--param", "766=0.25", "--param", "400=0.6" };

    auto before = vst.render (withArgs (withArgs (kGroove, edits), { "--save-chunk", saved.getFullPathName() }));
    ASSERT_TRUE (before.ok()) << before.run.describe();
    // STAND-IN: the host cannot load a kit into the plug-in yet, so the
    // render is silent; once a kit sounds the sample comparison below
    // compares sound by itself.
    if (peak (before.audio) == 0.0f)
        std::cout << "NOTE: the render is silent (no kit is loaded yet)\n";

    // The edits are in the state: a session without them saves other bytes.
    const auto plainChunk = vst.tempFile ("plain.chunk");
    auto plain = vst.render (withArgs (kGroove, { "--param", "0=0.9", "--save-chunk", plainChunk.getFullPathName() }));
    ASSERT_TRUE (plain.ok()) << plain.run.describe();
    ASSERT_FALSE (load (plainChunk) == load (saved));

    auto after = vst.render (withArgs (kGroove, { "--load-chunk", saved.getFullPathName(), "--save-chunk", reread.getFullPathName() }));
    ASSERT_TRUE (after.ok()) << after.run.describe();
    EXPECT_TRUE (sameSamples (before.audio, after.audio));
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
