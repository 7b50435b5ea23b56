// The pulse oscillators (the clean model's squares and triangles) of several
// voices run side by side in vector lanes. Every oscillator must give the bytes
// its own block gives, on every vector path this machine has, whatever lanes
// run beside it: gliding and per-sample pitch, moving width and level, a wave
// change, a triangle faint enough for its flushed block, and oscillators the
// lanes do not cover, which must decline before they change anything.
#include "engine/dsp/Oscillator.h"
#include "engine/dsp/OscillatorLanes.h"
#include "engine/dsp/VectorPath.h"
#include "support/RealtimeChecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace VELTRUM;

namespace
{
enum class Pitch { kHeld, kStepping, kPerSample };

struct OscillatorCase
{
    int wave;
    int model;
    float hz;
    float width;
    Pitch pitch;
    bool levelMoves;   // the level input changes every block
    float level;       // its value (or its peak when it moves)
    float widthModulation;
    int switchBlock;   // the block at which the wave becomes `switchTo` (-1: never)
    int switchTo;
    bool covered;      // the lanes take its blocks (while its wave is a square or triangle)
};

const OscillatorCase kCases[] = {
    { kWaveSquare, 0, 540.0f, 0.5f, Pitch::kHeld, false, 1.0f, 0.0f, -1, 0, true },
    { kWaveTriangle, 0, 185.0f, 0.5f, Pitch::kStepping, true, 0.8f, 0.0f, -1, 0, true },
    { kWaveSquare, 0, 1310.0f, 0.2f, Pitch::kPerSample, true, 0.6f, 0.1f, -1, 0, true },
    { kWaveTriangleSaw, 0, 1660.0f, 0.5f, Pitch::kHeld, false, 1.0f, 0.0f, -1, 0, true },
    // A triangle so faint that its integrator comes below the flush's exact range.
    { kWaveTriangle, 0, 330.0f, 0.5f, Pitch::kHeld, true, 1e-19f, 0.0f, -1, 0, true },
    { kWaveSquare, 0, 17000.0f, 0.9f, Pitch::kStepping, false, 1.0f, -0.3f, -1, 0, true },
    { kWaveSine, 0, 220.0f, 0.5f, Pitch::kPerSample, true, 1.0f, 0.0f, -1, 0, false },
    { kWaveSquare, 3, 800.0f, 0.5f, Pitch::kHeld, false, 1.0f, 0.0f, -1, 0, false },
    // Square to triangle and back: the phases, parabolas and integrator restart.
    { kWaveSquare, 0, 370.0f, 0.4f, Pitch::kStepping, true, 0.9f, 0.05f, 3, kWaveTriangle, true },
    { kWaveTriangle, 0, 82.0f, 0.5f, Pitch::kPerSample, false, 1.0f, 0.0f, 4, kWaveSaw, true },
    { kWaveSquare, 0, 0.6f, 0.3f, Pitch::kHeld, true, 0.5f, 0.0f, -1, 0, true },
    { kWaveSquare, 0, 2490.0f, 0.7f, Pitch::kPerSample, true, 1.2f, 0.2f, -1, 0, true },
};
constexpr int kCount = (int) (sizeof (kCases) / sizeof (kCases[0]));
constexpr int kBlocks = 10;

struct Voice
{
    OscillatorSettings settings;
    OscillatorContext context;
    Oscillator oscillator;
    std::vector<float> out;
    std::vector<float> offsets;
    float pitch[kBlockSamples] {};
};

std::vector<Voice> makeVoices (int count, float rate)
{
    std::vector<Voice> voices ((size_t) count);
    for (int l = 0; l < count; ++l)
    {
        const OscillatorCase& c = kCases[l % kCount];
        Voice& v = voices[(size_t) l];
        v.settings.wave = c.wave;
        v.settings.model = c.model;
        v.settings.width = c.width;
        v.settings.pitchRatio = c.hz / 440.0f;
        v.context.sampleRate = rate;
        v.context.voiceIndex = l;
        v.context.voiceDetune = 0.3f;
        v.oscillator.setUp (v.settings, v.context, 1000u + 77u * (uint32_t) l);
    }
    return voices;
}

OscillatorInputs inputsOf (Voice& v, int l, int block)
{
    const OscillatorCase& c = kCases[l % kCount];
    OscillatorInputs in;
    if (c.pitch == Pitch::kStepping)
        in.pitch = 0.01f * (float) (block % 4) - 0.015f;
    if (c.pitch == Pitch::kPerSample)
    {
        // A falling sweep, as a pitch envelope at audio rate gives it.
        for (int i = 0; i < kBlockSamples; ++i)
            v.pitch[i] = 0.2f * std::exp (-0.01f * (float) (block * kBlockSamples + i));
        in.pitchPerSample = v.pitch;
    }
    in.levelConnected = true;
    in.level = c.levelMoves ? c.level * (1.0f - 0.09f * (float) block) : c.level;
    in.widthModulation = c.widthModulation * (float) (block % 3);
    if (c.switchBlock >= 0 && block == c.switchBlock)
        v.settings.wave = c.switchTo;
    return in;
}

/** kBlocks blocks of `count` oscillators, each on its own or the covered ones as lanes. */
std::vector<Voice> run (int count, float rate, bool lanes, int& laned)
{
    std::vector<Voice> voices = makeVoices (count, rate);
    std::vector<OscillatorLaneJob> jobs ((size_t) count);
    std::vector<int> owners;
    laned = 0;
    for (int b = 0; b < kBlocks; ++b)
    {
        owners.clear();
        std::vector<float> blocks ((size_t) (count * kBlockSamples), 0.0f);
        for (int l = 0; l < count; ++l)
        {
            Voice& v = voices[(size_t) l];
            const OscillatorInputs in = inputsOf (v, l, b);
            float* out = blocks.data() + l * kBlockSamples;
            if (! lanes)
                v.oscillator.process (v.settings, v.context, in, out, nullptr);
            else if (v.oscillator.beginLane (v.settings, v.context, in, out, nullptr, jobs[owners.size()]))
                owners.push_back (l);
            else
                v.oscillator.process (v.settings, v.context, in, out, nullptr);
        }
        if (lanes)
        {
            krmtest::RealtimeScope scope;
            runOscillatorLanes (jobs.data(), (int) owners.size());
            EXPECT_REALTIME_SAFE (scope);
            for (size_t k = 0; k < owners.size(); ++k)
                voices[(size_t) owners[k]].oscillator.finishLane (jobs[k]);
            laned += (int) owners.size();
        }
        for (int l = 0; l < count; ++l)
        {
            Voice& v = voices[(size_t) l];
            v.out.insert (v.out.end(), blocks.begin() + l * kBlockSamples, blocks.begin() + (l + 1) * kBlockSamples);
            v.offsets.push_back (v.oscillator.outputOffset());
        }
    }
    return voices;
}

const char* nameOf (VectorPath p) { return p == VectorPath::kAvx2 ? "AVX2" : p == VectorPath::kSse2 ? "SSE2" : "scalar"; }

std::vector<VectorPath> pathsHere()
{
    std::vector<VectorPath> paths { VectorPath::kScalar, VectorPath::kSse2 };
    if (processorHasAvx2())
        paths.push_back (VectorPath::kAvx2);
    return paths;
}
} // namespace

TEST (OscillatorLanes, EveryOscillatorGivesItsOwnBytesOnEveryPathBesideAnyOthers)
{
    const VectorPath chosen = vectorPath();
    for (float rate : { 44100.0f, 96000.0f, 192000.0f })
    {
        int laned = 0;
        const std::vector<Voice> alone = run (kCount, rate, false, laned);
        // Each reference sounds (or equal bytes would prove nothing), and the faint
        // triangle does reach the values its flushed block changes.
        for (int l = 0; l < kCount; ++l)
        {
            double energy = 0.0;
            int faint = 0;
            for (float v : alone[(size_t) l].out)
            {
                ASSERT_TRUE (std::isfinite (v)) << rate << " Hz, oscillator " << l;
                energy += (double) v * v;
                faint += v != 0.0f && std::fabs (v) < 1e-15f;
            }
            if (l == 4)
                ASSERT_GT (faint, 100) << rate;
            else
                ASSERT_GT (energy, 1.0) << rate << " Hz, oscillator " << l;
        }

        for (VectorPath path : pathsHere())
        {
            useVectorPath (path);
            // Every group size: short groups are padded, long ones split.
            for (int count = 1; count <= kCount; ++count)
            {
                const std::vector<Voice> together = run (count, rate, true, laned);
                for (int l = 0; l < count; ++l)
                {
                    const Voice& a = alone[(size_t) l];
                    const Voice& t = together[(size_t) l];
                    EXPECT_EQ (std::memcmp (a.out.data(), t.out.data(), a.out.size() * sizeof (float)), 0)
                        << nameOf (path) << " " << rate << " Hz, oscillator " << l << " of " << count;
                    EXPECT_EQ (std::memcmp (a.offsets.data(), t.offsets.data(), a.offsets.size() * sizeof (float)), 0)
                        << nameOf (path) << " " << rate << " Hz, oscillator " << l << " of " << count;
                }
            }
            // The covered oscillators' blocks did go to the lanes: every block
            // but the sine's, the analog square's and the triangle's once it is a saw.
            int expected = 0;
            for (int l = 0; l < kCount; ++l)
                if (kCases[l].covered)
                    expected += kCases[l].switchBlock >= 0 && kCases[l].switchTo == kWaveSaw ? kCases[l].switchBlock : kBlocks;
            EXPECT_EQ (laned, expected) << nameOf (path) << " " << rate;
        }
    }
    useVectorPath (chosen);
}
