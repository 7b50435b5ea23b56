// The drawing vocabulary of the editor's art: one front plate, one recess, one
// key, one LED, one knob, lit from the top left with one bevel depth and one
// family of corner radii. Every picture is built from these, so the whole
// skin reads as one unit.
#pragma once

#include "tables/KRMPalette.h"

#include <juce_graphics/juce_graphics.h>

namespace VELTRUM
{
namespace art
{
// Corner radii of the whole skin: small parts, keys and wells, plates.
constexpr float kRadiusSmall = 2.0f;
constexpr float kRadiusKey = 4.0f;
constexpr float kRadiusPlate = 8.0f;
// One bevel: highlight on the upper-left edge, shadow on the lower-right.
constexpr float kBevel = 1.0f;

// Colours derived from the palette, named once.
juce::Colour plateColour();   // the anodised front plate, a step above kDarkColour
juce::Colour keyColour();     // unlit key caps and pads
juce::Colour legendColour();  // printed legends on the plate
juce::Colour ledOffColour();  // an unlit LED lens
juce::Colour redColour();     // record and play-position LEDs

/** How a key or pad shows one state. Lit and unlit differ in light only:
    the outline never moves between states. */
struct KeyLook
{
    bool over = false;     // under the mouse: a little lighter
    bool down = false;     // pressed: darker, the gradient turned
    bool lit = false;      // backlit from within
    bool disabled = false; // faded
    juce::Colour light = kOrangeColour;
};

/** The text fonts the legends are printed with (the same typefaces the
    editor's fonts are serialised from). */
void setLegendTypeface (juce::Typeface::Ptr regular, juce::Typeface::Ptr bold);
juce::Font legendFont (float height, bool bold = false);

/** The anodised front plate with its brushed grain; `seed` varies the grain. */
void plate (juce::Graphics& g, juce::Rectangle<float> r, float radius, int seed);
/** A recess cut into the plate (screens, wells): dark navy, inner shadow at
    the upper left, a highlight on the lower-right lip. */
void recess (juce::Graphics& g, juce::Rectangle<float> r, float radius, juce::Colour fill = kNavyColour);
/** A printed frame line and an optional legend above it, in the plate's legend colour. */
void printedFrame (juce::Graphics& g, juce::Rectangle<float> r, const juce::String& legend);
/** A printed legend centred in r. */
void legend (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> r, float height,
             juce::Colour colour, bool bold = false, juce::Justification j = juce::Justification::centred);

/** A countersunk screw head at c; `seed` turns its slot. */
void screw (juce::Graphics& g, juce::Point<float> c, int seed);
/** A raised key cap filling r, in one of its states. */
void key (juce::Graphics& g, juce::Rectangle<float> r, float radius, const KeyLook& look);
/** A round LED at centre c: a dark lens, or lit with its glow. */
void led (juce::Graphics& g, juce::Point<float> c, float radius, bool lit, juce::Colour colour);
/** A soft glow of colour around r (lit pads and steps). */
void glow (juce::Graphics& g, juce::Rectangle<float> r, float radius, juce::Colour colour, float strength);

/** One frame of a knob: body, pointer at angle (radians from 12 o'clock) and
    the value arc from `arcFrom` to the pointer. */
void knob (juce::Graphics& g, juce::Rectangle<float> r, float angle, float arcFrom, bool showArc);
/** One frame of an endless encoder: ribbed cap turned by angle. */
void encoder (juce::Graphics& g, juce::Rectangle<float> r, float angle);

/** Small drawn icons, in colour c. */
void iconPlay (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour c);
void iconStop (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour c);
void iconRecord (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour c);
void iconCross (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour c, float thickness);
void iconArrow (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour c, bool up);
void iconPlus (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour c, bool plus);
void iconTick (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour c);
void iconFolder (juce::Graphics& g, juce::Rectangle<float> r);
void iconDocument (juce::Graphics& g, juce::Rectangle<float> r);

/** Horizontal meter segments lit from the left (or vertical from the bottom). */
void segments (juce::Graphics& g, juce::Rectangle<float> r, bool vertical, int count, float gap, int hotFrom);
} // namespace art
} // namespace VELTRUM
