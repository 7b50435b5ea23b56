#pragma once
// The note-following core of a drum voice (module type 2): glide of the played
// note, four key-tracking zones (plain slope or a soft-kneed curve), the
// velocity output and the zone gates.

#include "tables/DspConstants.h"

#include <cstdint>

namespace VELTRUM
{

/** Value ids of the Keyboard's value record: zone k (0-3) packs its notes at
    kKeyboardZone + 3k and keeps slopes A and B in the next two ids. */
enum KeyboardValueId : int
{
    kKeyboardZone = 7
};

enum KeyboardOutput : int
{
    kKeyboardGate = 0,
    kKeyboardFirstTracking = 1, ///< zones 0-3: outputs 1-4
    kKeyboardVelocity = 5,
    kKeyboardFirstZoneGate = 6  ///< zones 0-3: outputs 6-9
};

constexpr int kKeyboardZones = 4;

/** One zone as the value record holds it. */
struct KeyboardZone
{
    int low = 0, high = 127, reference = 60;
    bool bend = true;
    bool knee = false;
    float slopeA = 1.0f, slopeB = 0.0f;

    /** From the packed word (bits 0-7 low, 8-15 high, 16-23 reference, 24 bend, 25 knee) and the slopes. */
    static KeyboardZone fromRecord (uint32_t packed, float slopeA, float slopeB) noexcept;
    bool contains (int note) const noexcept { return note >= low && note <= high; }
};

/** Tracking value of a zone for the effective note e, before the /48 of the output. */
float keyboardZoneValue (const KeyboardZone& zone, float e) noexcept;

/** Glide modes of the program's mode word (bits 12-13). */
enum GlideMode : int { kGlideOff = 0, kGlideSmooth = 1, kGlideStepped = 2 };

struct KeyboardState
{
    float targetNote = 0.0f;
    float pitch = 0.0f;
    float glideElapsed = 0.0f;
    float glideValue = 0.0f;
    int velocity = 0;

    /** One block of glide: `glideTime` is the program's glide time, `sampleMs` the
        duration of one sample in ms, `sampleRate` the rate the blocks run at. The
        smooth glide closes 1 / (3 g + 1) of its gap per block at 44.1 kHz and the
        same share per second at any other rate; the stepped glide counts its time
        in `sampleMs` per block, which comes to the same time at every rate. */
    void glide (int mode, float glideTime, float sampleMs, float sampleRate = kReferenceSampleRate) noexcept;

private:
    // The smooth glide's share per block, kept for the glide time and rate it was made for.
    float mShareTime = -1.0f;
    float mShareRate = 0.0f;
    float mShare = 1.0f;
};

/** Velocity output: velocity x 0.007874 - 0.5. */
inline float keyboardVelocityValue (int velocity) noexcept { return (float) velocity * 0.007874f - 0.5f; }

} // namespace VELTRUM
