// The embedded art: every picture of the catalogue as PNG data, and the two
// font packages. The data is written by the art generator (tools/art) into the
// build folder and compiled into this library; nothing here is edited by hand.
#pragma once

#include "tables/KRMImageCatalog.h"

namespace VELTRUM
{
/** Embedded bytes: the data and its length. */
struct ImageReference
{
    const char* data;
    int size;
};

namespace art
{
/** The PNG of every picture, by its flat catalogue index (pictureIndex). */
extern const ImageReference kPictureData[kPictureCount];

/** The font packages: A holds the display font, B the text fonts. */
extern const ImageReference kFontPackageA;
extern const ImageReference kFontPackageB;

/** A picture's PNG; an empty reference outside the catalogue. */
inline ImageReference picture (int family, int position = 0, int variant = 0) noexcept
{
    const int i = pictureIndex (family, position, variant);
    return i < 0 ? ImageReference { nullptr, 0 } : kPictureData[i];
}
} // namespace art
} // namespace VELTRUM
