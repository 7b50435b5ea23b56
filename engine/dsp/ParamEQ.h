#pragma once
// The Param EQ effect (type 34): a four-band stereo equaliser (low shelf, two
// peaking bands, high shelf), each an equaliser band with its own switch.
// Hosted only: run as a module of a graph it does nothing.
//
// A switch crossfades its band in or out over one block. A band switched on
// starts from the state it would have had passing its input unchanged, and
// the first time it is switched on it starts at unity gain and glides to its
// setting, so neither switch clicks.

#include "engine/dsp/EqBand.h"
#include "engine/runtime/ModuleRoutines.h"

namespace VELTRUM
{
/** Value ids of the Param EQ's record (filled by the effect converters). */
enum ParamEQValueId : int
{
    kEqLowShelfFrequency = 4,
    kEqLowShelfGain = 5,
    kEqPeak1Frequency = 6,
    kEqPeak1Gain = 7,
    kEqPeak1Bandwidth = 8,
    kEqPeak2Frequency = 9,
    kEqPeak2Gain = 10,
    kEqPeak2Bandwidth = 11,
    kEqHighShelfFrequency = 12,
    kEqHighShelfGain = 13,
    kEqLowShelfOn = 16, ///< int 0/1; the three other switches follow
};

constexpr int kParamEqBands = 4;

struct ParamEqSettings
{
    struct Band
    {
        bool on = false;
        float frequency = 1000.0f; ///< Hz
        float gain = 1.0f;         ///< linear amplitude the band reaches (peak or shelf plateau)
        float bandwidth = 1.0f;    ///< octaves; the shelves keep theirs
    };
    Band bands[kParamEqBands];
};

ParamEqSettings paramEqSettings (ValueRecordRef values) noexcept;

class ParamEQ
{
public:
    void setUp (float sampleRate) noexcept;

    /** Copies the inputs to the outputs and runs every band that is on over them in place. */
    void process (const ParamEqSettings& settings, const float* inLeft, const float* inRight,
                  float* outLeft, float* outRight) noexcept;

    const EqBand& band (int index) const noexcept { return mBands[index & 3]; }

    /** Whether a band is heard (its switch, or its fade-out still running). */
    bool bandActive (int index) const noexcept { return mOn[index & 3]; }

private:
    void setTargets (EqBand& band, const ParamEqSettings::Band& set, int index) noexcept;
    void startBand (int index) noexcept;

    EqBand mBands[kParamEqBands];
    bool mOn[kParamEqBands] = {};
    bool mEverOn[kParamEqBands] = {};
    /** Each band's input at the end of the last block (the sample before last, the last), per channel. */
    float mLastInput[kParamEqBands][2][2] = {};
};

} // namespace VELTRUM
