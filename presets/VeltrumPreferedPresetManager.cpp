/*
 * Loads an ordered list of preset ids once, at construction, and then serves it by index. Both
 * constructors end in read(), which turns a missing, oversized or unreadable file into an empty
 * list.
 */
#include "presets/VeltrumPreferedPresetManager.h"

#include "presets/VeltrumFindFolder.h"

namespace VELTRUM
{
namespace
{
// A list file is a handful of ids; anything bigger is not one.
constexpr juce::int64 kMaxListFileBytes = 1 << 20;
} // namespace

// Resolving the library root may ask the user to locate it, so this constructor can block on a
// dialog.
VeltrumPreferedPresetManager::VeltrumPreferedPresetManager (int kind)
    : mListFile (getListFile (VeltrumFindFolder::getInstance()->getLibraryFolder(), kind))
{
    read();
}

VeltrumPreferedPresetManager::VeltrumPreferedPresetManager (const juce::File& listFile) : mListFile (listFile)
{
    read();
}

juce::File VeltrumPreferedPresetManager::getListFile (const juce::File& libraryRoot, int kind)
{
    return libraryRoot.getChildFile ("prefered_preset_" + juce::String (kind) + ".prefs");
}

juce::String VeltrumPreferedPresetManager::getPreferredPresetId (int index) const
{
    return juce::isPositiveAndBelow (index, mIds.size()) ? mIds[index] : juce::String();
}

void VeltrumPreferedPresetManager::read()
{
    mIds.clear();
    if (! mListFile.existsAsFile() || mListFile.getSize() > kMaxListFileBytes)
        return;

    juce::MemoryBlock data;
    if (! mListFile.loadFileAsData (data))
        return;

    const auto* bytes = static_cast<const uint8_t*> (data.getData());
    const size_t size = data.getSize();
    size_t pos = 0;
    while (pos < size)
    {
        // A position cut short counts as 0; an id cut short is taken as far as it goes.
        int32_t position = 0;
        if (size - pos >= 4)
        {
            // Assembled byte by byte, independent of the machine's byte order: 02 01 00 00 gives
            // 258.
            position = (int32_t) ((uint32_t) bytes[pos] | ((uint32_t) bytes[pos + 1] << 8)
                                  | ((uint32_t) bytes[pos + 2] << 16) | ((uint32_t) bytes[pos + 3] << 24));
            pos += 4;
        }
        else
        {
            pos = size;
        }

        const size_t start = pos;
        while (pos < size && bytes[pos] != 0)
            ++pos;
        const auto id = juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes + start), (int) (pos - start));
        if (pos < size)
            ++pos; // the zero byte

        // Positions refer to the list as built so far: records (0, A), (0, B), (5, C) give B, A,
        // C. A negative position appends too.
        if (position < 0 || position >= mIds.size())
            mIds.add (id);
        else
            mIds.insert (position, id);
    }
}

} // namespace VELTRUM
