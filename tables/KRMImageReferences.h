// Tables of picture references for the views that build a row of buttons in
// one loop (one per bank, pattern or drum) or pick one of two backgrounds.
// Each reference points into the embedded art; the views decode it through
// the image cache. Sizes and counts come from the image catalogue.
#pragma once

#include "tables/KRMArtData.h"
#include "tables/KRMLabelTables.h"

#include <array>

namespace VELTRUM
{
template <size_t N>
using ImageReferenceRow = std::array<ImageReference, N>;
template <size_t Variants, size_t N>
using ImageReferenceTable = std::array<ImageReferenceRow<N>, Variants>;

// The two screen components of the content: the upper one's only picture,
// the lower one's first and second picture.
extern const ImageReference kScreenImage1;       // 878 x 488
extern const ImageReference kScreenImage2;       // 878 x 492
extern const ImageReference kScreenImage2Second; // 878 x 492

// The studio page's backgrounds, element 0 then element 1 (738 x 371).
extern const ImageReferenceRow<2> kStudioBackgroundImages;

// The pattern selector's bank and pattern buttons, by variant:
// 0 on (with or without the mouse; also marked with the mouse over it),
// 1 marked, 2 off with the mouse over it, 3 off.
constexpr int kSelectorVariantCount = 4;
extern const ImageReferenceTable<kSelectorVariantCount, kBankCount> kBankButtonImages;
extern const ImageReferenceTable<kSelectorVariantCount, kPatternsPerBank> kPatternButtonImages;

// The library page's drum toggles (34 x 14), by variant: 0 on, 1 off with the
// mouse over it, 2 off (also the disabled picture of both states).
constexpr int kDrumToggleVariantCount = 3;
constexpr int kDrumCount = 16;
extern const ImageReferenceTable<kDrumToggleVariantCount, kDrumCount> kLibraryDrumToggleImagesA;
extern const ImageReferenceTable<kDrumToggleVariantCount, kDrumCount> kLibraryDrumToggleImagesB;

namespace art
{
/** Pictures 0..N-1 of a family at one variant, or one position's variants. */
template <size_t N>
ImageReferenceRow<N> pictureRow (int family, int variant)
{
    ImageReferenceRow<N> row {};
    for (size_t i = 0; i < N; ++i)
        row[i] = picture (family, (int) i, variant);
    return row;
}

template <size_t Variants, size_t N>
ImageReferenceTable<Variants, N> pictureTable (int family)
{
    ImageReferenceTable<Variants, N> table {};
    for (size_t v = 0; v < Variants; ++v)
        table[v] = pictureRow<N> (family, (int) v);
    return table;
}
} // namespace art
} // namespace VELTRUM
