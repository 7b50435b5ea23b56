// Project images: the full image, the partial reads, older pattern layouts and
// the refusal of damaged images.
#include "presets/KRMProjectPreset.h"

#include "engine/model/ParameterBlocks.h"
#include "engine/model/ProgramLayout.h"
#include "presets/KRMImageBytes.h"

#include "support/ImageStreams.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace VELTRUM;

namespace
{
KRMPatternRecallInfoReader& storeOf (KRMProjectPreset& p) { return p.getPatternStore(); }

using test::imageOf;
using test::streamed;

// Wraps the image in the stored form, with its length in front, and hands the callback a fresh
// stream positioned at the start. The stream borrows the bytes without copying them, so it is
// valid only while the callback runs; return the result and never the stream.
template <typename Fn>
int withStream (const std::vector<uint8_t>& image, Fn&& fn)
{
    auto data = streamed (image, (int) image.size());
    juce::MemoryInputStream in (data, false);
    return fn (&in);
}

float pointOf (const uint8_t* step, int lane, int k) { return KRMPatternRecallInfoReader::stepPoint (step, lane, k); }

// Writes straight into the step bytes of the project's store. Reads and writes both go through the
// store's own static accessors, so the tests hold no second copy of where a lane's points lie.
void setPoint (uint8_t* step, int lane, int k, float v) { KRMPatternRecallInfoReader::setStepPoint (step, lane, k, v); }

// Offset of the first block: 8 bytes of magic and 1 version byte, then the pattern store of
// 38535489 bytes. The blocks of a written image add 637 words, or 1274 bytes, which gives the
// 38536772 checked below.
constexpr int kBlocksStart = 9 + 38535489;
} // namespace

// Walks the raw bytes rather than reading them back, so a change to the stored layout shows even
// when writer and reader change together.
TEST (ProjectPreset, NewProjectImage)
{
    KRMProjectPreset p;
    const auto image = imageOf (p);
    ASSERT_EQ (image.size(), 38536772u);
    // Nine bytes are compared: the zero after the text belongs to the magic, and the ninth is the
    // version, 7.
    EXPECT_EQ (std::memcmp (image.data(), "PRJ KRM\0\x07", 9), 0);
    EXPECT_EQ (p.getImageVersion(), 7);

    // The blocks follow the pattern store in the stored order.
    const int expected[][3] = { { 64, 0, 10 }, { 55, 0, 7 }, { 33, 0, 85 }, { 33, 1, 85 }, { 33, 2, 85 },
                                { 49, 0, 40 }, { 49, 1, 40 }, { 49, 2, 40 }, { 49, 3, 40 },
                                { 5, 0, 21 }, { 5, 1, 21 }, { 5, 2, 21 }, { 5, 3, 21 },
                                { 5, 4, 21 }, { 5, 5, 21 }, { 5, 6, 21 }, { 5, 7, 21 },
                                { 85, 0, 25 }, { 87, 0, 12 } };
    // Each expected row is block type, index within the type, and length in words. The length
    // counts the three header words, so adding it moves straight to the next header.
    size_t pos = kBlocksStart;
    for (const auto& e : expected)
    {
        const int w0 = (uint16_t) image::readWord (image.data() + pos);
        const int w1 = (uint16_t) image::readWord (image.data() + pos + 2);
        // The low byte of the first word is the level the block is stored at, 2 here. The second
        // word packs type and index: 33 * 256 + 1 is the second block of type 33.
        EXPECT_EQ (w0 & 0xff, 2);
        EXPECT_EQ (w1 >> 8, e[0]);
        EXPECT_EQ (w1 & 0xff, e[1]);
        EXPECT_EQ (image::readWord (image.data() + pos + 4), e[2]);
        pos += 2 * (size_t) e[2];
    }
    // Landing exactly on the end proves that the list is complete and that nothing trails the last
    // block.
    EXPECT_EQ (pos, image.size());

    std::vector<uint8_t> defaults;
    // The default image is 28 bytes longer than a written one, so the two sizes must not be used
    // for each other.
    EXPECT_EQ (KRMProjectPreset::buildDefaultImage (defaults), 38536800);
    EXPECT_EQ (defaults.size(), 38536800u);
}

TEST (ProjectPreset, DefaultBlocks)
{
    KRMProjectPreset p;
    EXPECT_EQ (p.getModuleWord (72, 3), 0);
    EXPECT_EQ (p.getModuleWord (72, 4), 6166);
    EXPECT_EQ (p.getModuleWord (72, 6), 8128);
    for (int i : { 4, 5, 6 })
        EXPECT_EQ (p.getModuleWord (70, i), 14305);
    EXPECT_EQ (p.getModuleWord (63, 4), 11379);
    // The last of twenty entries spaced four words apart: 4 + 4 * 19 = 80. Word 84 is then the
    // final word of the 85-word block, and it differs between slots 63 and 65.
    EXPECT_EQ (p.getModuleWord (63, 4 + 4 * 19), 11379);
    EXPECT_EQ (p.getModuleWord (63, 84), 1);
    EXPECT_EQ (p.getModuleWord (64, 4), 0);
    EXPECT_EQ (p.getModuleWord (65, 84), 0);
    EXPECT_EQ (p.getModuleWord (66, 11) >> 8, 22);
    EXPECT_EQ (p.getModuleWord (73, 7), 16256);
    EXPECT_EQ (p.getModuleWord (62, 14), 16256);
    EXPECT_EQ (p.getModuleWord (75, 7), 16256);
    EXPECT_EQ (p.getModuleWord (75, 11), 1);
    // Words 6 to 23 of slot 74. These are the words a full project read puts back to their
    // defaults, so other tests here rely on the same numbers, for instance 7 in word 8 and 16256
    // in word 10.
    const int livePads[18] = { 1, 0, 7, 8, 16256, 0, 1, 1, 8, 9, 0, 0, 1, 2, -1, -1, 0, 0 };
    for (int i = 0; i < 18; ++i)
        EXPECT_EQ (p.getModuleWord (74, 6 + i), livePads[i]) << i;
    // Slot 71 has no block, and reading a word from it gives -1. That value alone does not prove a
    // word is absent, since words 20 and 21 of slot 74 hold -1 by default.
    EXPECT_EQ (p.getModuleWord (71, 3), -1);
    EXPECT_EQ (p.getModuleBlock (71), nullptr);
    EXPECT_EQ (p.getModuleValues (54), nullptr);
}

TEST (ProjectPreset, RoundTripOfBlocksAndPatterns)
{
    KRMProjectPreset a;
    // Starts at word 3 because writes to the three header words are ignored. No block has 100
    // words, so slot * 100 + i is different for every word, and a block restored to the wrong slot
    // or shifted by one word fails. The largest, 7511, fits a 16-bit word.
    for (int slot = 55; slot <= 75; ++slot)
        for (int i = 3; i < KRMProjectPreset::getModuleBlockLength (slot); ++i)
            a.setModuleWord (slot, i, slot * 100 + i);
    auto& store = storeOf (a);
    // The last bank, pattern, track and step, so an offset error that builds up over the store
    // shows here.
    store.stepAt (3, 15, 15, 63)[0] = 99;
    setPoint (store.stepAt (1, 2, 3, 4), 30, 2, 0.25f);
    store.setPatternLength (2, 7, 48);
    store.setSongLength (5);

    juce::MemoryOutputStream out;
    ASSERT_TRUE (a.writeImage (out));
    // The stream holds a 4-byte length before the image. The value returned by the load below
    // counts the image alone, without those 4 bytes.
    ASSERT_EQ (out.getDataSize(), 4u + 38536772u);

    KRMProjectPreset b;
    juce::MemoryInputStream in (out.getData(), out.getDataSize(), false);
    ASSERT_EQ (b.loadImage (&in), 38536772) << b.getLastError();
    for (int slot = 55; slot <= 75; ++slot)
        for (int i = 0; i < KRMProjectPreset::getModuleBlockLength (slot); ++i)
        {
            // Slot 73 was set to words such as 7307 in the source, yet the loaded project must
            // show its own default, which is checked after the loop.
            if (slot == 73 || (slot == 74 && i >= 6 && i < 24) || (slot == 75 && i == 11))
                continue; // not stored / restored on every read / the slicer comes back bypassed
            EXPECT_EQ (b.getModuleWord (slot, i), a.getModuleWord (slot, i)) << slot << " " << i;
        }
    EXPECT_EQ (b.getModuleWord (73, 7), 16256); // the master filter keeps its default
    EXPECT_EQ (b.getModuleWord (74, 10), 16256);
    // Compares the whole store byte for byte, so the pattern length and the song length set above
    // are covered as well as the two steps.
    EXPECT_EQ (std::memcmp (storeOf (b).getPatternData(), store.getPatternData(), kPatternStoreBytes), 0);
}

TEST (ProjectPreset, NoImageVersionIsRefused)
{
    KRMProjectPreset a;
    a.setModuleWord (63, 4, 1234);
    storeOf (a).stepAt (1, 2, 3, 4)[0] = 7;
    auto image = imageOf (a);
    // Byte 8 is the version, directly after the 8-byte magic.
    image[8] = 9; // newer than this reader: read with the current layout

    KRMProjectPreset b;
    ASSERT_EQ (withStream (image, [&] (juce::InputStream* in) { return b.loadImage (in); }), (int) image.size())
        << b.getLastError();
    // The version reported is the one found in the image, not the 7 that this code writes.
    EXPECT_EQ (b.getImageVersion(), 9);
    EXPECT_EQ (b.getModuleWord (63, 4), 1234);
    EXPECT_EQ (storeOf (b).stepAt (1, 2, 3, 4)[0], 7);
}

// A kit read takes slots 55 to 70 from the image and leaves the patterns, the global settings in
// slot 72 and the live pads as the project had them. One image is read both ways to show the
// difference.
TEST (ProjectPreset, KitReadTakesOnlyMixersLevelsEffectsAndFilters)
{
    KRMProjectPreset source;
    for (int slot : { 55, 62, 63, 65, 66, 69, 70, 72, 73, 74, 75 })
        source.setModuleWord (slot, 5, 4242);
    source.setModuleWord (74, 8, 3);
    storeOf (source).stepAt (0, 0, 0, 0)[0] = 100;
    const auto image = imageOf (source);

    KRMProjectPreset p;
    // Three different numbers tell the outcomes apart: 77 means the project's word was kept, 3
    // that the image's was taken, and 7 that the default was restored.
    p.setModuleWord (74, 8, 77);
    ASSERT_GT (withStream (image, [&] (juce::InputStream* in) { return p.loadImageKeepingSettings (in); }), 0);
    for (int slot : { 55, 62, 63, 65, 66, 69, 70 })
        EXPECT_EQ (p.getModuleWord (slot, 5), 4242) << slot;
    // These slots also hold 4242 in the source, so finding it here would mean that the kit read
    // had copied too much.
    for (int slot : { 72, 73, 74, 75 })
        EXPECT_NE (p.getModuleWord (slot, 5), 4242) << slot;
    EXPECT_EQ (p.getModuleWord (74, 8), 77); // live pads as they were
    EXPECT_EQ (storeOf (p).stepAt (0, 0, 0, 0)[0], 0);

    // A full read restores the live pads whatever the image holds.
    ASSERT_GT (withStream (image, [&] (juce::InputStream* in) { return p.loadImage (in); }), 0);
    // Neither the 77 held before nor the 3 in the image survives a full read.
    EXPECT_EQ (p.getModuleWord (74, 8), 7);
    EXPECT_EQ (p.getModuleWord (72, 5), 4242);
    EXPECT_EQ (storeOf (p).stepAt (0, 0, 0, 0)[0], 100);
}

TEST (ProjectPreset, EffectBlocksStoredAtLevelOneFillTheTopSlots)
{
    KRMProjectPreset source;
    source.setModuleWord (67, 9, 1234);
    auto image = imageOf (source);
    // Skips the blocks ahead of the second type 49 block, in bytes: 10 words, 7 words, three of 85
    // words and one of 40 words. The assertion that follows checks the header there, so a changed
    // block order stops the test before the wrong block is altered.
    const size_t effect1 = kBlocksStart + 20 + 14 + 510 + 80;
    ASSERT_EQ (image::readWord (image.data() + effect1 + 2), 49 * 256 + 1);
    // Changes the low byte, the level, from 2 to 1 and leaves type, index, length and contents
    // alone. The block must still reach slot 67, and its header there must read level 2 again.
    image::writeWord (image.data() + effect1, (int16_t) (1 << 8 | 1));

    KRMProjectPreset p;
    ASSERT_GT (withStream (image, [&] (juce::InputStream* in) { return p.loadImage (in); }), 0);
    EXPECT_EQ (p.getModuleWord (67, 9), 1234);
    EXPECT_EQ (p.getModuleWord (67, 0) & 0xff, 2);
}

// Runs the partial reads in turn on one project, from one bank to one pattern to the whole store.
// The order matters, because each step checks what the earlier ones left in place.
TEST (ProjectPreset, BankAndPatternReads)
{
    KRMProjectPreset source;
    auto& s = storeOf (source);
    for (int b = 0; b < 4; ++b)
        for (int pat = 0; pat < 16; ++pat)
        {
            // Marks every pattern with its own number from 1 to 64. Zero stays free to mean that
            // nothing was loaded.
            s.stepAt (b, pat, 1, 2)[0] = (uint8_t) (b * 16 + pat + 1);
            s.setPatternLength ((uint8_t) b, (uint8_t) pat, (uint8_t) (pat + 1));
        }
    s.setSongEntry (0, 42);
    const auto image = imageOf (source);

    KRMProjectPreset p;
    // A mark in a bank that the next two reads must leave alone; only the final read of the whole
    // store may replace it.
    storeOf (p).stepAt (1, 0, 1, 2)[0] = 7;
    // The source bank comes first, then the destination: bank 2 of the image lands in bank 0, so
    // its marks run from 33 to 48.
    ASSERT_GT (withStream (image, [&] (juce::InputStream* in) { return p.loadBank (in, 2, 0); }), 0);
    auto& t = storeOf (p);
    for (int pat = 0; pat < 16; ++pat)
    {
        EXPECT_EQ (t.stepAt (0, pat, 1, 2)[0], 2 * 16 + pat + 1);
        EXPECT_EQ (t.getPatternLength (0, (uint8_t) pat), pat + 1);
    }
    EXPECT_EQ (t.stepAt (1, 0, 1, 2)[0], 7);
    EXPECT_EQ (t.stepAt (3, 0, 1, 2)[0], 0);
    // The song belongs to the whole store and does not come along with a single bank.
    EXPECT_EQ (t.getSongEntry (0), 0);

    // The arguments are source bank, destination bank, source pattern and destination pattern.
    // Pattern 9 of bank 3 carries the mark 3 * 16 + 9 + 1 = 58 and the length 10, and arrives as
    // pattern 4 of bank 1.
    ASSERT_GT (withStream (image, [&] (juce::InputStream* in) { return p.loadPatternInto (in, 3, 1, 9, 4); }), 0);
    EXPECT_EQ (t.stepAt (1, 4, 1, 2)[0], 3 * 16 + 9 + 1);
    EXPECT_EQ (t.getPatternLength (1, 4), 10);
    EXPECT_EQ (t.stepAt (1, 0, 1, 2)[0], 7);

    // Banks run from 0 to 3 and patterns from 0 to 15, so 4 and 16 are the first values past the
    // end and are refused with -1.
    EXPECT_EQ (withStream (image, [&] (juce::InputStream* in) { return p.loadBank (in, 4, 0); }), -1);
    EXPECT_EQ (withStream (image, [&] (juce::InputStream* in) { return p.loadPatternInto (in, 0, 0, 16, 0); }), -1);

    ASSERT_GT (withStream (image, [&] (juce::InputStream* in) { return p.loadPatternsOnly (in); }), 0);
    EXPECT_EQ (t.getSongEntry (0), 42);
    // 1 * 16 + 0 + 1 = 17: the whole store is now the image's, and the mark 7 is gone.
    EXPECT_EQ (t.stepAt (1, 0, 1, 2)[0], 17);
}

TEST (ProjectPreset, OlderPatternLayouts)
{
    // A version-4 image: 2-byte headers, 200-byte steps, a partial song chain,
    // then one Mixer20 block.
    const int v = 4;
    const int64_t store = PatternStoreLayout::storedStoreSize (v);
    // Spells the size out independently of the layout class: 4 banks of 16 patterns, each with a
    // 2-byte header and 16 tracks of 64 steps, then 65 bytes of song chain.
    ASSERT_EQ (store, 4 * 16 * (2 + 16 * 64 * 200) + 65);
    std::vector<uint8_t> image ((size_t) (9 + store), 0);
    std::memcpy (image.data(), "PRJ KRM\0", 8);
    image[8] = v;
    uint8_t* pattern0 = image.data() + 9;
    pattern0[0] = 5;
    pattern0[1] = 12;
    // Steps are stored track by track, so track 3, step 5 is step number 3 * 64 + 5 = 197 of the
    // pattern.
    uint8_t* step = pattern0 + 2 + 200 * (3 * 64 + 5); // track 3, step 5
    step[0] = 90;
    step[2] = 0x80;
    step[4] = 0x01;                            // lane 0 in the mask
    // Lane points start at byte 8, with four 4-byte floats per lane. Lane 11, point 3 is at 8 +
    // 176 + 12 = 196, the last four bytes of a 200-byte step. The bytes are the little-endian
    // float 0x3e800000.
    std::memcpy (step + 8 + 16 * 11 + 12, "\x00\x00\x80\x3e", 4); // lane 11, point 3 = 0.25
    uint8_t* chain = image.data() + 9 + store - 65;
    chain[0] = 20;
    chain[1] = 21;
    chain[2] = 22;
    chain[3] = 23;
    // The chain is 64 entries followed by its length. With length 3 the 23 stored in entry 3 lies
    // past the end, and the checks below expect entry 3 to read 3 and the song length to read 64.
    chain[64] = 3;
    int16_t mixer[85] = {};
    mixer[0] = 3 << 8 | 2;
    // Type 33 with index 1 belongs to slot 64, which is where the 555 in word 4 is looked for
    // after the read.
    mixer[1] = 33 << 8 | 1;
    mixer[2] = 85;
    mixer[4] = 555;
    image::appendWords (image, mixer, 85);

    KRMProjectPreset p;
    ASSERT_GT (withStream (image, [&] (juce::InputStream* in) { return p.loadImage (in); }), 0) << p.getLastError();
    EXPECT_EQ (p.getImageVersion(), 4);
    auto& s = storeOf (p);
    EXPECT_EQ (s.getPatternTimebase (0, 0), 5);
    EXPECT_EQ (s.getPatternLength (0, 0), 12);
    uint8_t headerNumerator = 0, headerDenominator = 0;
    s.getPatternTimeSignature (0, 0, headerNumerator, headerDenominator);
    EXPECT_EQ (headerNumerator, 12);
    EXPECT_EQ (headerDenominator, 1);
    const uint8_t* got = s.stepAt (0, 0, 3, 5);
    EXPECT_EQ (got[0], 90);
    EXPECT_EQ (got[4], 1);
    EXPECT_FLOAT_EQ (pointOf (got, 11, 3), 0.25f);
    // A 200-byte step has room for lanes 0 to 11 only. Lanes 12 to 35 must come out as -2.0, not
    // as zero; the first and the last of them are checked.
    EXPECT_FLOAT_EQ (pointOf (got, 12, 0), -2.0f);
    EXPECT_FLOAT_EQ (pointOf (got, 35, 3), -2.0f);
    EXPECT_EQ (s.getStepByte2 (0, 0, 6, 3), 0);  // stored zero position
    // An all-zero stored header: the length reads as 1 step, the time
    // signature follows from it.
    EXPECT_EQ (s.getPatternLength (0, 1), 1);
    uint8_t numerator = 0, denominator = 0;
    s.getPatternTimeSignature (0, 1, numerator, denominator);
    EXPECT_EQ (numerator, 1);
    EXPECT_EQ (denominator, 2);
    EXPECT_EQ (s.getSongEntry (0), 20);
    EXPECT_EQ (s.getSongEntry (2), 22);
    EXPECT_EQ (s.getSongEntry (3), 3);
    EXPECT_EQ (s.getSongLength(), 64);
    EXPECT_EQ (p.getModuleWord (64, 4), 555);

    // A kit read of the same image skips the old store and takes the mixer.
    KRMProjectPreset k;
    ASSERT_GT (withStream (image, [&] (juce::InputStream* in) { return k.loadImageKeepingSettings (in); }), 0);
    EXPECT_EQ (k.getModuleWord (64, 4), 555);
}

TEST (ProjectPreset, VersionThreeImageWithOlderBlocks)
{
    // 152-byte steps carry lanes 0-8 only; a version-2 GlobalKernelSettings
    // block stores its tempo in beats per minute.
    const int v = 3;
    const int64_t store = PatternStoreLayout::storedStoreSize (v);
    ASSERT_EQ (store, 4 * 16 * (2 + 16 * 64 * 152) + 65);
    std::vector<uint8_t> image ((size_t) (9 + store), 0);
    std::memcpy (image.data(), "PRJ KRM\0", 8);
    image[8] = v;
    const int64_t pattern = 2 + 16 * 64 * 152;
    // The last step of the last pattern: 3 * 16 + 15 = 63 whole patterns come before it. Any error
    // in the older step or header size would add up and miss it.
    uint8_t* step = image.data() + 9 + 3 * 16 * pattern + 15 * pattern + 2 + 152 * (15 * 64 + 63);
    step[0] = 1;
    // Lane 8, point 3 is at 8 + 128 + 12 = 148, the last four bytes of a 152-byte step.
    std::memcpy (step + 8 + 16 * 8 + 12, "\x00\x00\x80\x3f", 4); // lane 8, point 3 = 1.0
    // The first word is block version 2 at level 2, the second is type 64 with index 0, and the
    // third is the length of 10 words. Word 4 is the tempo of 120.
    int16_t settings[10] = { 2 << 8 | 2, 64 << 8, 10, 0, 120, 0, 8128, 0, 0, 0 };
    image::appendWords (image, settings, 10);

    KRMProjectPreset p;
    ASSERT_GT (withStream (image, [&] (juce::InputStream* in) { return p.loadImage (in); }), 0) << p.getLastError();
    const uint8_t* got = storeOf (p).stepAt (3, 15, 15, 63);
    EXPECT_EQ (got[0], 1);
    EXPECT_FLOAT_EQ (pointOf (got, 8, 3), 1.0f);
    EXPECT_FLOAT_EQ (pointOf (got, 9, 0), -2.0f);
    // 120 beats per minute is converted to 6166, the same number a new project holds. The block
    // header is raised to version 3 along with it.
    EXPECT_EQ (p.getModuleWord (72, 4), 6166);
    EXPECT_EQ (p.getModuleWord (72, 0), 3 << 8 | 2);
    EXPECT_EQ (p.getModuleWord (72, 2), 10);
}

// A refused read must return -1, set an error text and leave the project as it was. One project
// goes through all the cases, so the comparison at the end covers every refused read.
TEST (ProjectPreset, DamagedImagesAreRefusedAndTheProjectKept)
{
    KRMProjectPreset source;
    const auto good = imageOf (source);

    // Each case: a name, whether only the blocks are damaged, and how to damage
    // the image (it may also change the stored length).
    struct Case
    {
        const char* name;
        // The pattern reads never look at the blocks, so they are not run on an image where only
        // the blocks are damaged.
        bool blocksOnly;
        // Receives the image and the length to be stored in front of it. The two are separate: a
        // case that shortens the image must also set the length, or it would test a wrong length
        // instead.
        std::function<void (std::vector<uint8_t>&, int&)> damage;
    };
    // The block cases write to kBlocksStart + 4, the length word of the first block. 30000 words
    // would reach far past the 1274 bytes of blocks, and 1 word is less than the three-word
    // header.
    const Case cases[] = {
        { "stored length beyond the data", false, [] (auto& im, int& len) { len = (int) im.size() + 10; } },
        { "negative stored length", false, [] (auto&, int& len) { len = -1; } },
        { "huge stored length", false, [] (auto&, int& len) { len = 0x7fffffff; } },
        { "pattern store truncated", false, [] (auto& im, int& len) { im.resize (kBlocksStart - 100); len = (int) im.size(); } },
        { "wrong magic", false, [] (auto& im, int&) { im[3] = 'X'; } },
        { "last block runs past the end", true, [] (auto& im, int& len) { im.resize (im.size() - 3); len = (int) im.size(); } },
        { "block length beyond the image", true, [] (auto& im, int&) { image::writeWord (im.data() + kBlocksStart + 4, 30000); } },
        { "block shorter than its header", true, [] (auto& im, int&) { image::writeWord (im.data() + kBlocksStart + 4, 1); } },
    };

    KRMProjectPreset p;
    // Both marks differ from a new project, so a failed read that fell back to the defaults would
    // be noticed too.
    p.setModuleWord (63, 4, 1);
    storeOf (p).stepAt (2, 3, 4, 5)[0] = 11;
    const auto before = imageOf (p);
    for (const auto& c : cases)
    {
        auto bad = good;
        int length = (int) bad.size();
        c.damage (bad, length);
        const auto data = streamed (bad, length);
        // Gives back the roughly 38 MB of the damaged copy before the readers run; the stream data
        // is all they need.
        bad.clear();
        bad.shrink_to_fit();
        const int readers = c.blocksOnly ? 2 : 5; // the pattern reads do not look at the blocks
        for (int reader = 0; reader < readers; ++reader)
        {
            // Each reader gets its own stream, since the one before may have consumed part of its
            // data.
            juce::MemoryInputStream in (data, false);
            int result = 0;
            switch (reader)
            {
                case 0: result = p.loadImage (&in); break;
                case 1: result = p.loadImageKeepingSettings (&in); break;
                case 2: result = p.loadPatternsOnly (&in); break;
                case 3: result = p.loadBank (&in, 1, 2); break;
                default: result = p.loadPatternInto (&in, 1, 2, 3, 4); break;
            }
            EXPECT_EQ (result, -1) << c.name << ", reader " << reader;
            EXPECT_TRUE (p.getLastError().isNotEmpty()) << c.name;
        }
    }
    // Compares the full written image, patterns and stored blocks alike, with the one taken before
    // the first case.
    EXPECT_EQ (imageOf (p), before);
}

TEST (ProjectPreset, SettingWordsAndValues)
{
    KRMProjectPreset p;
    // Ids pair up with the values at the same position, and a zero id ends the list. So id 3 gets
    // 0.5 and id 200 gets 0.25, while the 9 after the zero is never reached.
    const uint8_t ids[] = { 3, 200, 0, 9 };
    const float values[] = { 0.5f, 0.25f, 1.0f, 1.0f };
    p.setModuleWordAndValues (66, 9, 8000, ids, values);
    EXPECT_EQ (p.getModuleWord (66, 9), 8000);
    EXPECT_FLOAT_EQ (p.getModuleValues (66)[3], 0.5f);
    EXPECT_FLOAT_EQ (p.getModuleValues (66)[200], 0.25f);
    EXPECT_FLOAT_EQ (p.getModuleValues (66)[9], 0.0f); // the list ended at the zero id
    p.setModuleWord (70, 7, 1);                        // beyond the 7-word block: ignored
    EXPECT_EQ (p.getModuleWord (70, 7), -1);
    EXPECT_EQ (p.getModuleWord (72, 0), 3 << 8 | 2);
}

// A missing values array must not stop the word from being written, nor may it clear a value that
// the ids point to. The 0.75 is set first so that either effect would show.
TEST (ProjectPreset, WordsAreStoredWithoutValuesWhenThereAreNone)
{
    KRMProjectPreset p;
    const uint8_t ids[] = { 5, 6, 0, 0 };
    p.getModuleValues (63)[5] = 0.75f;
    p.setModuleWordAndValues (63, 4, 1234, ids, nullptr);
    EXPECT_EQ (p.getModuleWord (63, 4), 1234);
    EXPECT_FLOAT_EQ (p.getModuleValues (63)[5], 0.75f);
    // With neither ids nor values the call does no more than write the word.
    p.setModuleWordAndValues (63, 8, 4321, nullptr, nullptr);
    EXPECT_EQ (p.getModuleWord (63, 8), 4321);
}

// The header words hold version and level, type and index, and length. The reader steps from block
// to block by that length, so a changed header could make the project's own image unreadable.
TEST (ProjectPreset, HeaderWordsOfABlockCannotBeWritten)
{
    KRMProjectPreset p;
    const uint8_t ids[] = { 5, 0, 0, 0 };
    const float values[] = { 1.0f, 0.0f, 0.0f, 0.0f };
    for (int slot : { 55, 63, 66, 70, 72, 74, 75 })
    {
        // Taken before the writes, so the test does not depend on the header numbers of the
        // individual blocks.
        const int header[3] = { p.getModuleWord (slot, 0), p.getModuleWord (slot, 1), p.getModuleWord (slot, 2) };
        for (int index = 0; index < 3; ++index)
        {
            p.setModuleWord (slot, index, 9999);
            p.setModuleWordAndValues (slot, index, 7777, ids, values);
        }
        for (int index = 0; index < 3; ++index)
            EXPECT_EQ (p.getModuleWord (slot, index), header[index]) << "slot " << slot << " word " << index;
    }
    // The image stays loadable.
    KRMProjectPreset again;
    EXPECT_EQ (withStream (imageOf (p), [&] (juce::InputStream* in) { return again.loadImage (in); }),
               KRMProjectPreset::kWrittenImageBytes) << again.getLastError();
}

// The block lengths of the top program are the engine's.
TEST (ProjectPreset, BlockLengthsAreTheEnginesCurrentLengths)
{
    int total = 0;
    for (int slot = 55; slot <= 75; ++slot)
    {
        // Slot 71 has no block, so its length must be 0, and it adds nothing to the total compared
        // with kBlockWords.
        const int expected = slot == 71 ? 0 : moduleBlockLength (getSlotModuleType (slot));
        EXPECT_EQ (KRMProjectPreset::getModuleBlockLength (slot), expected) << "slot " << slot;
        total += KRMProjectPreset::getModuleBlockLength (slot);
    }
    EXPECT_EQ (total, KRMProjectPreset::kBlockWords);
}

// A reset and a read of the default image are two routes to the same state. The test holds them
// together, so a default changed on one route only fails here.
TEST (ProjectPreset, ResettingToTheDefaultLeavesWhatReadingTheDefaultImageLeaves)
{
    // Both projects are scribbled over first, so a byte the reset forgets shows.
    auto scribbled = [] (KRMProjectPreset& p) {
        // Any byte still at 0x5a afterwards is one that was not written. The block words get 12345
        // for the same reason.
        std::memset (storeOf (p).getPatternData(), 0x5a, PatternStoreLayout::kStoreBytes);
        for (int slot : { 55, 63, 66, 70, 72, 74, 75 })
            for (int i = 3; i < KRMProjectPreset::getModuleBlockLength (slot); ++i)
                p.setModuleWord (slot, i, 12345);
    };
    KRMProjectPreset reset, parsed;
    scribbled (reset);
    scribbled (parsed);

    // A null stream is the request for the default project, and it reports the default image's
    // size as if that had been read.
    EXPECT_EQ (reset.loadImage (nullptr), KRMProjectPreset::kDefaultImageBytes);
    std::vector<uint8_t> image;
    KRMProjectPreset::buildDefaultImage (image);
    // parseImage takes the bare image, without the 4-byte length that a stream carries in front.
    ASSERT_EQ (parsed.parseImage (image.data(), (int) image.size()), (int) image.size());

    EXPECT_EQ (std::memcmp (storeOf (reset).getPatternData(), storeOf (parsed).getPatternData(), PatternStoreLayout::kStoreBytes), 0);
    std::vector<uint8_t> a, b;
    reset.buildImage (a);
    parsed.buildImage (b);
    EXPECT_TRUE (a == b);
    EXPECT_EQ (reset.getImageVersion(), parsed.getImageVersion());
    // The written image leaves slot 73 out, so equal images are not enough and the words of every
    // slot are compared directly. Slots without a block have length 0 and are passed over.
    for (int slot = 0; slot < kProgramSlotCount; ++slot)
        for (int i = 0; i < KRMProjectPreset::getModuleBlockLength (slot); ++i)
            ASSERT_EQ (reset.getModuleWord (slot, i), parsed.getModuleWord (slot, i)) << "slot " << slot << " word " << i;
}

TEST (ProjectPreset, TheSlicerComesBackBypassedFromEveryProjectAndKitRead)
{
    // Stored words 8 (size), 9 (effect) and 11 (bypass) of the slicer block.
    struct Case { int16_t size, effect, bypass; };
    // Covers an engaged slicer with and without size and effect, and one that was already stored
    // as bypassed.
    const Case cases[] = { { 0, 0, 0 }, { 3, 2, 0 }, { 0, 0, 1 }, { 5, 32, 0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "stored " << c.size << ", " << c.effect << ", " << c.bypass);
        KRMProjectPreset source;
        source.setModuleWord (kSlotBeatRepeater, 8, c.size);
        source.setModuleWord (kSlotBeatRepeater, 9, c.effect);
        source.setModuleWord (kSlotBeatRepeater, 11, c.bypass);
        const auto image = imageOf (source);

        KRMProjectPreset project;
        ASSERT_GT (withStream (image, [&] (juce::InputStream* in) { return project.loadImage (in); }), 0);
        EXPECT_EQ (project.getModuleWord (kSlotBeatRepeater, 11), 1);
        EXPECT_EQ (project.getModuleWord (kSlotBeatRepeater, 8), c.size) << "the rest of the block is the stored one";
        EXPECT_EQ (project.getModuleWord (kSlotBeatRepeater, 9), c.effect);

        KRMProjectPreset kit;
        // A new project starts with bypass at 1, so without this line the check after the read
        // would pass even if the kit read never touched the word.
        kit.setModuleWord (kSlotBeatRepeater, 11, 0); // held engaged when the kit arrives
        ASSERT_GT (withStream (image, [&] (juce::InputStream* in) { return kit.loadImageKeepingSettings (in); }), 0);
        EXPECT_EQ (kit.getModuleWord (kSlotBeatRepeater, 11), 1);
    }
}
