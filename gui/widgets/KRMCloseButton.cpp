#include "gui/widgets/KRMCloseButton.h"

#include "gui/widgets/KRMArtImage.h"

namespace VELTRUM
{
KRMCloseButton::KRMCloseButton (juce::Colour colour) : juce::ImageButton ("CloseButton")
{
    const auto cross = artImage (art::kCloseCross);
    // One picture in three tints; the button takes its size, never rescaled.
    setImages (true, false, true, cross, 1.0f, colour, cross, 1.0f, colour.brighter (0.2f), cross, 1.0f,
               colour.brighter (0.4f), 0.0f);
    addShortcut (juce::KeyPress (juce::KeyPress::escapeKey));
}
} // namespace VELTRUM
