#pragma once
// The common frame of the module and effect converters: reading block words as
// signed 16-bit positions and storing values while reporting them.

#include "engine/model/ModuleConverters.h"
#include "engine/model/ParameterBlocks.h"

#include <cstdint>

namespace VELTRUM
{
namespace converters
{

constexpr float kFullScale = (float) kModuleFullScale; ///< 127 x 128 = 1.0

inline int clampInt (int v, int lo, int hi) noexcept { return v < lo ? lo : (v > hi ? hi : v); }

/** A stored word as a position: word / 16256, held to 0..1. Blocks come from kit
    files, host states, the host's parameters, the editor and the controller, and
    any of them may carry any 16-bit word; a continuous setting outside 0..16256
    takes its nearest end, so that no converter is asked for a value beyond the
    range its curve documents (and the values of words inside it stay exactly as
    they were). Choice and count words are read raw and clamped, where a type
    needs it, by its own table. */
inline float position (int raw) noexcept { return (float) clampInt (raw, 0, kModuleFullScale) / kFullScale; }

/** The words of one block; words at or past the count read as 0. */
struct BlockWords
{
    const int16_t* mBlock = nullptr;
    int mCount = 0;

    int raw (int k) const noexcept { return (mBlock != nullptr && k >= 0 && k < mCount) ? (int) mBlock[k] : 0; }
    float x (int k) const noexcept { return position (raw (k)); }
    /** The block version: high byte of word 0. */
    int version() const noexcept { return mCount >= 1 ? getModuleBlockVersion (mBlock) : 0; }
    /** The block's type: high byte of word 1. */
    int type() const noexcept { return mCount >= 2 ? getModuleBlockType (mBlock) : 0; }
    BlockWords from (int first) const noexcept
    {
        if (mBlock == nullptr || first >= mCount)
            return {};
        return { mBlock + first, mCount - first };
    }
};

/** Stores values into a record and, for an update, reports them. */
struct ValueWriter
{
    ValueRecordRef mRecord;
    ParameterUpdate* mOut = nullptr;

    float getFloat (int id) const noexcept { return mRecord.getFloat (id); }
    int32_t getInt (int id) const noexcept { return mRecord.getInt (id); }

    void setFloat (int id, float v) noexcept
    {
        mRecord.setFloat (id, v);
        if (mOut != nullptr) mOut->report (id, floatBits (v));
    }
    void setInt (int id, int32_t v) noexcept
    {
        mRecord.setInt (id, v);
        if (mOut != nullptr) mOut->report (id, (uint32_t) v);
    }
    void setBits (int id, uint32_t bits) noexcept
    {
        mRecord.setBits (id, bits);
        if (mOut != nullptr) mOut->report (id, bits);
    }
    /** Reports a value as it stands, unchanged. */
    void reportCurrent (int id) noexcept
    {
        if (mOut != nullptr) mOut->report (id, mRecord.bits (id));
    }
    void display (float value, int kind) noexcept { if (mOut != nullptr) mOut->setDisplay (value, kind); }
};

} // namespace converters
} // namespace VELTRUM
