// The editor on a real processor: its hub's message ownership and delivery,
// parameter changes through the UI event manager, the bubble rules, the
// window's size limits, and opening and closing it with everything it
// registered let go again while the instrument plays on.
#include "gui/main/KRMContentComponent.h"
#include "gui/main/KRMEditorComponent.h"
#include "kernel/KRMDrumNotes.h"
#include "kernel/KRMKernelEventDispatcher.h"
#include "plugin/KRMAudioProcessor.h"
#include "plugin/KRMLoadUndoActions.h"
#include "platform/KRMDialogs.h"
#include "gui/widgets/KRMDialogLookAndFeel.h"
#include "gui/widgets/KRMLookAndFeel.h"
#include "presets/VeltrumFindFolder.h"
#include "support/DrumPatch.h"
#include "support/RealtimeChecks.h"
#include "support/ScriptedDialogs.h"
#include "plugin/KRMProjectOperations.h"
#include "presets/KRMPreset.h"
#include "tests/plugin/PluginTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace VELTRUM;

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

namespace
{
constexpr int kHostBlock = 256;
// The volumes of the drums follow one another from this id: drum 0 has 39, drum 3 has 39 + 3 = 42.
constexpr int kDrumVolume = 39;

// Lets posted messages and changes arrive. Tests check before this call what must happen at once,
// and after it what may come later.
void pump() { juce::MessageManager::getInstance()->runDispatchLoopUntil (20); }

// A message that counts how many of its kind are alive.
struct CountedMessage : VJGuiMessage
{
    // Shows who deleted a message: above 0 after delivery is a leak, below 0 a message deleted
    // twice.
    static int alive;
    CountedMessage() : VJGuiMessage (1, 0) { ++alive; }
    ~CountedMessage() override { --alive; }
};
int CountedMessage::alive = 0;

// Writes down what arrives, in order, with value changes and state changes kept apart so that a
// test can tell which of the two operations was called.
struct Recorder : VJParameterListener, VJGuiMessageListener
{
    std::vector<std::pair<int, float>> changed, stateChanged;
    std::vector<std::vector<int>> received;
    int messages = 0;
    void parameterChanged (int id, float value) override { changed.emplace_back (id, value); }
    void parameterStateChanged (int id, float value) override { stateChanged.emplace_back (id, value); }
    // The numbers are copied out, because the message is deleted after delivery. The id comes
    // first: message 0 carrying a 3 is recorded as { 0, 3 }, and one without numbers as its id
    // alone.
    void handleGuiMessage (int id, VJGuiMessage* m) override
    {
        ++messages;
        std::vector<int> r { id };
        r.insert (r.end(), m->ints, m->ints + m->intCount);
        received.push_back (r);
    }
};

// A drum's note over host blocks whose memory is made beforehand, so that
// the render itself may be counted; answers the main pair's energy.
struct NotePlayer
{
    juce::AudioBuffer<float> buffer { 34, kHostBlock };
    juce::MidiBuffer midi;
    // Reserves the event memory here, because addEvent() would otherwise allocate inside a render
    // that is being counted.
    NotePlayer() { midi.ensureSize (256); }
    // The note starts in block 0 and ends in block 8, and the other blocks catch its tail: 24
    // blocks of 256 are 6144 samples. The squares of channel 0 are summed, so the result is 0 for
    // silence and above 0 for any sound.
    double play (KRMAudioProcessor& p, int blocks = 24)
    {
        double energy = 0.0;
        for (int b = 0; b < blocks; ++b)
        {
            // Without this the note of the block before would be sent again in each block.
            midi.clear();
            if (b == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, drumnotes::noteOfDrum (0), (juce::uint8) 110), 0);
            if (b == 8)
                midi.addEvent (juce::MidiMessage::noteOff (1, drumnotes::noteOfDrum (0)), 0);
            buffer.clear();
            p.processBlock (buffer, midi);
            for (int i = 0; i < kHostBlock; ++i)
                energy += (double) buffer.getSample (0, i) * buffer.getSample (0, i);
        }
        return energy;
    }
    // Until the kit is in the kernel and every block's memory is made.
    void warmUp (KRMAudioProcessor& p)
    {
        // 172 blocks are 44032 samples without a note. After them one note is played and its
        // energy dropped, so that memory made for a first note is not counted later either.
        for (int b = 0; b < 172; ++b)
        {
            midi.clear();
            p.processBlock (buffer, midi);
        }
        play (p);
    }
};

// Owns a processor and the editor made from it. window holds the editor and editor points to the
// same object as its real type; a null editor means closed, and tests rely on that to decide
// whether to open it again.
struct Editor : ::testing::Test
{
    std::unique_ptr<KRMAudioProcessor> processor;
    std::unique_ptr<juce::AudioProcessorEditor> window;
    KRMEditorComponent* editor = nullptr;

    void SetUp() override
    {
        krmtest::useFreshSettingsFolder ("editor");
        processor = krmtest::makePreparedProcessor (kHostBlock);
        ASSERT_NE (processor, nullptr);
        open();
    }
    void open()
    {
        ASSERT_TRUE (processor->hasEditor());
        window.reset (processor->createEditor());
        // The host's view of the editor is the base class; a failed cast gives null and stops the
        // test at the next line.
        editor = dynamic_cast<KRMEditorComponent*> (window.get());
        ASSERT_NE (editor, nullptr);
    }
    void close()
    {
        // Deletes the editor first and then clears the second pointer to it, so nobody can use it
        // after closing. Calling this twice does no harm.
        window.reset();
        editor = nullptr;
    }
    void TearDown() override
    {
        // An editor has to be gone before its processor is. Tests that closed it themselves pass
        // through here as well.
        close();
        processor.reset();
        VeltrumFindFolder::deleteInstance();
    }
};
} // namespace

TEST_F (Editor, AMessageWithoutListenersOrWhoseListenerLeftIsDeletedUndelivered)
{
    Recorder recorder;
    constexpr int kLonelyId = 77, kLeftId = 78;
    // Sending hands the message over, whether it is delivered within the call (true) or posted
    // (false). With nobody listening it still has to be deleted, at once in the first case and
    // after the message loop ran in the second.
    editor->sendGuiMessage (kLonelyId, new CountedMessage(), true);
    EXPECT_EQ (CountedMessage::alive, 0) << "sent at once to nobody";
    editor->sendGuiMessage (kLonelyId, new CountedMessage(), false);
    pump();
    EXPECT_EQ (CountedMessage::alive, 0) << "posted to nobody";

    editor->addGuiMessageListener (kLeftId, &recorder);
    editor->sendGuiMessage (kLeftId, new CountedMessage(), false);
    // The listener leaves between posting and delivery. Listeners are therefore looked up when the
    // message is delivered; a list made at posting time would call one that may no longer exist.
    editor->removeGuiMessageListener (kLeftId, &recorder);
    pump();
    EXPECT_EQ (recorder.messages, 0);
    EXPECT_EQ (CountedMessage::alive, 0);

    editor->addGuiMessageListener (kLeftId, &recorder);
    // The counterpart: with the listener still there the same message arrives once and is deleted
    // afterwards.
    editor->sendGuiMessage (kLeftId, new CountedMessage(), false);
    pump();
    editor->removeGuiMessageListener (kLeftId, &recorder);
    EXPECT_EQ (recorder.messages, 1);
    EXPECT_EQ (CountedMessage::alive, 0);
}

TEST_F (Editor, AStateBroadcastReachesOnlyTheStateOperationOfTheReducedId)
{
    Recorder recorder;
    editor->addParameterListener (57, &recorder);
    // Ids from the offset up carry state changes. The offset is taken off before delivery, so the
    // listener for 57 gets 57 through parameterStateChanged() and nothing through
    // parameterChanged(), for both values of the last argument.
    editor->broadcastParameterChange (VJParameterMessenger::kStateIdOffset + 57, 0.25f, true);
    editor->broadcastParameterChange (VJParameterMessenger::kStateIdOffset + 57, 0.5f, false);
    pump();
    // The recorder lives on the stack and ends before the editor, so it must not stay registered.
    editor->removeParameterListener (57, &recorder);
    EXPECT_TRUE (recorder.changed.empty());
    EXPECT_EQ (recorder.stateChanged, (std::vector<std::pair<int, float>> { { 57, 0.25f }, { 57, 0.5f } }));
}

TEST_F (Editor, EveryChangeKindSetsTheValueAndComesBackPostedAfterTheCall)
{
    Recorder recorder;
    editor->addParameterListener (kDrumVolume, &recorder);
    for (int kind : { 0, 1, 2 })
    {
        SCOPED_TRACE (kind);
        recorder.changed.clear();
        // Gives 0.1, 0.3 and 0.5 for the three kinds. They differ so that a value left from the
        // round before cannot pass, and the last is the one the kernel is asked for at the end.
        const float value = 0.1f + 0.2f * (float) kind;
        editor->changeParameter (kind, kDrumVolume, value, true, false, false);
        EXPECT_FLOAT_EQ (editor->getUIEventManager()->getParameter (kDrumVolume), value);
        // The value is already stored, but the listeners hear of it later. A listener that changes
        // a parameter is thus never called from inside its own change.
        EXPECT_TRUE (recorder.changed.empty()) << "not during the call";
        pump();
        EXPECT_EQ (recorder.changed, (std::vector<std::pair<int, float>> { { kDrumVolume, value } }));
    }
    editor->removeParameterListener (kDrumVolume, &recorder);
    EXPECT_TRUE (krmtest::runHostUntil (*processor, kHostBlock, [&] {
        // The tolerance is one step of a 7-bit value, about 0.008, as the value may be rounded on
        // its way to the kernel.
        return std::abs (processor->getParameter (kDrumVolume) - 0.5f) < 1.0f / 127.0f;
    }, 5000)) << "the kernel takes the last change";
}

TEST_F (Editor, OneBubbleInFrontTheLearnBubblesFirst)
{
    juce::Component target;
    target.setBounds (100, 200, 40, 40);
    editor->addAndMakeVisible (target);
    // An id no parameter has: no name, no text.
    constexpr int kNameless = 5000;
    ASSERT_TRUE (editor->getParameterName (kNameless).isEmpty());

    struct Shown
    {
        // The four bubbles are compared as a whole, so a case also fails when a bubble it does not
        // mention is showing.
        bool text, value, controller, note;
        bool operator== (const Shown& o) const
        {
            return text == o.text && value == o.value && controller == o.controller && note == o.note;
        }
    };
    struct Case
    {
        // The text and the bound id are checked even when their bubbles are hidden, because a
        // refused or hidden bubble must not keep or take over the wrong one.
        const char* what;
        std::function<void (KRMEditorComponent&, juce::Component&)> act;
        Shown shown;
        juce::String text;
        int valueId;
    };
    // The rules behind the rows: while a learn bubble shows, for a controller or a note, it
    // refuses the text and value bubbles. Opening one closes the other learn bubble and the value
    // bubble but leaves an open text bubble alone. An id of -1 means that the value bubble is
    // bound to no parameter.
    const Case cases[] = {
        { "text bubble while the note bubble shows: nothing changes, not even the text",
          [] (auto& e, auto& t) { e.showTextBubble ("before", &t); e.hideTextBubble(); e.showMidiNoteBubble (2424, &t); e.showTextBubble ("after", &t); },
          { false, false, false, true }, "", -1 },
        { "value bubble while the controller bubble shows is refused",
          [] (auto& e, auto& t) { e.showMidiCCBubble (kDrumVolume, &t); e.showParameterBubble (kDrumVolume, &t); },
          { false, false, true, false }, "", -1 },
        { "a nameless parameter's value bubble stays hidden but bound",
          [] (auto& e, auto& t) { e.showParameterBubble (kNameless, &t); },
          { false, false, false, false }, "", kNameless },
        { "hiding the value bubble unbinds it",
          [] (auto& e, auto& t) { e.showParameterBubble (kDrumVolume, &t); e.hideParameterBubble(); },
          { false, false, false, false }, "", -1 },
        { "the controller bubble for the pad mode changes nothing at all",
          [] (auto& e, auto& t) { e.showParameterBubble (kDrumVolume, &t); e.showMidiCCBubble (2505, &t); },
          { false, true, false, false }, "", kDrumVolume },
        { "the controller bubble for -1 only closes the value and note bubbles",
          [] (auto& e, auto& t) { e.showMidiNoteBubble (2424, &t); e.showParameterBubble (kDrumVolume, &t); e.showMidiCCBubble (-1, &t); },
          { false, false, false, false }, "", -1 },
        { "a learn bubble leaves the text bubble and closes the value bubble",
          [] (auto& e, auto& t) { e.showTextBubble ("kept", &t); e.showParameterBubble (kDrumVolume, &t); e.showMidiCCBubble (kDrumVolume, &t); },
          { true, false, true, false }, "kept", -1 },
        { "one learn bubble closes the other",
          [] (auto& e, auto& t) { e.showMidiCCBubble (kDrumVolume, &t); e.showMidiNoteBubble (2425, &t); },
          { false, false, false, true }, "", -1 },
        { "the text bubble closes both learn bubbles once they are hidden",
          [] (auto& e, auto& t) { e.showMidiCCBubble (kDrumVolume, &t); e.hideMidiCCBubble(); e.showTextBubble ("shown", &t); },
          { true, false, false, false }, "shown", -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.act (*editor, target);
        const Shown shown { editor->getTextBubble().isVisible(), editor->getParameterBubble().isVisible(),
                            editor->getControllerBubble().isVisible(), editor->getNoteBubble().isVisible() };
        EXPECT_TRUE (shown == c.shown) << "text " << shown.text << ", value " << shown.value << ", controller "
                                       << shown.controller << ", note " << shown.note;
        EXPECT_EQ (editor->getTextBubble().getText(), c.text);
        EXPECT_EQ (editor->getParameterBubble().getParameterId(), c.valueId);
        // The cases share one editor, so all four bubbles are put away after each. Hiding also
        // clears the text and unbinds the id, which the next case's expected "" and -1 depend on.
        for (auto hide : { &KRMEditorComponent::hideTextBubble, &KRMEditorComponent::hideParameterBubble,
                           &KRMEditorComponent::hideMidiCCBubble, &KRMEditorComponent::hideMidiNoteBubble })
            (editor->*hide)();
    }
}

TEST_F (Editor, WithoutAPreferenceSetPropertiesAnswerTheirDefaults)
{
    // Both values differ from the defaults asked for below, so getting 1000 and "yes" proves that
    // nothing was stored.
    editor->setIntProperty ("VelPopupDelayTime", 5);
    editor->setProperty ("VelEditShowPopupOnClic", "no");
    EXPECT_EQ (editor->getIntProperty ("VelPopupDelayTime", 1000), 1000);
    EXPECT_EQ (editor->getProperty ("VelEditShowPopupOnClic", "yes"), "yes");
}

TEST_F (Editor, OpensAt920WideAndItsHeightStaysBetween600AndToolbarAndContent)
{
    EXPECT_EQ (editor->getWidth(), KRMEditorComponent::kInitialWidth);
    EXPECT_EQ (editor->getViewport().getName(), "MainWindowViewport");
    auto* content = editor->getContent();
    ASSERT_NE (content, nullptr);
    EXPECT_EQ (editor->getHeight(), KRMEditorComponent::kToolbarHeight + content->getHeight())
        << "taller than toolbar and content, it shrinks to them";
    EXPECT_EQ (editor->getConstrainer().getMinimumHeight(), KRMEditorComponent::kMinimumHeight);

    // The maximum height follows the content: 900 gives the toolbar plus 900 once the limits are
    // updated.
    content->setSize (content->getWidth(), 900);
    editor->updateSizeLimits();
    EXPECT_EQ (editor->getConstrainer().getMaximumHeight(), KRMEditorComponent::kToolbarHeight + 900);
    content->setSize (content->getWidth(), 640);
    editor->updateSizeLimits();
    // With the content down to 640 the window would be taller than its new maximum, so updating
    // the limits also has to pull the window itself down.
    EXPECT_EQ (editor->getHeight(), KRMEditorComponent::kToolbarHeight + 640);
    // The processor is told of the size the window really has, after the limits were applied.
    EXPECT_EQ (processor->getLastEditorSize(), (std::array<int, 2> { { editor->getWidth(), editor->getHeight() } }));
}

TEST_F (Editor, ClosingLetsEveryRegistrationGoAndASecondOpenWorksWhileTheInstrumentPlays)
{
    // Belongs to the processor, so it can still be asked after the editor has closed.
    auto* dispatcher = processor->getKernelEventDispatcher();
    ASSERT_NE (dispatcher, nullptr);
    // A kit whose drum 1 sounds.
    krmtest::patchAnalogDrumImage (*processor->getChunkManager()->getProgramPreset (1));
    processor->pushInstrumentToKernel();
    // The kit goes to the kernel while host blocks run, so the blocks have to keep coming until it
    // has arrived; a note played earlier could be silent.
    ASSERT_TRUE (krmtest::runHostUntil (*processor, kHostBlock, [&] { return processor->isInstrumentInKernel(); }, 10000));
    NotePlayer player;
    // Done outside the counted scope, so that memory made once at the start does not count against
    // the audio path.
    player.warmUp (*processor);
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE (round);
        // Round 0 uses the editor from SetUp; rounds 1 and 2 open a new one on the same processor,
        // which fails if the last closing left something registered.
        if (editor == nullptr)
            open();
        // The editor has several base classes that can lie at different addresses, so the cast
        // picks the part that was registered.
        EXPECT_EQ (dispatcher->getGuiInterface(), static_cast<KernelEventGuiInterface*> (editor));
        EXPECT_EQ (processor->getOpenHub(), static_cast<VJGuiInterface*> (editor));
        EXPECT_EQ (processor->getFilterManager (0)->getParameterReader(), static_cast<VJGuiInterface*> (editor));
        EXPECT_TRUE (processor->getKernel()->isEditorOpen());

        // The audio path with the editor open stays real-time safe and sounds.
        {
            krmtest::RealtimeScope scope;
            // The reading of the output is counted along with the render, but it only sums samples
            // and allocates nothing.
            const double energy = player.play (*processor);
            EXPECT_REALTIME_SAFE (scope);
            EXPECT_GT (energy, 0.0);
        }

        close();
        // Checked straight after closing, before the message loop runs: the registrations must be
        // gone by the time the editor is deleted, not some time later.
        EXPECT_EQ (dispatcher->getGuiInterface(), nullptr);
        EXPECT_EQ (processor->getOpenHub(), nullptr);
        EXPECT_EQ (processor->getFilterManager (0)->getParameterReader(), nullptr);
        EXPECT_FALSE (processor->getKernel()->isEditorOpen());
        // Messages still on their way to the closed editor get their turn now, with nobody left to
        // receive them.
        pump();
        EXPECT_GT (player.play (*processor), 0.0) << "closed";
    }
}

TEST_F (Editor, AViewRequestOpensTheLowerScreenScrolledToItsBottom)
{
    auto* content = editor->getContent();
    // The content is made much taller than the window of 700, so that the viewport has something
    // to scroll.
    content->setSize (content->getWidth(), 1100);
    editor->updateSizeLimits();
    editor->setSize (editor->getWidth(), 700);
    editor->parameterChanged (3204, 5.0f);
    // The lower screen opens below the main panel, and the content grows by it.
    EXPECT_GT (content->getHeight(), 1100);
    // The lowest position a viewport can take: the height of the content less the part that is
    // visible.
    EXPECT_EQ (editor->getViewport().getViewPositionY(), content->getHeight() - editor->getViewport().getHeight());
    editor->parameterChanged (3204, 0.0f);
    // Read after the lower screen has opened, as it is the position the viewport must have in the
    // layout of that moment.
    const int mainPanelTop = editor->getContentComponent()->getMainPanelTop();
    EXPECT_EQ (editor->getViewport().getViewPositionY(), mainPanelTop);
    editor->parameterChanged (3204, 9.0f);
    EXPECT_EQ (editor->getViewport().getViewPositionY(), mainPanelTop) << "other values do nothing";
}

TEST_F (Editor, UndoActionsReachTheOpenEditorsViewsAndNothingOnceItClosed)
{
    auto* owner = processor->getUndoOwner();
    ASSERT_NE (owner, nullptr);
    constexpr int kSongEntryView = 3208;
    // The open round has to come first, since the second one closes the editor for good.
    for (bool open : { true, false })
    {
        SCOPED_TRACE (open ? "open" : "closed");
        if (! open)
            close();
        Recorder recorder;
        // Null in the second round. The same calls are made to the undo owner then, and the check
        // is that they pass quietly with no editor to reach.
        VJGuiInterface* hub = editor;
        if (hub != nullptr)
        {
            for (int id : { 0, 1 })
                hub->addGuiMessageListener (id, &recorder);
            hub->addParameterListener (kSongEntryView, &recorder);
        }
        EXPECT_EQ (owner->isEditorOpen(), open);
        // The pattern call must arrive as message 0 with the number 3 and the song chain call as
        // message 1 without numbers. The other two must add nothing under these ids.
        owner->sendPatternDataChanged (3);
        owner->sendSongChainChanged();
        owner->setEditorParameter (kSongEntryView, 17.0f, false);
        owner->refreshCurrentPreset (2);
        pump();
        if (hub != nullptr)
        {
            for (int id : { 0, 1 })
                hub->removeGuiMessageListener (id, &recorder);
            hub->removeParameterListener (kSongEntryView, &recorder);
            EXPECT_EQ (recorder.received, (std::vector<std::vector<int>> { { 0, 3 }, { 1 } }));
            EXPECT_EQ (recorder.changed, (std::vector<std::pair<int, float>> { { kSongEntryView, 17.0f } }));
            EXPECT_EQ (editor->getParameter (kSongEntryView), 17.0f);
        }
    }
}

TEST_F (Editor, TheSaveACopyQuestionIsAskedThroughTheOpenEditorOnly)
{
    auto* operations = processor->getProjectOperations();
    auto* preset = dynamic_cast<KRMPreset*> (processor->getFilterManager (0)->getCurrentPreset());
    ASSERT_NE (operations, nullptr);
    ASSERT_NE (preset, nullptr);
    auto sample = platform::processTempFolder().getChildFile ("editor-sample.wav");
    ASSERT_TRUE (sample.replaceWithText ("a file is enough to ask"));
    // A drum whose sample is an existing file outside the project, marked as not packed, is what
    // gives the save something to ask about.
    preset->setDrumAttribute (2, "SAMPLE_PATH_0", sample.getFullPathName(), false);
    preset->setDrumAttribute (2, "SAMPLE_PACKED_0", "False", false);
    constexpr int kCopySamples = KRMProjectOperations::kCopySamplesPreference;

    for (bool open : { true, false })
    {
        SCOPED_TRACE (open ? "open" : "closed");
        if (! open)
            close();
        // Set again in each round, because the answer in the first turns the 2 (ask) into 1
        // (always). Without that the closed round would be silent for the wrong reason.
        processor->getUIEventManager()->setParameter (kCopySamples, 2.0f, false, false, true, false, true, false, true);
        krmtest::ScriptedDialogs answers;
        answers.then (0, {}, true); // "Yes", and "Don't ask me again"
        operations->saveCurrentProject();
        pump();
        const auto seen = answers.seen();
        if (open)
        {
            // Other boxes may follow during the save, so at least one is required and the first
            // has to be the question.
            ASSERT_GE (seen.size(), 1u);
            EXPECT_EQ (seen[0].title, "Save a copy?");
            EXPECT_EQ (processor->getUIEventManager()->getParameter (kCopySamples), 1.0f) << "always, from now on";
        }
        else
        {
            EXPECT_TRUE (seen.empty()) << "nobody to ask";
            // With no editor the save must not take the missing answer for a choice; the
            // preference stays at ask.
            EXPECT_EQ (processor->getUIEventManager()->getParameter (kCopySamples), 2.0f);
        }
        // Saving may go on after the call. The next round, and the end of the test, have to wait
        // until the library has finished with the processor.
        krmtest::runMessagesUntil ([&] { return krmtest::libraryIdle (*processor); }, 5000);
    }
}

TEST_F (Editor, TheViewsTakeTheCurrentProjectAgainAfterAnUndoAndAfterADrumLoad)
{
    auto* current = processor->getFilterManager (0)->getCurrentPreset();
    ASSERT_NE (current, nullptr);
    const std::pair<const char*, std::function<void()>> cases[] = {
        { "an undo of a drum load", [&] { processor->getUndoOwner()->refreshCurrentPreset (2); } },
        { "drums changed by a load", [&] { processor->getUIEventManager()->presetFilterManagerChanged (13, 2, -1); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.first);
        // Taken away first, so that finding the project again proves that the step handed it over.
        // It is checked without running the message loop, so this has to happen within the call.
        editor->setCurrentPreset (nullptr);
        c.second();
        EXPECT_EQ (editor->getCurrentPreset(), current);
    }
}

TEST_F (Editor, ADrumsBaseValuesAreSentAgainToTheKernelAndTheViews)
{
    constexpr int kDrum = 3, kVolume = kDrumVolume + kDrum;
    Recorder recorder;
    editor->addParameterListener (kVolume, &recorder);
    // Stored only: the kernel still has the old value.
    editor->setParameterValue (kVolume, 0.25f, false, false, false, false);
    // Sends what is stored to both sides: the listeners, seen in the recorder, and the kernel,
    // checked last.
    editor->resendDrumBaseValues (kDrum);
    pump();
    editor->removeParameterListener (kVolume, &recorder);
    // Exactly one entry: storing the value reported nothing, and the resend reported this drum's
    // volume once.
    EXPECT_EQ (recorder.changed, (std::vector<std::pair<int, float>> { { kVolume, 0.25f } }));
    EXPECT_TRUE (krmtest::runHostUntil (*processor, kHostBlock, [&] {
        return std::abs (processor->getParameter (kVolume) - 0.25f) < 1.0f / 127.0f;
    }, 5000)) << processor->getParameter (kVolume);
}

TEST_F (Editor, AlertsTakeTheDialogLookWhileAnEditorLives)
{
    ASSERT_NE (KRMDialogLookAndFeel::getInstance(), nullptr);
    EXPECT_EQ (platform::dialogs::getDefaultLookAndFeel(), KRMDialogLookAndFeel::getInstance());
    close();
    // The dialogs keep a pointer to their default look, so it has to be cleared when the look goes
    // with the last editor; a box opened later would otherwise draw with a deleted look.
    EXPECT_EQ (platform::dialogs::getDefaultLookAndFeel(), nullptr);
    EXPECT_EQ (KRMDialogLookAndFeel::getInstance(), nullptr);
}

TEST_F (Editor, TwoInstancesEditorsShareTheLooksUntilTheLastOneCloses)
{
    auto second = krmtest::makePreparedProcessor (kHostBlock);
    ASSERT_NE (second, nullptr);
    std::unique_ptr<juce::AudioProcessorEditor> other (second->createEditor());
    ASSERT_NE (other, nullptr);
    // Remembered for comparison. After the last editor has closed it points to nothing usable, and
    // the final check compares the address without following it.
    const auto* mainLook = KRMLookAndFeel::getInstance();
    ASSERT_NE (mainLook, nullptr);

    // Closing the editor that came first is the harder order: looks that belonged to it, and not
    // to the editors together, would now be gone.
    close(); // the first instance's editor goes first
    EXPECT_EQ (KRMLookAndFeel::getInstance(), mainLook);
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), mainLook);
    auto* otherEditor = dynamic_cast<KRMEditorComponent*> (other.get());
    juce::Component target;
    target.setBounds (10, 300, 20, 20);
    otherEditor->addAndMakeVisible (target);
    // Makes the remaining editor build and paint something new, which would touch a deleted look
    // if the first closing had taken the looks along.
    otherEditor->showMidiCCBubble (kDrumVolume, &target);
    EXPECT_TRUE (otherEditor->getControllerBubble().isVisible());
    (void) otherEditor->createComponentSnapshot (otherEditor->getLocalBounds()); // paints with the shared looks

    // The target lives on the stack and outlasts the editor, so it is taken out before its parent
    // goes.
    otherEditor->removeChildComponent (&target);
    other.reset();
    EXPECT_EQ (KRMLookAndFeel::getInstance(), nullptr);
    EXPECT_NE (&juce::LookAndFeel::getDefaultLookAndFeel(), mainLook) << "no default look outlives the looks";
    second.reset();
}

TEST_F (Editor, ASnapshotShowsTheWindowWithItsFrames)
{
    const auto image = editor->createComponentSnapshot (editor->getLocalBounds());
    ASSERT_EQ (image.getWidth(), editor->getWidth());
    auto folder = juce::File (KRM_BINARY_DIR).getChildFile ("gui");
    folder.createDirectory();
    auto file = folder.getChildFile ("editor.png");
    // A FileOutputStream on an existing file continues at its end, so an image from an earlier run
    // has to go first.
    file.deleteFile();
    juce::FileOutputStream stream (file);
    ASSERT_TRUE (stream.openedOk());
    juce::PNGImageFormat().writeImageToStream (image, stream);
    // The file was new, so a position above 0 means that the PNG was written.
    EXPECT_GT (stream.getPosition(), 0);
}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE
