#pragma once
// The beat repeater: the master program's slicer. It records the master mix
// bar by bar in step with the sequencer's position in beats and, while
// engaged, replaces the output with slices of the recorded bar (repeats of a
// note division from a whole bar down to 1/64 bar), played forwards or
// backwards, with tape stop, strobed speed ramps, a mix with the dry signal,
// a stereo pan ping-pong or a bit crush of the live signal. Engaging and
// leaving crossfade with the dry signal (about 11 ms, 2 s in the mixed mode).
//
// Slices are laid into a one-bar schedule of 64 sixteenth-beat positions, so a
// slice chosen at one position repeats on the following grid points of its
// division. Divisions and positions count in 1/64 bar (a sixteenth of a beat).
//
// The capture memory (two buffers of two channels of six seconds at the
// largest rate the instrument accepts) lies outside the module record: its
// owner makes it with SlicerCaptureMemory, off the audio thread, and attaches
// it before the module is initialised. The capture limit follows the current
// rate block by block, so a rate change never needs new memory.

#include "engine/runtime/ModuleRuntime.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace VELTRUM
{
// Value ids of the slicer's converted values (block words 8, 9 and 11).
enum BeatRepeaterValueId
{
    kBeatRepeaterSizeValue = 5,   ///< size index 0-5; 6 or more selects no slice
    kBeatRepeaterEffectValue = 6, ///< effect flags (BeatRepeaterFlag)
    kBeatRepeaterBypassValue = 8, ///< 0 engaged, non-zero bypassed
};

// Effect flags: each is copied into the slices stored while it is set.
enum BeatRepeaterFlag
{
    kSlicerTape = 1,
    kSlicerReverse = 2,
    kSlicerStrobe = 4,
    kSlicerPan = 8,
    kSlicerMixed = 16,
    kSlicerCrush = 32,
};

constexpr int kSlicerSizes = 6;
constexpr int kSlicerBarPositions = 64;          ///< sixteenth-beat positions of a bar
constexpr int kSlicerCaptureSeconds = 6;
constexpr int kSlicerLargestRate = 192000; ///< Hz: the largest rate the instrument accepts
constexpr int kSlicerCaptureFrames = kSlicerCaptureSeconds * kSlicerLargestRate; ///< per channel and buffer
constexpr int kSlicerCaptureChannels = 2 * 2; ///< two buffers of two channels
constexpr float kSlicerMinimumTempo = 40.0f;
constexpr int kSlicerEdgeFadeSamples = 200;      ///< fade at each end of a slice
constexpr int kSlicerCrossfadeAt44k = 500;       ///< engage/bypass crossfade at 44.1 kHz
constexpr int kSlicerMixedCrossfadeSeconds = 2;
/** A bar whose peak lies below this is silence: the crush has no level to measure against. */
constexpr float kSlicerSilentPeak = 1.0e-6f;

/** One slot of the schedule (position -1 = empty). */
struct SlicerSlice
{
    int32_t position = -1; ///< 0-63, sixteenths of the bar
    int32_t offset = 0;    ///< start in the recorded bar, 1/64 bar
    int32_t division = 0;  ///< length, 1/64 bar
    uint8_t reverse = 0, tapeStop = 0, strobe = 0, mixed = 0;
    int32_t panSide = -1;  ///< 0 left, 1 right, -1 none
    int32_t crushLevels = 0;
};

/** Division and crush levels of size `size` under `flags`; false for no slice (size -1, 6 or more). */
bool slicerDefinition (int flags, int size, SlicerSlice& definition) noexcept;

/** Samples per bar at a sample rate and tempo (the tempo held at 40 bpm or above). */
int slicerBarSamples (float sampleRate, float bpm) noexcept;
/** Samples of the engage/bypass crossfade. */
int slicerCrossfadeSamples (float sampleRate, int flags) noexcept;
/** Samples a slice plays (division in 1/64 bar; four times as long for a tape stop). */
inline int slicerSliceSamples (int division, int barSamples, bool tapeStop) noexcept
{
    return (int) ((int64_t) division * barSamples / 64) * (tapeStop ? 4 : 1);
}

struct BeatRepeaterModule
{
    ModuleHeader header;
    Signal* outputs[2];

    // Capture
    float* captureMemory;   ///< kSlicerCaptureChannels x kSlicerCaptureFrames, owned outside; null = none
    int32_t captureIndex;   ///< the buffer that records (0/1); the other one is read
    int32_t captureLength;  ///< samples recorded into the bar
    int32_t captureLimit;   ///< six seconds at captureRate, never beyond the buffers
    float captureRate;      ///< the sample rate the limit was taken at
    bool keepRolesAtBar;    ///< the buffers swapped roles at the last disengage: the next bar start keeps them
    float peak[2];          ///< largest absolute sample of each buffer's bar

    // Position in the bar
    double previousBlockPosition; ///< the transport position of the previous block
    bool havePreviousBlock;
    double barPhase, quarterPhase, sixteenthPhase; ///< the previous sample's phases
    int32_t beatIndex, quarterIndex, sixteenthIndex; ///< -1 = not set yet
    int32_t barIndex;

    // Slices
    SlicerSlice current;
    double sliceStart;      ///< beats
    int32_t sliceLength;
    float readPosition;
    float speed, gain, ramp;
    bool rampRestart;
    int32_t lastDivision, lastSize, lastFlags, lastOffset;
    int32_t previousSize;   ///< the size before the last slice began; -2 = none since bypass
    bool changed;
    bool strobeToggle;
    int32_t panToggle;

    // Engage and bypass
    int32_t crossfadeCounter, crossfadeLength;
    int32_t latchedSize, latchedFlags;
    bool wasBypassed, engaging;
    bool hold[2];           ///< either set: the input passes through

    // The schedule: one bar entry.
    int32_t resolution;     ///< slots per quarter bar
    SlicerSlice slots[kSlicerBarPositions];
};
static_assert (getModulePoolClass (kModuleBeatRepeater) == kNotPooled, "the master stage owns the slicer, outside the pools");

/** Samples of one buffer's channel (buffer 0/1, channel 0 left, 1 right). */
inline float* slicerCaptureChannel (const BeatRepeaterModule& s, int buffer, int channel) noexcept
{
    return s.captureMemory + (size_t) (buffer * 2 + channel) * (size_t) kSlicerCaptureFrames;
}

/** The capture samples at a sample rate: six seconds, at most what the buffers
    hold, none without capture memory. */
int slicerCaptureLimit (const BeatRepeaterModule& s, float sampleRate) noexcept;
/** Six seconds at the rate, at most what the buffers hold. */
int slicerCaptureFramesAt (float sampleRate) noexcept;

/** The slicer's capture memory, made by its owner off the audio thread and
    attached to the module before it is initialised. It is laid out for the
    largest rate (18 MB of address space, zero) and holds memory only for
    what the capture reaches at the rates it is committed for: its owner
    commits it for each rate before the audio thread plays at that rate, so
    the capture never faults a page in. */
class SlicerCaptureMemory
{
public:
    SlicerCaptureMemory();
    void attach (BeatRepeaterModule& slicer) noexcept { slicer.captureMemory = mSamples.get(); }
    /** Commits the samples the capture reaches at the rate (slicerCaptureLimit). */
    void commitFor (float sampleRate) noexcept;

private:
    struct Free
    {
        void operator() (float* p) const noexcept;
    };
    std::unique_ptr<float[], Free> mSamples;
};

/** One block of the master pair: reads 32 samples of each input, writes the
    left output and, when given, the right one. Reads the sample rate, block
    duration, tempo and the sequencer's nominal position from the globals. */
void processBeatRepeater (BeatRepeaterModule& slicer, const float* inLeft, const float* inRight, float* outLeft,
                          float* outRight) noexcept;

inline BeatRepeaterModule& asBeatRepeater (ModuleHeader& module) noexcept
{
    return reinterpret_cast<BeatRepeaterModule&> (module);
}

} // namespace VELTRUM
