/*
 * Paints one of up to two skinned pictures around a panel it owns. Changes of the skin parameter
 * arrive through parameterChanged and go to the image sets by way of setSkin, while paint asks the
 * chosen set for its image each time.
 */
#include "gui/main/KRMScreenComponent.h"

#include "gui/main/KRMScreenIds.h"

#include <cmath>

namespace VELTRUM
{
KRMScreenComponent::KRMScreenComponent (VJGuiInterface* gui, std::unique_ptr<juce::Component> framedPanel, int x,
                                        int y, int w, int h, const void* pngData, int pngSize, int picX, int picY,
                                        int width, int height, const void* secondPngData, int secondPngSize)
    : framed (std::move (framedPanel)), framedBounds (x, y, w, h), pictureX (picX), pictureY (picY), guiInterface (gui)
{
    if (framed != nullptr)
        addAndMakeVisible (*framed);
    picture = std::make_unique<KRMSkinImageSet> (pngData, pngSize);
    addImageSet (picture.get());
    if (secondPngData != nullptr && secondPngSize > 0)
    {
        secondPicture = std::make_unique<KRMSkinImageSet> (secondPngData, secondPngSize);
        addImageSet (secondPicture.get());
    }
    if (guiInterface != nullptr)
        guiInterface->addParameterListener (screenids::kSkin, this);
    // Comes last because setting the size calls resized, which gives the framed panel its bounds.
    setSize (width, height);
}

KRMScreenComponent::~KRMScreenComponent()
{
    if (guiInterface != nullptr)
        guiInterface->removeParameterListener (screenids::kSkin, this);
}

void KRMScreenComponent::toggleAlternateLook()
{
    alternateLook = ! alternateLook;
    repaint();
}

void KRMScreenComponent::setUseFirstImage (bool useFirstImage)
{
    useFirst = useFirstImage;
    repaint();
}

// The range is tested before the cast because converting a NaN or a huge float to int is
// undefined. So 3.7 gives skin 3, while 256 and -1 give skin 0.
void KRMScreenComponent::parameterChanged (int id, float value)
{
    // A value that names no skin index (not a number, out of range) is skin 0.
    if (id == screenids::kSkin)
        setSkin (std::isfinite (value) && value >= 0.0f && value < 256.0f ? (int) value : 0);
}

void KRMScreenComponent::paint (juce::Graphics& g)
{
    // The second picture is used only if it exists and the first is not forced.
    auto& set = (useFirst || secondPicture == nullptr) ? *picture : *secondPicture;
    const auto image = set.getImage();
    if (image.isNull())
        return;
    // The gradient becomes the current brush, and the last argument of drawImageAt fills the
    // image's alpha shape with that brush instead of drawing its own colours.
    if (alternateLook)
        g.setGradientFill (juce::ColourGradient (juce::Colour (255, 255, 255), 0.0f, 0.0f, juce::Colour (245, 245, 245),
                                                 (float) getWidth(), (float) getHeight(), false));
    g.drawImageAt (image, pictureX, pictureY, alternateLook);
}

void KRMScreenComponent::resized()
{
    if (framed != nullptr)
        framed->setBounds (framedBounds);
}
} // namespace VELTRUM
