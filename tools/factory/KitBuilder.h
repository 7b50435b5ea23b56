// Builds one factory kit through the instrument's own stored forms: the chunk
// manager's project and 16 drum programs, the parameter values that the data
// image carries, and the kit preset's attributes (per drum its name, kind and
// generator). Mixer levels, panning and sends are set as parameter values and
// written into the top blocks through the host-parameter map, so the image
// and the values always agree. The kit is written as a preset file in the
// library layout: library / "Factory" / name / name + ".dat".
#pragma once

#include "plugin/HostParameterMap.h"
#include "plugin/KRMParameterHandler.h"
#include "plugin/KRMPresetChunkManager.h"
#include "presets/KRMPreset.h"

#include <juce_core/juce_core.h>

#include <array>
#include <memory>
#include <utility>
#include <vector>

namespace VELTRUM
{
namespace factory
{
constexpr int kDrums = KRMPreset::kNumDrums;
constexpr int kFull = 16256; // a module word at full scale

// The drum kinds of the "Drum" attribute (1-17).
enum DrumKind : int
{
    kKindBassDrum = 1, kKindSnare = 2, kKindClosedHat = 3, kKindOpenHat = 4, kKindHighTom = 5,
    kKindMidTom = 6, kKindLowTom = 7, kKindCrash = 8, kKindClap = 9, kKindRim = 10, kKindRide = 11,
    kKindPercussion = 13, kKindEffect = 15, kKindSynth = 17
};

// A module word for a position 0..1.
int positionWord (double x);
// The envelope time word for a time in milliseconds (0 .. 13.8 s).
int envelopeTimeWord (double milliseconds);
// The Oscillator's coarse word for a shift in whole semitones (-24..23).
int coarseWord (int semitones);

// What a kit preset says about one drum.
struct DrumInfo
{
    juce::String name;
    int kind = 0;
    juce::String generator; // "Analog", "Physical Model" or "Sample"
};

class KitBuilder final : private KRMPresetChunkAccess
{
public:
    // Programs start from the default patch of the generator kind.
    KitBuilder (const juce::String& name, const juce::String& id, int defaultGeneratorKind);
    ~KitBuilder();

    const juce::String& getName() const noexcept { return mName; }
    const juce::String& getId() const noexcept { return mId; }
    KRMPresetChunkManager& chunk() noexcept { return *mChunk; }
    KRMProgramPreset& program (int drum) { return *mChunk->getProgramPreset (drum + 1); }
    KRMProjectPreset& project() noexcept { return mChunk->getProjectPreset(); }
    KRMPatternRecallInfoReader& patterns() noexcept { return mChunk->getPatternStore(); }
    KRMParameterHandler& parameters() noexcept { return *mHandler; }

    void setDrum (int drum, const DrumInfo& info);
    const DrumInfo& getDrum (int drum) const { return mDrums[(size_t) drum]; }
    // A kit attribute ("Style", "Characteristics" ...).
    void setKitAttribute (const juce::String& name, const juce::String& value) { mKitAttributes.push_back ({ name, value }); }
    // A drum attribute besides name, kind and generator (sample paths ...).
    void setDrumAttribute (int drum, const juce::String& name, const juce::String& value);

    // A parameter value; its module targets (mixer levels, panning, sends,
    // master volume, effect controls) are written into the images too, by
    // the host-parameter map, as the instrument itself would.
    void setValue (int id, float value);
    // Mixer strip of a drum: volume 0..1 (fader position), pan 0..1, the two return sends 0..1.
    void setMix (int drum, float volume, float pan, float send1 = 0.0f, float send2 = 0.0f);
    // The returns' levels in the main mix (fader positions 0..1).
    void setReturnLevels (float return1, float return2);
    // The master gain as a factor (1 = unity).
    void setMasterGain (float gain);

    // Effect slots: a drum's insert (0/1) and the project's master (0/1) and
    // return (2/3) effects, at the type's defaults with the given dry/wet
    // mix 0..1 (an effect at 0 is not heard).
    void setInsertEffect (int drum, int effect, int type, float mix);
    void setTopEffect (int effect, int type, float mix);
    // A word of the hosted effect of a top slot (its own numbering, the
    // hosted block starting at word 0), set to a position 0..1.
    void setTopEffectWord (int effect, int hostedWord, double position);
    // A switch word of the hosted effect of a top slot, on (1) or off (0).
    void setTopEffectSwitch (int effect, int hostedWord, bool on);

    // Writes library / "Factory" / name / name + ".dat"; false with the reason.
    bool write (const juce::File& library, juce::String& error);
    // The preset as written (attributes and drum attributes), for the readers' checks.
    std::unique_ptr<KRMPreset> makePreset (const juce::File& file) const;

private:
    // What the host-parameter map reads of the kit.
    KRMParameterHandler* getParameterHandler() override { return mHandler.get(); }
    const int16_t* getProgramModuleBlock (int drum, int slot) override;
    const int16_t* getTopModuleBlock (int slot) override { return project().getModuleBlock (slot); }
    const float* getModuleValues (int program, int slot) override { return mChunk->getModuleValues (program, slot); }
    int getPatternLength (int bank, int pattern) override { return patterns().getPatternLength ((uint8_t) bank, (uint8_t) pattern); }

    juce::String mName, mId;
    juce::File mPrefsFile;
    std::unique_ptr<KRMParameterHandler> mHandler;
    std::unique_ptr<KRMPresetChunkManager> mChunk;
    std::unique_ptr<HostParameterMap> mMap;
    std::array<DrumInfo, kDrums> mDrums;
    std::vector<std::pair<juce::String, juce::String>> mKitAttributes;
    std::array<std::vector<std::pair<juce::String, juce::String>>, kDrums> mDrumAttributes;
};

// The factory kits; each fills a builder named and numbered by the caller.
void buildAnalogKit (KitBuilder& kit);
// The analog kit's drums, whose grooves move their hats' filters and the shaker's pan.
void buildMotionKit (KitBuilder& kit);
void buildPhysicalKit (KitBuilder& kit);
// The sample kit's programs and attributes; its samples are rendered by writeSampleKitAudio.
void buildSampleKit (KitBuilder& kit);
bool writeSampleKitAudio (const juce::File& presetFolder, juce::String& error);

} // namespace factory
} // namespace VELTRUM
