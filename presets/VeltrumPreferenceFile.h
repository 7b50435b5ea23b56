// The small preference files of the settings folder ("plugin.prefs",
// "last_preset.prefs", "preset_edit.prefs"): the framework's properties file in
// its XML form, numbers written and read in the C locale whatever the host's
// locale is, values checked before use, saves that replace the old file only
// once the new one is complete.
#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <memory>

namespace VELTRUM
{
namespace prefs
{
// Opens the file as an XML properties file that never saves by itself. A
// missing, empty or damaged file gives an empty set of values (the next save
// writes a clean file).
std::unique_ptr<juce::PropertiesFile> openPreferenceFile (const juce::File& file);

// The shortest text that reads back as the same float, in the C locale
// ("0.5", "15", "-0.25", "1e-05").
juce::String formatNumber (double value);

// Reads a whole text as a C-locale number. False for empty texts, trailing
// garbage, infinities and NaN.
bool parseNumber (const juce::String& text, double& value);

// The number under key when it is present, well formed and within
// [minimum, maximum]; otherwise fallback.
double readNumber (const juce::PropertiesFile& props, const juce::String& key,
                   double minimum, double maximum, double fallback);

void writeNumber (juce::PropertiesFile& props, const juce::String& key, double value);

// Decodes the framework's memory-block text form ("count.characters", as
// MemoryBlock::toBase64Encoding writes it). False, with the block unspecified,
// for a damaged text: a count that is not plain digits, is above maxBytes or is
// more than the characters carry.
bool decodeMemoryBlock (const juce::String& text, juce::MemoryBlock& block, size_t maxBytes);

// Creates the file's folder when needed and saves when anything changed. On
// failure the old file stays as it was and error says why.
bool saveIfNeeded (juce::PropertiesFile& props, juce::String& error);

} // namespace prefs
} // namespace VELTRUM
