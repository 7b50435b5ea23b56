// An analog drum voice as the factory kits build it from the engine's voice
// modules: up to four tone oscillators and a noise oscillator mixed in a
// MiniMixer, one voice filter, and the two panned Vcas. Four envelopes shape
// it: the amplitude (Vcas), the pitch sweep of the tones, the tones' own
// decay and the noise's decay, so a snare's body can fall away before its
// rattle and a kick's click before its boom. Pitches are fixed (no key
// tracking): a drum sounds the same whichever note plays it.
#pragma once

#include "tools/factory/KitBuilder.h"

#include <vector>

namespace VELTRUM
{
namespace factory
{
// Slots of a drum program that the patches use.
namespace slot
{
constexpr int kKeyboard = 0;
constexpr int kFirstOscillator = 1;  // tones 1-4
constexpr int kNoiseOscillator = 5;
constexpr int kFilter = 10;
constexpr int kAmpEnvelope = 14, kPitchEnvelope = 15, kToneEnvelope = 16, kNoiseEnvelope = 17;
constexpr int kVcaLeft = 20, kVcaRight = 21;
constexpr int kMixer = 24;
constexpr int kString1 = 42, kString2 = 43, kSpringMass = 44;
constexpr int kSampleOscillator = 41;
} // namespace slot

// Port numbers of the modules the patches connect.
namespace port
{
constexpr int kKeyboardGate = 0, kKeyboardVelocity = 5;
constexpr int kEnvelopeGate = 0, kEnvelopeAmplitude = 5;
constexpr int kOscillatorPitch = 0, kOscillatorLevel = 1;
constexpr int kVcaAudio = 0, kVcaLevel = 1, kVcaGain = 2;
constexpr int kFilterAudio = 0;
} // namespace port

// Connection modes: audio and gates as they are; modulation with its source's offset.
constexpr int kModeDirect = 1, kModeWithOffset = 0;

enum Wave : int { kSaw = 0, kSquare = 1, kSine = 2, kTriangle = 3, kWhiteNoise = 4, kPinkNoise = 10 };
// Ladder filter modes.
enum FilterMode : int { kLowPass2 = 0, kLowPass4 = 1, kBandPass2 = 2, kBandPass4 = 3, kHighPass2 = 4, kHighPass4 = 5 };

struct Tone
{
    int wave = kSine;
    double hertz = 261.63;
    double level = 1.0; // mixer gain 0..1
};

struct AnalogVoice
{
    std::vector<Tone> tones;       // at most four
    double noiseLevel = 0.0;       // 0: no noise
    int noiseWave = kWhiteNoise;
    double noiseDecayMs = 0.0;     // 0: the noise lasts as long as the amplitude
    double toneDecayMs = 0.0;      // 0: the tones last as long as the amplitude
    double pitchSweep = 0.0;       // connection amount 0..1 of the pitch envelope
    double pitchDecayMs = 30.0;
    int filterMode = kLowPass2;
    double cutoffHertz = 12000.0;
    double resonance = 0.0;
    double attackMs = 0.0;
    double decayMs = 300.0;
    // The Vcas' gain, -48..+48 dB: the oscillators run well below full scale.
    // The drum's stage after its voices (its filter pair) saturates: a full
    // hit should reach it no higher than about 0.7, where it only rounds the
    // peaks, or velocity stops changing the level. The drum's fader, not
    // this gain, sets its level in the kit.
    double gainDb = 20.0;
};

// Replaces the drum's program with the voice.
void writeAnalogVoice (KRMProgramPreset& program, const AnalogVoice& voice);

// Helpers shared by the patch writers.
void useModule (KRMProgramPreset& program, int slot, std::initializer_list<std::pair<int, int>> words, int x, int y);
void connect (KRMProgramPreset& program, int source, int output, int destination, int input, double amount, int mode);
// An envelope that runs its attack and decay once and ends (no sustain).
void oneShotEnvelope (KRMProgramPreset& program, int slot, double attackMs, double decayMs, int x, int y);
// How the velocity shapes a drum's level: gain (v) = v (v + knee) / (127 (127 + knee)),
// silent at 0, full at 127, about -17.5 dB at 40.
constexpr double kVelocityKnee = 24.0;
struct VelocityCurve
{
    double gainAmount;  // amount of the velocity on the Vcas' gain input
    double fullGainDb;  // what that input adds at velocity 127
};
VelocityCurve velocityCurve();
// The curve's level at a velocity, 0..1 (the tests' reference).
double velocityCurveGain (int velocity);

// Keyboard gate and velocity into the amplitude envelope, its output on both
// Vcas, the velocity's curve on their gain.
void ampStage (KRMProgramPreset& program, int audioSource, double attackMs, double decayMs, double gainDb);
// The cut-off word of the voice filter (plain ladder) for a frequency.
int cutoffWord (int mode, double hertz);
// Oscillator words for a fixed frequency: range (octaves) and coarse semitones.
void oscillatorPitchWords (double hertz, int& rangeWord, int& coarse);

} // namespace factory
} // namespace VELTRUM
