// The names and paths the library and export code build file names from.
#pragma once

#include <juce_core/juce_core.h>

namespace VELTRUM
{
juce::String getPresetFileExtension(); // ".krm"
juce::String getUserFolderName();      // "User"
juce::String getPresetFileWildcard();  // "*.krm"
/** The process's temporary folder, asked of the folder finder once and kept
    for the life of the process. Message thread. */
juce::String getTempFolderPath();
} // namespace VELTRUM
