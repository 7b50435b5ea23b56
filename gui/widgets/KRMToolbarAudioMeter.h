// The toolbar's output level meter: a 147 x 6 bar lit from the left, as far
// as the level reaches, over black. A level code c (a signed dB byte) shows
// as (c + 90) / 114 of full scale; a higher level shows at once, and each
// fall step takes a tenth of full scale away.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace VELTRUM
{
// STAND-IN(frame): the level and its fall belong to AudioMeter (mixer); this
// meter derives from it once it lands, keeping only paint and resized.
class KRMToolbarAudioMeter : public juce::Component
{
public:
    KRMToolbarAudioMeter();

    void setLevel (int code);
    void decay();
    float getLevel() const noexcept { return mLevel; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    juce::Image mLit;
    float mLevel = -1.0f, mStep = 0.0f;
    int mCounter = 0;
};
} // namespace VELTRUM
