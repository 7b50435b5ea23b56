/*
 * Splits a block of length-prefixed records into owned copies once, then builds a new typeface
 * from a copy on each request.
 */
#include "gui/widgets/KRMFontPackage.h"

namespace VELTRUM
{
KRMFontPackage::KRMFontPackage (const void* data, size_t size)
{
    const auto* bytes = static_cast<const uint8_t*> (data);
    size_t pos = 0;
    for (auto& record : mRecords)
    {
        // pos never passes size, so this unsigned subtraction cannot wrap; with under four bytes
        // left, the remaining records stay empty.
        if (bytes == nullptr || size - pos < 4)
            break;
        const auto length = (size_t) juce::ByteOrder::littleEndianInt (bytes + pos);
        pos += 4;
        // A length past the end keeps what is there: never more than the data.
        const auto available = juce::jmin (length, size - pos);
        record.replaceAll (bytes + pos, available);
        pos += available;
    }
}

const juce::MemoryBlock& KRMFontPackage::getRecord (int index) const noexcept
{
    static const juce::MemoryBlock empty;
    return juce::isPositiveAndBelow (index, kMaxRecords) ? mRecords[index] : empty;
}

juce::Typeface::Ptr KRMFontPackage::getTypeface (int index) const
{
    const auto& record = mRecords[index >= 1 && index <= 3 ? index : 0];
    // The stream reads the record in place, which is enough because the typeface is fully read
    // during construction.
    juce::MemoryInputStream in (record, false);
    return new juce::CustomTypeface (in);
}
} // namespace VELTRUM
