// The controller's firmware-update file (".spu"): a first line that begins
// with the family tag, then the firmware, sent byte for byte.
//
// The first line ends at the first newline, carriage return or zero byte (a
// carriage return and a newline count as one end). Text after the tag is
// allowed; two words of it are read when present and then must hold:
//   length=<decimal>   the firmware's exact size in bytes
//   crc32=<8 hex>      the CRC-32 of the firmware bytes
// Everything is read and checked before the file is taken, so a file that
// is not an update (another tag, no firmware, a size or CRC it does not keep,
// more than an update can be) is refused before anything reaches the device.
//
// Update files in the resources folder are named by their version,
// "Kelvo_V1.1.2.<build>.spu"; the highest build wins.
#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace VELTRUM
{
namespace firmware
{
// The version prefix of the update files this program ships with.
extern const juce::String kUpdateFilePrefix; // "Kelvo_V1.1.2."
extern const juce::String kUpdateFilePattern; // "*.spu"

// The largest header line and firmware taken; a controller's flash is far smaller.
constexpr int kMaxHeaderBytes = 256;
constexpr int64_t kMaxFirmwareBytes = 1 << 20;

enum class FileFault
{
    kNone,
    kUnreadable,   // the file does not open
    kTooLarge,     // more than an update can be
    kNoLineEnd,    // no end to the first line within its bound
    kWrongTag,     // the first line does not begin with the family tag
    kNoFirmware,   // nothing after the first line
    kBadField,     // a length or CRC word that is not a number
    kWrongLength,  // the firmware is not as long as the header says
    kWrongCrc      // the firmware's CRC is not the header's
};

const char* describeFileFault (FileFault fault) noexcept;

struct UpdateImage
{
    juce::MemoryBlock firmware; // the bytes after the first line
    juce::String header;        // the first line
};

// Reads a whole update from the stream's position; kNone with image filled,
// else the fault and image left empty.
FileFault readUpdateFile (juce::InputStream& in, UpdateImage& image);
FileFault readUpdateFile (const juce::File& file, UpdateImage& image);

// The newest update file in the folder by the naming rule, or no file.
juce::File findNewestUpdateFile (const juce::File& folder);
// The build number a file's name gives (0 when the rest is not a number), or
// -1 when the name does not carry the prefix.
int64_t buildNumberOf (const juce::File& file);

// The CRC-32 (the zlib one) of the bytes.
uint32_t crc32Of (const void* data, size_t size) noexcept;

} // namespace firmware
} // namespace VELTRUM
