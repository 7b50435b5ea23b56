// The product's display name, the library folder named after it, the two
// texts shown when that folder is missing, the product line and version, and
// the family tag that marks the controller's firmware-update files.
#pragma once

#include <juce_core/juce_core.h>

namespace VELTRUM
{
extern const juce::String kProductName;         // "Kelvo Ostrovan"
extern const juce::String kLibraryFolderName;   // product name + " Library"
extern const juce::String kLibraryNotFoundText; // "Can not find <library> folder:\n", then the path
extern const juce::String kLibraryChooserTitle; // "Please select your <library> Folder"
extern const juce::String kProductLine;         // "Kelvo": the family name the screen starts with
extern const juce::String kVersionText;         // "1.0"
extern const juce::String kFamilyTag;           // an update file's first line begins with it (case-sensitive)
} // namespace VELTRUM
