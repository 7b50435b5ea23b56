#pragma once
// Default parameter blocks and the small records inside them: the state of a
// reset program, of a module added to a patch and of a new effect slot.
// Every block is a run of signed 16-bit words:
//   word 0 = current block version << 8 | level (0 voice, 1 program, 2 top,
//            3 an effect inside an Effect slot)
//   word 1 = module type << 8 | instance
//   word 2 = length in words, header included
//   word 3 = synth type / valid: -1 in every default but ProgramHeader (0)
//            and the Effect slot (1)
// Each initialiser writes exactly its block's length; the caller provides room.

#include <cstdint>

namespace VELTRUM
{

/** Current block version by module type 0..92 (255 where a type has no block),
    packed four bytes to a word; read as unsigned bytes. */
extern const uint32_t kModuleBlockVersionTable[24];
/** The current block version of a type; 255 for types without a block and outside 0..92. */
int currentModuleBlockVersion (int type) noexcept;

/** Default block lengths (words) of the block types written here. */
namespace DefaultBlockLength
{
constexpr int kKeyboard = 40, kOscillator = 23, kFilter = 18, kDualStereoFilter = 21, kEnvelope = 20,
              kVca = 10, kMiniMixer = 12, kReverb2 = 12, kBodShift = 12, kBypass = 7, kBitCrusher = 12,
              kChorus = 16, kDelay = 21, kReverb = 16, kPlateReverb = 15, kDistortion = 18, kMixer20 = 85,
              kParamEQ = 24, kAnalogDualPhaser = 30, kProgramHeader = 27, kGlobalKernelLevels = 7,
              kSampleServerSettings = 10, kCompressor = 14, kGlobalKernelSettings = 10, kStereoFilter = 14,
              kSampleOscillator = 15, kKRMProgSpec = 340, kKRMTopSpec = 25, kBeatRepeater = 12,
              kMDADegrade = 13, kMDAFlanger = 11, kMDARoundPanner = 9, kMDASubBass = 11, kMDALimiter = 12,
              kEffect = 40;
}

/** Largest effect block that fits an Effect slot (words 10-39). */
constexpr int kMaxHostedEffectLength = 30;

/** Writes the four header words of a block. */
void writeModuleBlockHeader (int16_t* block, int type, int instance, int level, int length, int word3) noexcept;

// Block initialisers: (block, instance, level), each writing the whole block.
void initKeyboardBlock (int16_t* block, int instance, int level) noexcept;
void initOscillatorBlock (int16_t* block, int instance, int level) noexcept;
void initFilterBlock (int16_t* block, int instance, int level) noexcept;
void initDualStereoFilterBlock (int16_t* block, int instance, int level) noexcept;
void initEnvelopeBlock (int16_t* block, int instance, int level) noexcept;
void initVcaBlock (int16_t* block, int instance, int level) noexcept;
void initMiniMixerBlock (int16_t* block, int instance, int level) noexcept;
void initReverb2Block (int16_t* block, int instance, int level) noexcept;
void initBodShiftBlock (int16_t* block, int instance, int level) noexcept;
void initBypassBlock (int16_t* block, int instance, int level) noexcept;
void initBitCrusherBlock (int16_t* block, int instance, int level) noexcept;
void initChorusBlock (int16_t* block, int instance, int level) noexcept;
void initDelayBlock (int16_t* block, int instance, int level) noexcept;
void initReverbBlock (int16_t* block, int instance, int level) noexcept;
void initPlateReverbBlock (int16_t* block, int instance, int level) noexcept;
void initDistortionBlock (int16_t* block, int instance, int level) noexcept;
void initMixer20Block (int16_t* block, int instance, int level) noexcept;
void initParamEQBlock (int16_t* block, int instance, int level) noexcept;
void initAnalogDualPhaserBlock (int16_t* block, int instance, int level) noexcept;
void initProgramHeaderBlock (int16_t* block, int instance, int level) noexcept;
void initGlobalKernelLevelsBlock (int16_t* block, int instance, int level) noexcept;
void initSampleServerSettingsBlock (int16_t* block, int instance, int level) noexcept;
void initCompressorBlock (int16_t* block, int instance, int level) noexcept;
void initGlobalKernelSettingsBlock (int16_t* block, int instance, int level) noexcept;
void initStereoFilterBlock (int16_t* block, int instance, int level) noexcept;
void initSampleOscillatorBlock (int16_t* block, int instance, int level) noexcept;
void initKRMProgSpecBlock (int16_t* block, int instance, int level) noexcept;
void initKRMTopSpecBlock (int16_t* block, int instance, int level) noexcept;
void initBeatRepeaterBlock (int16_t* block, int instance, int level) noexcept;
void initMDADegradeBlock (int16_t* block, int instance, int level) noexcept;
void initMDAFlangerBlock (int16_t* block, int instance, int level) noexcept;
void initMDARoundPannerBlock (int16_t* block, int instance, int level) noexcept;
void initMDASubBassBlock (int16_t* block, int instance, int level) noexcept;
void initMDALimiterBlock (int16_t* block, int instance, int level) noexcept;

/** The Effect slot (type 49, 40 words): words 0-9, then for the effect codes 10, 22,
    23, 24, 28, 29, 30, 32, 34, 40, 63 and 88-92 that effect's default block at word 10
    with level 3 and the same instance. Any other code leaves words 10-39 as they were.
    Returns true when an effect block was written. */
bool initEffectBlock (int16_t* block, int instance, int effectCode, int level) noexcept;

/** Writes the default block of a hosted effect type (level and instance as given);
    false, writing nothing, for a code that is not a hosted effect. */
bool initHostedEffectBlock (int16_t* block, int effectCode, int instance, int level) noexcept;

// Records inside blocks.
constexpr int kKeyZoneRecordLength = 8;
constexpr int kStereoFilterPairRecordLength = 7;
constexpr int kTopSpecSlotRecordLength = 6;
constexpr int kParameterAssignRecordLength = 14;
constexpr int kModuleCoordinateRecordLength = 5;
/** Macro assignments in a KRMProgSpec block: 6 macros x 4 targets, from word 4. */
constexpr int kMacroAssignmentCount = 24;

/** One Keyboard output group: 0, 127, 60, 16256, 1, 0, 60, 0. */
void initKeyZoneRecord (int16_t* record) noexcept;
/** One half of a DualStereoFilter: 8000, 4000, 0, 0, 0, 0, 0. */
void initStereoFilterPairRecord (int16_t* record) noexcept;
/** One KRMTopSpec live-pad slot: 0, -1, -1, -1, 0, 0. */
void initTopSpecSlotRecord (int16_t* record) noexcept;
/** The empty macro assignment: every word 0 except End (word 8) = 16256. */
void initParameterAssignRecord (int16_t* record) noexcept;
/** The empty editor coordinate record: -1 in every word. */
void initModuleCoordinateRecord (int16_t* record) noexcept;

} // namespace VELTRUM
