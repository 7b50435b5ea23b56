// The preferred (start-up) preset ids that a library ships for one preset
// kind, read from "prefered_preset_<kind>.prefs" in the library root. The list
// file is a sequence of records {int32 little-endian position, UTF-8 id with a
// zero byte}; each record inserts its id at the position (at or past the end
// appends). Nothing in the instrument writes the file.
#pragma once

#include <juce_core/juce_core.h>

namespace VELTRUM
{
class VeltrumPreferedPresetManager
{
public:
    // Looks the list up in the library root of the folder finder.
    explicit VeltrumPreferedPresetManager (int kind);
    // Reads the given list file (missing or empty: an empty list).
    explicit VeltrumPreferedPresetManager (const juce::File& listFile);
    virtual ~VeltrumPreferedPresetManager() = default;

    static juce::File getListFile (const juce::File& libraryRoot, int kind);

    // Id number index of the list; empty outside the list.
    juce::String getPreferredPresetId (int index) const;
    int getNumPreferredPresets() const { return mIds.size(); }

private:
    void read();

    juce::File mListFile;
    juce::StringArray mIds;
};

} // namespace VELTRUM
