// The look of the mixer's channel strips: the editor's label colour, and the
// mixer's fader thumb picture for any plain linear slider inside a strip.
#pragma once

#include "gui/widgets/KRMProcessWideLook.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace VELTRUM
{
class KRMMixerLookAndFeel : public juce::LookAndFeel_V2, public KRMProcessWideLook<KRMMixerLookAndFeel>
{
public:
    KRMMixerLookAndFeel();

    void drawLinearSliderBackground (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                                     float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle,
                                     juce::Slider&) override;
    void drawLinearSliderThumb (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                                float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle,
                                juce::Slider&) override;

private:
    enum Look { kNormal, kOver, kDragging, kLookCount };
    juce::Image mThumb[kLookCount];
};
} // namespace VELTRUM
