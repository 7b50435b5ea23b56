/*
 * Fills constant picture references while the library loads, naming the screens and backgrounds
 * one by one and leaving the button grids to art::pictureTable, which walks variants and
 * positions.
 */
#include "tables/KRMImageReferences.h"

namespace VELTRUM
{
// The embedded data is constant-initialised, so these copies made when the
// library loads never see it unset.
const ImageReference kScreenImage1 = art::picture (art::kScreenUpper);
const ImageReference kScreenImage2 = art::picture (art::kScreenLower, 0, 0);
const ImageReference kScreenImage2Second = art::picture (art::kScreenLower, 0, 1);

const ImageReferenceRow<2> kStudioBackgroundImages = {
    art::picture (art::kStudioBackground, 0, 0),
    art::picture (art::kStudioBackground, 0, 1),
};

// The variant is the first index and the position the second, the reverse of picture's argument
// order: element [3][2] is picture (kSelectorBank, 2, 3), the third bank's button when off.
const ImageReferenceTable<kSelectorVariantCount, kBankCount> kBankButtonImages =
    art::pictureTable<kSelectorVariantCount, kBankCount> (art::kSelectorBank);
const ImageReferenceTable<kSelectorVariantCount, kPatternsPerBank> kPatternButtonImages =
    art::pictureTable<kSelectorVariantCount, kPatternsPerBank> (art::kSelectorPattern);

const ImageReferenceTable<kDrumToggleVariantCount, kDrumCount> kLibraryDrumToggleImagesA =
    art::pictureTable<kDrumToggleVariantCount, kDrumCount> (art::kDrumToggleA);
const ImageReferenceTable<kDrumToggleVariantCount, kDrumCount> kLibraryDrumToggleImagesB =
    art::pictureTable<kDrumToggleVariantCount, kDrumCount> (art::kDrumToggleB);
} // namespace VELTRUM
