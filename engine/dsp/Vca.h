#pragma once
// The voice's output amplifier (module type 7): scales the voice's audio by its
// modulation, removes DC with a one-pole high-pass (about 14 Hz) and pans it
// into one of the drum's output pairs with a parabolic law (0.75 per side at
// the centre). Gains move per sample by one-pole steps; pan across each block.

#include "engine/dsp/VcaLanes.h"
#include "tables/DspConstants.h"

namespace VELTRUM
{

/** Value ids of the Vca's value record. */
enum VcaValueId : int
{
    kVcaOutputLevel = 4,
    kVcaGain = 5,
    kVcaPan = 6,     ///< -0.5 left .. 0.5 right
    kVcaEnabled = 11 ///< int
};

struct VcaSettings
{
    float outputLevel = 1.0f;
    float gain = 0.5f;
    float pan = 0.0f;
    bool enabled = true;
};

struct VcaInputs
{
    const float* source = nullptr; ///< 32 samples of input 0's first connection
    float amount = 1.0f;           ///< that connection's amount
    float modulation = 1.0f;       ///< input 1 (1 when unconnected)
    float gainModulation = 0.0f;   ///< input 2 (0 when unconnected)
    float panModulation = 0.0f;    ///< input 3
    bool legatoFade = false;       ///< the voice hands over: fade to silence across the block
};

/** Pan gains for a pan position -0.5..0.5: right = 1 - (P - 0.5)^2, left = 1 - (P + 0.5)^2. */
struct PanGains
{
    float left, right;
};
PanGains vcaPanGains (float position) noexcept;

class Vca
{
public:
    void setUp (float sampleRate, const VcaSettings& settings) noexcept;

    /** Adds one block into the output pair. Returns false (adding nothing) when the
        VCA is disabled or has no usable source, or when its block went non-finite
        or ran away (a NaN or a runaway came in): it then starts afresh, as set up,
        and wasReset() is true until the next block. */
    bool process (const VcaSettings& settings, const VcaInputs& in, float* left, float* right) noexcept;

    /** process in two steps around its recursion: beginLane checks the block
        as process does (false: nothing to add) and describes the recursion in
        `lane`; once it has run (runVcaLane or runVcaLanes), finishLane checks
        the block and adds it, panned, to the pair beginLane was given. */
    bool beginLane (const VcaSettings& settings, const VcaInputs& in, float* left, float* right, VcaLaneJob& lane) noexcept;
    bool finishLane (const VcaSettings& settings, const VcaLaneJob& lane) noexcept;

    float appliedGain() const noexcept { return mApplied; }
    bool wasReset() const noexcept { return mWasReset; }

private:
    float mDcState = 0.0f;
    float mCoefficient = 0.0f;        ///< x = 4^(-64 / sampleRate)
    float mOneMinusCoefficient = 1.0f;
    PanGains mPan { 0.75f, 0.75f };
    float mOutputLevel = 1.0f;
    float mGainLevel = 0.0f;
    float mApplied = 0.0f;
    bool mFirstBlock = true;
    bool mWasReset = false;
};

struct ModuleHeader;
struct ModuleInputs;
/** The Vca module's block with its recursion left as a lane: true when `lane`
    holds it (finishVcaModuleLane adds the block once it has run), false when
    the block adds nothing. */
bool beginVcaModuleLane (ModuleHeader& module, const ModuleInputs& inputs, VcaLaneJob& lane) noexcept;
void finishVcaModuleLane (ModuleHeader& module, const VcaLaneJob& lane) noexcept;

} // namespace VELTRUM
