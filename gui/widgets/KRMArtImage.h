// A decoded picture of the embedded art, by its catalogue family, position
// and variant. Decoding goes through the framework's image cache, keyed by the
// data's address, so every user of one picture shares one decoded image; the
// image is reference-counted and lives while anyone holds it.
#pragma once

#include "tables/KRMArtData.h"

#include <juce_graphics/juce_graphics.h>

namespace VELTRUM
{
inline juce::Image artImage (int family, int position = 0, int variant = 0)
{
    const auto ref = art::picture (family, position, variant);
    if (ref.data == nullptr)
        return {};
    return juce::ImageCache::getFromMemory (ref.data, ref.size);
}

/** One picture of the art that a view keeps once it has drawn it: decoded on
    first use, so a page nobody has opened yet holds no pixels. */
class KRMArtPicture
{
public:
    explicit KRMArtPicture (int family, int position = 0, int variant = 0) noexcept
        : mFamily (family), mPosition (position), mVariant (variant)
    {
    }

    const juce::Image& get()
    {
        if (mImage.isNull())
            mImage = artImage (mFamily, mPosition, mVariant);
        return mImage;
    }

private:
    int mFamily, mPosition, mVariant;
    juce::Image mImage;
};
} // namespace VELTRUM
