// The stored image of a project through each of its readers (the whole
// project, with or without making the motion masks, keeping the settings,
// the patterns only, one bank, one pattern).
// The input is a reader choice byte (readerFor), four place bytes, the image's 9-byte head and
// its blocks; the pattern section between them is supplied here (the pattern
// store target fuzzes its bytes) and stays in place from one input to the
// next. A refused image leaves the project as it was and says why; an
// accepted whole image, written back, reads again to the same blocks.
#include "fuzz/FuzzSupport.h"
#include "presets/KRMProjectPreset.h"

#include <cstring>
#include <map>

using namespace VELTRUM;
using L = PatternStoreLayout;

namespace
{
constexpr size_t kHeadBytes = 9;

// The readers, picked by the input's first byte out of 64: the whole image
// and the patterns alone read all 38.5 MB of the store (and a whole image is
// written back and read again), a bank a quarter of it, so those take few
// inputs; the blocks (the settings-keeping read) and one pattern the most.
// Inputs that pick a costly reader descend from its seed, so of those only
// one in kCostlyGate (by the input's hash) reads that way; the others read
// the blocks (whole images) or one pattern.
enum Reader { kWhole, kKeepingSettings, kPatternsOnly, kBank, kPattern };
constexpr int kReaderChoices = 64;
constexpr uint32_t kCostlyGate = 16;
Reader readerFor (uint8_t choice, const uint8_t* data, size_t size) noexcept
{
    const int c = choice % kReaderChoices;
    const Reader r = c < 3 ? kWhole : c < 4 ? kPatternsOnly : c < 7 ? kBank : c < 36 ? kKeepingSettings : kPattern;
    if (r == kKeepingSettings || r == kPattern)
        return r;
    if (krmfuzz::inputHash (data, size) % kCostlyGate == 0)
        return r;
    return r == kWhole ? kKeepingSettings : kPattern;
}
// A choice byte for each reader, for the seeds.
constexpr uint8_t kReaderChoice[] = { 0, 10, 3, 4, 40 };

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

// An image of each stored store size, kept between inputs with its pattern
// section in place: an input writes only its head and its blocks around it.
// The current form's section is a fresh store's bytes; older forms are zeros.
std::vector<uint8_t>& imageFor (int version)
{
    static std::map<int64_t, std::vector<uint8_t>> images;
    const auto storeBytes = L::storedStoreSize (version);
    auto& image = images[storeBytes];
    if (image.empty())
    {
        image.reserve ((size_t) KRMProjectPreset::kMaxImageBytes);
        image.resize ((size_t) (kHeadBytes + storeBytes));
        if (version >= L::kCurrentVersion)
        {
            int position = (int) kHeadBytes;
            KRMPatternRecallInfoReader::writeInitialised (image.data(), position);
        }
    }
    return image;
}

// What a refused image must leave as it was, without comparing 38.5 MB per
// input: every pattern's header and first step of each track, and the chain.
void sampleOf (const KRMPatternRecallInfoReader& store, std::vector<uint8_t>& sample)
{
    sample.clear();
    sample.reserve ((size_t) (L::kBanks * L::kPatternsPerBank * (L::kHeaderBytes + L::kTracks * L::kStepBytes)
                              + L::kSongChainBytes));
    const uint8_t* data = store.getPatternData();
    for (int b = 0; b < L::kBanks; ++b)
        for (int p = 0; p < L::kPatternsPerBank; ++p)
        {
            const auto at = L::patternOffset (b, p);
            sample.insert (sample.end(), data + at, data + at + L::kHeaderBytes);
            for (int t = 0; t < L::kTracks; ++t)
            {
                const auto step = L::stepOffset (b, p, t, 0);
                sample.insert (sample.end(), data + step, data + step + L::kStepBytes);
            }
        }
    sample.insert (sample.end(), data + L::kSongChainOffset, data + L::kStoreBytes);
}

void writeSeeds (const juce::File& folder)
{
    std::vector<uint8_t> image;
    KRMProjectPreset::buildDefaultImage (image);
    const size_t store = (size_t) L::storedStoreSize (image[8]);
    for (int reader = 0; reader < 5; ++reader)
    {
        std::vector<uint8_t> seed { kReaderChoice[reader], 1, 2, 3, 4 };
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
    const Reader reader = readerFor (data[0], data, size);
    const int a = data[1], b = data[2], c = data[3], d = data[4];
    data += 5;
    size -= 5;

    auto& image = imageFor (data[8]);
    const size_t storeEnd = kHeadBytes + (size_t) L::storedStoreSize (data[8]);
    if (storeEnd + (size - kHeadBytes) > (size_t) KRMProjectPreset::kMaxImageBytes)
        return 0;
    std::memcpy (image.data(), data, kHeadBytes);
    image.resize (storeEnd);
    image.insert (image.end(), data + kHeadBytes, data + size);

    static KRMProjectPreset project, again;
    const auto blocks = blocksOf (project);
    static std::vector<uint8_t> sample, after;
    sampleOf (project.getPatternStore(), sample);
    // The pattern a one-pattern read would write, whole.
    const int64_t target = L::patternOffset (b & 3, d & 15);
    static std::vector<uint8_t> targetPattern ((size_t) L::kPatternBytes);
    const uint8_t* live = project.getPatternStore().getPatternData();
    if (reader == kPattern)
        std::memcpy (targetPattern.data(), live + target, targetPattern.size());

    const int length = (int) image.size();
    int result = -1;
    switch (reader)
    {
        case kWhole:
            // One whole read in eight makes the store's motion masks as it goes
            // (for the tracks the place bytes name): it costs several plain ones.
            result = (c & 7) == 0 ? project.parseImageWithMotionMasks (image.data(), length, (uint16_t) (a | (b << 8)))
                                  : project.parseImage (image.data(), length);
            break;
        case kKeepingSettings: result = project.parseImageKeepingSettings (image.data(), length); break;
        case kPatternsOnly: result = project.parsePatternStoreOnly (image.data(), length); break;
        case kBank: result = project.parseBank (image.data(), length, a, b); break;
        case kPattern: result = project.parsePatternInto (image.data(), length, a, b, c, d); break;
    }

    if (result < 0)
    {
        KRM_FUZZ_CHECK (project.getLastError().isNotEmpty());
        KRM_FUZZ_CHECK (blocksOf (project) == blocks);
        sampleOf (project.getPatternStore(), after);
        KRM_FUZZ_CHECK (after == sample);
        if (reader == kPattern)
            KRM_FUZZ_CHECK (std::memcmp (live + target, targetPattern.data(), targetPattern.size()) == 0);
        return 0;
    }
    KRM_FUZZ_CHECK (result <= length);
    if (reader != kWhole)
        return 0;

    // Written back, it reads again to the same blocks (the pattern store's
    // own round trip is the pattern store target's).
    static std::vector<uint8_t> written;
    project.buildImage (written);
    KRM_FUZZ_CHECK (again.parseImage (written.data(), (int) written.size()) == (int) written.size());
    KRM_FUZZ_CHECK (blocksOf (again) == blocksOf (project));
    KRM_FUZZ_CHECK (again.getImageVersion() == KRMProjectPreset::kImageVersion);
    return 0;
}
