// Every rate a host may choose plays the same instrument: each module type with
// a time, a length or a frequency among its parameters, run through the module
// dispatch with the kernel globals at 44.1, 48, 88.2, 96 and 192 kHz, gives
// what it gives at 44.1 kHz within a stated tolerance.
#include "DspMeasures.h"
#include "ModuleRig.h"

#include "engine/dsp/DspCommon.h"
#include "engine/dsp/DualStereoFilter.h"
#include "engine/dsp/Filter.h"
#include "engine/dsp/Keyboard.h"
#include "engine/dsp/KarplusStrongCore.h"
#include "engine/dsp/Oscillator.h"
#include "engine/dsp/SampleOscillator.h"
#include "engine/dsp/StereoFilter.h"
#include "engine/model/ConverterCurves.h"
#include "platform/Platform.h"
#include "support/SampleFiles.h"
#include "support/SampleListeners.h"
#include "support/SignalMeasures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

using namespace VELTRUM;
using krmtest::InputList;
using krmtest::ModuleRig;
using krmtest::slotOf;

namespace
{
constexpr float kReference = 44100.0f;
constexpr float kOtherRates[] = { 48000.0f, 88200.0f, 96000.0f, 192000.0f };
constexpr int kFull = 16256;

/** The shared module context's globals at a rate for the life of the scope. */
struct AtRate
{
    explicit AtRate (float rate) { krmtest::sharedContext().globals.setSampleRate (rate); }
    ~AtRate() { krmtest::sharedContext().globals.setSampleRate (kReference); }
};

int word (float position) { return (int) std::lround (position * (float) kFull); }
int blocksFor (double seconds, float rate) { return (int) std::ceil (seconds * rate / kBlockSamples); }

/** A block of a continuous sine of amplitude `a`. */
void sineBlock (float* out, double hz, float rate, int block, float a)
{
    for (int i = 0; i < kBlockSamples; ++i)
        out[i] = a * (float) std::sin (2.0 * M_PI * hz * (double) (block * kBlockSamples + i) / rate);
}

/** The first time (s) a series sampled every `step` seconds reaches `level`, read
    between its samples; NaN when it never does. `rising` picks the direction. */
double crossingTime (const std::vector<double>& x, double step, double level, bool rising)
{
    for (size_t i = 1; i < x.size(); ++i)
    {
        const bool crossed = rising ? (x[i - 1] < level && x[i] >= level) : (x[i - 1] > level && x[i] <= level);
        if (crossed)
            return ((double) (i - 1) + (level - x[i - 1]) / (x[i] - x[i - 1])) * step;
    }
    return NAN;
}

//==============================================================================
// The measures, one per module type and quantity.

/** Oscillator: the frequency (Hz) of its default wave with the pitch input at a note. */
double oscillatorFrequency (float rate, int note)
{
    AtRate at (rate);
    ModuleRig rig (kModuleOscillator, slotOf (kModuleOscillator));
    auto pitch = krmtest::controlSignal ((float) (note - 60) / 48.0f);
    InputList in;
    in.add (0, pitch.get());
    const auto out = rig.render (in, blocksFor (0.6, rate));
    const std::vector<float> steady (out.begin() + (long) (0.1 * rate), out.end());
    return dsptest::rms (steady) > 0.05 ? dsptest::zeroCrossingFrequency (steady, rate) : NAN;
}

/** Oscillator: the time (ms) its frequency takes to cover 90 % of an octave's step of
    its pitch input, or its pulse width 90 % of a step from 0.5 to 0.1. */
double oscillatorGlide (float rate, bool width)
{
    OscillatorSettings settings;
    settings.wave = kWaveSquare;
    settings.model = 5;
    OscillatorContext context;
    context.sampleRate = rate;
    Oscillator oscillator;
    oscillator.setUp (settings, context, 1u);
    OscillatorInputs in;
    float out[kBlockSamples];
    oscillator.process (settings, context, in, out, nullptr);
    const double from = width ? oscillator.currentWidth() : oscillator.currentFrequency();
    if (width)
        settings.width = 0.9f;
    else
        in.pitch = 12.0f / 48.0f;
    std::vector<double> progress { 0.0 };
    for (int b = 0; b < blocksFor (0.02, rate); ++b)
    {
        oscillator.process (settings, context, in, out, nullptr);
        const double now = width ? oscillator.currentWidth() : oscillator.currentFrequency();
        progress.push_back (width ? (from - now) / (from - 0.1) : (now - from) / from);
    }
    return crossingTime (progress, 1000.0 * kBlockSamples / rate, 0.9, true);
}

/** Oscillator: the power (dB) of its pink noise in one octave from `low` Hz. */
double pinkNoiseOctave (float rate, double low)
{
    AtRate at (rate);
    ModuleRig rig (kModuleOscillator, slotOf (kModuleOscillator), 0, { { 5, 5 }, { 12, 10 } });
    InputList in;
    size_t n = 1;
    while ((double) n < 2.0 * rate)
        n <<= 1;
    const auto out = rig.render (in, (int) (n / kBlockSamples) + 8);
    const std::vector<float> x (out.begin() + 8 * kBlockSamples, out.begin() + 8 * kBlockSamples + (long) n);
    const auto magnitude = dsptest::magnitudeSpectrum (x);
    double power = 0.0;
    for (size_t k = (size_t) (low * (double) n / rate); k < (size_t) (2.0 * low * (double) n / rate); ++k)
        power += magnitude[k] * magnitude[k];
    return power > 0.0 ? 10.0 * std::log10 (power) : NAN;
}

/** A filter's gain (dB) at `hz` relative to `referenceHz`, both sines through `run`. */
template <typename Run>
double relativeGain (float rate, double hz, double referenceHz, Run&& run)
{
    auto level = [&] (double f) {
        std::vector<float> out;
        run (f, out);
        const std::vector<float> tail (out.begin() + (long) (out.size() / 2), out.end());
        return dsptest::rms (tail);
    };
    const double reference = level (referenceHz);
    return reference > 1e-3 ? dsptest::decibels (level (hz) / reference) : NAN;
}

/** Filter (the voice's, kind 0, 2-pole low-pass at position 0.7 of its curve, 1278 Hz):
    its gain at the cut-off against the pass band. */
double voiceFilterCutoffGain (float rate)
{
    return relativeGain (rate, 1278.0, 160.0, [rate] (double hz, std::vector<float>& out) {
        AtRate at (rate);
        ModuleRig rig (kModuleFilter, slotOf (kModuleFilter), 0, { { 5, 0 }, { 7, word (0.7f) }, { 8, 0 } });
        auto audio = krmtest::audioSignal();
        InputList in;
        in.add (0, audio.get());
        for (int b = 0; b < blocksFor (0.3, rate); ++b)
        {
            sineBlock (audio->storage, hz, rate, b, 0.1f);
            rig.process (in);
            out.insert (out.end(), rig.audio (0), rig.audio (0) + kBlockSamples);
        }
    });
}

/** DualStereoFilter (a drum filter at 4 kHz), set up at 44.1 kHz as the kernel sets
    up its top filters and then run at the rate: its gain at the cut-off. */
double drumFilterCutoffGain (float rate)
{
    return relativeGain (rate, 4000.0, 500.0, [rate] (double hz, std::vector<float>& out) {
        ModuleRig rig (kModuleDualStereoFilter, kSlotFirstDualStereoFilter, 0,
                       { { 7, word (0.7f) }, { 8, 0 }, { 14, word (0.7f) }, { 15, 0 } });
        AtRate at (rate);
        float frames[4 * kBlockSamples] = {};
        for (int b = 0; b < blocksFor (0.3, rate); ++b)
        {
            float x[kBlockSamples];
            sineBlock (x, hz, rate, b, 0.1f);
            for (int i = 0; i < kBlockSamples; ++i)
                frames[4 * i] = x[i];
            processDualStereoFilter (*rig.module, frames);
            const float* lane = dualStereoFilterOutput (*rig.module, 0);
            out.insert (out.end(), lane, lane + kBlockSamples);
        }
    });
}

/** StereoFilter (the master filter at 4 kHz, in the path), set up at 44.1 kHz and run
    at the rate as the master stage runs it: its gain at the cut-off. */
double masterFilterCutoffGain (float rate)
{
    return relativeGain (rate, 4000.0, 500.0, [rate] (double hz, std::vector<float>& out) {
        ModuleRig rig (kModuleStereoFilter, kSlotMasterFilter, 0, { { 7, word (0.7f) }, { 8, 0 }, { 9, 0 } });
        AtRate at (rate);
        float x[kBlockSamples], left[kBlockSamples], right[kBlockSamples];
        StereoFilter::Inputs in;
        in.left = in.right = x;
        for (int b = 0; b < blocksFor (0.3, rate); ++b)
        {
            sineBlock (x, hz, rate, b, 0.1f);
            processStereoFilter (*rig.module, in, left, right);
            out.insert (out.end(), left, left + kBlockSamples);
        }
    });
}

/** The time (ms) a filter takes, after its cut-off word moves from position 0.3 to
    0.7, to bring a 2 kHz sine halfway (in dB) from its old level to its new one;
    `step` runs one block of the filter with the cut-off given and returns its output. */
template <typename Step>
double cutoffGlideTime (float rate, Step&& step)
{
    const int before = blocksFor (0.2, rate), total = before + blocksFor (0.3, rate);
    std::vector<double> level;
    for (int b = 0; b < total; ++b)
    {
        float x[kBlockSamples];
        sineBlock (x, 2000.0, rate, b, 0.1f);
        const float* y = step (x, b < before ? 0.3f : 0.7f);
        if (b >= before - 1)
            level.push_back (dsptest::decibels (krmtest::rms (y, kBlockSamples) + 1e-9));
    }
    const double mid = 0.5 * (level.front() + level.back());
    return level.back() > level.front() + 6.0 ? crossingTime (level, 1000.0 * kBlockSamples / rate, mid, true) : NAN;
}

double drumFilterGlide (float rate)
{
    ModuleRig rig (kModuleDualStereoFilter, kSlotFirstDualStereoFilter, 0, { { 7, word (0.3f) }, { 8, 0 } });
    AtRate at (rate);
    float frames[4 * kBlockSamples] = {};
    return cutoffGlideTime (rate, [&] (const float* x, float position) {
        rig.values().setFloat (kDualFilterFirstA + kDualFilterFrequencyOffset, position);
        for (int i = 0; i < kBlockSamples; ++i)
            frames[4 * i] = x[i];
        processDualStereoFilter (*rig.module, frames);
        return dualStereoFilterOutput (*rig.module, 0);
    });
}

double voiceFilterGlide (float rate)
{
    AtRate at (rate);
    ModuleRig rig (kModuleFilter, slotOf (kModuleFilter), 0, { { 5, 0 }, { 7, word (0.3f) }, { 8, 0 } });
    auto audio = krmtest::audioSignal();
    InputList in;
    in.add (0, audio.get());
    return cutoffGlideTime (rate, [&] (const float* x, float position) {
        rig.values().setFloat (kFilterFrequency, position);
        std::copy (x, x + kBlockSamples, audio->storage);
        rig.process (in);
        return (const float*) rig.audio (0);
    });
}

/** Envelope: the time (ms) from the gate opening until the level reaches 90 % (attack
    100 ms), or from the gate closing until it falls below 10 % (release 200 ms). */
double envelopeTime (float rate, bool release)
{
    AtRate at (rate);
    const auto timeWord = [] (float ms) { return word (envelopeTimeToPosition (ms / 13800.0f)); };
    ModuleRig rig (kModuleEnvelope, slotOf (kModuleEnvelope), 0,
                   { { 3, 0 }, { 8, timeWord (100.0f) }, { 10, timeWord (200.0f) }, { 11, kFull }, { 13, kFull } });
    auto gate = krmtest::controlSignal (0.0f);
    InputList in;
    in.add (0, gate.get());
    const int closeAt = blocksFor (0.3, rate);
    std::vector<double> level;
    for (int b = 0; b < blocksFor (0.8, rate); ++b)
    {
        std::fill (gate->storage, gate->storage + 4, b >= 1 && b < closeAt ? 1.0f : 0.0f);
        rig.process (in);
        if (b < (release ? closeAt : 1))
            continue;
        for (int k = 3; k >= 0; --k) // value 3 is the first quarter of the block
            level.push_back (rig.output (0).values[k] + 0.5);
    }
    const double quarter = 1000.0 * kBlockSamples / 4.0 / rate;
    return release ? crossingTime (level, quarter, 0.1, false) : crossingTime (level, quarter, 0.9, true);
}

/** Lfo: its sine's rate (Hz), from the first to the last rising zero crossing over 4 s. */
double lfoRate (float rate)
{
    AtRate at (rate);
    ModuleRig rig (kModuleLfo, slotOf (kModuleLfo), 0, { { 8, word (0.6f) }, { 9, 2 }, { 11, 0 } });
    InputList in;
    const double block = (double) kBlockSamples / rate;
    std::vector<double> crossings;
    double previous = 0.0;
    for (int b = 0; b < blocksFor (4.0, rate); ++b)
    {
        rig.process (in);
        const double v = rig.output (0).values[0];
        if (b > 0 && previous < 0.0 && v >= 0.0)
            crossings.push_back (((double) (b - 1) + -previous / (v - previous)) * block);
        previous = v;
    }
    if (crossings.size() < 3)
        return NAN;
    return (double) (crossings.size() - 1) / (crossings.back() - crossings.front());
}

/** Karplus-Strong: the pitch (Hz) of a string set to 440 Hz, plucked once. */
double stringPitch (float rate)
{
    AtRate at (rate);
    return krmtest::pluckedStringPitch (440.0, 440.0);
}

/** Sample oscillator: the pitch (Hz) of a 200 Hz tone recorded at 44.1 kHz, played at
    pitch 0 by a server running at the rate. */
double samplePitch (float rate)
{
    SampleServer server (rate);
    krmtest::SampleFileContent content;
    content.encoding = krmtest::SampleEncoding::float32;
    content.samples = { krmtest::tone (44100, 200.0, 44100.0, 0.5f) };
    const juce::File file = krmtest::writeSampleFile (platform::processTempFolder().getChildFile ("sample-rates"),
                                                      "tone.wav", krmtest::wavBytes (content));
    krmtest::CountingListener listener;
    if (! server.loadSampleIntoSlot (0, 0, 0, 0, new juce::FileInputStream (file), nullptr, &listener)
        || ! krmtest::waitFor ([&] { return listener.total() == 1; }))
        return NAN;
    float left[kBlockSamples] = {}, right[kBlockSamples] = {};
    SampleOscillatorCore oscillator;
    oscillator.init (&server, 0, 100, 0, 0, left, right);
    std::vector<float> played;
    for (int b = 0; b < blocksFor (0.5, rate); ++b)
    {
        SampleOscillatorInputs in;
        in.gateConnected = true;
        in.gateOpened = b == 0;
        oscillator.process (&server, in, left, nullptr);
        played.insert (played.end(), left, left + kBlockSamples);
    }
    oscillator.destroy (&server);
    return dsptest::rms (played) > 0.05 ? dsptest::zeroCrossingFrequency (played, rate) : NAN;
}

/** Keyboard: the time (ms) a glide from note 60 to 72 takes to cover 90 % of the way,
    in the smooth glide mode (glide time 1) or the stepped one (glide time 0.5). */
double glideTime (float rate, int mode)
{
    AtRate at (rate);
    const KernelGlobals& g = krmtest::sharedContext().globals;
    KeyboardState keyboard;
    keyboard.pitch = keyboard.glideValue = 60.0f;
    keyboard.targetNote = 72.0f;
    std::vector<double> pitch { 60.0 };
    for (int b = 0; b < blocksFor (0.1, rate); ++b)
    {
        keyboard.glide (mode, mode == kGlideSmooth ? 1.0f : 0.5f, g.mMsPerSample, g.mSampleRate);
        pitch.push_back (keyboard.pitch);
    }
    return crossingTime (pitch, g.mBlockDurationMs, 60.0 + 0.9 * 12.0, true);
}

struct RateRow
{
    const char* what;
    const char* unit;
    double tolerance;              ///< how far from the 44.1 kHz value any other rate may be
    double low, high;              ///< where the 44.1 kHz value must lie (it sounds as made)
    std::function<double (float)> measure;
    bool cents = false;            ///< compare in cents rather than in the unit
};
} // namespace

TEST (SampleRates, EveryModuleTypeKeepsItsTimesAndFrequenciesAtEveryRate)
{
    ASSERT_TRUE (krmtest::sharedContext().ready);
    const RateRow rows[] = {
        { "oscillator pitch, note 36", "Hz", 1.0, 60.0, 70.0, [] (float r) { return oscillatorFrequency (r, 36); }, true },
        { "oscillator pitch, note 96", "Hz", 1.0, 1900.0, 2200.0, [] (float r) { return oscillatorFrequency (r, 96); }, true },
        { "oscillator frequency glide to 90 % of an octave", "ms", 0.25, 0.5, 5.0, [] (float r) { return oscillatorGlide (r, false); } },
        { "oscillator width glide to 90 %", "ms", 0.25, 1.0, 10.0, [] (float r) { return oscillatorGlide (r, true); } },
        { "oscillator pink noise, 200-400 Hz", "dB", 1.0, -60.0, -10.0, [] (float r) { return pinkNoiseOctave (r, 200.0); } },
        { "oscillator pink noise, 3.2-6.4 kHz", "dB", 1.0, -60.0, -10.0, [] (float r) { return pinkNoiseOctave (r, 3200.0); } },
        { "voice filter gain at its cut-off", "dB", 1.0, -12.0, -1.0, voiceFilterCutoffGain },
        { "voice filter cut-off glide, halfway", "ms", 0.5, 1.0, 60.0, voiceFilterGlide },
        { "drum filter cut-off glide, halfway", "ms", 0.5, 1.0, 60.0, drumFilterGlide },
        { "drum filter gain at its cut-off", "dB", 1.0, -12.0, -1.0, drumFilterCutoffGain },
        { "master filter gain at its cut-off", "dB", 1.0, -12.0, -1.0, masterFilterCutoffGain },
        { "envelope attack to 90 %", "ms", 0.5, 40.0, 100.0, [] (float r) { return envelopeTime (r, false); } },
        { "envelope release to 10 %", "ms", 0.5, 60.0, 200.0, [] (float r) { return envelopeTime (r, true); } },
        { "lfo rate", "Hz", 0.005, 0.05, 50.0, lfoRate },
        { "Karplus-Strong pitch, 440 Hz", "Hz", 4.0, 430.0, 450.0, stringPitch, true },
        { "sample pitch, a 200 Hz tone", "Hz", 1.0, 199.0, 201.0, samplePitch, true },
        { "smooth glide to 90 %", "ms", 0.3, 2.0, 20.0, [] (float r) { return glideTime (r, kGlideSmooth); } },
        { "stepped glide to 90 % (whole notes, one block apart)", "ms", 0.75, 5.0, 40.0, [] (float r) { return glideTime (r, kGlideStepped); } },
    };
    for (const auto& row : rows)
    {
        const double reference = row.measure (kReference);
        ASSERT_GE (reference, row.low) << row.what << " at 44.1 kHz, " << row.unit;
        ASSERT_LE (reference, row.high) << row.what << " at 44.1 kHz, " << row.unit;
        for (float rate : kOtherRates)
        {
            const double value = row.measure (rate);
            if (row.cents)
                EXPECT_NEAR (krmtest::cents (value, reference), 0.0, row.tolerance)
                    << row.what << " at " << rate << " Hz: " << value << " " << row.unit << ", 44.1 kHz " << reference;
            else
                EXPECT_NEAR (value, reference, row.tolerance * (std::string (row.unit) == "Hz" ? reference : 1.0))
                    << row.what << " at " << rate << " Hz: " << value << " " << row.unit << ", 44.1 kHz " << reference;
        }
    }
}
