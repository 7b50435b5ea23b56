/*
 * Turns gate events into a staged envelope of four values per block and wraps it as a module. In
 * each block the module routine reads the settings afresh, detects the gate, sums the modulation
 * inputs and calls Envelope::process, which applies the gate event first and then steps the stage
 * machine once per value. Stage, level, running segment and smoothed sustain persist between
 * blocks, while times and target levels are worked out anew. Values are written backwards, so the
 * earliest in time lands in the highest index.
 */
#include "engine/dsp/Envelope.h"

#include "engine/dsp/DspMath.h"
#include "engine/dsp/ModuleGlue.h"
#include "engine/dsp/VoiceContext.h"
#include "engine/runtime/ModuleRoutines.h"

namespace VELTRUM
{
namespace
{
// The comparison is written so that a NaN fails it and comes out as lo.
float atLeast (float v, float lo) noexcept { return v >= lo ? v : lo; }
// A larger shape means fewer steps: 10 ms at a quarter of 0.2 ms gives 50 with shape 1 and 25 with
// shape 2. startSegment and followRate must share this formula, or a segment would change speed
// when its rate is set again.
float smootherSteps (float time, float quarter, float shape) noexcept { return time / (quarter * shape); }
} // namespace

void Envelope::startSegment (float from, float to, float time, float shape, float quarter) noexcept
{
    initSmoother (mSegment, from, to, smootherSteps (time, quarter, shape), shape);
}

void Envelope::process (const EnvelopeSettings& s, const EnvelopeInputs& in, float* out, float* endPulse) noexcept
{
    // Cleared up front so that a pulse lasts one block and the early return below leaves none
    // behind.
    if (endPulse != nullptr)
        for (int i = 0; i < kValues; ++i)
            endPulse[i] = 0.0f;
    if (! in.gateConnected)
    {
        // This is level 0 at full amplitude, and the invert setting is not applied to it. Stage
        // and segment stay as they are, so the envelope is frozen, not reset.
        for (int i = 0; i < kValues; ++i)
            out[i] = -0.5f;
        return;
    }

    const float* m = in.modulation;
    // Modulation scales the time: 0.5 turns a 100 ms attack into 150 ms, while -1 would give 0 and
    // is held at 0.5 ms.
    const float attack = atLeast ((1.0f + m[0]) * s.attack, 0.5f);
    const float decay = atLeast ((1.0f + m[1]) * s.decay, 0.5f);
    const float release = atLeast ((1.0f + m[2]) * s.release, 1.0f);
    const float amplitude = in.amplitudeConnected ? atLeast (m[4], 0.0f) : 1.0f;

    // Start/end e, peak d, hold h, sustain s and the break level k.
    float e, d, h, sustain, k;
    if (s.mode == 2)
    {
        // Maps -1..1 onto 0..1, so a setting of -1 starts at level 0 and 0 starts at 0.5. The
        // sustain of 0.5 becomes an output of 0 at amplitude 1, and k = d makes holdOrDecay skip
        // the hold.
        e = (s.hold + 1.0f) * 0.5f;
        d = (s.levelB + 1.0f) * 0.5f;
        h = 0.0f;
        sustain = 0.5f;
        k = d;
    }
    else
    {
        e = 0.0f;
        d = 1.0f;
        h = atLeast (s.hold, 0.5f);
        // The break level lies the share b of the way from sustain up to the peak: sustain 0.5 and
        // b 0.5 give k = 0.75. With b = 1 it meets the peak and there is no hold segment.
        const float b = clampSafe (s.levelB, 0.01f, 1.0f);
        // Closes 99.9 % of the gap per block, starting from 0 in a new envelope, so a setting of
        // 0.5 reads 0.4995 in the first block. Modulation is applied after the limit of 1 and can
        // lift the sustain above it.
        mSustainSmoothed += 0.999f * (s.sustain - mSustainSmoothed);
        sustain = (mSustainSmoothed < 1.0f ? mSustainSmoothed : 1.0f) * (in.sustainConnected ? 1.0f + m[3] : 1.0f);
        k = sustain + (1.0f - sustain) * b;
    }

    // Milliseconds covered by one output value, a quarter of the block: about 0.18 ms for 32
    // samples at 44.1 kHz.
    const float q = in.blockDurationMs * 0.25f;
    // From the peak: hold down to the break level, or (when they are equal) decay at once.
    auto holdOrDecay = [&] () noexcept {
        // Used both at gate opening, when there is no attack, and at the end of an attack. Either
        // way mLevel is set to the segment's exact start.
        if (k != d)
        {
            startSegment (d, k, h, s.decayShape, q);
            mLevel = d;
            mStage = kEnvelopeHoldStage;
        }
        else
        {
            startSegment (k, sustain, decay, s.decayShape, q);
            mLevel = k;
            mStage = kEnvelopeDecayStage;
        }
    };
    // Delay, release and end do not count as running, so even a legato gate restarts the envelope
    // from them.
    const bool running = mStage == kEnvelopeAttackStage || mStage == kEnvelopeHoldStage
                      || mStage == kEnvelopeDecayStage || mStage == kEnvelopeSustainStage;

    if (in.gateEvent == kGateOpened && ! (in.legato && running))
    {
        // The unmodulated settings choose the path: a delay of 0 goes straight to the attack, and
        // an attack of 0 as well goes straight to the peak. A restart begins at the start level,
        // not at the level reached so far.
        if (s.delay > 0.0f)
        {
            mStage = kEnvelopeDelayStage;
            mLevel = 0.0f;
        }
        else if (s.attack > 0.0f)
        {
            startSegment (e, d, attack, s.attackShape, q);
            mLevel = e;
            mStage = kEnvelopeAttackStage;
        }
        else
        {
            holdOrDecay();
        }
        mDelayElapsed = 0.0f;
    }
    else if (in.gateEvent == kGateClosed && ! s.oneShot)
    {
        if (running)
        {
            // Starts from the current level, so a gate that closes in mid-attack falls from there
            // without a jump.
            startSegment (mLevel, e, release, s.releaseShape, q);
            mStage = kEnvelopeReleaseStage;
        }
        else if (mStage == kEnvelopeDelayStage)
        {
            // Nothing has sounded yet, so there is no release and no end pulse; the loop below
            // goes idle at its first value.
            mStage = kEnvelopeEnd;
        }
    }

    // Centres the output: levels 0..1 become -0.5..0.5 at amplitude 1. Inverting flips the sign
    // after the shift, so level 1 then gives -0.5.
    auto value = [&] (float level) noexcept {
        const float v = amplitude * level - 0.5f;
        return s.invert ? -v : v;
    };
    // A segment's rate follows its modulated time, which holds for the block:
    // it is set again only at the first value of a stage or after a segment
    // starts (the rate is a function of the time and shape alone).
    int rateSetFor = 0;
    // No stage has code 0, so resetting rateSetFor to 0 forces the next call to set the rate.
    auto followRate = [&] (int stage, float time, float shape) noexcept {
        if (rateSetFor == stage)
            return;
        setSmootherRate (mSegment, smootherSteps (time, q, shape), shape);
        rateSetFor = stage;
    };

    for (int i = 0; i < kValues; ++i)
    {
        switch (mStage)
        {
            case kEnvelopeDelayStage:
                mLevel = 0.0f;
                mDelayElapsed += q;
                // The value that completes the delay is still 0; the attack is heard from the next
                // one. At 0.18 ms per value, a 1 ms delay takes six values.
                if (mDelayElapsed >= s.delay)
                {
                    startSegment (0.0f, d, attack, s.attackShape, q);
                    rateSetFor = 0;
                    mStage = kEnvelopeAttackStage;
                }
                break;
            case kEnvelopeAttackStage:
                followRate (kEnvelopeAttackStage, attack, s.attackShape);
                mLevel = nextSmootherValue (mSegment);
                if (segmentComplete())
                {
                    holdOrDecay();
                    rateSetFor = 0;
                }
                break;
            case kEnvelopeHoldStage:
                // The hold does not call followRate: it has no modulation input and keeps the
                // length it started with.
                mLevel = nextSmootherValue (mSegment);
                if (segmentComplete())
                {
                    startSegment (k, sustain, decay, s.decayShape, q);
                    rateSetFor = 0;
                    mLevel = k;
                    mStage = kEnvelopeDecayStage;
                }
                break;
            case kEnvelopeDecayStage:
                followRate (kEnvelopeDecayStage, decay, s.decayShape);
                mLevel = nextSmootherValue (mSegment);
                if (segmentComplete())
                {
                    // A one-shot ignores the closing gate, so it must enter its release by itself
                    // here.
                    if (s.oneShot)
                    {
                        startSegment (sustain, e, release, s.releaseShape, q);
                        rateSetFor = 0;
                        mLevel = sustain;
                        mStage = kEnvelopeReleaseStage;
                    }
                    else
                    {
                        mLevel = sustain;
                        mStage = kEnvelopeSustainStage;
                    }
                }
                break;
            case kEnvelopeSustainStage:
                // Taken from this block's sustain, so changes to the setting or its modulation are
                // followed while the gate is held.
                mLevel = sustain;
                break;
            case kEnvelopeReleaseStage:
                followRate (kEnvelopeReleaseStage, release, s.releaseShape);
                mLevel = nextSmootherValue (mSegment);
                // A release ends only at a block's first quarter, so the end
                // pulse always lands in value 0.
                if (i == 0 && segmentComplete())
                {
                    mLevel = e;
                    mStage = kEnvelopeEnd;
                    if (endPulse != nullptr)
                        endPulse[0] = 1.0f;
                }
                break;
            case kEnvelopeEnd:
            {
                mLevel = e;
                mStage = kEnvelopeIdle;
                // After a release this runs at i = 1, so it leaves the pulse just written to value
                // 0 intact.
                if (endPulse != nullptr)
                    endPulse[i] = 0.0f;
                const float v = value (e);
                // Fills the remaining values with the end level, as the return skips the rest of
                // the loop.
                for (int j = i; j < kValues; ++j)
                    out[kValues - 1 - j] = v;
                return;
            }
            default:
                break;
        }
        out[kValues - 1 - i] = value (mLevel);
    }
}

//==============================================================================
// The Envelope module.
namespace
{
struct EnvelopeModule
{
    ModuleHeader header;
    Signal* outputs[2];
    Envelope envelope;
};
static_assert (moduleRecordFits<EnvelopeModule> (kModuleEnvelope), "an Envelope fits its pool element");

constexpr uint32_t kGateStateBits = 7u << 24;
constexpr int kEnvelopeInputs = 6; // gate, attack, decay, release, sustain, amplitude

EnvelopeSettings envelopeSettings (ValueRecordRef r) noexcept
{
    EnvelopeSettings s;
    s.mode = r.getInt (kEnvelopeMode);
    s.attack = r.getFloat (kEnvelopeAttack);
    s.decay = r.getFloat (kEnvelopeDecay);
    s.release = r.getFloat (kEnvelopeRelease);
    s.sustain = r.getFloat (kEnvelopeSustain);
    s.attackShape = r.getFloat (kEnvelopeAttackShape);
    s.levelB = r.getFloat (kEnvelopeLevelB);
    s.hold = r.getFloat (kEnvelopeHold);
    s.invert = r.getInt (kEnvelopeInvert) != 0;
    s.releaseShape = r.getFloat (kEnvelopeReleaseShape);
    s.delay = r.getFloat (kEnvelopeDelay);
    s.oneShot = r.getInt (kEnvelopeOneShot) != 0;
    s.decayShape = r.getFloat (kEnvelopeDecayShape);
    return s;
}
} // namespace

KRM_MODULE_INIT (Envelope)
{
    (void) values; (void) voiceIndex; (void) type; (void) globals;
    // Only bits 24 to 26 are reset; the rest of the packed word is kept.
    module.packed &= ~kGateStateBits;
    // Constructs in place, so the record starts idle with its smoothed sustain at 0.
    new (&moduleRecord<EnvelopeModule> (module).envelope) Envelope();
}

KRM_MODULE_PROCESS (Envelope)
{
    Envelope& envelope = moduleRecord<EnvelopeModule> (module).envelope;
    Signal* out = getModuleOutput (module, 0);
    Signal* end = getModuleOutput (module, 1);
    float values[Envelope::kValues];
    float pulse[Envelope::kValues];

    EnvelopeInputs in;
    in.gateConnected = inputs.count (0) > 0;
    if (in.gateConnected)
    {
        in.gateEvent = detectGate (module, inputs.sources + inputs.first (0), inputs.count (0));
        float acc[kEnvelopeInputs][4];
        sumModulationInputs (module, inputs, kEnvelopeInputs, acc, 1); // input 0 is the gate
        // Row 0 of acc belongs to the gate, so each modulation index is one below its input: input
        // 5, amplitude, lands in modulation[4].
        for (int i = 0; i < 5; ++i)
            in.modulation[i] = acc[i + 1][0];
        in.sustainConnected = inputs.count (4) > 0;
        in.amplitudeConnected = inputs.count (5) > 0;
        in.legato = programVoiceValues (module).monoLegato;
        // Without globals the default of 32 samples at 44.1 kHz stays in force.
        if (module.globals != nullptr)
            in.blockDurationMs = module.globals->mBlockDurationMs;
    }
    envelope.process (envelopeSettings (moduleValues (module)), in, values, pulse);
    for (int i = 0; i < Envelope::kValues; ++i)
    {
        // A missing output or one with fewer than four values is allowed; what does not fit is
        // dropped.
        if (out != nullptr && i < out->valueCount())
            out->values[i] = values[i];
        if (end != nullptr && i < end->valueCount())
            end->values[i] = pulse[i];
    }
}

// True from the delay through the release. It turns false within the block that carries the end
// pulse.
bool isEnvelopeActive (const ModuleHeader& envelope) noexcept
{
    return ! moduleRecord<EnvelopeModule> (envelope).envelope.isIdle();
}

} // namespace VELTRUM
