#include "engine/dsp/Mixer20.h"

#include "engine/dsp/DspCommon.h"
#include "engine/runtime/KernelGlobals.h"
#include "engine/runtime/ModuleRoutines.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <xmmintrin.h>
#include "tables/DspConstants.h"

namespace VELTRUM
{
namespace
{
constexpr int kBlock = kBlockSamples;
constexpr float kGainSmoothing = 0.05f;
constexpr float kGainSnap = 1.0e-6f; // -120 dB
constexpr float kMasterSmoothing = 0.01f;
constexpr float kRampStep = 1.0f / (float) kBlock;
// An input on its way to silence (muted, or its level at 0) falls at least this
// fast, full scale per 20 ms: the glide alone would still pass a hit at -26 dB
// 59 blocks after the mute. The first blocks keep the glide's 5 %, so a ringing
// drum still fades out without a click.
constexpr float kSilenceFadeSeconds = 0.02f;

// Silence through any gain is silence: such an input may take its target at once.
inline bool isSilent (const Mixer20Input& in) noexcept
{
    for (int j = 0; j < kBlock; ++j)
        if (in.left[j] != 0.0f || in.right[j] != 0.0f)
            return false;
    return true;
}

inline int valueId (int first, int input) noexcept { return first + kMixer20ValueStride * input; }

// Adds one input into a destination with a gain ramp from `from` to `to`; with
// metering the largest squared contributions of the block (left, right) come
// back. An input never shares memory with the mixer's own outputs and buses.
inline void mixInput (const Mixer20Input& in, float* __restrict outLeft, float* __restrict outRight, float from,
                      float to, bool metering, float& peakLeft, float& peakRight) noexcept
{
    const float* __restrict left = in.left;
    const float* __restrict right = in.right;
    const float step = (to - from) * kRampStep;
    float ramp[kBlock];
    for (int j = 0; j < kBlock; ++j)
        ramp[j] = from + step * (float) j;
    for (int j = 0; j < kBlock; ++j)
    {
        outLeft[j] += left[j] * ramp[j];
        outRight[j] += right[j] * ramp[j];
    }
    if (! metering)
        return;
    // Four lanes of maxima: every square is +0 or more (a NaN is passed over, as
    // std::max (peak, NaN) passes it), so the lanes' order does not matter.
    __m128 maxLeft = _mm_setzero_ps(), maxRight = _mm_setzero_ps();
    for (int j = 0; j < kBlock; j += 4)
    {
        const __m128 g = _mm_loadu_ps (ramp + j);
        const __m128 l = _mm_mul_ps (_mm_loadu_ps (left + j), g);
        const __m128 r = _mm_mul_ps (_mm_loadu_ps (right + j), g);
        maxLeft = _mm_max_ps (_mm_mul_ps (l, l), maxLeft);
        maxRight = _mm_max_ps (_mm_mul_ps (r, r), maxRight);
    }
    float lanes[2][4];
    _mm_storeu_ps (lanes[0], maxLeft);
    _mm_storeu_ps (lanes[1], maxRight);
    peakLeft = std::max (std::max (lanes[0][0], lanes[0][1]), std::max (lanes[0][2], lanes[0][3]));
    peakRight = std::max (std::max (lanes[1][0], lanes[1][1]), std::max (lanes[1][2], lanes[1][3]));
}
} // namespace

void clearMixer20 (Mixer20State& state) noexcept
{
    std::memset (&state, 0, sizeof (state));
}

int mixer20Bus (int32_t destination) noexcept
{
    return destination >= 1 && destination < kMixer20Buses ? (int) destination : 0;
}

void processMixer20Core (Mixer20State& state, ValueRecordRef values, const Mixer20Input inputs[kMixer20Inputs],
                         float* mainLeft, float* mainRight, float masterLevel, float sampleRate) noexcept
{
    const float silenceStep = sampleRate > 0.0f ? (float) kBlock / (kSilenceFadeSeconds * sampleRate) : 1.0f;
    // 1. Outputs and buses start silent; peaks the meter has read start again.
    dsp::clearFloats (mainLeft, kBlock);
    dsp::clearFloats (mainRight, kBlock);
    for (int bus = 1; bus < state.busesInUse && bus < kMixer20Buses; ++bus)
        dsp::clearFloats (&state.buses[bus][0][0], 2 * kBlock);
    state.busesInUse = 0;
    if (state.peaksRead != 0)
    {
        std::memset (state.inputPeaks, 0, sizeof (state.inputPeaks));
        std::memset (state.outputPeaks, 0, sizeof (state.outputPeaks));
        state.peaksRead = 0;
    }

    // 2. Any solo among the drums silences the drums without one.
    bool anySolo = false;
    for (int i = 0; i < kMixer20Inputs; ++i)
        anySolo = anySolo || values.getInt (valueId (kMixer20Solo, i)) != 0;

    const bool metering = values.getInt (kMixer20Metering) != 0;

    // A mixer just made (a program or kit just loaded) starts at its
    // settings: gliding in from silence would fade in the first note it mixes.
    if (state.primed == 0)
    {
        for (int i = 0; i < kMixer20Inputs; ++i)
        {
            const bool muted = values.getInt (valueId (kMixer20Mute, i)) != 0
                               && values.getInt (valueId (kMixer20Solo, i)) == 0 && i < kMixer20SoloInputs;
            state.gains[i] = muted ? 0.0f : std::max (0.0f, values.getFloat (valueId (kMixer20Level, i)));
        }
        state.masterGain = masterLevel;
        state.primed = 1;
    }

    // 3. The inputs.
    for (int i = 0; i < kMixer20Inputs; ++i)
    {
        float target = values.getFloat (valueId (kMixer20Level, i));
        const bool solo = values.getInt (valueId (kMixer20Solo, i)) != 0;
        const bool mute = values.getInt (valueId (kMixer20Mute, i)) != 0;
        const float gain = state.gains[i];

        if (! mute || solo || i >= kMixer20SoloInputs)
        {
            if (target <= 0.0f && gain <= 0.0f)
                continue;
        }
        else
        {
            state.inputPeaks[i][0] = state.inputPeaks[i][1] = 0.0f;
            target = 0.0f;
            if (gain <= 0.0f)
                continue;
        }
        if (anySolo && i < kMixer20SoloInputs && ! solo)
            continue;
        if (inputs[i].left == nullptr || inputs[i].right == nullptr)
            continue;

        // Nothing sounds on a silent input that a jump of its gain could click:
        // it takes its target, so that the next hit plays at the level set (a
        // muted drum's hit is not heard, an unmuted one is not faded in).
        if (isSilent (inputs[i]))
        {
            state.gains[i] = std::max (0.0f, target);
            continue;
        }

        // The glide closes 5 % of the gap per block and would never arrive: it
        // snaps to the target once the gap is inaudible, so a faded input
        // reaches 0 and is skipped from then on (also without flush-to-zero).
        float next = gain + kGainSmoothing * (target - gain);
        if (target <= 0.0f)
            next = std::max (0.0f, std::min (next, gain - silenceStep));
        if (std::fabs (target - next) < kGainSnap)
            next = target;
        const int bus = mixer20Bus (values.getInt (valueId (kMixer20Destination, i)));
        float* outLeft = bus == 0 ? mainLeft : state.buses[bus][0];
        float* outRight = bus == 0 ? mainRight : state.buses[bus][1];
        state.busesInUse = (uint8_t) std::max ((int) state.busesInUse, bus + 1);

        float peakLeft = 0.0f, peakRight = 0.0f;
        mixInput (inputs[i], outLeft, outRight, gain, next, metering, peakLeft, peakRight);
        if (metering)
        {
            // The stored peaks take part, so they hold until the meter clears them.
            float& l = state.inputPeaks[i][0];
            float& r = state.inputPeaks[i][1];
            l = std::sqrt (std::max (l * l, peakLeft));
            r = std::sqrt (std::max (r * r, peakRight));
        }
        state.gains[i] = next;
    }

    // 4. The master level as the output peaks see it, once per block.
    state.masterGain += kMasterSmoothing * (masterLevel - state.masterGain);

    // 5. Output peaks after the master level.
    if (metering)
    {
        float l = state.outputPeaks[0], r = state.outputPeaks[1];
        for (int j = 0; j < kBlock; ++j)
        {
            l = std::max (l, std::fabs (mainLeft[j]) * state.masterGain);
            r = std::max (r, std::fabs (mainRight[j]) * state.masterGain);
        }
        state.outputPeaks[0] = l;
        state.outputPeaks[1] = r;
    }
}

//==============================================================================
KRM_MODULE_INIT (Mixer20)
{
    (void) values; (void) voiceIndex; (void) type; (void) globals;
    clearMixer20 (reinterpret_cast<Mixer20Module&> (module).state);
}

void processMixer20 (ModuleHeader& mixer, const Mixer20Input* inputs) noexcept
{
    auto& m = reinterpret_cast<Mixer20Module&> (mixer);
    if (m.outputs[0] == nullptr || m.outputs[1] == nullptr || mixer.valueRecord == nullptr || inputs == nullptr)
        return;
    float masterLevel = 0.0f;
    float sampleRate = kReferenceSampleRate;
    if (mixer.globals != nullptr)
    {
        sampleRate = mixer.globals->mSampleRate;
        if (mixer.globals->mLevelsRecord != nullptr)
            masterLevel = ValueRecordRef (*static_cast<ModuleValueRecord*> (mixer.globals->mLevelsRecord)).getFloat (kMasterLevelValueId);
    }
    processMixer20Core (m.state, moduleValues (mixer), inputs, m.outputs[0]->values, m.outputs[1]->values, masterLevel,
                        sampleRate);
}

} // namespace VELTRUM
