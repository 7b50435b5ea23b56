// The MIDI-learn bubble on a real instrument: a controller moved while the
// bubble learns shows in it and then plays the parameter; the note bubble
// learns a pad's note; the number menu and close; placement beside its
// control, never above or below.
#include "gui/main/KRMEditorComponent.h"
#include "plugin/KRMAudioProcessor.h"
#include "presets/VeltrumFindFolder.h"
#include "support/ScriptedDialogs.h"
#include "tests/plugin/PluginTestSupport.h"

#include <gtest/gtest.h>

using namespace VELTRUM;

// Opens the real editor on a prepared processor, plays MIDI through it, and checks what the learn
// bubbles show and what the parameter then does. Audio blocks and the message loop take turns on
// the test's own thread: playUntil() processes a block, then lets the loop carry the result to the
// bubble. Button clicks and menu answers also arrive through the loop, so a short dispatch follows
// each of them. Deprecation warnings stay off down to the matching macro at the end.
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

namespace
{
// Used both to prepare the processor and to size the buffer, so the blocks played have the length
// it was prepared for.
constexpr int kHostBlock = 256;
constexpr int kDrumVolume = 39;
constexpr int kFirstPad = 2424;

struct LearnBubble : ::testing::Test
{
    std::unique_ptr<KRMAudioProcessor> processor;
    std::unique_ptr<juce::AudioProcessorEditor> window;
    // Points into window and owns nothing, so it is no longer valid once TearDown has reset the
    // window.
    KRMEditorComponent* editor = nullptr;
    juce::Component target;

    void SetUp() override
    {
        // Starts from an empty settings folder, so assignments stored by another run cannot
        // replace the "none" that a test expects at the beginning.
        krmtest::useFreshSettingsFolder ("learn-bubble");
        processor = krmtest::makePreparedProcessor (kHostBlock);
        ASSERT_NE (processor, nullptr);
        window.reset (processor->createEditor());
        editor = dynamic_cast<KRMEditorComponent*> (window.get());
        ASSERT_NE (editor, nullptr);
        target.setBounds (300, 300, 30, 30);
        // The editor does not take ownership of target, which is a plain member of the fixture and
        // outlives the window.
        editor->addAndMakeVisible (target);
    }
    void TearDown() override
    {
        // The editor refers to its processor, so it has to be deleted first.
        window.reset();
        processor.reset();
        VeltrumFindFolder::deleteInstance();
    }

    // Host blocks carrying one MIDI message each, with the message loop
    // between them, until done() or the time is up.
    template <typename Done>
    bool playUntil (const juce::MidiMessage& message, Done&& done)
    {
        juce::AudioBuffer<float> buffer (34, kHostBlock);
        const auto deadline = juce::Time::getMillisecondCounter() + 5000;
        // done() is asked before the first block, so nothing is played if the condition already
        // holds. The limit of 5 seconds keeps a failed learn from hanging the test run.
        while (! done() && juce::Time::getMillisecondCounter() < deadline)
        {
            juce::MidiBuffer midi;
            midi.addEvent (message, 0);
            processor->processBlock (buffer, midi);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        }
        // Asks once more, so a result that came with the very last block still counts.
        return done();
    }
};
} // namespace

TEST_F (LearnBubble, AControllerMovedWhileLearningShowsAndThenPlaysTheParameter)
{
    editor->showMidiCCBubble (kDrumVolume, &target);
    auto& settings = editor->getControllerBubble().getSettings();
    ASSERT_TRUE (editor->getControllerBubble().isVisible());
    EXPECT_EQ (settings.getValueLabel().getText(), "none");
    EXPECT_EQ (settings.getNameLabel().getText(), editor->getParameterName (kDrumVolume));

    settings.getLearnButton().triggerClick();
    // triggerClick() only posts the click; without this the button would still show its old text.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    EXPECT_EQ (settings.getLearnButton().getButtonText(), "Learning ...");

    // The bubble shows the controller's number, 7, and not the value 10 it was moved to.
    ASSERT_TRUE (playUntil (juce::MidiMessage::controllerEvent (1, 7, 10),
                            [&] { return settings.getValueLabel().getText() == "7"; }));
    EXPECT_EQ (settings.getLearnButton().getButtonText(), "Learn");
    EXPECT_FALSE (settings.getLearnButton().getToggleState());

    // Sends 100 this time, which is about 0.787 of the range. The 10 used for learning would be
    // about 0.079, so the earlier message cannot satisfy this check.
    EXPECT_TRUE (playUntil (juce::MidiMessage::controllerEvent (1, 7, 100), [&] {
        return std::abs (processor->getParameter (kDrumVolume) - 100.0f / 127.0f) < 0.01f;
    })) << "the learned controller plays the parameter: " << processor->getParameter (kDrumVolume);
}

TEST_F (LearnBubble, TheNoteBubbleLearnsAPadsNoteAndIgnoresOtherAssignments)
{
    editor->showMidiCCBubble (kDrumVolume, &target);
    auto& cc = editor->getControllerBubble().getSettings();
    // Opening the note bubble closes the controller bubble, yet the reference to that bubble's
    // settings stays usable, and the test goes on reading its label.
    editor->showMidiNoteBubble (kFirstPad + 3, &target);
    auto& note = editor->getNoteBubble().getSettings();
    ASSERT_TRUE (editor->getNoteBubble().isVisible());
    EXPECT_FALSE (editor->getControllerBubble().isVisible());
    // Remembered before learning starts, to show afterwards that the learned note 50 did not reach
    // the other bubble.
    const auto ccShown = cc.getValueLabel().getText();

    note.getLearnButton().triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    ASSERT_TRUE (playUntil (juce::MidiMessage::noteOn (1, 50, (juce::uint8) 100),
                            [&] { return note.getValueLabel().getText() == "50"; }));
    EXPECT_EQ (note.getLearnButton().getButtonText(), "Learn");
    EXPECT_EQ (cc.getValueLabel().getText(), ccShown) << "a note learned for a pad is not the controller bubble's";

    // Learning a pad's note leaves the drum-map model (parameter 2416).
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (editor->getParameter (2416), 0.0f);
}

TEST_F (LearnBubble, TheNumberMenuCloseAndEscapeChangeWhatTheyShould)
{
    editor->showMidiCCBubble (kDrumVolume, &target);
    auto& settings = editor->getControllerBubble().getSettings();
    struct Case
    {
        int menuItem; // the manager's menu: 1 "none", 2 + n the number n, 0 dismissed
        const char* shown;
    };
    // The cases share one bubble and depend on their order: item 66 sets number 64, dismissing the
    // menu must leave that 64 in place, and item 1 then clears it.
    for (const Case c : { Case { 2 + 64, "64" }, Case { 0, "64" }, Case { 1, "none" } })
    {
        SCOPED_TRACE (c.shown);
        krmtest::ScriptedDialogs answers;
        answers.then (c.menuItem);
        const juce::MouseEvent press (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f,
                                      0.0f, 0.0f, &settings.getValueLabel(), &settings.getValueLabel(),
                                      juce::Time::getCurrentTime(), {}, juce::Time::getCurrentTime(), 1, false);
        // The press goes straight to the label, with the label as both the event's component and
        // its origin, so no real pointer is involved.
        settings.getValueLabel().mouseDown (press);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        EXPECT_EQ (settings.getValueLabel().getText(), c.shown);
    }

    // Learning is deliberately still on when the bubble is closed, so both the button's text and
    // the manager's target have to be reset by the close itself.
    settings.getLearnButton().triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    settings.getCloseButton().triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    EXPECT_FALSE (editor->getControllerBubble().isVisible());
    EXPECT_EQ (settings.getLearnButton().getButtonText(), "Learn");
    auto* midi = dynamic_cast<VeltrumMidiManager*> (editor->getMidiManager());
    ASSERT_NE (midi, nullptr);
    EXPECT_EQ (midi->getControllerLearnTarget(), -1) << "closing cancels the learn";
}

TEST_F (LearnBubble, BesideItsControlNeverAboveOrBelow)
{
    struct Case
    {
        juce::Rectangle<int> control;
        int side;
        float tipX;
    };
    // The tip lies 2 pixels inside the edge that faces the control. On the control's left that is
    // the bubble's right edge, 210 - 2 = 208; on its right it is simply 2.
    const Case cases[] = {
        { { 880, 300, 30, 30 }, VJBubbleComponent::kSideLeft, 208.0f },  // near the right edge
        { { 10, 300, 30, 30 }, VJBubbleComponent::kSideRight, 2.0f },
        { { 200, 2, 200, 20 }, VJBubbleComponent::kSideRight, 2.0f },   // wide, at the top: still beside it
    };
    auto& bubble = editor->getControllerBubble();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.control.toString());
        // The control is moved before the bubble is shown, since the side is chosen from where the
        // control lies at that moment.
        target.setBounds (c.control);
        editor->showMidiCCBubble (kDrumVolume, &target);
        EXPECT_EQ (bubble.getSide(), c.side);
        EXPECT_FLOAT_EQ (bubble.getArrowTip().x, c.tipX);
        EXPECT_EQ (bubble.getBounds().getWidth(), 210);
        EXPECT_EQ (bubble.getSettings().getBounds().getWidth(), 174);
        // Hides the bubble so that the next case opens it anew for the moved control.
        editor->hideMidiCCBubble();
    }
}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE
