// The voice modules through the module dispatch: a drum patch Keyboard ->
// Oscillator -> Filter -> Vca with an Envelope on the Vca, and every stored
// word of every block of these types at its extremes.
#include "engine/dsp/DualStereoFilter.h"
#include "engine/dsp/Keyboard.h"
#include "engine/dsp/StereoFilter.h"
#include "platform/Platform.h"
#include "support/RealtimeChecks.h"

#include "support/SignalMeasures.h"
#include "VoiceModuleFixture.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace VELTRUM;
using namespace dsptest;

namespace
{
constexpr int kOscillatorSlot = 1, kFilterSlot = 10, kEnvelopeSlot = 14, kVcaSlot = 20, kStereoFilterSlot = 40;

/** Keyboard -> Oscillator -> Filter -> Vca, the Keyboard's gate into an Envelope that drives the Vca. */
struct DrumPatch
{
    VoiceFixture voice;
    // These pointers stay good as the fixture's list grows, because it holds each module through a
    // unique_ptr. They dangle after voice.clear().
    VoiceModule *keyboard, *oscillator, *filter, *envelope, *vca;

    DrumPatch()
    {
        keyboard = &voice.add (kSlotKeyboard);
        oscillator = &voice.add (kOscillatorSlot);
        filter = &voice.add (kFilterSlot);
        envelope = &voice.add (kEnvelopeSlot);
        vca = &voice.add (kVcaSlot);
        // Each module's inputs are connected in ascending order, as the fixture requires.
        // Connecting also attaches the source port's signal, so a port nobody reads gets none. The
        // envelope goes into the Vca's input 1 with mode 0 instead of the default 1.
        voice.connect (*oscillator, 0, *keyboard, kKeyboardTrackingPort);
        voice.connect (*filter, 0, *oscillator, 0);
        voice.connect (*envelope, 0, *keyboard, 0);
        voice.connect (*vca, 0, *filter, 0);
        voice.connect (*vca, 1, *envelope, 0, 16256, 0);
    }

    static constexpr int kKeyboardTrackingPort = 1;

    /** One block of the voice in the voice render's order into `left` (and a right buffer). */
    void block (float* left)
    {
        float right[kBlockSamples] = {};
        // The Vca adds to what the buffer holds, so without this clearing a reused buffer would
        // pile up sound from earlier blocks.
        for (int i = 0; i < kBlockSamples; ++i)
            left[i] = 0.0f;
        // Sources run before their readers, so a gate or a sample reaches the Vca within the same
        // block. The Vca runs last and is the only one given the output buffers.
        for (VoiceModule* m : { keyboard, oscillator, filter, envelope })
            voice.process (*m);
        voice.process (*vca, left, right);
    }

    /** `count` blocks, one after the other. */
    std::vector<float> blocks (int count)
    {
        std::vector<float> out ((size_t) (count * kBlockSamples));
        for (int b = 0; b < count; ++b)
            block (out.data() + b * kBlockSamples);
        return out;
    }
};
} // namespace

TEST (VoiceModules, ADrumPatchSoundsWhenANoteArrivesAndFallsSilentAfterItsRelease)
{
    DrumPatch p;
    ASSERT_TRUE (p.voice.ready);
    // With no gate open the patch must give exact zeros, not just a low level.
    const auto before = p.blocks (20);
    EXPECT_EQ (rms (before), 0.0);
    EXPECT_FALSE (isEnvelopeActive (*p.envelope->module));

    // The note and velocity are set before the gate opens, so the first gated block already has
    // them.
    setKeyboardTarget (*p.keyboard->module, 60, 100);
    setKeyboardGate (*p.keyboard->module, 60, 1.0f);
    // The buffer is allocated before the scope opens, and the loop calls block directly because
    // blocks would allocate a vector.
    std::vector<float> note (200 * kBlockSamples);
    krmtest::RealtimeScope scope;
    for (int b = 0; b < 200; ++b)
        p.block (note.data() + b * kBlockSamples);
    EXPECT_REALTIME_SAFE (scope);
    EXPECT_TRUE (isEnvelopeActive (*p.envelope->module));
    EXPECT_GT (rms (note), 0.01);
    EXPECT_TRUE (allFinite (note));
    EXPECT_LT (std::fabs (mean (note)), 0.01);

    setKeyboardGate (*p.keyboard->module, 60, 0.0f);
    int blocks = 0;
    float scratch[kBlockSamples];
    // The block limit turns an envelope that never ends into a failed check below instead of an
    // endless loop.
    while (isEnvelopeActive (*p.envelope->module) && blocks < 100000)
    {
        p.block (scratch);
        ++blocks;
    }
    EXPECT_FALSE (isEnvelopeActive (*p.envelope->module));
    const auto after = p.blocks (400);
    // Only the last 3200 samples are measured, which leaves the filter and the Vca's DC removal
    // time to decay after the envelope has ended.
    EXPECT_LT (rms (std::vector<float> (after.end() - 3200, after.end())), 1e-4);
}

TEST (VoiceModules, TheKeyboardTracksTheNoteGivesItsVelocityAndClosesItsGatesAtTeardown)
{
    VoiceFixture v;
    VoiceModule& k = v.add (kSlotKeyboard);
    Signal* tracking = v.output (k, 1);
    Signal* velocity = v.output (k, 5);
    Signal* zoneGate = v.output (k, 6);
    setKeyboardTarget (*k.module, 72, 127);
    setKeyboardGate (*k.module, 72, 1.0f);
    v.process (k);
    // The default zone: notes 0..127, reference 60, slope 1.
    EXPECT_FLOAT_EQ (tracking->values[0], 12.0f / 48.0f);
    // Velocity 0..127 maps to about -0.5..0.5: 127 * 0.007874 - 0.5 = 0.499998, hence the
    // tolerance.
    EXPECT_NEAR (velocity->values[0], 127 * 0.007874f - 0.5f, 1e-6f);
    EXPECT_EQ (zoneGate->values[0], 1.0f);
    destroyKeyboard (*k.module); // the teardown closes the gates
    EXPECT_EQ (getModuleOutput (*k.module, 0)->values[0], 0.0f);
    EXPECT_EQ (zoneGate->values[0], 0.0f);
}

TEST (VoiceModules, TheKeyboardsKeptOutputsFollowEachZoneNoteAndVelocityChangeAndEveryWrite)
{
    // Most blocks make the same tracking values again: each change of what they are made
    // from must still reach the outputs, and so must a block after someone else wrote them.
    VoiceFixture v;
    VoiceModule& k = v.add (kSlotKeyboard);
    Signal* tracking = v.output (k, 1);
    Signal* velocity = v.output (k, 5);
    // The module was initialised with a pointer to this record, so writes through r reach it at
    // the next block without a new init.
    ValueRecordRef r (k.record);
    const auto expectTracking = [&] (float semitones, const char* what) {
        // Checks every value of the control signal, since an update that reached only the first
        // would otherwise pass.
        for (int i = 0; i < tracking->valueCount(); ++i)
            EXPECT_FLOAT_EQ (tracking->values[i], semitones / 48.0f) << what << ", value " << i;
    };
    setKeyboardTarget (*k.module, 72, 127);
    krmtest::RealtimeScope scope;
    v.process (k);
    // Nothing changed since the first block, so this one covers the repeated case. Both must give
    // the same values.
    v.process (k);
    EXPECT_REALTIME_SAFE (scope);
    expectTracking (12.0f, "the default zone");

    // Tracking is (note - reference) * slope, in semitones: (72 - 60) * 0.5 = 6.
    r.setFloat (kKeyboardZone + 1, 0.5f); // zone 0's slope A
    v.process (k);
    expectTracking (6.0f, "slope 0.5");
    // The reference note sits in bits 16 to 23, and the mask keeps the other fields of the word.
    // Now (72 - 66) * 0.5 = 3.
    r.setBits (kKeyboardZone, (r.bits (kKeyboardZone) & ~0xff0000u) | (66u << 16)); // reference 66
    v.process (k);
    expectTracking (3.0f, "reference 66");
    // Bits 8 to 15 hold the zone's high end. Note 72 lies above 70 and is tracked as 70, so (70 -
    // 66) * 0.5 = 2.
    r.setBits (kKeyboardZone, (r.bits (kKeyboardZone) & ~0xff00u) | (70u << 8)); // high end 70
    v.process (k);
    expectTracking (2.0f, "held at the high end");

    // Note 60 is below the reference, which gives (60 - 66) * 0.5 = -3. The velocity changes with
    // it, from 127 to 20.
    setKeyboardTarget (*k.module, 60, 20);
    v.process (k);
    expectTracking (-3.0f, "a new note");
    EXPECT_NEAR (velocity->values[0], 20 * 0.007874f - 0.5f, 1e-6f);

    // Note, velocity and record stay as they were, so comparing those alone would leave 0.9 in the
    // signal.
    fillSignal (*tracking, 0.9f); // a signal given back and handed out again, say
    v.process (k);
    expectTracking (-3.0f, "after another write");
}

TEST (VoiceModules, ProgInputsStartAtMinusOneHalfAndResetThePressureTable)
{
    VoiceFixture v;
    // Filled with a value other than -0.5, so that the reset shows.
    for (float& p : v.globals.mVoicePressure)
        p = 0.7f;
    VoiceModule& pi = v.add (kSlotProgInputs);
    for (int port = 0; port < 4; ++port)
        EXPECT_EQ (v.output (pi, port)->values[0], 0.0f) << "attached after init";
    // Init writes the start values into the signals attached at that moment. The four above were
    // attached after the init inside add, so it has to run again to fill them.
    initModuleByType (*pi.module, kModuleProgInputs, &pi.record, 0, &v.globals);
    for (int port = 0; port < 4; ++port)
        EXPECT_EQ (getModuleOutput (*pi.module, port)->values[0], -0.5f);
    for (float p : v.globals.mVoicePressure)
        EXPECT_EQ (p, -0.5f);
}

TEST (VoiceModules, TheFilterWritesItsEngineFlagAndFlagsAMissingOutput)
{
    VoiceFixture v;
    VoiceModule& f = v.add (kFilterSlot);
    // No output is attached yet, and processing in that state sets the failure flag to -1.
    v.process (f);
    EXPECT_EQ (v.globals.mModuleFailure, -1);
    // Cleared by hand so that the second check shows what the block with an output does.
    v.globals.mModuleFailure = 0;
    v.output (f, 0);
    v.process (f);
    EXPECT_EQ (v.globals.mModuleFailure, 0);
    // Processing leaves a 0 or 1 in record word 15: 0 when word 4 is 0, otherwise 1.
    EXPECT_EQ (ValueRecordRef (f.record).getInt (15), ValueRecordRef (f.record).getInt (4) == 0 ? 0 : 1);
}

TEST (VoiceModules, AStereoFilterWithoutConnectionsWritesSilence)
{
    VoiceFixture v;
    VoiceModule& s = v.add (kStereoFilterSlot);
    Signal* left = v.output (s, 0);
    Signal* right = v.output (s, 1);
    // Old sound in both outputs proves that the silence is written and not just left over.
    fillSignal (*left, 0.3f);
    fillSignal (*right, 0.3f);
    v.process (s);
    for (int i = 0; i < kBlockSamples; ++i)
        EXPECT_EQ (left->values[i] + right->values[i], 0.0f);
}

namespace
{
/** Inputs of each swept type as (input, audio?) pairs; every one is fed. */
struct SweptType
{
    int slot;
    // The flag picks the signal that feeds the input: true for the noise, false for the swinging
    // control. Inputs are listed in ascending order because connect needs them so.
    std::vector<std::pair<int, bool>> inputs;
    std::vector<int> outputs;
};
} // namespace

TEST (VoiceModules, StayFiniteForEveryWordOfTheirBlocksAtItsExtremes)
{
    // The Vca lists no outputs because its sound goes into the left and right buffers. The dual
    // stereo filter lists none either: it has its own process call and is read lane by lane.
    const SweptType types[] = {
        { kSlotKeyboard, {}, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 } },
        { kOscillatorSlot, { { 0, false }, { 1, false }, { 2, false }, { 3, true } }, { 0, 1 } },
        { kFilterSlot, { { 0, true }, { 1, false }, { 2, false }, { 3, false } }, { 0 } },
        { kEnvelopeSlot, { { 0, false }, { 1, false }, { 2, false }, { 3, false }, { 4, false }, { 5, false } }, { 0, 1 } },
        { kVcaSlot, { { 0, true }, { 1, false }, { 2, false }, { 3, false } }, {} },
        { kSlotProgInputs, {}, { 0, 1, 2, 3 } },
        { kStereoFilterSlot, { { 0, true }, { 1, true }, { 2, false }, { 3, false }, { 4, false } }, { 0, 1 } },
        { kSlotFirstDualStereoFilter, {}, {} },
    };
    // Both ends of a 16-bit word, zero, and 16256, which is also the fixture's default connection
    // amount.
    const int extremes[] = { -32768, 0, 16256, 32767 };
    AudioSignal noise;
    ControlSignal swing;
    uint32_t state = 1;
    VoiceFixture v;
    ASSERT_TRUE (v.ready);
    for (const auto& t : types)
    {
        int16_t defaults[400] = {};
        initModuleBlockByType (defaults, getSlotModuleType (t.slot), 0, moduleSectionOfSlot (t.slot));
        const int length = getModuleBlockLength (defaults);
        // The sweep starts at word 3, so a shorter block would pass without testing anything.
        ASSERT_GT (length, 3) << t.slot;
        for (int word = 3; word < length; ++word)
            for (int value : extremes)
            {
                // Gives the previous case's module back, so the pools are not used up over the
                // sweep. References from an earlier add are invalid from here on.
                v.clear();
                VoiceModule& m = v.add (t.slot, word, value);
                ASSERT_NE (m.module, nullptr);
                // The signals are the test's own; the oscillator slot only fills in the source
                // fields of the connection.
                for (const auto& [input, isAudio] : t.inputs)
                    v.connect (m, input, isAudio ? (Signal*) &noise : (Signal*) &swing, kOscillatorSlot, 0);
                for (int port : t.outputs)
                    v.output (m, port);
                float left[kBlockSamples], right[kBlockSamples], frames[4 * kBlockSamples];
                krmtest::RealtimeScope scope;
                for (int b = 0; b < 12; ++b)
                {
                    for (int i = 0; i < kBlockSamples; ++i)
                    {
                        state = state * 196314165u + 907633515u;
                        // The factor is about 1 / 2^31, so the signed state becomes -1..1 and then
                        // -3..3, well past full scale.
                        noise.values[i] = (float) (int32_t) state * 4.656613e-10f * 3.0f;
                        // The dual filter takes four interleaved lanes per frame, and all four get
                        // the same sample.
                        frames[4 * i] = frames[4 * i + 1] = frames[4 * i + 2] = frames[4 * i + 3] = noise.values[i];
                    }
                    // Controls jump between -2 on even blocks and 2 on odd ones, so each block
                    // starts with a full swing.
                    for (int q = 0; q < 4; ++q)
                        swing.values[q] = (b & 1) != 0 ? 2.0f : -2.0f;
                    for (float& x : left) x = 0.0f;
                    for (float& x : right) x = 0.0f;
                    if (m.type == kModuleDualStereoFilter)
                        processDualStereoFilter (*m.module, frames);
                    else
                        v.process (m, left, right);
                    auto finite = [&] (const float* x, int n) {
                        for (int i = 0; i < n; ++i)
                            if (! std::isfinite (x[i]))
                                return false;
                        return true;
                    };
                    for (int port : t.outputs)
                    {
                        const Signal* s = getModuleOutput (*m.module, port);
                        // A failed ASSERT ends the whole sweep, so the message names the slot,
                        // word and value needed to repeat the case.
                        ASSERT_TRUE (finite (s->values, s->valueCount()))
                            << "slot " << t.slot << " word " << word << " = " << value << " port " << port;
                    }
                    ASSERT_TRUE (finite (left, kBlockSamples) && finite (right, kBlockSamples))
                        << "slot " << t.slot << " word " << word << " = " << value;
                    if (m.type == kModuleDualStereoFilter)
                        for (int lane = 0; lane < 4; ++lane)
                            ASSERT_TRUE (finite (dualStereoFilterOutput (*m.module, lane), kBlockSamples))
                                << "word " << word << " = " << value;
                }
                EXPECT_REALTIME_SAFE (scope);
            }
    }
}

TEST (VoiceModules, NoisyModulesRepeatExactlyFromAFixedPlatformSeed)
{
    // A drifting analog saw, a resonant filter excited by its drift alone, and
    // white noise, whose generator starts from 0 in every instance.
    struct Case { int slot; int word; int value; int port; bool seeded; };
    const Case cases[] = { { kOscillatorSlot, 5, 2, 0, true }, { kFilterSlot, 8, 16256, 0, true },
                           { kOscillatorSlot, 12, 4, 0, false } };
    auto render = [] (const Case& c, uint32_t seed) {
        // The seed is set before the fixture exists, so whatever is drawn while modules are built
        // comes from it too.
        platform::setFixedSeed (seed);
        VoiceFixture v;
        VoiceModule& m = v.add (c.slot, c.word, c.value);
        Signal* out = v.output (m, c.port);
        std::vector<float> x;
        for (int b = 0; b < 200; ++b)
        {
            v.process (m);
            x.insert (x.end(), out->values, out->values + kBlockSamples);
        }
        return x;
    };
    for (const auto& c : cases)
    {
        const auto a = render (c, 11u), b = render (c, 11u), other = render (c, 12u);
        // Two silent renders would also be equal, so the reference has to sound first.
        ASSERT_GT (rms (a), 1e-4) << c.slot << " word " << c.word;
        EXPECT_EQ (a, b) << c.slot << " word " << c.word;
        // Only the cases that draw on the platform seed must change with it; the white noise may
        // come out the same for 11 and 12.
        if (c.seeded)
            EXPECT_NE (a, other) << c.slot << " word " << c.word;
    }
    // Otherwise the last seed would stay in force for tests that run later in this process.
    platform::clearFixedSeed();
}

TEST (VoiceModules, TheOscillatorWritesTheCoefficientsItRunsWithIntoItsRecord)
{
    VoiceFixture v (48000.0f);
    // No block is processed here: the coefficients must be in the record as soon as add has
    // initialised the module.
    VoiceModule& osc = v.add (kOscillatorSlot);
    const ValueRecordRef r (osc.record);
    // coef (x) = x^(-16 x / sample rate): 80 for the pitch noise, 10 for the triangle.
    EXPECT_NEAR (r.getFloat (16), std::pow (80.0, -16.0 * 80.0 / 48000.0), 1e-6);
    // At 48000 Hz this is 10^(-160 / 48000), about 0.99235; the pitch noise value above is about
    // 0.8897.
    EXPECT_NEAR (r.getFloat (19), std::pow (10.0, -16.0 * 10.0 / 48000.0), 1e-6);
}
