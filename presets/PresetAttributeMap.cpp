#include "presets/PresetAttributeMap.h"

namespace VELTRUM
{
namespace
{
inline juce::juce_wchar firstUnit (juce::juce_wchar c) noexcept
{
    return c < 0x10000 ? c : (juce::juce_wchar) (0xD800 + ((c - 0x10000) >> 10));
}
inline juce::juce_wchar secondUnit (juce::juce_wchar c) noexcept
{
    return c < 0x10000 ? 0 : (juce::juce_wchar) (0xDC00 + ((c - 0x10000) & 0x3ff));
}
} // namespace

bool CodeUnitLess::operator() (const juce::String& a, const juce::String& b) const noexcept
{
    auto p = a.getCharPointer();
    auto q = b.getCharPointer();
    for (;;)
    {
        const auto c = p.getAndAdvance();
        const auto d = q.getAndAdvance();
        if (c == d)
        {
            if (c == 0)
                return false;
            continue;
        }
        if (c == 0 || d == 0)
            return c == 0;
        const auto u = firstUnit (c), v = firstUnit (d);
        if (u != v)
            return u < v;
        return secondUnit (c) < secondUnit (d);
    }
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
