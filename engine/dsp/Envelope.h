#pragma once
// The drum voice's envelope generator (module type 6): delay, attack, hold,
// decay, sustain and release segments, four values per 32-sample block. Each
// segment is the engine's shaped Smoother; mode 0 is the classic envelope,
// mode 2 runs from a start level to a peak and back.

#include "engine/model/ConverterCurves.h"

namespace VELTRUM
{

/** Value ids of the Envelope's value record. */
enum EnvelopeValueId : int
{
    kEnvelopeMode = 4,         ///< int: 0 or 2
    kEnvelopeAttack = 5,       ///< ms
    kEnvelopeDecay = 6,        ///< ms
    kEnvelopeRelease = 7,      ///< ms
    kEnvelopeSustain = 8,      ///< 0..1
    kEnvelopeAttackShape = 9,
    kEnvelopeLevelB = 10,      ///< break level (mode 0) or peak (mode 2)
    kEnvelopeHold = 11,        ///< hold ms (mode 0) or start/end level (mode 2)
    kEnvelopeInvert = 12,      ///< int
    kEnvelopeReleaseShape = 13,
    kEnvelopeDelay = 14,       ///< ms
    kEnvelopeOneShot = 15,     ///< int
    kEnvelopeDecayShape = 16
};

/** Stage codes. */
enum EnvelopeStage : int
{
    kEnvelopeIdle = 1,
    kEnvelopeDelayStage = 2,
    kEnvelopeAttackStage = 4,
    kEnvelopeHoldStage = 8,
    kEnvelopeDecayStage = 16,
    kEnvelopeSustainStage = 32,
    kEnvelopeReleaseStage = 64,
    kEnvelopeEnd = 128
};

enum EnvelopeGateEvent : int { kGateNone = 0, kGateOpened = 1, kGateClosed = 2 };

struct EnvelopeSettings
{
    int mode = 0;
    float attack = 0.0f, decay = 0.0f, release = 0.0f;
    float sustain = 1.0f;
    float attackShape = 1.0f, decayShape = 1.0f, releaseShape = 1.0f;
    float levelB = 1.0f;
    float hold = 0.0f;
    bool invert = false;
    float delay = 0.0f;
    bool oneShot = false;
};

struct EnvelopeInputs
{
    bool gateConnected = false;
    int gateEvent = kGateNone;
    /** First accumulator of inputs 1-5: attack, decay, release, sustain, amplitude. */
    float modulation[5] {};
    bool sustainConnected = false;
    bool amplitudeConnected = false;
    /** The program plays legato in a mono priority mode: a new gate does not restart a running envelope. */
    bool legato = false;
    float blockDurationMs = 32000.0f / 44100.0f;
};

class Envelope
{
public:
    static constexpr int kValues = 4;

    void clear() noexcept { *this = Envelope(); }

    /** One block: four envelope values into `out` (value 3 first in time) and the
        end pulse into `endPulse`. */
    void process (const EnvelopeSettings& settings, const EnvelopeInputs& in, float* out, float* endPulse) noexcept;

    int stage() const noexcept { return mStage; }
    float level() const noexcept { return mLevel; }
    bool isIdle() const noexcept { return mStage == kEnvelopeIdle; }

private:
    void startSegment (float from, float to, float time, float shape, float quarter) noexcept;
    bool segmentComplete() const noexcept { return mSegment.mProgress * mSegment.mNormalisation >= 1.0f; }

    float mLevel = 0.0f;
    float mSustainSmoothed = 0.0f;
    Smoother mSegment;
    float mDelayElapsed = 0.0f;
    int mStage = kEnvelopeIdle;
};

} // namespace VELTRUM
