// The sample oscillator's sound: it plays a drum's loaded samples through the
// sample server. Once per note it asks the server to choose the velocity
// layers; per 32-sample block it asks for a window of source frames (8..128
// of them, by pitch) and resamples that window to 32 output samples with a
// 4-point polynomial.
//
// This core keeps the instance state the server reads and takes what the
// module reads from its ports as plain values, so the module glue only
// gathers inputs (gate detection, the summed pitch modulation) and hands over
// the two output buffers.
#pragma once

#include "engine/samples/SampleServer.h"

#include <cstdint>
#include "tables/DspConstants.h"

namespace VELTRUM
{
// Value ids of the SampleOscillator's value record that the core reads.
enum SampleOscillatorValue : int
{
    kSampleOscPitchFactor = 5, ///< semitones, -24..24
    kSampleOscGridJ = 11,      ///< the grid cell j of the layer choice
    kSampleOscGridK = 12       ///< the grid cell k
};

// 4-point polynomial through y-1..y2 at f in 0..1: P(0) = y0, P(1) = y1.
float interpolateSample (float f, float ym1, float y0, float y1, float y2) noexcept;

// Writes 32 zeros to each output that is present (null = absent).
void clearSampleOutputs (float* out0, float* out1) noexcept;

// What the module read from its ports for this block.
struct SampleOscillatorInputs
{
    int drum = 0;                  ///< program number - 1
    bool hasConnectionList = true; ///< false: the module has no inputs wired at all
    bool gateConnected = false;    ///< port 0 has connections
    bool gateOpened = false;       ///< gate detection reported the gate opening
    bool pitchConnected = false;   ///< port 1 has connections
    float pitchModulation = 0.0f;  ///< first summed value of ports 1-3; 24 semitones per 1.0
    float pitchFactor = 0.0f;      ///< value id 5, semitones
};

class SampleOscillatorCore
{
public:
    static constexpr int kBlock = kBlockSamples;
    static constexpr float kMinStep = 0.25f; // two octaves up: 128 source frames per block
    static constexpr float kMaxStep = 4.0f;  // two octaves down: 8 source frames per block

    // Takes (or finds) a server entry, chooses the note's layers and zeroes
    // both outputs. server may be null: the module then stays silent.
    void init (SampleServer* server, int drum, int velocity, int gridJ, int gridK, float* out0, float* out1) noexcept;
    // One block into out0 (left) and out1 (right); either may be null.
    void process (SampleServer* server, const SampleOscillatorInputs& in, float* out0, float* out1) noexcept;
    // Gives the server entry back.
    void destroy (SampleServer* server) noexcept;

    int entry() const noexcept { return mEntry; }
    float framesPerBlock() const noexcept { return mClient.framesPerBlock; }
    float pitchStep() const noexcept { return mPitchStep; }
    uint8_t trigger() const noexcept { return mClient.trigger; }
    const SampleServerClient& client() const noexcept { return mClient; }

private:
    SampleServerClient mClient; // read by the server: drum, trigger, frames per block, buffers
    uint8_t mPendingTrigger = 0;
    int32_t mEntry = -1;
    float mPitchStep = kMaxStep;
    float mLastClampedStep = 0.0f;
    int32_t mInterpolationMode = 1;
    int32_t mVelocity = 0;
};

} // namespace VELTRUM
