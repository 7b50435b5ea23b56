// The transport keys: play, pause and stop reach the instrument and are lit
// from the play state wherever it changes (the keys, the host, the
// controller); the record key's menu and Shift-click never switch recording.
#include "MouseEvents.h"
#include "PanelInstrument.h"
#include "WidgetHub.h"
#include "gui/main/KRMRecordButton.h"
#include "gui/main/KRMTransportSection.h"
#include "support/ScriptedDialogs.h"

#include <gtest/gtest.h>

using namespace VELTRUM;
using krmtest::WidgetHub;

namespace
{
constexpr int kPlayState = 2528, kRecord = 2527, kHostKind = 3159, kQuantized = 2381;

void click (juce::Button& b)
{
    b.triggerClick();
    WidgetHub::pump();
}

// The lit state of (stop, play).
std::pair<bool, bool> lit (const KRMTransportSection& t)
{
    // Paused is the pair with both false, since neither key is lit then.
    return { t.getStopButton()->getToggleState(), t.getPlayButton()->getToggleState() };
}

// Kernel message 2: one controller LED's new level.
void sendLed (VJGuiInterface& hub, int led, int level)
{
    // The second word packs 0x53, the number 2, the LED and its level into one byte each, from the
    // lowest up: LED 49 at level 1 gives 0x01310253.
    const int32_t slot[3] = { 8, 0x53 | (2 << 8) | (led << 16) | (level << 24), 0 };
    // The tests look at the keys straight after this call with no pump, so the message has to be
    // handled before it returns.
    hub.sendKernelMessage (2, new VJKernelMessage (slot), true);
}
} // namespace

TEST (TransportSection, PlayStopAndPauseWriteThePlayStateAndLightFromIt)
{
    struct Case
    {
        float before;
        const char* key;
        float written;
        std::pair<bool, bool> shown; // stop, play
    };
    const Case cases[] = {
        { 0.0f, "play", 1.0f, { false, true } },  // stopped: play starts
        { 1.0f, "play", 2.0f, { false, false } }, // playing: play pauses, both dark
        { 2.0f, "play", 1.0f, { false, true } },  // paused: play goes on
        { 1.0f, "stop", 0.0f, { true, false } },
        { 2.0f, "stop", 0.0f, { true, false } },
    };
    for (const auto& c : cases)
    {
        WidgetHub hub;
        // Set before the section is built, so the section starts from this state without any
        // change message. Play must then write 2 from 1, and 1 from either 0 or 2.
        hub.values[kPlayState] = c.before;
        KRMTransportSection section (&hub, nullptr, nullptr);
        click (std::string (c.key) == "play" ? (juce::Button&) *section.getPlayButton() : *section.getStopButton());
        // Fatal when it fails, because the lines below index the first change. A count of one also
        // rules out a second write caused by lighting the keys.
        ASSERT_EQ (hub.changes.size(), 1u) << c.key << " from " << c.before;
        EXPECT_EQ (hub.changes[0].id, kPlayState);
        EXPECT_EQ (hub.changes[0].value, c.written) << c.key << " from " << c.before;
        EXPECT_TRUE (hub.changes[0].notify);
        EXPECT_EQ (lit (section), c.shown) << c.key << " from " << c.before;
    }
}

TEST (TransportSection, FollowsThePlayStateAndThePlayLedWithoutSendingAnything)
{
    WidgetHub hub;
    KRMTransportSection section (&hub, nullptr, nullptr);
    EXPECT_EQ (lit (section), std::make_pair (true, false)) << "stopped at the start";
    // 1.9 must light play: the state is cut down to 1, not rounded to 2, which would leave both
    // keys dark.
    const std::pair<float, std::pair<bool, bool>> states[] = {
        { 1.0f, { false, true } }, { 2.0f, { false, false } }, { 0.0f, { true, false } }, { 1.9f, { false, true } },
    };
    for (const auto& [state, shown] : states)
    {
        hub.hostChange (kPlayState, state);
        WidgetHub::pump();
        EXPECT_EQ (lit (section), shown) << state;
    }
    // The play LED darkens play while playing; the next state lights it again.
    sendLed (hub, 50, 0);
    // The loop ended on 1.9, which counts as playing, so play was lit and only the LED message can
    // have darkened it.
    EXPECT_FALSE (section.getPlayButton()->getToggleState());
    sendLed (hub, 49, 1); // another LED: not this section's
    EXPECT_FALSE (section.getPlayButton()->getToggleState());
    sendLed (hub, 50, 255);
    EXPECT_TRUE (section.getPlayButton()->getToggleState());
    hub.hostChange (kPlayState, 2.0f);
    WidgetHub::pump();
    EXPECT_EQ (lit (section), std::make_pair (false, false));
    // Setting a key's light must not count as pressing it, or a change from the host would be
    // written back to the instrument.
    EXPECT_TRUE (hub.changes.empty()) << "mirroring never clicks";
}

TEST (TransportSection, SpaceAndBackspaceDriveItOnlyWithoutAHost)
{
    for (float kind : { 1.0f, 3.0f })
    {
        WidgetHub hub;
        // Kind 1 is the case without a host. The value has to be in the hub before the section is
        // built, because the shortcuts are decided then and not again.
        hub.values[kHostKind] = kind;
        KRMTransportSection section (&hub, nullptr, nullptr);
        const bool standalone = kind == 1.0f;
        EXPECT_EQ (section.getPlayButton()->isRegisteredForShortcut (juce::KeyPress (juce::KeyPress::spaceKey)), standalone);
        EXPECT_EQ (section.getStopButton()->isRegisteredForShortcut (juce::KeyPress (juce::KeyPress::backspaceKey)), standalone);
        // Stored value and message both say 1 now. For the run that began with 3 this is a real
        // change, and the shortcuts must still stay off.
        hub.values[kHostKind] = 1.0f;
        hub.hostChange (kHostKind, 1.0f);
        WidgetHub::pump();
        EXPECT_EQ (section.getPlayButton()->isRegisteredForShortcut (juce::KeyPress (juce::KeyPress::spaceKey)), standalone)
            << "a later host kind adds no key";
    }
}

TEST (TransportSection, RefreshReadsRecordAndPlayStateAndTheRegistrationsGoWithIt)
{
    WidgetHub hub;
    const auto before = hub.messenger().registrationCount();
    {
        // The inner block destroys the section, so the count after it shows whether anything
        // stayed registered.
        KRMTransportSection section (&hub, nullptr, nullptr);
        EXPECT_GT (hub.messenger().registrationCount(), before);
        // Put into the hub without a change message, so that only refresh can bring the two states
        // to the keys.
        hub.values[kRecord] = 1.0f;
        hub.values[kPlayState] = 1.0f;
        section.refresh();
        EXPECT_TRUE (section.getRecordButton()->getToggleState());
        EXPECT_EQ (lit (section), std::make_pair (false, true));
        EXPECT_TRUE (hub.changes.empty());
        // The caption of the record key sits on the section, centred over the key.
        auto* caption = section.getRecordButton()->getShortcutLabel();
        ASSERT_NE (caption, nullptr);
        EXPECT_EQ (caption->getParentComponent(), &section);
        EXPECT_EQ (caption->getText(), "RecQ/UnQ");
        EXPECT_NEAR (caption->getBounds().getCentreX(), section.getRecordButton()->getBounds().getCentreX(), 1);
        // Measured from the section, so the caption starts 6 pixels above its top edge.
        EXPECT_EQ (caption->getY(), -6);
    }
    EXPECT_EQ (hub.messenger().registrationCount(), before);
}

TEST (RecordButton, TheMenuChoosesQuantizingAndNeitherItNorShiftSwitchesRecording)
{
    struct Case
    {
        float quantized;
        int choice;               // menu item, 0 dismissed
        std::vector<float> sent;  // what reaches 2381
    };
    // Item 1 writes 1 and item 2 writes 0, but only when that differs from the current value: with
    // 1.0 stored, item 1 sends nothing.
    const Case cases[] = {
        { 0.0f, 1, { 1.0f } }, { 1.0f, 2, { 0.0f } },
        { 1.0f, 1, {} }, { 0.0f, 2, {} }, // the ticked item: nothing
        { 0.0f, 0, {} },
    };
    for (const auto& c : cases)
    {
        WidgetHub hub;
        hub.values[kQuantized] = c.quantized;
        KRMRecordButton button (&hub);
        krmtest::ScriptedDialogs answers;
        answers.then (c.choice);
        krmtest::Mouse mouse (button);
        mouse.press ({}, { -1.0f, -1.0f }, true);
        // A move of one pixel before the release must not open a second menu, which the count of
        // one below checks.
        mouse.dragBy (1.0f, 0.0f);
        mouse.release();
        WidgetHub::pump();
        ASSERT_EQ (answers.seen().size(), 1u);
        EXPECT_EQ (answers.seen()[0].menuItems, juce::StringArray ("Record quantized", "Record unquantized"));
        std::vector<float> sent;
        for (const auto& change : hub.changes)
        {
            EXPECT_EQ (change.id, kQuantized) << "recording itself never switches";
            sent.push_back (change.value);
        }
        EXPECT_EQ (sent, c.sent) << "quantized " << c.quantized << ", item " << c.choice;
        EXPECT_FALSE (button.getToggleState());
    }
    // A Shift-click, with a wobble of the pointer, is swallowed whole.
    WidgetHub hub;
    KRMRecordButton button (&hub);
    krmtest::Mouse mouse (button);
    mouse.press (juce::ModifierKeys::shiftModifier);
    mouse.dragBy (1.0f, 1.0f);
    mouse.release (juce::ModifierKeys::shiftModifier);
    WidgetHub::pump();
    EXPECT_TRUE (hub.changes.empty());
    EXPECT_FALSE (button.getToggleState());
}

//==============================================================================
using TransportOnInstrument = krmtest::PanelInstrument;

TEST_F (TransportOnInstrument, PlayStartsTheStartUpKitsPatternAndStopSilencesIt)
{
    KRMTransportSection section (hub.get(), nullptr, nullptr);
    // One section serves both rates, so the second pass also shows that it plays again after being
    // stopped.
    for (double sampleRate : { 48000.0, 96000.0 })
    {
        prepareAt (sampleRate);
        const double quiet = render (0.3); // stopped (at the second rate, a tail may still fade)

        click (*section.getPlayButton());
        // The click does not set the kernel's state at once, so this renders until the new state
        // has arrived. Reading the parameter straight away could still give the old one.
        ASSERT_TRUE (renderUntil ([&] { return parameter (kPlayState) == 1.0f; })) << "the kernel plays";
        const double playing = render (1.0);
        EXPECT_GT (playing, 1.0) << "the start-up kit's pattern sounds at " << sampleRate;
        // Relative to the quiet stretch, so a faint tail from the first rate is tolerated. With
        // quiet at 0 this limit is 0 too, and the check above supplies the real floor of 1.0.
        EXPECT_GT (playing, 1e4 * quiet) << "where nothing played before";
        EXPECT_EQ (lit (section), std::make_pair (false, true));

        click (*section.getStopButton());
        ASSERT_TRUE (renderUntil ([&] { return parameter (kPlayState) == 0.0f; }));
        // The result is thrown away, so that the decay of the last notes does not count in the
        // measurement after it.
        render (1.0); // the last notes ring out
        const double after = render (0.5);
        EXPECT_LT (after, playing * 1e-4) << "stopped, the pattern is silent at " << sampleRate;
        EXPECT_EQ (lit (section), std::make_pair (true, false));
    }
    // The record key switches the instrument's recording, and back.
    for (float recording : { 1.0f, 0.0f })
    {
        // One click per pass: the first turns recording on, the second off, which needs recording
        // to be off at the start.
        click (*section.getRecordButton());
        EXPECT_TRUE (renderUntil ([&] { return parameter (kRecord) == recording; })) << "record " << recording;
        EXPECT_EQ (section.getRecordButton()->getToggleState(), recording != 0.0f);
    }
}

TEST_F (TransportOnInstrument, TheKeysFollowTheHostsAndTheControllersTransport)
{
    KRMTransportSection section (hub.get(), nullptr, nullptr);
    // The controller's play key: play, then pause, then its stop key.
    struct Step
    {
        int code;
        float state;
        std::pair<bool, bool> shown;
    };
    // Code 50 comes twice and toggles: from 0 it starts, from 1 it pauses. Code 51 then gives 0,
    // so the host part below begins with the transport stopped.
    const Step steps[] = { { 50, 1.0f, { false, true } }, { 50, 2.0f, { false, false } }, { 51, 0.0f, { true, false } } };
    for (const auto& s : steps)
    {
        processor->queueControllerEvent (2, kPlayState, 0x90 | (s.code << 16), 0);
        // Kernel first, keys second: two waits tell a state that never changed from one the
        // section did not show.
        ASSERT_TRUE (renderUntil ([&] { return parameter (kPlayState) == s.state; })) << s.code;
        ASSERT_TRUE (renderUntil ([&] { return lit (section) == s.shown; }, 2000)) << "controller key " << s.code << " to " << s.state;
    }
    // The host's transport, followed: its start plays, its stop pauses.
    krmtest::HostPlayHead head;
    // The processor keeps only a pointer to this local head, hence the reset to nullptr at the
    // end.
    processor->setPlayHead (&head);
    hub->changeParameter (2, 2408, 1.0f, false, false, false);
    head.playing = true;
    ASSERT_TRUE (renderUntil ([&] { return parameter (kPlayState) == 1.0f && lit (section) == std::make_pair (false, true); }))
        << "the host started";
    head.playing = false;
    // A host stop gives 2, not the 0 of the controller's stop key, so both keys go dark and stop
    // does not light.
    ASSERT_TRUE (renderUntil ([&] { return parameter (kPlayState) == 2.0f && lit (section) == std::make_pair (false, false); }))
        << "the host stopped";
    processor->setPlayHead (nullptr);
}
