/*
 * Keeps a program's list of module connections and derives from it the order in which modules run.
 * Connections arrive as stored records or single edits; loading sorts them by key, and each
 * structural change ends in a rebuild that recomputes run positions, port and pool counts, and the
 * per-slot and per-input tables. Those tables rely on connections to the same destination standing
 * next to each other. Changes to amount, mode or second value skip the rebuild, because no table
 * depends on them. The module manager at the end sets up a program's parameter image and hands out
 * its blocks by slot.
 */
#include "engine/runtime/ConnectionManager.h"

#include "engine/runtime/ModuleRuntime.h"

#include <algorithm>
#include <cstring>

namespace VELTRUM
{

namespace
{
// Each pass clears the lowest set bit, so 0b1011 takes three passes and zero takes none.
int bitCount (uint32_t v) noexcept
{
    int n = 0;
    for (; v != 0; v &= v - 1)
        ++n;
    return n;
}

bool isSlot (int slot) noexcept { return slot >= 0 && slot < kProgramSlotCount; }

inline uint16_t lo16 (int low, int high) noexcept
{
    return (uint16_t) (((unsigned) low & 0xffu) | (((unsigned) high & 0xffu) << 8));
}

// Writes the low byte first whatever the machine's own byte order, which is also how
// unpackConnectionRecordBytes reads it.
inline void putWord (uint8_t* bytes, int i, uint16_t w) noexcept
{
    bytes[2 * i] = (uint8_t) (w & 0xffu);
    bytes[2 * i + 1] = (uint8_t) (w >> 8);
}
} // namespace

//==============================================================================
uint32_t makeConnectionKey (int dst, int input, int sub, int src, int output) noexcept
{
    // Destination and input take the highest bits, so ascending keys group connections by
    // destination, then input, then sub output. Destination 10, input 2, sub 0, source 1, output 0
    // gives 0x00A20010. Values are masked rather than checked: input 16 would give the same key as
    // input 0.
    return (((uint32_t) dst & 0x7fu) << 20) | (((uint32_t) input & 15u) << 16) | (((uint32_t) sub & 15u) << 12)
         | (((uint32_t) src & 0x7fu) << 4) | ((uint32_t) output & 15u);
}

// Takes the source pair before the destination pair, the reverse of makeConnectionKey. Both slots
// are tested before their tables are consulted.
bool isValidConnectionEndpoints (int src, int output, int dst, int input) noexcept
{
    // A connection holds its ports in 4-bit fields: Mixer20's inputs 16-39 would
    // wrap onto 0-15 there, so they cannot be connected.
    return isSlot (src) && isSlot (dst) && output >= 0 && output <= kMaxConnectionPort
        && output < getModuleOutputCount (getSlotModuleType (src))
        && input >= 0 && input <= kMaxConnectionPort && input < slotInputCount (dst);
}

// Slots are stored as section, type and instance, so a record does not depend on slot numbers. A
// slot outside the layout writes 255 as its section, which unpacking rejects.
void packConnectionRecord (const ModuleConnection& c, int16_t* words, int wordIndex) noexcept
{
    const int src = c.getSourceModule(), dst = c.getDestinationModule();
    int16_t* w = words + wordIndex;
    w[0] = (int16_t) lo16 (c.getFlag(), moduleSectionOfSlot (src));
    // Type sits in the low byte and instance in the high byte, the opposite of word 1 in a
    // parameter block header.
    w[1] = (int16_t) lo16 (getSlotModuleType (src), moduleInstanceOfSlot (src));
    w[2] = (int16_t) lo16 (c.getSourceOutput(), c.getTag());
    w[3] = (int16_t) lo16 (c.getMode(), moduleSectionOfSlot (dst));
    w[4] = (int16_t) lo16 (getSlotModuleType (dst), moduleInstanceOfSlot (dst));
    w[5] = (int16_t) lo16 (c.getDestinationInput(), c.getSourceSubOutput());
    w[6] = (int16_t) c.getAmountValue();
    w[7] = (int16_t) c.getSecondValue();
}

void packConnectionRecords (const ModuleConnection* pairs, int n, int16_t* words) noexcept
{
    for (int i = 0; i < n; ++i)
        packConnectionRecord (pairs[i], words, kConnectionRecordWords * i);
}

// Returns false when either module is not in the layout or a port does not exist. By then the
// other fields of c have been written, and its endpoints may be unset, so callers must discard c
// on false.
bool unpackConnectionRecord (ModuleConnection& c, const int16_t* words, int wordIndex) noexcept
{
    // Read unsigned so that shifting down a high byte of 128 or more does not extend the sign. The
    // amount and second value are cast back to signed below.
    const uint16_t* w = reinterpret_cast<const uint16_t*> (words + wordIndex);
    const int src = moduleSlotIndex (w[0] >> 8, w[1] & 0xff, w[1] >> 8);
    const int dst = moduleSlotIndex (w[3] >> 8, w[4] & 0xff, w[4] >> 8);
    c.setFlag (w[0] & 0xff);
    c.setSourceOutput (w[2] & 0xff);
    c.setTag (w[2] >> 8);
    c.setMode (w[3] & 0xff);
    c.setDestinationInput (w[5] & 0xff);
    c.setSourceSubOutput (w[5] >> 8);
    c.setAmount ((int16_t) w[6]);
    c.setSecondValue ((int16_t) w[7]);
    if (src < 0 || dst < 0)
        return false;
    c.setSourceModule (src);
    c.setDestinationModule (dst);
    // The port bytes must name ports the modules have (4-bit fields would wrap otherwise).
    return isValidConnectionEndpoints (src, w[2] & 0xff, dst, w[5] & 0xff);
}

void packConnectionRecordBytes (const ModuleConnection& pair, uint8_t* bytes) noexcept
{
    int16_t w[kConnectionRecordWords];
    packConnectionRecord (pair, w, 0);
    for (int i = 0; i < kConnectionRecordWords; ++i)
        putWord (bytes, i, (uint16_t) w[i]);
}

bool unpackConnectionRecordBytes (ModuleConnection& pair, const uint8_t* bytes) noexcept
{
    int16_t w[kConnectionRecordWords];
    for (int i = 0; i < kConnectionRecordWords; ++i)
        w[i] = (int16_t) (uint16_t) (bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return unpackConnectionRecord (pair, w, 0);
}

//==============================================================================
ConnectionManager::ConnectionManager() noexcept
{
    reset();
}

ConnectionManager::~ConnectionManager() = default;

void ConnectionManager::reset() noexcept
{
    // The revision moves forward even here and does not return to zero, so a reader that compares
    // it with a remembered value sees the reset as a change.
    ++mRevision;
    mModeFlag = 1;
    mModuleCount = mKeyboardCount = mEnvelopeCount = mVcaCount = 0;
    mVoiceModuleCount = mProgramModuleCount = mTopModuleCount = 0;
    mVoiceConnectionCount = mVoiceAndProgramConnectionCount = 0;
    mVcaMask = 0;
    mConnectionCount = 0;
    // An empty patch: no slot has a first connection or a run position.
    std::memset (mFirstConnection, 255, sizeof (mFirstConnection));
    std::memset (mRunOrder, 0, sizeof (mRunOrder));
    std::memset (mSlotPosition, -1, sizeof (mSlotPosition));
    // Goes back to the built-in array. Old entries stay in it, hidden by the zero count.
    mConnections = mOwnConnections;
    mPendingCount = 0;
    std::memset (mInputConnectionCounts, 0, sizeof (mInputConnectionCounts));
    mRemap = nullptr;
    mPreviousVoiceModuleCount = 0;
    mVoiceAudioPorts = mVoiceControlPorts = mProgramAudioPorts = mProgramControlPorts = 0;
    std::memset (mVoicePoolClassCounts, 0, sizeof (mVoicePoolClassCounts));
    std::memset (mProgramPoolClassCounts, 0, sizeof (mProgramPoolClassCounts));
    mSkippedRecords = 0;
    mConnectionWordCount = 0;
}

// Swaps the pointer without copying entries or updating the count and tables, so the tables
// describe the new array once a load or rebuild has run. The array stays the caller's and needs
// room for kMaxConnections entries, since insertions shift within it.
void ConnectionManager::setConnectionArray (ModuleConnection* connections) noexcept
{
    ++mRevision;
    mConnections = connections != nullptr ? connections : mOwnConnections;
}

void ConnectionManager::rebuild() noexcept
{
    rebuildWith (nullptr);
}

// Works from the connection list alone: it collects the modules in use, gives them run positions,
// then refills the counts and tables. A non-null remap receives the new position for each old one
// and must hold kMaxConnections bytes.
void ConnectionManager::rebuildWith (uint8_t* remap) noexcept
{
    // 1. Start afresh.
    ++mRevision;
    // The pointer is kept after the call returns, until the next rebuild or reset replaces it.
    mRemap = remap;
    // Must be saved before the new count is stored further down.
    mPreviousVoiceModuleCount = mVoiceModuleCount;
    mVcaMask = 0;
    int keyboard = -1;
    int envelopes[kProgramSlotCount], vcas[kProgramSlotCount], others[kProgramSlotCount];
    int programs[kProgramSlotCount], tops[kProgramSlotCount];
    int nEnvelopes = 0, nVcas = 0, nOthers = 0, nPrograms = 0, nTops = 0, voiceCount = 0;
    // Lists each module once however many connections it has, which also keeps the lists within
    // their 76 entries.
    bool seen[kProgramSlotCount] {};
    uint16_t audioMask[kProgramSlotCount] {}, controlMask[kProgramSlotCount] {};
    std::memset (mVoicePoolClassCounts, 0, sizeof (mVoicePoolClassCounts));
    std::memset (mProgramPoolClassCounts, 0, sizeof (mProgramPoolClassCounts));
    int voiceConnections = 0, voiceAndProgramConnections = 0;

    // 2. Walk the connections.
    for (int i = 0; i < mConnectionCount; ++i)
    {
        const ModuleConnection& c = mConnections[i];
        const int d = c.getDestinationModule();
        const int s = c.getSourceModule();
        const int p = c.getSourceOutput();

        if (isSlot (d))
        {
            const int section = moduleSectionOfSlot (d);
            if (section == kSectionVoice)
                ++voiceConnections;
            if (section == kSectionVoice || section == kSectionProgram)
                ++voiceAndProgramConnections;
            // A VCA earns a run position by being fed, even with no outgoing connection. Other
            // types get one by appearing as a source, so a module that is merely fed does not run.
            if (getSlotModuleType (d) == kModuleVca && ! seen[d])
            {
                seen[d] = true;
                if (section == kSectionVoice)
                {
                    vcas[nVcas++] = d;
                    ++voiceCount;
                    // One bit for each voice VCA in use: slot 20 sets bit 0, slot 21 sets bit 1.
                    mVcaMask = (uint8_t) (mVcaMask | (1u << ((d - kSlotFirstVca) & 7)));
                }
            }
        }

        if (! isSlot (s))
            continue;
        const int type = getSlotModuleType (s);
        const int section = moduleSectionOfSlot (s);
        // One bit for each output port, so an output that feeds three inputs still counts as one
        // port.
        const uint16_t bit = (uint16_t) (1u << p);
        if (section == kSectionVoice || section == kSectionProgram)
        {
            if (isAudioSignalKind (getModuleOutputKind (type, p)))
                audioMask[s] |= bit;
            else
                controlMask[s] |= bit;
        }

        // Has to come after the port masks: a module's second connection may use another output,
        // which must be counted even though the module is already listed.
        if (seen[s])
            continue;
        seen[s] = true;
        if (section == kSectionVoice)
        {
            ++voiceCount;
            if (type == kModuleKeyboard && keyboard < 0)
                keyboard = s;
            else if (type == kModuleEnvelope)
                envelopes[nEnvelopes++] = s;
            else
                others[nOthers++] = s;
        }
        else if (section == kSectionProgram)
            programs[nPrograms++] = s;
        else
            tops[nTops++] = s;
    }

    // 3. Save the positions, then clear them.
    int8_t saved[kProgramSlotCount];
    // The old positions are needed for the remap in step 6, after the new ones have overwritten
    // the table.
    std::memcpy (saved, mSlotPosition, sizeof (saved));
    std::memset (mSlotPosition, -1, sizeof (mSlotPosition));
    std::memset (mRunOrder, 0, sizeof (mRunOrder));

    // 4. Positions: keyboard, envelopes, VCAs, the others; then program and top modules.
    int position = 0;
    // Fills both directions together, so mSlotPosition[mRunOrder[p]] == p for each placed module.
    // Types whose pool class lies at or beyond kModulePoolClassCount are placed but not counted.
    auto place = [this, &position] (int slot, int32_t* classCounts) {
        mRunOrder[position] = (uint8_t) slot;
        mSlotPosition[slot] = (int8_t) position;
        ++position;
        const int cls = getModulePoolClass (getSlotModuleType (slot));
        if (cls < kModulePoolClassCount)
            ++classCounts[cls];
    };
    if (keyboard >= 0)
        place (keyboard, mVoicePoolClassCounts);
    // Within a group, modules keep the order in which the connection list first mentioned them,
    // not slot order.
    for (int i = 0; i < nEnvelopes; ++i)
        place (envelopes[i], mVoicePoolClassCounts);
    for (int i = 0; i < nVcas; ++i)
        place (vcas[i], mVoicePoolClassCounts);
    for (int i = 0; i < nOthers; ++i)
        place (others[i], mVoicePoolClassCounts);
    for (int i = 0; i < nPrograms; ++i)
        place (programs[i], mProgramPoolClassCounts);
    // Top modules are counted in the same pool classes as program modules.
    for (int i = 0; i < nTops; ++i)
        place (tops[i], mProgramPoolClassCounts);

    mKeyboardCount = (uint8_t) (keyboard >= 0 ? 1 : 0);
    mEnvelopeCount = (uint8_t) nEnvelopes;
    mVcaCount = (uint8_t) nVcas;
    // Positions below this count belong to voice modules. With a keyboard, two envelopes, one VCA
    // and three others it is 7, and the first program module sits at position 7.
    mVoiceModuleCount = (uint8_t) voiceCount;
    mProgramModuleCount = (uint8_t) nPrograms;
    mTopModuleCount = (uint8_t) nTops;

    // 5. Port counts.
    int voiceAudio = 0, voiceControl = 0, programAudio = 0, programControl = 0;
    for (int slot = 0; slot < kProgramSlotCount; ++slot)
    {
        // Top slots fall into the other branch but add nothing, because step 2 leaves their masks
        // empty.
        if (moduleSectionOfSlot (slot) == kSectionVoice)
        {
            voiceAudio += bitCount (audioMask[slot]);
            voiceControl += bitCount (controlMask[slot]);
        }
        else
        {
            programAudio += bitCount (audioMask[slot]);
            programControl += bitCount (controlMask[slot]);
        }
    }
    // In this mode each voice VCA adds two audio ports on the program side: two VCAs add four.
    if (mModeFlag == 1)
        programAudio += 2 * nVcas;
    mVoiceAudioPorts = (int16_t) voiceAudio;
    mVoiceControlPorts = (int16_t) voiceControl;
    mProgramAudioPorts = (int16_t) programAudio;
    mProgramControlPorts = (int16_t) programControl;

    // 6. Where each module moved to.
    if (remap != nullptr)
    {
        // Entries are indexed by old position: a module that moved from 3 to 5 gives remap[3] = 5.
        // Positions whose module has gone, or that were not in use, stay 255. Newly added modules
        // have no entry.
        std::memset (remap, 255, kMaxConnections);
        for (int slot = 0; slot < kProgramSlotCount; ++slot)
            if (mSlotPosition[slot] >= 0 && saved[slot] >= 0 && saved[slot] < kMaxConnections)
                remap[saved[slot]] = (uint8_t) mSlotPosition[slot];
    }

    // 7. Counts.
    mVoiceConnectionCount = (uint8_t) voiceConnections;
    mModuleCount = (uint8_t) position;
    mVoiceAndProgramConnectionCount = (uint8_t) voiceAndProgramConnections;

    // 8. Per-slot and per-input tables.
    std::memset (mFirstConnection, 255, sizeof (mFirstConnection));
    std::memset (mInputConnectionCounts, 0, sizeof (mInputConnectionCounts));
    int previous = -1;
    for (int i = 0; i < mConnectionCount; ++i)
    {
        const ModuleConnection& c = mConnections[i];
        const int d = c.getDestinationModule();
        if (! isSlot (d))
            continue;
        // A change of destination marks the start of its run: destinations 10, 10, 14 give first
        // connections 0 for slot 10 and 2 for slot 14. If a destination came back after another
        // one, its later run would overwrite the earlier start.
        if (d != previous)
            mFirstConnection[d] = (uint8_t) i;
        previous = d;
        const int input = c.getDestinationInput();
        // Keeps an input number that is too high from being counted on the next slot: Filter 1
        // owns flat inputs 36-39, and its input 4 would land on Filter 2's input 0.
        if (input < slotInputCount (d))
            ++mInputConnectionCounts[kSlotInputBase[d] + input];
    }
}

void ConnectionManager::sortConnections (ModuleConnection* list, int n) noexcept
{
    // At most 80 entries: an insertion sort keeps this allocation-free.
    for (int i = 1; i < n; ++i)
    {
        const ModuleConnection c = list[i];
        const uint32_t key = c.getSortKey();
        int j = i - 1;
        // The strict comparison leaves entries with equal keys in their existing order, which
        // loadConnections depends on.
        while (j >= 0 && list[j].getSortKey() > key)
        {
            list[j + 1] = list[j];
            --j;
        }
        list[j + 1] = c;
    }
}

// Loads in one or several calls. Calls with finish 0 add entries behind those already pending; the
// finishing call makes the list current, sorts it and rebuilds. Calls of one batch should name the
// same destination, because the pending count carries over whichever list is given. Null records
// with finish set simply commit what is pending, and with nothing pending that leaves an empty
// patch. Returns the records skipped by this call.
int ConnectionManager::loadConnections (const int16_t* records, int count, int finish, int wordIndex,
                                        ModuleConnection* destination) noexcept
{
    ++mRevision;
    ModuleConnection* list = destination != nullptr ? destination : mConnections;
    int skipped = 0;
    if (records != nullptr)
    {
        for (int i = 0; i < count; ++i)
        {
            if (mPendingCount >= kMaxConnections)
            {
                // The list is full, so this record and the rest are counted together: stopping at
                // i = 5 of 8 adds 3.
                skipped += count - i;
                break;
            }
            ModuleConnection c;
            if (unpackConnectionRecord (c, records, wordIndex + kConnectionRecordWords * i))
                list[mPendingCount++] = c;
            else
                ++skipped;
        }
    }
    // Adds up over calls until reset, unlike the return value.
    mSkippedRecords += skipped;

    if (finish != 0)
    {
        mConnections = list;
        mConnectionCount = mPendingCount;
        // The next load then starts a new list from index 0.
        mPendingCount = 0;
        sortConnections (mConnections, mConnectionCount);
        // Sub outputs 1-5 are folded to 0, while 0 and values from 6 up stay. This can change sort
        // keys, hence the second sort; as the sort is stable, entries that end up with equal keys
        // keep the order the first one gave them.
        for (int i = 0; i < mConnectionCount; ++i)
        {
            const int sub = mConnections[i].getSourceSubOutput();
            if (sub >= 1 && sub <= 5)
                mConnections[i].setSourceSubOutput (0);
        }
        sortConnections (mConnections, mConnectionCount);
        rebuild();
    }
    return skipped;
}

// Inserts at the index the caller chooses without sorting, so the index must keep connections to
// one destination together. An index equal to the count appends. On false nothing changes, and
// remap is not written.
bool ConnectionManager::insertConnection (int index, const ModuleConnection& pair, uint8_t* remap) noexcept
{
    if (mConnectionCount >= kMaxConnections || index < 0 || index > mConnectionCount
        || ! isValidConnectionEndpoints (pair.getSourceModule(), pair.getSourceOutput(),
                                         pair.getDestinationModule(), pair.getDestinationInput()))
        return false;
    // Moves from the end so that no entry is overwritten before it is copied: with 5 entries and
    // index 2, entry 4 goes to 5, then 3 to 4, then 2 to 3.
    for (int i = mConnectionCount; i > index; --i)
        mConnections[i] = mConnections[i - 1];
    mConnections[index] = pair;
    ++mConnectionCount;
    rebuildWith (remap);
    return true;
}

// Finds the place by key and returns the new index, or -1 when the list is full or the endpoints
// are invalid. A connection that already exists is not detected and gets a second entry.
int ConnectionManager::addConnection (int kind, int src, int output, int sub, int dst, int input, int amount,
                                      int secondValue, int mode) noexcept
{
    if (mConnectionCount >= kMaxConnections || ! isValidConnectionEndpoints (src, output, dst, input))
        return -1;
    ModuleConnection c;
    c.pack (kind, src, output, sub, dst, input, amount, secondValue, mode, 0);
    const uint32_t key = c.getSortKey();
    int index = 0;
    // Expects a sorted list. The new entry lands in front of entries with the same key.
    while (index < mConnectionCount && mConnections[index].getSortKey() < key)
        ++index;
    for (int i = mConnectionCount; i > index; --i)
        mConnections[i] = mConnections[i - 1];
    mConnections[index] = c;
    ++mConnectionCount;
    rebuild();
    return index;
}

// Later entries move down by one, so indices held above the removed one become stale. An index out
// of range does nothing and leaves remap unwritten.
void ConnectionManager::removeConnection (int index, uint8_t* remap) noexcept
{
    if (index < 0 || index >= mConnectionCount)
        return;
    for (int i = index; i + 1 < mConnectionCount; ++i)
        mConnections[i] = mConnections[i + 1];
    --mConnectionCount;
    rebuildWith (remap);
}

// Removes the first match and returns the index it had, or -1 when there is none. No remap is
// produced.
int ConnectionManager::disconnect (int src, int output, int sub, int dst, int input) noexcept
{
    const int index = findConnection (src, output, sub, dst, input);
    if (index < 0)
        return -1;
    for (int i = index; i + 1 < mConnectionCount; ++i)
        mConnections[i] = mConnections[i + 1];
    --mConnectionCount;
    rebuild();
    return index;
}

// Changes the entry in place, with no rebuild and no new revision.
void ConnectionManager::setAmount (int index, int value) noexcept
{
    // getConnection accepts indices up to the array's capacity, so the count is checked as well to
    // leave unused entries alone.
    if (auto* c = getConnection (index); c != nullptr && index < mConnectionCount)
        c->setAmount (value);
}

void ConnectionManager::setMode (int index, int mode) noexcept
{
    if (auto* c = getConnection (index); c != nullptr && index < mConnectionCount)
        c->setMode (mode);
}

void ConnectionManager::setSecondValue (int index, int value) noexcept
{
    if (auto* c = getConnection (index); c != nullptr && index < mConnectionCount)
        c->setSecondValue (value);
}

// Updates the first match and returns its index; when nothing matches it returns -1 and adds no
// connection.
int ConnectionManager::setConnectionValues (int src, int output, int sub, int dst, int input, int amount,
                                            int secondValue, int mode) noexcept
{
    const int index = findConnection (src, output, sub, dst, input);
    if (index >= 0)
    {
        mConnections[index].setAmount (amount);
        mConnections[index].setSecondValue (secondValue);
        mConnections[index].setMode (mode);
    }
    return index;
}

// The sub output has to match too. Loaded connections with sub outputs 1-5 were folded to 0, so
// they are found under 0.
int ConnectionManager::findConnection (int src, int output, int sub, int dst, int input) const noexcept
{
    for (int i = 0; i < mConnectionCount; ++i)
    {
        const ModuleConnection& c = mConnections[i];
        if (c.getSourceModule() == src && c.getSourceOutput() == output && c.getSourceSubOutput() == sub
            && c.getDestinationModule() == dst && c.getDestinationInput() == input)
            return i;
    }
    return -1;
}

// The pointer leads into the live list, so a later insertion, removal or load can put another
// connection behind it.
const ModuleConnection* ConnectionManager::findConnectionByKey (uint32_t key) const noexcept
{
    const int index = indexOfConnectionKey (key);
    return index >= 0 ? mConnections + index : nullptr;
}

int ConnectionManager::indexOfConnectionKey (uint32_t key) const noexcept
{
    for (int i = 0; i < mConnectionCount; ++i)
        if (mConnections[i].getSortKey() == key)
            return i;
    return -1;
}

// Runs backwards because a removal shifts the later entries down; going forwards would skip the
// one that moves into the gap. Each removal rebuilds, so afterwards mPreviousVoiceModuleCount
// holds the count from before the last removal, not from before the call.
void ConnectionManager::removeConnectionsOfModule (int slot) noexcept
{
    for (int i = mConnectionCount - 1; i >= 0; --i)
        if (mConnections[i].getSourceModule() == slot || mConnections[i].getDestinationModule() == slot)
            removeConnection (i, nullptr);
}

// Bounded by capacity rather than by mConnectionCount, so an index past the count yields an unused
// entry instead of null.
ModuleConnection* ConnectionManager::getConnection (int index) noexcept
{
    return (index >= 0 && index < kMaxConnections) ? mConnections + index : nullptr;
}

const ModuleConnection* ConnectionManager::getConnection (int index) const noexcept
{
    return (index >= 0 && index < kMaxConnections) ? mConnections + index : nullptr;
}

// Collects raw words in the caller's region, apart from the connection list. Without append it
// starts again at word 0, even when there is nothing to copy. Returns the total number of words
// held.
int ConnectionManager::appendConnectionWords (int16_t* region, const int16_t* words, int count, bool append) noexcept
{
    if (! append)
        mConnectionWordCount = 0;
    if (region == nullptr || words == nullptr || count <= 0)
        return mConnectionWordCount;
    const int room = kConnectionRegionWords - mConnectionWordCount;
    // Words that do not fit are dropped: with room for 10, a request for 16 copies 10. A caller
    // can tell from the returned total.
    const int n = std::min (count, room);
    if (n > 0)
    {
        std::memcpy (region + mConnectionWordCount, words, sizeof (int16_t) * (size_t) n);
        mConnectionWordCount += n;
    }
    return mConnectionWordCount;
}

// 255 means no connection; it cannot be mistaken for an index in a list of at most 80.
int ConnectionManager::getFirstConnection (int slot) const noexcept
{
    return isSlot (slot) ? mFirstConnection[slot] : 255;
}

int ConnectionManager::getRunOrderSlot (int position) const noexcept
{
    // Checked against the module count because unused positions hold 0, which would read as the
    // Keyboard slot.
    return (position >= 0 && position < mModuleCount) ? mRunOrder[position] : -1;
}

int ConnectionManager::getSlotPosition (int slot) const noexcept
{
    return isSlot (slot) ? mSlotPosition[slot] : -1;
}

// Takes a flat input number, that is kSlotInputBase of the slot plus the module's input.
int ConnectionManager::getInputConnectionCount (int input) const noexcept
{
    return (input >= 0 && input < kProgramInputCount) ? mInputConnectionCounts[input] : 0;
}

int ConnectionManager::getVoicePoolClassCount (int c) const noexcept
{
    return (c >= 0 && c < kModulePoolClassCount) ? mVoicePoolClassCounts[c] : 0;
}

int ConnectionManager::getProgramPoolClassCount (int c) const noexcept
{
    return (c >= 0 && c < kModulePoolClassCount) ? mProgramPoolClassCounts[c] : 0;
}

//==============================================================================
ModuleManager::ModuleManager() noexcept
{
    // Sets the slot pointers that getSlotBlock hands out.
    initProgramParameterImage (mImage);
    reset();
    setModeFlag (1);
    mManagerFlag = 1;
}

ModuleManager::~ModuleManager() = default;

int16_t* ModuleManager::getSlotBlock (int slot) noexcept
{
    // Null for slots 55-75, which have no region in a drum program's image, and for numbers
    // outside the layout.
    return isDrumProgramSlot (slot) ? mImage.mSlots[slot] : nullptr;
}

} // namespace VELTRUM
