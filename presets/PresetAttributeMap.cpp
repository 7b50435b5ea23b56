#include "presets/PresetAttributeMap.h"

namespace VELTRUM
{
bool CodeUnitLess::operator() (const juce::String& a, const juce::String& b) const noexcept
{
    // UTF-8 bytes sort as code points, which is code-unit order except that
    // characters above U+FFFF (lead bytes F0-F4) come before U+E000-U+FFFF
    // (lead bytes EE, EF) in UTF-16.
    auto p = reinterpret_cast<const uint8_t*> (a.toRawUTF8());
    auto q = reinterpret_cast<const uint8_t*> (b.toRawUTF8());
    while (*p == *q && *p != 0)
        ++p, ++q;
    const uint8_t x = *p, y = *q;
    const bool xHigh = x >= 0xf0, yHigh = y >= 0xf0;
    const bool xPrivate = x == 0xee || x == 0xef, yPrivate = y == 0xee || y == 0xef;
    if ((xHigh && yPrivate) || (xPrivate && yHigh))
        return xHigh;
    return x < y;
}

juce::String getMapAttribute (const PresetAttributeMap& map, const juce::String& name)
{
    // lower_bound: find() may answer any of several values under one name.
    const auto it = map.lower_bound (name);
    return it != map.end() && it->first == name ? it->second : juce::String();
}

void collectMapAttributeValues (const PresetAttributeMap& map, const juce::String& name, juce::StringArray& values)
{
    const auto range = map.equal_range (name);
    for (auto it = range.first; it != range.second; ++it)
        values.add (it->second);
}

} // namespace VELTRUM
