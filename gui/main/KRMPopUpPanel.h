// What the editor's overlays draw alike: the main look's text font (the
// framework's own while no look exists), and the pop-ups' backdrop: a faint
// shade over the whole window, the box picture centred on it, and their lines
// of text centred across it.
#pragma once

#include "gui/widgets/KRMLookAndFeel.h"

namespace VELTRUM
{
namespace popup
{
/** The box picture's height that the pop-ups' texts are placed from. */
constexpr int kBoxHeight = 122;
constexpr float kTitleHeight = 30.0f;

inline juce::Font mainTextFont (float height)
{
    auto* look = KRMLookAndFeel::getInstance();
    return look != nullptr ? look->getFont().withHeight (height) : juce::Font (height);
}

/** The shade over the whole window and the box picture centred on it;
    leaves the colour white. */
inline void paintBackdrop (juce::Graphics& g, const juce::Image& box, int width, int height)
{
    g.setColour (juce::Colours::black.withAlpha (0.1f));
    g.fillAll();
    g.setColour (juce::Colours::white);
    if (box.isValid())
        g.drawImageAt (box, width / 2 - box.getWidth() / 2, height / 2 - box.getHeight() / 2);
}

/** A line of text centred across the window in a 30-pixel row from `top`,
    in the current colour. */
inline void paintLine (juce::Graphics& g, const juce::String& text, float fontHeight, int width, int top)
{
    g.setFont (mainTextFont (fontHeight));
    g.drawText (text, juce::Rectangle<int> (0, top, width, (int) kTitleHeight), juce::Justification::centred, false);
}

/** The title's top edge for a window of that height. */
constexpr int titleTop (int height) noexcept { return (height - kBoxHeight) / 2 - 5; }
} // namespace popup
} // namespace VELTRUM
