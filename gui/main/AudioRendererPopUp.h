// The overlay over the whole editor while audio renders to a file: a box
// with "Rendering Audio" and a bar that fills with the progress, and, while
// the render serves a drag of its result to another application, the line
// "hold until rendering is completed". The editor hands it every change of
// the export progress (parameter 3202): it shows while the progress is
// neither 1 (done) nor -1 (stopped or failed). Message thread.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace VELTRUM
{
class AudioRendererPopUp : public juce::Component
{
public:
    static constexpr int kBarInset = 30, kBarHeight = 30;
    static constexpr float kHoldTextHeight = 17.0f;

    AudioRendererPopUp();
    ~AudioRendererPopUp() override;

    void setProgress (float value);
    float getProgress() const noexcept { return mProgress; }
    void setShowHoldText (bool show);
    bool getShowHoldText() const noexcept { return mShowHoldText; }

    /** The bar for the progress in a window of that size. */
    juce::Rectangle<int> barBounds (int width, int height) const;

    void paint (juce::Graphics&) override;

private:
    juce::Image mPanelImage;
    float mProgress = 0.0f;
    bool mShowHoldText = false;
};
} // namespace VELTRUM
