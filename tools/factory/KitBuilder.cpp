#include "tools/factory/KitBuilder.h"

#include "engine/model/ConverterCurves.h"
#include "engine/model/ProgramLayout.h"
#include "kernel/KRMEffectSlotTables.h"
#include "kernel/KRMParameterIds.h"
#include "platform/Platform.h"
#include "plugin/HostParameterMap.h"
#include "presets/KRMImageBlocks.h"
#include "presets/KRMPresetManager.h"

#include <cmath>

namespace VELTRUM
{
namespace factory
{
namespace
{
// Parameter ids of a drum's mixer strip, of the effect types and of the
// effect slots' controls (12 each: drums' first and second inserts, then
// return 1, return 2, master 1, master 2).
constexpr int kVolumeFirst = 39, kPanFirst = 57, kSend1First = 73, kSend2First = 89;
constexpr int kTopEffectTypeFirst = 832, kInsertTypeFirst = 836;
constexpr int kReturn1Controls = KRMParameterIds::kReturn1First, kMaster1Controls = KRMParameterIds::kMaster1First;

// Answers for the kit presets as the product's preset manager would (its
// attribute registry), without a library scan behind it.
struct FactoryOwner final : VeltrumPresetManagerInterface
{
    void presetAttributesChanged (VeltrumPreset*) override {}
    void presetNameChanged (VeltrumPreset*) override {}
    void presetSaved (VeltrumPreset*) override {}
    void presetLoaded (VeltrumPreset*) override {}
    void presetModifiedChanged (VeltrumPreset*) override {}
    bool isMultiValueAttribute (const juce::String& name) const override { return registry.isMultiValue (name); }
    bool isSavedAttribute (const juce::String& name) const override { return registry.isSaved (name); }

    PresetAttributeRegistry registry = KRMPresetManager::makeProductRegistry();
};

FactoryOwner& factoryOwner()
{
    static FactoryOwner owner;
    return owner;
}
} // namespace

int positionWord (double x) { return (int) std::lround (juce::jlimit (0.0, 1.0, x) * kFull); }

int envelopeTimeWord (double milliseconds)
{
    return positionWord (envelopeTimeToPosition ((float) (milliseconds / 13800.0)));
}

int coarseWord (int semitones)
{
    // The converter truncates (x - 0.5) * 48 towards zero: aim at the middle of the step.
    const double s = juce::jlimit (-24, 23, semitones);
    return positionWord (0.5 + (s + (s < 0 ? -0.5 : 0.5)) / 48.0);
}

KitBuilder::KitBuilder (const juce::String& name, const juce::String& id, int defaultGeneratorKind)
    : mName (name), mId (id)
{
    // The handler's preference file is a private scratch file: the generator
    // never touches the user's settings.
    mPrefsFile = platform::processTempFolder().getNonexistentChildFile ("factory-prefs", ".prefs");
    mHandler = std::make_unique<KRMParameterHandler> (0, mPrefsFile);
    mChunk = std::make_unique<KRMPresetChunkManager> (mHandler.get());
    mChunk->loadDefaults();
    mMap = std::make_unique<HostParameterMap> (nullptr);
    mMap->setChunkManager (this);
    for (int d = 0; d < kDrums; ++d)
        program (d).loadDefaultPatch (defaultGeneratorKind);
}

KitBuilder::~KitBuilder()
{
    mMap.reset();
    mChunk.reset();
    mHandler.reset();
    mPrefsFile.deleteFile();
}

void KitBuilder::setDrum (int drum, const DrumInfo& info)
{
    // Kind and generator are the kit's drum attributes; the instrument reads
    // its parameters 2464-2495 from them.
    mDrums[(size_t) drum] = info;
}

void KitBuilder::setDrumAttribute (int drum, const juce::String& name, const juce::String& value)
{
    mDrumAttributes[(size_t) drum].push_back ({ name, value });
}

void KitBuilder::setValue (int id, float value)
{
    mHandler->setParameter (id, value);
    if (! KRMPresetChunkManager::isValidHostParameterIndex (id))
        return;
    ParameterTarget targets[kMaxParameterTargets] {};
    int displayIndex = 0, displayType = 0;
    float displayValue = 0.0f;
    mMap->resolveHostParameterTargets (id, value, targets, displayIndex, displayValue, displayType);
    for (int i = 0; i < HostParameterMap::countAppliedTargets (targets); ++i)
    {
        const auto& t = targets[i];
        if (t.kind != ParameterTarget::kModuleParameter)
            continue;
        if (t.program == 0)
            project().setModuleWord (t.moduleSlot, t.parameterIndex, t.value);
        else if (t.program >= 1 && t.program <= kDrums)
            program (t.program - 1).setModuleWord (t.moduleSlot, t.parameterIndex, t.value);
    }
}

void KitBuilder::setMix (int drum, float volume, float pan, float send1, float send2)
{
    setValue (kVolumeFirst + drum, volume);
    setValue (kPanFirst + drum, pan);
    setValue (kSend1First + drum, send1);
    setValue (kSend2First + drum, send2);
}

void KitBuilder::setReturnLevels (float return1, float return2)
{
    // The main mixer's inputs 16 and 17 are the returns; their volumes follow the drums'.
    setValue (kVolumeFirst + kDrums, return1);
    setValue (kVolumeFirst + kDrums + 1, return2);
}

void KitBuilder::setMasterGain (float gain)
{
    // The master level word is an envelope-curve position; the output stage doubles it.
    setValue (KRMParameterIds::kMainVolume, envelopeTimeToPosition (0.5f * gain));
}

const int16_t* KitBuilder::getProgramModuleBlock (int drum, int slot)
{
    int length = 0;
    return drum >= 0 && drum < kDrums ? program (drum).getModuleBlock (slot, length) : nullptr;
}

void KitBuilder::setInsertEffect (int drum, int effect, int type, float mix)
{
    int16_t* block = program (drum).getEffectBlock (effect);
    imageblocks::initEffectBlock (block, effect, type, kSectionProgram);
    // The type parameter holds the hosted block's type-and-instance word.
    mHandler->setParameter (kInsertTypeFirst + 16 * effect + drum, (float) block[11]);
    const int controls = (effect == 0 ? KRMParameterIds::kInsert1First : KRMParameterIds::kInsert2First)
                         + KRMParameterIds::kEffectControls * drum;
    setValue (controls + fx::kDryWetControl, mix);
}

void KitBuilder::setTopEffect (int effect, int type, float mix)
{
    int16_t* block = project().getModuleBlock (kSlotFirstTopEffect + effect);
    imageblocks::initEffectBlock (block, effect, type, kSectionTop);
    mHandler->setParameter (kTopEffectTypeFirst + effect, (float) block[11]);
    // Top effects 0/1 are the master pair, 2/3 the returns.
    const int controls = effect < 2 ? kMaster1Controls + KRMParameterIds::kEffectControls * effect
                                    : kReturn1Controls + KRMParameterIds::kEffectControls * (effect - 2);
    setValue (controls + fx::kDryWetControl, mix);
}

void KitBuilder::setTopEffectWord (int effect, int hostedWord, double position)
{
    project().getModuleBlock (kSlotFirstTopEffect + effect)[fx::kControlWordOffset + hostedWord] = (int16_t) positionWord (position);
}

void KitBuilder::setTopEffectSwitch (int effect, int hostedWord, bool on)
{
    project().getModuleBlock (kSlotFirstTopEffect + effect)[fx::kControlWordOffset + hostedWord] = on ? 1 : 0;
}

std::unique_ptr<KRMPreset> KitBuilder::makePreset (const juce::File& file) const
{
    auto preset = std::make_unique<KRMPreset> (&factoryOwner(), file, KRMPresetManager::kPresetType);
    preset->setUniqueId (mId);
    preset->rename (mName);
    preset->setAttribute (krmattr::kProductPreset, "True", false);
    preset->setAttribute (krmattr::kFactUser, krmattr::kFactory, false);
    for (const auto& a : mKitAttributes)
        preset->setAttribute (a.first, a.second, false);
    for (int d = 0; d < kDrums; ++d)
    {
        const auto& info = mDrums[(size_t) d];
        preset->setDrumAttribute (d, "Drum_name", info.name, false);
        preset->setDrumAttribute (d, "Drum", juce::String (info.kind), false);
        preset->setDrumAttribute (d, krmattr::kGenerator, info.generator, false);
        for (const auto& a : mDrumAttributes[(size_t) d])
            preset->setDrumAttribute (d, a.first, a.second, false);
    }
    preset->setLibraryFolder (file.getParentDirectory().getParentDirectory().getParentDirectory());
    return preset;
}

bool KitBuilder::write (const juce::File& library, juce::String& error)
{
    const auto file = KRMPreset::presetFolderIn (library, false, mName).getChildFile (mName + KRMPresetManager::kPresetExtension);
    if (! createDirectoryRecursively (file.getParentDirectory()))
    {
        error = "cannot create the folder " + file.getParentDirectory().getFullPathName();
        return false;
    }
    // Blocks written word by word (voices, effect words) win over the values
    // they were built past: at a load the values are sent after the blocks.
    mChunk->matchValuesToBlocks();
    auto preset = makePreset (file);
    if (! preset->saveAs (mChunk.get(), file))
    {
        error = "cannot write " + file.getFullPathName() + ": " + preset->getLastProblem();
        return false;
    }
    return true;
}

} // namespace factory
} // namespace VELTRUM
