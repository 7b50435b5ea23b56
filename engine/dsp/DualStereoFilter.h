#pragma once
// Two stereo ladder filters side by side (module type 5), one per drum after
// its voices: four lanes (A left, A right, B left, B right) computed together,
// saturated by tanh. The master stage runs the eight of the top program.

#include "engine/dsp/LadderFilter.h"

namespace VELTRUM
{
struct ModuleHeader;

/** Value ids of the DualStereoFilter's value record: filter A from 8, B from 18. */
enum DualStereoFilterValueId : int
{
    kDualFilterFirstA = 8,
    kDualFilterFirstB = 18,
    kDualFilterFrequencyOffset = 0,
    kDualFilterResonanceOffset = 1,
    kDualFilterTypeOffset = 2
};

//==============================================================================
/** Two stereo ladders as four lanes: 0 filter A left, 1 A right, 2 B left, 3 B right. */
class DualStereoFilter
{
public:
    struct Settings
    {
        float frequency[2] { 0.99f, 0.99f }; ///< normalised cut-off position 0..1
        float resonance[2] { 0.1f, 0.1f };
        int mode[2] {};                      ///< ladder mode of A and B
    };

    static constexpr int kLanes = 4;

    /** Clears the lanes, starts the smoothed values at the settings' targets and the
        ladder coefficients at 0, so the first block opens from closed (a low-pass
        set open starts open). */
    void setUp (float sampleRate, const Settings& settings) noexcept;

    /** Runs on at another rate: the coefficients and glides follow it. */
    void setSampleRate (float sampleRate) noexcept;

    /** One block: `interleaved` holds 32 frames of the four lanes. */
    void process (const Settings& settings, const float* interleaved) noexcept;

    /** A block whose ladders run: the four lanes' recursion laid out lane-minor,
        so that the lanes of several filters run in one loop (runLadders). */
    struct LadderBlock
    {
        alignas (16) float stage[4][kLanes];
        alignas (16) float previous[4][kLanes];
        alignas (16) float feedback[kLanes];
        alignas (16) float drive[kLanes];
        alignas (16) float g[kLanes];
        alignas (16) float gStep[kLanes];
        alignas (16) float weight[5][kLanes];
        alignas (16) float mixed[kBlockSamples][kLanes]; ///< the output, frame by frame
        const float* in = nullptr;
        float wetFrom[2] {};
        float wetTo[2] {};
    };

    /** process in three steps: beginBlock runs a resting or open block whole
        and returns false, or lays out the ladders' block and returns true; then
        runLadders (of this and other filters) and finishBlock. */
    bool beginBlock (const Settings& settings, const float* interleaved, LadderBlock& block) noexcept;
    static void runLadders (LadderBlock* const* blocks, int count) noexcept;
    void finishBlock (const LadderBlock& block) noexcept;

    /** Blocks of several filters, the ladders' lanes of each kMaxTogether in one loop. */
    static void processTogether (DualStereoFilter* const* filters, const Settings* settings,
                                 const float* const* interleaved, int count) noexcept;
    static constexpr int kMaxTogether = 8;

    const float* output (int lane) const noexcept { return mOutput[lane]; }
    float* output (int lane) noexcept { return mOutput[lane]; }

private:
    /** True when the block's input is all +0 and every lane is near rest. */
    bool isResting (const float* interleaved) const noexcept;

    float mSampleRate = 44100.0f;
    LadderGlides mGlides;
    LadderLane mLane[kLanes];
    float mCutoff[2] {};
    float mResonance[2] {};
    float mLastG[2] {};
    float mWet[2] { 1.0f, 1.0f }; ///< the ladder's share of each filter's output (openFilterWetShare)
    bool mOutputSilent = false; ///< the lane buffers already hold a block of +0
    alignas (16) float mOutput[kLanes][kBlockSamples] {};
};

//==============================================================================
/** The module routines the master stage calls: one block of 32 interleaved
    frames of the four lanes, and the lane buffers it leaves. */
void processDualStereoFilter (ModuleHeader& module, const float* interleaved) noexcept;
/** `count` filters' blocks, their ladders' lanes in one loop (DualStereoFilter::processTogether). */
void processDualStereoFilters (ModuleHeader* const* modules, const float* const* interleaved, int count) noexcept;
const float* dualStereoFilterOutput (ModuleHeader& module, int lane) noexcept;

} // namespace VELTRUM
