#pragma once
// One live connection of a program's patch: two 32-bit words.
//   word 0: bits 0-2 tag (signal kind of the source output), 3 flag,
//           4-10 source slot, 11-14 source output, 15-16 mode,
//           17-23 destination slot, 24-27 destination input, 28-31 source sub-output
//   word 1: bits 0-15 amount (signed, full scale 16256), 16-31 second value (signed)
// Setters mask their value to the field's width and leave the other bits;
// getters return the field unsigned (the two values signed).

#include <cstdint>

namespace VELTRUM
{

struct ModuleConnection
{
    uint32_t mWord0 = 0;
    uint32_t mWord1 = 0;

    /** Writes every field: word 0 in the order tag, flag, source slot, source output,
        mode, destination slot, destination input, sub-output; word 1 amount then second value. */
    void pack (int tag, int sourceSlot, int sourceOutput, int subOutput, int destinationSlot,
               int destinationInput, int amount, int secondValue, int mode, int flag) noexcept
    {
        mWord0 = 0;
        mWord1 = 0;
        setTag (tag);
        setFlag (flag);
        setSourceModule (sourceSlot);
        setSourceOutput (sourceOutput);
        setMode (mode);
        setDestinationModule (destinationSlot);
        setDestinationInput (destinationInput);
        setSourceSubOutput (subOutput);
        setAmount (amount);
        setSecondValue (secondValue);
    }

    void setTag (int v) noexcept { setBits (0, 7u, v); }
    void setFlag (int v) noexcept { setBits (3, 1u, v); }
    void setSourceModule (int v) noexcept { setBits (4, 0x7fu, v); }
    void setSourceOutput (int v) noexcept { setBits (11, 15u, v); }
    void setMode (int v) noexcept { setBits (15, 3u, v); }
    void setDestinationModule (int v) noexcept { setBits (17, 0x7fu, v); }
    void setDestinationInput (int v) noexcept { setBits (24, 15u, v); }
    void setSourceSubOutput (int v) noexcept { setBits (28, 15u, v); }
    void setAmount (int raw) noexcept { mWord1 = (mWord1 & 0xffff0000u) | ((uint32_t) raw & 0xffffu); }
    void setSecondValue (int raw) noexcept { mWord1 = (mWord1 & 0x0000ffffu) | (((uint32_t) raw & 0xffffu) << 16); }

    int getTag() const noexcept { return bits (0, 7u); }
    int getFlag() const noexcept { return bits (3, 1u); }
    int getSourceModule() const noexcept { return bits (4, 0x7fu); }
    int getSourceOutput() const noexcept { return bits (11, 15u); }
    int getMode() const noexcept { return bits (15, 3u); }
    int getDestinationModule() const noexcept { return bits (17, 0x7fu); }
    int getDestinationInput() const noexcept { return bits (24, 15u); }
    int getSourceSubOutput() const noexcept { return bits (28, 15u); }
    /** The amount word, signed. */
    int getAmountValue() const noexcept { return (int) (int16_t) (uint16_t) (mWord1 & 0xffffu); }
    /** The amount as a float: value / 16256 (16256 is 1.0). */
    float getAmount() const noexcept { return (float) getAmountValue() * (1.0f / 16256.0f); }
    int getSecondValue() const noexcept { return (int) (int16_t) (uint16_t) (mWord1 >> 16); }

    /** 27-bit sort key: destination slot << 20 | destination input << 16 | sub-output << 12
        | source slot << 4 | source output. */
    uint32_t getSortKey() const noexcept { return sortKeyOfWord0 (mWord0); }

    static uint32_t sortKeyOfWord0 (uint32_t w0) noexcept
    {
        return (((w0 >> 17) & 0x7fu) << 20) | (((w0 >> 24) & 15u) << 16) | (((w0 >> 28) & 15u) << 12)
             | (((w0 >> 4) & 0x7fu) << 4) | ((w0 >> 11) & 15u);
    }

    bool operator== (const ModuleConnection& o) const noexcept { return mWord0 == o.mWord0 && mWord1 == o.mWord1; }
    bool operator!= (const ModuleConnection& o) const noexcept { return ! (*this == o); }

private:
    void setBits (int shift, uint32_t mask, int v) noexcept
    {
        mWord0 = (mWord0 & ~(mask << shift)) | (((uint32_t) v & mask) << shift);
    }
    int bits (int shift, uint32_t mask) const noexcept { return (int) ((mWord0 >> shift) & mask); }
};

static_assert (sizeof (ModuleConnection) == 8, "a connection is two 32-bit words");

} // namespace VELTRUM
