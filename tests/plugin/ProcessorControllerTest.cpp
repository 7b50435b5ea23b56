// Instrument processors and the hardware controller end to end: the
// simulator is the device on the in-process ports, the processors find and
// pair it through their process-wide mapper, and what the user does on it
// reaches the kernel while the lights and the display follow the instrument.
// Real time runs: the scan, the send thread's turns and the display's
// time-out are the product's own.
#include "../presets/PresetTestSupport.h"
#include "support/ControllerSimulator.h"
#include "support/DrumPatch.h"
#include "support/RealtimeChecks.h"

#include "kernel/KRMDrumNotes.h"
#include "kernel/KRMParameterIds.h"
#include "kernel/KRMSoftwareKernel.h"
#include "kernel/KRMUIEventManager.h"
#include "midi/KRMMidiInputs.h"
#include "midi/KRMWheelHandler.h"
#include "platform/Platform.h"
#include "plugin/KRMAudioProcessor.h"
#include "plugin/KRMKernelAdapter.h"
#include "presets/VeltrumFindFolder.h"
#include "tools/factory/FactoryLibrary.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <set>

using namespace VELTRUM;

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

namespace
{
using Id = KRMParameterIds;
constexpr int kConnected = 3172;

// The host's side of the gestures on one parameter index.
struct GestureLog final : juce::AudioProcessorListener
{
    std::vector<int> begun, changed;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { changed.push_back (index); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { begun.push_back (index); }
};

class ProcessorController : public ::testing::Test
{
protected:
    static constexpr double kRate = 96000.0;
    static constexpr int kBlock = 256;

    void SetUp() override
    {
        static int counter = 0;
        home = platform::processTempFolder().getChildFile ("processor-controller-" + juce::String (++counter));
        home.createDirectory();
        setenv ("XDG_CONFIG_HOME", home.getFullPathName().toRawUTF8(), 1);
        // A kit in the library: the controller's idle text names it.
        const auto library = home.getChildFile ("Veltrum/Kelvo Ostrovan/Kelvo Ostrovan Library");
        library.getChildFile ("User").createDirectory();
        for (const char* name : { "Dusty", "Rusty" })
            VELTRUM::test::writeBytes (
                library.getChildFile ("Factory/" + juce::String (name) + "/" + name + ".dat"),
                VELTRUM::test::presetFileBytes (VELTRUM::test::productXml (juce::String (name).toLowerCase(), name, ""),
                                                VELTRUM::test::bytesOf ("data")));
        midi.ensureSize (4096);
        previousPorts = installMidiPortSystem (&ports);
        sim = std::make_unique<krmtest::ControllerSimulator> (ports);
    }

    void TearDown() override
    {
        instances.clear();
        sim.reset();
        VeltrumFindFolder::deleteInstance();
        installMidiPortSystem (previousPorts);
    }

    KRMAudioProcessor& make()
    {
        instances.emplace_back (KRMAudioProcessor::createInstrumentProcessor (false));
        auto& p = *instances.back();
        p.prepareToPlay (kRate, kBlock);
        return p;
    }
    void close (KRMAudioProcessor& p)
    {
        for (auto it = instances.begin(); it != instances.end(); ++it)
            if (it->get() == &p)
            {
                instances.erase (it);
                return;
            }
    }

    // A host block for every instance, the controller's answers and a turn
    // of the message loop (the connection's timers run there).
    void step (int ms = 4)
    {
        for (auto& p : instances)
        {
            midi.clear(); // a host's buffer, its room kept
            krmtest::RealtimeScope scope;
            p->processBlock (buffer, midi);
            auto counts = scope.counts();
            counts.pageFaults = 0; // what a kit load hands over is fresh memory
            realtime.takeLargest (counts);
            if (p.get() == instances.front().get())
                lastPeak = buffer.getMagnitude (0, kBlock);
        }
        sim->pump();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
    }
    bool runUntil (const std::function<bool()>& done, int timeoutMs)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
        while (! done() && std::chrono::steady_clock::now() < deadline)
            step();
        return done();
    }
    void runFor (int ms)
    {
        runUntil ([] { return false; }, ms);
    }
    // The user asks for the controller (the editor's connect button).
    bool connect (KRMAudioProcessor& p)
    {
        EXPECT_TRUE (p.getUIEventManager()->sendControllerCheck());
        if (! runUntil ([&] { return p.getControlParameter (kConnected) == 1.0f; }, 8000))
            return false;
        // The display holds one text at a time: the connection's goes first.
        runFor (300);
        return true;
    }
    // Loads a library preset by its id: mode 1 as the project, 2 its kit only.
    bool load (KRMAudioProcessor& p, int mode, const juce::String& id)
    {
        auto* manager = p.getUIEventManager();
        auto* filter = p.getFilterManager (0);
        const int index = filter->indexOfFilteredPreset (KRMPresetManager::getInstance()->getIndexedPreset (id));
        if (index < 0 || ! manager->loadPreset (mode, index, false))
            return false;
        return runUntil ([&] { return ! manager->isLoadBusy(); }, 20000);
    }
    juce::String presetText (KRMAudioProcessor& p)
    {
        char text[200];
        const int length = p.getPresetDisplayText (text, (int) sizeof (text));
        return juce::String::fromUTF8 (text, length);
    }
    std::string history() const
    {
        std::string all;
        for (const auto& line : sim->displayHistory())
            all += line + "|";
        return all;
    }
    static juce::String centred (const juce::String& text) { return KRMHWManager::centreDisplayLine (text); }
    bool lineReads (int line, const juce::String& text) const
    {
        return sim->displayLine (line) == centred (text).toStdString();
    }

    juce::File home;
    KRMInProcessMidiPorts ports;
    KRMMidiPortSystem* previousPorts = nullptr;
    std::unique_ptr<krmtest::ControllerSimulator> sim;
    std::vector<std::unique_ptr<KRMAudioProcessor>> instances;
    juce::AudioBuffer<float> buffer { 34, kBlock };
    juce::MidiBuffer midi;
    krmtest::RealtimeCounts realtime;
    float lastPeak = 0.0f;
};
} // namespace

TEST_F (ProcessorController, ItIsFoundAndPairedAndItsDisplayNamesTheKitCentred)
{
    auto& p = make();
    auto* filter = p.getFilterManager (0);
    ASSERT_TRUE (load (p, 2, "dusty"));

    ASSERT_TRUE (connect (p));
    EXPECT_GE (sim->identityRequests(), 1);
    // The firmware version 7.2.1 reaches the instance byte by byte.
    ASSERT_TRUE (runUntil ([&] { return p.getControlParameter (3174) == 2.0f; }, 2000));
    EXPECT_EQ (p.getControlParameter (3173), 1.0f);
    EXPECT_EQ (p.getControlParameter (3175), 7.0f);

    // The connection is shown first ...
    ASSERT_TRUE (runUntil ([&] { return lineReads (2, "Connected"); }, 2000)) << history();
    EXPECT_TRUE (lineReads (1, "Kelvo Controller"));
    // ... two seconds later the display is back
    // on the project with its kit, each line centred in 16 characters.
    const auto preset = filter->getCurrentPreset()->getDisplayName();
    ASSERT_TRUE (runUntil ([&] { return lineReads (2, "Kit: Dusty"); }, 5000)) << sim->displayLine (1) << "|"
                                                                                    << sim->displayLine (2);
    EXPECT_TRUE (lineReads (1, preset.substring (0, 16))) << sim->displayLine (1);
    EXPECT_TRUE (realtime.none()) << realtime.describe();
}

TEST_F (ProcessorController, ThePresetTextFollowsEveryKitLoadAndTheHostsState)
{
    auto& p = make();
    const auto project = p.getFilterManager (0)->getCurrentPreset()->getDisplayName();
    EXPECT_EQ (presetText (p), project);
    ASSERT_TRUE (load (p, 2, "dusty"));
    const auto edited = p.getFilterManager (0)->getCurrentPreset()->getDisplayName();
    EXPECT_EQ (presetText (p), edited + "\nKit: Dusty");
    ASSERT_TRUE (load (p, 2, "rusty"));
    EXPECT_EQ (presetText (p), edited + "\nKit: Rusty");

    // Another instance takes the first one's state: its preset text with it.
    juce::MemoryBlock state;
    p.getStateInformation (state);
    auto& q = make();
    EXPECT_EQ (presetText (q), project);
    q.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_TRUE (presetText (q).endsWith ("\nKit: Rusty")) << presetText (q);

    // A caller's short buffer gets what fits, zero-terminated.
    char shortText[4];
    EXPECT_EQ (p.getPresetDisplayText (shortText, 4), 3);
    EXPECT_EQ (juce::String (shortText), edited.substring (0, 3));
}

TEST_F (ProcessorController, AMacroKnobsChoiceShowsTheParameterItTurnsWithoutTheDrumsLabel)
{
    auto& p = make();
    auto describe = [&p] (int id) {
        char text[200] = {};
        const int length = p.describeParameter (id, text, (int) sizeof (text));
        return juce::String::fromUTF8 (text, length);
    };
    // (choice parameter, the value it holds, the drum whose name it names)
    const struct
    {
        int choice, value, target;
    } cases[] = {
        { 768, 39, 39 },             // drum 1, knob 1: its volume
        { 768 + 3, 57, 57 + 3 },     // drum 4: its panning
        { 768 + 16 + 2, 143, 145 },  // knob 2 of drum 3: its first macro
        { 768 + 5, 335, 335 + 60 },  // drum 6: a control of its first insert, 12 to a drum
    };
    for (const auto& c : cases)
    {
        p.setParameterFromControl (c.choice, (float) c.value, false, false, false, false, false, false, false, false,
                                   false);
        const auto text = describe (c.choice);
        const auto lines = juce::StringArray::fromLines (text);
        ASSERT_EQ (lines.size(), 2) << text;
        EXPECT_EQ (lines[0], p.getKernelParameterName (c.choice)) << c.choice;
        auto target = p.getKernelParameterName (c.target);
        // The target's name without the drum's label in front of it.
        const auto label = target.upToFirstOccurrenceOf (" ", false, false) + " "
                           + target.fromFirstOccurrenceOf (" ", false, false).upToFirstOccurrenceOf (" ", false, false)
                           + " ";
        ASSERT_TRUE (target.startsWith (label)) << target;
        EXPECT_EQ (lines[1], target.substring (label.length()).paddedRight (' ', 16)) << c.choice << ": " << target;
        EXPECT_GE (lines[1].length(), 16);
    }
    // Any other parameter shows its name over its value.
    EXPECT_EQ (describe (39), p.getKernelParameterName (39) + "\n" + p.getParameterText (39));
}

TEST_F (ProcessorController, InEraseModeOnlyATouchNamesALaneNeverTheMotionThatPlays)
{
    auto& p = make();
    auto& kernel = dynamic_cast<KRMKernelAdapter&> (*p.getKernel()).kernel();
    constexpr int kResonanceOfDrum4 = 207 + 3; // its own motion value
    p.setParameterFromControl (Id::kEditMode, 1.0f, true, true, false, false, false, false, false, true, true);
    runFor (20);
    ASSERT_EQ (p.getModeManager().getState(), 2) << "waiting for the item to erase";

    // (the road, the value it brings, whether it names the lane)
    const struct
    {
        const char* road;
        std::function<void (float)> send;
        bool names;
    } cases[] = {
        { "motion playback", [&] (float v) { kernel.sendSequencerEvent (12u | (uint32_t) kResonanceOfDrum4 << 8, v); }, false },
        { "a touch",
          [&] (float v) {
              p.setParameterFromControl (kResonanceOfDrum4, v, true, true, true, false, false, false, true, true, true);
          },
          true },
    };
    float value = 0.25f;
    for (const auto& c : cases)
    {
        const float prior = p.getControlParameter (kResonanceOfDrum4);
        ASSERT_NE (prior, value);
        c.send (value);
        runFor (20);
        EXPECT_EQ (p.getModeManager().getState() != 2, c.names) << c.road;
        EXPECT_EQ (p.getControlParameter (kResonanceOfDrum4), c.names ? prior : value)
            << c.road << ": a named lane's value stays, a played one is taken";
        value += 0.5f;
    }
}

TEST_F (ProcessorController, AnEncoderMovesTheDrumItIsBoundToAndTheHostSeesAGesture)
{
    auto& p = make();
    GestureLog host;
    p.addListener (&host);
    ASSERT_TRUE (connect (p));
    // Drum 1's first macro knob turns its volume.
    p.setParameterFromControl (KRMHWItemMapping::kMacroChoiceFirst, 39.0f, false, false, false, false, false, false,
                               false, false, false);
    p.setParameterFromControl (39, 0.5f, false, true, false, false, false, false, false, false, false);
    runFor (50);
    host.begun.clear();
    ASSERT_TRUE (sim->turnEncoder (0, 10));
    ASSERT_TRUE (runUntil ([&] { return p.getControlParameter (39) > 0.5f; }, 2000));
    EXPECT_NEAR (p.getControlParameter (39), 0.5f + 10.0f / 127.0f, 1e-5f);
    ASSERT_TRUE (runUntil ([&] { return ! host.begun.empty(); }, 2000));
    EXPECT_EQ (host.begun.front(), 39);
    // The display shows what the knob turned.
    ASSERT_TRUE (runUntil ([&] { return sim->displayLine (1).find ("Volume") != std::string::npos; }, 2000))
        << sim->displayLine (1);
    p.removeListener (&host);
    EXPECT_TRUE (realtime.none()) << realtime.describe();
}

TEST_F (ProcessorController, APadButtonPlaysItsDrum)
{
    auto& p = make();
    // Drum 1 gets a patch that sounds while its note is held.
    auto& kernel = dynamic_cast<KRMKernelAdapter&> (*p.getKernel()).kernel();
    ASSERT_TRUE (kernel.getProxy()->sendProgramStop (0));
    runFor (50);
    krmtest::patchAnalogDrum (kernel.drumProgram (0));
    ASSERT_TRUE (kernel.getProxy()->sendProgramStart (1));
    ASSERT_TRUE (kernel.getProxy()->sendProgramStart (0));
    ASSERT_TRUE (connect (p));
    runFor (300);
    float quiet = 0.0f;
    for (int i = 0; i < 20; ++i)
    {
        step (1);
        quiet = std::max (quiet, lastPeak);
    }
    ASSERT_LT (quiet, 1e-4f) << "nothing plays before the pad";
    ASSERT_TRUE (sim->hitPad (0, 120));
    float loud = 0.0f;
    runUntil ([&] {
        loud = std::max (loud, lastPeak);
        return loud > 1e-3f;
    }, 2000);
    EXPECT_GT (loud, 1e-3f);
    EXPECT_EQ (kernel.drumProgram (0).getNoteVoiceOutput (drumnotes::noteOfDrum (0)), 1.0f) << "drum 1 holds its note";
    // The pad's light follows the press.
    EXPECT_TRUE (runUntil ([&] { return sim->led (53); }, 1000));
    EXPECT_TRUE (realtime.none()) << realtime.describe();
}

TEST_F (ProcessorController, TheStepLightsFollowThePatternAndThePlayCursorWhileTheTransportRuns)
{
    auto& p = make();
    auto& store = p.getPatternStore();
    const auto bank = (uint8_t) p.getControlParameter (Id::kBank), pattern = (uint8_t) p.getControlParameter (Id::kPattern);
    for (int s = 0; s < 16; ++s)
        store.setStepOn (bank, pattern, (uint8_t) s, 0, s % 4 == 0 ? 100 : 0);
    ASSERT_TRUE (connect (p));
    ASSERT_TRUE (runUntil ([&] { return sim->led (0) && sim->led (4) && sim->led (8) && sim->led (12); }, 2000));
    EXPECT_FALSE (sim->led (1));

    // Play: the cursor walks over the steps, lighting the dark ones and
    // putting out the lit ones as it passes.
    ASSERT_TRUE (sim->pressButton (50));
    std::set<int> lit, darkened;
    runUntil ([&] {
        for (int s = 0; s < 16; ++s)
        {
            if (s % 4 != 0 && sim->led (s))
                lit.insert (s);
            if (s % 4 == 0 && ! sim->led (s))
                darkened.insert (s);
        }
        return lit.size() >= 6 && darkened.size() >= 2;
    }, 8000);
    EXPECT_EQ (p.getControlParameter (Id::kPlayState), 1.0f);
    EXPECT_GE (lit.size(), 6u);
    EXPECT_GE (darkened.size(), 2u);
    EXPECT_TRUE (sim->led (50)) << "the play light";
    EXPECT_TRUE (realtime.none()) << realtime.describe();
}

TEST_F (ProcessorController, ACopyGestureCopiesAPatternAndAHalfGestureGivesUpAfterTwoSeconds)
{
    auto& p = make();
    auto& store = p.getPatternStore();
    const auto bank = (uint8_t) p.getControlParameter (Id::kBank);
    store.setStepOn (bank, 2, 3, 5, 90);
    ASSERT_EQ (store.getStepOn (bank, 4, 3, 5), 0);
    ASSERT_TRUE (connect (p));
    const juce::String letter = juce::String::charToString ((juce::juce_wchar) ('A' + bank));

    // Select mode, then the edit button: a copy.
    ASSERT_TRUE (sim->pressButton (38));
    ASSERT_TRUE (runUntil ([&] { return p.getControlParameter (Id::kPadMode) == 1.0f; }, 2000));
    ASSERT_TRUE (sim->pressButton (48));
    ASSERT_TRUE (runUntil ([&] { return lineReads (1, "Copy: Press"); }, 2000)) << history();
    EXPECT_EQ (p.getControlParameter (Id::kEditMode), 2.0f);
    ASSERT_TRUE (sim->pressButton (18)); // pattern 3
    ASSERT_TRUE (runUntil ([&] { return lineReads (2, letter + "3"); }, 2000)) << sim->displayLine (2);
    ASSERT_TRUE (sim->pressButton (20)); // pattern 5
    // Line 1 goes first, line 2 after it.
    ASSERT_TRUE (runUntil ([&] { return lineReads (1, "Copying Pattern") && lineReads (2, letter + "3 to " + letter + "5"); },
                           2000))
        << history();
    ASSERT_TRUE (runUntil ([&] { return store.getStepOn (bank, 4, 3, 5) == 90; }, 2000));
    // The edit mode ends once the display is back on the project.
    ASSERT_TRUE (runUntil ([&] { return p.getControlParameter (Id::kEditMode) == 0.0f; }, 4000));
    runFor (300); // the project's text is shown

    // The edit button again, out of select mode: an erase, never finished.
    ASSERT_TRUE (sim->pressButton (38));
    ASSERT_TRUE (runUntil ([&] { return p.getControlParameter (Id::kPadMode) == 0.0f; }, 2000));
    ASSERT_TRUE (sim->pressButton (48));
    ASSERT_TRUE (runUntil ([&] { return lineReads (1, "Erase: Press"); }, 2000)) << sim->displayLine (1);
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE (runUntil ([&] { return lineReads (1, "Erase cancelled"); }, 4000)) << sim->displayLine (1);
    EXPECT_GE (std::chrono::steady_clock::now() - started, std::chrono::milliseconds (1900));
    EXPECT_EQ (p.getControlParameter (Id::kEditMode), 0.0f);
    EXPECT_EQ (store.getStepOn (bank, 2, 3, 5), 90) << "nothing was erased";
    EXPECT_TRUE (realtime.none()) << realtime.describe();
}

TEST_F (ProcessorController, UnpluggedAndPluggedInAgainItPairsAgainWithoutKeepingAPortOpen)
{
    auto& p = make();
    ASSERT_TRUE (connect (p));
    for (int round = 0; round < 2; ++round)
    {
        sim->unplug();
        // The user lets the silent controller go and asks again: nothing answers.
        ASSERT_TRUE (p.getUIEventManager()->sendControllerCheck());
        ASSERT_TRUE (runUntil ([&] { return p.getControlParameter (kConnected) == 0.0f; }, 2000)) << round;
        ASSERT_TRUE (p.getUIEventManager()->sendControllerCheck());
        runFor (4000);
        EXPECT_EQ (p.getControlParameter (kConnected), 0.0f) << round;
        EXPECT_EQ (KRMMidiInputs::getInstance()->getNumOpenDevices(), 0) << round;

        sim->plugIn();
        ASSERT_TRUE (connect (p)) << round;
        runFor (200);
        EXPECT_EQ (ports.getOpenCount (sim->inputPort().identifier), 1) << round;
        EXPECT_EQ (KRMMidiInputs::getInstance()->getNumOpenDevices(), 1) << round;
    }
    ASSERT_TRUE (sim->hitPad (1, 100));
    EXPECT_TRUE (runUntil ([&] { return sim->led (54); }, 1000)) << "the paired controller plays the instance";
}

TEST_F (ProcessorController, TwoInstancesShareItOneAtATimeAndClosingTheServedOneLetsTheOtherHaveIt)
{
    auto& first = make();
    auto& second = make();
    ASSERT_TRUE (connect (first));
    // The second asks: the controller goes over to it without a scan.
    const int probes = sim->identityRequests();
    ASSERT_TRUE (connect (second));
    EXPECT_EQ (sim->identityRequests(), probes);
    ASSERT_TRUE (runUntil ([&] { return first.getControlParameter (kConnected) == 0.0f; }, 2000));

    // Only the served instance hears the controller.
    ASSERT_TRUE (sim->pressButton (44)); // drums 9-16
    ASSERT_TRUE (runUntil ([&] { return second.getControlParameter (2504) == 1.0f; }, 2000));
    runFor (100);
    EXPECT_EQ (first.getControlParameter (2504), 0.0f);

    close (second);
    EXPECT_TRUE (runUntil ([&] { return sim->saidGoodbye(); }, 2000));
    ASSERT_TRUE (connect (first));
    ASSERT_TRUE (sim->pressButton (44));
    EXPECT_TRUE (runUntil ([&] { return first.getControlParameter (2504) == 1.0f; }, 2000));
}

TEST_F (ProcessorController, TheJogDialBrowsesTheKitsAndLoadsTheConfirmedOneIntoTheInstrument)
{
    // The factory kits in the library; the instrument starts with the analog one.
    juce::String error;
    ASSERT_TRUE (factory::installFactoryLibrary (factory::defaultLibraryRoot(), error)) << error;
    auto& p = make();
    auto* jog = p.getWheelHandler();
    ASSERT_NE (jog, nullptr);
    ASSERT_TRUE (connect (p));
    ASSERT_EQ (p.getFilterManager (0)->getCurrentPreset()->getUniqueId(), factory::kAnalogKit.id);
    constexpr int kJogButton = 53, kJogDial = 30;
    auto pressJog = [&] (int heldMs) {
        ASSERT_TRUE (sim->pressButton (kJogButton));
        runFor (heldMs);
        ASSERT_TRUE (sim->releaseButton (kJogButton));
    };
    auto lineHas = [&] (int line, const char* text) { return sim->displayLine (line).find (text) != std::string::npos; };
    // Whether a line showed the text at some point since entry `from` of the
    // display's history: a long name scrolls on, and a busy machine may look
    // only after it has.
    auto shownSince = [&] (size_t from, int line, const char* text) {
        const auto& shown = sim->displayHistory();
        const std::string prefix = line == 2 ? "2:" : "1:";
        for (size_t i = from; i < shown.size(); ++i)
            if (shown[i].compare (0, 2, prefix) == 0 && shown[i].find (text) != std::string::npos)
                return true;
        return false;
    };
    // Drum 1's hit from a quiet start: the peak of each block from the first
    // that sounds on.
    auto hit = [&] {
        std::vector<float> peaks;
        float quiet = 0.0f;
        for (int i = 0; i < 20; ++i)
        {
            step (1);
            quiet = std::max (quiet, lastPeak);
        }
        EXPECT_LT (quiet, 1e-4f) << "nothing plays before the pad";
        EXPECT_TRUE (sim->hitPad (0, 120));
        for (int i = 0; i < 400 && peaks.size() < 60; ++i)
        {
            step (1);
            if (! peaks.empty() || lastPeak > 1e-3f)
                peaks.push_back (lastPeak);
        }
        EXPECT_TRUE (sim->releasePad (0));
        runFor (300);
        return peaks;
    };
    const auto before = hit();
    ASSERT_FALSE (before.empty()) << "the start-up kit sounds";
    const float generatorBefore = p.getControlParameter (Id::kGeneratorFirst);

    // A long press of the jog button: the kits, by name.
    pressJog (1300);
    ASSERT_TRUE (runUntil ([&] { return jog->getJogMode() == KRMWheelHandler::kKitMode; }, 2000));
    EXPECT_EQ (jog->getNames(),
               juce::StringArray ({ "Analog Foundry", "Moving Lines", "Plucked and Struck", "Rendered Layers" }));
    // The first kit under its heading; on a busy machine the still second
    // may already have put the click's prompt in the heading's place before
    // the display was sent.
    EXPECT_TRUE (runUntil ([&] {
        return (lineHas (1, "Change Kit") || lineHas (1, "Click to confirm")) && lineHas (2, "1.Analog Foundry");
    }, 2000)) << history();

    // Two steps on, the physical kit is shown; a still second asks for the
    // click, and the click loads it.
    size_t mark = sim->displayHistory().size();
    ASSERT_TRUE (sim->turnEncoder (kJogDial, 2));
    ASSERT_TRUE (runUntil ([&] { return shownSince (mark, 2, "3.Plucked"); }, 2000)) << history();
    EXPECT_TRUE (shownSince (mark, 1, "Change Kit")) << history();
    ASSERT_TRUE (runUntil ([&] { return shownSince (mark, 1, "Click to confirm"); }, 3000)) << history();
    pressJog (50);
    ASSERT_TRUE (runUntil ([&] { return presetText (p).endsWith ("\nKit: Plucked and Struck"); }, 20000)) << presetText (p);
    EXPECT_EQ (p.getFilterManager (0)->getCurrentPreset()->getAttribute (krmattr::kKit), "Plucked and Struck");
    // The load's end reaches the browser: it lets the display go again.
    ASSERT_TRUE (runUntil ([&] { return ! p.getUIEventManager()->isLoadBusy()
                                        && ! jog->isTimerRunning (KRMWheelHandler::kLoadingTimer); }, 5000));
    EXPECT_TRUE (runUntil ([&] { return p.getControlParameter (Id::kDisplayBlocked) == 0.0f; }, 2000));
    const float generatorAfter = p.getControlParameter (Id::kGeneratorFirst);
    EXPECT_NE (generatorAfter, generatorBefore) << "drum 1 is the physical kit's";

    // The kernel plays the new kit: it sounds, and other than the analog kick.
    runFor (500);
    const auto after = hit();
    ASSERT_FALSE (after.empty()) << "the loaded kit sounds";
    float difference = 0.0f;
    for (size_t i = 0; i < std::min (before.size(), after.size()); ++i)
        difference = std::max (difference, std::abs (before[i] - after[i]));
    EXPECT_GT (difference, 0.05f) << "drum 1 plays the physical kit's sound";

    // Another step and no click: the confirmation runs out and the kit stays.
    mark = sim->displayHistory().size();
    ASSERT_TRUE (sim->turnEncoder (kJogDial, 1));
    ASSERT_TRUE (runUntil ([&] { return shownSince (mark, 2, "4.Rendered"); }, 2000)) << history();
    ASSERT_TRUE (runUntil ([&] { return shownSince (mark, 1, "Click to confirm"); }, 3000)) << history();
    ASSERT_TRUE (runUntil ([&] { return shownSince (mark, 2, "Cancelled"); }, 8000)) << history();
    pressJog (50);
    runFor (1500);
    EXPECT_FALSE (p.getUIEventManager()->isLoadBusy());
    EXPECT_TRUE (presetText (p).endsWith ("\nKit: Plucked and Struck")) << presetText (p);
    EXPECT_EQ (p.getControlParameter (Id::kGeneratorFirst), generatorAfter);
    EXPECT_TRUE (realtime.none()) << realtime.describe();
}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE
