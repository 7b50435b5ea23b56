// The toolbar's output level meter: a 147 x 6 bar lit from the left, as far
// as the level reaches, over black. Its level and fall are the mixer's
// meters' (a level code c, a signed dB byte, shows as (c + 90) / 114 of full
// scale; a higher level shows at once, each fall step takes a tenth away);
// only the bar's direction is its own.
#pragma once

#include "gui/studio/AudioMeter.h"

namespace VELTRUM
{
class KRMToolbarAudioMeter : public AudioMeter
{
public:
    KRMToolbarAudioMeter();

    void paint (juce::Graphics&) override;
    void resized() override;
};
} // namespace VELTRUM
