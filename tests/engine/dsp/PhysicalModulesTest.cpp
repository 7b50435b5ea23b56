// The physical modules through the module dispatch in a kernel's pools: the
// Karplus-Strong string on its slice of the scratch buffer and the
// spring-mass model; and every type of the control, mixing and physical
// modules at the extremes of its words.
#include "DspMeasures.h"
#include "ModuleRig.h"

#include "engine/dsp/DspCommon.h"
#include "engine/dsp/KarplusStrongCore.h"
#include "engine/runtime/KRMCommandMessages.h"
#include "support/RealtimeChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace VELTRUM;
using krmtest::InputList;
using krmtest::ModuleRig;
using krmtest::slotOf;

namespace
{
// The word value that frequencyWord gives for x = 1, and the upper extreme in the word sweep
// further down.
constexpr int kFull = 16256;
// The slice arithmetic counts from this slot: in voice v, slot 42 has slice 2v and slot 43 has
// slice 2v + 1.
constexpr int kFirstStringSlot = 42;

/** The "frequency" word of a string pitch: 11.76 x 1700.6803^x. */
int frequencyWord (double hz)
{
    // Solves that curve for x and scales by kFull: 440 Hz gives ln (37.41) / ln (1700.68) =
    // 0.4869, hence word 7915. One word step is about 0.8 cents, so rounding costs less than half
    // a cent. A pitch below 11.76 Hz would give a negative word.
    return (int) std::lround (std::log (hz / 11.76) / std::log (1700.6803) * kFull);
}

// Slices lie end to end, DelayRing::kSize floats each. The caller must keep ring within the
// scratch buffer.
float* scratchRing (krmtest::ModuleContext& context, int ring)
{
    return context.globals.mScratch.data + (size_t) ring * DelayRing::kSize;
}

// The comparison is exact: one sample other than zero, however small, means the ring is in use,
// and so does a NaN.
bool ringIsSilent (const float* ring)
{
    for (int i = 0; i < DelayRing::kSize; ++i)
        if (ring[i] != 0.0f)
            return false;
    return true;
}

/** A burst of noise into the excitation for one block, then silence. */
struct Pluck
{
    // Input lists hold this signal by address, so strike and quiet change what a connected module
    // hears without touching the list.
    AudioSignal excitation;
    // Carried from one strike to the next: successive bursts differ, yet each new Pluck repeats
    // the same series.
    uint32_t noise = 5u;
    void strike() { for (float& v : excitation.storage) v = 0.5f * dsp::nextNoise (noise); }
    void quiet() { std::fill (excitation.storage, excitation.storage + 32, 0.0f); }
};
} // namespace

//==============================================================================
TEST (KarplusStrongModule, PlaysOnItsSliceOfTheScratchBuffer)
{
    // string 2 (slot 43) of voice 5 rings on slice (43 - 42) + 2 x 5 = 11
    const int slot = kFirstStringSlot + 1;
    // Guards the hand-written slot number, since the slice arithmetic holds for string slots only.
    ASSERT_EQ (getSlotModuleType (slot), kModuleKarplusStrong);
    ModuleRig rig (kModuleKarplusStrong, slot, 5, { { 7, 15000 }, { 9, frequencyWord (330.0) } });
    krmtest::ModuleContext& context = rig.context;
    // The neighbouring slices are cleared first because the scratch buffer may hold older samples;
    // anything found in them afterwards was written during this test.
    std::fill (scratchRing (context, 10), scratchRing (context, 10) + DelayRing::kSize, 0.0f);
    std::fill (scratchRing (context, 12), scratchRing (context, 12) + DelayRing::kSize, 0.0f);
    Pluck pluck;
    InputList in;
    in.add (0, &pluck.excitation);
    pluck.strike();
    // The output of the struck block is dropped. The 50 blocks rendered after it have silent
    // input, so they can sound only through what the string has stored.
    rig.process (in);
    pluck.quiet();
    const std::vector<float> out = rig.render (in, 50);
    EXPECT_GT (krmtest::rms (out), 1e-3);
    EXPECT_FALSE (ringIsSilent (scratchRing (context, 11)));
    EXPECT_TRUE (ringIsSilent (scratchRing (context, 10)));
    EXPECT_TRUE (ringIsSilent (scratchRing (context, 12)));

    // Torn down by hand while the context is still there, so that the ring can be inspected
    // afterwards.
    destroyKarplusStrong (*rig.module);
    EXPECT_TRUE (ringIsSilent (scratchRing (context, 11))) << "teardown clears the ring";
}

TEST (KarplusStrongModule, ANoteSoundsAtTheFrequencyItsWordGives)
{
    for (double hz : { 110.0, 440.0, 880.0 })
    {
        ModuleRig rig (kModuleKarplusStrong, kFirstStringSlot, 0, { { 7, 15500 }, { 8, 0 }, { 9, frequencyWord (hz) }, { 10, 1 } });
        // Read back because the word is rounded: the measured pitch is judged against the
        // frequency the module really has, not against hz.
        const float expected = rig.values().getFloat (kKarplusFrequency);
        EXPECT_NEAR (expected, hz, hz * 0.001);
        Pluck pluck;
        InputList in;
        in.add (0, &pluck.excitation);
        pluck.quiet();
        rig.render (in, 400); // the delay and damping settle
        pluck.strike();
        rig.process (in);
        pluck.quiet();
        const std::vector<float> out = rig.render (in, 256);
        ASSERT_GT (krmtest::rms (out), 1e-3);
        // The second argument is the expected period in samples, about 100.2 for 440 Hz. The limit
        // of 3 cents is roughly 0.17 percent.
        const double period = krmtest::measurePeriod (out, 44100.0 / expected);
        EXPECT_NEAR (krmtest::cents (44100.0 / period, expected), 0.0, 3.0) << hz;

        // and its decay is monotone
        double previous = 1e30;
        // Compares whole windows of 1024 samples and skips a shorter remainder. The start value of
        // 1e30 lets the first window pass; each later one must be strictly quieter than the one
        // before.
        for (size_t start = 0; start + 1024 <= out.size(); start += 1024)
        {
            const double level = krmtest::rms (out.data() + start, 1024);
            EXPECT_LT (level, previous) << hz << " Hz at " << start;
            previous = level;
        }
    }
}

TEST (KarplusStrongModule, PitchModulationOf16thsMovesByOctaves)
{
    ModuleRig rig (kModuleKarplusStrong, kFirstStringSlot, 1, { { 7, 15500 }, { 9, frequencyWord (220.0) }, { 10, 1 } });
    Pluck pluck;
    // A control value of 1/16 is one octave up, so the 220 Hz string should sound at 440 Hz. That
    // is the 440 in the period hint and the factor 2.0 in the check below.
    auto pitch = krmtest::controlSignal (1.0f / 16.0f);
    InputList in;
    in.add (0, &pluck.excitation).add (1, pitch.get());
    pluck.quiet();
    rig.render (in, 400);
    pluck.strike();
    rig.process (in);
    pluck.quiet();
    const std::vector<float> out = rig.render (in, 256);
    const double period = krmtest::measurePeriod (out, 44100.0 / 440.0);
    EXPECT_NEAR (krmtest::cents (44100.0 / period, 2.0 * rig.values().getFloat (kKarplusFrequency)), 0.0, 3.0);
}

TEST (KarplusStrongModule, WithoutExcitationItWritesSilence)
{
    ModuleRig rig (kModuleKarplusStrong, kFirstStringSlot, 2);
    auto pitch = krmtest::controlSignal (0.1f);
    // Input 0 is missing in both lists; the second connects a pitch signal alone, which must not
    // make the string sound.
    for (const InputList& in : { InputList(), InputList().add (1, pitch.get()) })
    {
        // Filled with 0.25 beforehand, so a module that returned without writing its output would
        // leave that value behind and fail.
        std::fill (rig.audio (0), rig.audio (0) + 32, 0.25f);
        rig.process (in);
        for (int i = 0; i < 32; ++i)
            ASSERT_EQ (rig.audio (0)[i], 0.0f);
    }
}

//==============================================================================
TEST (SpringMassModule, AtRestItOutputsExactlyZeroAndRingsWhenStruck)
{
    std::vector<std::pair<int, int>> words = { { 12, 6000 }, { 13, kFull } };
    for (int j = 0; j < 6; ++j)
        words.push_back ({ 21 + 2 * j, 0 }); // plain springs: the rest positions balance
    ModuleRig rig (kModuleSpringMass, slotOf (kModuleSpringMass), 0, words);
    ASSERT_NE (rig.module, nullptr);
    Pluck pluck;
    InputList in;
    in.add (0, &pluck.excitation);
    pluck.quiet();
    // Input 0 is connected but silent. The comparison is exact, so even a rounding residue in the
    // balance of the springs would fail.
    for (float v : rig.render (in, 100))
        ASSERT_EQ (v, 0.0f);
    pluck.strike();
    rig.process (in);
    pluck.quiet();
    const std::vector<float> out = rig.render (in, 200);
    EXPECT_TRUE (krmtest::allFinite (out));
    EXPECT_GT (krmtest::rms (out), 1e-6);
}

//==============================================================================
TEST (PhysicalAndControlModules, NoTypeProducesANonFiniteValueAtTheExtremesOfItsWords)
{
    // The slot must be one that holds the type; inputs is the number of inputs the sweep connects,
    // input 0 included.
    struct TypeCase { int type; int slot; int inputs; };
    const TypeCase types[] = {
        { kModuleLfo, slotOf (kModuleLfo), 4 },           { kModuleCVModulator, slotOf (kModuleCVModulator), 2 },
        { kModuleMiniMixer, slotOf (kModuleMiniMixer), 6 }, { kModuleRingMod, slotOf (kModuleRingMod), 3 },
        { kModuleBodShift, slotOf (kModuleBodShift), 3 },   { kModuleKarplusStrong, kFirstStringSlot, 3 },
        { kModuleSpringMass, slotOf (kModuleSpringMass), 5 },
    };
    Pluck pluck;
    for (const TypeCase& t : types)
    {
        const int length = moduleBlockLength (t.type);
        // One word at a time goes to an extreme while the rest keep the rig's defaults, so a
        // failure points to a single word. Each word takes four fresh rigs: two values by two
        // modulations.
        for (int word = 7; word < length; ++word)
            for (int value : { 0, kFull })
                for (float modulation : { -1.0f, 1.0f })
                {
                    ModuleRig rig (t.type, t.slot, 0, { { word, value } });
                    ASSERT_NE (rig.module, nullptr) << t.type;
                    auto control = krmtest::controlSignal (modulation);
                    InputList in;
                    in.add (0, &pluck.excitation);
                    // The ring modulator and the mini mixer get audio on their further inputs, so
                    // modulation does not reach them. The cast gives both branches of the
                    // conditional a common pointer type.
                    for (int j = 1; j < t.inputs; ++j)
                        in.add (j, t.type == kModuleRingMod || t.type == kModuleMiniMixer ? static_cast<Signal*> (&pluck.excitation) : control.get());
                    for (int b = 0; b < 60; ++b)
                    {
                        // Strikes fall on blocks 0, 20 and 40, each followed by 19 quiet blocks,
                        // so the state is checked both driven and ringing out.
                        if (b % 20 == 0) pluck.strike(); else pluck.quiet();
                        rig.process (in);
                        for (int n = 0; n < getModuleOutputCount (t.type); ++n)
                        {
                            const Signal& s = rig.output (n);
                            for (int i = 0; i < s.valueCount(); ++i)
                                ASSERT_TRUE (std::isfinite (s.values[i]))
                                    << "type " << t.type << " word " << word << " = " << value << " mod " << modulation;
                        }
                    }
                }
    }
}

TEST (PhysicalAndControlModules, ABlockOfEachTypeIsRealtimeSafe)
{
    const int types[][2] = {
        { kModuleLfo, slotOf (kModuleLfo) }, { kModuleCVModulator, slotOf (kModuleCVModulator) },
        { kModuleMiniMixer, slotOf (kModuleMiniMixer) }, { kModuleRingMod, slotOf (kModuleRingMod) },
        { kModuleBodShift, slotOf (kModuleBodShift) }, { kModuleKarplusStrong, kFirstStringSlot },
        { kModuleSpringMass, slotOf (kModuleSpringMass) },
    };
    Pluck pluck;
    pluck.strike();
    auto control = krmtest::controlSignal (0.3f);
    for (const auto& t : types)
    {
        ModuleRig rig (t[0], t[1], 0, { { 5, 1 } });
        InputList in;
        in.add (0, &pluck.excitation).add (1, control.get()).add (2, &pluck.excitation);
        // Opened after the rig and the input list are built, so that their allocations do not
        // count and only the 20 blocks are watched.
        krmtest::RealtimeScope scope;
        for (int b = 0; b < 20; ++b)
            rig.process (in);
        EXPECT_REALTIME_SAFE (scope);
    }
}

//==============================================================================
namespace
{
struct GuardedCase
{
    const char* name;
    int type;
    std::vector<std::pair<int, int>> words;
};

// The order matters: Bad::resets below is indexed by position in this table, so a new entry needs
// a new column there and a higher loop limit.
const GuardedCase kGuarded[] = {
    { "KarplusStrong", kModuleKarplusStrong, { { 7, 15000 }, { 9, frequencyWord (220.0) } } },
    { "SpringMass", kModuleSpringMass, { { 12, 6000 }, { 13, kFull } } },
    { "BodShift", kModuleBodShift, { { 9, 2 }, { 10, 9000 } } },
    { "Vca", kModuleVca, {} },
};

/** A guarded module fed a tone on input 0, with its output as one block of samples
    (a Vca's left voice output; the others' output 0). */
struct GuardedRig
{
    // The input list keeps the addresses of this object's own tone, left and right, so a
    // GuardedRig must stay where it was built; a copy would still point at the original's buffers.
    GuardedRig (const GuardedCase& c)
        : rig (c.type, c.type == kModuleKarplusStrong ? kFirstStringSlot : slotOf (c.type), 2, c.words)
    {
        in.add (0, &tone);
        in.voiceOutput[0] = left;
        in.voiceOutput[1] = right;
    }
    // With at from 0 to 31, bad replaces that sample after the scaling and so reaches the module
    // unchanged; -1 leaves the tone as it is. The result points into the rig's buffers, so read it
    // before the next call.
    const float* block (int b, float bad = 0.0f, int at = -1)
    {
        krmtest::sineBlock (tone.storage, 330.0, b);
        for (float& v : tone.storage)
            v *= 0.3f;
        if (at >= 0)
            tone.storage[at] = bad;
        return run();
    }
    const float* silence()
    {
        std::fill (tone.storage, tone.storage + 32, 0.0f);
        return run();
    }
    const float* run()
    {
        // Cleared so that left and right hold this block alone, whether a module adds to a voice
        // output or overwrites it.
        std::fill (left, left + 32, 0.0f);
        std::fill (right, right + 32, 0.0f);
        rig.process (in);
        return rig.type == kModuleVca ? left : rig.audio (0);
    }

    ModuleRig rig;
    AudioSignal tone;
    InputList in;
    float left[32] = {}, right[32] = {};
};
} // namespace

// One NaN, infinity or runaway sample in the input: the module resets its state in
// that block (which is silent), plays on from the next, and says so once.
TEST (GuardedModules, ABadInputSampleResetsTheStateInItsBlockWithOneNotice)
{
    struct Bad { float value; bool resets[4]; }; // per case of kGuarded
    const Bad bads[] = {
        { std::nanf (""), { true, true, true, true } },
        { std::numeric_limits<float>::infinity(), { true, false, true, true } }, // the walls stop the masses
        { 1e30f, { true, false, true, true } },
    };
    for (const Bad& bad : bads)
        for (int k = 0; k < 4; ++k)
        {
            const GuardedCase& c = kGuarded[k];
            // Created before the rig, so that it is already listening when the first block runs.
            krmtest::NoticeRecorder notices;
            GuardedRig g (c);
            ASSERT_NE (g.rig.module, nullptr) << c.name;
            double before = 0.0, after = 0.0;
            int nonFinite = 0;
            for (int b = 0; b < 200; ++b)
            {
                // Blocks 100 and 150 carry the bad value at sample 7, so before sums 100 clean
                // blocks and after sums the 100 that include both hits. Two silent blocks cost
                // little of the level, while a module that stayed silent would miss the 0.2 limit.
                const float* y = g.block (b, bad.value, b == 100 || b == 150 ? 7 : -1);
                for (int i = 0; i < 32; ++i)
                    nonFinite += ! std::isfinite (y[i]);
                (b < 100 ? before : after) += krmtest::rms (y, 32);
            }
            EXPECT_EQ (nonFinite, 0) << c.name << " with " << bad.value;
            EXPECT_GT (before, 1e-3) << c.name << " sounds";
            EXPECT_GT (after, 0.2 * before) << c.name << " with " << bad.value << " plays on";
            const size_t expected = bad.resets[k] ? 1 : 0;
            EXPECT_EQ (notices.events.size(), expected) << c.name << " with " << bad.value << ": one notice for two resets";
            // EXPECT_EQ does not end the test on a mismatch, so the size is checked again before
            // events[0] is read.
            if (expected == 1 && notices.events.size() == 1)
            {
                const auto& e = notices.events[0];
                EXPECT_EQ (e[0], KernelCommand::makeHeader (KernelCommand::kProductEvent, KernelCommand::kEventModuleReset, 0, 0));
                EXPECT_EQ (e[1], 3u) << "the rig's program";
                EXPECT_EQ ((int) e[2], c.type == kModuleKarplusStrong ? kFirstStringSlot : slotOf (c.type));
                EXPECT_EQ ((int) e[3], c.type);
                EXPECT_EQ (e[4], 2u) << "the voice";
            }
        }
}

// Without the host's flush-to-zero (as in a test or a tool): after a hit and ten
// seconds of silence no output sample of these modules is subnormal.
TEST (GuardedModules, TailsHaveNoSubnormalSamples)
{
    for (float rate : { 44100.0f, 96000.0f })
        for (const GuardedCase& c : kGuarded)
            for (int poles : { 0, 1, 2 })
            {
                // Only the string has a pole setting to vary; the other modules run once per rate,
                // at poles 0.
                if (poles > 0 && c.type != kModuleKarplusStrong)
                    continue;
                auto words = c.words;
                if (c.type == kModuleKarplusStrong)
                    words = { { 7, 7131 }, { 8, kFull }, { 9, frequencyWord (220.0) }, { 10, poles } }; // damping 0.3, full noise
                GuardedCase withWords { c.name, c.type, words };
                // The rate belongs to the shared context and is set before the rig is built, so
                // the module starts out at it.
                krmtest::sharedContext().globals.setSampleRate (rate);
                GuardedRig g (withWords);
                int subnormal = 0;
                // Ten seconds in blocks of 32 samples: 13781 blocks at 44.1 kHz and 30000 at 96
                // kHz. Block 0 alone carries the tone.
                for (int b = 0; b < (int) (10.0f * rate / 32.0f); ++b)
                {
                    const float* y = b == 0 ? g.block (0) : g.silence();
                    // Exact zero is not classed as subnormal, so a tail that ends in plain zeros
                    // passes.
                    for (int i = 0; i < 32; ++i)
                        subnormal += std::fpclassify (y[i]) == FP_SUBNORMAL;
                }
                EXPECT_EQ (subnormal, 0) << c.name << " poles " << poles << " at " << rate;
            }
    // The shared context outlives this test; left at 96 kHz it would upset later tests that
    // convert periods with 44100.
    krmtest::sharedContext().globals.setSampleRate (44100.0);
}
