/*
 * Picks a ring's two pictures by mode, paints the one that fits the button's state and limits
 * clicks to the ring's shape, so the middle stays free for what lies there.
 */
#include "gui/main/KRMWheelModeSelectionButton.h"

#include "gui/widgets/KRMArtImage.h"
#include "tables/KRMImageCatalog.h"

namespace VELTRUM
{
namespace
{
constexpr int kHoverVariant = 0, kOnVariant = 1;
} // namespace

KRMWheelModeSelectionButton::KRMWheelModeSelectionButton (int mode, const juce::String& name)
    : juce::Button (name), mMode (mode)
{
    // Any mode other than 2 gets the instrument ring.
    const int family = mode == 2 ? art::kKitRing : art::kInstrRing;
    mHoverImage = artImage (family, 0, kHoverVariant);
    mOnImage = artImage (family, 0, kOnVariant);
    setSize (mHoverImage.getWidth(), mHoverImage.getHeight());
}

void KRMWheelModeSelectionButton::paintButton (juce::Graphics& g, bool isMouseOver, bool)
{
    if (getToggleState())
        g.drawImage (mOnImage, getLocalBounds().toFloat());
    else if (isMouseOver)
        g.drawImageAt (mHoverImage, 0, 0);
}

bool KRMWheelModeSelectionButton::hitTest (int x, int y)
{
    // Picture and button coordinates agree while the button keeps the size set in the constructor.
    if (mHoverImage.getBounds().contains (x, y) && mHoverImage.getPixelAt (x, y).getAlpha() >= kOpaqueAlpha)
        return true;
    // The band along the edge of the circle of the button's width.
    const int r = getWidth() / 2;
    // Squared distances avoid a root. At width 200, r is 100 and hits lie between 8100 and 10000:
    // (195, 100) gives 9025.
    const int dx = x - r, dy = y - r;
    const int d2 = dx * dx + dy * dy;
    return d2 >= (r - kRingBand) * (r - kRingBand) && d2 <= r * r;
}
} // namespace VELTRUM
