/*
 * Holds one drum program as blocks of 16-bit words, one per module slot, and converts it to and
 * from a byte image. An image is eight magic bytes, a version byte and then blocks, each opening
 * with three words: version and level, type and instance, length in words. loadImage checks the
 * image, resets the program and then parses, so a refused image leaves the program as it was.
 * Connections live apart in mConnectionList, which the ConnectionManager works on, and module
 * positions in five-word records. Word 3 of a voice module's block is -1 while the module is
 * unused, and mUsedModules is counted from those marks.
 */
#include "presets/KRMProgramPreset.h"

#include "engine/model/ModuleTypes.h"
#include "engine/model/ProgramLayout.h"
#include "engine/runtime/ConnectionManager.h"
#include "presets/KRMImageBlocks.h"
#include "presets/KRMImageBytes.h"

#include <cstring>

namespace VELTRUM
{
namespace
{
// The closing zero is part of the comparison. Byte 8 is the image version and the first block
// starts at byte 9, so nothing shorter than 9 bytes can be an image.
const uint8_t kMagic[8] = { 'P', 'G', 'M', ' ', 'K', 'R', 'M', 0 };
constexpr int kRecordWords = 8;
constexpr int kHeaderWords = 3;
constexpr int kCoordRecordWords = 5;
// An image may hold twice as many position records as the live table. Those beyond it go to
// mOverflowCoords.
constexpr int kMaxStoredCoordinates = 2 * KRMProgramPreset::kMaxCoordinates;
// Slots 0 to 44 are the modules that can be added and removed and that count against kMaxModules.
// The slots above hold the program's fixed blocks.
constexpr int kLastVoiceSlot = 44;
// The play mode (program header word 4) every loaded image plays in.
constexpr int kLoadedPlayMode = 5;

// Word offsets of the slots' blocks in the parameter block area.
struct SlotOffsets
{
    int offset[kDrumProgramSlotCount];
    SlotOffsets()
    {
        int pos = 0;
        for (int slot = 0; slot < kDrumProgramSlotCount; ++slot)
        {
            // Each slot starts where the one before it ended. The connections take no room here
            // and get -1, while the coordinate table does, although it is no module block. The sum
            // must come to kBlockWords, or the last blocks would reach past the area.
            offset[slot] = pos;
            if (slot == kSlotConnections)
                offset[slot] = -1;
            else if (slot == kSlotFloatingCoords)
                pos += KRMProgramPreset::kCoordinateTableWords;
            else
                pos += imageblocks::currentBlockLength (getSlotModuleType (slot));
        }
        jassert (pos == KRMProgramPreset::kBlockWords);
    }
};

const SlotOffsets& slotOffsets()
{
    // Built on the first call; C++ makes the initialisation of a local static happen once even
    // when threads race for it.
    static const SlotOffsets offsets;
    return offsets;
}

// The connection and coordinate slots belong to the program but have a null entry in
// mBlockPointers. Code that takes an arbitrary slot has to ask here before it follows the pointer.
bool hasBlock (int slot) noexcept
{
    return isDrumProgramSlot (slot) && slot != kSlotConnections && slot != kSlotFloatingCoords;
}

// A macro target: 14 words at 4 + 56 * macro + 14 * target of the KRMProgSpec block.
constexpr int macroWord (int macro, int target) noexcept { return 4 + 56 * macro + 14 * target; }
// The order is the stored order of a target's 14 words, so inserting or moving a name changes
// which word is read. kParamId is 5, which puts the parameter of macro 1, target 0 at word 65.
enum MacroField { kType = 0, kTarget, kModuleLevel, kModuleKind, kModuleInst, kParamId, kPrecision, kStart, kEnd,
                  kLevelDest, kKindDest, kInstDest, kSrcOutput, kDstInput };

// Writes the header for the two lists that have no block of their own: version 1 and level 1 in
// the first word, the type in the high byte of the second with instance 0, then the length, which
// includes these three words.
void appendHeader (std::vector<uint8_t>& out, int type, int words)
{
    image::appendWord (out, (int16_t) (1 << 8 | 1));
    image::appendWord (out, (int16_t) (type << 8));
    image::appendWord (out, (int16_t) words);
}
} // namespace

//==============================================================================
KRMProgramPreset::KRMProgramPreset()
    : mValues ((size_t) (kDrumProgramSlotCount * kValuesPerSlot), 0.0f),
      mConnectionManager (std::make_unique<ConnectionManager>())
{
    mUsedModules = 0;
    mInstrumentNumber = 0;
    // The pointers must be in place before loadImage, which writes through them. Slots without a
    // block keep null.
    mBlockPointers.fill (nullptr);
    for (int slot = 0; slot < kDrumProgramSlotCount; ++slot)
        if (hasBlock (slot))
            mBlockPointers[(size_t) slot] = mBlocks.data() + slotOffsets().offset[slot];
    mConnectionManager->setConnectionArray (mConnectionList.data());
    // A null stream loads the default image, so a new object already holds a playable program by
    // the ordinary loading path.
    loadImage (nullptr);
}

KRMProgramPreset::~KRMProgramPreset() = default;

// Keeps the reason and returns false, so that a check can record and fail in one statement.
bool KRMProgramPreset::refuse (const juce::String& why)
{
    mLastError = why;
    return false;
}

int KRMProgramPreset::slotBlockLength (int slot) noexcept
{
    return hasBlock (slot) ? imageblocks::currentBlockLength (getSlotModuleType (slot)) : 0;
}

//==============================================================================
void KRMProgramPreset::resetModuleBlock (int slot)
{
    if (! hasBlock (slot))
        return;
    imageblocks::initDefaultBlock (mBlockPointers[(size_t) slot], getSlotModuleType (slot),
                                   moduleInstanceOfSlot (slot), moduleSectionOfSlot (slot));
}

// Puts the blocks, positions and connections back to their defaults. keepVersion is for loading,
// where parseImage sets mImageVersion from the image anyway. The count of 0 stands until
// parseImage or addModule counts again.
void KRMProgramPreset::resetModules (bool keepVersion)
{
    if (! keepVersion)
        mImageVersion = kImageVersion;
    for (int slot = 0; slot < kDrumProgramSlotCount; ++slot)
        resetModuleBlock (slot);
    clearModuleCoordinates();
    mConnectionManager->reset();
    mConnectionManager->setConnectionArray (mConnectionList.data());
    mUsedModules = 0;
}

// Reads the pointers without asking hasBlock, which relies on slots 0 to 44 each having a block.
int KRMProgramPreset::countUsedModules() const
{
    int n = 0;
    for (int slot = 0; slot <= kLastVoiceSlot; ++slot)
        if (mBlockPointers[(size_t) slot][3] != -1)
            ++n;
    return n;
}

//==============================================================================
int KRMProgramPreset::buildImage (std::vector<uint8_t>& out)
{
    out.assign (kMagic, kMagic + 8);
    out.push_back (kImageVersion);
    mImageVersion = kImageVersion;

    for (int slot = 0; slot < kDrumProgramSlotCount; ++slot)
    {
        if (slot == kSlotConnections)
        {
            const int n = getNumConnections();
            // The length counts words, header included: two connections give 3 + 8 x 2 = 19 words,
            // or 38 bytes.
            appendHeader (out, kModuleConnections, 3 + kRecordWords * n);
            for (int i = 0; i < n; ++i)
            {
                uint8_t record[16];
                packConnectionRecordBytes (mConnectionList[(size_t) i], record);
                out.insert (out.end(), record, record + 16);
            }
        }
        else if (slot == kSlotFloatingCoords)
        {
            const int n = getCoordinateCount();
            appendHeader (out, kModuleFloatingCoords, 3 + kCoordRecordWords * n);
            image::appendWords (out, coordinateRecord (0), kCoordRecordWords * n);
        }
        else
        {
            // An unused module is left out; the program's fixed blocks are
            // always written, or a fixed block read as unused would come back
            // with its defaults.
            const int16_t* block = mBlockPointers[(size_t) slot];
            // Leaving a module out works because loadImage resets the program first, so an absent
            // block reads back as the default one.
            if (block[3] != -1 || slot > kLastVoiceSlot)
                image::appendWords (out, block, slotBlockLength (slot));
        }
    }
    return (int) out.size();
}

// Puts the length in front of the image; loadImage reads that form back.
bool KRMProgramPreset::writeImage (juce::OutputStream& out)
{
    std::vector<uint8_t> image;
    buildImage (image);
    return image::writeLengthPrefixed (out, image.data(), image.size());
}

//==============================================================================
bool KRMProgramPreset::checkImage (const uint8_t* image, int length, bool overCurrentModules)
{
    if (image == nullptr || length < 9 || std::memcmp (image, kMagic, 8) != 0)
        return refuse ("Program image refused: not a program image");
    if (length > kMaxImageBytes)
        return refuse ("Program image refused: it is too long");

    // Which voice modules the image leaves in use, as the reader will see them:
    // over the program's own modules, or over a reset program.
    std::array<int16_t, kLastVoiceSlot + 1> word3;
    word3.fill (-1);
    if (overCurrentModules)
        for (int slot = 0; slot <= kLastVoiceSlot; ++slot)
            word3[(size_t) slot] = mBlockPointers[(size_t) slot][3];
    int pos = 9;
    while (pos < length)
    {
        if (pos + 6 > length)
            return refuse ("Program image refused: a block header is truncated");
        // The cast to unsigned keeps the high byte positive: a word of 0xFF01 gives version 255,
        // where a signed shift would give -1. The length below stays signed on purpose, so a
        // negative one fails the test for less than 3.
        const int w0 = (uint16_t) image::readWord (image + pos);
        const int w1 = (uint16_t) image::readWord (image + pos + 2);
        const int words = image::readWord (image + pos + 4);
        // The lower limit also keeps the loop moving: a length of 0 would leave pos where it is
        // for ever.
        if (words < 3 || pos + 2 * words > length)
            return refuse ("Program image refused: a block runs past the end of the image");
        const int type = w1 >> 8;
        const int slot = moduleSlotIndex (w0 & 0xff, type, w1 & 0xff);
        // A full list of 80 connections is 3 + 8 x 80 = 643 words. Words left over after the last
        // whole record are ignored by the division.
        if (type == kModuleConnections && slot == kSlotConnections && (words - 3) / kRecordWords > kMaxConnections)
            return refuse ("Program image refused: more than 80 connections");
        if (type == kModuleFloatingCoords && slot == kSlotFloatingCoords
            && (words - 3) * 2 / 10 > kMaxStoredCoordinates)
            return refuse ("Program image refused: too many module coordinates");
        // Follows word 3 of each voice module through the image. If a slot occurs twice, the later
        // block decides, as it does when parsing.
        if (slot >= 0 && slot <= kLastVoiceSlot)
        {
            const uint8_t* body = image + pos;
            if ((w0 >> 8) == imageblocks::currentBlockVersion (type))
            {
                if (words > 3)
                    word3[(size_t) slot] = image::readWord (body + 6);
            }
            else
            {
                // A block of another version may get a different word 3 from the upgrade, so the
                // same upgrade is run here on a scratch block. Scratch word 3 starts with the
                // value known so far, in case the upgrade leaves it alone.
                std::array<int16_t, imageblocks::kMaxBlockWords> scratch {};
                std::array<int16_t, imageblocks::kMaxBlockWords> stored {};
                const int slotWords = slotBlockLength (slot);
                const int n = juce::jmin (words, (int) stored.size());
                for (int i = 0; i < n; ++i)
                    stored[(size_t) i] = image::readWord (body + 2 * i);
                imageblocks::initDefaultBlock (scratch.data(), type, w1 & 0xff, 0);
                scratch[3] = word3[(size_t) slot];
                imageblocks::upgradeStoredBlock (type, w0 & 0xff, w1 & 0xff, w0 >> 8, stored.data(), n,
                                                 scratch.data(), slotWords);
                word3[(size_t) slot] = scratch[3];
            }
        }
        pos += 2 * words;
    }
    // Counting comes after the whole walk, since a later block can still turn a module off.
    int used = 0;
    for (auto w : word3)
        if (w != -1)
            ++used;
    if (used > kMaxModules)
        return refuse ("Program image refused: more than 20 modules in use");
    return true;
}

// Replaces the whole connection list with the records that pass. The accepted ones are packed
// together: if the second of three is dropped, records 0 and 2 end up side by side and kept is 2.
// Dropping is silent and does not fail the load.
void KRMProgramPreset::loadConnectionRecords (const uint8_t* records, int count)
{
    // Only records between slots of a drum program are taken (as addConnection
    // takes only those); the top section's slots are no part of a drum's patch.
    std::array<int16_t, kMaxConnections * kRecordWords> words {};
    count = juce::jmin (count, kMaxConnections);
    int kept = 0;
    for (int i = 0; i < count; ++i)
    {
        const uint8_t* record = records + 2 * kRecordWords * i;
        ModuleConnection c;
        if (! unpackConnectionRecordBytes (c, record) || ! isDrumProgramSlot (c.getSourceModule())
            || ! isDrumProgramSlot (c.getDestinationModule()))
            continue;
        for (int k = 0; k < kRecordWords; ++k)
            words[(size_t) (kRecordWords * kept + k)] = image::readWord (record + 2 * k);
        ++kept;
    }
    // The reset makes the loaded records replace the present connections instead of joining them.
    mConnectionManager->reset();
    mConnectionManager->loadConnections (words.data(), kept, 1, 0, mConnectionList.data());
}

// Goes through a separate byte buffer because loading writes into mConnectionList, the list being
// read.
void KRMProgramPreset::repackConnections()
{
    const int n = getNumConnections();
    std::vector<uint8_t> records ((size_t) (n * 16));
    for (int i = 0; i < n; ++i)
        packConnectionRecordBytes (mConnectionList[(size_t) i], records.data() + 16 * i);
    loadConnectionRecords (records.data(), n);
}

// Acts only when the module in slot 32 is in use and the first target of macro index 1 is either
// empty or aims at the sample server settings. It then points the first two targets at envelope
// instance 0, parameters 9 and 10. Afterwards the condition no longer holds, so loading the result
// again changes nothing, and a macro aimed elsewhere is kept.
void KRMProgramPreset::migrateMacro2()
{
    const int16_t* sss = mBlockPointers[32];
    int16_t* spec = mBlockPointers[(size_t) kSlotKRMProgSpec];
    int16_t* first = spec + macroWord (1, 0);
    if (sss[3] < 0 || ! (first[kType] == 0 || first[kModuleKind] == kModuleSampleServerSettings))
        return;
    for (int t = 0; t < 2; ++t)
    {
        int16_t* a = spec + macroWord (1, t);
        a[kType] = 1;
        // Taken from mInstrumentNumber at the moment of loading, so the number has to be set
        // before the image is parsed.
        a[kTarget] = mInstrumentNumber;
        a[kModuleLevel] = 0;
        a[kModuleKind] = kModuleEnvelope;
        a[kModuleInst] = 0;
        a[kParamId] = (int16_t) (t == 0 ? 9 : 10);
        a[kStart] = 2032;
        a[kEnd] = 16256;
    }
}

// Lays the image over the program as it stands: a slot the image does not mention keeps its
// content. Returns 0, or -1 before anything is changed.
int KRMProgramPreset::parseImage (const uint8_t* image, int length)
{
    if (! checkImage (image, length, true))
        return -1;
    mLastError.clear();
    mImageVersion = image[8];

    int pos = 9;
    while (pos < length)
    {
        const int w0 = (uint16_t) image::readWord (image + pos);
        const int w1 = (uint16_t) image::readWord (image + pos + 2);
        const int words = image::readWord (image + pos + 4);
        const uint8_t* block = image + pos;
        // Moved on before the block is handled, so that each continue below goes to the next
        // block.
        pos += 2 * words;

        const int level = w0 & 0xff;
        const int version = w0 >> 8;
        const int type = w1 >> 8;
        const int instance = w1 & 0xff;
        const int slot = moduleSlotIndex (level, type, instance);
        // Blocks of slots outside a drum program are passed over without failing the load.
        if (! isDrumProgramSlot (slot))
            continue;

        if (type == kModuleConnections)
        {
            loadConnectionRecords (block + 6, (words - 3) / kRecordWords);
            continue;
        }
        if (type == kModuleFloatingCoords)
        {
            const int n = (words - 3) * 2 / 10;
            const int16_t empty[kCoordRecordWords] = { -1, -1, -1, -1, -1 };
            // Both tables are emptied first, so a shorter list leaves no old positions behind.
            for (int i = 0; i < kMaxCoordinates; ++i)
            {
                std::memcpy (coordinateRecord (i), empty, sizeof (empty));
                std::memcpy (mOverflowCoords.data() + kCoordRecordWords * i, empty, sizeof (empty));
            }
            for (int i = 0; i < n; ++i)
            {
                // The record with index kMaxCoordinates is the first to go to the overflow table,
                // as its record 0. The count set below covers the live table only.
                int16_t* r = i < kMaxCoordinates ? coordinateRecord (i)
                                                 : mOverflowCoords.data() + kCoordRecordWords * (i - kMaxCoordinates);
                for (int k = 0; k < kCoordRecordWords; ++k)
                    r[k] = image::readWord (block + 6 + 10 * i + 2 * k);
            }
            setCoordinateCount (juce::jmin (n, kMaxCoordinates));
            continue;
        }

        int16_t* dest = mBlockPointers[(size_t) slot];
        const int slotWords = slotBlockLength (slot);
        if (type == kModuleProgramHeader)
        {
            // The stored header is never taken; only the play mode is fixed.
            dest[4] = kLoadedPlayMode;
            continue;
        }
        // Words are copied from 3 on, and the length in word 2 stays the slot's own. A stored
        // block of 20 words in a slot of 24 replaces words 3 to 19 and leaves 20 to 23 as they
        // were; a longer one is cut off.
        if (version == imageblocks::currentBlockVersion (type))
        {
            dest[0] = (int16_t) w0;
            dest[1] = (int16_t) w1;
            const int n = juce::jmin (words, slotWords);
            for (int i = 3; i < n; ++i)
                dest[i] = image::readWord (block + 2 * i);
        }
        else
        {
            // An older layout cannot be copied word by word. It is unpacked into a buffer, cut to
            // the buffer's size, and the upgrade writes it to the slot in the current layout.
            std::array<int16_t, imageblocks::kMaxBlockWords> stored {};
            const int n = juce::jmin (words, (int) stored.size());
            for (int i = 0; i < n; ++i)
                stored[(size_t) i] = image::readWord (block + 2 * i);
            imageblocks::upgradeStoredBlock (type, level, instance, version, stored.data(), n, dest, slotWords);
        }
    }

    // In images before version 2, connections to input 3 of a stereo filter are moved to input 4.
    // It runs after the loop because the connection block may come anywhere in the image.
    if (mImageVersion < 2)
    {
        bool moved = false;
        for (int i = 0; i < getNumConnections(); ++i)
        {
            ModuleConnection& c = mConnectionList[(size_t) i];
            if (getSlotModuleType (c.getDestinationModule()) == kModuleStereoFilter && c.getDestinationInput() == 3)
            {
                c.setDestinationInput (4);
                moved = true;
            }
        }
        if (moved)
            repackConnections(); // the keys changed: sort and rebuild
    }
    // Needs the macro block and slot 32 in their final state, so it waits for the loop to end. The
    // count follows because upgraded blocks may have changed their word 3.
    migrateMacro2();
    mUsedModules = countUsedModules();
    return 0;
}

int KRMProgramPreset::loadImage (juce::InputStream* in)
{
    std::vector<uint8_t> image;
    if (in == nullptr)
    {
        buildDefaultImage (image, kGeneratorSample, 1);
    }
    else
    {
        juce::String error;
        if (! image::readLengthPrefixed (*in, 9, kMaxImageBytes, image, error))
        {
            refuse ("Program image refused: " + error);
            return -1;
        }
    }
    // Judged as if over an empty program, since a reset comes next. On failure the current program
    // is still complete.
    if (! checkImage (image.data(), (int) image.size(), false))
        return -1;
    return loadCheckedImage (image.data(), (int) image.size());
}

// The image must have passed checkImage with overCurrentModules false: the reset below cannot be
// undone if parsing then refuses.
int KRMProgramPreset::loadCheckedImage (const uint8_t* image, int length)
{
    resetModules (true);
    // A whole image plays in the fixed mode even without its header block,
    // as it does once written back (the header is always written).
    setModuleWord (kSlotProgramHeader, 4, kLoadedPlayMode);
    return parseImage (image, length);
}

//==============================================================================
int16_t* KRMProgramPreset::getModuleBlock (int slot, int& length)
{
    if (! hasBlock (slot))
    {
        length = 0;
        return nullptr;
    }
    length = mBlockPointers[(size_t) slot][2];
    return mBlockPointers[(size_t) slot];
}

// Null for a slot without a block and for an index outside it, which setModuleWord uses as its
// range test.
int16_t* KRMProgramPreset::getModuleWordPointer (int slot, int index)
{
    if (! hasBlock (slot) || index < 0 || index >= slotBlockLength (slot))
        return nullptr;
    return mBlockPointers[(size_t) slot] + index;
}

void KRMProgramPreset::setModuleWord (int slot, int index, int value)
{
    // Words 0-2 name the block and give its length: they are the image's, not the caller's.
    if (index < kHeaderWords)
        return;
    if (int16_t* w = getModuleWordPointer (slot, index))
        *w = (int16_t) value;
    // The first two VCA slots share word 9: writing it in either one copies the value to the
    // other, so the two stay equal.
    if ((slot == kSlotFirstVca || slot == kSlotFirstVca + 1) && index == 9)
        mBlockPointers[(size_t) (kSlotFirstVca + (slot == kSlotFirstVca ? 1 : 0))][9] = (int16_t) value;
}

// A slot without a block reads as -1, the same answer as for an unused module.
int KRMProgramPreset::getModuleHeaderWord3 (int slot) const
{
    return hasBlock (slot) ? mBlockPointers[(size_t) slot][3] : -1;
}

// Changes the mark and nothing else. addModule and removeModule are the calls that also recount
// mUsedModules and look after positions.
void KRMProgramPreset::setModuleHeaderWord3 (int slot, int value)
{
    if (hasBlock (slot))
        mBlockPointers[(size_t) slot][3] = (int16_t) value;
}

// Gives the start of the slot's run of kValuesPerSlot floats in one shared array. The coordinate
// slot has a run too, though it has no module block.
float* KRMProgramPreset::getLayoutValues (int slot)
{
    if (! isDrumProgramSlot (slot) || slot == kSlotConnections)
        return nullptr;
    return mValues.data() + slot * kValuesPerSlot;
}

void KRMProgramPreset::setModuleWordAndValues (int slot, int index, int value, const uint8_t* ids, const float* values)
{
    if (index < kHeaderWords)
        return; // a header word has no converted values either
    setModuleWord (slot, index, value);
    float* v = getLayoutValues (slot);
    if (v == nullptr || ids == nullptr || values == nullptr)
        return;
    // The list of ids ends at the first 0 or after four: ids of 12, 13, 0 store two values. An id
    // is an index into the slot's run, so it must be below kValuesPerSlot or it lands in the next
    // slot's values.
    for (int i = 0; i < 4 && ids[i] != 0; ++i)
        v[ids[i]] = values[i];
}

int16_t* KRMProgramPreset::getEffectBlock (int k)
{
    return k == 0 || k == 1 ? mBlockPointers[(size_t) (kSlotFirstDrumEffect + k)] : nullptr;
}

//==============================================================================
int KRMProgramPreset::addModule (int slot, int synthType, int x, int y)
{
    if (slot < 0 || slot > kLastVoiceSlot)
        return -1;
    // The limit applies only to a slot that is unused. Adding a module to a slot in use does not
    // raise the count; it resets the block and gives it the new type.
    if (mUsedModules >= kMaxModules && mBlockPointers[(size_t) slot][3] == -1)
        return -1;
    // Has to come before the writes below, since it fills the block with defaults.
    resetModuleBlock (slot);
    int16_t* block = mBlockPointers[(size_t) slot];
    block[3] = (int16_t) synthType;
    if (getSlotModuleType (slot) == kModuleEnvelope)
        block[18] = 1;
    // A -1 in either coordinate means no position is given, and an existing record is then left as
    // it is.
    if (x != -1 && y != -1)
        setModuleCoordinates (slot, x, y);
    mUsedModules = countUsedModules();
    return 0;
}

// The block keeps its other words and is only marked unused, which is enough for buildImage to
// leave it out. Connections and positions are removed as well, since they would otherwise still
// refer to the slot.
int KRMProgramPreset::removeModule (int slot)
{
    if (mUsedModules < 1 || slot < 0 || slot > kLastVoiceSlot)
        return -1;
    mBlockPointers[(size_t) slot][3] = -1;
    mConnectionManager->removeConnectionsOfModule (slot);
    removeModuleCoordinates (slot);
    mUsedModules = countUsedModules();
    return 0;
}

int KRMProgramPreset::addConnection (int sourceSlot, int sourceOutput, int destinationSlot, int destinationInput,
                                     int amount, int secondValue, int mode)
{
    // The same slot test as in loadConnectionRecords, so a connection that can be made here is not
    // dropped for its slots on loading.
    if (! isDrumProgramSlot (sourceSlot) || ! isDrumProgramSlot (destinationSlot))
        return -1;
    if (getNumConnections() >= kMaxConnections)
        return -1;
    // The tag is derived from the source's module type and output, so callers do not supply it.
    const int tag = getModuleOutputKind (getSlotModuleType (sourceSlot), sourceOutput);
    return mConnectionManager->addConnection (tag, sourceSlot, sourceOutput, 0, destinationSlot, destinationInput,
                                              amount, secondValue, mode);
}

int KRMProgramPreset::removeConnection (int sourceSlot, int sourceOutput, int destinationSlot, int destinationInput)
{
    return mConnectionManager->disconnect (sourceSlot, sourceOutput, 0, destinationSlot, destinationInput);
}

int KRMProgramPreset::getNumConnections() const { return mConnectionManager->getConnectionCount(); }

ModuleConnection* KRMProgramPreset::getConnectionList() { return mConnectionList.data(); }

ConnectionManager& KRMProgramPreset::getConnectionManager() { return *mConnectionManager; }

// The first match in list order decides if several envelopes feed amplifiers. -1 means there is
// none.
int KRMProgramPreset::getEnvelopeVcaInstance() const
{
    for (int i = 0; i < getNumConnections(); ++i)
    {
        const ModuleConnection& c = mConnectionList[(size_t) i];
        if (getSlotModuleType (c.getSourceModule()) == kModuleEnvelope
            && getSlotModuleType (c.getDestinationModule()) == kModuleVca)
            return moduleInstanceOfSlot (c.getDestinationModule());
    }
    return -1;
}

// Gives 2 when the first target is parameter 7 of a sample oscillator, 1 when it is parameter 10
// of an oscillator, else 0. Another active target that is not one of these two turns the result to
// 0; an empty one has no effect. A first target giving 2 with an oscillator pitch as second stays
// 2, but with an envelope as second it becomes 0.
int KRMProgramPreset::classifyTriggerTargets (int macroIndex) const
{
    if (macroIndex < 0 || macroIndex > 5)
        return 0;
    const int16_t* spec = mBlockPointers[(size_t) kSlotKRMProgSpec];
    auto isPitch = [] (const int16_t* a)
    {
        return (a[kModuleKind] == kModuleSampleOscillator && a[kParamId] == 7)
            || (a[kModuleKind] == kModuleOscillator && a[kParamId] == 10);
    };
    const int16_t* first = spec + macroWord (macroIndex, 0);
    int result = 0;
    if (first[kModuleKind] == kModuleSampleOscillator && first[kParamId] == 7)
        result = 2;
    else if (first[kModuleKind] == kModuleOscillator && first[kParamId] == 10)
        result = 1;
    for (int t = 1; t < 4; ++t)
    {
        const int16_t* a = spec + macroWord (macroIndex, t);
        if (a[kType] != 0 && ! isPitch (a))
            result = 0;
    }
    return result;
}

//==============================================================================
void KRMProgramPreset::clearModuleCoordinates()
{
    for (int i = 0; i < kMaxCoordinates; ++i)
        for (int k = 0; k < kCoordRecordWords; ++k)
        {
            coordinateRecord (i)[k] = -1;
            mOverflowCoords[(size_t) (kCoordRecordWords * i + k)] = -1;
        }
    setCoordinateCount (0);
}

namespace
{
// A record names its module by section, type and instance, not by slot number, so all three have
// to agree.
bool recordNamesSlot (const int16_t* r, int slot) noexcept
{
    return r[0] == moduleSectionOfSlot (slot) && r[1] == getSlotModuleType (slot) && r[2] == moduleInstanceOfSlot (slot);
}
} // namespace

bool KRMProgramPreset::setModuleCoordinates (int slot, int x, int y)
{
    if (! isDrumProgramSlot (slot))
        return false;
    const int count = getCoordinateCount();
    bool found = false;
    // Goes through the whole live table without stopping at the first match, so that repeated
    // records of one module get the same position. Only when there is none is a record appended.
    for (int i = 0; i < count; ++i)
        if (int16_t* r = coordinateRecord (i); recordNamesSlot (r, slot))
        {
            r[3] = (int16_t) x;
            r[4] = (int16_t) y;
            found = true;
        }
    if (found)
        return true;
    if (count >= kMaxCoordinates)
        return false; // the table is full: nothing is stored
    int16_t* r = coordinateRecord (count);
    r[0] = (int16_t) moduleSectionOfSlot (slot);
    r[1] = (int16_t) getSlotModuleType (slot);
    r[2] = (int16_t) moduleInstanceOfSlot (slot);
    r[3] = (int16_t) x;
    r[4] = (int16_t) y;
    setCoordinateCount (count + 1);
    return true;
}

// At each index the live record is looked at before the overflow one. Without a match both
// coordinates stay -1, which addModule also reads as no position.
void KRMProgramPreset::getModuleCoordinates (int slot, int& x, int& y) const
{
    x = y = -1;
    if (! isDrumProgramSlot (slot))
        return;
    for (int i = 0; i < kMaxCoordinates; ++i)
    {
        for (const int16_t* r : { coordinateRecord (i), mOverflowCoords.data() + kCoordRecordWords * i })
            if (recordNamesSlot (r, slot))
            {
                x = r[3];
                y = r[4];
                return;
            }
    }
}

void KRMProgramPreset::removeModuleCoordinates (int slot)
{
    if (! isDrumProgramSlot (slot))
        return;
    // Overflow records are blanked where they stand, while the live table is closed up below,
    // because its records have to be the first count ones.
    for (int i = 0; i < kMaxCoordinates; ++i)
        if (int16_t* r = mOverflowCoords.data() + kCoordRecordWords * i; recordNamesSlot (r, slot))
            for (int k = 0; k < kCoordRecordWords; ++k)
                r[k] = -1;
    int count = getCoordinateCount();
    for (int i = 0; i < count;)
    {
        if (! recordNamesSlot (coordinateRecord (i), slot))
        {
            ++i;
            continue;
        }
        // Moves the following records down by one, so index i now holds an unchecked record and i
        // is not advanced. Removing B from A, B, B, C takes two passes at index 1 and leaves A, C
        // with a count of 2.
        for (int j = i; j + 1 < kMaxCoordinates; ++j)
            std::memcpy (coordinateRecord (j), coordinateRecord (j + 1), sizeof (int16_t) * kCoordRecordWords);
        // After the shift the last record would otherwise remain as a copy of the one before it.
        for (int k = 0; k < kCoordRecordWords; ++k)
            coordinateRecord (kMaxCoordinates - 1)[k] = -1;
        --count;
    }
    setCoordinateCount (count);
}

} // namespace VELTRUM
