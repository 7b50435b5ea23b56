// The jog-dial browser over a library of its own, through the real filter
// managers: the numbered list on the display, the confirmation and its
// cancel, the kind and generator choice, and the loads it asks its instance
// for. The instance is a double that keeps the parameters, the display texts
// and the loads; the timers are fired by the test.
#include "../presets/PresetTestSupport.h"

#include "kernel/KRMParameterIds.h"
#include "midi/KRMWheelHandler.h"

#include <gtest/gtest.h>

#include <map>

using namespace VELTRUM;
using namespace VELTRUM::test;

namespace
{
constexpr int kDial = 3169, kClick = 3170, kLongPress = 3180, kDisplayBlocked = 3184, kKitOrProject = 2419;
constexpr int kDrumKind = 2464, kPadMode = 2505;

struct InstanceDouble final : KRMJogServices
{
    struct Load
    {
        int kind; // 0 instrument, else the kit (2) or project (1) load
        int index, drum;
        juce::String presetId;
        int entryDrum;
    };
    std::map<int, float> params;
    juce::StringArray texts;     // every display text, as "text|fixed"
    juce::StringArray browsed;   // "id|position"
    std::vector<Load> loads;

    float getParameter (int id) override { return params.count (id) > 0 ? params[id] : 0.0f; }
    void setParameter (int id, float value) override { params[id] = value; }
    void sendDisplayText (const juce::String& text, bool, int fixed) override
    {
        texts.add (text + "|" + juce::String (fixed));
    }
    void postBrowseMessage (const juce::String& id, int position) override
    {
        browsed.add (id + "|" + juce::String (position));
    }
    bool loadInstrumentIntoDrum (int index, int drum, KRMPresetFilterManager& list) override
    {
        auto* preset = list.getFilteredPreset (index);
        loads.push_back ({ 0, index, drum, preset != nullptr ? preset->getUniqueId() : juce::String(),
                           list.getFilteredEntryDrum (index) });
        return true;
    }
    bool loadPreset (int kind, int index, KRMPresetFilterManager& list) override
    {
        auto* preset = list.getFilteredPreset (index);
        loads.push_back ({ kind, index, -1, preset != nullptr ? preset->getUniqueId() : juce::String(), -1 });
        return true;
    }
    juce::String lastText() const { return texts.isEmpty() ? juce::String() : texts[texts.size() - 1]; }
};

class JogBrowser : public LibraryFixture
{
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        addLibraryPreset ("User", "k1", "Kit One",
                          "<Instrument0Attributes Drum=\"13\" Generator=\"Analog\" Drum_name=\"Tom Lo\"/>"
                          "<Instrument1Attributes Drum=\"14\" Generator=\"Sample\" Drum_name=\"Tom Hi\"/>"
                          "<Instrument2Attributes Drum=\"1\" Generator=\"Physical Model\" Drum_name=\"Kick\"/>");
        addLibraryPreset ("User", "k2", "Kit Two",
                          "<Instrument0Attributes Drum=\"13\" Generator=\"Analog\" Drum_name=\"Conga\"/>"
                          "<Instrument5Attributes Drum=\"2\" Generator=\"Sample\" Drum_name=\"Snare\"/>");
    }
    void TearDown() override
    {
        handler.reset();
        filter1.reset();
        filter0.reset();
        manager.reset();
        LibraryFixture::TearDown();
    }
    void start()
    {
        manager = std::make_unique<KRMPresetManager> (finder());
        filter0 = std::make_unique<KRMPresetFilterManager>();
        filter0->initialiseWithPreset (&chunk, manager.get(), 0, manager->findPresetById ("k1", &chunk));
        filter1 = std::make_unique<KRMPresetFilterManager>();
        filter1->initialiseWithPreset (&chunk, manager.get(), 1, nullptr);
        instance.params[kDrumKind + 0] = 13;
        instance.params[kDrumKind + 4] = 2;
        handler = std::make_unique<KRMWheelHandler> (instance, &chunk, manager.get(), *filter0, *filter1, midi);
    }
    // The controller as the processor passes it on: a parameter change.
    void dial (int value)
    {
        instance.params[kDisplayBlocked] = 1; // the kernel's answer to a turn
        midi.notifyParameterChange (kDial, (float) value);
    }
    void click() { midi.notifyParameterChange (kClick, 1.0f); }
    void fire (int timer)
    {
        ASSERT_TRUE (handler->isTimerRunning (timer)) << "timer " << timer;
        handler->timerCallback (timer);
    }
    // What the display shows once the text timer has run.
    juce::String shown()
    {
        fire (KRMWheelHandler::kShowTextTimer);
        return instance.lastText();
    }

    FakeChunk chunk;
    VeltrumMidiManager midi;
    InstanceDouble instance;
    std::unique_ptr<KRMPresetManager> manager;
    std::unique_ptr<KRMPresetFilterManager> filter0, filter1;
    std::unique_ptr<KRMWheelHandler> handler;
};
} // namespace

TEST_F (JogBrowser, KitModeNumbersTheListConfirmsAndLoadsTheChosenKitOrProject)
{
    // 120 kits: the tenth shows as 010. with its name, the number and the dot fixed.
    for (int i = 1; i <= 118; ++i)
        addLibraryPreset ("User", "x" + juce::String (i), "Kit " + juce::String (i).paddedLeft ('0', 3));
    start();
    midi.notifyParameterChange (kLongPress, 2.0f);
    EXPECT_EQ (handler->getJogMode(), KRMWheelHandler::kKitMode);
    ASSERT_EQ (handler->getNames().size(), 120);
    fire (KRMWheelHandler::kModeTextTimer);
    EXPECT_EQ (instance.lastText(), "Jog Mode:\nKit|0");

    dial (9);
    EXPECT_EQ (shown(), " Change Kit    \n010.Kit 010     |4");
    EXPECT_EQ (instance.browsed[instance.browsed.size() - 1], "x10|-1");
    // Dial positions wrap around the list.
    dial (-1);
    EXPECT_EQ (shown(), " Change Kit    \n120.Kit Two     |4");
    dial (129);
    EXPECT_EQ (shown(), " Change Kit    \n010.Kit 010     |4");

    // A still second asks for the click; the click loads that kit.
    fire (KRMWheelHandler::kConfirmTimer);
    EXPECT_EQ (shown(), "Click to confirm\n010.Kit 010     |4");
    EXPECT_TRUE (instance.loads.empty());
    click();
    fire (KRMWheelHandler::kLoadTimer);
    EXPECT_EQ (shown(), "Loading Kit\n010.Kit 010     |4");
    ASSERT_EQ (instance.loads.size(), 1u);
    EXPECT_EQ (instance.loads[0].kind, 2);
    EXPECT_EQ (instance.loads[0].presetId, "x10");
    handler->presetLoadFinished();
    EXPECT_EQ (instance.lastText(), "Kit Loaded|0");
    EXPECT_EQ (instance.params[kDisplayBlocked], 0.0f);
    EXPECT_FALSE (handler->isTimerRunning (KRMWheelHandler::kLoadingTimer));

    // Projects: the same list, loaded as the project.
    instance.params[kKitOrProject] = 1;
    dial (0);
    EXPECT_EQ (shown(), " Change Project\n001.Kit 001     |4");
    click();
    fire (KRMWheelHandler::kLoadTimer);
    EXPECT_EQ (shown(), "Loading Project\n001.Kit 001     |4");
    ASSERT_EQ (instance.loads.size(), 2u);
    EXPECT_EQ (instance.loads[1].kind, 1);
    handler->presetLoadFinished();
    EXPECT_EQ (instance.lastText(), "Project Loaded|0");
}

TEST_F (JogBrowser, WithoutAClickForFiveSecondsTheConfirmationIsCancelledAndNothingLoads)
{
    start();
    midi.notifyParameterChange (kLongPress, 2.0f);
    dial (1);
    fire (KRMWheelHandler::kConfirmTimer);
    EXPECT_EQ (shown(), "Click to confirm\n2.Kit Two       |2");

    // Another control took the display: the wait does not count.
    instance.params[kDisplayBlocked] = 0;
    handler->timerCallback (KRMWheelHandler::kCancelTimer);
    EXPECT_TRUE (handler->isTimerRunning (KRMWheelHandler::kCancelTimer));
    instance.params[kDisplayBlocked] = 1;
    for (int second = 1; second < 5; ++second)
    {
        fire (KRMWheelHandler::kCancelTimer);
        EXPECT_EQ (instance.lastText(), "Click to confirm\n2.Kit Two       |2") << second;
    }
    fire (KRMWheelHandler::kCancelTimer);
    EXPECT_EQ (instance.lastText(), "Loading Kit\nCancelled|0");
    EXPECT_EQ (instance.params[kDisplayBlocked], 0.0f);
    EXPECT_FALSE (handler->isTimerRunning (KRMWheelHandler::kCancelTimer));

    // A click after the cancel leaves the kit as it was; turning again starts over.
    click();
    EXPECT_FALSE (handler->isTimerRunning (KRMWheelHandler::kLoadTimer));
    EXPECT_TRUE (instance.loads.empty());
    dial (0);
    click();
    fire (KRMWheelHandler::kLoadTimer);
    ASSERT_EQ (instance.loads.size(), 1u);
    EXPECT_EQ (instance.loads[0].presetId, "k1");
}

TEST_F (JogBrowser, InstrumentModeBrowsesTheDrumsKindAndGoesBackThroughGeneratorAndKind)
{
    start();
    // Selecting drum 1 (value 0) browses its kind, Perc (13 with 14), every
    // generator, kit by kit.
    midi.notifyParameterChange (KRMParameterIds::kCurrentDrum, 0.0f);
    EXPECT_EQ (handler->getNames().joinIntoString (","), "Tom Lo,Tom Hi,Conga");
    dial (2);
    EXPECT_EQ (shown(), "Change Perc\n3.Conga         |2");

    // In select mode a click goes back to the generator, then to the kind.
    instance.params[kPadMode] = 1;
    click();
    EXPECT_EQ (shown(), "> ALL           \n  Analog        |0");
    dial (1);
    EXPECT_EQ (shown(), "> Analog        \n  Sample        |0") << "no Physical Model drum of kind 13";
    click();
    // The next kind with drums: the default project's Fx drums count.
    EXPECT_EQ (shown(), "> Perc          \n  Fx            |0");
    click(); // choosing the kind: nothing further back
    EXPECT_EQ (instance.lastText(), "> Perc          \n  Fx            |0");

    // Dial -1 with 16 kinds is the last, Synth (the default project has none of
    // its drums, so it moves on to ALL).
    dial (-1);
    EXPECT_EQ (shown(), "> ALL           \n  Bass Drum     |0");
    dial (1);
    EXPECT_EQ (shown(), "> Bass Drum     \n  Snare Drum    |0");

    // Choosing: Bass Drum, then Physical Model; the list is the kick, and a click loads it.
    instance.params[kPadMode] = 0;
    click();
    EXPECT_EQ (instance.params[kDial], 0.0f);
    EXPECT_EQ (shown(), "> ALL           \n  Physical Model|0") << "no analog bass drum";
    dial (2);
    EXPECT_EQ (shown(), "> Physical Model\n  Sample        |0");
    click();
    EXPECT_EQ (handler->getNames().joinIntoString (","), "Kick");
    EXPECT_EQ (shown(), "Change Perc\n1.Kick          |2");
    click();
    fire (KRMWheelHandler::kLoadTimer);
    EXPECT_EQ (shown(), "Loading Drum\n1.Kick          |2");
    ASSERT_EQ (instance.loads.size(), 1u);
    EXPECT_EQ (instance.loads[0].kind, 0);
    EXPECT_EQ (instance.loads[0].drum, 0);
    EXPECT_EQ (instance.loads[0].presetId, "k1");
    EXPECT_EQ (instance.loads[0].entryDrum, 2);
    handler->presetLoadFinished();
    EXPECT_EQ (instance.lastText(), "Drum Loaded|0");
}

TEST_F (JogBrowser, DialMinusOneAmongTheSixteenKindsIsSynthWhenTheLibraryHasOne)
{
    addLibraryPreset ("User", "k3", "Kit Three", "<Instrument0Attributes Drum=\"17\" Generator=\"Analog\"/>");
    start();
    midi.notifyParameterChange (KRMParameterIds::kCurrentDrum, 0.0f);
    instance.params[kPadMode] = 1;
    click();
    click();
    dial (-1);
    EXPECT_EQ (shown(), "> Synth         \n  ALL           |0");
}

TEST_F (JogBrowser, AnEmptyListShowsNothingAndAClickWithoutAPresetLoadsNothing)
{
    start();
    instance.params[kDrumKind + 3] = 9; // a clap: the library has none
    midi.notifyParameterChange (KRMParameterIds::kCurrentDrum, 3.0f / 15.0f);
    EXPECT_TRUE (handler->getNames().isEmpty());
    const auto before = instance.texts.size();
    dial (1);
    EXPECT_FALSE (handler->isTimerRunning (KRMWheelHandler::kShowTextTimer));
    click();
    if (handler->isTimerRunning (KRMWheelHandler::kLoadTimer))
        handler->timerCallback (KRMWheelHandler::kLoadTimer);
    EXPECT_TRUE (instance.loads.empty());
    EXPECT_EQ (instance.texts.size(), before);
}
