#include "presets/KRMImageBlocks.h"

#include "engine/ModuleTypes.h"
#include "engine/ParameterBlocks.h"
#include "presets/defaults/DefaultRecords.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace VELTRUM
{
namespace imageblocks
{
namespace
{
// Current block lengths by type (0 where a type has no block of its own).
int lengthOf (int type) noexcept
{
    switch (type)
    {
        case kModuleKeyTrigg: return 6;
        case kModuleKeyboard: return 40;
        case kModuleOscillator: return 23;
        case kModuleFilter: return 18;
        case kModuleDualStereoFilter: return 21;
        case kModuleEnvelope: return 20;
        case kModuleVca: return 10;
        case kModuleLfo: return 19;
        case kModuleMiniMixer: return 12;
        case kModuleReverb2: return 12;
        case kModuleRingMod: return 18;
        case kModuleBodShift: return 12;
        case kModuleBypass: return 7;
        case kModuleBitCrusher: return 12;
        case kModuleChorus: return 16;
        case kModuleDelay: return 21;
        case kModuleReverb: return 16;
        case kModulePlateReverb: return 15;
        case kModuleDistortion: return 18;
        case kModuleMixer20: return 85;
        case kModuleParamEQ: return 24;
        case kModuleAnalogDualPhaser: return 30;
        case kModuleProgramHeader: return 27;
        case kModuleProgInputs: return 8;
        case kModuleEffect: return 40;
        case kModuleGlobalKernelLevels: return 7;
        case kModuleFakeSource: return 7;
        case kModuleSampleServerSettings: return 10;
        case kModuleFakeDestination: return 7;
        case kModuleCompressor: return 14;
        case kModuleGlobalKernelSettings: return 10;
        case kModuleCVModulator: return 10;
        case kModuleStereoFilter: return 14;
        case kModuleSampleOscillator: return 15;
        case kModuleKarplusStrong: return 11;
        case kModuleSpringMass: return 32;
        case kModuleKRMProgSpec: return 340;
        case kModuleKRMTopSpec: return 25;
        case kModuleBeatRepeater: return 12;
        case kModuleMDADegrade: return 13;
        case kModuleMDAFlanger: return 11;
        case kModuleMDARoundPanner: return 9;
        case kModuleMDASubBass: return 11;
        case kModuleMDALimiter: return 12;
        default: return 0;
    }
}
} // namespace

int currentBlockVersion (int type) noexcept { return currentModuleBlockVersion (type); }

int currentBlockLength (int type) noexcept { return lengthOf (type); }

bool initDefaultBlock (int16_t* block, int type, int instance, int level) noexcept
{
    if (lengthOf (type) == 0)
        return false;
    return initModuleBlockByType (block, type, instance, level);
}

void initEffectBlock (int16_t* block, int instance, int effectCode, int level) noexcept
{
    VELTRUM::initEffectBlock (block, instance, effectCode, level);
}

void initEmptyMacroAssignment (int16_t* record) noexcept { initParameterAssignRecord (record); }

bool upgradeStoredBlock (int type, int level, int instance, int storedVersion,
                         const int16_t* stored, int storedWords, int16_t* dest, int destWords) noexcept
{
    // The conversions read fixed positions of the stored block and copy up to
    // its stated length: hand them a zero-padded copy whose stated length is
    // no longer than what the image holds and what the slot takes, and let
    // them write into a scratch copy of the slot.
    constexpr int kScratch = 512;
    std::array<int16_t, kScratch> in {};
    std::array<int16_t, kScratch> out {};
    const int inWords = std::min ({ storedWords, destWords, kScratch });
    std::memcpy (in.data(), stored, sizeof (int16_t) * (size_t) std::min (storedWords, kScratch));
    if (storedWords >= 3)
        in[2] = (int16_t) inWords;
    std::memcpy (out.data(), dest, sizeof (int16_t) * (size_t) destWords);

    const bool converted = upgradeModuleBlock (type, level, instance, storedVersion,
                                               currentModuleBlockVersion (type), in.data(), out.data(), inWords);
    std::memcpy (dest, out.data(), sizeof (int16_t) * (size_t) destWords);
    dest[2] = (int16_t) destWords;
    return converted;
}

} // namespace imageblocks
} // namespace VELTRUM
