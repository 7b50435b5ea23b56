#pragma once
// The voice filter of a drum patch (module type 4): a plain ladder (kind 0), a
// two-times oversampled ladder with tuning polynomials per kind (1, 2, 3, 7),
// and a two-biquad formant engine for the "NOTCH" mode. A slow drift (a sine
// and a noise step per block) moves cut-off and resonance, and excites a
// filter that has no audio input.

#include "engine/dsp/LadderFilter.h"
#include "engine/dsp/LadderLanes.h"
#include "engine/dsp/VoiceContext.h"

#include <cstdint>

namespace VELTRUM
{

/** Value ids of the Filter's value record. */
enum FilterValueId : int
{
    kFilterKind = 4,          ///< int: 0, 1, 2, 3 or 7
    kFilterFrequency = 5,     ///< cut-off position 0..1
    kFilterResonance = 6,     ///< 0..1
    kFilterFineTune = 7,      ///< cut-off multiplier (kind 1)
    kFilterNotchFrequency = 8,
    kFilterMode = 9,          ///< int: ladder mode 0..7
    kFilterSubtype = 10,
    kFilterInputGain = 11,
    kFilterEngineFlag = 15,   ///< int: 0 plain ladder, 1 the others; written every block
    kFilterMixRecord = 17     ///< int: ladder mix record 0..7
};

/** The converted values the Filter reads. */
struct FilterSettings
{
    int kind = 0;
    int mode = 0;
    int subtype = 0;
    int mixRecord = 0;
    float frequency = 0.5f;
    float resonance = 0.0f;
    float fineTune = 1.0f;
    float notchFrequency = 0.5f;
    float inputGain = 0.5f;
};

/** What the Filter reads of its voice and program. */
using FilterContext = VoiceDetune;

struct FilterInputs
{
    const float* audio = nullptr; ///< 32 samples; null when port 0 has no connection
    float cutoffModulation = 0.0f;
    float resonanceModulation = 0.0f;
    float level = 1.0f;
};

class Filter
{
public:
    /** Clears every history and starts the smoothed values at their targets; the
        drift noise starts from `seed`. */
    void setUp (const FilterSettings& settings, const FilterContext& context, uint32_t seed) noexcept;

    /** One block into `out` (32 samples). */
    void process (const FilterSettings& settings, const FilterContext& context, const FilterInputs& in,
                  float* out) noexcept;

    /** 0 for the plain ladder, 1 for the oversampled and formant engines. */
    static int engineFlag (int kind) noexcept { return kind == 0 ? 0 : 1; }

    /** True when the block runs the plain ladder, whose recursion can run as a
        lane beside other voices' (LadderLanes.h). */
    static bool runsPlainLadder (const FilterSettings& s) noexcept { return s.kind == 0 && s.mode != kLadderNotch; }

    /** A plain-ladder block in three steps, as process runs it: beginLane does
        the block's set-up and describes its recursion in `lane`; once the lane
        has run (runLadderLane or runLadderLanes), finishLane takes its state.
        `out` must not be null. */
    void beginLane (const FilterSettings& settings, const FilterContext& context, const FilterInputs& in, float* out,
                    LadderLaneJob& lane) noexcept;
    void finishLane (const LadderLaneJob& lane) noexcept;

private:
    struct BlockStart
    {
        float v = 0.0f;              ///< cut-off after drift and modulation, Hz
        float noise = 0.0f;          ///< the drift excitation of a filter without audio
        const float* audio = nullptr;
    };
    /** The block's glides, drift and resonance, common to every engine. */
    BlockStart startBlock (const FilterSettings& s, const FilterContext& c, const FilterInputs& in) noexcept;

    void oversampledLadder (const FilterSettings& s, const FilterContext& c, const float* in, float noise,
                            float v, float level, float* out) noexcept;
    void formant (const FilterSettings& s, const float* in, float noise, float v, float* out) noexcept;

    struct Biquad
    {
        float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    };

    LadderLane mPlain;
    float mOversampledStage[4] {};
    float mPreviousPassTwo = 0.0f;
    float mFeedbackAverage = 0.0f;
    Biquad mBiquad[2];

    float mSampleRate = 44100.0f;
    LadderGlides mGlides;
    float mCutoffTarget = 0.0f;
    float mCutoffUsed = 0.0f;
    float mCutoffModulation = 0.0f;
    float mResonance = 0.0f;
    float mPreviousResonance = 0.0f;
    float mResonanceTarget = 0.0f;
    float mPolynomial = 0.0f;
    float mLastG = 0.0f;
    float mLastScaledG = 0.0f; ///< oversampled ladder: g x 40000
    float mGain = 0.0f;
    float mDriftPhase = 0.0f;
    uint32_t mNoise = 0;
    bool mFirstBlock = true;
};

struct ModuleHeader;
struct ModuleInputs;
/** The Filter module's block with its plain ladder left as a lane: 1 when `lane`
    holds the recursion (finishFilterModuleLane takes it back once it has run),
    0 when the block ran whole (another engine), -1 on a module failure. */
int beginFilterModuleLane (ModuleHeader& module, const ModuleInputs& inputs, LadderLaneJob& lane) noexcept;
void finishFilterModuleLane (ModuleHeader& module, const LadderLaneJob& lane) noexcept;

} // namespace VELTRUM
