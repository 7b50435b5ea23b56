#pragma once
// The Chorus effect (module type 24): four modulated delay voices with
// feedback. Voices 0 and 2 take the left input and feed the left output,
// voices 1 and 3 the right. Each voice's line is a short entry (8192 samples)
// of the kernel's long-buffer table, read with 4-point Hermite interpolation;
// the delays follow either a pair of sine LFOs (a slow one and a weak one
// eight times as fast) or low-pass filtered noise, at a rate that may follow
// the host tempo. Its delays are kept in reference samples (1/44100 s), so a
// setting means the same time at every rate; a change of shape glides from
// one modulation to the other.

#include "engine/runtime/KernelMemory.h"
#include "engine/runtime/ModuleRoutines.h"

#include <cstdint>

namespace VELTRUM
{
/** Value ids of the Chorus's converted record. */
enum ChorusValueId : int
{
    kChorusRate = 6,       ///< Hz
    kChorusSyncValue = 7,
    kChorusDepth = 8,      ///< 0.75 x the setting
    kChorusShape = 9,      ///< int: 0 sine LFOs, otherwise filtered noise
    kChorusFeedback = 10,
    kChorusSpread = 12,
    kChorusDryWet = 17,    ///< g: the output is raised by 1 + 2g(1 - g)
    kChorusBaseDelay = 19, ///< reference samples (1/44100 s)
    kChorusMidiSync = 20   ///< int: non-zero, the rate follows the tempo
};

namespace chorus
{
constexpr int kVoices = 4;
constexpr int kUsedLength = 3172;          ///< reference samples
constexpr float kSineFloor = 40.0f, kNoiseFloor = 30.0f; ///< reference samples
constexpr float kModulationDepth = 140.0f; ///< reference samples of swing at full depth
/** Feedback is held below 1: at 1 a voice's line would ring for ever. */
constexpr float kLargestFeedback = 0.98f;
/** A change of shape glides over this long. */
constexpr float kShapeGlideSeconds = 0.03f;
constexpr int kLastReadIndex = 60;         ///< four reads from here stay inside the 64-sample area
constexpr int kFaultOutput = 25, kFaultOutputSub = 14;

/** 4-point Hermite interpolation between x0 (f = 0) and x1 (f = 1). */
inline float hermite (float f, float xm1, float x0, float x1, float x2) noexcept
{
    const float c1 = 0.5f * (x1 - xm1);
    const float c2 = xm1 - 2.5f * x0 + 2.0f * x1 - 0.5f * x2;
    const float c3 = 1.5f * (x0 - x1) + 0.5f * (x2 - xm1);
    return ((c3 * f + c2) * f + c1) * f + x0;
}
} // namespace chorus

struct ChorusModule
{
    ModuleHeader header;
    Signal* outputs[2];
    LongBufferHandle lines[chorus::kVoices];
    int32_t writePosition;
    int32_t ringLength;    ///< the entries' length at this rate
    float rateScale;       ///< samples at this rate per reference sample
    float shapeMix;        ///< 0 the sine LFOs, 1 the noise; moves toward the set shape
    float shapeStep;       ///< its move per block
    bool ready;
    float slowPhase[chorus::kVoices], fastPhase[chorus::kVoices];
    float currentDelay[chorus::kVoices];
    uint32_t seed[chorus::kVoices];
    float x1[chorus::kVoices], x2[chorus::kVoices], y1[chorus::kVoices], y2[chorus::kVoices];
    float baseDelay;
    float fadeGain;
};
static_assert (moduleRecordFits<ChorusModule> (kModuleChorus), "a Chorus fits its pool");

} // namespace VELTRUM
