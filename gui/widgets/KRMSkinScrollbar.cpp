#include "gui/widgets/KRMSkinScrollbar.h"

namespace VELTRUM
{
namespace
{
// The thumb area starts below the up button, which is this high in every skin.
constexpr int kButtonHeight = 14;
} // namespace

bool KRMSkinScrollbar::drawButton (juce::Graphics& g, int direction, bool mouseOver, bool isDown) const
{
    if (direction != 0 && direction != 2)
        return false;
    const auto& images = direction == 0 ? up : down;
    g.drawImageAt (images[lookOf (mouseOver, isDown)], 0, 0);
    return true;
}

void KRMSkinScrollbar::draw (juce::Graphics& g, const juce::ScrollBar& bar, int height, int thumbStart, int thumbSize,
                             bool mouseOver, bool isDown) const
{
    g.drawImage (track, 0, kButtonHeight, bar.getWidth(), bar.getHeight() - 2 * kButtonHeight, 0, 0, track.getWidth(),
                 track.getHeight());
    const auto& image = thumb[lookOf (mouseOver, isDown)];
    g.drawImageAt (image, 0, thumbY (height, thumbStart, thumbSize, image.getHeight()));
}

int KRMSkinScrollbar::thumbY (int height, int thumbStart, int thumbSize, int imageHeight) noexcept
{
    // The framework hands a thumb as large as the area when everything is in
    // view; the proportion has no room to move then (and would divide by 0).
    if (height - thumbSize <= 0)
        return kButtonHeight;
    return kButtonHeight
           + (int) ((float) (thumbStart - kButtonHeight) * (float) (height - imageHeight) / (float) (height - thumbSize));
}
} // namespace VELTRUM
