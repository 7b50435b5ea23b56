// The value bubbles show and follow their parameter through the hub's
// messenger; the LCD keys invert, thicken and fade by their state.
#include "GalleryRows.h"
#include "MouseEvents.h"
#include "WidgetHub.h"
#include "gui/widgets/KRMLcdTextButton.h"
#include "gui/widgets/KRMLookAndFeel.h"
#include "gui/widgets/KRMSharedLooks.h"
#include "gui/widgets/VJBubbleComponents.h"
#include "support/GuiImageProbe.h"

#include <gtest/gtest.h>

using namespace VELTRUM;

namespace
{
// A hub whose names and texts a test sets, to see when the bubble reads them.
struct NamingHub : krmtest::WidgetHub
{
    // Filled by the test. operator[] adds an empty string for an id that was never set, so reading
    // an unknown parameter gives empty text and does not fail.
    std::map<int, juce::String> names, texts;
    // Counts getParameterName() calls only; getParameterText() leaves it alone.
    int reads = 0;
    juce::String getParameterName (int id) override
    {
        ++reads;
        return names[id];
    }
    juce::String getParameterText (int id) override { return texts[id]; }
};
} // namespace

TEST (ValueBubble, ShowsNameOverTextAndFollowsOnlyItsBoundParameter)
{
    NamingHub hub;
    hub.names[39] = "Volume 1";
    hub.texts[39] = "-6.0 dB";
    hub.names[40] = "Volume 2";
    hub.texts[40] = "0.0 dB";
    auto bubble = std::make_unique<VJBubbleParamComponent> (&hub);
    // -1 is the id of a bubble bound to no parameter.
    EXPECT_EQ (bubble->getParameterId(), -1);

    bubble->setParameterId (39);
    EXPECT_EQ (bubble->getText(), "Volume 1 \n-6.0 dB");

    // Another parameter's change leaves it; its own re-reads name and text.
    hub.names[39] = "Drum 1 Volume";
    hub.texts[39] = "-3.0 dB";
    // names[39] and texts[39] have already changed here, so a re-read wrongly set off by parameter
    // 40 would show up as "Drum 1 Volume" in the next check.
    hub.hostChange (40, 0.5f);
    krmtest::WidgetHub::pump();
    EXPECT_EQ (bubble->getText(), "Volume 1 \n-6.0 dB");
    hub.hostChange (39, 0.7f);
    krmtest::WidgetHub::pump();
    EXPECT_EQ (bubble->getText(), "Drum 1 Volume \n-3.0 dB");

    // Unbound: the old text stays and changes no longer reach it.
    bubble->setParameterId (-1);
    hub.texts[39] = "+1.0 dB";
    // Taken after unbinding, so the count also catches a re-read whose result never reaches the
    // bubble's text.
    const int reads = hub.reads;
    hub.hostChange (39, 0.9f);
    krmtest::WidgetHub::pump();
    EXPECT_EQ (bubble->getText(), "Drum 1 Volume \n-3.0 dB");
    EXPECT_EQ (hub.reads, reads);

    // Rebinding moves the registration; a destroyed bubble is not called.
    bubble->setParameterId (40);
    EXPECT_EQ (bubble->getText(), "Volume 2 \n0.0 dB");
    // The bubble dies while still bound to 40, and the hub outlives it. No expectation follows:
    // the change and the pump only have to run without reaching the deleted object.
    bubble.reset();
    hub.hostChange (40, 0.1f);
    krmtest::WidgetHub::pump();
}

TEST (ValueBubble, ALongTextWrapsAt256PixelsAndTheBubbleGrowsInHeight)
{
    VJBubbleStringComponent bubble;
    bubble.setText ("Cutoff");
    int shortW = 0, shortH = 0;
    bubble.getContentSize (shortW, shortH);
    // Four copies of 43 characters make 172, far too wide for one line of 256 pixels.
    bubble.setText (juce::String::repeatedString ("Resonance of the filter of the eighth drum ", 4));
    int longW = 0, longH = 0;
    bubble.getContentSize (longW, longH);
    EXPECT_GT (shortW, 26);
    // The wrap width plus 26 caps the content at 282 pixels. More than 226 shows that the lines
    // are really filled and not broken early.
    EXPECT_LE (longW, 256 + 26);
    EXPECT_GT (longW, 200 + 26);
    EXPECT_GE (longH, shortH + 3 * 12) << "four or more lines";
}

TEST (ValueBubble, PaintsItsTextInTheTooltipColourOfItsLook)
{
    KRMSharedLooks looks;
    krmtest::WidgetHub hub;
    VJBubbleParamComponent bubble (&hub);
    bubble.setLookAndFeel (KRMLookAndFeel::getInstance());
    bubble.setParameterId (12);
    int w = 0, h = 0;
    bubble.getContentSize (w, h);
    const auto image = krmtest::paintImage (w, h, [&] (juce::Graphics& g) { bubble.paintContent (g, w, h); });
    int light = 0;
    // A pixel counts as text when it is more than half opaque and its red is above 150, which
    // leaves out the faint edges of the glyphs.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            light += image.getPixelAt (x, y).getAlpha() > 128 && image.getPixelAt (x, y).getRed() > 150 ? 1 : 0;
    EXPECT_GT (light, 20) << "the light tooltip text of the main look";

    // The bubble itself in the tooltip's dark fill and light outline.
    const auto body = juce::Rectangle<float> (4.0f, 4.0f, 60.0f, 30.0f);
    const auto drawn = krmtest::paintImage (80, 40, [&] (juce::Graphics& g) {
        // The body spans x 4 to 64 and y 4 to 34, so the tip at (75, 19) lies to its right at half
        // height, and the arrow stays clear of both pixels sampled below.
        bubble.getLookAndFeel().drawBubble (g, bubble, { 75.0f, 19.0f }, body);
    });
    // (30, 19) is well inside the body and gives the fill; (30, 4) lies on its top edge and gives
    // the outline.
    EXPECT_EQ (drawn.getPixelAt (30, 19), KRMLookAndFeel::getInstance()->mFirstColour);
    EXPECT_GT (drawn.getPixelAt (30, 4).getBrightness(), 0.4f);
    // Detach the look before the locals are destroyed: JUCE expects no component to use a look any
    // more when it is deleted.
    bubble.setLookAndFeel (nullptr);
}

//==============================================================================
namespace
{
// Each TEST_F gets a fresh fixture, so toggle and enabled states never leak from one test to the
// next. The looks are declared before the button and therefore outlive it.
struct LcdKey : ::testing::Test
{
    KRMSharedLooks looks;
    KRMLcdTextButton button { "Snapshot", 0 };
    LcdKey() { button.setSize (80, 22); }

    // Hover and press are passed straight to paintButton(), so no mouse is needed; the toggle and
    // enabled states are those set on the button.
    juce::Image paint (bool over, bool down)
    {
        return krmtest::paintImage (80, 22, [&] (juce::Graphics& g) { button.paintButton (g, over, down); });
    }
    static juce::Colour centreFill (const juce::Image& image) { return image.getPixelAt (3, 11); }
    // The outline's width on the key's left edge, at its middle row.
    static int outlineWidth (const juce::Image& image, juce::Colour text)
    {
        // Counts the bright pixels among the first six columns. This only measures an outline that
        // is light on a dark fill; on an inverted key the fill itself would count too.
        int n = 0;
        for (int x = 0; x < 6; ++x)
            n += image.getPixelAt (x, 11).getPerceivedBrightness() > 0.5f * text.getPerceivedBrightness() ? 1 : 0;
        return n;
    }
};
} // namespace

TEST_F (LcdKey, HoverThickensPressAndToggleInvertAndDisabledFades)
{
    const auto& look = *KRMLookAndFeel::getInstance();
    const auto dark = look.mFirstColour, light = look.mSecondColour;
    const auto normal = paint (false, false);
    const auto hover = paint (true, false);
    const auto pressed = paint (false, true);
    EXPECT_EQ (centreFill (normal), dark);
    EXPECT_EQ (centreFill (hover), dark) << "hover keeps the colours";
    EXPECT_GT (outlineWidth (hover, light), outlineWidth (normal, light));
    EXPECT_EQ (centreFill (pressed), light);

    button.setClickingTogglesState (true);
    button.setToggleState (true, juce::dontSendNotification);
    EXPECT_EQ (centreFill (paint (false, false)), light) << "on stays inverted";

    // The toggle state is still on from the step above, so a dark fill here proves that disabled
    // wins over toggled.
    button.setEnabled (false);
    const auto disabled = paint (false, false);
    EXPECT_EQ (centreFill (disabled), dark) << "whatever its toggle state";
    // The brightest red in the middle row must stay more than 30 away from both colours: above the
    // dark one, so something is drawn, and below the light one, so it is faded.
    int brightest = 0;
    for (int x = 0; x < 80; ++x)
        brightest = juce::jmax (brightest, (int) disabled.getPixelAt (x, 11).getRed());
    EXPECT_LT (brightest, (int) light.getRed() - 30) << "half-transparent text and outline";
    EXPECT_GT (brightest, (int) dark.getRed() + 30);
}

TEST (LcdButton, AKRMButtonFiresWhenTheMouseGoesDown)
{
    // Only the address matters, as the identity that getOwner() hands back.
    int owner = 0;
    KRMButton button (&owner, "Load", "Load the preset");
    button.setSize (60, 20);
    button.setVisible (true); // a hidden button takes no press
    int clicks = 0;
    button.onClick = [&clicks] { ++clicks; };
    krmtest::Mouse mouse (button);
    mouse.press();
    EXPECT_EQ (clicks, 1);
    mouse.release();
    EXPECT_EQ (clicks, 1);
    EXPECT_EQ (button.getTooltip(), "Load the preset");
    EXPECT_EQ (button.getOwner(), &owner);
}

static const krmtest::GalleryRow lcdRow ("72 LCD keys", [] (krmtest::GalleryCells& row) {
    // Ignores the real mouse state and paints with the fixed flags, so the over and down cells
    // look right in a still picture.
    struct Shown : KRMLcdTextButton
    {
        Shown (const char* text, bool over, bool down, int small) : KRMLcdTextButton (text, small), mOver (over), mDown (down)
        {
            setSize (72, 22);
        }
        void paintButton (juce::Graphics& g, bool, bool) override { KRMLcdTextButton::paintButton (g, mOver, mDown); }
        bool mOver, mDown;
    };
    row.add ("normal", std::make_unique<Shown> ("Snapshot", false, false, 0));
    row.add ("over", std::make_unique<Shown> ("Snapshot", true, false, 0));
    row.add ("down", std::make_unique<Shown> ("Snapshot", false, true, 0));
    // add() takes ownership and returns the component, so its state can still be set afterwards.
    auto& on = row.add ("on", std::make_unique<Shown> ("Snapshot", false, false, 0));
    on.setToggleState (true, juce::dontSendNotification);
    auto& off = row.add ("disabled", std::make_unique<Shown> ("Snapshot", false, false, 0));
    off.setEnabled (false);
    row.add ("small", std::make_unique<Shown> ("Edit Patch", false, false, 1));
});

static const krmtest::GalleryRow bubbleRow ("74 value bubble", [] (krmtest::GalleryCells& row) {
    struct Shown : VJBubbleStringComponent
    {
        explicit Shown (const juce::String& text)
        {
            setText (text);
            int w = 0, h = 0;
            getContentSize (w, h);
            // Leaves 10 pixels on each side for the outline and arrow. Content of 100 x 30 gives a
            // component of 120 x 50, and paint() takes the margin off again to get a 100 x 30 body
            // at (10, 10).
            setSize (w + 20, h + 20);
        }
        void paint (juce::Graphics& g) override
        {
            const auto body = getLocalBounds().toFloat().reduced (10.0f);
            // The tip lies 8 pixels right of the body, within the 10 pixel margin, so it is not
            // clipped.
            getLookAndFeel().drawBubble (g, *this, { body.getRight() + 8.0f, body.getCentreY() }, body);
            juce::Graphics::ScopedSaveState s (g);
            // paintContent() gets only a width and height and draws from the origin, so the origin
            // moves to the body's corner; the saved state puts it back afterwards.
            g.setOrigin (body.getTopLeft().toInt());
            paintContent (g, (int) body.getWidth(), (int) body.getHeight());
        }
    };
    row.add ("parameter", std::make_unique<Shown> ("Drum 1 Volume \n-6.0 dB"));
    row.add ("long text", std::make_unique<Shown> ("A long text that the bubble wraps at two hundred and fifty-six pixels"));
});
