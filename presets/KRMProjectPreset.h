// The stored form of a project outside its 16 drum programs: the blocks of the
// top (master) program, their value arrays and the pattern store, written and
// read as the project image ("PRJ KRM", version 7).
//
// Image: "PRJ KRM" and a zero byte, the version byte, the stored pattern store,
// then the top-program blocks GlobalKernelSettings, GlobalKernelLevels,
// Mixer20 0-2, Effect 0-3, DualStereoFilter 0-7, KRMTopSpec, BeatRepeater, each
// a whole parameter block with its header. Streams carry it behind a signed
// 32-bit length.
//
// Every reader checks the whole image before it changes anything: a stored
// length that is negative, larger than a preset's data can be or beyond the
// stream, a pattern store or block that runs past the end or a wrong magic is
// refused (-1, with a reason in getLastError()) and the project stays as it
// was. No image version is refused; a newer one is read with the current layout.
#pragma once

#include "kernel/KRMPatternRecallInfoReader.h"
#include "presets/KRMImageBytes.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace VELTRUM
{
class ProjectPreset
{
public:
    virtual ~ProjectPreset() = default;
    virtual float* getModuleValues (int slot) = 0;
    virtual int16_t* getModuleBlock (int slot) = 0;
};

class KRMProjectPreset : public ProjectPreset
{
public:
    static constexpr int kImageVersion = 7;
    static constexpr int kBlockWords = 651;                 // 1302 bytes of top-program blocks
    static constexpr int kWrittenBlockBytes = 1274;         // all but the master filter
    static constexpr int kWrittenImageBytes = 9 + (int) PatternStoreLayout::storedStoreSize (7) + kWrittenBlockBytes;
    static constexpr int kDefaultImageBytes = kWrittenImageBytes + 28;
    // The largest data section a preset carries; no stored project image is longer.
    static constexpr int kMaxImageBytes = 38827452;
    static constexpr int kValuesPerSlot = 256;

    // Without a store the project makes its own. A given store that is not
    // filled yet is left for the image that fills it next.
    explicit KRMProjectPreset (std::unique_ptr<KRMPatternRecallInfoReader> store = nullptr);
    ~KRMProjectPreset() override = default;

    float* getModuleValues (int slot) override;
    int16_t* getModuleBlock (int slot) override;
    // Length in words of a top slot's block; 0 for a slot without one.
    static int getModuleBlockLength (int slot) noexcept;

    void setModuleWord (int slot, int index, int value);
    int getModuleWord (int slot, int index) const;
    void setModuleWordAndValues (int slot, int index, int value, const uint8_t* ids, const float* values);

    KRMPatternRecallInfoReader& getPatternStore() noexcept { return *mStore; }
    int getImageVersion() const noexcept { return mImageVersion; }
    const juce::String& getLastError() const noexcept { return mLastError; }

    // Writes the length and the image; false when the stream fails. The
    // image is made in a buffer the preset keeps, which hosts that ask for
    // the state again and again fill without clearing or allocating it anew.
    bool writeImage (juce::OutputStream& out);
    // The image as written (38,536,772 bytes for every project).
    void buildImage (std::vector<uint8_t>& image);

    // Readers: a stream, or none for the default project. Each returns the end
    // position in the image, or -1 when the image is refused.
    int loadImage (juce::InputStream* in);
    int loadImageKeepingSettings (juce::InputStream* in);
    int loadPatternsOnly (juce::InputStream* in);
    int loadBank (juce::InputStream* in, int sourceBank, int targetBank);
    int loadPatternInto (juce::InputStream* in, int sourceBank, int targetBank, int sourcePattern, int targetPattern);

    int parseImage (const uint8_t* image, int length);
    // parseImage, the store's motion masks rebuilt as it is read (what
    // refreshAllMotionMasks would make afterwards).
    int parseImageWithMotionMasks (const uint8_t* image, int length, uint16_t discreteParam1Tracks);
    // The same with an image of the current version whose pattern store is
    // handed out by storeRuns (KRMPatternRecallInfoReader::readWithMotionMasksInRuns)
    // rather than read from image, where those bytes need not be. -1, with
    // the store started afresh, when storeRuns refuses them.
    using StoreRuns = std::function<bool (const KRMPatternRecallInfoReader::StoredRun&)>;
    int parseImageWithMotionMasks (const uint8_t* image, int length, uint16_t discreteParam1Tracks,
                                   const StoreRuns& storeRuns);
    // Where the stored pattern store lies in an image that starts with first
    // (count bytes of it): [from, to) from the image's start. False when the
    // image is not of the current version, or first is too short to tell.
    static bool storedStoreRange (const uint8_t* first, size_t count, int64_t& from, int64_t& to);
    // Whether parseImage would take this image (nothing changes but the last error).
    bool isReadableImage (const uint8_t* image, int length);
    int parseImageKeepingSettings (const uint8_t* image, int length);
    int parsePatternStoreOnly (const uint8_t* image, int length);
    int parseBank (const uint8_t* image, int length, int sourceBank, int targetBank);
    int parsePatternInto (const uint8_t* image, int length, int sourceBank, int targetBank,
                          int sourcePattern, int targetPattern);

    // The default image: 38,536,800 bytes (it also carries the master filter).
    static int buildDefaultImage (std::vector<uint8_t>& image);
    void initDefaultBlocks();

private:
    enum class BlockMode { kAll, kKit };

    bool obtainImage (juce::InputStream* in, std::vector<uint8_t>& image);
    // The state parseImage leaves from the default image, set directly.
    void resetToDefault();
    // The same but for the pattern store.
    void resetBlocksToDefault();
    // Checks magic, version and that the stored pattern store fits; with
    // checkBlocks also the framing of every block after it.
    bool checkImage (const uint8_t* image, int length, bool checkBlocks, int& version);
    // The whole image; with masks, the store's motion masks are made as it is read.
    int parseWhole (const uint8_t* image, int length, const uint16_t* discreteParam1Tracks,
                    const StoreRuns* storeRuns = nullptr);
    void readBlocks (const uint8_t* image, int length, int position, BlockMode mode);
    void setLivePadSlots();
    // Writes every byte of the image as written into [image, image + kWrittenImageBytes).
    void writeImageInto (uint8_t* image);
    void bypassSlicer();
    static void writeDefaultBlocks (int16_t* blocks);
    static int blockOffset (int slot) noexcept;
    bool refuse (const juce::String& why);

    std::array<int16_t, kBlockWords> mBlocks {};
    std::vector<std::array<float, kValuesPerSlot>> mValues;
    uint8_t mImageVersion = kImageVersion;
    std::unique_ptr<KRMPatternRecallInfoReader> mStore;
    juce::String mLastError;
    image::ImageBuffer mWriteBuffer;
};

} // namespace VELTRUM
