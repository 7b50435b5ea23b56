// The view tables that are looked up with numbers from outside (kernel
// parameters) or derived from other constants.
#include "tables/KRMPalette.h"
#include "tables/KRMProductNames.h"
#include "tables/KRMViewTables.h"

#include <gtest/gtest.h>

using namespace VELTRUM;

TEST (ViewTables, LivePadColoursFallBackToTheFirstEntryForAnyValueOutsideTheirTable)
{
    const std::pair<int, juce::uint32> slicer[] = {
        { 0, 0xFFFF9900 }, { 1, 0xFFFFD700 }, { 2, 0xFF228B22 }, { 4, 0xFF4169E1 }, { 8, 0xFFEE82EE },
        { 16, 0xFFFF6347 }, { 32, 0xFFFF6347 },
        // Not one of the seven values: the first entry, not the lowest set bit.
        { 3, 0xFFFF9900 }, { 6, 0xFFFF9900 }, { 64, 0xFFFF9900 }, { -1, 0xFFFF9900 }, { 33, 0xFFFF9900 },
    };
    for (auto [flags, argb] : slicer)
        EXPECT_EQ (livePadSlicerColour (flags).getARGB(), argb) << flags;

    const std::pair<int, juce::uint32> filter[] = { { 0, 0xFFFF9900 }, { 1, 0xFF228B22 }, { 2, 0xFF4169E1 },
                                                    { 3, 0xFFFF9900 }, { -1, 0xFFFF9900 } };
    for (auto [type, argb] : filter)
        EXPECT_EQ (livePadFilterColour (type).getARGB(), argb) << type;
}

TEST (ViewTables, DerivedConstantsAreBuiltFromWhatTheyDeriveFrom)
{
    // 0.7 x 255 = 178.5 rounds half to even.
    EXPECT_EQ (kPreviewLabelColour.getARGB(), 0xB27AACDEu);
    EXPECT_EQ (kPreviewLabelColour.withAlpha ((juce::uint8) 255), kAccentBlueColour);

    // Each library text is built, at load, from the one before it.
    EXPECT_EQ (kLibraryFolderName, kProductName + " Library");
    EXPECT_EQ (kLibraryNotFoundText, "Can not find Kelvo Ostrovan Library folder:\n");
    EXPECT_EQ (kLibraryChooserTitle, "Please select your Kelvo Ostrovan Library Folder");
    EXPECT_EQ (getVersionString(), "1.0");
}
