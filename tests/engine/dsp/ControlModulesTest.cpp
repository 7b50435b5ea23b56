// The control and mixing modules run through the module dispatch in a real
// kernel's pools: KeyTrigg, Lfo, CVModulator, MiniMixer, RingMod, BodShift.
#include "DspMeasures.h"
#include "ModuleRig.h"

#include "engine/dsp/BodShiftCore.h"
#include "engine/dsp/LfoCore.h"
#include "engine/dsp/RingModCore.h"
#include "engine/runtime/KernelFault.h"
#include "support/RealtimeChecks.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace VELTRUM;
using krmtest::InputList;
using krmtest::ModuleRig;
using krmtest::slotOf;

namespace
{
// Control words are given against this scale: kFull counts as 1.0 and kHalf, exactly half of it,
// as 0.5. Where a word works around a centre, kHalf is that centre.
constexpr int kFull = 16256;
constexpr int kHalf = 8128;

// Callers pass their loop index as the block number, so that successive blocks join into one
// unbroken tone; a fixed number would repeat the same 32 samples and spoil the spectra measured
// below.
void sine (AudioSignal& s, double hz, int block) { krmtest::sineBlock (s.storage, hz, block); }
} // namespace

//==============================================================================
TEST (LfoModule, WithoutConnectionsItRunsAtAmplitudeOneAndOffsetAHalf)
{
    // square (word 9 = 1) at a slow rate
    ModuleRig rig (kModuleLfo, slotOf (kModuleLfo), 0, { { 9, 1 }, { 8, 0 } });
    ASSERT_NE (rig.module, nullptr);
    // The value is read after four blocks because a freshly started cycle can open with a block of
    // 0, as the gate test below shows.
    for (int i = 0; i < 4; ++i)
        rig.process (InputList());
    for (int q = 0; q < 4; ++q)
        EXPECT_FLOAT_EQ (rig.output (0).values[q], 0.5f);
    EXPECT_FLOAT_EQ (rig.output (0).offset, 0.5f);
}

TEST (LfoModule, AnAmplitudeInputScalesTheOutputAndItsOffset)
{
    ModuleRig rig (kModuleLfo, slotOf (kModuleLfo), 0, { { 9, 1 }, { 8, 0 } });
    auto amplitude = krmtest::controlSignal (0.5f);
    InputList in;
    // Input 1 is the amplitude. With no amount given the connection counts in full: the square's
    // 0.5 and the offset's 0.5 are each multiplied by 0.5, giving 0.25.
    in.add (1, amplitude.get());
    for (int i = 0; i < 4; ++i)
        rig.process (in);
    EXPECT_FLOAT_EQ (rig.output (0).values[0], 0.25f);
    EXPECT_FLOAT_EQ (rig.output (0).offset, 0.25f);
}

TEST (LfoModule, AnOpeningGateRestartsTheCycle)
{
    ModuleRig rig (kModuleLfo, slotOf (kModuleLfo), 0, { { 9, 0 }, { 8, 12000 } }); // ramp
    auto gate = krmtest::controlSignal (0.0f);
    InputList in;
    in.add (0, gate.get());
    for (int i = 0; i < 50; ++i)
        rig.process (in);
    // Proves that the ramp has left its lowest point; otherwise the -0.5 expected after the gate
    // opens could come from a ramp that never moved.
    EXPECT_NE (rig.output (0).values[0], -0.5f);
    // The list holds a pointer to this signal, so writing its storage is enough for the next block
    // to see the gate rise from 0 to 0.3.
    gate->storage[0] = 0.3f;
    rig.process (in);
    EXPECT_EQ (rig.output (0).values[0], 0.0f); // the start block of the fresh cycle
    rig.process (in);
    EXPECT_EQ (rig.output (0).values[0], -0.5f);
    // The gate is still at 0.3 here. The ramp must climb on from -0.5, so a gate held open does
    // not restart the cycle again; only its rise did.
    rig.process (in);
    EXPECT_GT (rig.output (0).values[0], -0.5f);
}

//==============================================================================
TEST (CVModulatorModule, ScalesOffsetsAndClampsItsSource)
{
    // With a source connected, dc acts around its centre: 0.5 adds nothing, 1.0 adds 1 and 0 takes
    // 1 away. An am of 0.5 likewise means no modulation. The offset is 0.5 except where the
    // amplitude input is connected.
    struct Case { int gain; int dc; int am; bool connected; bool amplitude; float amplitudeValue; float expected; float offset; };
    const Case cases[] = {
        { kFull, kHalf, kHalf, true, false, 0.0f, 0.5f, 0.5f },     // source 0.5, gain 1, no modulation
        { kFull, kFull, kHalf, true, false, 0.0f, 1.0f, 0.5f },     // dc 1.0: 1.5 held at 1
        { kFull, 0, kHalf, true, false, 0.0f, -0.5f, 0.5f },        // dc 0: 0.5 - 1
        { kHalf, kFull, kHalf, false, false, 0.0f, 0.5f, 0.5f },    // no connections: gain x dc
        { kFull, kHalf, kFull, true, true, 0.5f, 0.75f, 0.25f },    // (1 + 0.5) x 0.5
    };
    for (const Case& c : cases)
    {
        ModuleRig rig (kModuleCVModulator, slotOf (kModuleCVModulator), 0, { { 7, c.gain }, { 8, c.dc }, { 9, c.am } });
        ASSERT_NE (rig.module, nullptr);
        auto source = krmtest::controlSignal (0.5f);
        auto amplitude = krmtest::controlSignal (c.amplitudeValue);
        InputList in;
        // Leaving the input out is not the same as connecting a zero: without connections the
        // output is gain x dc, 0.5 x 1.0 = 0.5 in the fourth case.
        if (c.connected)
            in.add (0, source.get());
        if (c.amplitude)
            in.add (1, amplitude.get());
        rig.process (in);
        EXPECT_FLOAT_EQ (rig.output (0).values[0], c.expected) << c.dc;
        EXPECT_FLOAT_EQ (rig.output (0).offset, c.offset) << c.dc;
    }
}

//==============================================================================
TEST (MiniMixerModule, MixesItsInputsAtTheirAmountsAndGains)
{
    // gain ch1 = 1.0, gain ch3 = 0.5
    ModuleRig rig (kModuleMiniMixer, slotOf (kModuleMiniMixer), 0, { { 7, kFull }, { 8, 0 }, { 9, kHalf }, { 10, 0 }, { 11, 0 } });
    auto a = krmtest::audioSignal (1.0f), b = krmtest::audioSignal (1.0f);
    InputList in;
    // Inputs 0 and 2 pair with gain words 7 and 9. Amounts and gains are crossed on purpose:
    // ignoring either the amounts or the gains would give 1.5 instead of 1.
    in.add (0, a.get(), kHalf).add (2, b.get(), kFull);
    rig.process (in);
    for (int i = 0; i < 32; ++i)
        EXPECT_FLOAT_EQ (rig.audio (0)[i], 1.0f) << i; // 0.5 x 1 + 1 x 0.5
}

TEST (MiniMixerModule, ALevelInputOfMinusAHalfSilencesIt)
{
    ModuleRig rig (kModuleMiniMixer, slotOf (kModuleMiniMixer), 0, { { 7, kFull } });
    auto a = krmtest::audioSignal (1.0f);
    auto level = krmtest::controlSignal (-0.5f);
    InputList in;
    // Input 5 is the level, not a sixth channel. At -0.5 it must bring the mix to exactly 0,
    // although the channel's gain and amount are full.
    in.add (0, a.get()).add (5, level.get());
    for (int i = 0; i < 3; ++i)
        rig.process (in);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ (rig.audio (0)[i], 0.0f);
}

TEST (MiniMixerModule, WithoutConnectionsOrOutputItStaysQuietAndReports)
{
    ModuleRig rig (kModuleMiniMixer, slotOf (kModuleMiniMixer), 0, { { 7, kFull } });
    // A non-zero fill shows whether the mixer really writes silence; returning early would leave
    // 3.0 in the block.
    std::fill (rig.audio (0), rig.audio (0) + 32, 3.0f);
    rig.process (InputList());
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ (rig.audio (0)[i], 0.0f);

    // This has to come after the silence check, which still reads the output block through this
    // entry.
    getModuleOutputs (*rig.module)[0] = nullptr;
    auto a = krmtest::audioSignal (1.0f);
    InputList in;
    in.add (0, a.get());
    // The fault count keeps running across tests, so it is the difference over this one block that
    // is compared.
    const uint32_t faults = KernelFault::raiseCount();
    rig.process (in);
    EXPECT_EQ (KernelFault::raiseCount(), faults + 1);
    EXPECT_EQ (KernelFault::lastCode(), 50);
    EXPECT_EQ (KernelFault::lastSubCode(), 14);
}

//==============================================================================
TEST (RingModModule, WithoutACarrierItWritesSilence)
{
    ModuleRig rig (kModuleRingMod, slotOf (kModuleRingMod), 0, { { 7, kFull }, { 13, kHalf } });
    auto modulator = krmtest::audioSignal (1.0f);
    // The carrier is input 1. A modulator alone, on input 2, must not be heard, so both lists
    // expect the same silence.
    for (const InputList& in : { InputList(), InputList().add (2, modulator.get()) })
    {
        // Refilled on each pass; otherwise the second list could pass on the zeros the first one
        // left.
        std::fill (rig.audio (0), rig.audio (0) + 32, 0.75f); // a stale block
        rig.process (in);
        for (int i = 0; i < 32; ++i)
            ASSERT_EQ (rig.audio (0)[i], 0.0f);
    }
}

TEST (RingModModule, WithoutAnOutputItReportsWhetherItHadACarrier)
{
    ModuleRig rig (kModuleRingMod, slotOf (kModuleRingMod), 0);
    getModuleOutputs (*rig.module)[0] = nullptr;
    auto carrier = krmtest::audioSignal (1.0f);
    struct Case { InputList in; int subCode; };
    // The code is 28 both times; the sub-code tells the cases apart, 14 with nothing connected and
    // 15 with a carrier present.
    for (const Case& c : { Case { InputList(), 14 }, Case { InputList().add (1, carrier.get()), 15 } })
    {
        const uint32_t faults = KernelFault::raiseCount();
        rig.process (c.in);
        EXPECT_EQ (KernelFault::raiseCount(), faults + 1);
        EXPECT_EQ (KernelFault::lastCode(), 28);
        EXPECT_EQ (KernelFault::lastSubCode(), c.subCode);
    }
}

TEST (RingModModule, ModulatesTheCarrierByItsSineOrByTheModulator)
{
    ModuleRig rig (kModuleRingMod, slotOf (kModuleRingMod), 0, { { 7, kFull }, { 13, kHalf } });
    // Read back from the converted values, so the test follows the module's own frequency instead
    // of repeating the conversion.
    const float carrierHz = rig.values().getFloat (kRingModFrequency);
    AudioSignal carrier, modulator;
    InputList sineOnly, withModulator;
    // The lists keep the addresses of these two signals, so refilling their storage in the loops
    // feeds the module new samples without rebuilding a list.
    sineOnly.add (1, &carrier);
    withModulator.add (1, &carrier).add (2, &modulator);

    std::vector<float> out;
    for (int b = 0; b < 400; ++b)
    {
        // A constant carrier of 1 leaves the module's own sine as the output, so its frequency can
        // be measured directly.
        std::fill (carrier.storage, carrier.storage + 32, 1.0f);
        rig.process (sineOnly);
        // The first 100 blocks, about 73 ms, are left out so that the start does not blur the
        // measurement.
        if (b >= 100)
            out.insert (out.end(), rig.audio (0), rig.audio (0) + 32);
    }
    EXPECT_GT (krmtest::magnitudeAt (out, carrierHz, 44100.0), 0.8) << carrierHz;

    // The same rig runs on with a modulator connected; without this the first part's samples would
    // be measured again.
    out.clear();
    for (int b = 0; b < 300; ++b)
    {
        sine (carrier, 3000.0, b);
        sine (modulator, 400.0, b);
        rig.process (withModulator);
        if (b >= 100)
            out.insert (out.end(), rig.audio (0), rig.audio (0) + 32);
    }
    // Multiplying unit sines of 3000 and 400 Hz gives 2600 and 3400 Hz at half height each and
    // nothing at 3000 Hz. The second check therefore fails if the carrier leaks through.
    EXPECT_GT (krmtest::magnitudeAt (out, 3400.0, 44100.0), 0.4);
    EXPECT_LT (krmtest::magnitudeAt (out, 3000.0, 44100.0), 0.05);
}

//==============================================================================
TEST (BodShiftModule, ZeroShiftGivesEqualOutputsScaledByTheInputAmount)
{
    // range 1 with "freq" at the centre: a shift of 0 Hz
    ModuleRig rig (kModuleBodShift, slotOf (kModuleBodShift), 0, { { 9, 1 }, { 10, kHalf }, { 11, kHalf } });
    EXPECT_FLOAT_EQ (rig.values().getFloat (kBodShiftFrequency), 0.0f);
    AudioSignal input;
    InputList in;
    in.add (0, &input, kHalf);
    for (int b = 0; b < 20; ++b)
    {
        sine (input, 440.0, b);
        rig.process (in);
        for (int i = 0; i < 32; ++i)
        {
            // With no shift, outputs 0 and 1 must agree to the bit, while output 2 is allowed
            // float rounding.
            ASSERT_EQ (rig.audio (0)[i], rig.audio (1)[i]);
            ASSERT_FLOAT_EQ (rig.audio (2)[i], rig.audio (0)[i]);
        }
    }
    // Equal outputs could all be zero, so this lower bound proves there is sound. The 32 samples
    // cover under a third of a 440 Hz period, so the bounds are loose rather than an exact level.
    EXPECT_GT (krmtest::rms (rig.audio (0), 32), 0.05);
    EXPECT_LT (krmtest::rms (rig.audio (0), 32), 0.5 * 0.5 * 0.8); // amount 0.5, oscillator 0.5
}

TEST (BodShiftModule, WithoutInputAllThreeOutputsAreSilent)
{
    ModuleRig rig (kModuleBodShift, slotOf (kModuleBodShift), 0, { { 9, 4 }, { 10, kFull } });
    auto modulation = krmtest::controlSignal (1.0f);
    for (const InputList& in : { InputList(), InputList().add (1, modulation.get()) })
    {
        for (int n = 0; n < 3; ++n)
            std::fill (rig.audio (n), rig.audio (n) + 32, 0.5f);
        rig.process (in);
        for (int n = 0; n < 3; ++n)
            for (int i = 0; i < 32; ++i)
                ASSERT_EQ (rig.audio (n)[i], 0.0f);
    }
}

TEST (BodShiftModule, TheShiftInputMovesTheToneScaledByTheDepthConnectionsAmount)
{
    // range 3 (m x 500 Hz + base), base 0 Hz: m = 0.4 shifts by 200 Hz; a depth
    // connection of amount 0.5 halves that
    struct Case { bool depth; double shiftedHz; };
    for (const Case& c : { Case { false, 1200.0 }, Case { true, 1100.0 } })
    {
        ModuleRig rig (kModuleBodShift, slotOf (kModuleBodShift), 0, { { 9, 3 }, { 10, kHalf }, { 11, 0 } });
        AudioSignal input;
        auto shift = krmtest::controlSignal (0.4f);
        auto depth = krmtest::controlSignal (0.0f);
        InputList in;
        in.add (0, &input).add (1, shift.get());
        // The depth signal itself is 0, so the halving comes from the connection's amount alone:
        // 0.4 x 500 x 0.5 = 100 Hz, which moves 1000 Hz to 1100 Hz.
        if (c.depth)
            in.add (2, depth.get(), kHalf);
        std::vector<float> up;
        for (int b = 0; b < 300; ++b)
        {
            sine (input, 1000.0, b);
            rig.process (in);
            if (b >= 50)
                up.insert (up.end(), rig.audio (0), rig.audio (0) + 32);
        }
        EXPECT_GT (krmtest::magnitudeAt (up, c.shiftedHz, 44100.0), 0.3) << c.shiftedHz;
        // The tone has to move, not gain a neighbour: almost nothing may remain at the input's own
        // frequency.
        EXPECT_LT (krmtest::magnitudeAt (up, 1000.0, 44100.0), 0.02);
    }
}

//==============================================================================
TEST (KeyTriggModule, KeepsItsTrigStateAndHasNoBlockProcess)
{
    ModuleRig rig (kModuleKeyTrigg, kSlotKeyTrigg);
    ASSERT_NE (rig.module, nullptr);
    // A value set by hand, different from 0, makes both a write during the block and the clearing
    // at teardown visible.
    rig.output (0).values[0] = 0.7f;
    rig.process (InputList());
    EXPECT_EQ (rig.output (0).values[0], 0.7f) << "nothing runs per block";
    destroyKeyTrigg (*rig.module);
    EXPECT_EQ (rig.output (0).values[0], 0.0f) << "teardown clears the output";
}
