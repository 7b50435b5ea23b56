#pragma once
// The patch of a program: at most 80 connections kept sorted by key, their stored
// 8-word records, and the tables derived from them (run order, first connection
// per slot, connections per input, port and pool-class counts).

#include "engine/model/ModuleConnection.h"
#include "engine/model/ParameterBlocks.h"
#include "engine/model/ProgramLayout.h"
#include "engine/runtime/ModuleRuntime.h"

#include <cstdint>

namespace VELTRUM
{

constexpr int kMaxConnections = 80;
constexpr int kConnectionRecordWords = 8;
/** Highest port a connection can name: source output and destination input are 4-bit fields. */
constexpr int kMaxConnectionPort = 15;
/** Words of the Connections region of a program's parameter image. */
constexpr int kConnectionRegionWords = 332;
constexpr int kModulePoolClassCount = kModulePoolCount;
/** Run order entries: every slot can take part at most once. */
constexpr int kRunOrderSize = kProgramSlotCount;

//==============================================================================
// Sort keys and word accessors.

/** dst << 20 | input << 16 | sub-index << 12 | src << 4 | output (27 bits). */
uint32_t makeConnectionKey (int destinationSlot, int destinationInput, int subIndex, int sourceSlot,
                            int sourceOutput) noexcept;
inline uint32_t getConnectionSortKey (uint32_t word0) noexcept { return ModuleConnection::sortKeyOfWord0 (word0); }
inline uint32_t getConnectionRecordSortKey (const ModuleConnection& c) noexcept { return c.getSortKey(); }
inline int getConnectionType (uint32_t word0) noexcept { return (int) (word0 & 7u); }
inline int getConnectionSourcePin (uint32_t word0) noexcept { return (int) ((word0 >> 11) & 15u); }

/** True when a connection's endpoints exist and its ports are within the modules'
    port counts and the connection's 4-bit port fields: source output below the
    source type's output count, destination input below the destination slot's
    input count, both at most 15. */
bool isValidConnectionEndpoints (int sourceSlot, int sourceOutput, int destinationSlot, int destinationInput) noexcept;

//==============================================================================
// Stored records: eight little-endian 16-bit words per connection, endpoints named by
// (section, type, instance):
//   0: flag | source section << 8        1: source type | source instance << 8
//   2: source output | signal kind << 8  3: mode | destination section << 8
//   4: destination type | instance << 8  5: destination input | sub-index << 8
//   6: amount                            7: second value

/** Writes the record of `pair` at words[wordIndex .. wordIndex + 7]. */
void packConnectionRecord (const ModuleConnection& pair, int16_t* words, int wordIndex) noexcept;
/** Writes n records, the i-th at word 8i. */
void packConnectionRecords (const ModuleConnection* pairs, int n, int16_t* words) noexcept;
/** Reads the record at words[wordIndex ..]; false when an endpoint has no layout slot or a
    port lies beyond its module's ports (the pair is then partly written). */
bool unpackConnectionRecord (ModuleConnection& pair, const int16_t* words, int wordIndex) noexcept;

/** The same on little-endian bytes (16 per record), for images held as bytes. */
void packConnectionRecordBytes (const ModuleConnection& pair, uint8_t* bytes) noexcept;
bool unpackConnectionRecordBytes (ModuleConnection& pair, const uint8_t* bytes) noexcept;

//==============================================================================
class ConnectionManager
{
public:
    ConnectionManager() noexcept;
    virtual ~ConnectionManager();

    ConnectionManager (const ConnectionManager&) = delete;
    ConnectionManager& operator= (const ConnectionManager&) = delete;

    /** Empty list, all counts cleared (no slot has a first connection or a run position),
        mode flag 1; the connection array goes back to the manager's own storage. */
    void reset() noexcept;

    /** Uses `connections` (room for 80) as the connection array; null goes back to the
        manager's own storage. The count is left as it is. */
    void setConnectionArray (ModuleConnection* connections) noexcept;

    /** Recomputes every derived table. */
    virtual void rebuild() noexcept;

    /** Unpacks `count` stored records from word `wordIndex` of `records`, 8 words apart,
        appending each valid one after the pending ones in `destination` (null: the
        current connection array). At most 80 are kept. With `finish` non-zero the
        destination becomes the connection array, the pending records are committed,
        sorted, sub-indices 1-5 cleared to 0, sorted again and the tables rebuilt.
        Returns the number of records skipped (bad endpoint or port, or beyond 80). */
    virtual int loadConnections (const int16_t* records, int count, int finish, int wordIndex,
                                 ModuleConnection* destination) noexcept;

    /** Inserts `pair` at `index` and rebuilds with `remap` (80 bytes, or null). Refused
        (false, nothing changed) when 80 connections exist, the index is outside
        0..count or the pair's endpoints are invalid. The caller keeps the key order. */
    virtual bool insertConnection (int index, const ModuleConnection& pair, uint8_t* remap) noexcept;

    /** Packs a connection (flag 0) and inserts it before the first connection whose key is
        greater than or equal to its own. Returns its index, or -1 when 80 connections exist
        or the endpoints are invalid. */
    virtual int addConnection (int kind, int sourceSlot, int sourceOutput, int subIndex, int destinationSlot,
                               int destinationInput, int amount, int secondValue, int mode) noexcept;

    /** Removes entry `index` and rebuilds with `remap`; an index outside the list changes nothing. */
    virtual void removeConnection (int index, uint8_t* remap) noexcept;

    /** Removes the first connection with these endpoints and rebuilds; its index, or -1. */
    virtual int disconnect (int sourceSlot, int sourceOutput, int subIndex, int destinationSlot,
                            int destinationInput) noexcept;

    /** Field setters of entry `index` (no rebuild; an index outside the list is ignored). */
    virtual void setAmount (int index, int value) noexcept;
    virtual void setMode (int index, int mode) noexcept;
    virtual void setSecondValue (int index, int value) noexcept;

    /** Sets amount, second value and mode of the first connection with these endpoints;
        its index, or -1. No rebuild. */
    virtual int setConnectionValues (int sourceSlot, int sourceOutput, int subIndex, int destinationSlot,
                                     int destinationInput, int amount, int secondValue, int mode) noexcept;

    int findConnection (int sourceSlot, int sourceOutput, int subIndex, int destinationSlot,
                        int destinationInput) const noexcept;
    const ModuleConnection* findConnectionByKey (uint32_t key) const noexcept;
    int indexOfConnectionKey (uint32_t key) const noexcept;

    /** Removes every connection whose source or destination is `slot`, last first. */
    void removeConnectionsOfModule (int slot) noexcept;

    /** Entry 0-79 of the connection array, null outside 0-79. */
    ModuleConnection* getConnection (int index) noexcept;
    const ModuleConnection* getConnection (int index) const noexcept;
    int getConnectionCount() const noexcept { return mConnectionCount; }
    int getPendingCount() const noexcept { return mPendingCount; }
    /** Records skipped by the loads since the last reset. */
    int getSkippedRecordCount() const noexcept { return mSkippedRecords; }

    /** Copies stored Connections-block words into `region` (332 words): from its start, or
        with `append` after the words of this manager's previous call. Words beyond the
        region are dropped. Returns the words the region now holds. */
    int appendConnectionWords (int16_t* region, const int16_t* words, int count, bool append) noexcept;
    int getConnectionWordCount() const noexcept { return mConnectionWordCount; }

    // Derived tables.
    int getModeFlag() const noexcept { return mModeFlag; }
    void setModeFlag (int flag) noexcept { mModeFlag = (uint8_t) flag; }
    int getModuleCount() const noexcept { return mModuleCount; }
    int getKeyboardCount() const noexcept { return mKeyboardCount; }
    int getEnvelopeCount() const noexcept { return mEnvelopeCount; }
    int getVcaCount() const noexcept { return mVcaCount; }
    int getVoiceModuleCount() const noexcept { return mVoiceModuleCount; }
    int getProgramModuleCount() const noexcept { return mProgramModuleCount; }
    int getTopModuleCount() const noexcept { return mTopModuleCount; }
    int getPreviousVoiceModuleCount() const noexcept { return mPreviousVoiceModuleCount; }
    int getVoiceConnectionCount() const noexcept { return mVoiceConnectionCount; }
    int getVoiceAndProgramConnectionCount() const noexcept { return mVoiceAndProgramConnectionCount; }
    int getVcaMask() const noexcept { return mVcaMask; }
    /** Index of the first connection into `slot`, 255 when none. */
    int getFirstConnection (int slot) const noexcept;
    /** Slot at run position `position`, -1 beyond the module count. */
    int getRunOrderSlot (int position) const noexcept;
    /** Run position of `slot`, -1 when it takes no part. */
    int getSlotPosition (int slot) const noexcept;
    /** Connections into flat input `input` (0..390). */
    int getInputConnectionCount (int input) const noexcept;
    /** The per-input counts of all 391 inputs (a slot's inputs start at slotInputBase). */
    const int32_t* getInputConnectionCounts() const noexcept { return mInputConnectionCounts; }
    int getVoiceAudioPortCount() const noexcept { return mVoiceAudioPorts; }
    int getVoiceControlPortCount() const noexcept { return mVoiceControlPorts; }
    int getProgramAudioPortCount() const noexcept { return mProgramAudioPorts; }
    int getProgramControlPortCount() const noexcept { return mProgramControlPorts; }
    int getVoicePoolClassCount (int poolClass) const noexcept;
    int getProgramPoolClassCount (int poolClass) const noexcept;
    /** Changes whenever the connection array or a table derived from it may have
        changed (a reset, a load, a rebuild, another array); a field setter leaves it. */
    uint32_t getRevision() const noexcept { return mRevision; }

private:
    void rebuildWith (uint8_t* remap) noexcept;
    void sortConnections (ModuleConnection* list, int n) noexcept;

    uint8_t mModeFlag = 1;
    uint8_t mModuleCount = 0;
    uint8_t mKeyboardCount = 0;
    uint8_t mEnvelopeCount = 0;
    uint8_t mVcaCount = 0;
    uint8_t mVoiceModuleCount = 0;
    uint8_t mProgramModuleCount = 0;
    uint8_t mTopModuleCount = 0;
    uint8_t mVoiceConnectionCount = 0;
    uint8_t mVoiceAndProgramConnectionCount = 0;
    uint8_t mVcaMask = 0;
    int32_t mConnectionCount = 0;
    uint8_t mFirstConnection[kProgramSlotCount] {};
    uint8_t mRunOrder[kRunOrderSize] {};
    int8_t mSlotPosition[kProgramSlotCount] {};
    ModuleConnection* mConnections = nullptr;
    int32_t mPendingCount = 0;
    int32_t mInputConnectionCounts[kProgramInputCount] {};
    uint8_t* mRemap = nullptr;
    int32_t mPreviousVoiceModuleCount = 0;
    int16_t mVoiceAudioPorts = 0;
    int16_t mVoiceControlPorts = 0;
    int32_t mVoicePoolClassCounts[kModulePoolClassCount] {};
    int16_t mProgramAudioPorts = 0;
    int16_t mProgramControlPorts = 0;
    int32_t mProgramPoolClassCounts[kModulePoolClassCount] {};

    int32_t mSkippedRecords = 0;
    int32_t mConnectionWordCount = 0;
    uint32_t mRevision = 0;
    ModuleConnection mOwnConnections[kMaxConnections] {};
};

//==============================================================================
/** The connection manager of a program that also owns the program's parameter image. */
class ModuleManager : public ConnectionManager
{
public:
    ModuleManager() noexcept;
    ~ModuleManager() override;

    ProgramParameterImage& getParameterImage() noexcept { return mImage; }
    const ProgramParameterImage& getParameterImage() const noexcept { return mImage; }
    /** The block of a slot 0-54 in the image; null otherwise. */
    int16_t* getSlotBlock (int slot) noexcept;

    uint8_t mManagerFlag = 1;

private:
    ProgramParameterImage mImage;
};

} // namespace VELTRUM
