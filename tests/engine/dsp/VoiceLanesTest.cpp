// The plain ladders and the Vcas of several voices run side by side in vector
// lanes. Each lane must give the bytes the same lane gives run on its own, on
// every vector path this machine has, whatever lanes run beside it: a lane that
// needs the flushed rerun, one fed NaN, a group that is not a whole vector.
#include "engine/dsp/LadderLanes.h"
#include "engine/dsp/VcaLanes.h"
#include "engine/dsp/VectorPath.h"
#include "support/RealtimeChecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace VELTRUM;

namespace
{
enum class Input { kSine, kSilence, kLoud, kNaN };

struct LaneCase
{
    float cutoff;      // Hz at the first block; it moves up by a fifth each block
    float resonance;
    float target;      // the resonance the lane glides toward
    int mode;          // ladder mix record
    float inputGain;
    float noise;
    Input input;
    float startState;  // every state value of the lane at the start
};

// Sixteen lanes that differ in everything the recursion reads.
const LaneCase kCases[] = {
    { 200.0f, 0.1f, 0.3f, 0, 0.5f, 0.0f, Input::kSine, 0.0f },
    { 1200.0f, 2.0f, 2.4f, 1, 0.8f, 0.0f, Input::kSine, 0.0f },
    { 40.0f, 0.001f, 0.5f, 2, 0.3f, 0.0f, Input::kLoud, 0.1f },
    { 9000.0f, 1.5f, 0.2f, 3, 1.0f, 0.0f, Input::kSine, -0.2f },
    // Silence after a faint state: the stages come near zero, the block runs again flushed.
    { 500.0f, 0.5f, 0.5f, 4, 0.5f, 0.0f, Input::kSilence, 1e-17f },
    { 3000.0f, 2.9f, 2.9f, 5, 0.6f, 0.0f, Input::kSine, 0.0f },
    // A filter without audio, excited by its drift noise only.
    { 800.0f, 1.0f, 1.2f, 6, 0.5f, 0.004f, Input::kSilence, 0.0f },
    { 13000.0f, 0.2f, 0.1f, 0, 0.9f, 0.0f, Input::kLoud, 0.0f },
    // NaN samples among the input: the saturation reads them as 0.
    { 600.0f, 0.7f, 0.7f, 1, 0.5f, 0.0f, Input::kNaN, 0.0f },
    { 5.0f, 0.3f, 0.9f, 2, 0.4f, 0.0f, Input::kSine, 0.05f },
    { 2500.0f, 1.9f, 0.01f, 3, 0.7f, 0.001f, Input::kSine, 0.0f },
    { 150.0f, 2.2f, 2.2f, 4, 1.2f, 0.0f, Input::kLoud, 0.0f },
    { 7000.0f, 0.05f, 0.6f, 5, 0.2f, 0.0f, Input::kSine, 0.3f },
    { 350.0f, 1.1f, 1.1f, 6, 0.5f, 0.0f, Input::kSilence, 1e-19f },
    { 4500.0f, 0.4f, 2.0f, 0, 0.5f, 0.0f, Input::kSine, 0.0f },
    { 90.0f, 2.6f, 2.6f, 1, 0.6f, 0.0f, Input::kSine, -0.01f },
};
constexpr int kLanes = (int) (sizeof (kCases) / sizeof (kCases[0]));
constexpr int kBlocks = 6;

/** One lane's state, its input and output across kBlocks blocks. */
struct Lane
{
    LadderLane state;
    std::vector<float> in;
    std::vector<float> out;
    float resonance = 0.0f;
    float gain = 0.0f;
};

std::vector<float> inputOf (Input input, int lane, float rate)
{
    std::vector<float> x ((size_t) (kBlocks * kBlockSamples), 0.0f);
    const float hz = 110.0f * (float) (lane + 1);
    for (size_t i = 0; i < x.size(); ++i)
    {
        const float s = std::sin (2.0f * (float) M_PI * hz * (float) i / rate);
        switch (input)
        {
            case Input::kSine: x[i] = 0.5f * s; break;
            case Input::kLoud: x[i] = 6.0f * s; break;
            case Input::kNaN: x[i] = i % 7 == 3 ? std::numeric_limits<float>::quiet_NaN() : 0.5f * s; break;
            case Input::kSilence: break;
        }
    }
    return x;
}

std::vector<Lane> makeLanes (int count, float rate)
{
    std::vector<Lane> lanes ((size_t) count);
    for (int l = 0; l < count; ++l)
    {
        const LaneCase& c = kCases[l % kLanes];
        Lane& lane = lanes[(size_t) l];
        for (int k = 0; k < 4; ++k)
            lane.state.stage[k] = lane.state.previousInput[k] = c.startState;
        lane.state.feedback = c.startState;
        lane.in = inputOf (c.input, l, rate);
        lane.out.assign (lane.in.size(), 0.0f);
        lane.resonance = c.resonance;
        lane.gain = 1.4f;
    }
    return lanes;
}

LadderLaneJob jobOf (Lane& lane, int l, int block, float rate)
{
    const LaneCase& c = kCases[l % kLanes];
    const float from = c.cutoff * std::pow (1.5f, (float) block);
    const LadderCoefficients start = ladderCoefficients (from, rate);
    const LadderCoefficients end = ladderCoefficients (from * 1.5f, rate);
    LadderGlides glides;
    glides.follow (rate);
    LadderLaneJob j;
    j.lane = &lane.state;
    j.in = lane.in.data() + block * kBlockSamples;
    j.out = lane.out.data() + block * kBlockSamples;
    j.inputGain = c.inputGain;
    j.noise = c.noise;
    j.compensation = start.compensation;
    j.resonance = lane.resonance;
    j.resonanceTarget = c.target;
    j.resonanceGlide = glides.perSample;
    j.g = start.g;
    j.gStep = (end.g - start.g) / (float) kBlockSamples;
    j.mix = ladderMix (c.mode);
    // The output gain glides from the lane's last toward a level of its own.
    j.gain = lane.gain;
    j.gainTarget = 2.8f * (0.25f + 0.05f * (float) l);
    return j;
}

/** Runs kBlocks blocks of `count` lanes, alone or side by side. */
std::vector<Lane> run (int count, float rate, bool sideBySide)
{
    std::vector<Lane> lanes = makeLanes (count, rate);
    std::vector<LadderLaneJob> jobs ((size_t) count);
    for (int b = 0; b < kBlocks; ++b)
    {
        for (int l = 0; l < count; ++l)
            jobs[(size_t) l] = jobOf (lanes[(size_t) l], l, b, rate);
        if (sideBySide)
        {
            krmtest::RealtimeScope scope;
            runLadderLanes (jobs.data(), count);
            EXPECT_REALTIME_SAFE (scope);
        }
        else
            for (auto& j : jobs)
                runLadderLane (j);
        for (int l = 0; l < count; ++l)
        {
            lanes[(size_t) l].resonance = jobs[(size_t) l].resonance;
            lanes[(size_t) l].gain = jobs[(size_t) l].gain;
        }
    }
    return lanes;
}

bool sameBytes (const void* a, const void* b, size_t bytes) { return std::memcmp (a, b, bytes) == 0; }

const char* nameOf (VectorPath p) { return p == VectorPath::kAvx2 ? "AVX2" : p == VectorPath::kSse2 ? "SSE2" : "scalar"; }

/** The paths this machine runs; each test puts the chosen one back. */
std::vector<VectorPath> pathsHere()
{
    std::vector<VectorPath> paths { VectorPath::kScalar, VectorPath::kSse2 };
    if (processorHasAvx2())
        paths.push_back (VectorPath::kAvx2);
    return paths;
}
} // namespace

TEST (LadderLanes, EveryLaneGivesItsOwnBytesOnEveryPathBesideAnyOthers)
{
    const VectorPath chosen = vectorPath();
    for (float rate : { 44100.0f, 96000.0f })
    {
        const std::vector<Lane> alone = run (kLanes, rate, false);
        // The reference itself must sound (an RMS over -35 dB), or equal bytes would prove nothing.
        double energy = 0.0;
        for (float v : alone[0].out)
            energy += (double) v * v;
        ASSERT_GT (energy, 0.06) << rate;
        for (const Lane& lane : alone)
            for (float v : lane.out)
                ASSERT_TRUE (std::isfinite (v)) << rate;

        for (VectorPath path : pathsHere())
        {
            useVectorPath (path);
            // Every group size: short groups are padded, long ones split.
            for (int count = 1; count <= kLanes; ++count)
            {
                const std::vector<Lane> together = run (count, rate, true);
                for (int l = 0; l < count; ++l)
                {
                    const Lane& a = alone[(size_t) l];
                    const Lane& t = together[(size_t) l];
                    EXPECT_TRUE (sameBytes (a.out.data(), t.out.data(), a.out.size() * sizeof (float)))
                        << nameOf (path) << " " << rate << " Hz, lane " << l << " of " << count;
                    EXPECT_TRUE (sameBytes (&a.state, &t.state, sizeof (LadderLane)))
                        << nameOf (path) << " " << rate << " Hz, lane " << l << " of " << count;
                    EXPECT_TRUE (sameBytes (&a.resonance, &t.resonance, sizeof (float))
                                 && sameBytes (&a.gain, &t.gain, sizeof (float)))
                        << nameOf (path) << " " << rate << " Hz, lane " << l << " of " << count;
                }
            }
        }
    }
    useVectorPath (chosen);
}

TEST (LadderLanes, ThePathIsChosenForThisProcessor)
{
    // KRM_VECTOR_PATH may ask for a narrower path, never for one the processor lacks.
    if (! processorHasAvx2())
        EXPECT_NE (vectorPath(), VectorPath::kAvx2);
    const VectorPath before = useVectorPath (VectorPath::kAvx2);
    EXPECT_EQ (vectorPath(), processorHasAvx2() ? VectorPath::kAvx2 : VectorPath::kSse2);
    useVectorPath (before);
    EXPECT_EQ (vectorPath(), before);
}

namespace
{
struct VcaCase
{
    Input input;
    float amount;
    float target;
    float applied; // at the start
    float dc;
    bool legato;
};

// Sixteen Vcas: gains gliding up, down and into the flush to zero, a legato
// fade among them (it runs alone), NaN and silence.
const VcaCase kVcaCases[] = {
    { Input::kSine, 1.0f, 0.8f, 0.0f, 0.0f, false },
    { Input::kLoud, 0.5f, 0.0f, 1.0f, 0.1f, false },
    { Input::kSine, -1.0f, 1.5f, 1.5f, -0.02f, false },
    { Input::kSilence, 1.0f, 0.0f, 2e-10f, 1e-20f, false },
    { Input::kNaN, 1.0f, 0.7f, 0.7f, 0.0f, false },
    { Input::kSine, 0.25f, 3.0f, 0.1f, 0.0f, true },
    { Input::kSine, 1.0f, -0.5f, 0.3f, 0.05f, false },
    { Input::kLoud, 0.01f, 1.0f, 1.0f, 0.0f, false },
    { Input::kSine, 1.0f, 0.0f, 1e-9f, 0.0f, false },
    { Input::kSilence, 0.8f, 0.5f, 0.5f, 0.3f, false },
    { Input::kSine, 0.6f, 0.9f, 0.2f, -0.1f, false },
    { Input::kLoud, 1.0f, 0.4f, 0.4f, 0.0f, true },
    { Input::kSine, 2.0f, 0.05f, 0.6f, 0.0f, false },
    { Input::kSine, 1.0f, 1.0f, 1.0f, 1.0f, false },
    { Input::kSilence, 1.0f, 1.0f, 0.0f, -1e-30f, false },
    { Input::kSine, 0.9f, 0.2f, 0.9f, 0.01f, false },
};
constexpr int kVcas = (int) (sizeof (kVcaCases) / sizeof (kVcaCases[0]));

struct VcaRun
{
    std::vector<float> in;
    std::vector<float> out;
    float applied = 0.0f;
    float dc = 0.0f;
};

std::vector<VcaRun> runVcas (int count, float rate, bool sideBySide)
{
    std::vector<VcaRun> runs ((size_t) count);
    const float x = std::pow (4.0f, -64.0f / rate);
    for (int l = 0; l < count; ++l)
    {
        const VcaCase& c = kVcaCases[l % kVcas];
        runs[(size_t) l].in = inputOf (c.input, l, rate);
        runs[(size_t) l].out.assign (runs[(size_t) l].in.size(), 0.0f);
        runs[(size_t) l].applied = c.applied;
        runs[(size_t) l].dc = c.dc;
    }
    std::vector<VcaLaneJob> jobs ((size_t) count);
    for (int b = 0; b < kBlocks; ++b)
    {
        for (int l = 0; l < count; ++l)
        {
            const VcaCase& c = kVcaCases[l % kVcas];
            VcaLaneJob& j = jobs[(size_t) l];
            j = VcaLaneJob();
            j.source = runs[(size_t) l].in.data() + b * kBlockSamples;
            j.amount = c.amount;
            j.target = c.target;
            j.applied = runs[(size_t) l].applied;
            j.dcState = runs[(size_t) l].dc;
            j.coefficient = x;
            j.oneMinusCoefficient = 1.0f - x;
            j.legatoFade = c.legato;
        }
        if (sideBySide)
        {
            krmtest::RealtimeScope scope;
            runVcaLanes (jobs.data(), count);
            EXPECT_REALTIME_SAFE (scope);
        }
        else
            for (auto& j : jobs)
                runVcaLane (j);
        for (int l = 0; l < count; ++l)
        {
            std::memcpy (runs[(size_t) l].out.data() + b * kBlockSamples, jobs[(size_t) l].out, sizeof (jobs[0].out));
            runs[(size_t) l].applied = jobs[(size_t) l].applied;
            runs[(size_t) l].dc = jobs[(size_t) l].dcState;
        }
    }
    return runs;
}
} // namespace

TEST (VcaLanes, EveryLaneGivesItsOwnBytesOnEveryPathBesideAnyOthers)
{
    const VectorPath chosen = vectorPath();
    for (float rate : { 44100.0f, 96000.0f })
    {
        const std::vector<VcaRun> alone = runVcas (kVcas, rate, false);
        double energy = 0.0;
        for (float v : alone[0].out)
            energy += (double) v * v;
        ASSERT_GT (energy, 1.0) << rate;
        // The faint lane's gain reached the flush to zero, or its case would test nothing.
        ASSERT_EQ (alone[3].applied, 0.0f) << rate;

        for (VectorPath path : pathsHere())
        {
            useVectorPath (path);
            for (int count = 1; count <= kVcas; ++count)
            {
                const std::vector<VcaRun> together = runVcas (count, rate, true);
                for (int l = 0; l < count; ++l)
                {
                    const VcaRun& a = alone[(size_t) l];
                    const VcaRun& t = together[(size_t) l];
                    EXPECT_TRUE (sameBytes (a.out.data(), t.out.data(), a.out.size() * sizeof (float))
                                 && sameBytes (&a.applied, &t.applied, sizeof (float))
                                 && sameBytes (&a.dc, &t.dc, sizeof (float)))
                        << nameOf (path) << " " << rate << " Hz, Vca " << l << " of " << count;
                }
            }
        }
    }
    useVectorPath (chosen);
}
