#include "kernel/VJGuiMessage.h"

#include <algorithm>
#include <cstring>

namespace VELTRUM
{
VJGuiMessage::VJGuiMessage (int numInts, int numFloats)
    : floatCount (std::max (0, numFloats)), intCount (std::max (0, numInts))
{
    if (floatCount > 0)
        floats = new float[(size_t) floatCount];
    if (intCount > 0)
        ints = new int32_t[(size_t) intCount];
}

VJGuiMessage::~VJGuiMessage()
{
    delete[] floats;
    delete[] ints;
}

int VJKernelMessage::wordCountOf (int32_t lengthWord) noexcept
{
    // Word 0 counts bytes (with or without itself, by producer); the kept
    // words start at the header. A payload that ends inside a word keeps
    // that word: the rest of a slot is zero.
    return (int) std::clamp (((int64_t) lengthWord + 3) / 4, (int64_t) 0, (int64_t) kMaxWords);
}

VJKernelMessage::VJKernelMessage (const int32_t* slotWords) : VJGuiMessage (wordCountOf (slotWords[0]), 0)
{
    if (intCount > 0)
        std::memcpy (ints, slotWords + 1, sizeof (int32_t) * (size_t) intCount);
}

float VJKernelMessage::payloadFloat (int n) const noexcept
{
    const int32_t bits = payloadWord (n);
    float v = 0.0f;
    std::memcpy (&v, &bits, sizeof (v));
    return v;
}

} // namespace VELTRUM
