/*
 * Checks how a module's parameters are stored as blocks of 16-bit words: three header words for
 * version, level, type, instance and length, then the values. The first half builds default blocks
 * by type or by name, compares them with tables and lays them out in a program image. The second
 * half passes blocks stored under a given version through upgradeModuleBlock, which works on a
 * destination that already holds the current default. A pattern word put into the areas beforehand
 * tells words left untouched from written ones.
 */
#include "engine/model/ParameterBlocks.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

using namespace VELTRUM;

namespace
{
// The value is positive as int16_t and differs from the defaults listed in these tests, so finding
// it means that nothing was stored there.
constexpr int16_t kCanary = 0x5a5a;

// 400 words leave room behind the longest block, 340 words, so the word after a block can be
// checked without leaving the array. Indexing widens to int and keeps the sign, so a stored -1
// compares equal to a plain -1.
struct BlockArea
{
    std::array<int16_t, 400> words;
    BlockArea() { words.fill (kCanary); }
    int16_t* data() { return words.data(); }
    int operator[] (int i) const { return words[(size_t) i]; }
};

// Both ends are included: words 0 to 6 give seven values.
std::vector<int> wordsOf (const BlockArea& a, int from, int to)
{
    std::vector<int> v;
    for (int i = from; i <= to; ++i)
        v.push_back (a[i]);
    return v;
}

TEST (ParameterBlocks, ValueEncodingAndHeaderReaders)
{
    // Values are scaled so that 16256 stands for 1.0, which makes 8128 exactly one half.
    EXPECT_FLOAT_EQ (moduleBlockValue (16256), 1.0f);
    EXPECT_FLOAT_EQ (moduleBlockValue (8128), 0.5f);
    EXPECT_FLOAT_EQ (moduleBlockValue (0), 0.0f);

    // Each of the first two words packs two bytes. 0x0503 is version 5 over level 3, and 0x1802 is
    // type 0x18 = 24 over instance 2.
    const int16_t block[] = { (int16_t) 0x0503, (int16_t) 0x1802, 16, -1, -1, 16256 };
    EXPECT_EQ (getModuleBlockLevel (block), 3);
    EXPECT_EQ (getModuleBlockVersion (block), 5);
    EXPECT_EQ (getModuleBlockInstance (block), 2);
    EXPECT_EQ (getModuleBlockType (block), 24);
    EXPECT_EQ (getModuleBlockLength (block), 16);
    EXPECT_EQ (getModuleBlockWord3 (block), -1);
    // A record starts two words before the block; words read signed.
    EXPECT_EQ (getModuleRecordWord (4, moduleRecordOfBlock (block)), -1);
    // The index still counts from the block, although the pointer passed is the record's: word 5
    // is block[5]. Counted from the record it would be block[3], which is -1.
    EXPECT_EQ (getModuleRecordWord (5, moduleRecordOfBlock (block)), 16256);
    EXPECT_EQ (getModuleBlockWord (block, 4), -1);
}

TEST (ParameterBlocks, KeyTriggDefaultByName)
{
    BlockArea a;
    ASSERT_TRUE (initModuleBlockByTypeName (a.data(), "KeyTrigg", 0, 1));
    // Six words are written, and the seventh must still hold the pattern. The call takes the
    // instance before the section, so 0, 1 gives level 1 in word 0 and instance 0 in word 1.
    EXPECT_EQ (wordsOf (a, 0, 6), (std::vector<int> { 0x0101, 0x0100, 6, -1, 0, -1, kCanary }));
}

TEST (ParameterBlocks, EffectByNameCarriesABypass)
{
    BlockArea a;
    // Zeros replace the pattern here, so words the writer leaves alone compare as 0.
    a.words.fill (0);
    ASSERT_TRUE (initModuleBlockByTypeName (a.data(), "Effect", 1, 1));
    EXPECT_EQ (wordsOf (a, 0, 9), (std::vector<int> { 0x0101, 49 * 256 + 1, 40, 1, 0, 0, 0, 0, -1, 0 }));
    // A second block with its own header starts at word 10, with level 3 and type 22. Its 7 words
    // end at word 16, so the 0 expected in word 17 comes from the fill. The length of 40 in the
    // outer header covers both blocks.
    EXPECT_EQ (wordsOf (a, 10, 17), (std::vector<int> { 0x0103, 22 * 256 + 1, 7, -1, 0, 0, 0, 0 }));
}

TEST (ParameterBlocks, UnknownNamesWriteNothing)
{
    // Having a type name is not enough: OUT is the name of type -1, and FloatingCoords has a
    // region in the program image, yet neither has a default block to write.
    for (const char* name : { "Galaxy", "Connections", "FloatingCoords", "NoSuchType", "", "OUT", "Reserved71" })
    {
        BlockArea a;
        EXPECT_FALSE (initModuleBlockByTypeName (a.data(), name, 0, 0)) << name;
        EXPECT_EQ (a[0], kCanary) << name;
    }
    BlockArea a;
    EXPECT_FALSE (initModuleBlockByTypeName (a.data(), nullptr, 0, 0));
}

// Lengths and capacities are counted in words, header included. A capacity of 0 means that the
// type has no region of its own, so the length is not compared with it.
struct TypeRow
{
    int type, version, length, capacity;
};

// Current version, current length and region capacity of every type with a block.
// Regions hold at least their current block (RingMod 18, KRMProgSpec 340, KRMTopSpec 25).
const TypeRow kTypeRows[] = {
    { 1, 1, 6, 12 },    { 2, 5, 40, 40 },   { 3, 3, 23, 52 },   { 4, 2, 18, 40 },   { 5, 1, 21, 48 },
    { 6, 4, 20, 36 },   { 7, 4, 10, 24 },   { 8, 1, 19, 32 },   { 9, 2, 12, 20 },   { 10, 1, 12, 0 },
    { 13, 1, 18, 18 },  { 14, 1, 12, 16 },  { 22, 1, 7, 0 },    { 23, 1, 12, 0 },   { 24, 1, 16, 0 },
    { 28, 1, 21, 0 },   { 29, 1, 16, 0 },   { 30, 1, 15, 0 },   { 32, 1, 18, 0 },   { 33, 3, 85, 172 },
    { 34, 1, 24, 0 },   { 40, 1, 30, 0 },   { 45, 1, 27, 28 },  { 47, 1, 8, 12 },   { 49, 1, 40, 72 },
    { 55, 1, 7, 16 },   { 58, 1, 7, 8 },    { 59, 3, 10, 20 },  { 62, 1, 7, 8 },    { 63, 1, 14, 0 },
    { 64, 3, 10, 20 },  { 73, 2, 10, 16 },  { 74, 1, 14, 20 },  { 75, 2, 15, 28 },  { 82, 1, 11, 16 },
    { 83, 1, 32, 60 },  { 84, 3, 340, 340 }, { 85, 2, 25, 26 }, { 87, 2, 12, 20 },  { 88, 1, 13, 0 },
    { 89, 1, 11, 0 },   { 90, 1, 9, 0 },    { 91, 1, 11, 0 },   { 92, 1, 12, 0 },
};

TEST (ParameterBlocks, EveryDefaultBlockMatchesItsTypeRow)
{
    for (const auto& row : kTypeRows)
    {
        EXPECT_EQ (moduleBlockVersion (row.type), row.version) << "type " << row.type;
        EXPECT_EQ (moduleBlockLength (row.type), row.length) << "type " << row.type;
        EXPECT_EQ (moduleParameterBlockCapacity (row.type), row.capacity) << "type " << row.type;
        if (row.capacity > 0)
        {
            EXPECT_GE (row.capacity, row.length) << "type " << row.type;
        }

        BlockArea a;
        // Instance 2 and section 1 differ from each other, so a writer that swapped them would
        // fail the header checks below.
        ASSERT_TRUE (initModuleBlockByType (a.data(), row.type, 2, 1)) << "type " << row.type;
        EXPECT_EQ (getModuleBlockLevel (a.data()), 1) << "type " << row.type;
        EXPECT_EQ (getModuleBlockVersion (a.data()), row.version) << "type " << row.type;
        EXPECT_EQ (getModuleBlockType (a.data()), row.type) << "type " << row.type;
        EXPECT_EQ (getModuleBlockInstance (a.data()), 2) << "type " << row.type;
        EXPECT_EQ (getModuleBlockLength (a.data()), row.length) << "type " << row.type;
        // An Effect slot writes its effect block and leaves the words after it alone.
        const int written = row.type == 49 ? 17 : row.length;
        // For an Effect the written part ends at word 16, where the block nested at word 10 ends,
        // although the header claims 40 words.
        for (int k = 3; k < written; ++k)
            EXPECT_NE (a[k], kCanary) << "type " << row.type << " word " << k;
        EXPECT_EQ (a[row.length], kCanary) << "type " << row.type << " writes past its length";
        // Word 3 starts as -1 apart from two types: 45 starts with 0 and 49 with 1.
        EXPECT_EQ (a[3], row.type == 45 ? 0 : (row.type == 49 ? 1 : -1)) << "type " << row.type;

        // The by-name path writes the same block.
        BlockArea b;
        ASSERT_TRUE (initModuleBlockByTypeName (b.data(), moduleTypeName (row.type), 2, 1));
        // All 400 words are compared, so the two paths must also leave the same words untouched.
        EXPECT_EQ (a.words, b.words) << "type " << row.type;
    }
    // 255 is the answer for a type that has no block, so it cannot serve as a real version number.
    EXPECT_EQ (moduleBlockVersion (0), 255);
    EXPECT_EQ (moduleBlockVersion (42), 255);
    // This size is in bytes and follows the region, not the block: type 3 has a capacity of 52
    // words, hence 104.
    EXPECT_EQ (moduleParameterBlockSize (3), 104);
}

// The defaults of the types the images leave to the engine, word for word from word 3.
TEST (ParameterBlocks, EngineDefaultBlocksWordForWord)
{
    // words starts at word 3, because the header is checked separately from version, type and
    // length.
    struct Golden
    {
        const char* name;
        int type, version, length;
        std::vector<int> words;
    };
    // The parts add up to the 29 words after the header: 6 leading words, 11 copies of 8128 and
    // six pairs of 8128 and 0 make 6 + 11 + 12 = 29.
    std::vector<int> springMass { -1, 0, 0, 0, 0, 4 };
    springMass.insert (springMass.end(), 11, 8128);
    for (int s = 0; s < 6; ++s)
        springMass.insert (springMass.end(), { 8128, 0 });
    const Golden rows[] = {
        { "KeyTrigg", 1, 1, 6, { -1, 0, -1 } },
        { "Lfo", 8, 1, 19, { -1, 0, 0, 0, 0, 8128, 2, 8128, 0, 0, 0, 0, 0, 0, 0, 0 } },
        { "RingMod", 13, 1, 18, { -1, 0, 0, 0, 8128, 16256, 0, 0, 0, 8128, 8128, 0, 0, 0, 12288 } },
        { "ProgInputs", 47, 1, 8, { -1, 0, 0, 0, 2 } },
        { "FakeSource", 58, 1, 7, { -1, 0, 0, 0 } },
        { "FakeDestination", 62, 1, 7, { -1, 0, 0, 0 } },
        { "CVModulator", 73, 2, 10, { -1, 0, 0, 0, 8128, 8128, 8128 } },
        { "KarplusStrong", 82, 1, 11, { -1, 0, 0, 0, 8128, 0, 8128, 1 } },
        { "SpringMass", 83, 1, 32, springMass },
    };
    for (const auto& row : rows)
    {
        // A row with the wrong number of words stops the test here, before a mistake in the table
        // can look like a wrong default.
        ASSERT_EQ ((int) row.words.size(), row.length - 3) << row.name;
        BlockArea a;
        ASSERT_TRUE (initModuleBlockByTypeName (a.data(), row.name, 2, 1)) << row.name;
        EXPECT_EQ (wordsOf (a, 0, 2), (std::vector<int> { row.version << 8 | 1, row.type << 8 | 2, row.length }))
            << row.name;
        EXPECT_EQ (wordsOf (a, 3, row.length - 1), row.words) << row.name;
        EXPECT_EQ (a[row.length], kCanary) << row.name;
    }
    // An Lfo for instance 2 at program level starts 0101, 0802, 0013.
    BlockArea lfo;
    ASSERT_TRUE (initModuleBlockByType (lfo.data(), 8, 2, 1));
    EXPECT_EQ (wordsOf (lfo, 0, 2), (std::vector<int> { 0x0101, 0x0802, 0x0013 }));
}

TEST (ParameterBlocks, DrumProgramImageRegions)
{
    ProgramParameterImage image;
    // After this call the slot pointers lead into the image's own word array, so they are of use
    // only as long as the image exists.
    initProgramParameterImage (image);
    for (int slot = 0; slot < kDrumProgramSlotCount; ++slot)
    {
        ASSERT_NE (image.mSlots[slot], nullptr);
        const int type = getSlotModuleType (slot);
        // A region ends where the next slot's region begins, and the last one ends with the word
        // array. Comparing that distance with the capacity shows that the regions follow each
        // other without gaps.
        const int16_t* end = slot + 1 < kDrumProgramSlotCount ? image.mSlots[slot + 1]
                                                              : image.mWords + kProgramParameterImageWords;
        EXPECT_EQ (end - image.mSlots[slot], moduleParameterBlockCapacity (type)) << "slot " << slot;
        EXPECT_GE (end - image.mSlots[slot], moduleBlockLength (type)) << "slot " << slot;
    }
    for (int slot = kDrumProgramSlotCount; slot < kProgramSlotCount; ++slot)
        EXPECT_EQ (image.mSlots[slot], nullptr);
    EXPECT_EQ (programImageRegionOffset (0), 0);
    EXPECT_EQ (programImageRegionOffset (1), 40);
    // One Keyboard region of 40 words and nine Oscillator regions of 52 come before slot 10, which
    // gives 508.
    EXPECT_EQ (programImageRegionOffset (10), 40 + 9 * 52);
    // Slot 55 opens section 2, which has no place in a drum program's image.
    EXPECT_EQ (programImageRegionOffset (55), -1);
    // An int16_t array needs just two-byte alignment, so this region's four-byte alignment depends
    // on the image's alignment and on the sizes of the regions before it. Changing a capacity
    // ahead of it can break this.
    EXPECT_EQ (reinterpret_cast<uintptr_t> (image.mSlots[kSlotConnections]) % 4, 0u);

    // Every default block fits its region without touching the next one.
    for (int slot = 0; slot < kDrumProgramSlotCount; ++slot)
    {
        // These two slots have regions but are left out, since their contents are not built as
        // default blocks.
        if (slot != kSlotConnections && slot != kSlotFloatingCoords)
        {
            ASSERT_TRUE (initModuleBlockByType (image.mSlots[slot], getSlotModuleType (slot),
                                                moduleInstanceOfSlot (slot), moduleSectionOfSlot (slot)));
        }
    }
    for (int slot = 0; slot < kDrumProgramSlotCount; ++slot)
    {
        if (slot != kSlotConnections && slot != kSlotFloatingCoords)
        {
            EXPECT_EQ (getModuleBlockType (image.mSlots[slot]), getSlotModuleType (slot)) << "slot " << slot;
        }
    }
}

// The editor coordinates of a program's modules: three header words and five words
// for each of up to 20 modules.
TEST (ParameterBlocks, FloatingCoordsRegionHoldsTwentyRecords)
{
    // This makes 103 words, and both the capacity table and the actual distance between the region
    // offsets have to allow for them.
    constexpr int kTwentyRecords = 3 + 5 * 20;
    EXPECT_GE (moduleParameterBlockCapacity (kModuleFloatingCoords), kTwentyRecords);
    EXPECT_GE (programImageRegionOffset (kSlotKRMProgSpec) - programImageRegionOffset (kSlotFloatingCoords),
               kTwentyRecords);
}

TEST (ParameterBlocks, WordNames)
{
    // The word index counts from the start of the block. In type 84 the names run in records of 14
    // words from word 4, so word 26 is the ninth word of the second record, and 24 records end at
    // word 339.
    const struct
    {
        int type, word;
        const char* name;
    } cases[] = {
        { 84, 4, "Assignment0 0 Type" },    { 84, 339, "Assignment5 3 DstInputPort" },
        { 84, 3, "valid" },                 { 84, 26, "Assignment0 1 End" },
        { 2, 8, "output1 min note" },       { 2, 39, "output4 mode" },
        { 3, 5, "tuning" },                 { 3, 18, "level" },
        { 6, 19, "decay slope" },           { 8, 18, "wave out 3" },
        { 13, 17, "output gain" },          { 33, 3, "Valid" },
        { 33, 83, "SLICE20 OutNum" },       { 33, 84, "ComputePeakVal" },
        { 62, 6, "message rate" },          { 58, 6, "message_rate" },
        { 85, 6, "LivePadFX1 IsAssigned" }, { 85, 23, "LivePadFX3 YValue" },
        { 85, 24, "SoftClip" },             { 5, 20, "DualStereoFilterParams2 quality lv" },
        { 10, 11, "predelay feed back" },   { 83, 31, "SpringStruct6 springType" },
        { 34, 23, "stereo" },               { 63, 13, "release" },
    };
    for (const auto& c : cases)
        EXPECT_STREQ (blockWordName (c.type, c.word), c.name) << "type " << c.type << " word " << c.word;
    // No name exists for a word past the block, for an Effect block or for a header word.
    EXPECT_EQ (blockWordName (84, 340), nullptr);
    EXPECT_EQ (blockWordName (49, 3), nullptr);
    EXPECT_EQ (blockWordName (3, 2), nullptr);

    // Every named type names exactly the words of its default block.
    for (const auto& row : kTypeRows)
    {
        if (row.type == 49)
            continue;
        EXPECT_NE (blockWordName (row.type, row.length - 1), nullptr) << "type " << row.type;
        EXPECT_EQ (blockWordName (row.type, row.length), nullptr) << "type " << row.type;
    }
}

//==============================================================================
// Upgrades of stored blocks. Each case starts from the type's default block in the destination.
struct Upgrade
{
    BlockArea stored, dest;
    bool result = false;

    // Stored words past the given length stay 0, while the destination is built by the current
    // default writer and keeps the pattern behind its block.
    Upgrade (int type, int section, int instance, int storedVersion, int storedLength)
    {
        stored.words.fill (0);
        stored.words[0] = (int16_t) ((storedVersion << 8) | section);
        stored.words[1] = (int16_t) ((type << 8) | instance);
        stored.words[2] = (int16_t) storedLength;
        // The value shows where a word came from: 1012 found anywhere in the destination was
        // stored word 12.
        for (int k = 3; k < storedLength; ++k)
            stored.words[(size_t) k] = (int16_t) (1000 + k); // recognisable stored words
        // The argument order differs between the two calls: the default writer takes the instance
        // first, upgradeModuleBlock the section.
        initModuleBlockByType (dest.data(), type, instance, section);
        mType = type;
        mSection = section;
        mInstance = instance;
        mVersion = storedVersion;
    }

    // The version passed is the one given to the constructor, and no count of readable stored
    // words is passed. Tests that need such a count call upgradeModuleBlock themselves.
    bool run()
    {
        result = upgradeModuleBlock (mType, mSection, mInstance, mVersion, moduleBlockVersion (mType),
                                     stored.data(), dest.data());
        return result;
    }

    int mType, mSection, mInstance, mVersion;
};

TEST (BlockUpgrade, GlobalKernelSettingsTempoBecomesAPosition)
{
    Upgrade u (64, 2, 0, 2, 10);
    u.stored.words[4] = 120;
    ASSERT_TRUE (u.run());
    EXPECT_EQ (u.dest[0], 0x0302);
    EXPECT_EQ (u.dest[2], 10);
    // 120 BPM lies 110 above the lower end of a range 290 wide, and 110 / 290 * 16256 is about
    // 6166.
    EXPECT_EQ (u.dest[4], 6166);
    EXPECT_EQ (u.dest[5], 1005);
    EXPECT_EQ (u.dest[9], 1009);
    EXPECT_EQ (u.dest[10], kCanary);

    // Tempos beyond the 10..300 range stay at the ends instead of wrapping.
    for (const auto& [bpm, position] : { std::pair { 300, 16256 }, std::pair { 10, 0 }, std::pair { 5000, 16256 },
                                         std::pair { 0, 0 } })
    {
        // Without the limit, 5000 BPM would come to about 279715, far outside int16_t.
        Upgrade t (64, 2, 0, 2, 10);
        t.stored.words[4] = (int16_t) bpm;
        ASSERT_TRUE (t.run());
        EXPECT_EQ (t.dest[4], position) << bpm << " BPM";
    }
}

TEST (BlockUpgrade, UnhandledVersionsKeepTheDefault)
{
    struct Case
    {
        int type, version;
    };
    // Some of these versions are newer than the current one, such as 4 for type 3, and others are
    // older ones without an upgrade step, such as 1 for type 3. Both must return false and leave
    // the whole destination alone, header included.
    for (const Case c : { Case { 3, 4 }, Case { 3, 1 }, Case { 7, 5 }, Case { 13, 2 }, Case { 64, 1 },
                          Case { 73, 3 }, Case { 45, 0 }, Case { 4, 1 }, Case { 22, 0 } })
    {
        Upgrade u (c.type, 0, 0, c.version, moduleBlockLength (c.type));
        BlockArea before = u.dest;
        EXPECT_FALSE (u.run()) << "type " << c.type << " version " << c.version;
        EXPECT_EQ (u.dest.words, before.words) << "type " << c.type << " version " << c.version;
    }
}

TEST (BlockUpgrade, CVModulatorVersion1)
{
    Upgrade u (73, 0, 1, 1, 9);
    ASSERT_TRUE (u.run());
    EXPECT_EQ (getModuleBlockVersion (u.dest.data()), 2);
    EXPECT_EQ (u.dest[2], 10);
    // The six stored values keep their places, and the added word 9 holds 8128, the same as its
    // default.
    EXPECT_EQ (wordsOf (u.dest, 3, 9), (std::vector<int> { 1003, 1004, 1005, 1006, 1007, 1008, 8128 }));
}

TEST (BlockUpgrade, Mixer20Version1SetsPeakComputingForTheFirstMixerOnly)
{
    for (const auto& [instance, peak] : { std::pair { 0, 1 }, std::pair { 2, 0 } })
    {
        // Version 1 already has the current slice layout, so words up to 83 stay in place and just
        // word 84 is new.
        Upgrade u (33, 2, instance, 1, 84);
        ASSERT_TRUE (u.run());
        EXPECT_EQ (u.dest[0], 0x0302);
        EXPECT_EQ (u.dest[2], 85);
        EXPECT_EQ (u.dest[83], 1083);
        EXPECT_EQ (u.dest[84], peak) << "instance " << instance;
    }
}

TEST (BlockUpgrade, Mixer20Version2WidensThreeWordSlices)
{
    // Stored slices take three words from word 4, so 20 of them end at word 63 and word 64
    // follows; that makes 65. Slice i moves from 4 + 3 * i to 4 + 4 * i with a 0 as its fourth
    // word, and stored word 64 ends up in word 84. Word 3 is not carried over.
    Upgrade u (33, 2, 1, 2, 65);
    ASSERT_TRUE (u.run());
    EXPECT_EQ (u.dest[3], 0);
    for (int i = 0; i < 20; ++i)
    {
        EXPECT_EQ (u.dest[4 + 4 * i], 1004 + 3 * i);
        EXPECT_EQ (u.dest[5 + 4 * i], 1005 + 3 * i);
        EXPECT_EQ (u.dest[6 + 4 * i], 1006 + 3 * i);
        EXPECT_EQ (u.dest[7 + 4 * i], 0);
    }
    EXPECT_EQ (u.dest[84], 1064);

    // For this type a newer version counts as handled: the result is true, but the values stay at
    // their defaults.
    Upgrade newer (33, 2, 1, 4, 85);
    BlockArea before = newer.dest;
    EXPECT_TRUE (newer.run());
    EXPECT_EQ (newer.dest[0], 0x0302) << "the header takes the current version";
    EXPECT_EQ (wordsOf (newer.dest, 3, 84), wordsOf (before, 3, 84));
}

TEST (BlockUpgrade, KeyboardFiveWordRecordsBecomeEightWordZones)
{
    // Four records of 5 words after word 7 make the stored length 8 + 20 = 28, and four zones of 8
    // make 40. Zone 3 therefore moves from words 23-27 to 32-36, and words 37-39 get 1, 60 and 0.
    Upgrade u (2, 0, 0, 4, 28);
    ASSERT_TRUE (u.run());
    EXPECT_EQ (u.dest[0], 0x0500);
    EXPECT_EQ (u.dest[2], 40);
    EXPECT_EQ (wordsOf (u.dest, 3, 7), (std::vector<int> { 1003, 1004, 1005, 1006, 1007 }));
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ (wordsOf (u.dest, 8 + 8 * k, 15 + 8 * k),
                   (std::vector<int> { 1008 + 5 * k, 1009 + 5 * k, 1010 + 5 * k, 1011 + 5 * k, 1012 + 5 * k, 1, 60, 0 }))
            << "zone " << k;

    // Here false does not mean untouched: words 3 to 7 are copied although the version is too new,
    // and the zones keep their defaults.
    Upgrade newer (2, 0, 0, 6, 40);
    EXPECT_FALSE (newer.run());
    EXPECT_EQ (newer.dest[0], 0x0500);
    EXPECT_EQ (wordsOf (newer.dest, 3, 7), (std::vector<int> { 1003, 1004, 1005, 1006, 1007 }));
    EXPECT_EQ (wordsOf (newer.dest, 8, 15), (std::vector<int> { 0, 127, 60, 16256, 1, 0, 60, 0 }));
}

TEST (BlockUpgrade, OscillatorVersion2)
{
    Upgrade u (3, 0, 4, 2, 20);
    ASSERT_TRUE (u.run());
    EXPECT_EQ (u.dest[0], 0x0300);
    EXPECT_EQ (u.dest[1], 0x0304);
    EXPECT_EQ (u.dest[2], 23);
    EXPECT_EQ (u.dest[12], 1012);
    // Stored words 13 to 15 held 1013 to 1015 and come out as 11. Words 16 to 19 keep their
    // places, and the three added words get 0, 8128 and 8128.
    EXPECT_EQ (wordsOf (u.dest, 13, 22), (std::vector<int> { 11, 11, 11, 1016, 1017, 1018, 1019, 0, 8128, 8128 }));
}

TEST (BlockUpgrade, EnvelopeStepsByVersion)
{
    // The added word 19 takes over stored word 16.
    Upgrade v3 (6, 0, 0, 3, 19);
    ASSERT_TRUE (v3.run());
    EXPECT_EQ (v3.dest[2], 20);
    EXPECT_EQ (v3.dest[18], 1018);
    EXPECT_EQ (v3.dest[19], 1016);

    // Version 2 has the same length as version 3, but its word 18 is cleared instead of kept.
    Upgrade v2 (6, 0, 0, 2, 19);
    ASSERT_TRUE (v2.run());
    EXPECT_EQ (v2.dest[18], 0);
    EXPECT_EQ (v2.dest[19], 1016);

    // The 16 stored words end at word 15, so word 16 is filled from word 12. Word 19 then gets
    // that same value, 1012, where the later versions have 1016.
    Upgrade v1 (6, 0, 0, 1, 16);
    ASSERT_TRUE (v1.run());
    EXPECT_EQ (v1.dest[15], 1015);
    EXPECT_EQ (v1.dest[16], 1012);
    EXPECT_EQ (v1.dest[17], 0);
    EXPECT_EQ (v1.dest[18], 0);
    EXPECT_EQ (v1.dest[19], 1012);
}

TEST (BlockUpgrade, VcaAddsLevelAndOutGain)
{
    // The two added words are 16256 and 8128, that is 1.0 and 0.5. Version 3 below already stores
    // the first of them, so it is kept.
    Upgrade v2 (7, 0, 1, 2, 8);
    ASSERT_TRUE (v2.run());
    EXPECT_EQ (wordsOf (v2.dest, 0, 9), (std::vector<int> { 0x0400, 0x0701, 10, 1003, 1004, 1005, 1006, 1007, 16256, 8128 }));

    Upgrade v3 (7, 0, 1, 3, 9);
    ASSERT_TRUE (v3.run());
    EXPECT_EQ (v3.dest[8], 1008);
    EXPECT_EQ (v3.dest[9], 8128);
}

TEST (BlockUpgrade, RingModVersion1KeepsOnlyItsLiveWords)
{
    // The stored version equals the current one, and still not everything is copied: words 3, 7
    // and 13 carry over, while the others end up with their default values.
    Upgrade u (13, 0, 0, 1, 18);
    BlockArea defaults = u.dest;
    ASSERT_TRUE (u.run());
    EXPECT_EQ (u.dest[2], 18);
    EXPECT_EQ (wordsOf (u.dest, 3, 7), (std::vector<int> { 1003, 0, 0, 0, 1007 }));
    EXPECT_EQ (u.dest[13], 1013);
    for (int k : { 8, 9, 10, 11, 12, 14, 15, 16, 17 })
        EXPECT_EQ (u.dest[k], defaults[k]) << "word " << k;
    EXPECT_EQ (u.dest[18], kCanary);
}

TEST (BlockUpgrade, SampleServerSettings)
{
    // A short version-1 block: words 6 and 7 come from stored words 5 and 8 unless the copy reaches them.
    Upgrade shortV1 (59, 0, 0, 1, 9);
    shortV1.stored.words[2] = 6; // only words 3-5 stored
    // The header claims 6 words but the call allows 9 to be read, so stored word 8 can still
    // supply word 7. Words 8 and 9 are filled with 1 and 8128.
    ASSERT_TRUE (upgradeModuleBlock (59, 0, 0, 1, 3, shortV1.stored.data(), shortV1.dest.data(), 9));
    EXPECT_EQ (wordsOf (shortV1.dest, 3, 9), (std::vector<int> { 1003, 1004, 1005, 1005, 1008, 1, 8128 }));

    Upgrade v1 (59, 0, 0, 1, 9);
    ASSERT_TRUE (v1.run());
    // With the full 9 words the plain copy reaches word 8, so word 9 alone is filled in.
    EXPECT_EQ (wordsOf (v1.dest, 3, 9), (std::vector<int> { 1003, 1004, 1005, 1006, 1007, 1008, 8128 }));
    EXPECT_EQ (v1.dest[2], 10);

    Upgrade v2 (59, 0, 0, 2, 9);
    ASSERT_TRUE (v2.run());
    EXPECT_EQ (v2.dest[9], 8128);
    EXPECT_EQ (v2.dest[0], 0x0300);
}

TEST (BlockUpgrade, SampleOscillatorVersion1)
{
    Upgrade u (75, 0, 0, 1, 11);
    ASSERT_TRUE (u.run());
    EXPECT_EQ (u.dest[0], 0x0200);
    EXPECT_EQ (u.dest[2], 15);
    // Words 3 to 10 are copied, and the four added words get 3, 3, 0 and 0.
    EXPECT_EQ (wordsOf (u.dest, 3, 14), (std::vector<int> { 1003, 1004, 1005, 1006, 1007, 1008, 1009, 1010, 3, 3, 0, 0 }));
}

TEST (BlockUpgrade, ProgSpecGroupsAndTargetRecords)
{
    // The 12 records of 14 words fill words 172 to 339, and the ninth word of each is 16256, or
    // 1.0. A failed ASSERT leaves just this lambda, so the calling test goes on.
    auto checkTargets = [] (const BlockArea& d) {
        for (int r = 0; r < 12; ++r)
            for (int w = 0; w < 14; ++w)
                ASSERT_EQ (d[172 + 14 * r + w], w == 8 ? 16256 : 0) << "record " << r << " word " << w;
    };

    // Version 2 already has the 340-word layout. Of each 14 words in the three groups the first
    // nine are kept and the other five cleared: word 12 stays 1012 and word 13 becomes 0.
    Upgrade v2 (84, 1, 0, 2, 340);
    ASSERT_TRUE (v2.run());
    EXPECT_EQ (v2.dest[0], 0x0301);
    EXPECT_EQ (v2.dest[2], 340);
    EXPECT_EQ (v2.dest[3], 1003);
    for (int g = 0; g < 3; ++g)
        for (int w = 0; w < 56; ++w)
        {
            const int k = 4 + 56 * g + w;
            EXPECT_EQ (v2.dest[k], (w % 14) < 9 ? 1000 + k : 0) << "word " << k;
        }
    checkTargets (v2.dest);

    // Version 1 packs its parts in 9 words, 36 to a group, so 4 + 3 * 36 = 112. Word 3 of part 2
    // in group 1 moves from 4 + 36 + 18 + 3 = 61 to 4 + 56 + 28 + 3 = 91.
    Upgrade v1 (84, 1, 0, 1, 112);
    ASSERT_TRUE (v1.run());
    for (int g = 0; g < 3; ++g)
        for (int part = 0; part < 4; ++part)
            for (int w = 0; w < 14; ++w)
            {
                const int k = 4 + 56 * g + 14 * part + w;
                const int expected = w < 9 ? 1000 + 4 + 36 * g + 9 * part + w : 0;
                EXPECT_EQ (v1.dest[k], expected) << "word " << k;
            }
    checkTargets (v1.dest);

    // A newer block returns true here, but apart from word 3 its values are ignored in favour of
    // the defaults.
    Upgrade v4 (84, 1, 0, 4, 340);
    BlockArea before = v4.dest;
    ASSERT_TRUE (v4.run());
    EXPECT_EQ (v4.dest[3], 1003);
    EXPECT_EQ (wordsOf (v4.dest, 4, 339), wordsOf (before, 4, 339));
    EXPECT_EQ (v4.dest[340], kCanary);
}

TEST (BlockUpgrade, TopSpecKeepsValidAndClearsSoftClip)
{
    // Both versions are 25 words long, yet words 4 to 23 are not taken from the stored block.
    Upgrade u (85, 2, 0, 1, 25);
    BlockArea defaults = u.dest;
    ASSERT_TRUE (u.run());
    EXPECT_EQ (u.dest[0], 0x0202);
    EXPECT_EQ (u.dest[2], 25);
    EXPECT_EQ (u.dest[3], 1003);
    EXPECT_EQ (u.dest[24], 0);
    EXPECT_EQ (wordsOf (u.dest, 4, 23), wordsOf (defaults, 4, 23));
}

TEST (BlockUpgrade, NeverWritesPastTheCurrentLengthOrReadsPastTheStoredWords)
{
    // A damaged block claims far more words than a region holds.
    Upgrade u (6, 0, 0, 1, 30);
    u.stored.words[2] = 30000;
    // The last argument limits how many stored words may be read, whatever the header claims; the
    // length written is the current 20.
    ASSERT_TRUE (upgradeModuleBlock (6, 0, 0, 1, 4, u.stored.data(), u.dest.data(), 30));
    EXPECT_EQ (u.dest[2], 20);
    EXPECT_EQ (u.dest[20], kCanary);

    // Only the first 10 stored words may be read: the rest counts as 0.
    Upgrade s (33, 2, 0, 2, 65);
    ASSERT_TRUE (upgradeModuleBlock (33, 2, 0, 2, 3, s.stored.data(), s.dest.data(), 10));
    EXPECT_EQ (s.dest[4], 1004);
    // Slice 2 would come from stored word 4 + 3 * 2 = 10, the first one beyond the limit.
    EXPECT_EQ (s.dest[12], 0);
    EXPECT_EQ (s.dest[84], 0);

    // Two words do not even hold the three-word header, so the call fails, as it does for a null
    // stored block.
    EXPECT_FALSE (upgradeModuleBlock (6, 0, 0, 1, 4, u.stored.data(), u.dest.data(), 2));
    EXPECT_FALSE (upgradeModuleBlock (6, 0, 0, 1, 4, nullptr, u.dest.data()));
}
} // namespace
