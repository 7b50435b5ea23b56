// The look of the editor's small in-window dialogs (save as, delete): a
// translucent white card with a thin dark outline and a rounded grey-to-blue
// plate inside it.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace VELTRUM
{
inline void paintDialogPanel (juce::Graphics& g, int w, int h)
{
    g.setColour (juce::Colour (0xFF000000).withAlpha (0.65f));
    g.drawRect (0, 0, w, h, 1);
    g.setColour (juce::Colour (0xFFFFFFFF).withAlpha (0.75f));
    g.fillRect (1, 1, w - 2, h - 2);
    g.setGradientFill (juce::ColourGradient (juce::Colour (143, 145, 146).withAlpha (0.75f), 0.0f, 0.0f,
                                             juce::Colour (0, 73, 129).withAlpha (0.65f), (float) w, (float) h, false));
    g.fillRoundedRectangle (5.0f, 5.0f, (float) (w - 10), (float) (h - 10), 5.0f);
}
} // namespace VELTRUM
