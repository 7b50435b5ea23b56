// The metronome's two click sounds: synthesised by the product itself and
// kept as "Audio/ClickHigh.aif" and "Audio/ClickLow.aif" below the resources
// folder, from where the kernel reads them when it is initialised.
#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace VELTRUM
{
namespace ClickSounds
{
constexpr int kHigh = 0;
constexpr int kLow = 1;
constexpr double kSampleRate = 44100.0;

// The file of a click, relative to the resources folder.
const char* relativePath (int click) noexcept;

// One click: a short decaying sine burst (high 1.6 kHz, low 800 Hz), mono.
std::vector<float> synthesise (int click);

// Writes both click files (24-bit mono AIFF) below the resources folder,
// each through a temporary file, replacing what is there. False with a
// message when a file cannot be written.
bool writeClickSoundFiles (const juce::File& resourcesFolder, juce::String& error);
// Writes only the click files that are missing.
bool ensureClickSoundFiles (const juce::File& resourcesFolder, juce::String& error);
} // namespace ClickSounds

// Reads an AIFF click into one float array per channel (32-bit integer
// samples × 2^-31). False with the reason when the file cannot be read, has
// no sample rate, no samples, or is longer than a click can be (10 s).
bool readClickSoundFile (const juce::File& file, std::vector<std::vector<float>>& channels, int& length,
                         juce::String& problem);

} // namespace VELTRUM
