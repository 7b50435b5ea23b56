#include "tables/KRMProductNames.h"

namespace VELTRUM
{
// Each derived text reads the one defined before it: keep this order.
const juce::String kProductName ("Kelvo Ostrovan");
const juce::String kLibraryFolderName (kProductName + " Library");
const juce::String kLibraryNotFoundText ("Can not find " + kLibraryFolderName + " folder:\n");
const juce::String kLibraryChooserTitle ("Please select your " + kLibraryFolderName + " Folder");
const juce::String kProductLine ("Kelvo");
const juce::String kVersionText ("1.0");
const juce::String kFamilyTag ("K.E.L.V.O.");
} // namespace VELTRUM
