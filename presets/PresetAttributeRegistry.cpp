/*
 * Keeps attribute behaviour in parallel maps that registerAttribute fills together, so a
 * registered name has an entry in each flag map and in mValues. Queries look up one map and fall
 * back to a default for unknown names.
 */
#include "presets/PresetAttributeRegistry.h"

namespace VELTRUM
{
void PresetAttributeRegistry::registerAttribute (const juce::String& name, int flags, int id)
{
    // Flags 9 (1 + 8) register a multi-valued, saved attribute that is neither library-valued nor
    // a filter column.
    mMultiValue.emplace (name, (flags & kMultiValue) != 0);
    mLibraryValued.emplace (name, (flags & kLibraryValued) != 0);
    mFilterColumn.emplace (name, (flags & kFilterColumn) != 0);
    mSaved.emplace (name, (flags & kSaved) != 0);
    mValues.emplace (name, juce::StringArray());
    if (id >= 0)
        mNames[id] = name;
}

void PresetAttributeRegistry::addValue (const juce::String& name, const juce::String& value)
{
    const auto it = mValues.find (name);
    if (it != mValues.end())
        it->second.add (value);
}

void PresetAttributeRegistry::getValueList (const juce::String& name, juce::StringArray& values) const
{
    const auto it = mValues.find (name);
    if (it != mValues.end())
        values = it->second;
}

void PresetAttributeRegistry::getAttributeNames (juce::StringArray& names) const
{
    // Appends in code-unit order without clearing the caller's array, unlike getValueList.
    for (const auto& entry : mValues)
        names.add (entry.first);
}

juce::String PresetAttributeRegistry::getAttributeName (int id) const
{
    const auto it = mNames.find (id);
    return it != mNames.end() ? it->second : juce::String();
}

bool PresetAttributeRegistry::flag (const FlagMap& map, const juce::String& name, bool unregistered)
{
    const auto it = map.find (name);
    return it != map.end() ? it->second : unregistered;
}

} // namespace VELTRUM
