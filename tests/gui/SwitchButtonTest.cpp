// Parameter-bound switch buttons: lit above one half, a click writes 1 or 0,
// the learn click, the two hit tests and the shortcut caption.
#include "GalleryRows.h"
#include "MouseEvents.h"
#include "WidgetHub.h"
#include "gui/widgets/KRMWidgetIds.h"
#include "gui/widgets/VJSwitchButton.h"

#include <gtest/gtest.h>

using namespace VELTRUM;
using krmtest::kCtrl;
using krmtest::Mouse;
using krmtest::WidgetHub;

namespace
{
// Parameter id shared by the bound buttons in this file. Its digits reappear in the learn test,
// where the expected bubble is "cc 2350".
constexpr int kMuteId = 2350;

// Two slots are filled and the others keep their defaults. The picture is 17 pixels wide and the
// button takes its width from it, so the hit-test and caption coordinates further down depend on
// this choice of art.
KRMSwitchImages muteImages()
{
    KRMSwitchImages images;
    images.slots[KRMSwitchImages::kNormal] = art::picture (art::kMuteButton, 0, 0);
    images.slots[KRMSwitchImages::kNormalOn] = art::picture (art::kMuteButton, 0, 1);
    return images;
}

// A click as the framework delivers it once its own hit test has passed.
void click (juce::Button& b)
{
    // triggerClick posts the click instead of performing it, so without the pump the caller would
    // look at the button before anything had happened.
    b.triggerClick();
    WidgetHub::pump();
}
} // namespace

TEST (SwitchButton, IsLitExactlyWhileItsParameterIsAboveOneHalf)
{
    WidgetHub hub;
    VJSwitchButton button (&hub, kMuteId, muteImages());
    EXPECT_EQ (button.getWidth(), 17);
    struct Case
    {
        float value;
        bool lit;
    };
    // The first case pins the strict comparison: exactly 0.5 is still off. The next three
    // alternate on, off, on, so each has to flip the button and cannot pass on a state left by the
    // case before.
    for (const auto& c : { Case { 0.5f, false }, Case { 0.51f, true }, Case { 0.0f, false }, Case { 1.0f, true } })
    {
        hub.hostChange (kMuteId, c.value);
        WidgetHub::pump();
        EXPECT_EQ (button.getToggleState(), c.lit) << c.value;
    }
    EXPECT_TRUE (hub.changes.empty()) << "a parameter change never sends a click";
}

TEST (SwitchButton, AClickWritesOneOrZeroAndAnUnboundButtonOnlyToggles)
{
    WidgetHub hub;
    VJSwitchButton bound (&hub, kMuteId, muteImages());
    // The button starts off, so the first click turns it on and writes 1, and the second turns it
    // off and writes 0. The order of the two recorded changes matters to the checks below.
    click (bound);
    click (bound);
    ASSERT_EQ (hub.changes.size(), 2u);
    for (size_t i = 0; i < 2; ++i)
    {
        EXPECT_EQ (hub.changes[i].kind, VJGuiInterface::kChangeValue);
        EXPECT_EQ (hub.changes[i].id, kMuteId);
        EXPECT_TRUE (hub.changes[i].notify);
    }
    EXPECT_EQ (hub.changes[0].value, 1.0f);
    EXPECT_EQ (hub.changes[1].value, 0.0f);

    // Drops the two changes recorded for the bound button, so that the empty list at the end
    // speaks for the unbound one alone.
    hub.forget();
    VJSwitchButton unbound (&hub, -1, muteImages());
    click (unbound);
    EXPECT_TRUE (unbound.getToggleState());
    EXPECT_TRUE (hub.changes.empty());
}

TEST (SwitchButton, CtrlClickLearnsOnlyForIdsAboveZero)
{
    struct Case
    {
        int id;
        bool learns;
    };
    for (const auto& c : { Case { kMuteId, true }, Case { 0, false }, Case { -1, false } })
    {
        // A new hub for each case keeps a bubble raised for id 2350 from counting for 0 or -1.
        WidgetHub hub;
        KRMSwitchButton button (&hub, c.id, muteImages());
        Mouse (button).press (kCtrl);
        // The emptiness test comes first because it guards the index. For 2350 the first bubble
        // must read exactly "cc 2350"; with no bubble, or another text, the click counts as not
        // learned.
        const bool learned = ! hub.bubbles.empty() && hub.bubbles[0] == "cc " + std::to_string (c.id);
        EXPECT_EQ (learned, c.learns) << c.id;
        EXPECT_TRUE (hub.changes.empty()) << c.id;
    }
}

TEST (SwitchButton, OnlyTheProductVariantTakesClicksOnTransparentCorners)
{
    WidgetHub hub;
    VJSwitchButton shaped (&hub, -1, muteImages());
    KRMSwitchButton rectangular (&hub, -1, muteImages());
    // The casts give the list one element type, without which it could not be deduced from two
    // different button classes. Both are drawn before their hit tests are asked.
    for (auto* b : { (juce::Button*) &shaped, (juce::Button*) &rectangular })
        b->createComponentSnapshot (b->getLocalBounds()); // lays out the shown picture
    // The picture covers 0 to 16 both ways. Its corner (0, 0) is transparent and (8, 8) is its
    // middle, so the shaped button refuses the first and takes the second. The rectangular one
    // takes both extreme corners, and x = 17 is the first column outside it.
    EXPECT_FALSE (shaped.hitTest (0, 0));
    EXPECT_TRUE (shaped.hitTest (8, 8));
    EXPECT_TRUE (rectangular.hitTest (0, 0));
    EXPECT_TRUE (rectangular.hitTest (16, 16));
    EXPECT_FALSE (rectangular.hitTest (17, 3));
}

TEST (SwitchButton, TheCaptionShowsTwelvePixelsAboveWhileCaptionModeIsOn)
{
    WidgetHub hub;
    // Declared before the button so that it is destroyed after it: the button is its child and
    // also hands it over as the caption's parent.
    juce::Component parent;
    parent.setSize (400, 300);
    KRMSwitchButton button (&hub, kMuteId, muteImages());
    parent.addAndMakeVisible (button);
    button.setTopLeftPosition (100, 50);
    button.setShortcutLabel ("Mute", &parent, widgetids::kCaptionMode);
    auto* caption = button.getShortcutLabel();
    ASSERT_NE (caption, nullptr);
    EXPECT_EQ (caption->getName(), "shortcut");
    EXPECT_FALSE (caption->isVisible());

    hub.hostChange (widgetids::kCaptionMode, 1.0f);
    WidgetHub::pump();
    EXPECT_TRUE (caption->isVisible());
    // The caption is 200 wide and centred on the button: (17 - 200) / 2 is -91 in integer
    // arithmetic, so x is 9. Its top is 50 - 12 = 38, and with a height of 20 it overlaps the
    // button's first 8 rows.
    EXPECT_EQ (caption->getBounds(), juce::Rectangle<int> (100 + (17 - 200) / 2, 50 - 12, 200, 20));
    EXPECT_EQ (button.getPosition(), juce::Point<int> (100, 50));
    EXPECT_FALSE (button.getToggleState()) << "the caption's parameter is not the button's";

    hub.hostChange (widgetids::kCaptionMode, 0.0f);
    WidgetHub::pump();
    EXPECT_FALSE (caption->isVisible());
}

namespace
{
// Each state of a switch as the gallery shows it.
void switchStates (krmtest::GalleryCells& row, const juce::String& name, const KRMSwitchImages& images)
{
    using State = juce::Button::ButtonState;
    // The buttons are unbound (id -1) and set without notification, so building a cell writes no
    // parameter. setState comes last because a button works out its state again when its
    // enablement changes, which could replace the one asked for here.
    auto add = [&] (const juce::String& state, bool on, State s, bool enabled = true) {
        auto& b = row.add (name + " " + state, std::make_unique<KRMSwitchButton> (&row.hub(), -1, images));
        b.setToggleState (on, juce::dontSendNotification);
        b.setEnabled (enabled);
        b.setState (s);
    };
    add ("normal", false, State::buttonNormal);
    add ("over", false, State::buttonOver);
    add ("down", false, State::buttonDown);
    add ("on", true, State::buttonNormal);
    add ("disabled", false, State::buttonNormal, false);
}
} // namespace

static const krmtest::GalleryRow switches ("30 switches", [] (krmtest::GalleryCells& row) {
    // The toolbar's switches show their pressed picture while on.
    auto metronome = KRMSwitchImages::ofFamily (art::kMetronomeSwitch);
    metronome.slots[KRMSwitchImages::kNormalOn] = metronome.slots[KRMSwitchImages::kDown];
    metronome.slots[KRMSwitchImages::kOverOn] = metronome.slots[KRMSwitchImages::kDown];
    switchStates (row, "metronome", metronome);
    auto mute = muteImages();
    // muteImages leaves this slot unfilled, so the disabled cell is given the normal picture
    // explicitly.
    mute.slots[KRMSwitchImages::kDisabled] = mute.slots[KRMSwitchImages::kNormal];
    switchStates (row, "mute", mute);
    KRMSwitchImages solo;
    solo.slots[KRMSwitchImages::kNormal] = art::picture (art::kSoloButton, 0, 0);
    solo.slots[KRMSwitchImages::kNormalOn] = art::picture (art::kSoloButton, 0, 1);
    switchStates (row, "solo", solo);
});
