// The main panel's small buttons: the open/close arrows pick their picture by
// their (inverted) state and the mouse, the jog rings paint only when on or
// hovered yet always take clicks on their ring, and the "?" button's text
// follows its state and whether it is enabled.
#include "gui/main/KRMInfoButton.h"
#include "gui/main/KRMOpenClosePanelButton.h"
#include "gui/main/KRMWheelModeSelectionButton.h"

#include <gtest/gtest.h>

using namespace VELTRUM;

namespace
{
// A single pixel with any alpha ends the scan with false. A component of zero size has no pixels
// to scan and returns true, so the caller must pass one that already has its bounds.
bool paintsNothing (juce::Component& c)
{
    // A component that is not opaque is drawn onto a cleared transparent image, so any alpha found
    // comes from its own painting.
    const auto image = c.createComponentSnapshot (c.getLocalBounds(), false);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() != 0)
                return false;
    return true;
}
} // namespace

TEST (OpenClosePanelButton, PicksItsPictureByItsInvertedStateAndTheMouse)
{
    using P = KRMOpenClosePanelButton;
    struct Case
    {
        // The mouse flags go straight into shownPicture(), so no mouse has to be simulated.
        bool inverted, on, over, down;
        P::Picture shown;
    };
    // Inversion swaps the on and off pictures: inverted and on gives kOff, inverted and off gives
    // kOn. Either mouse flag picks the highlighted form of that picture, as the fourth row shows
    // with down alone.
    const Case cases[] = {
        { false, false, false, false, P::kOff }, { false, true, false, false, P::kOn },
        { false, true, true, false, P::kOnHighlighted }, { false, false, false, true, P::kOffHighlighted },
        { true, true, false, false, P::kOff }, { true, false, false, false, P::kOn },
        { true, true, true, false, P::kOffHighlighted },
    };
    for (const auto& c : cases)
    {
        // Inversion is fixed at construction, so each row needs its own button.
        P button (c.inverted);
        EXPECT_EQ (button.getName(), "open_panel");
        EXPECT_EQ (button.getWidth(), 33);
        button.setToggleState (c.on, juce::dontSendNotification);
        EXPECT_EQ (button.shownPicture (c.over, c.down), c.shown) << c.inverted << c.on << c.over << c.down;
    }
}

TEST (WheelModeSelectionButton, PaintsOnlyWhenOnYetTakesClicksOnItsRing)
{
    for (int mode : { 1, 2 })
    {
        KRMWheelModeSelectionButton ring (mode, mode == 1 ? "Instr" : "Kit");
        EXPECT_EQ (ring.getBounds(), mode == 1 ? juce::Rectangle<int> (0, 0, 122, 130) : juce::Rectangle<int> (0, 0, 94, 102));
        EXPECT_TRUE (paintsNothing (ring)) << "off and not hovered, the plate shows";
        // The circle is measured from the width, not from the height, which is 8 more. Mode 1
        // gives r = 61 and a centre of (61, 61); mode 2 gives 47 and (47, 47).
        const int r = ring.getWidth() / 2;
        EXPECT_TRUE (ring.hitTest (r, 0)) << "on the edge of the band";
        EXPECT_TRUE (ring.hitTest (r, 9)) << "inside the band";
        EXPECT_TRUE (ring.hitTest (0, r));
        EXPECT_FALSE (ring.hitTest (r, r)) << "the wheel in the middle is not the ring's";
        // In mode 1 this point lies about 83 pixels from the centre, well beyond the radius of 61;
        // in mode 2 it is about 64 against 47.
        EXPECT_FALSE (ring.hitTest (2, 2)) << "the corner outside the circle";
        ring.setToggleState (true, juce::dontSendNotification);
        EXPECT_FALSE (paintsNothing (ring));
    }
}

TEST (InfoButton, ItsTextIsWhiteWhenOnBlackWhenOffAndHalfSeenWhenDisabled)
{
    struct Case
    {
        bool on, enabled;
        juce::Colour colour;
    };
    const Case cases[] = {
        { true, true, juce::Colours::white }, { false, true, juce::Colours::black },
        { true, false, juce::Colours::white.withAlpha (0.5f) }, { false, false, juce::Colours::black.withAlpha (0.5f) },
    };
    for (const auto& c : cases)
    {
        KRMInfoButton button ("?");
        button.setBounds (0, 0, 20, 20);
        button.setToggleState (c.on, juce::dontSendNotification);
        button.setEnabled (c.enabled);
        EXPECT_EQ (button.textColour(), c.colour);
        EXPECT_EQ (button.getFont().getHeight(), 16.0f);
        // The text paints in that colour and nothing else does: no background.
        const auto image = button.createComponentSnapshot (button.getLocalBounds(), false);
        int inked = 0;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x)
            {
                const auto p = image.getPixelAt (x, y);
                if (p.getAlpha() == 0)
                    continue;
                ++inked;
                // Smoothed glyph edges can only be fainter than the text colour, so a stronger
                // pixel would have to come from something else being painted.
                EXPECT_LE (p.getAlpha(), c.colour.getAlpha());
            }
        EXPECT_GT (inked, 5) << "the question mark paints";
        // The button has 400 pixels and a filled background would ink nearly all of them, so half
        // is a limit that a lone glyph stays under.
        EXPECT_LT (inked, 200) << "no background";
    }
}
