// The instrument's master tune and transpose (the top program's GlobalKernelSettings,
// converted as a stored block is) move every pitched source of a voice: the
// oscillator, the Karplus-Strong string, the spring-mass model and the sample
// oscillator, whether or not the drum follows the key.
#include "DspMeasures.h"
#include "ModuleRig.h"

#include "engine/dsp/DspCommon.h"
#include "engine/dsp/VoiceContext.h"
#include "engine/model/DefaultRecords.h"
#include "engine/runtime/ModuleRuntime.h"
#include "engine/samples/SampleServer.h"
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
constexpr int kFull = 16256;
constexpr float kRate = 44100.0f;

/** The top settings record, converted from a block with the transpose and tune words
    given, as the globals of the shared module context see it for the life of the scope. */
struct Tuning
{
    ModuleValueRecord record {};

    Tuning (int transposeWord, int tuneWord)
    {
        KernelGlobals& globals = krmtest::sharedContext().globals;
        std::vector<int16_t> block (DefaultBlockLength::kGlobalKernelSettings);
        initGlobalKernelSettingsBlock (block.data(), 0, kSectionTop);
        block[5] = (int16_t) transposeWord;
        block[6] = (int16_t) tuneWord;
        initModuleInstanceRecord (record.mHeader, 0, kSlotGlobalKernelSettings, &globals);
        loadModuleParameters (kModuleGlobalKernelSettings, block.data(), (int) block.size(), record,
                              ConverterGlobals::forSampleRate (kRate));
        globals.mSettingsRecord = &record;
    }
    ~Tuning() { krmtest::sharedContext().globals.mSettingsRecord = nullptr; }
};

/** The frequency (Hz) of the oscillator's default wave at its default pitch. */
double oscillatorPitch (double)
{
    ModuleRig rig (kModuleOscillator, slotOf (kModuleOscillator));
    InputList in;
    const auto out = rig.render (in, 600);
    const std::vector<float> steady (out.begin() + 4000, out.end());
    return dsptest::rms (steady) > 0.05 ? dsptest::zeroCrossingFrequency (steady, kRate) : NAN;
}

/** The pitch (Hz) of a string set to 220 Hz, plucked once (found near `expected`). */
double stringPitch (double expected) { return krmtest::pluckedStringPitch (220.0, expected); }

/** The frequency (Hz) of the spring-mass model's strongest mode after one strike. */
double springMassPitch (double)
{
    std::vector<std::pair<int, int>> words = { { 8, 0 }, { 12, 4000 }, { 13, kFull } };
    for (int j = 0; j < 6; ++j)
        words.push_back ({ 21 + 2 * j, 0 }); // plain springs: a linear model, its modes set by stiffness
    ModuleRig rig (kModuleSpringMass, slotOf (kModuleSpringMass), 0, words);
    AudioSignal excitation;
    InputList in;
    in.add (0, &excitation);
    std::fill (excitation.storage, excitation.storage + kBlockSamples, 0.0f);
    excitation.storage[0] = 1.0f;
    rig.process (in);
    excitation.storage[0] = 0.0f;
    const std::vector<float> out = rig.render (in, 65536 / kBlockSamples);
    if (krmtest::rms (out) < 1e-6)
        return NAN;
    const auto magnitude = dsptest::magnitudeSpectrum (out);
    size_t peak = 1;
    for (size_t k = 2; k + 1 < magnitude.size(); ++k)
        if (magnitude[k] > magnitude[peak])
            peak = k;
    // the peak between bins, from its neighbours' parabola
    const double a = magnitude[peak - 1], b = magnitude[peak], c = magnitude[peak + 1];
    const double offset = 0.5 * (a - c) / (a - 2.0 * b + c);
    return ((double) peak + offset) * kRate / (double) out.size();
}

/** The pitch (Hz) of a 200 Hz tone played at pitch 0 by the sample oscillator module. */
double samplePitch (double)
{
    static SampleServer server (kRate);
    static bool loaded = false;
    if (! loaded)
    {
        krmtest::SampleFileContent content;
        content.encoding = krmtest::SampleEncoding::float32;
        content.samples = { krmtest::tone (44100, 200.0, kRate, 0.5f) };
        const juce::File file = krmtest::writeSampleFile (platform::processTempFolder().getChildFile ("master-tuning"),
                                                          "tone.wav", krmtest::wavBytes (content));
        krmtest::CountingListener listener;
        // drum 2: the module rig's record names program 3
        loaded = server.loadSampleIntoSlot (2, 0, 0, 0, new juce::FileInputStream (file), nullptr, &listener)
              && krmtest::waitFor ([&] { return listener.total() == 1; });
    }
    if (! loaded)
        return NAN;
    KernelGlobals& globals = krmtest::sharedContext().globals;
    globals.mSampleServer = &server;
    std::vector<float> played;
    {
        ModuleRig rig (kModuleSampleOscillator, slotOf (kModuleSampleOscillator), 0, { { 7, 8128 } }); // pitch 0
        auto gate = krmtest::controlSignal (1.0f);
        InputList in;
        in.add (0, gate.get());
        played = rig.render (in, 300);
    }
    globals.mSampleServer = nullptr;
    return dsptest::rms (played) > 0.05 ? dsptest::zeroCrossingFrequency (played, kRate) : NAN;
}
} // namespace

TEST (MasterTuning, ReadsTheConvertedTuneAndTransposeAndHoldsThemInRange)
{
    struct Case { int transposeWord, tuneWord; float reference; int transpose; };
    const Case cases[] = {
        { 0, 8128, 440.0f, 0 },    { 12, 8128, 440.0f, 12 },  { -7, 0, 420.0f, -7 },
        { 0, kFull, 460.0f, 0 },   { 30000, 8128, 440.0f, 48 }, { -30000, 8128, 440.0f, -48 },
    };
    for (const auto& c : cases)
    {
        Tuning tuning (c.transposeWord, c.tuneWord);
        const MasterTuning t = masterTuning (&krmtest::sharedContext().globals);
        EXPECT_FLOAT_EQ (t.reference, c.reference) << c.transposeWord << " " << c.tuneWord;
        EXPECT_EQ (t.transpose, c.transpose) << c.transposeWord << " " << c.tuneWord;
    }
    // Before any settings (no record, or a cleared one) the instrument plays at A = 440 Hz.
    EXPECT_FLOAT_EQ (masterTuning (nullptr).ratio(), 1.0f);
    ModuleValueRecord cleared {};
    KernelGlobals globals;
    globals.mSettingsRecord = &cleared;
    EXPECT_FLOAT_EQ (masterTuning (&globals).reference, 440.0f);
    EXPECT_EQ (masterTuning (&globals).transpose, 0);
}

TEST (MasterTuning, MovesThePitchOfEveryKindOfDrumSource)
{
    ASSERT_TRUE (krmtest::sharedContext().ready);
    /** A pitch measure (its argument is where the pitch is expected, Hz) and how
        closely it follows: the string reads its delay by interpolation, the
        spring-mass model's soft spring knee pulls its modes a few cents, and the
        sample oscillator steps by the semitone table, linear between semitones. */
    struct Source { const char* name; std::function<double (double)> pitch; double cents; };
    const Source sources[] = {
        { "oscillator", oscillatorPitch, 1.0 },
        { "Karplus-Strong string", stringPitch, 3.0 },
        { "spring-mass model", springMassPitch, 6.0 },
        { "sample oscillator", samplePitch, 5.0 },
    };
    struct Setting { const char* name; int transposeWord, tuneWord; double ratio; };
    const Setting settings[] = {
        { "transpose +12", 12, 8128, 2.0 },
        { "transpose -12", -12, 8128, 0.5 },
        { "transpose +7", 7, 8128, std::pow (2.0, 7.0 / 12.0) },
        { "tune 460 Hz", 0, kFull, 460.0 / 440.0 },
    };
    for (const auto& source : sources)
    {
        double standard = NAN;
        {
            Tuning tuning (0, 8128); // A = 440 Hz, no transpose
            standard = source.pitch (220.0);
        }
        ASSERT_TRUE (std::isfinite (standard) && standard > 20.0) << source.name << " sounds";
        for (const auto& setting : settings)
        {
            Tuning tuning (setting.transposeWord, setting.tuneWord);
            const double moved = source.pitch (standard * setting.ratio);
            EXPECT_NEAR (krmtest::cents (moved, standard * setting.ratio), 0.0, source.cents)
                << source.name << ", " << setting.name << ": " << moved << " Hz against " << standard;
        }
    }
}
