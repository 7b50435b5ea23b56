// What the preference rows share: their two heights and the orange of their
// combo boxes and path button.
#pragma once

#include "tables/KRMPalette.h"

namespace VELTRUM
{
namespace propertyrows
{
constexpr int kRowHeight = 27, kTallRowHeight = 30;
inline int rowHeight (bool tall) noexcept { return tall ? kTallRowHeight : kRowHeight; }
// Orange with each channel divided by 1.5.
inline juce::Colour darkOrange() { return kOrangeColour.darker (0.5f); }
} // namespace propertyrows
} // namespace VELTRUM
