#include "engine/dsp/Keyboard.h"

#include <cmath>

namespace VELTRUM
{

KeyboardZone KeyboardZone::fromRecord (uint32_t packed, float slopeA, float slopeB) noexcept
{
    KeyboardZone z;
    z.low = (int) (packed & 0xffu);
    z.high = (int) ((packed >> 8) & 0xffu);
    z.reference = (int) ((packed >> 16) & 0xffu);
    z.bend = ((packed >> 24) & 1u) != 0;
    z.knee = ((packed >> 25) & 1u) != 0;
    z.slopeA = slopeA;
    z.slopeB = slopeB;
    return z;
}

float keyboardZoneValue (const KeyboardZone& z, float e) noexcept
{
    const float low = (float) z.low, high = (float) z.high;
    if (! z.knee)
    {
        const float clamped = e < low ? low : (e > high ? high : e);
        return (clamped - (float) z.reference) * z.slopeA;
    }
    // Soft knees of +-9 semitones around both ends join the outer slopes.
    const float sB = 2.0f * z.slopeB - 1.0f;
    const float sA = 2.0f * z.slopeA - 1.0f;
    float lower = 0.0f;
    if (e <= low - 9.0f)
        lower = (e - low) * sB;
    else if (e < low + 9.0f)
    {
        const float t = (e - low - 9.0f) / 18.0f;
        lower = -9.0f * sB * t * t;
    }
    float upper = 0.0f;
    if (e >= high + 9.0f)
        upper = (e - high) * sA;
    else if (e > high - 9.0f)
    {
        const float t = (high - 9.0f - e) / 18.0f;
        upper = 9.0f * sA * t * t;
    }
    return upper + lower;
}

void KeyboardState::glide (int mode, float g, float sampleMs) noexcept
{
    switch (mode)
    {
        case kGlideSmooth:
            pitch += (targetNote - pitch) / (3.0f * g + 1.0f);
            break;
        case kGlideStepped:
        {
            const float remaining = g - glideElapsed;
            glideValue = remaining > 0.0f ? glideValue + (targetNote - pitch) * sampleMs / remaining : targetNote;
            pitch = std::ceil (glideValue);
            glideElapsed += sampleMs;
            break;
        }
        default:
            pitch = targetNote;
            break;
    }
}

} // namespace VELTRUM
