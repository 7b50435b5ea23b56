/*
 * Checks the default contents of module blocks and small records word by word, then the block
 * version table, the packed-byte readers and the bit fields of a module connection. Expected
 * blocks are written as int lists, joined from a header and repeated groups, and both sides are
 * turned into bytes before they are compared. Most buffers are pre-filled with a marker value, so
 * a word that an initialiser skips, or writes past its end, shows as a mismatch. The effect slot
 * tests also start from a cleared area, because part of the expected slot is what the caller left
 * there.
 */
#include "engine/model/DefaultRecords.h"
#include "engine/model/ModuleConnection.h"
#include "tables/PackedTables.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

using namespace VELTRUM;

namespace
{
using Words = std::vector<int>;

// Little-endian bytes of signed 16-bit words, as the stored images hold them.
std::vector<uint8_t> bytesOf (const Words& words)
{
    // Going through unsigned keeps the two's complement bits of negative words: -1 gives ff ff,
    // and 16256 (0x3f80) gives 80 3f.
    std::vector<uint8_t> b;
    for (int w : words)
    {
        b.push_back ((uint8_t) ((unsigned) w & 0xffu));
        b.push_back ((uint8_t) (((unsigned) w >> 8) & 0xffu));
    }
    return b;
}

std::vector<uint8_t> bytesOf (const int16_t* block, int n)
{
    // The copy takes the words in the machine's own byte order, so it matches the list overload on
    // a little-endian machine. n counts words, hence 2 * n bytes.
    std::vector<uint8_t> b ((size_t) (2 * n));
    std::memcpy (b.data(), block, b.size());
    return b;
}

Words repeat (std::initializer_list<int> group, int times)
{
    // A count of 0 gives an empty list, which joins to other lists without effect.
    Words w;
    for (int i = 0; i < times; ++i)
        w.insert (w.end(), group);
    return w;
}

// Takes the left list by value, so appending leaves a shared constant such as kHead unchanged when
// it starts several rows.
Words operator+ (Words a, const Words& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

// These are words 3 to 6, so a list added after kHead starts at word 7. It must be defined before
// kGolden, whose rows copy it during start-up in order of definition.
const Words kHead { -1, 0, 0, 0 }; // synth type, process order, enable_messaging, message_rate

// Builds words 0 to 2, with two fields packed in each of the first two. A version 5 block of type
// 2, instance 1, level 0 gives 5 * 256 + 0 = 1280 and 2 * 256 + 1 = 513.
Words header (int version, int level, int type, int instance, int length)
{
    return { version * 256 + level, type * 256 + instance, length };
}

// One expected default block. Version and type are kept apart from the words because the header
// also depends on the instance and level that the test chooses.
struct Golden
{
    const char* name;
    // Arguments are the target area, the instance and the level, in that order.
    void (*init) (int16_t*, int, int);
    // The length counts the whole block in words, including the three header words that fromWord3
    // leaves out.
    int type, version, length;
    Words fromWord3;
};

// The default blocks word by word from word 3 on, as the defaults table gives them.
const Golden kGolden[] = {
    { "Keyboard", initKeyboardBlock, 2, 5, 40,
      Words { -1, 0, -1, 0, 0 } + repeat ({ 0, 127, 60, 16256, 1, 0, 60, 0 }, 4) },
    { "Oscillator", initOscillatorBlock, 3, 3, 23,
      { -1, 0, 0, 0, 0, 8000, 8128, 8128, 0, 0, 11, 11, 11, 1, 0, 0, 0, 0, 8128, 8128 } },
    { "Filter", initFilterBlock, 4, 2, 18, { -1, 0, 0, 0, 16256, 0, 8128, 8000, 0, 0, 0, 0, 0, 0, 0 } },
    { "DualStereoFilter", initDualStereoFilterBlock, 5, 1, 21,
      kHead + repeat ({ 8000, 4000, 0, 0, 0, 0, 0 }, 2) },
    { "Envelope", initEnvelopeBlock, 6, 4, 20,
      kHead + Words { 0, 0, 2000, 2000, 8000, 8128, 16256, 0, 0, 8128, 0, 0, 8128 } },
    { "Vca", initVcaBlock, 7, 4, 10, kHead + Words { 8128, 16256, 8128 } },
    { "MiniMixer", initMiniMixerBlock, 9, 2, 12, kHead + repeat ({ 16256 }, 5) },
    { "Reverb2", initReverb2Block, 10, 1, 12, { -1, 8128, 16256, 3000, 10000, 2000, 1500, 8000, 8000 } },
    { "BodShift", initBodShiftBlock, 14, 1, 12, kHead + Words { 8128, 16256, 0, 0, 0 } },
    { "Bypass", initBypassBlock, 22, 1, 7, kHead },
    { "BitCrusher", initBitCrusherBlock, 23, 1, 12, kHead + Words { 8128, 16256, 7, 2, 0 } },
    { "Chorus", initChorusBlock, 24, 1, 16, kHead + Words { 8128, 8128, 8128, 8128, 0, 16256, 8128, 0, 0 } },
    { "Delay", initDelayBlock, 28, 1, 21,
      kHead + Words { 8128, 16256, 8192, 8192, 8192, 8192, 0, 0, 0, 8192, 0, 1, 0, 0 } },
    { "Reverb", initReverbBlock, 29, 1, 16,
      kHead + Words { 8128, 16256, 12000, 12000, 14000, 14000, 0, 0, 0 } },
    { "PlateReverb", initPlateReverbBlock, 30, 1, 15, kHead + Words { 4064, 0, 0, 0, 16256, 0, 16256, 0 } },
    { "Distortion", initDistortionBlock, 32, 1, 18, kHead + Words { 0, 9112, 0, 8128 } + repeat ({ 0 }, 7) },
    { "Mixer20", initMixer20Block, 33, 3, 85, Words { -1 } + repeat ({ 12000, 0, 0, 0 }, 20) + Words { 0 } },
    { "ParamEQ", initParamEQBlock, 34, 1, 24,
      kHead + Words { 8128, 16256 } + repeat ({ 8128 }, 10) + repeat ({ 0 }, 4) + Words { 0 } },
    { "AnalogDualPhaser", initAnalogDualPhaserBlock, 40, 1, 30,
      kHead + Words { 8128, 16256, 0, 0, 0, 8128, 0, 8128, 0, 0, 8128, 0, 8128 } + repeat ({ 0 }, 7)
          + Words { 16256, 0, 0 } },
    { "ProgramHeader", initProgramHeaderBlock, 45, 1, 27,
      { 0, 1, 0, 1, 2, 1, 0, 1, 0, 0, 0, 1, 0, 1, 6000, 8, 0, 0, 0, 0, 0, 0, 0, 127 } },
    { "GlobalKernelLevels", initGlobalKernelLevelsBlock, 55, 1, 7, { -1, 0, 0, 0 } },
    { "SampleServerSettings", initSampleServerSettingsBlock, 59, 3, 10, { -1, 0, 0, 0, 1, 1, 1 } },
    { "Compressor", initCompressorBlock, 63, 1, 14, { -1, 0, 0, 0, 8128, 8128, 16256, 0, 5462, 0, 0 } },
    { "GlobalKernelSettings", initGlobalKernelSettingsBlock, 64, 3, 10, { -1, 0, 0, 0, 0, 0, 0 } },
    { "StereoFilter", initStereoFilterBlock, 74, 1, 14, kHead + Words { 8000, 4000, 0, 0, 0, 0, 0 } },
    { "SampleOscillator", initSampleOscillatorBlock, 75, 2, 15, kHead + Words { 0, 1, 0, 0, 0, 0, 0, 0 } },
    { "KRMProgSpec", initKRMProgSpecBlock, 84, 3, 340,
      Words { -1 } + repeat ({ 0, 0, 0, 0, 0, 0, 0, 0, 16256, 0, 0, 0, 0, 0 }, 24) },
    { "KRMTopSpec", initKRMTopSpecBlock, 85, 2, 25,
      Words { -1, 0, 0 } + repeat ({ 0, -1, -1, -1, 0, 0 }, 3) + Words { 0 } },
    { "BeatRepeater", initBeatRepeaterBlock, 87, 2, 12, kHead + Words { 8128, 0, 0, 0, 1 } }, // bypassed
    { "MDADegrade", initMDADegradeBlock, 88, 1, 13, kHead + Words { 16256, 8128, 8128, 16256, 8128, 8128 } },
    { "MDAFlanger", initMDAFlangerBlock, 89, 1, 11, kHead + Words { 0, 0, 0, 0 } },
    { "MDARoundPanner", initMDARoundPannerBlock, 90, 1, 9, kHead + Words { 0, 0 } },
    { "MDASubBass", initMDASubBassBlock, 91, 1, 11, kHead + Words { 0, 0, 0, 0 } },
    { "MDALimiter", initMDALimiterBlock, 92, 1, 12, kHead + Words { 0, 0, 0, 0, 0 } },
};

// Runs each row twice. The pair 3, 2 uses two different non-zero numbers, so an initialiser that
// swapped instance and level would fail, which 0, 0 could not show.
TEST (DefaultBlocks, GoldenBytes)
{
    for (const auto& g : kGolden)
    {
        // Guards against a typing slip in the table before any initialiser is blamed: Bypass has 4
        // words in its list, plus 3 of header, which makes 7.
        ASSERT_EQ ((int) g.fromWord3.size() + 3, g.length) << g.name << ": the expected table itself";
        for (const auto& [instance, level] : { std::pair { 0, 0 }, std::pair { 3, 2 } })
        {
            // 400 words leave room for the longest row, 340, and for the marker word checked just
            // after it.
            std::array<int16_t, 400> area;
            area.fill (0x7777);
            g.init (area.data(), instance, level);
            const auto expected = bytesOf (header (g.version, level, g.type, instance, g.length) + g.fromWord3);
            EXPECT_EQ (bytesOf (area.data(), g.length), expected) << g.name << " instance " << instance;
            EXPECT_EQ (area[(size_t) g.length], 0x7777) << g.name << " writes past its length";
        }
    }
}

// Spells out ParamEQ by index, so a shifted word is easier to place than in a byte comparison.
// Words 9 to 18 rest at 8128, half of 16256, and words 19 to 23 are zero. ProgramHeader is the one
// row in the table whose word 3 is 0 instead of -1.
TEST (DefaultBlocks, ParamEQWordsAndProgramHeaderPlacement)
{
    std::array<int16_t, 24> eq {};
    initParamEQBlock (eq.data(), 0, 3);
    EXPECT_EQ (eq[4], 0);
    EXPECT_EQ (eq[6], 0);
    EXPECT_EQ (eq[7], 8128);
    EXPECT_EQ (eq[8], 16256);
    for (int k = 9; k <= 18; ++k)
        EXPECT_EQ (eq[(size_t) k], 8128) << k;
    for (int k = 19; k <= 23; ++k)
        EXPECT_EQ (eq[(size_t) k], 0) << k;

    std::array<int16_t, 27> ph {};
    initProgramHeaderBlock (ph.data(), 0, 1);
    EXPECT_EQ (ph[3], 0) << "a reset program writes its ProgramHeader block";
}

// The four groups of eight words start at word 8 and end exactly at the block length: 8 + 4 * 8 =
// 40.
TEST (DefaultBlocks, KeyboardInstanceOneVoiceLevel)
{
    std::array<int16_t, 40> k {};
    initKeyboardBlock (k.data(), 1, 0);
    EXPECT_EQ (k[0], 1280);
    EXPECT_EQ (k[1], 513);
    for (int g = 0; g < 4; ++g)
        EXPECT_EQ (bytesOf (k.data() + 8 + 8 * g, 8), bytesOf ({ 0, 127, 60, 16256, 1, 0, 60, 0 })) << g;
}

// The slot has a ten-word head of its own, type 49 (12544 = 49 * 256), followed by the hosted
// block from word 10. That inner block has level 3 (259 = 1 * 256 + 3) whether the slot is at
// level 1 or 2, and it takes over the slot's instance. The 14 listed words and 26 zeros make up
// the 40.
TEST (EffectSlot, BypassOnAClearedArea)
{
    for (const auto& [level, word0] : { std::pair { 1, 257 }, std::pair { 2, 258 } })
        for (int instance : { 0, 3 })
        {
            std::array<int16_t, 40> slot {}; // the caller clears its 80 bytes first
            EXPECT_TRUE (initEffectBlock (slot.data(), instance, 22, level));
            const Words expected = Words { word0, 12544 + instance, 40, 1, 0, 0, 0, 0, -1, 0, 259, 5632 + instance, 7, -1 }
                                 + repeat ({ 0 }, 26);
            EXPECT_EQ (bytesOf (slot.data(), 40), bytesOf (expected)) << "level " << level << " instance " << instance;
        }
}

// Each pair is an effect code and its block length in words. The longest, 30, fills the slot
// exactly after the ten-word head.
TEST (EffectSlot, EveryHostedEffectAndUnknownCodes)
{
    const std::pair<int, int> hosted[] = { { 10, 12 }, { 22, 7 },  { 23, 12 }, { 24, 16 }, { 28, 21 }, { 29, 16 },
                                           { 30, 15 }, { 32, 18 }, { 34, 24 }, { 40, 30 }, { 63, 14 }, { 88, 13 },
                                           { 89, 11 }, { 90, 9 },  { 91, 11 }, { 92, 12 } };
    for (const auto& [code, length] : hosted)
    {
        std::array<int16_t, 40> slot {};
        ASSERT_TRUE (initEffectBlock (slot.data(), 1, code, 2)) << code;
        EXPECT_EQ (slot[10], 1 * 256 + 3) << code;
        EXPECT_EQ (slot[11], code * 256 + 1) << code;
        EXPECT_EQ (slot[12], length) << code;
        EXPECT_LE (length, kMaxHostedEffectLength);
    }

    // Codes 3, 33 and 87 have default blocks of their own and 49 is the slot's own type, yet none
    // of them can be hosted. A refused code still gets the slot head written, while words 10 to 39
    // keep what they held, so a caller has to look at the result.
    for (int code : { 0, 3, 25, 33, 49, 87, 93, -1 })
    {
        std::array<int16_t, 40> slot;
        slot.fill (0x1234);
        EXPECT_FALSE (initEffectBlock (slot.data(), 0, code, 1)) << code;
        EXPECT_EQ (bytesOf (slot.data(), 10), bytesOf ({ 257, 12544, 40, 1, 0, 0, 0, 0, -1, 0 })) << code;
        for (int k = 10; k < 40; ++k)
            EXPECT_EQ (slot[(size_t) k], 0x1234) << "code " << code << " word " << k;
    }
}

TEST (DefaultRecordsTest, SmallRecords)
{
    // The buffer is refilled before each record, so values from the previous one cannot pass for
    // new ones. The 0x5555 at the end of an expected list is the first word past the record. The
    // assign record fills all 14 words and so has no such marker.
    int16_t r[14];
    std::memset (r, 0x55, sizeof (r));
    initKeyZoneRecord (r);
    EXPECT_EQ (bytesOf (r, 9), bytesOf ({ 0, 127, 60, 16256, 1, 0, 60, 0, 0x5555 }));
    std::memset (r, 0x55, sizeof (r));
    initStereoFilterPairRecord (r);
    EXPECT_EQ (bytesOf (r, 8), bytesOf ({ 8000, 4000, 0, 0, 0, 0, 0, 0x5555 }));
    std::memset (r, 0x55, sizeof (r));
    initTopSpecSlotRecord (r);
    EXPECT_EQ (bytesOf (r, 7), bytesOf ({ 0, -1, -1, -1, 0, 0, 0x5555 }));
    std::memset (r, 0x55, sizeof (r));
    initParameterAssignRecord (r);
    EXPECT_EQ (bytesOf (r, 14), bytesOf ({ 0, 0, 0, 0, 0, 0, 0, 0, 16256, 0, 0, 0, 0, 0 }));
    std::memset (r, 0x55, sizeof (r));
    initModuleCoordinateRecord (r);
    EXPECT_EQ (bytesOf (r, 6), bytesOf ({ -1, -1, -1, -1, -1, 0x5555 }));
}

TEST (BlockVersions, TableByType)
{
    // Rows are grouped by version, each with the types that have it. A type in no row stays at
    // 255, the answer for a type without a version.
    const std::pair<int, std::vector<int>> rows[] = {
        { 1, { 1, 5, 8, 10, 13, 14, 22, 23, 24, 28, 29, 30, 32, 34, 40, 45, 47, 49, 50, 55, 58, 62, 63, 69, 74, 82,
               83, 88, 89, 90, 91, 92 } },
        { 2, { 4, 9, 73, 75, 85, 87 } },
        { 3, { 3, 33, 59, 64, 84 } },
        { 4, { 6, 7 } },
        { 5, { 2 } },
    };
    std::array<int, 93> expected;
    expected.fill (255);
    for (const auto& [version, types] : rows)
        for (int t : types)
            expected[(size_t) t] = version;
    // Compares the accessor and the packed table separately, so a wrong table entry can be told
    // from a wrong lookup. Types -1 and 93 lie just outside the table and must also give 255.
    for (int t = 0; t <= 92; ++t)
    {
        EXPECT_EQ (currentModuleBlockVersion (t), expected[(size_t) t]) << "type " << t;
        EXPECT_EQ (readPackedUnsignedByte (kModuleBlockVersionTable, t), expected[(size_t) t]) << "type " << t;
    }
    EXPECT_EQ (currentModuleBlockVersion (-1), 255);
    EXPECT_EQ (currentModuleBlockVersion (93), 255);
}

TEST (PackedTablesTest, SignedAndUnsignedBytes)
{
    // Bytes are counted from the low end of each word. The first word holds 01, 7f, ff, 80 as
    // bytes 0 to 3, and byte 4 is the fe of the second word, which reads as -2 when signed.
    const uint32_t table[] = { 0x80ff7f01u, 0x000000feu };
    EXPECT_EQ (readPackedUnsignedByte (table, 0), 1);
    EXPECT_EQ (readPackedSignedByte (table, 1), 127);
    EXPECT_EQ (readPackedSignedByte (table, 2), -1);
    EXPECT_EQ (readPackedUnsignedByte (table, 2), 255);
    EXPECT_EQ (readPackedSignedByte (table, 3), -128);
    EXPECT_EQ (readPackedSignedByte (table, 4), -2);
}

TEST (ModuleConnectionFields, PackMasksEveryField)
{
    ModuleConnection c;
    // Values too wide for their field lose the upper bits: 200 & 127 = 72. The two 16-bit values
    // share mWord1, 16256 in the low half and -5 (0xfffb) in the high half.
    c.pack (1, 14, 1, 2, 200, 3, 16256, -5, 2, 1);
    EXPECT_EQ (c.getDestinationModule(), 72) << "200 masked to 7 bits";
    EXPECT_EQ (c.getSourceModule(), 14);
    EXPECT_EQ (c.getDestinationInput(), 3);
    EXPECT_EQ (c.getSourceSubOutput(), 2);
    EXPECT_EQ (c.mWord1 & 0xffffu, 16256u);
    EXPECT_EQ (c.mWord1 >> 16, 0xfffbu);

    // Each setter writes its own field only.
    ModuleConnection d;
    // Starting from all ones makes a setter that clears too many bits visible.
    d.mWord0 = 0xffffffffu;
    d.setSourceModule (0);
    EXPECT_EQ (d.mWord0, 0xffffffffu & ~(0x7fu << 4));
    // Three bits hold the tag, so 9 is stored as 9 & 7 = 1. In the same way 16 becomes 0 and 0x1f
    // becomes 15 in the four-bit fields below.
    d.setTag (9);
    EXPECT_EQ (d.mWord0 & 7u, 1u);
    d.setFlag (0);
    EXPECT_EQ ((d.mWord0 >> 3) & 1u, 0u);
    d.setSourceOutput (16);
    EXPECT_EQ ((d.mWord0 >> 11) & 15u, 0u);
    d.setDestinationInput (0x1f);
    EXPECT_EQ ((d.mWord0 >> 24) & 15u, 15u);
    d.setSourceSubOutput (0);
    EXPECT_EQ (d.mWord0 >> 28, 0u);
    // Bits 17 to 23 lie between fields written above and must still hold their ones.
    EXPECT_EQ ((d.mWord0 >> 17) & 0x7fu, 0x7fu);
    // The 16-bit mask turns 0x12345 into 0x2345, stored in the upper half. The lower half is
    // expected to be zero as constructed.
    d.setSecondValue (0x12345);
    EXPECT_EQ (d.mWord1, 0x23450000u);
}
} // namespace
