/*
 * Keeps a project's top-program blocks in one word array and moves them, with the pattern store,
 * to and from the project image. Writing lays down magic, version, store and then the blocks in a
 * fixed order. Reading a stream goes from a load method through obtainImage to the matching parse
 * method, which has checkImage test the raw bytes before the store or the blocks change.
 * readBlocks then sorts the blocks into their slots by their headers, not by their position. A
 * whole read ends with fixed live-pad slots and a bypassed slicer, whatever the image holds.
 */
#include "presets/KRMProjectPreset.h"

#include "engine/model/ParameterBlocks.h"
#include "engine/model/ProgramLayout.h"
#include "presets/KRMImageBlocks.h"
#include "presets/KRMImageBytes.h"

#include <cstring>

namespace VELTRUM
{
namespace
{
const uint8_t kMagic[8] = { 'P', 'R', 'J', ' ', 'K', 'R', 'M', 0 };
// The level that marks a top-program block: the low byte of its header word 0, as readBlocks takes
// it apart.
constexpr int kTopLevel = 2;

// The top-program blocks in the object, in member order; offsets and lengths
// follow from the engine's block lengths.
constexpr int kMemberOrder[] = {
    kSlotGlobalKernelSettings, kSlotGlobalKernelLevels, 63, 64, 65, 66, 67, 68, 69,
    55, 56, 57, 58, 59, 60, 61, 62, kSlotMasterFilter, kSlotBeatRepeater, kSlotKRMTopSpec,
};
// This checks only the number of entries; that their lengths add up to kBlockWords is checked in
// the BlockOffsets constructor, in debug builds.
static_assert (sizeof (kMemberOrder) / sizeof (int) == 20, "every top slot with a block but the FakeDestination");

// Turns kMemberOrder into a table from slot to position, so that the layout of mBlocks is given in
// one place.
struct BlockOffsets
{
    // Word offset of the slot's block in mBlocks, or -1 for a slot without a block here.
    int offset[kProgramSlotCount];
    BlockOffsets()
    {
        for (auto& o : offset)
            o = -1;
        int at = 0;
        for (int slot : kMemberOrder)
        {
            // Each block starts where the one before it ends: the first at 0, the second at the
            // first one's length, until the sum reaches 651 words.
            offset[slot] = at;
            at += moduleBlockLength (getSlotModuleType (slot));
        }
        jassert (at == KRMProjectPreset::kBlockWords);
    }
};

// The table is built on the first call, so it does not depend on the start-up order of static
// objects; the language makes that initialisation run once even when threads call together.
const BlockOffsets& blockOffsets()
{
    static const BlockOffsets offsets;
    return offsets;
}

// One entry of an image order. The writers look up place and length by slot and copy the block
// whole, so the header in the image is the one the block itself holds.
struct TopBlock
{
    int slot;
    int type;
    int instance;
};

// Blocks in the order the image stores them.
constexpr TopBlock kWrittenOrder[] = {
    { 72, kModuleGlobalKernelSettings, 0 }, { 70, kModuleGlobalKernelLevels, 0 },
    { 63, kModuleMixer20, 0 }, { 64, kModuleMixer20, 1 }, { 65, kModuleMixer20, 2 },
    { 66, kModuleEffect, 0 }, { 67, kModuleEffect, 1 }, { 68, kModuleEffect, 2 }, { 69, kModuleEffect, 3 },
    { 55, kModuleDualStereoFilter, 0 }, { 56, kModuleDualStereoFilter, 1 }, { 57, kModuleDualStereoFilter, 2 },
    { 58, kModuleDualStereoFilter, 3 }, { 59, kModuleDualStereoFilter, 4 }, { 60, kModuleDualStereoFilter, 5 },
    { 61, kModuleDualStereoFilter, 6 }, { 62, kModuleDualStereoFilter, 7 },
    { 74, kModuleKRMTopSpec, 0 }, { 75, kModuleBeatRepeater, 0 },
};

// The default image's order, with the master filter after the effects.
constexpr TopBlock kDefaultOrder[] = {
    { 72, kModuleGlobalKernelSettings, 0 }, { 70, kModuleGlobalKernelLevels, 0 },
    { 63, kModuleMixer20, 0 }, { 64, kModuleMixer20, 1 }, { 65, kModuleMixer20, 2 },
    { 66, kModuleEffect, 0 }, { 67, kModuleEffect, 1 }, { 68, kModuleEffect, 2 }, { 69, kModuleEffect, 3 },
    { 73, kModuleStereoFilter, 0 },
    { 55, kModuleDualStereoFilter, 0 }, { 56, kModuleDualStereoFilter, 1 }, { 57, kModuleDualStereoFilter, 2 },
    { 58, kModuleDualStereoFilter, 3 }, { 59, kModuleDualStereoFilter, 4 }, { 60, kModuleDualStereoFilter, 5 },
    { 61, kModuleDualStereoFilter, 6 }, { 62, kModuleDualStereoFilter, 7 },
    { 74, kModuleKRMTopSpec, 0 }, { 75, kModuleBeatRepeater, 0 },
};

// The three live-pad slots every project starts with and every full read restores.
constexpr int16_t kLivePadSlots[18] = { 1, 0, 7, 8, 16256, 0, 1, 1, 8, 9, 0, 0, 1, 2, -1, -1, 0, 0 };
} // namespace

// Gives -1 both for a number outside the slot table and for a slot without a block, so callers can
// pass an unchecked slot, such as one worked out from a stored header.
int KRMProjectPreset::blockOffset (int slot) noexcept
{
    return (slot >= 0 && slot < kProgramSlotCount) ? blockOffsets().offset[slot] : -1;
}

int KRMProjectPreset::getModuleBlockLength (int slot) noexcept
{
    return blockOffset (slot) < 0 ? 0 : moduleBlockLength (getSlotModuleType (slot));
}

// The value arrays are zeroed here and are not part of the image: reading one leaves them as they
// are, and in this class only setModuleWordAndValues fills them.
KRMProjectPreset::KRMProjectPreset (std::unique_ptr<KRMPatternRecallInfoReader> store)
    : mValues ((size_t) (kProgramSlotCount - kFirstTopSectionSlot))
{
    for (auto& v : mValues)
        v.fill (0.0f);
    // A store made here starts initialised. A given one is reset to the
    // defaults, unless an image is to fill it: then it is left for the image.
    const bool given = store != nullptr;
    // given has to be worked out before this line, because the move leaves store null.
    mStore = given ? std::move (store) : std::make_unique<KRMPatternRecallInfoReader>();
    if (given && mStore->isFilled())
        mStore->initialisePatternStore();
    resetBlocksToDefault();
}

void KRMProjectPreset::resetToDefault()
{
    // What reading the default image leaves, without building its 38.5 MB and
    // copying them back: the store's initialised patterns and the default blocks.
    mStore->initialisePatternStore();
    resetBlocksToDefault();
}

void KRMProjectPreset::resetBlocksToDefault()
{
    initDefaultBlocks();
    setLivePadSlots();
    mImageVersion = kImageVersion;
    mLastError.clear();
}

int16_t* KRMProjectPreset::getModuleBlock (int slot)
{
    const int off = blockOffset (slot);
    return off < 0 ? nullptr : mBlocks.data() + off;
}

// The arrays are indexed from kFirstTopSectionSlot, not from slot 0. The blockOffset test comes
// first and keeps slots without a block away from that subtraction.
float* KRMProjectPreset::getModuleValues (int slot)
{
    return blockOffset (slot) < 0 ? nullptr : mValues[(size_t) (slot - kFirstTopSectionSlot)].data();
}

// A slot without a block or an index outside its body is ignored without a sign to the caller. The
// value is cut to 16 bits, so 65535 reads back as -1.
void KRMProjectPreset::setModuleWord (int slot, int index, int value)
{
    // Words 0-2 name the block and give its length: they are the image's, not the caller's.
    if (int16_t* b = getModuleBlock (slot); b != nullptr && index >= kModuleBlockHeaderWords
                                            && index < getModuleBlockLength (slot))
        b[index] = (int16_t) value;
}

// The -1 for a missing word can also be a real value, as in the live-pad slots, so it does not
// prove that the word is absent.
int KRMProjectPreset::getModuleWord (int slot, int index) const
{
    const int off = blockOffset (slot);
    if (off < 0 || index < 0 || index >= getModuleBlockLength (slot))
        return -1;
    return mBlocks[(size_t) (off + index)];
}

void KRMProjectPreset::setModuleWordAndValues (int slot, int index, int value, const uint8_t* ids, const float* values)
{
    // This return also guards the value writes below: getModuleValues gives null for the same
    // slots as getModuleBlock.
    if (getModuleBlock (slot) == nullptr || index < kModuleBlockHeaderWords)
        return; // a header word has no converted values either
    setModuleWord (slot, index, value);
    float* v = getModuleValues (slot);
    if (ids == nullptr || values == nullptr)
        return;
    // At most four pairs are taken and an id of 0 ends the list: ids 5, 9, 0, 7 set entries 5 and
    // 9 and never reach 7. An id is one byte, so it cannot pass the 256 entries of the array.
    for (int i = 0; i < 4 && ids[i] != 0; ++i)
        v[ids[i]] = values[i];
}

// Always returns false, so that a bool check can record its reason and fail in one statement; the
// readers that return int add their own -1.
bool KRMProjectPreset::refuse (const juce::String& why)
{
    mLastError = why;
    return false;
}

//==============================================================================
void KRMProjectPreset::writeDefaultBlocks (int16_t* blocks)
{
    using namespace imageblocks;
    int16_t* gks = blocks + blockOffset (kSlotGlobalKernelSettings);
    initDefaultBlock (gks, kModuleGlobalKernelSettings, 0, kTopLevel);
    gks[3] = 0;
    gks[4] = 6166; // 120 beats per minute
    gks[6] = 8128;

    int16_t* gkl = blocks + blockOffset (kSlotGlobalKernelLevels);
    initDefaultBlock (gkl, kModuleGlobalKernelLevels, 0, kTopLevel);
    gkl[3] = 0;
    gkl[4] = gkl[5] = gkl[6] = 14305;

    for (int m = 0; m < 3; ++m)
    {
        int16_t* mix = blocks + blockOffset (kSlotFirstMixer20 + m);
        initDefaultBlock (mix, kModuleMixer20, m, kTopLevel);
        mix[3] = 0;
        for (int s = 0; s < 20; ++s)
        {
            // The 20 groups of four words start at word 4, so the last one (s = 19) fills words 80
            // to 83 and word 84 follows them. The fourth word of each group keeps what
            // initDefaultBlock gave it. Only the first mixer gets a nonzero level here.
            mix[4 + 4 * s] = (int16_t) (m == 0 ? 11379 : 0);
            mix[5 + 4 * s] = 0;
            mix[6 + 4 * s] = 0;
        }
        mix[84] = (int16_t) (m == 0 ? 1 : 0);
    }

    for (int e = 0; e < 4; ++e)
    {
        int16_t* fx = blocks + blockOffset (kSlotFirstTopEffect + e);
        // The whole block is cleared first, so the result does not depend on what an earlier
        // effect left in it.
        std::memset (fx, 0, sizeof (int16_t) * (size_t) getModuleBlockLength (kSlotFirstTopEffect + e));
        imageblocks::initEffectBlock (fx, e, kModuleBypass, kTopLevel);
    }

    int16_t* master = blocks + blockOffset (kSlotMasterFilter);
    initDefaultBlock (master, kModuleStereoFilter, 0, kTopLevel);
    master[3] = 0;
    master[7] = 16256;
    master[8] = 0;

    for (int f = 0; f < 8; ++f)
    {
        int16_t* dsf = blocks + blockOffset (kSlotFirstDualStereoFilter + f);
        initDefaultBlock (dsf, kModuleDualStereoFilter, f, kTopLevel);
        dsf[3] = 0;
        dsf[7] = dsf[14] = 16256;
        dsf[8] = dsf[15] = 0;
    }

    int16_t* spec = blocks + blockOffset (kSlotKRMTopSpec);
    initDefaultBlock (spec, kModuleKRMTopSpec, 0, kTopLevel);
    spec[3] = 0;
    // The 18 words fill words 6 to 23 of the block, the same range that setLivePadSlots restores
    // after a read.
    std::memcpy (spec + 6, kLivePadSlots, sizeof (kLivePadSlots));

    int16_t* br = blocks + blockOffset (kSlotBeatRepeater);
    initDefaultBlock (br, kModuleBeatRepeater, 0, kTopLevel);
    br[3] = 0;
    br[7] = 16256;
    // The same word that bypassSlicer sets, so a default project also starts with the slicer
    // bypassed.
    br[11] = 1;
}

void KRMProjectPreset::initDefaultBlocks() { writeDefaultBlocks (mBlocks.data()); }

// The slicer is a momentary performance control: a project or kit read
// brings it back bypassed, whatever a stored block (saved while it was held,
// or written from the type's defaults) says.
void KRMProjectPreset::bypassSlicer() { mBlocks[(size_t) blockOffset (kSlotBeatRepeater) + 11] = 1; }

// Has to run after readBlocks in a whole read, since a stored KRMTopSpec block may bring other
// values for these words.
void KRMProjectPreset::setLivePadSlots()
{
    std::memcpy (mBlocks.data() + blockOffset (kSlotKRMTopSpec) + 6, kLivePadSlots, sizeof (kLivePadSlots));
}

// Needs no project object: the store part comes from writeInitialised and the blocks from a local
// array, so no live project is touched.
int KRMProjectPreset::buildDefaultImage (std::vector<uint8_t>& image)
{
    image.assign ((size_t) kDefaultImageBytes, 0);
    std::memcpy (image.data(), kMagic, 8);
    image[8] = kImageVersion;
    int pos = 9;
    KRMPatternRecallInfoReader::writeInitialised (image.data(), pos);

    std::array<int16_t, kBlockWords> blocks {};
    writeDefaultBlocks (blocks.data());
    // All 651 words go out here, 1302 bytes. That is 28 more than a written image has, the 14
    // words of the master filter.
    for (const auto& b : kDefaultOrder)
    {
        const int words = getModuleBlockLength (b.slot);
        const int16_t* src = blocks.data() + blockOffset (b.slot);
        for (int i = 0; i < words; ++i, pos += 2)
            image::writeWord (image.data() + pos, src[i]);
    }
    jassert (pos == kDefaultImageBytes);
    return pos;
}

// The caller provides kWrittenImageBytes of room; nothing here checks it.
void KRMProjectPreset::writeImageInto (uint8_t* image)
{
    std::memcpy (image, kMagic, 8);
    image[8] = kImageVersion;
    // What is written always has the current layout, so a project read from an image of another
    // version counts as the current version from here on.
    mImageVersion = kImageVersion;
    int pos = 9;
    // The store writes from byte 9 and moves pos to its end, where the first block begins.
    mStore->write (image, pos);
    for (const auto& b : kWrittenOrder)
    {
        const int words = getModuleBlockLength (b.slot);
        const int16_t* src = mBlocks.data() + blockOffset (b.slot);
        for (int i = 0; i < words; ++i, pos += 2)
            image::writeWord (image + pos, src[i]);
    }
    jassert (pos == kWrittenImageBytes);
}

void KRMProjectPreset::buildImage (std::vector<uint8_t>& image)
{
    image.resize ((size_t) kWrittenImageBytes);
    writeImageInto (image.data());
}

bool KRMProjectPreset::writeImage (juce::OutputStream& out)
{
    mWriteBuffer.resize ((size_t) kWrittenImageBytes);
    writeImageInto (mWriteBuffer.data());
    return image::writeLengthPrefixed (out, mWriteBuffer.data(), mWriteBuffer.size());
}

//==============================================================================
bool KRMProjectPreset::obtainImage (juce::InputStream* in, std::vector<uint8_t>& image)
{
    // Without a stream the default image is built in full, so the partial readers treat a default
    // project exactly like a stored one.
    if (in == nullptr)
    {
        buildDefaultImage (image);
        return true;
    }
    juce::String error;
    // The lower limit of 9 bytes is the magic and the version byte, the least that checkImage
    // needs to look at.
    if (! image::readLengthPrefixed (*in, 9, kMaxImageBytes, image, error))
        return refuse ("Project image refused: " + error);
    return true;
}

bool KRMProjectPreset::checkImage (const uint8_t* image, int length, bool checkBlocks, int& version)
{
    // The length test stands before the compare, which reads 8 bytes, and covers the version byte
    // at index 8.
    if (image == nullptr || length < 9 || std::memcmp (image, kMagic, 8) != 0)
        return refuse ("Project image refused: not a project image");
    // No version is refused: a newer one than this reader knows is read with
    // the current layout.
    version = image[8];
    // For version 7 the store takes 38,535,489 bytes and ends at 38,535,498; the 1274 block bytes
    // of a written image then bring it to 38,536,772. The sum is kept in 64 bits for the
    // comparison with length.
    const int64_t storeEnd = 9 + PatternStoreLayout::storedStoreSize (version);
    if (storeEnd > length)
        return refuse ("Project image refused: the pattern data is truncated");
    // Readers that want only patterns stop here, so damage in the blocks does not keep them from
    // the pattern data.
    if (! checkBlocks)
        return true;
    int64_t pos = storeEnd;
    while (pos < length)
    {
        // A block header is three words, 6 bytes, and the length in its third word must not be
        // read past the end.
        if (pos + 6 > length)
            return refuse ("Project image refused: a block header is truncated");
        const int words = image::readWord (image + pos + 4);
        // The stored length counts the header too. Fewer than 3 words, negative numbers included,
        // would let the walk stand still or run backwards; from 3 on, each block moves it at least
        // 6 bytes.
        if (words < 3 || pos + 2 * (int64_t) words > length)
            return refuse ("Project image refused: a block runs past the end of the image");
        pos += 2 * (int64_t) words;
    }
    return true;
}

void KRMProjectPreset::readBlocks (const uint8_t* image, int length, int pos, BlockMode mode)
{
    // checkImage has made sure every block lies inside the image.
    while (pos < length)
    {
        // Both words are made unsigned before they are split, so a high byte of 128 or more does
        // not turn negative in the shifts below. A first word of 0x0102 means version 1, level 2;
        // the second holds type and instance in the same way.
        const int w0 = (uint16_t) image::readWord (image + pos);
        const int w1 = (uint16_t) image::readWord (image + pos + 2);
        const int storedWords = image::readWord (image + pos + 4);
        const uint8_t* body = image + pos;
        // Moved on before any of the skips below, so that each continue goes to the next block.
        pos += 2 * storedWords;

        int level = w0 & 0xff;
        const int version = w0 >> 8;
        const int type = w1 >> 8;
        const int instance = w1 & 0xff;
        // An effect block stored with level 1 is taken as a top effect; the changed level is also
        // what goes into the slot's header.
        if (type == kModuleEffect && level == 1)
            level = kTopLevel;
        const int slot = moduleSlotIndex (level, type, instance);
        // The master filter has a place in mBlocks but is never taken from an image, not even from
        // the default image that carries it. Blocks that belong to no slot here are passed over
        // rather than refused.
        if (slot == kSlotMasterFilter || blockOffset (slot) < 0)
            continue;
        // A kit brings only mixers, kernel levels, effects and dual stereo filters; kernel
        // settings, KRMTopSpec and the beat repeater keep the project's own values.
        if (mode == BlockMode::kKit && type != kModuleMixer20 && type != kModuleGlobalKernelLevels
            && type != kModuleEffect && type != kModuleDualStereoFilter)
            continue;

        int16_t* dest = getModuleBlock (slot);
        const int slotWords = getModuleBlockLength (slot);
        // The copy starts out as zeros and is limited to its own size, so an overlong stored block
        // cannot run past it.
        std::array<int16_t, imageblocks::kMaxBlockWords + 1> stored {};
        const int copyWords = juce::jmin (storedWords, (int) stored.size());
        for (int i = 0; i < copyWords; ++i)
            stored[(size_t) i] = image::readWord (body + 2 * i);

        // A block's version is its own and separate from the image version. Any difference, older
        // or newer, goes to upgradeStoredBlock.
        if (version == imageblocks::currentBlockVersion (type))
        {
            // The slot keeps its own length; a longer stored block gives only
            // what the slot holds, a shorter one leaves the rest as it was.
            dest[0] = (int16_t) ((w0 & 0xff00) | (level & 0xff));
            dest[1] = (int16_t) w1;
            // The header gets the slot's length, not the stored one, because the writers and
            // checkImage rely on the length word matching the words that follow.
            dest[2] = (int16_t) slotWords;
            const int body = juce::jmin (storedWords, slotWords);
            for (int i = 3; i < body; ++i)
                dest[i] = stored[(size_t) i];
        }
        else
        {
            imageblocks::upgradeStoredBlock (type, level, instance, version, stored.data(), copyWords,
                                             dest, slotWords);
        }
    }
}

int KRMProjectPreset::parseImage (const uint8_t* image, int length) { return parseWhole (image, length, nullptr); }

int KRMProjectPreset::parseImageWithMotionMasks (const uint8_t* image, int length, uint16_t discreteParam1Tracks)
{
    return parseWhole (image, length, &discreteParam1Tracks);
}

int KRMProjectPreset::parseImageWithMotionMasks (const uint8_t* image, int length, uint16_t discreteParam1Tracks,
                                                 const StoreRuns& storeRuns)
{
    return parseWhole (image, length, &discreteParam1Tracks, &storeRuns);
}

// Goes by the step and header sizes that the version byte stands for, and needs just the first 9
// bytes. It does not check that the image is long enough; checkImage does that in parseWhole.
bool KRMProjectPreset::storedStoreRange (const uint8_t* first, size_t count, int64_t& from, int64_t& to)
{
    using Layout = PatternStoreLayout;
    if (first == nullptr || count < 9 || std::memcmp (first, kMagic, 8) != 0
        || Layout::storedStepBytes (first[8]) != Layout::kStepBytes || Layout::storedHeaderBytes (first[8]) != Layout::kHeaderBytes)
        return false;
    from = 9;
    to = from + Layout::storedStoreSize (first[8]);
    return true;
}

// When storeRuns is given, checkImage still reads only the first 9 bytes and those after the
// store, so the store's own bytes may be absent from image. If storedStoreRange says no, the store
// is read from image after all and its bytes must be there.
int KRMProjectPreset::parseWhole (const uint8_t* image, int length, const uint16_t* discreteParam1Tracks,
                                  const StoreRuns* storeRuns)
{
    int version = 0;
    if (! checkImage (image, length, true, version))
        return -1;
    // Defaults go in before the blocks are read: the image may lack a block or hold a shorter one,
    // and the master filter is skipped, so values of the former project would otherwise remain.
    initDefaultBlocks();
    mImageVersion = (uint8_t) version;
    int pos = 9;
    int64_t storeFrom = 0, storeTo = 0;
    if (storeRuns != nullptr && discreteParam1Tracks != nullptr && storedStoreRange (image, (size_t) length, storeFrom, storeTo))
    {
        if (! mStore->readWithMotionMasksInRuns (*discreteParam1Tracks, [&] (const KRMPatternRecallInfoReader::StoredRun& run) {
                return (*storeRuns) (run);
            }))
        {
            // By now the old blocks are overwritten and the store may be partly filled, so the
            // former project cannot be kept; both are set to their defaults instead.
            mStore->initialisePatternStore();
            initDefaultBlocks();
            refuse ("Project image refused: its pattern data is damaged");
            return -1;
        }
        // The run reader does not move pos. storeTo is the same end that checkImage compared with
        // length, so it fits an int.
        pos = (int) storeTo;
    }
    else if (discreteParam1Tracks != nullptr)
        mStore->readWithMotionMasks (version, image, pos, *discreteParam1Tracks);
    else
        mStore->read (version, image, pos);
    readBlocks (image, length, pos, BlockMode::kAll);
    setLivePadSlots();
    bypassSlicer();
    mLastError.clear();
    return length;
}

// A refusal sets the last error, but a success does not clear an older one, so go by the result
// and not by the text.
bool KRMProjectPreset::isReadableImage (const uint8_t* image, int length)
{
    int version = 0;
    return checkImage (image, length, true, version);
}

// Loads the kit part only: the patterns are skipped and no defaults are set first, so a block that
// the image lacks keeps its present values.
int KRMProjectPreset::parseImageKeepingSettings (const uint8_t* image, int length)
{
    int version = 0;
    if (! checkImage (image, length, true, version))
        return -1;
    int pos = 9;
    mStore->skip (version, image, pos);
    readBlocks (image, length, pos, BlockMode::kKit);
    bypassSlicer();
    mLastError.clear();
    return length;
}

// Replaces the patterns and leaves the blocks and the recorded image version alone. The result is
// the position after the store, not the length of the image.
int KRMProjectPreset::parsePatternStoreOnly (const uint8_t* image, int length)
{
    int version = 0;
    if (! checkImage (image, length, false, version))
        return -1;
    int pos = 9;
    mStore->read (version, image, pos);
    mLastError.clear();
    return pos;
}

int KRMProjectPreset::parseBank (const uint8_t* image, int length, int sourceBank, int targetBank)
{
    // Both banks are checked before the image is looked at, so a wrong number changes nothing but
    // the last error.
    if (sourceBank < 0 || sourceBank >= PatternStoreLayout::kBanks
        || targetBank < 0 || targetBank >= PatternStoreLayout::kBanks)
    {
        refuse ("Bank " + juce::String (sourceBank) + " or " + juce::String (targetBank) + " does not exist");
        return -1;
    }
    int version = 0;
    if (! checkImage (image, length, false, version))
        return -1;
    int pos = 9;
    mStore->readBank (version, image, pos, sourceBank, targetBank);
    mLastError.clear();
    return pos;
}

int KRMProjectPreset::parsePatternInto (const uint8_t* image, int length, int sourceBank, int targetBank,
                                        int sourcePattern, int targetPattern)
{
    auto inRange = [] (int v, int n) { return v >= 0 && v < n; };
    if (! inRange (sourceBank, PatternStoreLayout::kBanks) || ! inRange (targetBank, PatternStoreLayout::kBanks)
        || ! inRange (sourcePattern, PatternStoreLayout::kPatternsPerBank)
        || ! inRange (targetPattern, PatternStoreLayout::kPatternsPerBank))
    {
        refuse ("The pattern to copy does not exist");
        return -1;
    }
    int version = 0;
    if (! checkImage (image, length, false, version))
        return -1;
    int pos = 9;
    // readPattern takes bank and pattern in pairs, source first, while this method takes both
    // banks and then both patterns; keep the order in mind when changing either call.
    mStore->readPattern (version, image, pos, sourceBank, sourcePattern, targetBank, targetPattern);
    mLastError.clear();
    return pos;
}

int KRMProjectPreset::loadImage (juce::InputStream* in)
{
    if (in == nullptr)
    {
        resetToDefault();
        // The same end position that reading the default image would give, so callers see no
        // difference between the two ways.
        return kDefaultImageBytes;
    }
    std::vector<uint8_t> image;
    if (! obtainImage (in, image))
        return -1;
    return parseImage (image.data(), (int) image.size());
}

// Without a stream the kit blocks of the default image are loaded, while the patterns and the
// other settings stay.
int KRMProjectPreset::loadImageKeepingSettings (juce::InputStream* in)
{
    std::vector<uint8_t> image;
    if (! obtainImage (in, image))
        return -1;
    return parseImageKeepingSettings (image.data(), (int) image.size());
}

// Without a stream this puts the default patterns into the store and keeps all the blocks.
int KRMProjectPreset::loadPatternsOnly (juce::InputStream* in)
{
    std::vector<uint8_t> image;
    if (! obtainImage (in, image))
        return -1;
    return parsePatternStoreOnly (image.data(), (int) image.size());
}

// Reads the whole image into memory even for one bank. The bank numbers are checked only after
// that, in parseBank.
int KRMProjectPreset::loadBank (juce::InputStream* in, int sourceBank, int targetBank)
{
    std::vector<uint8_t> image;
    if (! obtainImage (in, image))
        return -1;
    return parseBank (image.data(), (int) image.size(), sourceBank, targetBank);
}

// Without a stream the source is a pattern of the default image, which sets the target pattern
// back to its initialised state.
int KRMProjectPreset::loadPatternInto (juce::InputStream* in, int sourceBank, int targetBank,
                                       int sourcePattern, int targetPattern)
{
    std::vector<uint8_t> image;
    if (! obtainImage (in, image))
        return -1;
    return parsePatternInto (image.data(), (int) image.size(), sourceBank, targetBank, sourcePattern, targetPattern);
}

} // namespace VELTRUM
