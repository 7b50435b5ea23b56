// A font package: up to four typefaces in the framework's serialised
// custom-typeface form, one after another, each a 32-bit little-endian length
// and then that many bytes (a length of 0 is an empty record). The editor's
// two packages are embedded data: A holds the LCD's display face, B the text
// faces (the look-and-feel reads index 0 of A and index 1 of B).
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace VELTRUM
{
class KRMFontPackage
{
public:
    static constexpr int kMaxRecords = 4;

    /** Copies each record into its own block. A record whose bytes are not
        all there keeps what there is; a length word cut short ends the
        package. */
    KRMFontPackage (const void* data, size_t size);

    /** The bytes of record i (0-3); empty outside or for an empty record. */
    const juce::MemoryBlock& getRecord (int index) const noexcept;

    /** A new typeface from record 1, 2 or 3 for index 1, 2 or 3, and from
        record 0 for any other index. */
    juce::Typeface::Ptr getTypeface (int index) const;

private:
    juce::MemoryBlock mRecords[kMaxRecords];
};
} // namespace VELTRUM
