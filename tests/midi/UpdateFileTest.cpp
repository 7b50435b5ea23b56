// The firmware-update file is checked whole before anything is sent: its
// first line must begin with the family tag, the firmware after it must be
// there, within its bound, and as long and with the CRC its header gives
// when it gives them. And the newest update in the folder is the one taken.
#include "midi/KRMUpdateFile.h"

#include "platform/Platform.h"

#include <gtest/gtest.h>

using namespace VELTRUM;
using namespace VELTRUM::firmware;

namespace
{
// The explicit size keeps every byte of the text, zero bytes too. The block holds its own copy, so
// a temporary string may be passed in.
juce::MemoryBlock bytesOf (const std::string& text)
{
    return juce::MemoryBlock (text.data(), text.size());
}

// The text is padded to eight digits because toHexString drops leading zeros. A CRC of 0x12 would
// otherwise come out as "12", which the reader refuses as a bad field, as the last row of the
// table below shows.
std::string crcText (const std::string& firmware)
{
    return juce::String::toHexString ((juce::int64) crc32Of (firmware.data(), firmware.size()))
        .paddedLeft ('0', 8)
        .toStdString();
}

// The stream only refers to the block (the false means no copy of its own). That holds here
// because the whole read is over before this returns.
FileFault readBytes (const juce::MemoryBlock& bytes, UpdateImage& image)
{
    juce::MemoryInputStream in (bytes, false);
    return readUpdateFile (in, image);
}
} // namespace

TEST (UpdateFile, TheHeaderAndTheFirmwareAreCheckedBeforeTheFileIsTaken)
{
    // The size is given because the fourth byte is zero, and without a size the string would stop
    // after three bytes. Six escaped bytes and " firmware" make 15, and the literal's own closing
    // zero is the sixteenth. The lengths in the table depend on this 16.
    const std::string fw ("\x01\x02\xFF\x00\x7F\x80 firmware", 16);
    // Built by count, since a "\0" literal would add nothing when joined to a string.
    const std::string nul (1, '\0');
    // The length must match exactly: with 16 bytes of firmware, both 15 and 17 are refused. A
    // number too big for 64 bits is a bad field, not a wrong length. An empty file counts as one
    // without firmware, not as one with a wrong tag. In the row with 300 letters a newline does
    // follow, but only after 310 bytes, so the row holds the reader to a bounded search for the
    // end of the line.
    const struct
    {
        const char* what;
        std::string file;
        FileFault fault;
        std::string firmware; // what is taken when it is taken
    } cases[] = {
        { "the tag alone", "K.E.L.V.O.\n" + fw, FileFault::kNone, fw },
        { "text after the tag", "K.E.L.V.O. controller 1.1.2\n" + fw, FileFault::kNone, fw },
        { "a carriage return and a newline are one end", "K.E.L.V.O.\r\n" + fw, FileFault::kNone, fw },
        { "a carriage return alone", "K.E.L.V.O.\r" + fw, FileFault::kNone, fw },
        { "a zero byte", "K.E.L.V.O." + nul + fw, FileFault::kNone, fw },
        { "the length and CRC it gives", "K.E.L.V.O. length=16 crc32=" + crcText (fw) + "\n" + fw, FileFault::kNone, fw },
        { "the tag in other letters", "k.e.l.v.o.\n" + fw, FileFault::kWrongTag, {} },
        { "a part of the tag", "K.E.L.V.\n" + fw, FileFault::kWrongTag, {} },
        { "the tag after other text", " K.E.L.V.O.\n" + fw, FileFault::kWrongTag, {} },
        { "an empty file", "", FileFault::kNoFirmware, {} },
        { "the header only", "K.E.L.V.O.\n", FileFault::kNoFirmware, {} },
        { "the header without its end", "K.E.L.V.O.", FileFault::kNoFirmware, {} },
        { "a first line that does not end", "K.E.L.V.O." + std::string (300, 'x') + "\n" + fw, FileFault::kNoLineEnd, {} },
        { "a length past its end", "K.E.L.V.O. length=17\n" + fw, FileFault::kWrongLength, {} },
        { "a truncated block", "K.E.L.V.O. length=28\n" + fw, FileFault::kWrongLength, {} },
        { "more than its length", "K.E.L.V.O. length=15\n" + fw, FileFault::kWrongLength, {} },
        { "a length that is not a number", "K.E.L.V.O. length=1x\n" + fw, FileFault::kBadField, {} },
        { "a huge length", "K.E.L.V.O. length=99999999999999999999\n" + fw, FileFault::kBadField, {} },
        { "a CRC that does not match", "K.E.L.V.O. crc32=00000000\n" + fw, FileFault::kWrongCrc, {} },
        { "a CRC that is not one", "K.E.L.V.O. crc32=12\n" + fw, FileFault::kBadField, {} },
    };
    for (const auto& c : cases)
    {
        // A new image for each row, so that firmware taken in one row cannot show up in the next.
        // A refused row expects an empty block.
        UpdateImage image;
        EXPECT_EQ (readBytes (bytesOf (c.file), image), c.fault) << c.what;
        // Compared by pointer and size, so bytes after a zero are compared as well.
        EXPECT_EQ (std::string (static_cast<const char*> (image.firmware.getData()), image.firmware.getSize()),
                   c.firmware)
            << c.what;
    }
}

TEST (UpdateFile, AFileLargerThanAnUpdateCanBeIsRefusedUnread)
{
    juce::MemoryBlock huge;
    huge.append ("K.E.L.V.O.\n", 11);
    // The block grows by one byte more than the bound allows, filled with zeros. The header's 11
    // bytes come on top, so it is the firmware itself that is too long.
    huge.setSize (huge.getSize() + (size_t) kMaxFirmwareBytes + 1, true);
    UpdateImage image;
    EXPECT_EQ (readBytes (huge, image), FileFault::kTooLarge);
    EXPECT_EQ (image.firmware.getSize(), 0u);

    // A stream that does not know its length is read no further than the bound.
    struct Unsized final : juce::InputStream
    {
        // Counts the bytes handed out, which the last check uses to see how far the reader went.
        int64_t position = 0;
        // A length of -1 is how a JUCE stream says that it does not know it.
        juce::int64 getTotalLength() override { return -1; }
        // Never at its end, so only the reader's own bound can stop the reading.
        bool isExhausted() override { return false; }
        // Fills each request whole: positions 0 to 10 give the header line, all later ones an 'x'.
        int read (void* dest, int n) override
        {
            auto* out = static_cast<char*> (dest);
            for (int i = 0; i < n; ++i, ++position)
                out[i] = position < 11 ? "K.E.L.V.O.\n"[position] : 'x';
            return n;
        }
        juce::int64 getPosition() override { return position; }
        bool setPosition (juce::int64 p) override
        {
            position = p;
            return true;
        }
    } endless;
    EXPECT_EQ (readUpdateFile (endless, image), FileFault::kTooLarge);
    // The 64 KiB on top leave room for the header and for reading in blocks.
    EXPECT_LT (endless.position, kMaxFirmwareBytes + 64 * 1024);
}

TEST (UpdateFile, TheNewestBuildOfTheShippedVersionIsChosen)
{
    const auto folder = platform::processTempFolder().getChildFile ("update-choice");
    folder.deleteRecursively();
    ASSERT_TRUE (folder.createDirectory());
    EXPECT_EQ (findNewestUpdateFile (folder), juce::File()); // none

    // Builds compare as numbers: 12 beats 7, though as text "7" sorts after "12". The names with
    // 99, 50 and 80 have higher numbers but the wrong version, the wrong start and the wrong
    // ending.
    for (const char* name : { "Kelvo_V1.1.2.7.spu", "Kelvo_V1.1.2.12.spu", "Kelvo_V1.1.2.beta.spu",
                              "Kelvo_V1.1.3.99.spu", "Other_V1.1.2.50.spu", "Kelvo_V1.1.2.80.txt" })
        ASSERT_TRUE (folder.getChildFile (name).replaceWithText ("K.E.L.V.O.\nx"));
    // Its 90 would beat 12 if folders were counted.
    ASSERT_TRUE (folder.getChildFile ("Kelvo_V1.1.2.90.spu").createDirectory()); // a folder is no file
    EXPECT_EQ (findNewestUpdateFile (folder).getFileName(), "Kelvo_V1.1.2.12.spu");

    // A name of the right version whose build is missing or no number gives 0, and a name that
    // does not fit gives -1, also when only the case of its first letter differs. The name alone
    // decides: the file with the empty build was never created.
    const struct
    {
        const char* name;
        int64_t build;
    } builds[] = { { "Kelvo_V1.1.2.12.spu", 12 }, { "Kelvo_V1.1.2.beta.spu", 0 }, { "Kelvo_V1.1.2..spu", 0 },
                   { "Kelvo_V1.1.3.99.spu", -1 }, { "kelvo_V1.1.2.5.spu", -1 } };
    for (const auto& b : builds)
        EXPECT_EQ (buildNumberOf (folder.getChildFile (b.name)), b.build) << b.name;
    folder.deleteRecursively();
}
