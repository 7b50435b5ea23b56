// The default programs of the generator kinds: their images and what a
// program holds after loading one.
#include "presets/KRMProgramPreset.h"

#include "engine/model/ProgramLayout.h"
#include "presets/KRMImageBytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <tuple>

using namespace VELTRUM;

namespace
{
// The type and instance are the high and low byte of one image word; words is the block's whole
// length, its three header words included.
struct BlockId
{
    int type, instance, words;
};

// Walks the image from block to block. The first 9 bytes are the image's own header, and each
// block's third word tells how far away the next one is.
std::vector<BlockId> blocksOf (const std::vector<uint8_t>& image)
{
    std::vector<BlockId> ids;
    size_t pos = 9;
    // A block header takes 6 bytes, so the walk ends when fewer are left.
    while (pos + 6 <= image.size())
    {
        // The cast keeps the word from going negative, so the shift gives a type from 0 to 255.
        // For example 12545 is 49 * 256 + 1: type 49, instance 1.
        const int w1 = (uint16_t) image::readWord (image.data() + pos + 2);
        const int words = image::readWord (image.data() + pos + 4);
        ids.push_back ({ w1 >> 8, w1 & 0xff, words });
        // A length below the three header words would stop the walk in place or step into the
        // header. The odd block is still listed, so a comparison shows it.
        if (words < 3)
            break;
        pos += 2 * (size_t) words;
    }
    return ids;
}

struct DefaultCase
{
    int kind, variant;
    size_t imageBytes;
    int connections;
    int usedModules;
};

// Lengths, connection and module counts of the default programs.
const DefaultCase kDefaults[] = {
    { 3, 1, 1585, 12, 14 },
    { 3, 0, 1569, 11, 14 },
    { 2, 1, 1387, 7, 11 },
    { 2, 0, 1371, 6, 11 },
    { 1, 1, 1075, 0, 3 },
    { 1, 0, 1075, 0, 3 },
    { 0, 1, 1075, 0, 3 },
    { 7, 0, 1075, 0, 3 },
};

// Brings a default into p by the way that exists for it: kind 3 has its own loader, variant 1 of
// other kinds goes through loadDefaultPatch, and the rest are built as an image and parsed. The
// result is 0 on success.
int loadDefault (KRMProgramPreset& p, int kind, int variant)
{
    if (kind == 3)
        return p.loadDefaultSamplePatch (variant);
    if (variant == 1)
        return p.loadDefaultPatch (kind);
    std::vector<uint8_t> image;
    p.buildDefaultImage (image, kind, variant);
    // The modules are reset before parsing, so that what p held before does not mix with the
    // image.
    p.resetModules (false);
    return p.parseImage (image.data(), (int) image.size());
}
} // namespace

TEST (DefaultPrograms, ImageLengthsAndWhatTheProgramHolds)
{
    for (const auto& c : kDefaults)
    {
        SCOPED_TRACE (testing::Message() << "kind " << c.kind << " variant " << c.variant);
        KRMProgramPreset p;
        std::vector<uint8_t> image;
        EXPECT_EQ (p.buildDefaultImage (image, c.kind, c.variant), (int) c.imageBytes);
        EXPECT_EQ (image.size(), c.imageBytes);
        // The signature has a zero byte inside, so it is compared by length and not as a string.
        // Its ninth byte is the 5 that getImageVersion returns.
        EXPECT_EQ (std::memcmp (image.data(), "PGM KRM\0\x05", 9), 0);

        ASSERT_EQ (loadDefault (p, c.kind, c.variant), 0);
        EXPECT_EQ (p.getNumConnections(), c.connections);
        EXPECT_EQ (p.getUsedModuleCount(), c.usedModules);
        EXPECT_EQ (p.getImageVersion(), 5);

        int len = 0;
        const int16_t* header = p.getModuleBlock (kSlotProgramHeader, len);
        // The image itself stores 4 here, as SampleImageLayout checks, so loading changes the
        // value.
        EXPECT_EQ (header[4], 5);  // mPlayMode after reading
        EXPECT_EQ (header[18], 8); // mPolyphony: the stored 1 is not taken
        for (int k = 0; k < 2; ++k)
        {
            const int16_t* fx = p.getEffectBlock (k);
            ASSERT_NE (fx, nullptr);
            EXPECT_EQ (fx[1], 49 * 256 + k);
            // A second block starts 10 words into the effect block, and the high byte of its word
            // 1 is its type.
            EXPECT_EQ (fx[10 + 1] >> 8, 22) << "insert effect " << k << " is empty";
        }
    }
}

TEST (DefaultPrograms, SampleImageLayout)
{
    KRMProgramPreset p;
    std::vector<uint8_t> image;
    p.buildDefaultImage (image, 3, 1);
    // Type, instance and length in words, in image order. The connection list has 3 header words
    // and 8 for each of 12 connections, so 99. All lengths add up to 788 words, or 1576 bytes, and
    // with the 9 header bytes give the 1585 of the table above.
    const std::vector<std::tuple<int, int, int>> expected = {
        { 50, 0, 3 + 8 * 12 }, { 2, 0, 40 }, { 75, 0, 15 },
        { 59, 0, 10 }, { 59, 1, 10 }, { 59, 2, 10 }, { 59, 3, 10 }, { 59, 4, 10 }, { 59, 5, 10 },
        { 6, 0, 20 }, { 6, 1, 20 }, { 14, 0, 12 }, { 14, 1, 12 }, { 7, 0, 10 }, { 7, 1, 10 },
        { 69, 0, 3 + 5 * 8 }, { 84, 0, 340 }, { 49, 0, 40 }, { 49, 1, 40 }, { 45, 0, 27 },
    };
    const auto got = blocksOf (image);
    // The sizes must agree before the loop, which indexes both lists with the same i.
    ASSERT_EQ (got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i)
    {
        EXPECT_EQ (got[i].type, std::get<0> (expected[i])) << i;
        EXPECT_EQ (got[i].instance, std::get<1> (expected[i])) << i;
        EXPECT_EQ (got[i].words, std::get<2> (expected[i])) << i;
    }

    // The first connection record: Keyboard "TRIG" (signal kind 4) to Envelope 1 input 0, full amount.
    const uint8_t record[16] = { 0, 0, 2, 0, 0, 4, 0, 0, 6, 0, 0, 0, 0x80, 0x3f, 0, 0 };
    // Skips the 9 bytes of the image header and the 6 of the block header; 16 bytes are the 8
    // words of one connection.
    EXPECT_EQ (std::memcmp (image.data() + 9 + 6, record, 16), 0);
    // The program header closes the image: level 1, valid 0, play mode 4, polyphony 1.
    const uint8_t* header = image.data() + image.size() - 54;
    EXPECT_EQ (image::readWord (header), 257);
    // The last 54 bytes are the 27 words of the closing block, type 45 and instance 0. The offsets
    // here are in bytes.
    EXPECT_EQ (image::readWord (header + 2), 45 * 256);
    EXPECT_EQ (image::readWord (header + 6), 0);
    EXPECT_EQ (image::readWord (header + 8), 4);
    // Byte 36 is word 18, the one that reads back as 8 after a load.
    EXPECT_EQ (image::readWord (header + 36), 1);
}

TEST (DefaultPrograms, SamplePatchContents)
{
    KRMProgramPreset p;
    p.setInstrumentNumber (7);
    ASSERT_EQ (p.loadDefaultSamplePatch (1), 0);
    EXPECT_EQ (p.classifyTriggerTargets (0), 2);
    EXPECT_EQ (p.getEnvelopeVcaInstance(), 0);

    int len = 0;
    // len is an output that the calls must be given; the test looks at the words alone.
    const int16_t* env1 = p.getModuleBlock (15, len);
    EXPECT_EQ (env1[9], 812);
    EXPECT_EQ (env1[11], 8128);
    EXPECT_EQ (env1[18], 1);
    EXPECT_EQ (p.getModuleBlock (20, len)[7], 0);
    EXPECT_EQ (p.getModuleBlock (21, len)[7], 16256);
    EXPECT_EQ (p.getModuleBlock (41, len)[7], 8128);
    EXPECT_EQ (p.getModuleBlock (37, len)[9], 16256);

    int x, y;
    p.getModuleCoordinates (14, x, y);
    EXPECT_EQ (x, 600);
    EXPECT_EQ (y, 400);
    p.getModuleCoordinates (31, x, y);
    EXPECT_EQ (x, 600);
    EXPECT_EQ (y, 600);

    // Macro 4 drives the amounts of Envelope 2 into both BodShifts; macro 6 runs backwards.
    const int16_t* spec = p.getModuleBlock (kSlotKRMProgSpec, len);
    // The block has 4 leading words and then 56 for each macro, so macro 4 starts at 4 + 56 * 3 =
    // 172. Inside a macro the targets follow each other every 14 words, which is why 14 + 11 is
    // word 11 of the second target.
    const int16_t* m4 = spec + 4 + 56 * 3;
    EXPECT_EQ (m4[0], 2);
    EXPECT_EQ (m4[1], 7);
    EXPECT_EQ (m4[3], 6);
    EXPECT_EQ (m4[4], 1);
    EXPECT_EQ (m4[5], -1);
    EXPECT_EQ (m4[10], 14);
    EXPECT_EQ (m4[14 + 11], 1);
    EXPECT_EQ (m4[13], 1);
    const int16_t* m6 = spec + 4 + 56 * 5;
    // The two ends are swapped: 16256 stands in word 7 and 0 in word 8, while the unlisted target
    // below has 16256 in its word 8.
    EXPECT_EQ (m6[7], 16256);
    EXPECT_EQ (m6[8], 0);
    EXPECT_EQ (spec[4 + 56 * 5 + 28], 0); // unlisted target stays empty
    EXPECT_EQ (spec[4 + 56 * 5 + 28 + 8], 16256);
}

TEST (DefaultPrograms, PhysicalModelAndAnalogContents)
{
    KRMProgramPreset p;
    ASSERT_EQ (p.loadDefaultPatch (2), 0);
    EXPECT_EQ (p.classifyTriggerTargets (0), 2);
    int len = 0;
    const int16_t* spec = p.getModuleBlock (kSlotKRMProgSpec, len);
    // Macro 2 starts at 4 + 56 and macro 3 at 4 + 112, so these are words 5 and 8 of the one and
    // word 5 of the other.
    EXPECT_EQ (spec[4 + 56 + 5], 13);
    EXPECT_EQ (spec[4 + 56 + 8], 5);
    EXPECT_EQ (spec[4 + 112 + 5], 14);
    EXPECT_EQ (p.getModuleHeaderWord3 (15), -1); // one envelope only

    // Loaded over the patch before it, which has 7 connections; the count of 0 shows that none of
    // them stays behind.
    ASSERT_EQ (p.loadDefaultPatch (1), 0);
    EXPECT_EQ (p.getNumConnections(), 0);
    // A header word 3 of -1 marks a module as not in use. These three slots are the 3 used modules
    // the table gives for this kind.
    for (int slot : { 0, 20, 21 })
        EXPECT_NE (p.getModuleHeaderWord3 (slot), -1) << slot;
    int x, y;
    p.getModuleCoordinates (14, x, y); // the envelope keeps its place though not in use
    EXPECT_EQ (x, 530);
    EXPECT_EQ (y, 170);
    EXPECT_EQ (p.getModuleHeaderWord3 (14), -1);
    EXPECT_EQ (p.getEnvelopeVcaInstance(), -1);
    EXPECT_EQ (p.classifyTriggerTargets (0), 0);
}

TEST (DefaultPrograms, ALoadWithoutAStreamGivesTheSampleDefault)
{
    KRMProgramPreset p;
    // Starts from a program with no connections and 3 modules, so the 12 and 14 below can only
    // come from the load without a stream. They are the counts of kind 3, variant 1.
    p.loadDefaultPatch (1);
    ASSERT_EQ (p.loadImage (nullptr), 0);
    EXPECT_EQ (p.getNumConnections(), 12);
    EXPECT_EQ (p.getUsedModuleCount(), 14);
}
