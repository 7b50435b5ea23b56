// The pictures of the editor's skin, drawn from the image catalogue.
#pragma once

#include "tables/KRMImageCatalog.h"

#include <juce_graphics/juce_graphics.h>

namespace VELTRUM
{
namespace art
{
/** Picture (position, variant) of a family, at its catalogue size. */
juce::Image drawPicture (int family, int position, int variant);
} // namespace art
} // namespace VELTRUM
