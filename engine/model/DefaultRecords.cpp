/*
 * Builds default parameter blocks as runs of 16-bit words in storage the caller supplies. The
 * version table is worked out at compile time, and writeModuleBlockHeader looks each type up in it
 * to stamp the version into word 0. Block initialisers write that header first, then their default
 * words, either from word 4 or after a common three-word head from word 7. Blocks with repeated
 * parts call the small record initialisers at fixed strides. An effect slot is a block that holds
 * another: its own ten words come first, then initHostedEffectBlock picks the initialiser that
 * fills the nested block.
 */
#include "engine/model/DefaultRecords.h"

#include "tables/PackedTables.h"

#include <array>
#include <cstddef>

namespace VELTRUM
{

namespace
{
// Type ids used here (the engine's type enumeration holds the same numbers).
enum : int
{
    // These ids go into the high byte of word 1 and index the version table, so an id used here
    // has to lie in 0..92 to get a real version.
    tKeyboard = 2, tOscillator = 3, tFilter = 4, tDualStereoFilter = 5, tEnvelope = 6, tVca = 7,
    tMiniMixer = 9, tReverb2 = 10, tBodShift = 14, tBypass = 22, tBitCrusher = 23, tChorus = 24,
    tDelay = 28, tReverb = 29, tPlateReverb = 30, tDistortion = 32, tMixer20 = 33, tParamEQ = 34,
    tAnalogDualPhaser = 40, tProgramHeader = 45, tEffect = 49, tGlobalKernelLevels = 55,
    tSampleServerSettings = 59, tCompressor = 63, tGlobalKernelSettings = 64, tStereoFilter = 74,
    tSampleOscillator = 75, tKRMProgSpec = 84, tKRMTopSpec = 85, tBeatRepeater = 87,
    tMDADegrade = 88, tMDAFlanger = 89, tMDARoundPanner = 90, tMDASubBass = 91, tMDALimiter = 92
};

// Four versions share each 32-bit word, type t sitting in word t / 4 at bit 8 * (t % 4). Type 85,
// for example, lands in word 21, bits 8 to 15. The 24 words give 96 bytes, enough for types 0..92.
constexpr std::array<uint32_t, 24> makeVersionTable()
{
    std::array<uint32_t, 24> w {};
    // Every type starts at 255, the mark for no block, and the lists below overwrite those that
    // have one. Bytes 93 to 95 are never set and stay 0.
    for (int t = 0; t < 93; ++t)
        packByteInto (w, t, 255);
    // Clear the bytes first so that each version can be packed in with OR.
    auto set = [&w] (int type, int version) {
        // Without this clearing, ORing a version into a byte that already holds 255 would leave it
        // at 255.
        w[(size_t) (type / 4)] &= ~(0xffu << (8 * (type % 4)));
        packByteInto (w, type, version);
    };
    // Each list holds the types that share one version. A type belongs in a single list: if it
    // stood in two, the list applied later would win, since set replaces the whole byte.
    const int v1[] = { 1, 5, 8, 10, 13, 14, 22, 23, 24, 28, 29, 30, 32, 34, 40, 45, 47, 49, 50, 55,
                       58, 62, 63, 69, 74, 82, 83, 88, 89, 90, 91, 92 };
    const int v2[] = { 4, 9, 73, 75, 85, 87 };
    const int v3[] = { 3, 33, 59, 64, 84 };
    const int v4[] = { 6, 7 };
    for (int t : v1) set (t, 1);
    for (int t : v2) set (t, 2);
    for (int t : v3) set (t, 3);
    for (int t : v4) set (t, 4);
    // Type 2, the keyboard block, is the only one at version 5, so it has no list of its own.
    set (2, 5);
    return w;
}

// Being constexpr, the table is finished before any run-time initialisation, so static objects
// elsewhere can build blocks during their own construction.
constexpr std::array<uint32_t, 24> kVersions = makeVersionTable();

// The words of a default block from word 4 on (word 3 is written with the header).
constexpr int16_t kHead[] = { 0, 0, 0 }; // process order, enable_messaging, message_rate

// N is deduced from the array, while length is only recorded in the header and never compared with
// it. For a block written entirely here, 4 + N must equal length: the oscillator has 19 words, and
// 4 + 19 = 23. The keyboard and the effect slot pass a larger length because they fill the rest
// themselves.
template <size_t N>
void writeBlock (int16_t* block, int type, int instance, int level, int length, int word3,
                 const int16_t (&words)[N]) noexcept
{
    writeModuleBlockHeader (block, type, instance, level, length, word3);
    for (size_t i = 0; i < N; ++i)
        block[4 + i] = words[i];
}

// Blocks that start with the common head and then carry their parameters from word 7.
template <size_t N>
void writeHeadBlock (int16_t* block, int type, int instance, int level, int length,
                     const int16_t (&params)[N]) noexcept
{
    // The size rule here is 7 + N = length, as with the envelope's 13 parameters and its length of
    // 20. A block that has the head and nothing else goes through writeHeadOnly.
    static_assert (N > 0, "parameters follow the head");
    writeModuleBlockHeader (block, type, instance, level, length, -1);
    for (size_t i = 0; i < 3; ++i)
        block[4 + i] = kHead[i];
    for (size_t i = 0; i < N; ++i)
        block[7 + i] = params[i];
}

// Stops after word 6. That completes a bypass block of 7 words, but the dual stereo filter must
// still write words 7 to 20 itself.
void writeHeadOnly (int16_t* block, int type, int instance, int level, int length) noexcept
{
    writeModuleBlockHeader (block, type, instance, level, length, -1);
    for (size_t i = 0; i < 3; ++i)
        block[4 + i] = kHead[i];
}

void fill (int16_t* words, int n, int16_t value) noexcept
{
    for (int i = 0; i < n; ++i)
        words[i] = value;
}
} // namespace

// The elements are copied one by one because a plain array cannot be initialised from a
// std::array. The extern declaration in the header gives this const array external linkage.
const uint32_t kModuleBlockVersionTable[24] = {
    kVersions[0], kVersions[1], kVersions[2], kVersions[3], kVersions[4], kVersions[5],
    kVersions[6], kVersions[7], kVersions[8], kVersions[9], kVersions[10], kVersions[11],
    kVersions[12], kVersions[13], kVersions[14], kVersions[15], kVersions[16], kVersions[17],
    kVersions[18], kVersions[19], kVersions[20], kVersions[21], kVersions[22], kVersions[23]
};

int currentModuleBlockVersion (int type) noexcept
{
    // The upper limit is the last real type, not the end of the table: bytes 93 to 95 hold 0 and
    // would otherwise pass for version 0.
    if (type < 0 || type > 92)
        return 255;
    return readPackedUnsignedByte (kModuleBlockVersionTable, type);
}

void writeModuleBlockHeader (int16_t* block, int type, int instance, int level, int length, int word3) noexcept
{
    // Masking keeps each half inside its own byte, so a level or instance of -1 is stored as 255
    // and cannot spill into the other half. An oscillator at level 1 gives 3 << 8 | 1 = 769. A
    // version of 255 sets the sign bit and makes the word negative, so the bytes have to be read
    // back unsigned.
    block[0] = (int16_t) (uint16_t) (((currentModuleBlockVersion (type) & 0xff) << 8) | (level & 0xff));
    block[1] = (int16_t) (uint16_t) (((type & 0xff) << 8) | (instance & 0xff));
    block[2] = (int16_t) length;
    block[3] = (int16_t) word3;
}

//==============================================================================
void initKeyZoneRecord (int16_t* r) noexcept
{
    // The loop runs to the record length, not the array size, so this list must grow whenever
    // kKeyZoneRecordLength does. The same holds for the two records below.
    const int16_t w[] = { 0, 127, 60, 16256, 1, 0, 60, 0 };
    for (int i = 0; i < kKeyZoneRecordLength; ++i)
        r[i] = w[i];
}

void initStereoFilterPairRecord (int16_t* r) noexcept
{
    const int16_t w[] = { 8000, 4000, 0, 0, 0, 0, 0 };
    for (int i = 0; i < kStereoFilterPairRecordLength; ++i)
        r[i] = w[i];
}

void initTopSpecSlotRecord (int16_t* r) noexcept
{
    const int16_t w[] = { 0, -1, -1, -1, 0, 0 };
    for (int i = 0; i < kTopSpecSlotRecordLength; ++i)
        r[i] = w[i];
}

void initParameterAssignRecord (int16_t* r) noexcept
{
    fill (r, kParameterAssignRecordLength, 0);
    // 16256 is full scale, 1.0 as a position, so an empty assignment runs from 0 to the top of the
    // range.
    r[8] = 16256;
}

void initModuleCoordinateRecord (int16_t* r) noexcept
{
    // Uses -1 rather than 0 as the empty mark, so a record that was never placed differs from one
    // holding zeros.
    fill (r, kModuleCoordinateRecordLength, -1);
}

//==============================================================================
void initKeyboardBlock (int16_t* b, int instance, int level) noexcept
{
    const int16_t w[] = { 0, -1, 0, 0 }; // process order, trig state, mapping type, slide time
    writeBlock (b, tKeyboard, instance, level, DefaultBlockLength::kKeyboard, -1, w);
    // The four zone records take words 8 to 39, which completes the 40 words promised in the
    // header.
    for (int k = 0; k < 4; ++k)
        initKeyZoneRecord (b + 8 + 8 * k);
}

void initOscillatorBlock (int16_t* b, int instance, int level) noexcept
{
    const int16_t w[] = { 0, 0, 0, 0, 8000, 8128, 8128, 0, 0, 11, 11, 11, 1, 0, 0, 0, 0, 8128, 8128 };
    writeBlock (b, tOscillator, instance, level, DefaultBlockLength::kOscillator, -1, w);
}

void initFilterBlock (int16_t* b, int instance, int level) noexcept
{
    const int16_t w[] = { 0, 0, 0, 16256, 0, 8128, 8000, 0, 0, 0, 0, 0, 0, 0 };
    writeBlock (b, tFilter, instance, level, DefaultBlockLength::kFilter, -1, w);
}

void initDualStereoFilterBlock (int16_t* b, int instance, int level) noexcept
{
    writeHeadOnly (b, tDualStereoFilter, instance, level, DefaultBlockLength::kDualStereoFilter);
    // The two halves start out identical, at words 7 to 13 and 14 to 20.
    initStereoFilterPairRecord (b + 7);
    initStereoFilterPairRecord (b + 14);
}

void initEnvelopeBlock (int16_t* b, int instance, int level) noexcept
{
    const int16_t p[] = { 0, 0, 2000, 2000, 8000, 8128, 16256, 0, 0, 8128, 0, 0, 8128 };
    writeHeadBlock (b, tEnvelope, instance, level, DefaultBlockLength::kEnvelope, p);
}

void initVcaBlock (int16_t* b, int instance, int level) noexcept
{
    const int16_t p[] = { 8128, 16256, 8128 };
    writeHeadBlock (b, tVca, instance, level, DefaultBlockLength::kVca, p);
}

void initMiniMixerBlock (int16_t* b, int instance, int level) noexcept
{
    const int16_t p[] = { 16256, 16256, 16256, 16256, 16256 };
    writeHeadBlock (b, tMiniMixer, instance, level, DefaultBlockLength::kMiniMixer, p);
}

void initReverb2Block (int16_t* b, int instance, int level) noexcept
{
    // Unlike the other reverbs, this block has no common head: its first parameter is already at
    // word 4, so a reader must not skip to word 7.
    const int16_t w[] = { 8128, 16256, 3000, 10000, 2000, 1500, 8000, 8000 };
    writeBlock (b, tReverb2, instance, level, DefaultBlockLength::kReverb2, -1, w);
}

void initBodShiftBlock (int16_t* b, int instance, int level) noexcept
{
    const int16_t p[] = { 8128, 16256, 0, 0, 0 };
    writeHeadBlock (b, tBodShift, instance, level, DefaultBlockLength::kBodShift, p);
}

void initBypassBlock (int16_t* b, int instance, int level) noexcept
{
    writeHeadOnly (b, tBypass, instance, level, DefaultBlockLength::kBypass);
}

void initBitCrusherBlock (int16_t* b, int instance, int level) noexcept
{
    const int16_t p[] = { 8128, 16256, 7, 2, 0 };
    writeHeadBlock (b, tBitCrusher, instance, level, DefaultBlockLength::kBitCrusher, p);
}

void initChorusBlock (int16_t* b, int instance, int level) noexcept
{
    const int16_t p[] = { 8128, 8128, 8128, 8128, 0, 16256, 8128, 0, 0 };
    writeHeadBlock (b, tChorus, instance, level, DefaultBlockLength::kChorus, p);
}

void initDelayBlock (int16_t* b, int instance, int level) noexcept
{
    const int16_t p[] = { 8128, 16256, 8192, 8192, 8192, 8192, 0, 0, 0, 8192, 0, 1, 0, 0 };
    writeHeadBlock (b, tDelay, instance, level, DefaultBlockLength::kDelay, p);
}

void initReverbBlock (int16_t* b, int instance, int level) noexcept
{
    const int16_t p[] = { 8128, 16256, 12000, 12000, 14000, 14000, 0, 0, 0 };
    writeHeadBlock (b, tReverb, instance, level, DefaultBlockLength::kReverb, p);
}

void initPlateReverbBlock (int16_t* b, int instance, int level) noexcept
{
    const int16_t p[] = { 4064, 0, 0, 0, 16256, 0, 16256, 0 };
    writeHeadBlock (b, tPlateReverb, instance, level, DefaultBlockLength::kPlateReverb, p);
}

void initDistortionBlock (int16_t* b, int instance, int level) noexcept
{
    const int16_t p[] = { 0, 9112, 0, 8128, 0, 0, 0, 0, 0, 0, 0 };
    writeHeadBlock (b, tDistortion, instance, level, DefaultBlockLength::kDistortion, p);
}

void initMixer20Block (int16_t* b, int instance, int level) noexcept
{
    writeModuleBlockHeader (b, tMixer20, instance, level, DefaultBlockLength::kMixer20, -1);
    for (int i = 0; i < 20; ++i)
    {
        // Channel i owns the four words from 4 + 4 * i. The last channel, 19, ends at word 83,
        // just before the single trailing word 84.
        b[4 + 4 * i] = 12000; // Level
        b[5 + 4 * i] = 0;     // Mute
        b[6 + 4 * i] = 0;     // Solo
        b[7 + 4 * i] = 0;     // OutNum
    }
    b[84] = 0; // ComputePeakVal
}

void initParamEQBlock (int16_t* b, int instance, int level) noexcept
{
    const int16_t p[] = { 8128, 16256, 8128, 8128, 8128, 8128, 8128, 8128, 8128, 8128, 8128, 8128,
                          0, 0, 0, 0, 0 };
    writeHeadBlock (b, tParamEQ, instance, level, DefaultBlockLength::kParamEQ, p);
}

void initAnalogDualPhaserBlock (int16_t* b, int instance, int level) noexcept
{
    // At 7 + 23 = 30 words this is the longest hosted effect and exactly fills words 10 to 39 of
    // an effect slot. One more parameter would overrun the slot.
    const int16_t p[] = { 8128, 16256, 0, 0, 0, 8128, 0, 8128, 0, 0, 8128, 0, 8128,
                          0, 0, 0, 0, 0, 0, 0, 16256, 0, 0 };
    writeHeadBlock (b, tAnalogDualPhaser, instance, level, DefaultBlockLength::kAnalogDualPhaser, p);
}

void initProgramHeaderBlock (int16_t* b, int instance, int level) noexcept
{
    // Word 3 is 0 here, not the usual -1, which is why the value is passed explicitly.
    const int16_t w[] = { 1, 0, 1, 2, 1, 0, 1, 0, 0, 0, 1, 0, 1, 6000, 8, 0, 0, 0, 0, 0, 0, 0, 127 };
    writeBlock (b, tProgramHeader, instance, level, DefaultBlockLength::kProgramHeader, 0, w);
}

void initGlobalKernelLevelsBlock (int16_t* b, int instance, int level) noexcept
{
    const int16_t w[] = { 0, 0, 0 };
    writeBlock (b, tGlobalKernelLevels, instance, level, DefaultBlockLength::kGlobalKernelLevels, -1, w);
}

void initSampleServerSettingsBlock (int16_t* b, int instance, int level) noexcept
{
    const int16_t w[] = { 0, 0, 0, 1, 1, 1 };
    writeBlock (b, tSampleServerSettings, instance, level, DefaultBlockLength::kSampleServerSettings, -1, w);
}

void initCompressorBlock (int16_t* b, int instance, int level) noexcept
{
    // The leading three zeros stand where the common head would be, so the parameters still begin
    // at word 7.
    const int16_t w[] = { 0, 0, 0, 8128, 8128, 16256, 0, 5462, 0, 0 };
    writeBlock (b, tCompressor, instance, level, DefaultBlockLength::kCompressor, -1, w);
}

void initGlobalKernelSettingsBlock (int16_t* b, int instance, int level) noexcept
{
    const int16_t w[] = { 0, 0, 0, 0, 0, 0 };
    writeBlock (b, tGlobalKernelSettings, instance, level, DefaultBlockLength::kGlobalKernelSettings, -1, w);
}

void initStereoFilterBlock (int16_t* b, int instance, int level) noexcept
{
    // Same seven values as initStereoFilterPairRecord, kept as a separate copy; a change to one
    // does not reach the other.
    const int16_t p[] = { 8000, 4000, 0, 0, 0, 0, 0 };
    writeHeadBlock (b, tStereoFilter, instance, level, DefaultBlockLength::kStereoFilter, p);
}

void initSampleOscillatorBlock (int16_t* b, int instance, int level) noexcept
{
    const int16_t p[] = { 0, 1, 0, 0, 0, 0, 0, 0 };
    writeHeadBlock (b, tSampleOscillator, instance, level, DefaultBlockLength::kSampleOscillator, p);
}

void initKRMProgSpecBlock (int16_t* b, int instance, int level) noexcept
{
    writeModuleBlockHeader (b, tKRMProgSpec, instance, level, DefaultBlockLength::kKRMProgSpec, -1);
    // Records follow each other every 14 words from word 4. The last, number 23, starts at 326 and
    // ends at 339, the final word of the block.
    for (int a = 0; a < kMacroAssignmentCount; ++a)
        initParameterAssignRecord (b + 4 + kParameterAssignRecordLength * a);
}

void initKRMTopSpecBlock (int16_t* b, int instance, int level) noexcept
{
    writeModuleBlockHeader (b, tKRMTopSpec, instance, level, DefaultBlockLength::kKRMTopSpec, -1);
    b[4] = 0; // ShuffleAmount
    b[5] = 0; // LivePadFXNum
    // Three slots of six words fill words 6 to 23, which puts the last setting at word 24.
    for (int s = 0; s < 3; ++s)
        initTopSpecSlotRecord (b + 6 + kTopSpecSlotRecordLength * s);
    b[24] = 0; // SoftClip
}

void initBeatRepeaterBlock (int16_t* b, int instance, int level) noexcept
{
    const int16_t p[] = { 8128, 0, 0, 0, 1 };
    writeHeadBlock (b, tBeatRepeater, instance, level, DefaultBlockLength::kBeatRepeater, p);
}

void initMDADegradeBlock (int16_t* b, int instance, int level) noexcept
{
    const int16_t p[] = { 16256, 8128, 8128, 16256, 8128, 8128 };
    writeHeadBlock (b, tMDADegrade, instance, level, DefaultBlockLength::kMDADegrade, p);
}

void initMDAFlangerBlock (int16_t* b, int instance, int level) noexcept
{
    const int16_t p[] = { 0, 0, 0, 0 };
    writeHeadBlock (b, tMDAFlanger, instance, level, DefaultBlockLength::kMDAFlanger, p);
}

void initMDARoundPannerBlock (int16_t* b, int instance, int level) noexcept
{
    const int16_t p[] = { 0, 0 };
    writeHeadBlock (b, tMDARoundPanner, instance, level, DefaultBlockLength::kMDARoundPanner, p);
}

void initMDASubBassBlock (int16_t* b, int instance, int level) noexcept
{
    const int16_t p[] = { 0, 0, 0, 0 };
    writeHeadBlock (b, tMDASubBass, instance, level, DefaultBlockLength::kMDASubBass, p);
}

void initMDALimiterBlock (int16_t* b, int instance, int level) noexcept
{
    const int16_t p[] = { 0, 0, 0, 0, 0 };
    writeHeadBlock (b, tMDALimiter, instance, level, DefaultBlockLength::kMDALimiter, p);
}

//==============================================================================
bool initHostedEffectBlock (int16_t* b, int code, int instance, int level) noexcept
{
    // The code is the module type id itself. It comes before the instance here but after it in
    // initEffectBlock, and since both are plain int the compiler will not notice a swap.
    switch (code)
    {
        case tReverb2: initReverb2Block (b, instance, level); return true;
        case tBypass: initBypassBlock (b, instance, level); return true;
        case tBitCrusher: initBitCrusherBlock (b, instance, level); return true;
        case tChorus: initChorusBlock (b, instance, level); return true;
        case tDelay: initDelayBlock (b, instance, level); return true;
        case tReverb: initReverbBlock (b, instance, level); return true;
        case tPlateReverb: initPlateReverbBlock (b, instance, level); return true;
        case tDistortion: initDistortionBlock (b, instance, level); return true;
        case tParamEQ: initParamEQBlock (b, instance, level); return true;
        case tAnalogDualPhaser: initAnalogDualPhaserBlock (b, instance, level); return true;
        case tCompressor: initCompressorBlock (b, instance, level); return true;
        case tMDADegrade: initMDADegradeBlock (b, instance, level); return true;
        case tMDAFlanger: initMDAFlangerBlock (b, instance, level); return true;
        case tMDARoundPanner: initMDARoundPannerBlock (b, instance, level); return true;
        case tMDASubBass: initMDASubBassBlock (b, instance, level); return true;
        case tMDALimiter: initMDALimiterBlock (b, instance, level); return true;
        // The block is left untouched, header included, so the caller must check the result before
        // reading it.
        default: return false;
    }
}

bool initEffectBlock (int16_t* b, int instance, int effectCode, int level) noexcept
{
    const int16_t w[] = { 0, 0, 0, 0, -1, 0 }; // words 4-9
    // The slot's own header and words are written whatever the effect code is, so they are valid
    // even when the function returns false. The recorded length stays 40 however short the hosted
    // effect is.
    writeBlock (b, tEffect, instance, level, DefaultBlockLength::kEffect, 1, w);
    // The nested block has its own header at word 10. A delay takes 21 words, 10 to 30, and words
    // 31 to 39 keep what they held, so clear the slot beforehand if those must be known.
    return initHostedEffectBlock (b + 10, effectCode, instance, 3);
}

} // namespace VELTRUM
