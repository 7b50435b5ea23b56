/*
 * Stores one picture and stretches it over the panel when painting.
 */
#include "gui/main/VJPanel.h"

namespace VELTRUM
{
VJPanel::~VJPanel()
{
    backgroundImage = {};
}

void VJPanel::setBackgroundImage (const juce::Image& image, bool resize)
{
    backgroundImage = image;
    // A null image skips the resize, so removing the background never shrinks the panel to
    // nothing.
    if (resize && image.isValid())
        setSize (image.getWidth(), image.getHeight());
    repaint();
}

void VJPanel::paint (juce::Graphics& g)
{
    if (backgroundImage.isNull())
        return;
    g.drawImage (backgroundImage, 0, 0, getWidth(), getHeight(), 0, 0, backgroundImage.getWidth(),
                 backgroundImage.getHeight());
}
} // namespace VELTRUM
