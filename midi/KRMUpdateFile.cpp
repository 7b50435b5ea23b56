/*
 * Turns an update file or stream into a checked firmware image, and picks the file with the
 * highest build number from a folder. The file overload tests existence and size, then hands an
 * open stream to the stream overload, which splits off the first line, compares the tag, reads the
 * firmware with a bound and checks the declared length and CRC against it. The image is cleared
 * first and filled after the last check, so a fault leaves it empty. No state is kept between
 * calls.
 */
#include "midi/KRMUpdateFile.h"

#include "tables/KRMProductNames.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace VELTRUM
{
namespace firmware
{
// The dot at the end belongs to the prefix: buildNumberOf reads what follows it as the number, so
// a name that stops at the 2 does not match.
const juce::String kUpdateFilePrefix ("Kelvo_V1.1.2.");
const juce::String kUpdateFilePattern ("*.spu");

const char* describeFileFault (FileFault fault) noexcept
{
    switch (fault)
    {
        case FileFault::kNone: return "no fault";
        case FileFault::kUnreadable: return "the file does not open";
        case FileFault::kTooLarge: return "larger than a firmware update can be";
        case FileFault::kNoLineEnd: return "the first line does not end";
        case FileFault::kWrongTag: return "the first line does not begin with the family tag";
        case FileFault::kNoFirmware: return "no firmware after the first line";
        case FileFault::kBadField: return "a length or CRC in the first line is not a number";
        case FileFault::kWrongLength: return "the firmware is not as long as its header says";
        case FileFault::kWrongCrc: return "the firmware's CRC is not its header's";
    }
    // Reached by a value outside the enum. With no default case, a compiler can warn when a new
    // fault has no text.
    return "unknown fault";
}

uint32_t crc32Of (const void* data, size_t size) noexcept
{
    // Z_NULL asks zlib for its start value, so an empty input gives a CRC of 0.
    uLong crc = crc32 (0L, Z_NULL, 0);
    const auto* bytes = static_cast<const Bytef*> (data);
    // zlib takes its length as a 32-bit count.
    while (size > 0)
    {
        // At most 1 GiB a pass, which fits uInt: 3 GiB take three passes, with crc carried from
        // one to the next.
        const auto chunk = (uInt) std::min<size_t> (size, 1u << 30);
        crc = crc32 (crc, bytes, chunk);
        bytes += chunk;
        size -= chunk;
    }
    return (uint32_t) crc;
}

namespace
{
// The words after the tag: "length=" and "crc32=" are checked against the
// firmware, anything else is free text.
FileFault checkDeclaredFields (const juce::String& rest, const juce::MemoryBlock& firmware)
{
    juce::StringArray words;
    words.addTokens (rest, " \t", "");
    // The first word that fails decides the fault, and a repeated word must hold each time. Case
    // counts, so Length=5 is free text.
    for (const auto& word : words)
    {
        if (word.startsWith ("length="))
        {
            const auto digits = word.fromFirstOccurrenceOf ("=", false, false);
            // Twelve digits stay far inside 64 bits, so the conversion cannot overflow. An empty
            // value, a sign or a unit makes the field bad.
            if (digits.isEmpty() || digits.length() > 12 || ! digits.containsOnly ("0123456789"))
                return FileFault::kBadField;
            if (digits.getLargeIntValue() != (juce::int64) firmware.getSize())
                return FileFault::kWrongLength;
        }
        else if (word.startsWith ("crc32="))
        {
            const auto hex = word.fromFirstOccurrenceOf ("=", false, false);
            // Exactly eight digits fill 32 bits, so the cast below loses nothing; leading zeros
            // must be written out.
            if (hex.length() != 8 || ! hex.containsOnly ("0123456789abcdefABCDEF"))
                return FileFault::kBadField;
            if ((uint32_t) hex.getHexValue64() != crc32Of (firmware.getData(), firmware.getSize()))
                return FileFault::kWrongCrc;
        }
    }
    return FileFault::kNone;
}
} // namespace

FileFault readUpdateFile (juce::InputStream& in, UpdateImage& image)
{
    image = {};
    const auto total = in.getTotalLength();
    // A stream that does not know its length gives a negative total and skips this test; the
    // bounded read further down still limits it.
    if (total >= 0 && total - in.getPosition() > kMaxHeaderBytes + kMaxFirmwareBytes)
        return FileFault::kTooLarge;

    // The first line: at most kMaxHeaderBytes before its end.
    juce::MemoryOutputStream line;
    int end = -1;
    // Up to 257 reads: a line of 256 bytes still gets its end read as the 257th.
    for (int i = 0; i <= kMaxHeaderBytes; ++i)
    {
        char c = 0;
        if (in.read (&c, 1) != 1)
            break;
        if (c == '\n' || c == '\r' || c == 0)
        {
            // Becomes 0, 10 or 13, so a zero byte that ends the line stays distinct from -1, no
            // end found.
            end = (unsigned char) c;
            break;
        }
        line.writeByte (c);
    }
    // 257 bytes without an end mean the line is too long; fewer mean the stream ran out inside it,
    // so no firmware can follow.
    if (end < 0)
        return line.getDataSize() > (size_t) kMaxHeaderBytes ? FileFault::kNoLineEnd : FileFault::kNoFirmware;
    if (end == '\r' && ! in.isExhausted())
    {
        const auto at = in.getPosition();
        char next = 0;
        // After a lone carriage return this byte is already firmware, so the stream steps back to
        // it.
        if (in.read (&next, 1) == 1 && next != '\n')
            in.setPosition (at);
    }
    // Compared as bytes: the tag is plain ASCII and the line may be anything.
    const auto tag = kFamilyTag.toStdString();
    if (line.getDataSize() < tag.size() || std::memcmp (line.getData(), tag.data(), tag.size()) != 0)
        return FileFault::kWrongTag;
    // The line's text as far as it is ASCII: it is any bytes, and only its
    // ASCII words are read.
    juce::String header;
    header.preallocateBytes (line.getDataSize() + 1);
    for (size_t i = 0; i < line.getDataSize(); ++i)
    {
        const auto c = static_cast<const unsigned char*> (line.getData())[i];
        // One character for each byte keeps positions equal, so the tag's length cuts the header
        // at the right place below.
        header += (juce::juce_wchar) (c < 0x80 ? c : '?');
    }

    // The firmware, read with a bound whatever the stream says its length is.
    juce::MemoryBlock firmware;
    {
        // The block is trimmed to its exact size when this stream is destroyed, so the scope must
        // close before getSize is asked.
        juce::MemoryOutputStream out (firmware, false);
        // Asks for one byte beyond the limit: 1048576 bytes pass, while 1048577 show that the
        // firmware is too large.
        const auto read = out.writeFromInputStream (in, kMaxFirmwareBytes + 1);
        if (read > kMaxFirmwareBytes)
            return FileFault::kTooLarge;
    }
    if (firmware.getSize() == 0)
        return FileFault::kNoFirmware;
    const auto fields = checkDeclaredFields (header.substring (kFamilyTag.length()), firmware);
    if (fields != FileFault::kNone)
        return fields;
    image.firmware = std::move (firmware);
    image.header = header;
    return FileFault::kNone;
}

FileFault readUpdateFile (const juce::File& file, UpdateImage& image)
{
    image = {};
    if (! file.existsAsFile())
        return FileFault::kUnreadable;
    if (file.getSize() > kMaxHeaderBytes + kMaxFirmwareBytes)
        return FileFault::kTooLarge;
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return FileFault::kUnreadable;
    return readUpdateFile (in, image);
}

int64_t buildNumberOf (const juce::File& file)
{
    const auto name = file.getFileNameWithoutExtension();
    if (! name.startsWith (kUpdateFilePrefix))
        return -1;
    const auto rest = name.substring (kUpdateFilePrefix.length());
    // A rest that is not a whole number counts as 0.
    if (rest.isEmpty() || rest.length() > 15 || ! rest.containsOnly ("0123456789"))
        return 0;
    return rest.getLargeIntValue();
}

juce::File findNewestUpdateFile (const juce::File& folder)
{
    juce::File best;
    // A name without the prefix also gives -1, so it never wins, while a build of 0 does when
    // nothing higher is there.
    int64_t bestBuild = -1;
    // Sorted by name, so that equal builds always give the same file.
    auto files = folder.findChildFiles (juce::File::findFiles, false, kUpdateFilePattern);
    std::sort (files.begin(), files.end(),
               [] (const juce::File& a, const juce::File& b) { return a.getFileName() < b.getFileName(); });
    for (const auto& f : files)
    {
        const auto build = buildNumberOf (f);
        // Strictly greater keeps the first of equal builds: names ending in 007 and 7 both give 7,
        // and the 007 file, sorted first, stays.
        if (build > bestBuild)
        {
            best = f;
            bestBuild = build;
        }
    }
    return best;
}

} // namespace firmware
} // namespace VELTRUM
