// STAND-IN: the frame that holds the place of a view not built yet, so the
// window is whole: a component of the view's size that paints the view's
// background picture where one is given, else a faint outline with the
// view's name. Each holder makes it in one small factory function.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace VELTRUM
{
class KRMStandInFrame : public juce::Component
{
public:
    KRMStandInFrame (const juce::String& viewName, int width, int height, juce::Image picture = {},
                     juce::Point<int> pictureAt = {});

    void paint (juce::Graphics& g) override;

private:
    juce::Image mPicture;
    juce::Point<int> mPictureAt;
};
} // namespace VELTRUM
