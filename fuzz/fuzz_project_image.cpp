// The stored image of a project through each of its readers (the whole
// project, keeping the settings, the patterns only, one bank, one pattern).
// The input is a reader byte, four place bytes, the image's 9-byte head and
// its blocks; the pattern section between them is supplied here (the pattern
// store target fuzzes its bytes). A refused image leaves the project as it
// was and says why; an accepted whole image, written back, reads again to the
// same image.
#include "fuzz/FuzzSupport.h"
#include "presets/KRMProjectPreset.h"

#include <cstring>

using namespace VELTRUM;
using L = PatternStoreLayout;

namespace
{
constexpr size_t kHeadBytes = 9;

// The blocks of every slot, in slot order.
std::vector<int16_t> blocksOf (KRMProjectPreset& p)
{
    std::vector<int16_t> words;
    for (int slot = 0; slot < 1024; ++slot)
        if (const int n = KRMProjectPreset::getModuleBlockLength (slot); n > 0)
            if (const int16_t* block = p.getModuleBlock (slot))
                words.insert (words.end(), block, block + n);
    return words;
}

const std::vector<uint8_t>& storeSection (int version)
{
    // The current form is a fresh store's bytes; older forms are zeros.
    static std::vector<uint8_t> current, older;
    if (version >= L::kCurrentVersion)
    {
        if (current.empty())
        {
            current.resize ((size_t) L::kStoreBytes);
            int position = 0;
            KRMPatternRecallInfoReader::writeInitialised (current.data(), position);
        }
        return current;
    }
    older.assign ((size_t) L::storedStoreSize (version), 0);
    return older;
}

void writeSeeds (const juce::File& folder)
{
    std::vector<uint8_t> image;
    KRMProjectPreset::buildDefaultImage (image);
    const size_t store = (size_t) L::storedStoreSize (image[8]);
    for (int reader = 0; reader < 5; ++reader)
    {
        std::vector<uint8_t> seed { (uint8_t) reader, 1, 2, 3, 4 };
        seed.insert (seed.end(), image.begin(), image.begin() + kHeadBytes);
        seed.insert (seed.end(), image.begin() + (long) (kHeadBytes + store), image.end());
        krmfuzz::writeSeed (folder, "default-" + juce::String (reader), seed);
    }
}
} // namespace

KRM_FUZZ_SEEDS (writeSeeds)

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size < 5 + kHeadBytes)
        return 0;
    const int reader = data[0] % 5;
    const int a = data[1], b = data[2], c = data[3], d = data[4];
    data += 5;
    size -= 5;

    static std::vector<uint8_t> image;
    const auto& store = storeSection (data[8]);
    image.assign (data, data + kHeadBytes);
    image.insert (image.end(), store.begin(), store.end());
    image.insert (image.end(), data + kHeadBytes, data + size);
    if (image.size() > (size_t) KRMProjectPreset::kMaxImageBytes)
        return 0;

    static KRMProjectPreset project, again;
    const auto blocks = blocksOf (project);
    static std::vector<uint8_t> patterns;
    const uint8_t* live = project.getPatternStore().getPatternData();
    patterns.assign (live, live + L::kStoreBytes);

    const int length = (int) image.size();
    int result = -1;
    switch (reader)
    {
        case 0: result = project.parseImage (image.data(), length); break;
        case 1: result = project.parseImageKeepingSettings (image.data(), length); break;
        case 2: result = project.parsePatternStoreOnly (image.data(), length); break;
        case 3: result = project.parseBank (image.data(), length, a, b); break;
        default: result = project.parsePatternInto (image.data(), length, a, b, c, d); break;
    }

    if (result < 0)
    {
        KRM_FUZZ_CHECK (project.getLastError().isNotEmpty());
        KRM_FUZZ_CHECK (blocksOf (project) == blocks);
        KRM_FUZZ_CHECK (std::memcmp (live, patterns.data(), patterns.size()) == 0);
        return 0;
    }
    KRM_FUZZ_CHECK (result <= length);
    if (reader != 0)
        return 0;

    std::vector<uint8_t> written;
    project.buildImage (written);
    KRM_FUZZ_CHECK (again.parseImage (written.data(), (int) written.size()) == (int) written.size());
    std::vector<uint8_t> rewritten;
    again.buildImage (rewritten);
    KRM_FUZZ_CHECK (rewritten == written);
    return 0;
}
