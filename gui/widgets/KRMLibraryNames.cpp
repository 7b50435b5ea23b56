/*
 * Supplies file name parts from the key tables, and a temporary folder path that is looked up on
 * first use.
 */
#include "gui/widgets/KRMLibraryNames.h"

#include "presets/VeltrumFindFolder.h"
#include "tables/KRMKeys.h"

namespace VELTRUM
{
namespace
{
juce::String gTempFolderPath;
}

juce::String getPresetFileExtension() { return kPresetGraphExtension; }

juce::String getUserFolderName() { return kUserFolderName; }

juce::String getPresetFileWildcard() { return "*" + getPresetFileExtension(); }

juce::String getTempFolderPath()
{
    // Without a finder the path stays empty, and the next call tries again.
    if (gTempFolderPath.isEmpty())
        if (auto* finder = VeltrumFindFolder::getInstance())
            gTempFolderPath = finder->getTempFolder().getFullPathName();
    return gTempFolderPath;
}
} // namespace VELTRUM
