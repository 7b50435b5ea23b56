/*
 * Paints a placeholder of fixed size: the given picture, or an outline with the component's name.
 */
#include "gui/main/KRMStandInFrame.h"

#include "tables/KRMPalette.h"

namespace VELTRUM
{
KRMStandInFrame::KRMStandInFrame (const juce::String& viewName, int width, int height, juce::Image picture,
                                  juce::Point<int> pictureAt)
    : juce::Component (viewName), mPicture (std::move (picture)), mPictureAt (pictureAt)
{
    setSize (width, height);
}

void KRMStandInFrame::paint (juce::Graphics& g)
{
    // The picture is drawn unscaled at its offset and ends the painting, so the outline and the
    // name appear only when no valid image was given.
    if (mPicture.isValid())
        return g.drawImageAt (mPicture, mPictureAt.x, mPictureAt.y);
    const auto area = getLocalBounds().reduced (4);
    g.setColour (kPaleBlueColour.withAlpha (0.25f));
    g.drawRoundedRectangle (area.toFloat(), 4.0f, 1.0f);
    g.setColour (kPaleBlueColour.withAlpha (0.5f));
    g.setFont (14.0f);
    g.drawText (getName(), area, juce::Justification::centred, false);
}
} // namespace VELTRUM
