#pragma once
// Constant tables of the synthesis modules: the ladder filters' saturation and
// semitone lookups and mix records and the oscillator's band-limited step
// (the names of waveforms and filter types are in KRMSynthOptionNames). Constant data,
// except the step table, which is built once when the library loads; the audio
// thread only reads.

namespace VELTRUM
{

//==============================================================================
// Saturation: 50 entries, entry k = tanh (k / 10) rounded to six decimals.
constexpr int kSaturationTableSize = 50;
extern const float kSaturationTable[kSaturationTableSize];

/** tanh by the saturation table: odd, 0 at 0, |result| <= 0.999889 (arguments
    beyond +-4.9 read the last entry). NaN reads as 0. Inline: the ladders call
    it once per sample in their recursion. */
inline float tanhTable (float x) noexcept
{
    float a = 10.0f * (x < 0.0f ? -x : x);
    if (! (a == a))
        return 0.0f;
    if (a > 48.99999f)
        a = 48.99999f;
    const int i = (int) a;
    const float w = a - (float) i;
    const float y = (1.0f - w) * kSaturationTable[i] + w * kSaturationTable[i + 1];
    return x < 0.0f ? -y : y;
}

/** tanh by a rational function (the continued fraction to x^7 over x^6), the
    argument held to +-4.8: no more than 7.3e-5 from tanh anywhere, odd, NaN
    stays NaN. No table and no branch, so a loop of them vectorises. */
inline float tanhRational (float x) noexcept
{
    constexpr float kLimit = 4.8f;
    const float c = x > kLimit ? kLimit : (x < -kLimit ? -kLimit : x);
    const float c2 = c * c;
    const float p = c * (135135.0f + c2 * (17325.0f + c2 * (378.0f + c2)));
    const float q = 135135.0f + c2 * (62370.0f + c2 * (3150.0f + c2 * 28.0f));
    return p / q;
}

//==============================================================================
// Semitone ratios for -120..192 semitones, entry = 1.059463^x rounded to six decimals.
constexpr int kSemitoneLowest = -120;
constexpr int kSemitoneHighest = 192;
constexpr int kSemitoneTableSize = kSemitoneHighest - kSemitoneLowest + 1; // 313
extern const float kSemitoneTable[kSemitoneTableSize];

/** The frequency ratio of x semitones, interpolated linearly between whole
    semitones (the segment from x truncated toward zero, so a negative non-integer
    x extends its segment); x > 192 reads 192's entry, x < -120 (or NaN) -120's. */
float semitoneRatio (float x) noexcept;

//==============================================================================
// Ladder filter modes and their output mix: weights of the saturated input y0
// and of the four stage outputs s1..s4.
enum LadderMode : int
{
    kLadder2PoleLowPass = 0,
    kLadder4PoleLowPass = 1,
    kLadder2PoleBandPass = 2,
    kLadder4PoleBandPass = 3,
    kLadder2PoleHighPass = 4,
    kLadder4PoleHighPass = 5,
    kLadder1PoleHighPass = 6,
    kLadderNotch = 7,
    kLadderModeCount = 8
};

struct LadderMix
{
    float c[5];
};
extern const LadderMix kLadderMixTable[kLadderModeCount];

/** The mix of a mode, the mode clamped into 0..7. */
const LadderMix& ladderMix (int mode) noexcept;

/** Resonance scale of the stereo filters by mode: 2.5 for mode 1, 2.1 for 3 and 5, else 2.45. */
float ladderResonanceScale (int mode) noexcept;

//==============================================================================
// Band-limited step: the integral of a minimum-phase band-limited impulse,
// 64 phases per sample over 32 samples; row k (entries 64k .. 64k + 63) is the
// step k samples after it starts, at sub-sample phase 0..63. It rises from 0,
// overshoots, and rings out to 1.
constexpr int kStepPhases = 64;
constexpr int kStepRows = 32;
constexpr int kStepTableSize = kStepPhases * kStepRows; // 2048
/** The step table, built when the library loads. */
const float* bandLimitedStep() noexcept;
/** The sum of the first `rows` rows' entries (0..kStepRows), made with the table. */
double bandLimitedStepArea (int rows) noexcept;

} // namespace VELTRUM
