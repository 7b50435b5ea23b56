#pragma once
// The MDARoundPanner effect (type 90): the mono sum turned around the stereo
// field at a constant speed, from a start angle. Hosted only.

#include "engine/dsp/MdaParameters.h"

namespace VELTRUM
{
struct MdaRoundPannerSettings
{
    float pan = 0.0f;    ///< p1: start angle
    float motion = 0.0f; ///< p2: speed; 0.45..0.55 holds still
};

class MDARoundPanner
{
public:
    void setUp (float sampleRate) noexcept;

    /** Restarts the angle and speed when p1 or p2 moved. */
    void updateMDARoundPanner (const MdaRoundPannerSettings& settings) noexcept;

    void process (const MdaRoundPannerSettings& settings, const float* inLeft, const float* inRight,
                  float* outLeft, float* outRight) noexcept;

    float angle() const noexcept { return mAngle; }

private:
    MdaRoundPannerSettings mCopy;
    float mSampleRate = 44100.0f;
    float mAngle = 0.0f;
    float mStep = 0.0f;
};

} // namespace VELTRUM
