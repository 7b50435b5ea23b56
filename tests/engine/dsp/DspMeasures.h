// Measurements on rendered blocks for the DSP tests: level, spectral magnitude
// at one frequency, and the period of a pitched signal.
#pragma once

#include <cmath>
#include <vector>

namespace krmtest
{
inline double rms (const float* x, int n)
{
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += (double) x[i] * x[i];
    return n > 0 ? std::sqrt (sum / n) : 0.0;
}

inline double rms (const std::vector<float>& x) { return rms (x.data(), (int) x.size()); }

inline bool allFinite (const std::vector<float>& x)
{
    for (float v : x)
        if (! std::isfinite (v))
            return false;
    return true;
}

/** Magnitude of the signal's component at `hz` (a single-bin DFT over a Hann window). */
inline double magnitudeAt (const std::vector<float>& x, double hz, double sampleRate)
{
    const double pi = 3.14159265358979323846;
    double re = 0.0, im = 0.0;
    const int n = (int) x.size();
    for (int i = 0; i < n; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos (2.0 * pi * i / (n - 1));
        re += w * x[(size_t) i] * std::cos (2.0 * pi * hz * i / sampleRate);
        im -= w * x[(size_t) i] * std::sin (2.0 * pi * hz * i / sampleRate);
    }
    return 2.0 * std::sqrt (re * re + im * im) / (0.5 * n);
}

/** The period in samples near `guess` (within +-20 %), by the peak of the normalised
    autocorrelation refined with a parabola through its neighbours. */
inline double measurePeriod (const std::vector<float>& x, double guess)
{
    const int n = (int) x.size();
    const int lo = (int) (guess * 0.8), hi = (int) (guess * 1.2) + 1;
    std::vector<double> r ((size_t) (hi + 2), 0.0);
    for (int lag = lo - 1; lag <= hi + 1; ++lag)
    {
        double s = 0.0, e0 = 0.0, e1 = 0.0;
        for (int i = 0; i + lag < n; ++i)
        {
            s += (double) x[(size_t) i] * x[(size_t) (i + lag)];
            e0 += (double) x[(size_t) i] * x[(size_t) i];
            e1 += (double) x[(size_t) (i + lag)] * x[(size_t) (i + lag)];
        }
        r[(size_t) lag] = s / std::sqrt (e0 * e1 + 1e-30);
    }
    int best = lo;
    for (int lag = lo; lag <= hi; ++lag)
        if (r[(size_t) lag] > r[(size_t) best])
            best = lag;
    const double a = r[(size_t) best - 1], b = r[(size_t) best], c = r[(size_t) best + 1];
    const double denominator = a - 2.0 * b + c;
    return best + (denominator != 0.0 ? 0.5 * (a - c) / denominator : 0.0);
}

/** One block (32 samples) of a unit sine at `hz`, block `block` of a continuous tone. */
inline void sineBlock (float* out, double hz, int block, double sampleRate = 44100.0)
{
    const double pi = 3.14159265358979323846;
    for (int i = 0; i < 32; ++i)
        out[i] = (float) std::sin (2.0 * pi * hz * (block * 32 + i) / sampleRate);
}

inline double cents (double measuredHz, double expectedHz) { return 1200.0 * std::log2 (measuredHz / expectedHz); }
} // namespace krmtest
