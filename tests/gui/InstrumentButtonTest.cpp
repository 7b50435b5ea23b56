// The drum pad: velocity from the press height (or the fixed velocity),
// pressure while dragged and the release, all for the drum of the half
// shown and kept from press to release; the right-click "Edit" menu and the
// Ctrl-click learn bubble; the 50 ms blink and the edit lock; the drops it
// takes.
#include "MouseEvents.h"
#include "WidgetHub.h"
#include "gui/main/KRMInstrumentButton.h"
#include "gui/main/KRMInstrumentSelectSection.h"
#include "support/ScriptedDialogs.h"

#include <gtest/gtest.h>

using namespace VELTRUM;
using krmtest::GuiMessageLog;
using krmtest::WidgetHub;

namespace
{
constexpr int kSecondHalf = 2504, kFixedOn = 2417, kFixedValue = 2418, kCurrentDrum = 2497, kLock = 3160;

// The hub is declared first because the section and the logs are built on it; members are
// destroyed in reverse, so it outlives them all.
struct PadFixture
{
    WidgetHub hub;
    KRMInstrumentSelectSection section { &hub, nullptr, nullptr, nullptr };
    // Each log collects the messages of one id, one list of ints per message. For touches,
    // pressures and releases the first int is the drum.
    GuiMessageLog touches { hub, 6 }, pressures { hub, 23 }, releases { hub, 21 }, studio { hub, 11 }, drums { hub, 16 };

    KRMInstrumentButton& pad (int column) { return section.getPad (column); }
    void showSecondHalf()
    {
        // The pump delivers the change, so a test can rely on the new half as soon as this
        // returns.
        hub.hostChange (kSecondHalf, 1.0f);
        WidgetHub::pump();
    }
};

// Only the height varies in these tests; x stays at 45.
juce::Point<float> at (int y) { return { 45.0f, (float) y }; }
} // namespace

TEST (InstrumentButton, PressHeightGivesTheVelocityAndDragsThePressure)
{
    struct Case
    {
        int y, velocity;
    };
    // The loudest band at the top, silence in the lowest 15 pixels.
    for (const Case c : { Case { 0, 127 }, Case { 15, 127 }, Case { 45, 64 }, Case { 75, 2 }, Case { 76, 0 }, Case { 90, 0 } })
    {
        PadFixture f;
        krmtest::Mouse mouse (f.pad (0));
        mouse.press ({}, at (c.y));
        // A drag of no distance still reports the press position, so the pressure must equal the
        // velocity.
        mouse.dragBy (0.0f, 0.0f);
        mouse.release();
        // Fatal, because the next line indexes the first message.
        ASSERT_EQ (f.touches.sent.size(), 1u) << "y " << c.y;
        EXPECT_EQ (f.touches.sent[0], (std::vector<int> { 0, c.velocity })) << "y " << c.y;
        ASSERT_EQ (f.pressures.sent.size(), 1u);
        EXPECT_EQ (f.pressures.sent[0], (std::vector<int> { 0, c.velocity })) << "y " << c.y;
        EXPECT_EQ (f.releases.sent, (std::vector<std::vector<int>> { { 0 } }));
    }
}

TEST (InstrumentButton, FixedPadVelocityHoldsForPressesNotForDrags)
{
    PadFixture f;
    // Written straight into the hub without a notification, after the pad was built, so the
    // expected velocity depends on the pad reading them at the press.
    f.hub.values[kFixedOn] = 1.0f;
    f.hub.values[kFixedValue] = 0.5f;
    krmtest::Mouse mouse (f.pad (4));
    // By its height, y 80 would be silent. The fixed value gives 0.5 * 127 = 63.5, cut to 63,
    // while the drag to y 45 gives the 64 of the height, so the two sources cannot be confused.
    mouse.press ({}, at (80));
    mouse.dragBy (0.0f, -35.0f); // to y 45
    mouse.release();
    EXPECT_EQ (f.touches.sent, (std::vector<std::vector<int>> { { 4, 63 } }));
    EXPECT_EQ (f.pressures.sent, (std::vector<std::vector<int>> { { 4, 64 } }));
}

TEST (InstrumentButton, SecondHalfPlaysDrumsNineToSixteenInEveryMessage)
{
    PadFixture f;
    f.showSecondHalf();
    krmtest::ScriptedDialogs answers;
    // Queued before the right-click, which takes this answer when the menu opens.
    answers.then (KRMInstrumentButton::kEditItem);
    krmtest::Mouse mouse (f.pad (2));
    mouse.press ({}, at (45));
    mouse.dragBy (0.0f, 0.0f);
    mouse.release();
    mouse.press ({}, at (45), true); // "Edit"
    mouse.release();
    // Column 2 of the second half is drum 10, which the pad puts between the two arguments: { 7,
    // 10, 3 }.
    f.pad (2).soundDropped (7, 3);
    WidgetHub::pump();
    EXPECT_EQ (f.touches.sent[0][0], 10);
    EXPECT_EQ (f.pressures.sent[0][0], 10);
    EXPECT_EQ (f.releases.sent, (std::vector<std::vector<int>> { { 10 }, { 10 } })) << "a release after the menu too";
    EXPECT_EQ (f.drums.sent, (std::vector<std::vector<int>> { { 7, 10, 3 } }));
    EXPECT_EQ (f.studio.sent, (std::vector<std::vector<int>> { { 10 } }));
    // Choosing "Edit" also makes the drum current, with the lowest value that rounds to it: 9.5 /
    // 15 * 15 + 0.5 = 10. The next line checks that float rounding does not drop it to 9.
    EXPECT_NEAR (f.hub.values[kCurrentDrum], 9.5f / 15.0f, 1e-6f);
    EXPECT_EQ ((int) (f.hub.values[kCurrentDrum] * 15.0f + 0.5f), 10);
}

TEST (InstrumentButton, PadBuiltWhileTheSecondHalfShowsPlaysThatHalf)
{
    WidgetHub hub;
    // Set before the pad exists, so no change message can tell it: the constructor must read the
    // half itself, giving 3 + 8 = 11.
    hub.values[kSecondHalf] = 1.0f;
    KRMInstrumentButton pad (&hub, nullptr, 3);
    EXPECT_EQ (pad.getDrum(), 11);
}

TEST (InstrumentButton, TheReleaseEndsThePressedDrumWhenTheHalfChangesMeanwhile)
{
    PadFixture f;
    krmtest::Mouse mouse (f.pad (3));
    mouse.press ({}, at (30));
    f.showSecondHalf(); // from the controller, say, while the pad is held
    // Proves that the pad has really moved on to drum 11; otherwise the 3s expected below would
    // show nothing.
    ASSERT_EQ (f.pad (3).getDrum(), 11);
    mouse.dragBy (0.0f, 5.0f);
    mouse.release();
    EXPECT_EQ (f.touches.sent[0][0], 3);
    EXPECT_EQ (f.pressures.sent[0][0], 3);
    EXPECT_EQ (f.releases.sent, (std::vector<std::vector<int>> { { 3 } })) << "no note of drum 4 is left hanging";
}

TEST (InstrumentButton, CtrlClickLearnsTheTriggerNoteAndCtrlRightClickIsTheMenu)
{
    PadFixture f;
    krmtest::ScriptedDialogs answers; // the menu dismissed
    krmtest::Mouse mouse (f.pad (5));
    mouse.press (juce::ModifierKeys::ctrlModifier, at (40));
    mouse.release();
    EXPECT_EQ (f.hub.bubbles, (std::vector<std::string> { "note 2429" }));
    // Empties the hub's records, so the checks for no bubble and no change speak of the
    // right-click alone. The touches and releases logs run on and cover both clicks.
    f.hub.forget();
    mouse.press (juce::ModifierKeys::ctrlModifier, at (40), true);
    mouse.release();
    EXPECT_TRUE (f.hub.bubbles.empty());
    ASSERT_EQ (answers.seen().size(), 1u);
    EXPECT_EQ (answers.seen()[0].menuItems, juce::StringArray ("Edit"));
    EXPECT_TRUE (f.hub.changes.empty()) << "a dismissed menu changes nothing";
    EXPECT_TRUE (f.touches.sent.empty());
    // Both presses send their release, although neither played a note.
    EXPECT_EQ (f.releases.sent.size(), 2u);
}

TEST (InstrumentButton, BlinksStartFromTheStateBeforeAndTheLockHoldsThePadLit)
{
    WidgetHub hub;
    KRMInstrumentButton pad (&hub, nullptr, 0);
    ASSERT_FALSE (pad.getToggleState());
    // The trace: off, lit by the first blink, off by the second, which remembers lit and goes back
    // to it when the timer ends.
    pad.flash (true);
    EXPECT_TRUE (pad.getToggleState());
    EXPECT_TRUE (pad.isTimerRunning());
    pad.flash (true); // the second starts from the first one's state
    EXPECT_FALSE (pad.getToggleState());
    // Called by hand in place of waiting for the timer, which keeps the test independent of time.
    pad.timerCallback();
    EXPECT_TRUE (pad.getToggleState());
    EXPECT_FALSE (pad.isTimerRunning());
    pad.flash (false);
    pad.timerCallback();
    EXPECT_FALSE (pad.getToggleState()) << "a plain blink ends off";

    hub.hostChange (kLock, 1.0f);
    WidgetHub::pump();
    EXPECT_TRUE (pad.getToggleState());
    // While locked, neither a blink nor a drag leaving the pad may switch it off, and no timer may
    // start that would do so later.
    pad.flash (true);
    pad.itemDragExit ({ juce::var(), nullptr, {} });
    pad.fileDragExit ({});
    EXPECT_TRUE (pad.getToggleState());
    EXPECT_FALSE (pad.isTimerRunning());
}

TEST (InstrumentButton, SoundFilesAreTakenByNameAndHandedOnWithTheDrum)
{
    WidgetHub hub;
    KRMInstrumentButton pad (&hub, nullptr, 4);
    // Copies the ints and the path inside the callback and keeps no pointer to the message. A
    // message of another type is logged as "(no file)", so it fails the comparison instead of
    // crashing.
    struct FileLog : VJGuiMessageListener
    {
        std::vector<std::pair<std::vector<int>, juce::String>> seen;
        void handleGuiMessage (int, VJGuiMessage* m) override
        {
            auto* withFile = dynamic_cast<VJGuiMessageWithFile*> (m);
            seen.push_back ({ std::vector<int> (m->ints, m->ints + m->intCount),
                              withFile != nullptr ? withFile->file.getFullPathName() : "(no file)" });
        }
    } log;
    hub.addGuiMessageListener (19, &log);
    EXPECT_TRUE (pad.isInterestedInFileDrag ({ "/tmp/pads-a.wav" }));
    // One sound file among the dragged names is enough, and the case of the extension does not
    // matter.
    EXPECT_TRUE (pad.isInterestedInFileDrag ({ "/tmp/pads-a.AIFF", "/tmp/notes.txt" }));
    EXPECT_FALSE (pad.isInterestedInFileDrag ({ "/tmp/notes.txt" }));
    EXPECT_FALSE (pad.isInterestedInFileDrag ({}));
    // This drop must send nothing and the next one a single message, which is why one entry is
    // expected for two drops.
    pad.filesDropped ({ "/tmp/notes.txt" }, 10, 10);
    pad.filesDropped ({ "/tmp/pads-b.wav", "/tmp/pads-c.wav" }, 10, 10);
    WidgetHub::pump();
    // The log is a local destroyed before the hub, so it must be taken off the hub's list first.
    hub.removeGuiMessageListener (19, &log);
    ASSERT_EQ (log.seen.size(), 1u) << "only the first file, only a sound file";
    EXPECT_EQ (log.seen[0].first, (std::vector<int> { 4, 1 }));
    EXPECT_EQ (log.seen[0].second, "/tmp/pads-b.wav");
    EXPECT_FALSE (pad.getToggleState());
}
