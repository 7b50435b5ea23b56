#include "tools/factory/AnalogPatch.h"

#include "engine/model/ConverterCurves.h"

#include <cmath>

namespace VELTRUM
{
namespace factory
{
namespace
{
// The Oscillator's frequency with range and coarse at zero (its 0.5946 pitch
// ratio of the 440 Hz reference).
constexpr double kOscillatorCentreHertz = 440.0 * 0.5946;
constexpr int kFilterKindLadder = 0;

// Oscillator words: 5 tuning model, 7 range (octaves), 9 fine, 10 coarse, 12 wave of output 1.
constexpr int kOscModelWord = 5, kOscRangeWord = 7, kOscFineWord = 9, kOscCoarseWord = 10, kOscWaveWord = 12;
// Filter words: 5 kind, 7 cut-off, 8 resonance, 11 ladder mode.
constexpr int kFilterKindWord = 5, kFilterCutoffWord = 7, kFilterResonanceWord = 8, kFilterModeWord = 11;
// MiniMixer gains of inputs 0-4.
constexpr int kMixerFirstGainWord = 7;
// Vca words: 9 gain (96 x - 48 dB).
constexpr int kVcaGainWord = 9;
} // namespace

void useModule (KRMProgramPreset& program, int slot, std::initializer_list<std::pair<int, int>> words, int x, int y)
{
    program.addModule (slot, 0, x, y);
    for (const auto& w : words)
        program.setModuleWord (slot, w.first, w.second);
}

void connect (KRMProgramPreset& program, int source, int output, int destination, int input, double amount, int mode)
{
    program.addConnection (source, output, destination, input, positionWord (amount), 0, mode);
}

void oneShotEnvelope (KRMProgramPreset& program, int slot, double attackMs, double decayMs, int x, int y)
{
    // Words 8 attack, 9 decay, 10 release, 11 sustain level, 18 no sustain.
    useModule (program, slot,
               { { 8, envelopeTimeWord (attackMs) }, { 9, envelopeTimeWord (decayMs) },
                 { 10, envelopeTimeWord (decayMs) }, { 11, 0 }, { 18, 1 } },
               x, y);
    connect (program, slot::kKeyboard, port::kKeyboardGate, slot, port::kEnvelopeGate, 1.0, kModeDirect);
}

VelocityCurve velocityCurve()
{
    // The Vca's gain input g scales by 4 g + 1; the velocity output v / 127 - 0.5
    // taken as it is with amount a gives 1 - 2 a + 4 a v / 127, which is
    // proportional to v + knee when a = 127 / (4 knee + 254).
    VelocityCurve c;
    c.gainAmount = 127.0 / (4.0 * kVelocityKnee + 254.0);
    c.fullGainDb = 20.0 * std::log10 (1.0 + 2.0 * c.gainAmount);
    return c;
}

double velocityCurveGain (int velocity)
{
    const double v = juce::jlimit (0, 127, velocity);
    return v * (v + kVelocityKnee) / (127.0 * (127.0 + kVelocityKnee));
}

void ampStage (KRMProgramPreset& program, int audioSource, double attackMs, double decayMs, double gainDb)
{
    oneShotEnvelope (program, slot::kAmpEnvelope, attackMs, decayMs, 530, 170);
    // The velocity scales the whole drum from silence at 0 to full at 127. The
    // keyboard's velocity output is bipolar: taken with its offset it is v / 127
    // on the envelope's amplitude, and a second, bent share on the Vcas' gain
    // makes the product v (v + knee): soft hits fall away as a player expects
    // (a ghost note at 40 sits some 17 dB below a full hit) and still sound.
    const VelocityCurve curve = velocityCurve();
    connect (program, slot::kKeyboard, port::kKeyboardVelocity, slot::kAmpEnvelope, port::kEnvelopeAmplitude, 1.0,
             kModeWithOffset);
    for (int vca : { slot::kVcaLeft, slot::kVcaRight })
    {
        // The gain input lifts a full hit by fullGainDb: the Vca's own gain gives it back.
        program.setModuleWord (vca, kVcaGainWord, positionWord ((gainDb - curve.fullGainDb + 48.0) / 96.0));
        connect (program, audioSource, 0, vca, port::kVcaAudio, 1.0, kModeDirect);
        connect (program, slot::kAmpEnvelope, 0, vca, port::kVcaLevel, 1.0, kModeWithOffset);
        connect (program, slot::kKeyboard, port::kKeyboardVelocity, vca, port::kVcaGain, curve.gainAmount, kModeDirect);
    }
}

int cutoffWord (int mode, double hertz)
{
    // The curve rises with the position: find the position by bisection.
    double lo = 0.0, hi = 1.0;
    for (int i = 0; i < 40; ++i)
    {
        const double mid = 0.5 * (lo + hi);
        if (filterModeCurve (kFilterKindLadder, mode, (float) mid) < hertz)
            lo = mid;
        else
            hi = mid;
    }
    return positionWord (0.5 * (lo + hi));
}

void oscillatorPitchWords (double hertz, int& rangeWord, int& coarse)
{
    const int semitones = (int) std::lround (12.0 * std::log2 (hertz / kOscillatorCentreHertz));
    // Range octaves -2..3 (-3 would select the low-frequency range); coarse within -12..+11.
    rangeWord = juce::jlimit (-2, 3, (int) std::floor ((semitones + 12) / 12.0));
    coarse = juce::jlimit (-24, 23, semitones - 12 * rangeWord);
}

void writeAnalogVoice (KRMProgramPreset& program, const AnalogVoice& v)
{
    program.loadDefaultPatch (KRMProgramPreset::kGeneratorAnalog);

    const int tones = juce::jmin (4, (int) v.tones.size());
    for (int i = 0; i < tones; ++i)
    {
        const Tone& t = v.tones[(size_t) i];
        const int osc = slot::kFirstOscillator + i;
        int range = 0, coarse = 0;
        oscillatorPitchWords (t.hertz, range, coarse);
        useModule (program, osc,
                   { { kOscModelWord, 0 }, { kOscRangeWord, range }, { kOscFineWord, kFull / 2 },
                     { kOscCoarseWord, coarseWord (coarse) }, { kOscWaveWord, t.wave } },
                   200, 80 + 90 * i);
        connect (program, osc, 0, slot::kMixer, i, 1.0, kModeDirect);
    }
    if (v.noiseLevel > 0.0)
    {
        useModule (program, slot::kNoiseOscillator, { { kOscModelWord, 0 }, { kOscWaveWord, v.noiseWave } }, 200, 440);
        connect (program, slot::kNoiseOscillator, 0, slot::kMixer, 4, 1.0, kModeDirect);
    }

    useModule (program, slot::kMixer, {}, 340, 260);
    for (int i = 0; i < tones; ++i)
        program.setModuleWord (slot::kMixer, kMixerFirstGainWord + i, positionWord (v.tones[(size_t) i].level));
    program.setModuleWord (slot::kMixer, kMixerFirstGainWord + 4, positionWord (v.noiseLevel));

    if (v.pitchSweep > 0.0 && tones > 0)
    {
        oneShotEnvelope (program, slot::kPitchEnvelope, 0.0, v.pitchDecayMs, 60, 80);
        for (int i = 0; i < tones; ++i)
            connect (program, slot::kPitchEnvelope, 0, slot::kFirstOscillator + i, port::kOscillatorPitch, v.pitchSweep,
                     kModeWithOffset);
    }
    if (v.toneDecayMs > 0.0 && tones > 0)
    {
        oneShotEnvelope (program, slot::kToneEnvelope, 0.0, v.toneDecayMs, 60, 200);
        for (int i = 0; i < tones; ++i)
            connect (program, slot::kToneEnvelope, 0, slot::kFirstOscillator + i, port::kOscillatorLevel, 1.0,
                     kModeWithOffset);
    }
    if (v.noiseDecayMs > 0.0 && v.noiseLevel > 0.0)
    {
        oneShotEnvelope (program, slot::kNoiseEnvelope, 0.0, v.noiseDecayMs, 60, 440);
        connect (program, slot::kNoiseEnvelope, 0, slot::kNoiseOscillator, port::kOscillatorLevel, 1.0, kModeWithOffset);
    }

    useModule (program, slot::kFilter,
               { { kFilterKindWord, kFilterKindLadder }, { kFilterModeWord, v.filterMode },
                 { kFilterCutoffWord, cutoffWord (v.filterMode, v.cutoffHertz) },
                 { kFilterResonanceWord, positionWord (v.resonance) } },
               460, 260);
    connect (program, slot::kMixer, 0, slot::kFilter, port::kFilterAudio, 1.0, kModeDirect);

    ampStage (program, slot::kFilter, v.attackMs, v.decayMs, v.gainDb);
}

} // namespace factory
} // namespace VELTRUM
