// The sample kit: sixteen drums whose samples the generator renders itself,
// three velocity layers each (soft, medium, hard: the harder the hit, the
// louder, brighter and snappier the layer), packed in the kit's own folder as
// Audio / "Drum"n / "Layer"m / file. Each drum plays them through the
// default sample patch.
#include "tools/factory/FactoryPatterns.h"
#include "tools/factory/KitDrums.h"
#include "tools/factory/KitBuilder.h"

#include "engine/model/ModuleTypes.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <random>

namespace VELTRUM
{
namespace factory
{
namespace
{
constexpr double kRate = 44100.0;
constexpr int kLayers = 3;

struct Partial
{
    double hertz;
    bool square;
    double level;
};

// A drum as a recipe for rendering: pitched partials with a pitch drop, noise
// through a one-pole band, and one amplitude envelope.
struct SampleRecipe
{
    int role;
    const char* name;
    int kind;
    const char* file;
    std::vector<Partial> partials;
    double dropRatio = 1.0;   // start pitch as a multiple of the partials' pitch
    double dropMs = 30.0;
    double toneDecayMs = 300.0;
    double noiseLevel = 0.0;
    double noiseDecayMs = 100.0;
    double noiseLowHz = 20.0, noiseHighHz = 16000.0;
    double attackMs = 0.5;
    double lengthMs = 600.0;
    int bursts = 1;           // a clap's rapid repeats
    float volume = 0.72f, pan = 0.5f, send1 = 0.0f;
};

std::vector<SampleRecipe> recipes()
{
    const std::vector<Partial> metal = { { 587.0, true, 0.3 }, { 845.0, true, 0.3 }, { 1253.0, true, 0.25 }, { 1722.0, true, 0.2 } };
    std::vector<SampleRecipe> r;
    r.push_back ({ kRoleKick, "Round Kick", kKindBassDrum, "kick", { { 52.0, false, 1.0 } }, 3.2, 40.0, 420.0, 0.2, 5.0,
                   1000.0, 12000.0, 0.5, 700.0, 1, 0.84f, 0.5f, 0.0f });
    r.push_back ({ kRoleSnare, "Dry Snare", kKindSnare, "snare", { { 190.0, false, 0.7 }, { 340.0, false, 0.35 } }, 1.3, 15.0,
                   90.0, 0.8, 200.0, 400.0, 11000.0, 0.5, 400.0, 1, 0.79f, 0.5f, 0.55f });
    r.push_back ({ kRoleClosedHat, "Closed Hat", kKindClosedHat, "hat_closed", metal, 1.0, 1.0, 40.0, 0.7, 45.0, 6000.0,
                   16000.0, 0.2, 150.0, 1, 0.79f, 0.58f, 0.0f });
    r.push_back ({ kRoleOpenHat, "Open Hat", kKindOpenHat, "hat_open", metal, 1.0, 1.0, 380.0, 0.7, 420.0, 6000.0, 16000.0,
                   0.2, 900.0, 1, 0.78f, 0.58f, 0.0f });
    r.push_back ({ kRoleClap, "Clap", kKindClap, "clap", {}, 1.0, 1.0, 1.0, 1.0, 160.0, 800.0, 2200.0, 0.5, 400.0, 3, 0.80f,
                   0.45f, 0.3f });
    r.push_back ({ kRoleLowTom, "Low Tom", kKindLowTom, "tom_low", { { 85.0, false, 1.0 } }, 1.6, 90.0, 480.0, 0.1, 20.0,
                   200.0, 5000.0, 0.5, 900.0, 1, 0.82f, 0.35f, 0.525f });
    r.push_back ({ kRoleMidTom, "Mid Tom", kKindMidTom, "tom_mid", { { 115.0, false, 1.0 } }, 1.6, 80.0, 400.0, 0.1, 20.0,
                   200.0, 5000.0, 0.5, 800.0, 1, 0.81f, 0.5f, 0.525f });
    r.push_back ({ kRoleHighTom, "High Tom", kKindHighTom, "tom_high", { { 155.0, false, 1.0 } }, 1.6, 70.0, 330.0, 0.1,
                   20.0, 200.0, 5000.0, 0.5, 700.0, 1, 0.82f, 0.65f, 0.525f });
    r.push_back ({ kRoleRim, "Rim", kKindRim, "rim", { { 1720.0, false, 0.6 }, { 480.0, true, 0.3 } }, 1.0, 1.0, 30.0, 0.3,
                   10.0, 1000.0, 8000.0, 0.1, 150.0, 1, 0.83f, 0.42f, 0.5f });
    r.push_back ({ kRoleCowbell, "Cowbell", kKindPercussion, "cowbell", { { 560.0, true, 0.4 }, { 835.0, true, 0.4 } }, 1.0,
                   1.0, 260.0, 0.0, 1.0, 20.0, 16000.0, 0.3, 600.0, 1, 0.78f, 0.62f, 0.0f });
    r.push_back ({ kRoleRide, "Ride", kKindRide, "ride", metal, 1.0, 1.0, 1600.0, 0.4, 1800.0, 3000.0, 16000.0, 0.3, 3000.0,
                   1, 0.79f, 0.7f, 0.5f });
    r.push_back ({ kRoleCrash, "Crash", kKindCrash, "crash", metal, 1.0, 1.0, 1200.0, 0.9, 2400.0, 2500.0, 16000.0, 1.0,
                   3500.0, 1, 0.78f, 0.3f, 0.55f });
    r.push_back ({ kRoleShaker, "Shaker", kKindPercussion, "shaker", {}, 1.0, 1.0, 1.0, 0.8, 70.0, 5000.0, 14000.0, 20.0,
                   200.0, 1, 0.80f, 0.66f, 0.0f });
    r.push_back ({ kRolePerc1, "Conga", kKindPercussion, "conga", { { 230.0, false, 1.0 } }, 1.15, 20.0, 240.0, 0.05, 10.0,
                   1000.0, 8000.0, 0.5, 500.0, 1, 0.82f, 0.38f, 0.5f });
    r.push_back ({ kRolePerc2, "Clave", kKindPercussion, "clave", { { 2480.0, false, 1.0 } }, 1.0, 1.0, 45.0, 0.0, 1.0,
                   20.0, 16000.0, 0.1, 150.0, 1, 0.84f, 0.6f, 0.5f });
    r.push_back ({ kRolePerc3, "Laser", kKindEffect, "laser", { { 140.0, false, 1.0 } }, 8.0, 120.0, 300.0, 0.0, 1.0, 20.0,
                   16000.0, 0.5, 600.0, 1, 0.81f, 0.5f, 0.0f });
    return r;
}

// A file holds its drum's whole decay: it runs until the slower of the tone
// and the noise has fallen some 61 dB (seven time constants), at most
// kLongestMs; a drum that would ring longer decays faster to fit. The last
// tenth of the file then closes the little that is left smoothly.
constexpr double kTimeConstantsPerFile = 7.0;
constexpr double kLongestMs = 5000.0;
constexpr double kEndShare = 0.1;

struct Decays
{
    double toneMs, noiseMs, lengthMs;
};

Decays decaysOf (const SampleRecipe& r)
{
    const double tone = r.partials.empty() ? 0.0 : r.toneDecayMs;
    const double noise = r.noiseLevel > 0.0 ? r.noiseDecayMs : 0.0;
    const double bursts = r.bursts > 1 ? 11.0 * (r.bursts - 1) : 0.0;
    const double natural = r.attackMs + bursts + kTimeConstantsPerFile * std::max (tone, noise);
    const double scale = natural > kLongestMs ? (kLongestMs - r.attackMs - bursts) / (natural - r.attackMs - bursts) : 1.0;
    return { r.toneDecayMs * scale, r.noiseDecayMs * scale, std::max (r.lengthMs, std::min (natural, kLongestMs)) };
}

// One layer of a drum: layer 0 soft and dark, layer 2 hard and bright.
juce::AudioBuffer<float> renderLayer (const SampleRecipe& r, int layer, uint32_t seed)
{
    const double hardness = (layer + 1) / (double) kLayers; // 1/3, 2/3, 1
    const Decays decays = decaysOf (r);
    const int frames = (int) (decays.lengthMs * kRate / 1000.0);
    const double endFrames = std::max (0.02 * kRate, kEndShare * frames);
    juce::AudioBuffer<float> out (2, frames);
    out.clear();
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> white (-1.0f, 1.0f);

    std::vector<double> phases (r.partials.size(), 0.0);
    const double lowCoefficient = 1.0 - std::exp (-2.0 * M_PI * r.noiseLowHz / kRate);
    // A soft hit is darker: its noise band closes further.
    const double highHz = r.noiseHighHz * (0.4 + 0.6 * hardness);
    const double highCoefficient = 1.0 - std::exp (-2.0 * M_PI * highHz / kRate);
    const double toneBrightness = 1.0 - std::exp (-2.0 * M_PI * (2000.0 + 12000.0 * hardness) / kRate);
    double low = 0.0, high = 0.0, toneSmooth = 0.0;
    const double level = 0.25 + 0.65 * hardness; // the hard layer peaks near -1 dB
    const double burstSpacing = 0.011 * kRate;

    for (int i = 0; i < frames; ++i)
    {
        const double t = i / kRate;
        const double ms = 1000.0 * t;
        const double attack = r.attackMs > 0.0 ? std::min (1.0, ms / r.attackMs) : 1.0;
        const double drop = 1.0 + (r.dropRatio - 1.0) * std::exp (-ms / (r.dropMs * (0.7 + 0.3 * hardness)));
        double tone = 0.0;
        for (size_t p = 0; p < r.partials.size(); ++p)
        {
            phases[p] += 2.0 * M_PI * r.partials[p].hertz * drop / kRate;
            const double s = std::sin (phases[p]);
            tone += r.partials[p].level * (r.partials[p].square ? (s >= 0.0 ? 1.0 : -1.0) : s);
        }
        toneSmooth += toneBrightness * (tone - toneSmooth);
        tone = toneSmooth * std::exp (-ms / decays.toneMs);

        // Noise band: high-passed above noiseLow, low-passed below the layer's top.
        const double n = white (random);
        low += lowCoefficient * (n - low);
        high += highCoefficient * ((n - low) - high);
        double noiseEnvelope = std::exp (-ms / decays.noiseMs);
        if (r.bursts > 1)
        {
            // Rapid repeats before the tail, as hands meeting a few times.
            const int burst = (int) (i / burstSpacing);
            if (burst < r.bursts - 1)
                noiseEnvelope = std::exp (-1000.0 * (i - burst * burstSpacing) / kRate / 4.0);
            else
                noiseEnvelope = std::exp (-(ms - 1000.0 * (r.bursts - 1) * burstSpacing / kRate) / decays.noiseMs);
        }
        const double noise = r.noiseLevel * 2.5 * high * noiseEnvelope;
        // A half-cosine over the end takes the last of the decay to zero without a click.
        const double left = std::min (1.0, (frames - i) / endFrames);
        const double tail = 0.5 - 0.5 * std::cos (M_PI * left);
        const float v = (float) (level * attack * tail * std::tanh (tone + noise));
        out.setSample (0, i, v);
        out.setSample (1, i, v);
    }
    return out;
}

juce::String layerFolder (int drum, int layer)
{
    return "Audio" + juce::String (krmattr::kStoredSeparator) + "Drum" + juce::String (drum + 1)
           + krmattr::kStoredSeparator + "Layer" + juce::String (layer + 1);
}

juce::String layerFileName (const SampleRecipe& r, int layer)
{
    static const char* const kLayerNames[kLayers] = { "soft", "medium", "hard" };
    return juce::String (r.file) + "_" + kLayerNames[layer] + ".wav";
}

bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, juce::String& error)
{
    if (! createDirectoryRecursively (file.getParentDirectory()))
    {
        error = "cannot create the folder " + file.getParentDirectory().getFullPathName();
        return false;
    }
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> stream = std::make_unique<juce::FileOutputStream> (file);
    if (! static_cast<juce::FileOutputStream&> (*stream).openedOk())
    {
        error = "cannot write " + file.getFullPathName();
        return false;
    }
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), kRate, 2, 24, {}, 0));
    if (writer == nullptr)
    {
        error = "cannot make a WAV writer for " + file.getFullPathName();
        return false;
    }
    stream.release(); // the writer owns the stream now
    if (! writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()))
    {
        error = "cannot write the samples of " + file.getFullPathName();
        return false;
    }
    return true;
}
} // namespace

void buildSampleKit (KitBuilder& kit)
{
    kit.setKitAttribute ("Style", "House");
    kit.setKitAttribute ("Characteristics", "Bright");
    kit.setKitAttribute ("Characteristics", "Funky");
    for (const auto& r : recipes())
    {
        kit.setDrum (r.role, { r.name, r.kind, krmattr::kSample });
        for (int layer = 0; layer < kLayers; ++layer)
        {
            kit.setDrumAttribute (r.role, krmattr::samplePath (layer),
                                  layerFolder (r.role, layer) + krmattr::kStoredSeparator + layerFileName (r, layer));
            kit.setDrumAttribute (r.role, krmattr::samplePacked (layer), krmattr::kPackedInPreset);
        }
        kit.setMix (r.role, r.volume, r.pan, r.send1, 0.0f);
    }
    kit.setInsertEffect (kRoleSnare, 0, kModuleCompressor, 1.0f);
    setFactoryBusses (kit, kModulePlateReverb, 1.0f);
}

bool writeSampleKitAudio (const juce::File& presetFolder, juce::String& error)
{
    uint32_t seed = 1;
    for (const auto& r : recipes())
        for (int layer = 0; layer < kLayers; ++layer)
        {
            juce::StringArray parts;
            parts.addTokens (layerFolder (r.role, layer), krmattr::kStoredSeparator, {});
            juce::File folder = presetFolder;
            for (const auto& part : parts)
                folder = folder.getChildFile (part);
            if (! writeWav (folder.getChildFile (layerFileName (r, layer)), renderLayer (r, layer, seed++), error))
                return false;
        }
    return true;
}

} // namespace factory
} // namespace VELTRUM
