#pragma once
// Measurements of rendered signals for the DSP tests: pitch by interpolated
// zero crossings, DFT magnitudes at given bins, mean, energy and correlation;
// a hash of a render's bytes; and a test signal that never repeats itself.

#include <cmath>
#include <cstdint>
#include <complex>
#include <vector>

namespace dsptest
{
/** FNV-1a over a render's bytes, continued from `hash`: start from kByteHashStart. */
constexpr uint64_t kByteHashStart = 1469598103934665603ull;
inline uint64_t hashBytes (uint64_t hash, const std::vector<float>& x)
{
    const auto* bytes = reinterpret_cast<const unsigned char*> (x.data());
    for (size_t i = 0; i < x.size() * sizeof (float); ++i)
        hash = (hash ^ bytes[i]) * 1099511628211ull;
    return hash;
}

inline double mean (const std::vector<float>& x)
{
    double s = 0.0;
    for (float v : x)
        s += v;
    return x.empty() ? 0.0 : s / (double) x.size();
}

inline double rms (const std::vector<float>& x)
{
    double s = 0.0;
    for (float v : x)
        s += (double) v * v;
    return x.empty() ? 0.0 : std::sqrt (s / (double) x.size());
}

inline bool allFinite (const std::vector<float>& x)
{
    for (float v : x)
        if (! std::isfinite (v))
            return false;
    return true;
}

/** Fundamental in Hz from the rising zero crossings of the signal less its mean. */
inline double zeroCrossingFrequency (const std::vector<float>& x, double sampleRate)
{
    const double m = mean (x);
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (size_t i = 1; i < x.size(); ++i)
    {
        const double a = x[i - 1] - m, b = x[i] - m;
        if (a < 0.0 && b >= 0.0)
        {
            const double t = (double) (i - 1) + a / (a - b);
            if (first < 0.0)
                first = t;
            last = t;
            ++crossings;
        }
    }
    return crossings < 2 ? 0.0 : (double) (crossings - 1) * sampleRate / (last - first);
}

inline double cents (double measured, double expected) { return 1200.0 * std::log2 (measured / expected); }

/** Magnitude spectrum (bins 0..n/2) of a plain DFT by FFT; n must be a power of two. */
inline std::vector<double> magnitudeSpectrum (const std::vector<float>& x)
{
    const size_t n = x.size();
    std::vector<std::complex<double>> a (x.begin(), x.end());
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap (a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1)
    {
        const double ang = -2.0 * M_PI / (double) len;
        for (size_t i = 0; i < n; i += len)
            for (size_t k = 0; k < len / 2; ++k)
            {
                const std::complex<double> w = std::polar (1.0, ang * (double) k);
                const auto u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
    }
    std::vector<double> mag (n / 2 + 1);
    for (size_t k = 0; k <= n / 2; ++k)
        mag[k] = std::abs (a[k]) / (double) n;
    return mag;
}

inline double decibels (double ratio) { return 20.0 * std::log10 (ratio); }

/** Normalised cross-correlation of x[from .. from+length) with the same run `lag` samples later. */
inline double correlationAtLag (const std::vector<float>& x, size_t from, size_t length, size_t lag)
{
    double xy = 0.0, xx = 0.0, yy = 0.0;
    for (size_t i = from; i < from + length && i + lag < x.size(); ++i)
    {
        xy += (double) x[i] * x[i + lag];
        xx += (double) x[i] * x[i];
        yy += (double) x[i + lag] * x[i + lag];
    }
    return xx > 0.0 && yy > 0.0 ? xy / std::sqrt (xx * yy) : 0.0;
}

/** A burst of fresh noise (600 samples, decaying) every `spacing` samples:
    the track never repeats itself, so a render that repeats has been sliced. */
inline std::vector<float> noiseClicks (size_t samples, double spacing, uint32_t seed)
{
    std::vector<float> x (samples, 0.0f);
    uint32_t state = seed;
    for (double start = 0.0; start < (double) samples; start += spacing)
        for (int k = 0; k < 600 && (size_t) start + k < samples; ++k)
        {
            state = state * 1664525u + 1013904223u;
            const float noise = (float) ((state >> 8) & 0xFFFF) / 32768.0f - 1.0f;
            x[(size_t) start + k] = 0.8f * noise * std::exp (-(float) k / 150.0f);
        }
    return x;
}
} // namespace dsptest
