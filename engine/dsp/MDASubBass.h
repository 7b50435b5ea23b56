#pragma once
// The MDASubBass effect (type 91): an octave-down generator. The low-passed
// mono sum drives a square (type 0), a divided square (type 1), the filtered
// signal itself flipped on every second zero crossing (type 2) or a decaying
// sine retriggered by the level (type 3); the result is low-passed again and
// added to the dry signal. Hosted only. The filters, the release and the
// sine's pitch were tuned per sample at 44.1 kHz; they keep their frequencies
// and times at other rates.

#include "engine/dsp/MdaParameters.h"

namespace VELTRUM
{
struct MdaSubBassSettings
{
    float type = 0.0f;      ///< p1
    float tune = 0.6f;      ///< p2
    float threshold = 0.6f; ///< p3
    float release = 0.65f;  ///< p4
};

class MDASubBass
{
public:
    void setUp (float sampleRate) noexcept;
    void updateMDASubBass (const MdaSubBassSettings& settings) noexcept;
    void process (const MdaSubBassSettings& settings, const float* inLeft, const float* inRight,
                  float* outLeft, float* outRight) noexcept;

private:
    void computeCoefficients() noexcept;

    MdaSubBassSettings mCopy;
    float mSampleRate = 44100.0f;
    int mType = 0;
    float mFilterIn = 0.0f, mFilterOut = 1.0f;
    float mThreshold = 0.0f, mRelease = 0.0f, mOscillatorStep = 0.0f;
    float mF1 = 0.0f, mF2 = 0.0f, mF3 = 0.0f, mF4 = 0.0f;
    float mDivider = 1.0f, mPhaseSign = 1.0f;
    float mEnvelope = 0.0f, mOscillatorPhase = 0.0f;
};

} // namespace VELTRUM
