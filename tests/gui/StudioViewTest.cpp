// The studio page against a recording hub: which drums each view mode
// shows and where, the drum strips' select switches, folding a column, the
// pad grid of the empty page, the background menu, the activity flashes and
// the drum strips' icon, drops and registrations.
#include "MouseEvents.h"
#include "WidgetHub.h"
#include "gui/studio/KRMStudioView.h"
#include "gui/widgets/KRMSharedLooks.h"
#include "support/ScriptedDialogs.h"

#include <gtest/gtest.h>

using namespace VELTRUM;
using krmtest::WidgetHub;

namespace
{
// Copies the values out of each message during the call, so the record does not depend on how long
// the message lives.
struct Recorder : VJGuiMessageListener
{
    std::vector<WidgetHub::Message> seen;
    void handleGuiMessage (int id, VJGuiMessage* m) override
    {
        seen.push_back ({ id, std::vector<int> (m->ints, m->ints + m->intCount) });
    }
};

// Each test sets parameter values in the hub, builds the page with make(), acts on it, and reads
// what it sent. The hub is declared before the page and so outlives it, which lets the page remove
// its listeners on destruction.
struct Studio : ::testing::Test
{
    WidgetHub hub;
    KRMSharedLooks looks;
    krmtest::ScriptedDialogs answers;
    Recorder recorder;
    std::unique_ptr<KRMStudioView> view;

    void make (int background = 2)
    {
        // Set before the page is made, so that the new page starts with this background. On a
        // repeated call the new page is built before the old one is destroyed, so both are briefly
        // listening to the hub.
        hub.values[2415] = (float) background;
        view = std::make_unique<KRMStudioView> (&hub, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        view->setSize (748, 380);
    }
    void SetUp() override
    {
        for (int id : { 6, 11, 16 })
            hub.addGuiMessageListener (id, &recorder);
    }
    void TearDown() override
    {
        // The page goes first, while the hub and the recorder are still there.
        view.reset();
        for (int id : { 6, 11, 16 })
            hub.removeGuiMessageListener (id, &recorder);
    }
    std::vector<int> shownDrums()
    {
        std::vector<int> shown;
        for (int d = 0; d < 16; ++d)
            if (view->getDrumView (d).isVisible())
                shown.push_back (d);
        return shown;
    }
    // Joins two records, the recorder's and then the hub's own, so the order between them is not
    // the order of sending. The recorder listens to 6, 11 and 16, so ids such as 17 and 21 can
    // only come from the hub's.
    std::vector<std::vector<int>> sent (int id)
    {
        std::vector<std::vector<int>> out;
        for (const auto& m : recorder.seen)
            if (m.id == id)
                out.push_back (m.ints);
        for (const auto& m : hub.messages)
            if (m.id == id)
                out.push_back (m.ints);
        return out;
    }
    void pressAt (int x, int y, bool right = false)
    {
        krmtest::Mouse mouse (*view);
        mouse.press ({}, { (float) x, (float) y }, right);
        mouse.release();
        WidgetHub::pump();
    }
    // The end is left out: range (0, 8) is drums 0 to 7.
    static std::vector<int> range (int from, int to)
    {
        std::vector<int> v;
        for (int d = from; d < to; ++d)
            v.push_back (d);
        return v;
    }
};
} // namespace

TEST_F (Studio, EachViewModeShowsItsDrumsInItsArrangement)
{
    make();
    struct Case
    {
        int mode;
        bool secondHalf, showAll;
        std::vector<int> shown;
        bool compact, editView;
        // -1 skips the check of the place, for cases where drum index 4 is not shown.
        int drum4X, drum4Y; // drum 5's place on the page
    };
    // Drum index 4 shows how the columns move. With one half shown it starts at 558, three times
    // 186; with all sixteen shown in mode 3 it moves to 186, and in the compact mode 4 to the left
    // edge, lower down.
    const Case cases[] = {
        { 0, false, false, {}, false, false, -1, -1 },
        { 1, false, false, range (0, 8), false, false, 558 + 5, 26 },
        { 1, true, false, range (8, 16), false, false, -1, -1 },
        { 2, false, false, range (0, 8), false, true, 558 + 5, 26 },
        { 3, false, true, range (0, 16), false, false, 186 + 5, 26 },
        { 4, false, true, range (0, 16), true, true, 5, 205 },
    };
    for (const auto& c : cases)
    {
        // Both switches are set before make(), so each case starts with a page built on its own
        // values.
        hub.values[2504] = c.secondHalf ? 1.0f : 0.0f;
        hub.values[3205] = c.showAll ? 1.0f : 0.0f;
        make();
        view->setViewMode (c.mode, -1);
        EXPECT_EQ (shownDrums(), c.shown) << c.mode;
        EXPECT_EQ (view->getDrumView (4).isCompact(), c.compact) << c.mode;
        EXPECT_EQ (view->getDrumEditView().isVisible(), c.editView) << c.mode;
        if (c.drum4X >= 0)
        {
            // Converted to the page's own coordinates, since a drum view's position is relative to
            // its parent, which need not be the page.
            const auto at = view->getLocalArea (&view->getDrumView (4), view->getDrumView (4).getLocalBounds());
            EXPECT_EQ (at.getPosition(), juce::Point<int> (c.drum4X, c.drum4Y)) << c.mode;
        }
    }
}

TEST_F (Studio, ASelectSwitchOpensTheDrumEditViewOnItsDrumAndClosesIt)
{
    // The switch moves between two pairs of modes: 1 and 2 with one half shown, 3 and 4 with all
    // drums.
    for (bool all : { false, true })
    {
        hub.values[3205] = all ? 1.0f : 0.0f;
        make();
        view->setViewMode (all ? 3 : 1, -1);
        // Forgets what setViewMode() sent, so that the records below hold the click's messages
        // alone.
        recorder.seen.clear();
        hub.forget();
        view->getDrumView (5).getSelectSwitch().triggerClick();
        WidgetHub::pump();
        EXPECT_EQ (view->getViewMode(), all ? 4 : 2);
        ASSERT_FALSE (hub.changes.empty());
        EXPECT_EQ (hub.changes.back().id, 2497);
        // The parameter carries the drum in an encoded form, so it is turned back into an index
        // before comparing.
        EXPECT_EQ (KRMParameterIds::currentDrumFromValue (hub.changes.back().value), 5);
        EXPECT_EQ (sent (11), (std::vector<std::vector<int>> { { 5 } }));
        EXPECT_TRUE (view->getDrumView (5).isSelected()) << "the selected look follows 2497";
        EXPECT_TRUE (view->getDrumView (5).getEditState());
        view->getDrumView (5).getSelectSwitch().triggerClick();
        WidgetHub::pump();
        EXPECT_EQ (view->getViewMode(), all ? 3 : 1);
    }
    make();
    // The second argument is the drum to edit; the other tests pass -1 when there is none.
    view->setViewMode (2, 7);
    EXPECT_TRUE (view->getDrumView (7).getEditState());
    EXPECT_TRUE (view->getDrumView (7).isHighlighted());
    EXPECT_FALSE (view->getDrumView (6).getEditState());
}

TEST_F (Studio, AFoldedColumnsDrumsGoAfterTheSlideAndComeBackAtOnce)
{
    make();
    view->setViewMode (1, -1);
    view->getHeader (1).triggerClick(); // INSTRUMENTS 5-8 folds
    WidgetHub::pump();
    EXPECT_EQ (shownDrums(), range (0, 8)) << "still shown while the column slides";
    // Runs the message loop for 800 ms so the slide can finish. The drums are hidden at its end,
    // whereas unfolding shows them without a wait.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (800);
    EXPECT_EQ (shownDrums(), range (0, 4));
    view->getHeader (1).triggerClick();
    WidgetHub::pump();
    EXPECT_EQ (shownDrums(), range (0, 8));
    // Switching halves keeps the edit state.
    view->setViewMode (2, 3);
    view->setSecondHalf (true);
    EXPECT_EQ (view->getViewMode(), 2);
    EXPECT_EQ (shownDrums(), range (8, 16));
}

TEST_F (Studio, ThePadGridOfTheEmptyPagePlaysTheDrumUnderThePress)
{
    struct Case
    {
        int background, mode, x, y, drum;
    };
    // A drum of -1 means that the press must send nothing. Just background 3 has the grid, and it
    // plays in modes 0 and 1, where the second mode leaves the grid in the middle of the page.
    const Case cases[] = {
        { 3, 0, 10, 20, 0 },   // row 0: the division truncates toward zero
        { 3, 0, 560, 300, 11 },
        { 3, 1, 300, 30, 4 },  // the middle grid's second column
        { 3, 1, 180, 30, -1 },
        { 1, 0, 10, 30, -1 },  // only the pad-grid background plays
        { 3, 3, 10, 30, -1 },  // nor with drums shown
    };
    for (const auto& c : cases)
    {
        // A new page for each case, because the background is taken from the value set in make().
        make (c.background);
        view->setViewMode (c.mode, -1);
        recorder.seen.clear();
        hub.forget();
        pressAt (c.x, c.y);
        if (c.drum < 0)
        {
            EXPECT_TRUE (recorder.seen.empty()) << c.x << "," << c.y;
            continue;
        }
        // One press sends two messages: 6 carries the drum and the value 127, and 21 carries the
        // drum alone.
        EXPECT_EQ (sent (6), (std::vector<std::vector<int>> { { c.drum, 127 } })) << c.x << "," << c.y;
        EXPECT_EQ (sent (21), (std::vector<std::vector<int>> { { c.drum } })) << c.x << "," << c.y;
    }
}

TEST_F (Studio, TheRightClickMenuChoosesAndKeepsTheBackground)
{
    make (2);
    // The answer is queued before the press, because the menu opens during it. Choices count from
    // 1, so 3 is the third entry and also the background number stored in 2415.
    answers.then (3);
    pressAt (400, 200, true);
    ASSERT_EQ (answers.seen().size(), 1u);
    EXPECT_EQ (answers.seen()[0].menuItems, (juce::StringArray { "No Background", "Ostrovan", "Marlune" }));
    EXPECT_EQ (view->getBackground(), 3);
    ASSERT_EQ (hub.changes.size(), 1u);
    EXPECT_EQ (hub.changes[0].id, 2415);
    EXPECT_EQ (hub.changes[0].value, 3.0f);
    EXPECT_FALSE (hub.changes[0].notify);
    answers.then (0); // dismissed
    pressAt (400, 200, true);
    EXPECT_EQ (view->getBackground(), 3);
    // Still one change: dismissing the menu must not store the background again.
    EXPECT_EQ (hub.changes.size(), 1u);
}

TEST_F (Studio, APadHitFlashesItsBoxOnlyOnThePadGridBackground)
{
    // Taking the snapshot paints the page, and each paint lowers a drawn flash. Calling this is
    // therefore a step of the test as well as a reading.
    const auto boxPixel = [this] {
        return view->createComponentSnapshot (view->getLocalBounds(), true, 1.0f).getPixelAt (100, 60);
    };
    for (int background : { 1, 2, 3 })
    {
        make (background);
        view->setViewMode (0, -1);
        const auto before = boxPixel();
        auto* m = new VJGuiMessage (2, 0);
        m->ints[0] = 0;
        m->ints[1] = 100;
        hub.sendGuiMessage (6, m, true);
        // Read before the next paint, so the level is still full, although the message carried 100
        // and not 127.
        EXPECT_EQ (view->getFlashLevel (0), 1.0f);
        const auto during = boxPixel();
        EXPECT_EQ (during != before, background == 3) << background;
        // The level falls while the box is painted, from 1.0 to 0.9. On the other backgrounds the
        // box is not drawn, so the level stays at 1.0.
        EXPECT_NEAR (view->getFlashLevel (0), background == 3 ? 0.9f : 1.0f, 1e-5f) << "one tenth per paint";
    }
    // A note from the MIDI manager flashes its drum too, off as well as on,
    // while the page shows.
    view->noteActivity (62, false);
    // The page has not been made visible yet, so the note is ignored.
    EXPECT_EQ (view->getFlashLevel (2), 0.0f);
    view->setVisible (true);
    view->noteActivity (62, false);
    // Note 62 belongs to drum 2. The level is already one step down, with no snapshot taken in
    // between.
    EXPECT_NEAR (view->getFlashLevel (2), 0.9f, 1e-6f);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    // The flash timer repaints until every level is down.
    for (int i = 0; i < 15; ++i)
        view->createComponentSnapshot (view->getLocalBounds(), true, 1.0f);
    // At a tenth per paint, ten paints bring a full level to zero; the fifteen above leave some to
    // spare.
    EXPECT_EQ (view->getFlashLevel (0), 0.0f);
}

TEST_F (Studio, TheDrumIconPlaysByPressHeightAndTakesDropsFromOtherDrums)
{
    make();
    // A press at the top of a 32 pixel icon gives the full 127. The lowest row, 31, must stay
    // above 0 so that it still sounds; the upper bound of 8 leaves room for rounding.
    EXPECT_EQ (KRMMiniDrumView::velocityAt (0, 32), 127);
    EXPECT_GT (KRMMiniDrumView::velocityAt (31, 32), 0);
    EXPECT_LT (KRMMiniDrumView::velocityAt (31, 32), 8);

    auto& strip = view->getDrumView (3);
    auto& icon = strip.getDrumIcon();
    // Fixes the icon's height at 32, so that a press at y 0 is the topmost row and gives 127.
    icon.setBounds (7, 40, 32, 32);
    krmtest::Mouse mouse (icon);
    mouse.press ({}, { 10.0f, 0.0f });
    strip.mouseDown (mouse.event ({ 10.0f, 0.0f }, juce::ModifierKeys::leftButtonModifier)); // as the listener hears it
    EXPECT_EQ (sent (6).back(), (std::vector<int> { 3, 127 }));

    // The first and second arguments are the target and the dragged drum. The single message
    // expected below shows that the first drop sent nothing.
    strip.drumsDropped (3, 3, 2); // on itself: nothing
    strip.drumsDropped (3, 9, 3);
    WidgetHub::pump();
    EXPECT_EQ (sent (17), (std::vector<std::vector<int>> { { 3, 3, 9, 3 } }));
}

TEST_F (Studio, ThePageLeavesNoListenerBehind)
{
    const size_t before = hub.messenger().registrationCount();
    make();
    // Makes sure that the page did register something; otherwise the equal counts at the end would
    // prove nothing.
    EXPECT_GT (hub.messenger().registrationCount(), before);
    view.reset();
    EXPECT_EQ (hub.messenger().registrationCount(), before);
}
