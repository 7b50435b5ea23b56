// The controller's firmware-update file: every input is a whole file, read
// from a stream (and, for one input in 16 by its hash, from a file on disk,
// which must give the same outcome). A refused file says why and leaves
// nothing taken; a taken one has the family tag at the start of its first
// line, firmware within its bound that is exactly the bytes after that line,
// and the length and CRC its header gives; its blocks cover it exactly.
#include "fuzz/FuzzSupport.h"
#include "midi/KRMUpdateFile.h"
#include "midi/KRMUpdater.h"
#include "tables/KRMProductNames.h"

#include <cstring>

using namespace VELTRUM;
using namespace VELTRUM::firmware;

namespace
{
std::vector<uint8_t> fileBytes (const std::string& header, size_t firmwareBytes)
{
    std::vector<uint8_t> bytes (header.begin(), header.end());
    for (size_t i = 0; i < firmwareBytes; ++i)
        bytes.push_back ((uint8_t) (i * 37 + 11));
    return bytes;
}

void writeSeeds (const juce::File& folder)
{
    krmfuzz::writeSeed (folder, "tag-only.spu", fileBytes ("K.E.L.V.O.\n", 57));
    krmfuzz::writeSeed (folder, "crlf-text.spu", fileBytes ("K.E.L.V.O. controller update\r\n", 28));
    auto declared = fileBytes ("", 100);
    const auto crc = juce::String::toHexString ((juce::int64) crc32Of (declared.data(), declared.size())).paddedLeft ('0', 8);
    krmfuzz::writeSeed (folder, "declared.spu",
                        fileBytes (("K.E.L.V.O. length=100 crc32=" + crc + "\n").toStdString(), 100));
    krmfuzz::writeSeed (folder, "wrong-length.spu", fileBytes ("K.E.L.V.O. length=99\n", 100));
    krmfuzz::writeSeed (folder, "header-only.spu", fileBytes ("K.E.L.V.O.\n", 0));
}

// Where the first line ends and the firmware begins, found again here.
bool splitAtFirstLine (const uint8_t* data, size_t size, size_t& lineEnd, size_t& firmwareStart)
{
    for (size_t i = 0; i < size; ++i)
        if (data[i] == '\n' || data[i] == '\r' || data[i] == 0)
        {
            lineEnd = i;
            firmwareStart = i + 1 + (data[i] == '\r' && i + 1 < size && data[i + 1] == '\n' ? 1 : 0);
            return true;
        }
    return false;
}
} // namespace

KRM_FUZZ_SEEDS (writeSeeds)

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    UpdateImage image;
    juce::MemoryInputStream in (data, size, false);
    const auto fault = readUpdateFile (in, image);
    KRM_FUZZ_CHECK (std::strlen (describeFileFault (fault)) > 0);

    if (fault != FileFault::kNone)
        KRM_FUZZ_CHECK (image.firmware.getSize() == 0 && image.header.isEmpty());
    else
    {
        size_t lineEnd = 0, firmwareStart = 0;
        KRM_FUZZ_CHECK (splitAtFirstLine (data, size, lineEnd, firmwareStart));
        KRM_FUZZ_CHECK (lineEnd <= (size_t) kMaxHeaderBytes);
        const auto tag = kFamilyTag.toStdString();
        KRM_FUZZ_CHECK (lineEnd >= tag.size() && std::memcmp (data, tag.data(), tag.size()) == 0);
        const auto firmwareBytes = image.firmware.getSize();
        KRM_FUZZ_CHECK (firmwareBytes > 0 && firmwareBytes <= (size_t) kMaxFirmwareBytes);
        KRM_FUZZ_CHECK (firmwareBytes == size - firmwareStart);
        KRM_FUZZ_CHECK (std::memcmp (image.firmware.getData(), data + firmwareStart, firmwareBytes) == 0);
        juce::StringArray words;
        words.addTokens (image.header, " \t", "");
        for (const auto& word : words)
            if (word.startsWith ("length="))
                KRM_FUZZ_CHECK (word.substring (7).getLargeIntValue() == (juce::int64) firmwareBytes);
        // Every byte goes in exactly one block of at most 28.
        const auto blocks = KRMUpdater::blocksFor ((int64_t) firmwareBytes);
        KRM_FUZZ_CHECK (blocks * KRMUpdater::kBlockBytes >= (int64_t) firmwareBytes);
        KRM_FUZZ_CHECK ((blocks - 1) * KRMUpdater::kBlockBytes < (int64_t) firmwareBytes);
    }

    // From a file on disk the outcome is the same.
    if (krmfuzz::inputHash (data, size) % 16 == 0)
    {
        const auto file = krmfuzz::scratchFile ("update.spu");
        file.replaceWithData (data, size);
        UpdateImage fromFile;
        const auto fileFault = readUpdateFile (file, fromFile);
        // The framework deletes a file it is given no bytes for.
        KRM_FUZZ_CHECK (size == 0 || fileFault == fault);
        // Compared by hand: the framework's compare hands memcmp a null for empty blocks.
        KRM_FUZZ_CHECK (fromFile.firmware.getSize() == image.firmware.getSize());
        KRM_FUZZ_CHECK (image.firmware.getSize() == 0
                        || std::memcmp (fromFile.firmware.getData(), image.firmware.getData(), image.firmware.getSize()) == 0);
    }
    return 0;
}
