// Which preset attributes exist and how they behave: flags (1 multi-valued, 2
// values taken from the library, 4 offered as a filter column, 8 written to
// preset files), a fixed value list and an optional numeric id. A name is
// registered once it has a value list (every registration makes one). Names
// that are not registered are written to files and nothing else.
#pragma once

#include "presets/PresetAttributeMap.h"

#include <juce_core/juce_core.h>

#include <map>

namespace VELTRUM
{
class PresetAttributeRegistry
{
public:
    enum Flags { kMultiValue = 1, kLibraryValued = 2, kFilterColumn = 4, kSaved = 8 };

    // A second registration of a name keeps its first flags and values; id -1
    // registers no id, another id replaces an earlier name for it.
    void registerAttribute (const juce::String& name, int flags, int id);
    // Ignored for a name that is not registered.
    void addValue (const juce::String& name, const juce::String& value);
    // Replaces the array's content by the fixed list; unchanged when unregistered.
    void getValueList (const juce::String& name, juce::StringArray& values) const;
    void getAttributeNames (juce::StringArray& names) const;
    juce::String getAttributeName (int id) const;

    bool isRegistered (const juce::String& name) const { return mValues.count (name) != 0; }
    bool isMultiValue (const juce::String& name) const { return flag (mMultiValue, name, false); }
    bool isLibraryValued (const juce::String& name) const { return flag (mLibraryValued, name, false); }
    bool isFilterAttribute (const juce::String& name) const { return flag (mFilterColumn, name, false); }
    bool isSaved (const juce::String& name) const { return flag (mSaved, name, true); }

private:
    using FlagMap = std::map<juce::String, bool, CodeUnitLess>;
    static bool flag (const FlagMap& map, const juce::String& name, bool unregistered);

    FlagMap mMultiValue, mLibraryValued, mFilterColumn, mSaved;
    std::map<juce::String, juce::StringArray, CodeUnitLess> mValues;
    std::map<int, juce::String> mNames;
};

} // namespace VELTRUM
