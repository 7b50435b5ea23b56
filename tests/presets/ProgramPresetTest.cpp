// Program images: writing and reading, the conversions of older images, the
// refusal of damaged ones, and the module, connection and coordinate edits.
#include "presets/KRMProgramPreset.h"

#include "engine/model/ParameterBlocks.h"
#include "engine/model/ProgramLayout.h"
#include "engine/runtime/ConnectionManager.h"
#include "presets/KRMImageBytes.h"
#include "presets/KRMPinNames.h"

#include "support/ImageStreams.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace VELTRUM;

namespace
{
using test::imageOf;
using test::streamed;

// Returns loadImage's own result: 0 for an accepted image, -1 for a refused one. The stored length
// put ahead of the image matches its real size here; a test that needs a false length calls
// streamed itself. The stream reads data in place, so data has to outlive it.
int loadFrom (KRMProgramPreset& p, const std::vector<uint8_t>& image)
{
    auto data = streamed (image, (int) image.size());
    juce::MemoryInputStream in (data, false);
    return p.loadImage (&in);
}

// Byte offset of the first block of (type, instance) in an image, -1 when absent.
int findBlock (const std::vector<uint8_t>& image, int type, int instance)
{
    // Blocks start at byte 9, behind the eight magic bytes and the version byte. A block opens
    // with three 16-bit words: version and level, type and instance, then its length in words,
    // those three included.
    size_t pos = 9;
    while (pos + 6 <= image.size())
    {
        // The unsigned cast keeps a type of 128 or more from turning negative before the shift. A
        // Connections block stores 12800 here: 12800 >> 8 is type 50 and the low byte is instance
        // 0.
        const int w1 = (uint16_t) image::readWord (image.data() + pos + 2);
        const int words = image::readWord (image.data() + pos + 4);
        if ((w1 >> 8) == type && (w1 & 0xff) == instance)
            return (int) pos;
        // The length counts words, so the step in bytes is twice as large. A length of 0 would
        // leave pos where it is and the loop would not end, so callers search images as imageOf
        // wrote them, before changing any length.
        pos += 2 * (size_t) words;
    }
    return -1;
}

void expectSamePrograms (KRMProgramPreset& a, KRMProgramPreset& b)
{
    for (int slot = 0; slot < 55; ++slot)
    {
        int la = 0, lb = 0;
        const int16_t* ba = a.getModuleBlock (slot, la);
        const int16_t* bb = b.getModuleBlock (slot, lb);
        // The word loop below runs to la over both blocks, so unequal lengths must stop the
        // comparison here. The ASSERT leaves this helper only; the calling test goes on after it.
        ASSERT_EQ (la, lb) << "slot " << slot;
        EXPECT_EQ (a.getModuleHeaderWord3 (slot), b.getModuleHeaderWord3 (slot)) << "slot " << slot;
        const bool unused = slot < 45 && a.getModuleHeaderWord3 (slot) == -1; // read back as the default
        // For a free slot only the words are left out of the comparison. Its length, its word 3
        // and its coordinates are still compared.
        for (int i = 0; i < la && ! unused; ++i)
            EXPECT_EQ (ba[i], bb[i]) << "slot " << slot << " word " << i;
        int ax, ay, bx, by;
        a.getModuleCoordinates (slot, ax, ay);
        b.getModuleCoordinates (slot, bx, by);
        EXPECT_EQ (ax, bx) << "slot " << slot;
        EXPECT_EQ (ay, by) << "slot " << slot;
    }
    ASSERT_EQ (a.getNumConnections(), b.getNumConnections());
    for (int i = 0; i < a.getNumConnections(); ++i)
        EXPECT_EQ (a.getConnectionList()[i], b.getConnectionList()[i]) << "connection " << i;
    EXPECT_EQ (a.getUsedModuleCount(), b.getUsedModuleCount());
    EXPECT_EQ (a.getCoordinateCount(), b.getCoordinateCount());
}

// A large patch: Keyboard, nine oscillators, four filters and six envelopes
// (20 modules) with 60 connections and a coordinate record for each.
void buildLargePatch (KRMProgramPreset& p)
{
    p.loadDefaultPatch (KRMProgramPreset::kGeneratorAnalog);
    // The default analog patch has its two Vcas in slots 20 and 21. With both gone, slots 0 to 19
    // can be filled to exactly the 20 modules a program may use.
    p.removeModule (20);
    p.removeModule (21);
    for (int slot = 0; slot < 20; ++slot)
    {
        // Word 3 of a block is -1 while its slot is free. Slots that the default patch already
        // fills, such as slot 0, are passed over.
        if (p.getModuleHeaderWord3 (slot) == -1)
        {
            ASSERT_EQ (p.addModule (slot, 0, 10 * slot, 20 * slot), 0) << slot;
        }
    }
    // addModule placed only the slots that were free, so this second pass brings the modules of
    // the default patch into the same pattern: slot 7 ends up at 70, 140.
    for (int slot = 0; slot < 20; ++slot)
        p.setModuleCoordinates (slot, 10 * slot, 20 * slot);
    ASSERT_EQ (p.getUsedModuleCount(), 20);
    int made = 0;
    // Nine oscillators into four filters give 36 connections. The amounts run from 100 to 135 and
    // the second value goes from 0 down to -35, so signed values take part in the round trips;
    // made % 4 runs through 0 to 3.
    for (int osc = 1; osc <= 9 && made < 60; ++osc)
        for (int filter = 10; filter <= 13 && made < 60; ++filter, ++made)
            ASSERT_GE (p.addConnection (osc, 0, filter, 0, 100 + made, -made, made % 4), 0);
    // The remaining 24 come from the envelopes: nine each from slots 14 and 15, then six from slot
    // 16, where made reaches 60 and both loops stop.
    for (int env = 14; env <= 19 && made < 60; ++env)
        for (int osc = 1; osc <= 9 && made < 60; ++osc, ++made)
            ASSERT_GE (p.addConnection (env, 0, osc, 1, -made, made, 0), 0);
    ASSERT_EQ (p.getNumConnections(), 60);
    p.setModuleWord (3, 12, 4321);
    // The words of this slot go in groups of 56 after the first four, and a group is four targets
    // of 14 words. This is word 4 + 280 + 42 + 7 = 333: group 5, target 3, field 7, all counted
    // from 0.
    p.setModuleWord (kSlotKRMProgSpec, 4 + 56 * 5 + 14 * 3 + 7, 777);
}
} // namespace

TEST (ProgramPreset, FreshProgramWritesTheSamplePatch)
{
    KRMProgramPreset p;
    const auto image = imageOf (p);
    ASSERT_GE (image.size(), 9u);
    // Eight bytes are compared, so the zero after "KRM" belongs to the magic as well.
    EXPECT_EQ (std::memcmp (image.data(), "PGM KRM\0", 8), 0);
    EXPECT_EQ (image[8], 5);
    const int conn = findBlock (image, 50, 0);
    ASSERT_GE (conn, 0);
    // 257 is 0x0101: version 1 in the high byte and level 1 in the low byte.
    EXPECT_EQ (image::readWord (image.data() + conn), 257);
    EXPECT_EQ (image::readWord (image.data() + conn + 2), 12800);
    // The length is in words: three for the block header and eight for a connection record. Twelve
    // connections give 99.
    EXPECT_EQ (image::readWord (image.data() + conn + 4), 3 + 8 * 12);
    const int coords = findBlock (image, 69, 0);
    ASSERT_GE (coords, 0);
    EXPECT_EQ (image::readWord (image.data() + coords + 2), 17664);
    // A coordinate record takes five words, so the eight placed modules of the sample patch give 3
    // + 40 = 43.
    EXPECT_EQ (image::readWord (image.data() + coords + 4), 3 + 5 * 8);
}

TEST (ProgramPreset, RoundTripOfALargePatchBeyondTheOldBufferSize)
{
    KRMProgramPreset a;
    buildLargePatch (a);
    juce::MemoryOutputStream out;
    ASSERT_TRUE (a.writeImage (out));
    // writeImage puts a four-byte length ahead of the image, which is why 4 is added. The check
    // makes sure the patch really is large enough for what this test is about.
    EXPECT_GT (out.getDataSize(), 4u + 2697u);

    KRMProgramPreset b;
    // The stream gets the written bytes as they are, without streamed, so the length that
    // writeImage stores is tested together with the image.
    juce::MemoryInputStream in (out.getData(), out.getDataSize(), false);
    ASSERT_EQ (b.loadImage (&in), 0) << b.getLastError();
    expectSamePrograms (a, b);
    EXPECT_EQ (imageOf (a), imageOf (b));
}

TEST (ProgramPreset, RoundTripKeepsBlocksButNotTheStoredProgramHeader)
{
    KRMProgramPreset a;
    a.setModuleWord (kSlotProgramHeader, 18, 3); // mPolyphony
    a.setModuleWord (41, 7, 1234);
    // A module taken out has to come back as free. The fresh program uses 14 modules, so 13 are
    // expected after the load.
    a.removeModule (31); // BodShift 2 out of the patch
    KRMProgramPreset b;
    ASSERT_EQ (loadFrom (b, imageOf (a)), 0);
    int len = 0;
    const int16_t* header = b.getModuleBlock (kSlotProgramHeader, len);
    EXPECT_EQ (header[4], 5);  // mPlayMode
    // The 3 set in the first program does not come back, while word 7 of slot 41 does. A load
    // gives the program header its default values whatever the saved program held.
    EXPECT_EQ (header[18], 8); // mPolyphony back at its default
    EXPECT_EQ (b.getModuleBlock (41, len)[7], 1234);
    EXPECT_EQ (b.getModuleHeaderWord3 (31), -1);
    EXPECT_EQ (b.getUsedModuleCount(), 13);
}

TEST (ProgramPreset, AWholeImageWithoutItsHeaderBlockPlaysInTheFixedModeAndWritesBackTheSame)
{
    KRMProgramPreset a;
    auto image = imageOf (a);
    const int at = findBlock (image, kModuleProgramHeader, 0);
    ASSERT_GE (at, 0);
    const int words = image::readWord (image.data() + at + 4);
    // The whole block goes, header words included, so the blocks behind it move up and the image
    // stays well formed. The offset and length are taken before the erase.
    image.erase (image.begin() + at, image.begin() + at + 2 * words);

    KRMProgramPreset b;
    // The mode is moved off 5 first. Otherwise the 5 expected below could simply be left over from
    // construction and would say nothing about the load.
    b.setModuleWord (kSlotProgramHeader, 4, 1);
    ASSERT_EQ (loadFrom (b, image), 0);
    int len = 0;
    EXPECT_EQ (b.getModuleBlock (kSlotProgramHeader, len)[4], 5); // mPlayMode
    const auto written = imageOf (b);
    KRMProgramPreset c;
    ASSERT_EQ (loadFrom (c, written), 0);
    // The comparison is with the first image written back, not with the edited one, which has no
    // header block. One load and one write have to reach a form that further passes leave alone.
    EXPECT_EQ (imageOf (c), written);
}

TEST (ProgramPreset, WrongMagicIsRefusedAndTheProgramKept)
{
    KRMProgramPreset source;
    source.loadDefaultPatch (KRMProgramPreset::kGeneratorPhysicalModel);
    const auto good = imageOf (source);
    for (int i = 0; i < 8; ++i)
    {
        KRMProgramPreset p;
        // The program under test holds another patch than the damaged image, so even a partly
        // stored image would show when the two images are compared.
        buildLargePatch (p);
        const auto before = imageOf (p);
        auto bad = good;
        // One flipped bit turns 'P' into 'p' and the closing zero into a space. A comparison that
        // ignores case, or one that stops at the end of the text, would let these through.
        bad[(size_t) i] ^= 0x20;
        EXPECT_EQ (loadFrom (p, bad), -1) << "byte " << i;
        // parseImage takes the bare image without a stored length, so the magic has to be checked
        // on this path too.
        EXPECT_EQ (p.parseImage (bad.data(), (int) bad.size()), -1);
        EXPECT_EQ (imageOf (p), before);
    }
}

TEST (ProgramPreset, DamagedImagesAreRefusedAndTheProgramKept)
{
    KRMProgramPreset source;
    buildLargePatch (source);
    const auto good = imageOf (source);
    const int conn = findBlock (good, 50, 0);
    const int coords = findBlock (good, 69, 0);
    ASSERT_GE (conn, 0);
    ASSERT_GE (coords, 0);

    struct Case
    {
        const char* name;
        std::vector<uint8_t> image;
        // The length written ahead of the image, kept apart from the image's real size so that the
        // two can disagree.
        int storedLength;
    };
    std::vector<Case> cases;
    cases.push_back ({ "stored length beyond the data", good, (int) good.size() + 1 });
    cases.push_back ({ "negative stored length", good, -5 });
    cases.push_back ({ "huge stored length", good, 0x7fffffff });
    // An image needs at least nine bytes for its magic and version, so a length of 4 is refused
    // although good data follows.
    cases.push_back ({ "stored length below the header", good, 4 });
    {
        auto cut = good;
        cut.resize (good.size() - 7);
        cases.push_back ({ "block runs past the end", cut, (int) cut.size() });
    }
    {
        auto cut = good;
        // Eleven bytes leave the nine-byte image header and only the first two of the six bytes
        // that open a block.
        cut.resize (11);
        cases.push_back ({ "truncated block header", cut, 11 });
    }
    {
        auto bad = good;
        // The length word counts the three header words, so 2 cannot be right for any block.
        image::writeWord (bad.data() + conn + 4, 2);
        cases.push_back ({ "block shorter than its header", bad, (int) bad.size() });
    }
    {
        // 81 connection records: append a Connections block of its own.
        auto bad = good;
        image::appendWord (bad, 257);
        image::appendWord (bad, 12800);
        image::appendWord (bad, 3 + 8 * 81);
        // The 81 records are copies of the first good one, which starts six bytes into the block,
        // behind its header words. Only their number is wrong: 80 is the most a program takes. The
        // block length, 3 + 648 = 651 words, is true.
        std::vector<uint8_t> records ((size_t) 81 * 16);
        for (int i = 0; i < 81; ++i)
            std::memcpy (records.data() + 16 * i, good.data() + conn + 6, 16);
        bad.insert (bad.end(), records.begin(), records.end());
        cases.push_back ({ "81 connections", bad, (int) bad.size() });
    }
    {
        // A 21st voice module in use (Envelope 5 is free).
        auto bad = good;
        int16_t block[20];
        const int lfo = 22;
        int len = 0;
        const int16_t* src = source.getModuleBlock (lfo, len);
        std::memcpy (block, src, sizeof (int16_t) * (size_t) len);
        // Word 3 at 0 marks the module as in use. The large patch already has 20, so this block
        // makes the 21st.
        block[3] = 0;
        image::appendWords (bad, block, len);
        cases.push_back ({ "21 modules", bad, (int) bad.size() });
    }
    {
        auto bad = good;
        image::appendWord (bad, 257);
        image::appendWord (bad, 17664);
        // The length of 3 + 205 = 208 words matches what follows, so the refusal has to come from
        // the number of records and not from a block that runs too far.
        image::appendWord (bad, 3 + 5 * 41);
        for (int i = 0; i < 5 * 41; ++i)
            image::appendWord (bad, 1);
        cases.push_back ({ "41 coordinate records", bad, (int) bad.size() });
    }

    for (const auto& c : cases)
    {
        KRMProgramPreset p;
        p.loadDefaultPatch (KRMProgramPreset::kGeneratorPhysicalModel);
        // This makes the program differ from a fresh default patch. A refusal that cleared or
        // reset it would lose the 999 and fail the comparison below.
        p.setModuleWord (41, 7, 999);
        const auto before = imageOf (p);
        auto data = streamed (c.image, c.storedLength);
        juce::MemoryInputStream in (data, false);
        EXPECT_EQ (p.loadImage (&in), -1) << c.name;
        EXPECT_TRUE (p.getLastError().isNotEmpty()) << c.name;
        EXPECT_EQ (imageOf (p), before) << c.name;
    }
}

TEST (ProgramPreset, LongerStoredBlockGivesOnlyWhatTheSlotHolds)
{
    KRMProgramPreset a;
    auto image = imageOf (a);
    // Append a Vca 1 block of 14 words at the current version.
    int len = 0;
    const int16_t* vca = a.getModuleBlock (20, len);
    std::vector<int16_t> longer (vca, vca + len);
    // The block grows from 10 to 14 words, with 5555 as a marker in the four extra ones.
    longer.resize (14, 5555);
    // The length word must follow the new size, or the reader would take the extra words for the
    // start of another block.
    longer[2] = 14;
    longer[8] = 4321;
    image::appendWords (image, longer.data(), 14);

    KRMProgramPreset b;
    ASSERT_EQ (loadFrom (b, image), 0) << b.getLastError();
    const int16_t* got = b.getModuleBlock (20, len);
    EXPECT_EQ (len, 10);
    // The image now holds two blocks for slot 20. The 4321 shows that the later one was stored,
    // cut to the slot's ten words.
    EXPECT_EQ (got[8], 4321);
    // The neighbouring Vca 2 is untouched.
    const int16_t* next = b.getModuleBlock (21, len);
    EXPECT_NE (next[0], 5555);
    EXPECT_EQ (next[2], 10);
}

TEST (ProgramPreset, OlderImagesAreConverted)
{
    KRMProgramPreset a;
    a.loadDefaultPatch (KRMProgramPreset::kGeneratorAnalog);
    ASSERT_EQ (a.addModule (40, 0, -1, -1), 0);
    ASSERT_EQ (a.addModule (1, 0, -1, -1), 0);
    ASSERT_GE (a.addConnection (1, 0, 40, 3, 16256, 0, 0), 0);
    auto image = imageOf (a);

    struct Case
    {
        int version;
        int expectedInput;
    };
    for (const Case c : { Case { 0, 4 }, Case { 1, 4 }, Case { 2, 3 }, Case { 5, 3 } })
    {
        // Only the version byte differs between the cases; the blocks stay the same. Versions 0
        // and 1 move input 3 of slot 40 to input 4, while versions 2 and 5 leave it at 3.
        image[8] = (uint8_t) c.version;
        KRMProgramPreset b;
        ASSERT_EQ (loadFrom (b, image), 0);
        // The program reports the version found in the image, even after its connections were
        // converted.
        EXPECT_EQ (b.getImageVersion(), c.version);
        ASSERT_EQ (b.getNumConnections(), 1);
        EXPECT_EQ (b.getConnectionList()[0].getDestinationModule(), 40);
        EXPECT_EQ (b.getConnectionList()[0].getDestinationInput(), c.expectedInput) << "version " << c.version;
    }
}

TEST (ProgramPreset, OlderVcaBlockIsUpgraded)
{
    KRMProgramPreset a;
    a.setModuleWord (20, 9, 100);
    auto image = imageOf (a);
    const int vca = findBlock (image, 7, 0);
    ASSERT_GE (vca, 0);
    image::writeWord (image.data() + vca, (int16_t) (3 << 8)); // version 3, level 0
    KRMProgramPreset b;
    ASSERT_EQ (loadFrom (b, image), 0);
    int len = 0;
    const int16_t* got = b.getModuleBlock (20, len);
    EXPECT_EQ (got[0] >> 8, 4);
    // The stored 100 is replaced by 8128, so upgrading a version 3 block does more than raise its
    // version to 4.
    EXPECT_EQ (got[9], 8128);
    EXPECT_EQ (got[3], 0); // still in use
}

TEST (ProgramPreset, Macro2OfSampleProgramsDrivesTheEnvelope)
{
    KRMProgramPreset a;
    a.setInstrumentNumber (9);
    int len = 0;
    int16_t* spec = a.getModuleBlock (kSlotKRMProgSpec, len);
    // The second group of 56 words starts at word 60, behind the four leading words and the first
    // group. Its targets begin at words 60 and 74.
    int16_t* macro2 = spec + 4 + 56;
    for (int i = 0; i < 14; ++i)
        macro2[i] = (int16_t) (i == 8 ? 16256 : 0); // empty first target
    macro2[14 + 12] = 3;                             // second target keeps its other fields
    const auto image = imageOf (a);

    KRMProgramPreset b;
    b.setInstrumentNumber (9);
    ASSERT_EQ (loadFrom (b, image), 0);
    const int16_t* got = b.getModuleBlock (kSlotKRMProgSpec, len) + 4 + 56;
    for (int t = 0; t < 2; ++t)
    {
        const int16_t* r = got + 14 * t;
        EXPECT_EQ (r[0], 1);
        EXPECT_EQ (r[1], 9);
        EXPECT_EQ (r[3], 6);
        EXPECT_EQ (r[4], 0);
        EXPECT_EQ (r[5], 9 + t);
        // The two targets differ in this field: 9 for the first and 10 for the second. The other
        // fields checked here come out the same for both.
        EXPECT_EQ (r[7], 2032);
        EXPECT_EQ (r[8], 16256);
    }
    EXPECT_EQ (got[14 + 12], 3);

    // Without the sample settings in use nothing changes.
    a.removeModule (32);
    KRMProgramPreset c;
    ASSERT_EQ (loadFrom (c, imageOf (a)), 0);
    EXPECT_EQ (c.getModuleBlock (kSlotKRMProgSpec, len)[4 + 56], 0);
}

TEST (ProgramPreset, VcaOutGainIsSharedByBothVcas)
{
    KRMProgramPreset p;
    int len = 0;
    p.setModuleWord (21, 9, 1111);
    // Word 9 is written through slot 21 and read through slot 20. Word 8, tried next, stays
    // separate for each Vca.
    EXPECT_EQ (p.getModuleBlock (20, len)[9], 1111);
    p.setModuleWord (20, 8, 2222);
    EXPECT_NE (p.getModuleBlock (21, len)[8], 2222);
    // A Vca block has ten words, 0 to 9, so index 10 gives a null pointer and not an address in a
    // neighbouring block.
    EXPECT_EQ (p.getModuleWordPointer (20, 10), nullptr);
    EXPECT_EQ (p.getModuleWordPointer (50, 0), nullptr);
    EXPECT_EQ (p.getModuleHeaderWord3 (53), -1);
    EXPECT_EQ (p.getModuleBlock (60, len), nullptr);
    // An unknown slot also sets the length to 0, so a loop over the words of a null block does
    // nothing.
    EXPECT_EQ (len, 0);
}

TEST (ProgramPreset, ModuleLimits)
{
    KRMProgramPreset p;
    buildLargePatch (p);
    EXPECT_EQ (p.addModule (22, 0, 1, 1), -1);
    EXPECT_EQ (p.getUsedModuleCount(), 20);
    EXPECT_EQ (p.getModuleHeaderWord3 (22), -1);

    KRMProgramPreset empty;
    empty.loadDefaultPatch (1);
    for (int slot : { 0, 20, 21 })
        ASSERT_EQ (empty.removeModule (slot), 0);
    EXPECT_EQ (empty.getUsedModuleCount(), 0);
    // Removing a module from a slot that is already free reports -1.
    EXPECT_EQ (empty.removeModule (0), -1);
}

TEST (ProgramPreset, EightyFirstConnectionIsRefused)
{
    KRMProgramPreset p;
    buildLargePatch (p);
    int made = p.getNumConnections();
    // The patch starts with 60 connections, and input 1 is used because input 0 of these filters
    // is already taken by the same oscillators. Twenty more fit: nine each into slots 10 and 11,
    // then two into slot 12.
    for (int filter = 10; filter <= 13 && made < 80; ++filter)
        for (int osc = 1; osc <= 9 && made < 80; ++osc, ++made)
            ASSERT_GE (p.addConnection (osc, 0, filter, 1, 1, 0, 0), 0);
    ASSERT_EQ (p.getNumConnections(), 80);
    EXPECT_EQ (p.addConnection (14, 0, 10, 2, 1, 0, 0), -1);
    EXPECT_EQ (p.getNumConnections(), 80);
    // The connection refused just above must not have been stored, so there is nothing to remove.
    EXPECT_EQ (p.removeConnection (14, 0, 10, 2), -1);
    EXPECT_GE (p.removeConnection (1, 0, 10, 1), 0);
    EXPECT_EQ (p.getNumConnections(), 79);
}

TEST (ProgramPreset, RemovingAModuleTakesItsConnectionsAndCoordinates)
{
    KRMProgramPreset p; // Sample patch: Envelope 1 (slot 14) has 4 connections
    const int before = p.getNumConnections();
    int x, y;
    p.getModuleCoordinates (14, x, y);
    // The record has to exist before the removal, or the -1 read afterwards would prove nothing.
    ASSERT_EQ (x, 600);
    ASSERT_EQ (p.removeModule (14), 0);
    EXPECT_EQ (p.getNumConnections(), before - 4); // trigger and velocity in, two out
    p.getModuleCoordinates (14, x, y);
    EXPECT_EQ (x, -1);
    EXPECT_EQ (y, -1);
    for (int slot : { 0, 41, 15, 30, 31, 20, 21 })
    {
        p.getModuleCoordinates (slot, x, y);
        EXPECT_NE (x, -1) << slot;
    }
    // The sample patch has eight records, so seven remain. The loop above checks that the right
    // one went and that closing the gap lost none of the others.
    EXPECT_EQ (p.getCoordinateCount(), 7);
}

TEST (ProgramPreset, RemovingAModuleWithThreeConnections)
{
    KRMProgramPreset p;
    p.loadDefaultPatch (KRMProgramPreset::kGeneratorAnalog);
    ASSERT_EQ (p.addModule (1, 0, 5, 6), 0);
    // Three connections touch slot 1, one coming in and two going out. The fourth runs from slot 0
    // to slot 20 and is the one that must survive.
    ASSERT_GE (p.addConnection (0, 0, 1, 3, 1, 0, 0), 0);
    ASSERT_GE (p.addConnection (1, 0, 20, 0, 1, 0, 0), 0);
    ASSERT_GE (p.addConnection (1, 0, 21, 0, 1, 0, 0), 0);
    ASSERT_GE (p.addConnection (0, 5, 20, 2, 1, 0, 0), 0);
    ASSERT_EQ (p.removeModule (1), 0);
    EXPECT_EQ (p.getNumConnections(), 1);
    int x, y;
    p.getModuleCoordinates (1, x, y);
    EXPECT_EQ (x, -1);
    p.getModuleCoordinates (21, x, y);
    EXPECT_EQ (x, 630);
    EXPECT_EQ (y, 300);
}

TEST (ProgramPreset, TwentyFirstCoordinateRecordStoresNothing)
{
    KRMProgramPreset p;
    buildLargePatch (p); // 20 modules with records, plus the Vca records
    ASSERT_EQ (p.getCoordinateCount(), 20);
    EXPECT_FALSE (p.setModuleCoordinates (22, 1, 2));
    int x, y;
    p.getModuleCoordinates (22, x, y);
    EXPECT_EQ (x, -1);
    // Slot 5 already has a record, so it is changed in place and a full table does not stand in
    // the way. Slot 22 would have needed a new one.
    EXPECT_TRUE (p.setModuleCoordinates (5, 1, 2));
    p.getModuleCoordinates (5, x, y);
    EXPECT_EQ (x, 1);
    EXPECT_EQ (y, 2);
}

TEST (ProgramPreset, OverflowCoordinatesAreRead)
{
    KRMProgramPreset a;
    a.loadDefaultPatch (1);
    auto image = imageOf (a);
    // Replace the coordinate block by one of 22 records: the last two name
    // Oscillator 1 and 2.
    const int at = findBlock (image, 69, 0);
    const int words = image::readWord (image.data() + at + 4);
    image.erase (image.begin() + at, image.begin() + at + 2 * words);
    std::vector<uint8_t> block;
    image::appendWord (block, 257);
    image::appendWord (block, 17664);
    image::appendWord (block, 3 + 5 * 22);
    for (int i = 0; i < 22; ++i)
    {
        // A record is a zero, the module's type and instance, then x and y. The first twenty fill
        // the table; records 20 and 21 name type 3, instances 0 and 1, so Oscillator 2 is expected
        // at x = 21.
        const int16_t r[5] = { 0, (int16_t) (i < 20 ? 6 : 3), (int16_t) (i < 20 ? 9 : i - 20), (int16_t) i, 7 };
        image::appendWords (block, r, 5);
    }
    image.insert (image.begin() + at, block.begin(), block.end());
    KRMProgramPreset b;
    ASSERT_EQ (loadFrom (b, image), 0);
    EXPECT_EQ (b.getCoordinateCount(), 20);
    int x, y;
    b.getModuleCoordinates (2, x, y); // Oscillator 2
    EXPECT_EQ (x, 21);
    // The removal has to reach a record beyond the twenty in the table too.
    b.removeModuleCoordinates (2);
    b.getModuleCoordinates (2, x, y);
    EXPECT_EQ (x, -1);
}

TEST (ProgramPreset, ClassifyTriggerTargets)
{
    struct Target
    {
        int type, kind, param;
    };
    struct Case
    {
        Target t[4];
        int expected;
    };
    // An unused later target is passed over: the fourth case gives 2 despite its last entry. A
    // used target of another kind gives 0, wherever it stands, as in the last two cases.
    const Case cases[] = {
        { { { 1, 75, 7 }, { 0, 0, 0 }, { 0, 0, 0 }, { 0, 0, 0 } }, 2 },
        { { { 1, 3, 10 }, { 0, 0, 0 }, { 0, 0, 0 }, { 0, 0, 0 } }, 1 },
        { { { 0, 75, 7 }, { 0, 0, 0 }, { 0, 0, 0 }, { 0, 0, 0 } }, 2 }, // judged whatever its Type
        { { { 1, 75, 7 }, { 1, 3, 10 }, { 1, 75, 7 }, { 0, 6, 9 } }, 2 },
        { { { 1, 75, 7 }, { 0, 0, 0 }, { 1, 6, 9 }, { 0, 0, 0 } }, 0 },
        { { { 1, 6, 9 }, { 1, 75, 7 }, { 0, 0, 0 }, { 0, 0, 0 } }, 0 },
    };
    for (const auto& c : cases)
    {
        KRMProgramPreset p;
        int len = 0;
        int16_t* spec = p.getModuleBlock (kSlotKRMProgSpec, len);
        for (int t = 0; t < 4; ++t)
        {
            // Group 3 starts at word 4 + 168 = 172 and its targets lie 14 words apart. Only the
            // type, kind and parameter words are set; the others keep what the fresh program has.
            int16_t* a = spec + 4 + 56 * 3 + 14 * t;
            a[0] = (int16_t) c.t[t].type;
            a[3] = (int16_t) c.t[t].kind;
            a[5] = (int16_t) c.t[t].param;
        }
        EXPECT_EQ (p.classifyTriggerTargets (3), c.expected) << &c - cases;
    }
}

TEST (ProgramPreset, PinNames)
{
    EXPECT_STREQ (getModuleOutputName (2, 9), "Trig 4");
    EXPECT_STREQ (getModuleInputName (33, 39), "INP20_R");
    EXPECT_STREQ (getModuleInputName (33, 0), "INP01_L");
    EXPECT_STREQ (getModuleInputName (49, 9), "Mod 8");
    EXPECT_STREQ (getModuleOutputName (14, 2), "MIX");
    EXPECT_STREQ (getModuleInputName (62, 0), "AUDIO");
    // A pin without a name gives an empty text, not a null pointer, so callers can show the result
    // as it is.
    EXPECT_STREQ (getModuleOutputName (62, 0), "");
    EXPECT_STREQ (getModuleOutputName (91, 1), "Audio 2");
    EXPECT_STREQ (getModuleInputName (29, 5), "DAMPING_CH2");
    EXPECT_STREQ (getModuleInputName (7, 4), "");
    EXPECT_STREQ (getModuleOutputName (42, 0), "");
    // The 40 inputs are left and right pairs: index 0 is INP01_L and index 39 is INP20_R.
    EXPECT_EQ (getModuleInputNameCount (33), 40);
    EXPECT_EQ (getModuleOutputNameCount (58), 8);
}

//==============================================================================
namespace
{
// A Connections block of these stored records, appended to an image (a later
// Connections block replaces an earlier one).
void appendConnectionsBlock (std::vector<uint8_t>& image, const std::vector<ModuleConnection>& connections)
{
    image::appendWord (image, 257);
    image::appendWord (image, 12800);
    // The length is in words, and a packed record of 16 bytes is eight of them: four connections
    // give 35.
    image::appendWord (image, (int16_t) (3 + 8 * connections.size()));
    for (const auto& c : connections)
    {
        uint8_t record[16];
        packConnectionRecordBytes (c, record);
        image.insert (image.end(), record, record + 16);
    }
}
} // namespace

TEST (ProgramPreset, ConnectionsToTopSectionSlotsAreDroppedAsAddConnectionRefusesThem)
{
    KRMProgramPreset p;
    ASSERT_EQ (p.addConnection (55, 0, 20, 0, 1, 0, 0), -1) << "a drum program has no slot 55";

    ModuleConnection keep, intoTop, fromTop, bothTop;
    keep.pack (1, 14, 0, 0, 20, 1, 16256, 0, 0, 0);     // Envelope 1 -> Vca 1
    intoTop.pack (1, 20, 0, 0, 63, 0, 16256, 0, 0, 0);  // Vca 1 -> Mixer20 1
    fromTop.pack (1, 66, 0, 0, 20, 0, 16256, 0, 0, 0);  // top Effect 1 -> Vca 1
    bothTop.pack (1, 55, 0, 0, 63, 2, 16256, 0, 0, 0);  // DualStereoFilter 1 -> Mixer20 1
    auto image = imageOf (p);
    appendConnectionsBlock (image, { keep, intoTop, fromTop, bothTop });

    // The load succeeds although three of the four records touch slots a drum program does not
    // have. Such records are dropped one by one and do not make the image a damaged one.
    ASSERT_EQ (loadFrom (p, image), 0) << p.getLastError();
    ASSERT_EQ (p.getNumConnections(), 1);
    EXPECT_EQ (p.getConnectionList()[0], keep);
    for (int i = 0; i < p.getConnectionManager().getConnectionCount(); ++i)
    {
        EXPECT_TRUE (isDrumProgramSlot (p.getConnectionList()[i].getSourceModule()));
        EXPECT_TRUE (isDrumProgramSlot (p.getConnectionList()[i].getDestinationModule()));
    }
    // What was read writes back and reads again.
    KRMProgramPreset again;
    ASSERT_EQ (loadFrom (again, imageOf (p)), 0) << again.getLastError();
    expectSamePrograms (p, again);
}

TEST (ProgramPreset, HeaderWordsOfABlockCannotBeWritten)
{
    KRMProgramPreset p;
    for (int slot : { 1, 20, kSlotProgramHeader, kSlotKRMProgSpec })
    {
        int length = 0;
        const int16_t* block = p.getModuleBlock (slot, length);
        ASSERT_NE (block, nullptr);
        // The header is copied because block points into the program itself and is read again
        // after the writes. Comparing block with itself could not show a change.
        const int16_t header[3] = { block[0], block[1], block[2] };
        // The write below carries 1.0 for value 5. Finding 0.25 afterwards shows that a refused
        // word index also stops the values that came with it.
        p.getLayoutValues (slot)[5] = 0.25f;
        for (int index = 0; index < 3; ++index)
        {
            p.setModuleWord (slot, index, 9999);
            const uint8_t ids[4] = { 5, 0, 0, 0 };
            const float values[4] = { 1.0f, 0.0f, 0.0f, 0.0f };
            p.setModuleWordAndValues (slot, index, 7777, ids, values);
        }
        EXPECT_FLOAT_EQ (p.getLayoutValues (slot)[5], 0.25f) << "slot " << slot;
        EXPECT_EQ (block[0], header[0]) << "slot " << slot;
        EXPECT_EQ (block[1], header[1]) << "slot " << slot;
        EXPECT_EQ (block[2], header[2]) << "slot " << slot;
    }
    // Word 3 and the values stay writable.
    p.setModuleWord (1, 3, 0);
    EXPECT_EQ (p.getModuleHeaderWord3 (1), 0);

    KRMProgramPreset again;
    EXPECT_EQ (loadFrom (again, imageOf (p)), 0) << again.getLastError();
}

TEST (ProgramPreset, ParseWithoutAResetRefusesMoreThanTwentyModules)
{
    // Twelve modules in each program, in different slots.
    KRMProgramPreset a, b;
    for (auto* p : { &a, &b })
        for (int slot = 0; slot <= 44; ++slot)
            if (p->getModuleHeaderWord3 (slot) != -1)
            {
                ASSERT_EQ (p->removeModule (slot), 0);
            }
    for (int slot = 1; slot <= 12; ++slot)
        ASSERT_EQ (a.addModule (slot, 0, -1, -1), 0);
    for (int slot = 20; slot <= 31; ++slot)
        ASSERT_EQ (b.addModule (slot, 0, -1, -1), 0);
    ASSERT_EQ (a.getUsedModuleCount(), 12);
    ASSERT_EQ (b.getUsedModuleCount(), 12);

    const auto image = imageOf (a);
    const auto before = imageOf (b);
    // parseImage adds to the modules already in use. The slots 1 to 12 and 20 to 31 do not
    // overlap, so the result would be 24 modules, above the limit of 20.
    EXPECT_EQ (b.parseImage (image.data(), (int) image.size()), -1);
    EXPECT_TRUE (b.getLastError().isNotEmpty());
    EXPECT_EQ (b.getUsedModuleCount(), 12);
    EXPECT_EQ (b.countUsedModules(), 12);
    EXPECT_EQ (imageOf (b), before);

    // Parsed over its own modules the image leaves twelve in use.
    EXPECT_EQ (a.parseImage (image.data(), (int) image.size()), 0) << a.getLastError();
    // Here the same twelve slots are filled again, so they count once and the total does not
    // become 24.
    EXPECT_EQ (a.getUsedModuleCount(), 12);
}

TEST (ProgramPreset, ARefusedImageLengthStillSkipsItsBytes)
{
    KRMProgramPreset source;
    buildLargePatch (source);
    const auto good = imageOf (source);

    // One length lies just above the largest accepted image, the other below the nine bytes of an
    // image header.
    for (const int refusedLength : { KRMProgramPreset::kMaxImageBytes + 1, 5 })
    {
        juce::MemoryOutputStream out;
        out.writeInt (refusedLength);
        std::vector<uint8_t> junk ((size_t) refusedLength, 0x5a);
        out.write (junk.data(), junk.size());
        ASSERT_TRUE (source.writeImage (out));

        juce::MemoryInputStream in (out.getData(), out.getDataSize(), false);
        KRMProgramPreset p;
        EXPECT_EQ (p.loadImage (&in), -1) << refusedLength;
        // The second load reads from where the first one stopped. If the refusal had left the junk
        // unread, its bytes would be taken for the next length.
        EXPECT_EQ (p.loadImage (&in), 0) << refusedLength << ": " << p.getLastError();
        EXPECT_EQ (imageOf (p), good) << refusedLength;
        EXPECT_TRUE (in.isExhausted());
    }
}

// The block lengths of a drum program are the engine's current lengths.
TEST (ProgramPreset, BlockLengthsAreTheEnginesCurrentLengths)
{
    int total = 0;
    for (int slot = 0; slot < kDrumProgramSlotCount; ++slot)
    {
        const bool imageOnly = slot == kSlotConnections || slot == kSlotFloatingCoords;
        EXPECT_EQ (KRMProgramPreset::slotBlockLength (slot), imageOnly ? 0 : moduleBlockLength (getSlotModuleType (slot)))
            << "slot " << slot;
        total += KRMProgramPreset::slotBlockLength (slot);
    }
    // The coordinate table shares the storage with the blocks. A module whose block length changes
    // moves this sum, so kBlockWords has to follow it.
    EXPECT_EQ (total + KRMProgramPreset::kCoordinateTableWords, KRMProgramPreset::kBlockWords);
}
