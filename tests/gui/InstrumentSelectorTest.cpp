// The jog wheel drives the dial position and the dial click the way the
// controller's dial does: clicks, 10-pixel drag steps, wrapping, shift-click,
// the mode menu and the picture following the position.
#include "GalleryRows.h"
#include "MouseEvents.h"
#include "WidgetHub.h"
#include "gui/widgets/KRMInstrumentSelector.h"
#include "support/ScriptedDialogs.h"

#include <gtest/gtest.h>

using namespace VELTRUM;

namespace
{
// Drives a KRMInstrumentSelector with a synthetic mouse and compares the exact changes it sends
// with an expected list. A test puts the current values into the hub, makes a gesture, and reads
// the result through sent(), which turns the hub's log into comparable tuples. The log grows until
// hub.forget() empties it, so a test that cares only about the drag or the release forgets after
// the press. The closing block registers a gallery row with the same widget at four positions.
constexpr int kPosition = KRMInstrumentSelector::kJogPosition;
constexpr int kClick = KRMInstrumentSelector::kJogClick;
constexpr int kPadMode = KRMInstrumentSelector::kPadMode;

// Stands in for whoever holds the browse mode: the wheel reads mode through getJogMode(), and what
// the menu picks is only recorded in chosen, so a choice never alters mode during a test.
struct Owner : KRMJogModeOwner
{
    int mode = 1;
    std::vector<std::pair<int, bool>> chosen;
    int getJogMode() override { return mode; }
    void setJogMode (int m, bool show) override { chosen.push_back ({ m, show }); }
};

struct Wheel : ::testing::Test
{
    // The wheel is built from the addresses of hub and owner, and the mouse from the wheel, so
    // this order of declaration matters: members are destroyed in reverse, and the wheel goes
    // before the things it points to.
    krmtest::WidgetHub hub;
    Owner owner;
    KRMInstrumentSelector wheel { &hub, &owner };
    krmtest::Mouse mouse { wheel };

    // The (id, value, notify) of every change sent, in order.
    std::vector<std::tuple<int, float, bool>> sent() const
    {
        std::vector<std::tuple<int, float, bool>> v;
        for (const auto& c : hub.changes)
        {
            // A failed kind is reported but does not stop the loop, so the full list is still
            // there for the caller's comparison.
            EXPECT_EQ (c.kind, VJGuiInterface::kChangeValue) << "single changes, no gesture";
            v.emplace_back (c.id, c.value, c.notify);
        }
        return v;
    }
    // Messages still queued are delivered here, while the wheel and the hub exist, since the
    // fixture's members are destroyed only after TearDown.
    void TearDown() override { krmtest::WidgetHub::pump(); }
};

using Sent = std::vector<std::tuple<int, float, bool>>;
} // namespace

TEST_F (Wheel, AStillClickSendsPressAndReleaseAndADragSendsNoClick)
{
    mouse.press();
    EXPECT_EQ (sent(), (Sent { { kClick, 0.0f, true } }));
    mouse.release();
    EXPECT_EQ (sent(), (Sent { { kClick, 0.0f, true }, { kClick, 1.0f, true } }));

    hub.forget();
    mouse.press();
    mouse.dragBy (0.0f, 4.0f); // past the 3-pixel slack, short of a step
    mouse.release();
    // Only the 0 from the press is left; a completed click would have added the 1 on release.
    EXPECT_EQ (sent(), (Sent { { kClick, 0.0f, true } }));
}

TEST_F (Wheel, EachTenPixelsUpIsOneStepForwardAndDownOneStepBack)
{
    hub.values[kPosition] = 5.0f;
    mouse.press();
    hub.forget();
    std::vector<int> stepsAt;
    // Moving one pixel at a time shows exactly where a step falls. The distance has to exceed 10,
    // so the first step comes at pixel 11, and counting restarts there, which puts the second at
    // 22 and none by 25.
    for (int px = 1; px <= 25; ++px)
    {
        const auto before = hub.changes.size();
        mouse.dragBy (0.0f, -1.0f);
        if (hub.changes.size() != before)
            stepsAt.push_back (px);
    }
    EXPECT_EQ (stepsAt, (std::vector<int> { 11, 22 }));
    EXPECT_EQ (sent(), (Sent { { kPosition, 6.0f, false }, { kPosition, 7.0f, false } }));

    // Steps count from where the last step was taken (22 up), not from the
    // pointer's turning point (25 up).
    hub.forget();
    // Thirteen pixels down from 25 leave the pointer at 12 up, exactly 10 from the last step at
    // 22, which is not yet enough. The fourteenth makes it 11 and steps back from 7 to 6.
    for (int px = 0; px < 13; ++px)
        mouse.dragBy (0.0f, 1.0f);
    EXPECT_TRUE (hub.changes.empty());
    mouse.dragBy (0.0f, 1.0f);
    EXPECT_EQ (sent(), (Sent { { kPosition, 6.0f, false } }));
    mouse.release();
    EXPECT_EQ (sent().size(), 1u) << "no click after a drag";
}

TEST_F (Wheel, EveryModeStepsItsOwnWay)
{
    struct Case
    {
        int mode;
        float position;
        float dy; // one step: -11 forward, +11 back
        std::vector<float> sentPositions;
    };
    // Modes 1 and 2 add or subtract one, mode 3 flips between 0 and 1 whichever way the wheel
    // turns, and mode 4 runs from 1 to 64 and wraps at both ends. The remaining two modes expect
    // an empty list.
    const Case cases[] = {
        { 1, 5.0f, -11.0f, { 6.0f } },   { 2, 5.0f, 11.0f, { 4.0f } },
        { 3, 0.0f, -11.0f, { 1.0f } },   { 3, 1.0f, 11.0f, { 0.0f } },  // a toggle either way
        { 4, 64.0f, -11.0f, { 1.0f } },  { 4, 1.0f, 11.0f, { 64.0f } }, { 4, 30.0f, -11.0f, { 31.0f } },
        { 0, 5.0f, -11.0f, {} },         { 7, 5.0f, 11.0f, {} },         // browsing nothing
    };
    for (const auto& c : cases)
    {
        owner.mode = c.mode;
        hub.values[kPosition] = c.position;
        mouse.press();
        // Drops what the press sent, so the check for modes 0 and 7 covers the drag and the
        // release alone.
        hub.forget();
        mouse.dragBy (0.0f, c.dy);
        mouse.release();
        std::vector<float> positions;
        for (auto& [id, value, notify] : sent())
            if (id == kPosition)
                positions.push_back (value);
        EXPECT_EQ (positions, c.sentPositions) << "mode " << c.mode << " from " << c.position;
        if (c.mode == 0 || c.mode == 7)
            EXPECT_TRUE (sent().empty()) << "no click either";
        hub.forget();
    }
}

TEST_F (Wheel, TurningPastEitherEndWrapsThePictureAndKeepsTheDirection)
{
    // The picture at its last frame, one step forward: back to 0, still forward.
    wheel.parameterChanged (kPosition, 23.0f);
    // The picture's value is the frame divided by 24, so frame 23 sits at 23/24 and one more step
    // has to wrap.
    ASSERT_DOUBLE_EQ (wheel.getValue(), 23.0 / 24.0);
    hub.values[kPosition] = 23.0f;
    mouse.press();
    hub.forget();
    mouse.dragBy (0.0f, -11.0f);
    EXPECT_DOUBLE_EQ (wheel.getValue(), 0.0);
    // Only the picture wraps. The position sent goes on counting, 23 to 24 and then 25, so whoever
    // receives it still sees a forward turn.
    EXPECT_EQ (sent(), (Sent { { kPosition, 24.0f, false } }));
    mouse.dragBy (0.0f, -11.0f);
    EXPECT_EQ (std::get<1> (sent().back()), 25.0f);

    // And back past 0: to the top, still backward.
    hub.forget();
    // Picture 0 and position 24 belong together, as 24 modulo 24 is 0. The button is still down
    // from the first half, so the next 11 pixels down count from the last step.
    wheel.parameterChanged (kPosition, 0.0f);
    hub.values[kPosition] = 24.0f;
    mouse.dragBy (0.0f, 11.0f);
    // Wrapping backward lands on the full value 1.0, not on 23/24, while the position sent is
    // simply 24 - 1.
    EXPECT_DOUBLE_EQ (wheel.getValue(), 1.0);
    EXPECT_EQ (sent(), (Sent { { kPosition, 23.0f, false } }));
    mouse.release();
}

TEST_F (Wheel, TheMouseWheelStepsOncePerNotch)
{
    hub.values[kPosition] = 10.0f;
    wheel.setScrollWheelEnabled (true); // as once the hover bubble is up
    // The size of the wheel movement does not scale the step: 0.5 moves the position by a whole 1,
    // and only the sign picks the direction.
    mouse.wheel (0.5f);
    ASSERT_FALSE (hub.changes.empty());
    EXPECT_EQ (sent(), (Sent { { kPosition, 11.0f, false } }));
    hub.forget();
    hub.values[kPosition] = 11.0f;
    mouse.wheel (-0.5f);
    EXPECT_EQ (sent(), (Sent { { kPosition, 10.0f, false } }));
}

TEST_F (Wheel, ThePictureFollowsThePositionModuloTheFrames)
{
    // 30 leaves 6 after division by 24, the same picture as 6 itself. 47.9 is cut to 47, which
    // gives frame 23; rounding it to 48 would give frame 0.
    const std::pair<float, double> cases[] = { { 30.0f, 6.0 / 24 }, { 6.0f, 6.0 / 24 }, { 24.0f, 0.0 }, { 47.9f, 23.0 / 24 } };
    for (auto [position, value] : cases)
    {
        hub.hostChange (kPosition, position);
        krmtest::WidgetHub::pump();
        EXPECT_DOUBLE_EQ (wheel.getValue(), value) << position;
    }
    EXPECT_TRUE (hub.changes.empty()) << "following sends nothing back";
}

TEST_F (Wheel, AShiftClickLoadsInSelectModeAndPutsThePadModeBack)
{
    const juce::ModifierKeys shift (juce::ModifierKeys::shiftModifier);
    struct Case
    {
        float padMode;
        Sent expected;
    };
    // The load needs pad mode 1, so any other mode is replaced before the click and restored after
    // it. The order is part of the expectation, and the click is the only change sent with notify
    // set.
    const Case cases[] = {
        { 0.0f, { { kPadMode, 1.0f, false }, { kClick, 1.0f, true }, { kPadMode, 0.0f, false } } },
        { 3.0f, { { kPadMode, 1.0f, false }, { kClick, 1.0f, true }, { kPadMode, 3.0f, false } } },
        { 1.0f, { { kClick, 1.0f, true } } }, // already select mode: left alone
    };
    for (const auto& c : cases)
    {
        hub.values[kPadMode] = c.padMode;
        hub.forget();
        mouse.press (shift);
        EXPECT_TRUE (hub.changes.empty()) << "the press sends nothing";
        mouse.release();
        EXPECT_EQ (sent(), c.expected) << c.padMode;
    }
}

TEST_F (Wheel, TheRightButtonMenuChoosesWhatTheWheelBrowses)
{
    struct Case
    {
        float projects;
        int answer;
        const char* second;
        std::vector<std::pair<int, bool>> chosen;
    };
    const Case cases[] = {
        { 0.0f, 2, "Kit Mode", { { 2, true } } },
        { 1.0f, 1, "Project Mode", { { 1, true } } },
        { 0.0f, 0, "Kit Mode", {} }, // dismissed
    };
    for (const auto& c : cases)
    {
        owner.chosen.clear();
        hub.values[KRMInstrumentSelector::kBrowseProjects] = c.projects;
        // A fresh script for each case makes seen() count only this case's menu. The answer is
        // queued before the press, so it is ready when the menu opens; 0 stands for closing it
        // without a choice.
        krmtest::ScriptedDialogs answers;
        answers.then (c.answer);
        mouse.press ({}, { -1.0f, -1.0f }, true);
        mouse.release();
        ASSERT_EQ (answers.seen().size(), 1u);
        EXPECT_EQ (answers.seen()[0].menuItems, juce::StringArray ("Instrument Mode", c.second));
        EXPECT_EQ (owner.chosen, c.chosen);
        EXPECT_TRUE (hub.changes.empty()) << "a right-click is no click";
    }
}

static const krmtest::GalleryRow wheelRow ("70 selector wheel", [] (krmtest::GalleryCells& row) {
    // Static because the selectors keep living in the row after this function returns, and they
    // were given the owner's address.
    static Owner owner;
    for (int position : { 0, 6, 12, 18 })
    {
        auto& w = row.add ("position " + juce::String (position), std::make_unique<KRMInstrumentSelector> (&row.hub(), &owner));
        w.parameterChanged (KRMInstrumentSelector::kJogPosition, (float) position);
    }
});
