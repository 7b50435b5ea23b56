// The attribute map of a preset: an ordered multimap from attribute name to
// value. Names are ordered by their UTF-16 code units, case-sensitive; values
// under one name keep their insertion order.
#pragma once

#include <juce_core/juce_core.h>

#include <map>

namespace VELTRUM
{
// Orders strings by UTF-16 code unit (code points above U+FFFF sort by their
// surrogate pair, i.e. below U+E000-U+FFFF).
struct CodeUnitLess
{
    bool operator() (const juce::String& a, const juce::String& b) const noexcept;
};

using PresetAttributeMap = std::multimap<juce::String, juce::String, CodeUnitLess>;

// The first value under name, or an empty string.
juce::String getMapAttribute (const PresetAttributeMap& map, const juce::String& name);
// Appends every value under name, in order.
void collectMapAttributeValues (const PresetAttributeMap& map, const juce::String& name, juce::StringArray& values);

} // namespace VELTRUM
