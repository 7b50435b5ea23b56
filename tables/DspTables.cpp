/*
 * Holds the lookup data of the synthesis modules and the functions that read it with out-of-range
 * arguments held to the ends. The saturation, semitone and mix tables are literals, while the step
 * table is computed by one static object whose constructor passes a buffer through fft four times,
 * then integrates it and sums its rows. After that nothing is written, so callers share the tables
 * without locking.
 */
#include "tables/DspTables.h"

#include <array>
#include <cmath>
#include <complex>
#include <vector>

namespace VELTRUM
{
namespace
{
//==============================================================================
// The minimum-phase step is made once at load by the real-cepstrum method: a
// Blackman-windowed sinc (band limit at half the sample rate) is folded to its
// minimum-phase form, integrated and scaled to end at 1.
using Complex = std::complex<double>;

// In-place radix-2 transform. The length must be a power of two, since both the reordering and the
// butterflies work by halving it.
void fft (std::vector<Complex>& a, bool inverse)
{
    const size_t n = a.size();
    // Puts the entries in bit-reversed order, with j counting upwards from its top bit. For n = 8,
    // i = 1 gives j = 4 and i = 3 gives j = 6.
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        size_t bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j ^= bit;
        // Swaps a pair only when its lower index comes up; without the test the second visit would
        // undo the first.
        if (i < j)
            std::swap (a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1)
    {
        const double angle = 2.0 * M_PI / (double) len * (inverse ? 1.0 : -1.0);
        const Complex step (std::cos (angle), std::sin (angle));
        for (size_t i = 0; i < n; i += len)
        {
            Complex w (1.0, 0.0);
            for (size_t k = 0; k < len / 2; ++k)
            {
                // Both inputs are copied out first because the two results overwrite the same
                // slots.
                const Complex u = a[i + k];
                const Complex v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= step;
            }
        }
    }
    // Only the inverse divides by n, so a forward and an inverse pass together return the original
    // values.
    if (inverse)
        for (auto& x : a)
            x /= (double) n;
}

struct StepEntries
{
    std::array<float, kStepTableSize> v {};
    // One entry more than there are rows, so that area[0] = 0 and area[32] covers the whole table.
    std::array<double, kStepRows + 1> area {};

    StepEntries()
    {
        const int n = kStepTableSize;
        // 4 x 2048 = 8192 keeps the length a power of two, as fft requires.
        const int fftSize = 4 * n; // zero padding keeps the cepstrum from aliasing
        // The entries start at zero and only the first n are filled below; the rest stay as the
        // padding.
        std::vector<Complex> a ((size_t) fftSize);
        const double zeroCrossings = (double) kStepRows / 2.0;
        for (int i = 0; i < n; ++i)
        {
            // Runs from -16 to +16 samples across the 2048 entries, about 1/64 sample apart, which
            // gives the table its 64 phases per sample.
            const double t = ((double) i / (double) (n - 1)) * 2.0 * zeroCrossings - zeroCrossings; // samples
            // The test for zero avoids 0 / 0 at the centre of the sinc, where its limit is 1.
            const double sinc = t == 0.0 ? 1.0 : std::sin (M_PI * t) / (M_PI * t);
            const double r = (double) i / (double) (n - 1);
            // The weights give 0.42 - 0.5 + 0.08 = 0 at both ends and 0.42 + 0.5 + 0.08 = 1 in the
            // middle, so the sinc fades out instead of being cut off.
            const double window = 0.42 - 0.5 * std::cos (2.0 * M_PI * r) + 0.08 * std::cos (4.0 * M_PI * r);
            a[(size_t) i] = sinc * window;
        }
        // Real cepstrum.
        fft (a, false);
        // The phase is dropped here and only the log magnitude kept. The floor of 1e-12 matters in
        // the stop band: the log of zero is minus infinity, which the next transform would spread
        // over every entry.
        for (auto& x : a)
            x = std::log (std::max (std::abs (x), 1.0e-12));
        fft (a, true);
        // Fold the anti-causal part onto the causal part.
        for (int i = 1; i < fftSize / 2; ++i)
        {
            // The cepstrum of a log magnitude is even, so doubling entry i and clearing its mirror
            // keeps the magnitude and changes only the phase.
            a[(size_t) i] = 2.0 * a[(size_t) i].real();
            a[(size_t) (fftSize - i)] = 0.0;
        }
        // This entry and entry 0 are their own mirrors, so they are kept once and not doubled.
        a[(size_t) (fftSize / 2)] = a[(size_t) (fftSize / 2)].real();
        a[0] = a[0].real();
        fft (a, false);
        for (auto& x : a)
            x = std::exp (x);
        fft (a, true);
        // Integrate and scale so that the step ends at 1.
        double sum = 0.0;
        // The running sum is stored unscaled because the divisor, its final value, is known only
        // after the loop. The last entry is then sum / sum, exactly 1.
        std::vector<double> step ((size_t) n);
        for (int i = 0; i < n; ++i)
        {
            sum += a[(size_t) i].real();
            step[(size_t) i] = sum;
        }
        for (int i = 0; i < n; ++i)
            v[(size_t) i] = (float) (step[(size_t) i] / sum);
        // The area under the first r rows, phase by phase and row by row within
        // a phase, for every r: a voice start reads it instead of summing up to
        // two thousand entries on the audio thread.
        for (int rows = 0; rows <= kStepRows; ++rows)
        {
            double sumOfRows = 0.0;
            // For rows = 2 this adds v[0], v[64], v[1], v[65] and so on. Floating-point sums
            // depend on their order, so swapping the loops can change the last digits.
            for (int p = 0; p < kStepPhases; ++p)
                for (int k = 0; k < rows; ++k)
                    sumOfRows += v[(size_t) (kStepPhases * k + p)];
            area[(size_t) rows] = sumOfRows;
        }
    }
};

// Built by dynamic initialisation, so a static initialiser in another source file must not count
// on the table being filled yet.
const StepEntries kStepEntries;
} // namespace

// tanh (k / 10), k = 0..49, rounded to six decimals.
const float kSaturationTable[kSaturationTableSize] = {
    0.000000f, 0.099668f, 0.197375f, 0.291313f, 0.379949f, 0.462117f, 0.537050f, 0.604368f,
    0.664037f, 0.716298f, 0.761594f, 0.800499f, 0.833655f, 0.861723f, 0.885352f, 0.905148f,
    0.921669f, 0.935409f, 0.946806f, 0.956237f, 0.964028f, 0.970452f, 0.975743f, 0.980096f,
    0.983675f, 0.986614f, 0.989027f, 0.991007f, 0.992632f, 0.993963f, 0.995055f, 0.995949f,
    0.996682f, 0.997283f, 0.997775f, 0.998178f, 0.998508f, 0.998778f, 0.999000f, 0.999181f,
    0.999329f, 0.999451f, 0.999550f, 0.999632f, 0.999699f, 0.999753f, 0.999798f, 0.999835f,
    0.999865f, 0.999889f,
};
// 1.059463^x for x = -120..192, rounded to six decimals.
const float kSemitoneTable[kSemitoneTableSize] = {
    0.000977f, 0.001035f, 0.001096f, 0.001161f, 0.001230f, 0.001304f,
    0.001381f, 0.001463f, 0.001550f, 0.001642f, 0.001740f, 0.001844f,
    0.001953f, 0.002069f, 0.002192f, 0.002323f, 0.002461f, 0.002607f,
    0.002762f, 0.002926f, 0.003100f, 0.003285f, 0.003480f, 0.003687f,
    0.003906f, 0.004139f, 0.004385f, 0.004645f, 0.004922f, 0.005214f,
    0.005524f, 0.005853f, 0.006201f, 0.006570f, 0.006960f, 0.007374f,
    0.007813f, 0.008277f, 0.008769f, 0.009291f, 0.009843f, 0.010429f,
    0.011049f, 0.011706f, 0.012402f, 0.013139f, 0.013920f, 0.014748f,
    0.015625f, 0.016554f, 0.017539f, 0.018581f, 0.019686f, 0.020857f,
    0.022097f, 0.023411f, 0.024803f, 0.026278f, 0.027841f, 0.029496f,
    0.031250f, 0.033108f, 0.035077f, 0.037163f, 0.039373f, 0.041714f,
    0.044194f, 0.046822f, 0.049607f, 0.052556f, 0.055681f, 0.058992f,
    0.062500f, 0.066217f, 0.070154f, 0.074326f, 0.078745f, 0.083428f,
    0.088389f, 0.093645f, 0.099213f, 0.105112f, 0.111363f, 0.117985f,
    0.125000f, 0.132433f, 0.140308f, 0.148651f, 0.157491f, 0.166855f,
    0.176777f, 0.187289f, 0.198426f, 0.210225f, 0.222725f, 0.235969f,
    0.250001f, 0.264866f, 0.280616f, 0.297302f, 0.314981f, 0.333711f,
    0.353554f, 0.374577f, 0.396851f, 0.420449f, 0.445450f, 0.471938f,
    0.500001f, 0.529732f, 0.561232f, 0.594604f, 0.629961f, 0.667420f,
    0.707107f, 0.749154f, 0.793701f, 0.840897f, 0.890899f, 0.943874f,
    1.000000f, 1.059463f, 1.122462f, 1.189207f, 1.259921f, 1.334839f,
    1.414213f, 1.498306f, 1.587400f, 1.681791f, 1.781796f, 1.887747f,
    1.999998f, 2.118924f, 2.244921f, 2.378411f, 2.519839f, 2.669676f,
    2.828423f, 2.996609f, 3.174796f, 3.363579f, 3.563588f, 3.775490f,
    3.999991f, 4.237843f, 4.489838f, 4.756817f, 5.039672f, 5.339346f,
    5.656839f, 5.993212f, 6.349586f, 6.727152f, 7.127168f, 7.550971f,
    7.999974f, 8.475677f, 8.979666f, 9.513624f, 10.079332f, 10.678680f,
    11.313666f, 11.986411f, 12.699159f, 13.454289f, 14.254321f, 15.101926f,
    15.999932f, 16.951336f, 17.959313f, 19.027227f, 20.158643f, 21.357337f,
    22.627308f, 23.972796f, 25.398290f, 26.908549f, 28.508612f, 30.203819f,
    31.999829f, 33.902635f, 35.918587f, 38.054414f, 40.317244f, 42.714628f,
    45.254568f, 47.945540f, 50.796526f, 53.817040f, 57.017162f, 60.407574f,
    63.999590f, 67.805197f, 71.837098f, 76.108747f, 80.634401f, 85.429165f,
    90.509039f, 95.890978f, 101.592943f, 107.633965f, 114.034203f, 120.815019f,
    127.999042f, 135.610249f, 143.674042f, 152.217331f, 161.268630f, 170.858147f,
    181.017885f, 191.781751f, 203.185670f, 215.267699f, 228.068162f, 241.629780f,
    255.997811f, 271.220209f, 287.347776f, 304.434337f, 322.536916f, 341.715929f,
    362.035383f, 383.563093f, 406.370905f, 430.534938f, 456.135837f, 483.259043f,
    511.995075f, 542.439838f, 574.694938f, 608.868024f, 645.073143f, 683.431127f,
    724.069992f, 767.125366f, 812.740942f, 861.068956f, 912.270700f, 966.517052f,
    1023.989056f, 1084.878517f, 1149.388648f, 1217.734746f, 1290.144907f, 1366.860793f,
    1448.138437f, 1534.249093f, 1625.480146f, 1722.136072f, 1824.539450f, 1933.032039f,
    2047.975923f, 2169.754715f, 2298.774840f, 2435.466888f, 2580.287056f, 2733.718665f,
    2896.273778f, 3068.494906f, 3250.956818f, 3444.268464f, 3649.074999f, 3866.059946f,
    4095.947469f, 4339.504793f, 4597.544766f, 4870.928571f, 5160.568597f, 5467.431487f,
    5792.541366f, 6136.983253f, 6501.906688f, 6888.529565f, 7298.142199f, 7732.111628f,
    8191.886182f, 8679.000310f, 9195.079706f, 9741.846730f, 10321.126162f, 10934.851287f,
    11585.070349f, 12273.953388f, 13003.799478f, 13777.044406f, 14596.268798f, 15464.206729f,
    16383.754854f, 17357.982069f, 18390.139757f, 19483.672637f, 20642.230263f, 21869.679201f,
    23170.115935f, 24547.880539f, 26007.571160f, 27554.059364f, 29192.506396f, 30928.380403f,
    32767.474687f, 34715.927035f, 36780.240204f, 38967.303627f, 41284.416403f, 43739.311655f,
    46340.182344f, 49095.708607f, 52015.086728f, 55108.059830f, 58384.950392f, 61856.694697f,
    65534.879334f,
};
// Points at 2048 floats owned by the library and valid while it is loaded; the caller must not
// free them.
const float* bandLimitedStep() noexcept { return kStepEntries.v.data(); }

// A row count outside the table is clamped: -1 reads area[0], which is 0, and 40 reads area[32].
double bandLimitedStepArea (int rows) noexcept
{
    return kStepEntries.area[(size_t) (rows < 0 ? 0 : (rows > kStepRows ? kStepRows : rows))];
}

float semitoneRatio (float x) noexcept
{
    const float* e = kSemitoneTable;
    if (x > (float) kSemitoneHighest)
        return e[kSemitoneTableSize - 1];
    // Written as a negated comparison so that NaN, which fails every comparison, also returns here
    // and never reaches the conversion to int.
    if (! (x >= (float) kSemitoneLowest))
        return e[0];
    // At x = 0.5 the result is 0.5 x 1 + 0.5 x 1.059463 = 1.029732. At x = -0.5, i is 0 and w is
    // -0.5, giving 1.5 x 1 - 0.5 x 1.059463 = 0.970269.
    const int i = (int) x; // toward zero
    const float w = x - (float) i;
    const int k = i - kSemitoneLowest;
    // Reached at exactly x = 192, where k = 312 is the last entry and e[k + 1] would lie past the
    // end.
    if (k >= kSemitoneTableSize - 1)
        return e[kSemitoneTableSize - 1];
    return (1.0f - w) * e[k] + w * e[k + 1];
}

// Rows follow the order of LadderMode, so the two must change together. In modes 3 to 6 the
// weights add up to 0, for example 1 - 4 + 6 - 4 + 1, so equal input and stage values cancel.
const LadderMix kLadderMixTable[kLadderModeCount] = {
    { { 0.0f, 0.0f, 1.0f, 0.0f, 0.0f } },
    { { 0.0f, 0.0f, 0.0f, 0.0f, 1.0f } },
    { { 0.0f, 2.0f, -3.0f, 0.0f, 0.0f } },
    { { 0.0f, 0.0f, 4.0f, -8.0f, 4.0f } },
    { { 1.0f, -2.0f, 1.0f, 0.0f, 0.0f } },
    { { 1.0f, -4.0f, 6.0f, -4.0f, 1.0f } },
    { { 1.0f, -1.0f, 0.0f, 0.0f, 0.0f } },
    { { 0.0f, 1.0f, -1.0f, 0.0f, 0.0f } }, // kept for the table; the notch runs its own engine
};

// Returns a reference into the constant table, so it stays valid after the call. Mode -1 reads row
// 0 and mode 9 reads row 7.
const LadderMix& ladderMix (int mode) noexcept
{
    return kLadderMixTable[mode < 0 ? 0 : (mode >= kLadderModeCount ? kLadderModeCount - 1 : mode)];
}

// Needs no clamp: a mode out of range falls through to 2.45, the same scale as modes 0 and 7,
// whose rows ladderMix picks for it.
float ladderResonanceScale (int mode) noexcept
{
    if (mode == kLadder4PoleLowPass)
        return 2.5f;
    if (mode == kLadder4PoleBandPass || mode == kLadder4PoleHighPass)
        return 2.1f;
    return 2.45f;
}

} // namespace VELTRUM
