// A text button with no background: only its name, in the look's accent
// colour while the mouse is over it and at half that opacity otherwise,
// fitted on one line over the whole button. It acts on the press.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace VELTRUM
{
class KRMTransparentButton : public juce::TextButton
{
public:
    explicit KRMTransparentButton (const juce::String& name);

    /** The colour the text is drawn in, over or not. */
    juce::Colour textColour (bool over);

    void paintButton (juce::Graphics& g, bool over, bool down) override;
};
} // namespace VELTRUM
