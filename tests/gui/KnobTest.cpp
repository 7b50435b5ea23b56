// The knob bases driven by synthesised mouse and key events against a hub
// that records what they send: drags and their gestures, the wheel and the
// hover bubble, learn clicks, echoes during a press, rebinding, the film
// strip's frame rule and its alpha hit test.
#include "GalleryRows.h"
#include "MouseEvents.h"
#include "WidgetHub.h"
#include "gui/widgets/VJKnob.h"
#include "tables/KRMArtData.h"
#include "tables/KRMKeys.h"

#include <gtest/gtest.h>

using namespace VELTRUM;
using krmtest::kAlt;
using krmtest::kCtrl;
using krmtest::Mouse;
using krmtest::WidgetHub;

namespace
{
// Builds a VJBKnob for each test, feeds it mouse, wheel and key events, and checks both the knob's
// value and the hub's record of changes and bubbles. Values travel both ways: a gesture goes from
// the knob to the hub, and hostChange() goes from the hub to the knob. WidgetHub::pump() runs
// between an action and its check so that queued messages arrive first. Knobs are local to a test
// and so are destroyed before the fixture's hub, whose pointer they receive.
constexpr int kId = 12;
const ImageReference kStrip = art::picture (art::kMixerKnobStrip);
// The frame count comes from the same table entry as the picture, so the two stay in step if the
// artwork changes.
const int kFrames = art::kImageFamilies[art::kMixerKnobStrip].frames;

struct KnobFixture : ::testing::Test
{
    WidgetHub hub;
    // Puts the parameter at its middle before a test builds a knob, which leaves room to move in
    // both directions.
    KnobFixture() { hub.values[kId] = 0.5f; }
    std::unique_ptr<VJBKnob> knob (int id = kId) { return std::make_unique<VJBKnob> (&hub, id, kStrip.data, kStrip.size, kFrames); }
};
} // namespace

TEST_F (KnobFixture, DragsMoveTheParameterByTheirStepsInsideOneGesture)
{
    struct Case
    {
        const char* name;
        juce::ModifierKeys mods;
        float dy;
        // A narrow band allows for float rounding. The full range takes 250 pixels, so 25 give 0.1
        // and 50 give 0.2, while 400 would overshoot and have to stop at exactly 1. For Alt the
        // band is wide: it demands some movement, but far less than 0.1.
        float low, high; // the value after the drag
    };
    const Case cases[] = {
        { "up 25 px is a tenth of the range", {}, -25.0f, 0.599f, 0.601f },
        { "down 50 px is a fifth", {}, 50.0f, 0.299f, 0.301f },
        { "past the end stops at the maximum", {}, -400.0f, 1.0f, 1.0f },
        { "with Alt the same 25 px move far less (fine)", kAlt, -25.0f, 0.501f, 0.52f },
    };
    for (const auto& c : cases)
    {
        hub.values[kId] = 0.5f;
        auto k = knob();
        // Clears the log after the knob is built, so the first change recorded belongs to the
        // press.
        hub.forget();
        Mouse mouse (*k);
        mouse.press (c.mods);
        mouse.dragBy (0, c.dy, c.mods);
        WidgetHub::pump();
        mouse.release (c.mods);
        WidgetHub::pump();

        // A drag needs at least a begin, one value and an end. The assertion also guards the
        // front() and back() calls below, which must not run on an empty list.
        ASSERT_GE (hub.changes.size(), 3u) << c.name;
        EXPECT_EQ (hub.changes.front().kind, VJGuiInterface::kChangeBegin) << c.name;
        EXPECT_FLOAT_EQ (hub.changes.front().value, 0.5f) << c.name;
        EXPECT_EQ (hub.changes.back().kind, VJGuiInterface::kChangeEnd) << c.name;
        const auto moves = hub.sent (VJGuiInterface::kChangeValue);
        ASSERT_FALSE (moves.empty()) << c.name;
        EXPECT_GE (moves.back(), c.low) << c.name;
        EXPECT_LE (moves.back(), c.high) << c.name;
        // The end of the gesture repeats the last value moved to, so a listener that reads only
        // the end still gets the final position.
        EXPECT_FLOAT_EQ (hub.changes.back().value, moves.back()) << c.name;
        for (const auto& change : hub.changes)
            EXPECT_EQ (change.id, kId);
    }
}

TEST_F (KnobFixture, AnUnboundKnobMovesAndSendsNothingAndRebindingToNoneShowsTheMiddle)
{
    auto k = knob (VJKnob::kUnbound);
    Mouse mouse (*k);
    mouse.press();
    mouse.dragBy (0, -50);
    WidgetHub::pump();
    mouse.release();
    WidgetHub::pump();
    EXPECT_TRUE (hub.changes.empty());

    hub.values[7] = 0.9f;
    auto bound = knob();
    // Rebinding takes over the hub's current value for the new id at once, with no host change
    // needed. The tolerance is there because 0.9f widened to double is not exactly 0.9.
    bound->setParameterId (7);
    EXPECT_NEAR (bound->getValue(), 0.9, 1e-6);
    bound->setParameterId (VJKnob::kUnbound);
    EXPECT_DOUBLE_EQ (bound->getValue(), 0.5);
    // Parameter 7 still changes in the hub; the knob must stay in the middle because it gave up
    // that id.
    hub.hostChange (7, 0.1f);
    WidgetHub::pump();
    EXPECT_DOUBLE_EQ (bound->getValue(), 0.5) << "the old id no longer reaches the knob";
}

TEST_F (KnobFixture, TheWheelActsOnlyWhileTheHoverBubbleIsUp)
{
    struct Case
    {
        const char* name;
        juce::String overPreference;
        bool waitForBubble;
        float expected;
    };
    const Case cases[] = {
        { "hovered until the bubble shows: 0.15 of the range per step", "yes", true, 0.65f },
        { "before the delay has passed", "yes", false, 0.5f },
        { "the bubble preference is off ('Yes' is not 'yes')", "Yes", true, 0.5f },
    };
    for (const auto& c : cases)
    {
        hub.values[kId] = 0.5f;
        hub.properties[kEditShowPopupOnOverKey] = c.overPreference;
        // A delay of -1 counts as already over, while 100000 cannot pass during the test, so
        // neither case has to wait in real time.
        hub.properties[kPopupDelayTimeKey] = c.waitForBubble ? "-1" : "100000";
        auto k = knob();
        hub.forget();
        Mouse mouse (*k);
        mouse.enter();
        // Calls the timer's handler by hand instead of waiting for it; the handler decides from
        // the preference and the delay whether the bubble opens.
        k->timerCallback();
        const bool bubbleShown = ! hub.bubbles.empty() && hub.bubbles.back() == "param 12";
        EXPECT_EQ (bubbleShown, c.waitForBubble && c.overPreference == "yes") << c.name;
        mouse.wheel (1.0f);
        WidgetHub::pump();
        EXPECT_NEAR (k->getValue(), c.expected, 1e-6) << c.name;
        // Leaving switches the wheel off again. In the first case the value therefore stays at
        // 0.65 and does not climb to 0.8.
        mouse.exit();
        mouse.wheel (1.0f);
        WidgetHub::pump();
        EXPECT_NEAR (k->getValue(), c.expected, 1e-6) << c.name << ": after leaving";
    }
}

TEST_F (KnobFixture, ADoubleClickChangesNothingAndArrowKeysStepByTheInterval)
{
    auto k = knob();
    Mouse mouse (*k);
    mouse.doubleClick();
    WidgetHub::pump();
    EXPECT_DOUBLE_EQ (k->getValue(), 0.5);
    EXPECT_TRUE (hub.sent (VJGuiInterface::kChangeValue).empty());

    EXPECT_FALSE (k->getWantsKeyboardFocus()) << "the knob does not take the focus from the editor";
    struct Case
    {
        int key;
        double expected;
    };
    // One knob runs through all four keys, so each expected value builds on the one before: 0.5,
    // 0.501, 0.502, 0.501 and back to 0.5. The order cannot be changed without new numbers.
    for (const auto& c : { Case { juce::KeyPress::upKey, 0.501 }, Case { juce::KeyPress::rightKey, 0.502 },
                           Case { juce::KeyPress::downKey, 0.501 }, Case { juce::KeyPress::leftKey, 0.5 } })
    {
        // The key is handed over directly, because a knob that refuses the focus would not receive
        // it from the keyboard.
        EXPECT_TRUE (k->keyPressed (juce::KeyPress (c.key)));
        EXPECT_NEAR (k->getValue(), c.expected, 1e-9);
        // Looser than the check on the knob, since the value sent has passed through a float.
        EXPECT_NEAR (hub.sent (VJGuiInterface::kChangeValue).back(), c.expected, 1e-6);
    }
}

TEST_F (KnobFixture, CtrlOpensTheLearnBubbleOnlyOnAKnobBuiltBound)
{
    auto learnable = knob();
    Mouse mouse (*learnable);
    mouse.press (kCtrl);
    mouse.dragBy (0, -50, kCtrl);
    mouse.release (kCtrl);
    WidgetHub::pump();
    EXPECT_TRUE (hub.changes.empty());
    EXPECT_DOUBLE_EQ (learnable->getValue(), 0.5);
    ASSERT_FALSE (hub.bubbles.empty());
    EXPECT_EQ (hub.bubbles.front(), "cc 12");

    // Whether a knob can learn is settled by the id it is constructed with. This one starts
    // unbound and gets the same id afterwards, so Ctrl no longer blocks the drag.
    auto late = knob (VJKnob::kUnbound);
    late->setParameterId (kId);
    // Removes the "cc 12" bubble left by the first knob, which would otherwise fail the loop at
    // the end.
    hub.forget();
    Mouse lateMouse (*late);
    lateMouse.press (kCtrl);
    lateMouse.dragBy (0, -50, kCtrl);
    WidgetHub::pump();
    lateMouse.release (kCtrl);
    WidgetHub::pump();
    EXPECT_GT (late->getValue(), 0.5) << "a knob bound later is not learnable: Ctrl-drag moves it";
    for (const auto& b : hub.bubbles)
        EXPECT_NE (b, "cc 12");
}

TEST_F (KnobFixture, ValuesFromTheHubMoveTheKnobExceptWhileItIsPressed)
{
    auto k = knob();
    hub.hostChange (kId, 0.25f);
    WidgetHub::pump();
    EXPECT_DOUBLE_EQ (k->getValue(), 0.25f);
    EXPECT_TRUE (hub.changes.empty()) << "a value from the hub is not sent back";

    Mouse mouse (*k);
    mouse.press();
    // A value that arrives during the press is dropped, not kept for later: the knob stays at
    // 0.25, and after the release it takes the next value that comes.
    hub.hostChange (kId, 0.9f);
    WidgetHub::pump();
    EXPECT_DOUBLE_EQ (k->getValue(), 0.25f);
    mouse.release();
    hub.hostChange (kId, 0.75f);
    WidgetHub::pump();
    EXPECT_DOUBLE_EQ (k->getValue(), 0.75f);
}

TEST_F (KnobFixture, TheFilmStripShowsFrameTruncOfValueTimesFramesMinusOne)
{
    auto k = knob();
    ASSERT_EQ (k->getWidth(), 35);
    ASSERT_EQ (k->getHeight(), 39);
    const auto strip = juce::ImageCache::getFromMemory (kStrip.data, kStrip.size);
    struct Case
    {
        double value;
        int frame;
    };
    // The strip has 65 frames, so the value is multiplied by 64 and cut: 0.999 gives 63.9 and
    // shows frame 63, and only a full 1.0 reaches frame 64.
    for (const auto& c : { Case { 0.0, 0 }, Case { 0.5, 32 }, Case { 0.999, 63 }, Case { 1.0, 64 } })
    {
        k->setValue (c.value, juce::dontSendNotification);
        EXPECT_EQ (k->getFrameIndex(), c.frame) << c.value;
        const auto shot = k->createComponentSnapshot (k->getLocalBounds());
        // Frames lie below one another, each 39 pixels high, so frame 32 begins at y = 1248.
        const auto frame = strip.getClippedImage ({ 0, c.frame * 39, 35, 39 });
        int differing = 0;
        // Only fully opaque pixels are compared, as the others mix with whatever lies behind them
        // in the snapshot.
        for (int y = 0; y < 39; ++y)
            for (int x = 0; x < 35; ++x)
                if (frame.getPixelAt (x, y).getAlpha() == 255 && shot.getPixelAt (x, y) != frame.getPixelAt (x, y))
                    ++differing;
        EXPECT_EQ (differing, 0) << "value " << c.value << " paints frame " << c.frame;
    }
}

TEST_F (KnobFixture, OnlyTheOpaquePartOfTheKnobTakesTheMouse)
{
    auto k = knob();
    EXPECT_TRUE (k->hitTest (17, 19)) << "the knob's centre";
    EXPECT_FALSE (k->hitTest (0, 0)) << "the transparent corner";
    // A point outside the picture has to be refused as well, although there is no pixel there
    // whose alpha could be looked up.
    EXPECT_FALSE (k->hitTest (-1, 5));
}

static const krmtest::GalleryRow knobBases ("20 film-strip knob", [] (krmtest::GalleryCells& row) {
    for (auto [caption, value] : { std::pair { "min", 0.0 }, { "middle", 0.5 }, { "max", 1.0 } })
    {
        auto& k = row.add (caption, std::make_unique<VJBKnob> (&row.hub(), -1, kStrip.data, kStrip.size, kFrames));
        k.setValue (value, juce::dontSendNotification);
    }
    // The extra function puts the pointer over the finished knob, so this cell shows the hover
    // look.
    row.add ("over", std::make_unique<VJBKnob> (&row.hub(), -1, kStrip.data, kStrip.size, kFrames),
             [] (juce::Component& c) { Mouse (c).enter(); });
    auto& off = row.add ("disabled", std::make_unique<VJBKnob> (&row.hub(), -1, kStrip.data, kStrip.size, kFrames));
    off.setEnabled (false);
});
