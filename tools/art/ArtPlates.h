// The large plates of the skin, drawn from the layout tables.
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace VELTRUM
{
namespace art
{
/** A page's plain plate, edge to edge. */
void pagePlate (juce::Graphics& g, juce::Rectangle<float> r, int seed);
/** The main panel's front plate; `help` prints the hints of the help view. */
void mainPanel (juce::Graphics& g, juce::Rectangle<float> r, bool help);
/** A screen's frame with its window cut out. */
void screenFrame (juce::Graphics& g, juce::Rectangle<float> r, juce::Rectangle<float> window, int seed);
/** The background of effect panel `panel` (an index of kFxPanelTypes). */
void fxPanel (juce::Graphics& g, juce::Rectangle<float> r, int panel);
} // namespace art
} // namespace VELTRUM
