/*
 * Draws a strip's linear sliders as a translucent red background under a thumb picture that
 * follows the mouse state.
 */
#include "gui/widgets/KRMMixerLookAndFeel.h"

#include "gui/widgets/KRMArtImage.h"
#include "tables/KRMPalette.h"

namespace VELTRUM
{
KRMMixerLookAndFeel::KRMMixerLookAndFeel()
{
    for (int look = 0; look < kLookCount; ++look)
        mThumb[look] = artImage (art::kFaderThumb, 0, look);
    setColour (juce::Label::textColourId, kLabelTextColour);
}

void KRMMixerLookAndFeel::drawLinearSliderBackground (juce::Graphics& g, int, int, int, int, float, float, float,
                                                      juce::Slider::SliderStyle, juce::Slider&)
{
    g.fillAll (juce::Colour (0xFFFF0000).withAlpha (0.5f));
}

void KRMMixerLookAndFeel::drawLinearSliderThumb (juce::Graphics& g, int, int, int, int, float sliderPos, float, float,
                                                 juce::Slider::SliderStyle, juce::Slider& slider)
{
    // Images take the context's current opacity, so a translucent colour set earlier would fade
    // the thumb.
    g.setOpacity (1.0f);
    const bool dragging = slider.isMouseButtonDown();
    // Dragging is tested first because the hover test is also true during a drag.
    const auto& image = mThumb[dragging ? kDragging : slider.isMouseOverOrDragging() ? kOver : kNormal];
    // The slider position marks the thumb's centre: at 50, a picture 20 high starts at y 40.
    g.drawImageAt (image, 0, (int) (sliderPos - (float) image.getHeight() * 0.5f));
}
} // namespace VELTRUM
