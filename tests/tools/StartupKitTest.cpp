// The instrument out of the box: with the factory library installed, a new
// processor starts with the analog kit, and note 60 + d on MIDI channel 1
// plays each of its drums at the outputs.
#include "KitPlayer.h"

#include "kernel/KRMDrumNotes.h"
#include "platform/Platform.h"
#include "plugin/KRMAudioProcessor.h"
#include "presets/KRMPreset.h"
#include "presets/KRMPresetManager.h"
#include "presets/VeltrumFindFolder.h"
#include "tools/factory/FactoryLibrary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

using namespace VELTRUM;

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

namespace
{
class StartupKit : public ::testing::Test
{
protected:
    void SetUp() override
    {
        home = platform::processTempFolder().getChildFile ("startup-kit");
        platform::removeTreeNoFollow (home);
        home.createDirectory();
        setenv ("XDG_CONFIG_HOME", home.getFullPathName().toRawUTF8(), 1);
        KRMPresetManager::deleteInstance();
        VeltrumFindFolder::deleteInstance();
        juce::String error;
        ASSERT_TRUE (factory::installFactoryLibrary (factory::defaultLibraryRoot(), error)) << error;
        processor.reset (KRMAudioProcessor::createInstrumentProcessor (false));
        ASSERT_NE (processor, nullptr);
        processor->prepareToPlay (44100.0, 512);
    }
    void TearDown() override
    {
        processor.reset();
        KRMPresetManager::deleteInstance();
        VeltrumFindFolder::deleteInstance();
        platform::removeTreeNoFollow (home);
    }

    // The main pair's peak over host blocks of 512 samples, the message
    // thread's work (the instrument push) run between them as a host would.
    float render (int blocks, int note = -1)
    {
        float peak = 0.0f;
        for (int b = 0; b < blocks; ++b)
        {
            juce::MidiBuffer midi;
            if (note >= 0 && b == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 110), 0);
            if (note >= 0 && b == 20)
                midi.addEvent (juce::MidiMessage::noteOff (1, note), 0);
            processor->processBlock (buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    peak = std::max (peak, std::abs (buffer.getSample (ch, i)));
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        }
        return peak;
    }

    // The RMS of the main pair's left channel over host blocks [from, to)
    // after the open hat's note, with the closed hat's note `closedAfter`
    // blocks later (-1: none); then the tails die away.
    double openHatLevel (int from, int to, int closedAfter)
    {
        double sum = 0.0;
        int n = 0;
        for (int b = 0; b < to; ++b)
        {
            juce::MidiBuffer midi;
            if (b == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, drumnotes::noteOfDrum (openHat), (juce::uint8) 110), 0);
            if (b == closedAfter)
                midi.addEvent (juce::MidiMessage::noteOn (1, drumnotes::noteOfDrum (closedHat), (juce::uint8) 110), 0);
            processor->processBlock (buffer, midi);
            for (int i = 0; b >= from && i < buffer.getNumSamples(); ++i, ++n)
                sum += (double) buffer.getSample (0, i) * buffer.getSample (0, i);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        }
        render (200);
        return n > 0 ? std::sqrt (sum / n) : 0.0;
    }

    void waitForTheStartUpKit()
    {
        ASSERT_TRUE (processor->getFilterManager (0)->hasCurrentPreset());
        EXPECT_EQ (processor->getFilterManager (0)->getCurrentPreset()->getUniqueId(), factory::kAnalogKit.id);
        for (int i = 0; i < 400 && ! processor->isInstrumentInKernel(); ++i)
            render (1);
        ASSERT_TRUE (processor->isInstrumentInKernel()) << "the push of the start-up kit completes";
        // The kit's closed (kind 3) and open (kind 4) hats.
        auto* kit = dynamic_cast<KRMPreset*> (processor->getFilterManager (0)->getCurrentPreset());
        ASSERT_NE (kit, nullptr);
        for (int d = 15; d >= 0; --d)
        {
            const int kind = kit->getDrumAttribute (d, "Drum").getIntValue();
            closedHat = kind == 3 ? d : closedHat;
            openHat = kind == 4 ? d : openHat;
        }
    }

    juce::File home;
    std::unique_ptr<KRMAudioProcessor> processor;
    juce::AudioBuffer<float> buffer { 34, 512 };
    int closedHat = -1, openHat = -1;
};
} // namespace

TEST_F (StartupKit, EveryDrumOfTheStartUpKitSoundsOnItsNote)
{
    waitForTheStartUpKit();
    EXPECT_LT (render (100), 1.0e-3f) << "nothing plays before a note";
    for (int d = 0; d < 16; ++d)
    {
        const float peak = render (120, drumnotes::noteOfDrum (d));
        EXPECT_GT (peak, 0.02f) << "drum " << d;
        EXPECT_LT (peak, 1.0f) << "drum " << d;
    }
}

TEST_F (StartupKit, AfterThePushTheKitsValuesSayWhatItsBlocksSay)
{
    waitForTheStartUpKit();
    // The values went to the kernel after the blocks: each one that disagreed
    // with its block would have changed the kit from what it was made.
    const auto ids = test::valuesAgainstTheirBlocks (*processor->getChunkManager(), *processor->getParameterHandler());
    EXPECT_TRUE (ids.empty()) << ids.size() << " values disagree: " << test::listed (ids);
    // The master filter is open and in the signal path, as the kit has it.
    EXPECT_GT (processor->getParameterHandler()->getParameter (KRMParameterIds::kMasterFilterCutoff), 0.99f);
    EXPECT_LT (processor->getParameterHandler()->getParameter (KRMParameterIds::kMasterFilterBypass), 0.5f);
}

TEST (DefaultInstrument, ItsValuesSayWhatItsBlocksSay)
{
    const auto prefs = platform::processTempFolder().getNonexistentChildFile ("default-prefs", ".prefs");
    KRMParameterHandler handler (0, prefs);
    KRMPresetChunkManager chunk (&handler);
    chunk.loadDefaults();
    const auto ids = test::valuesAgainstTheirBlocks (chunk, handler);
    EXPECT_TRUE (ids.empty()) << ids.size() << " values disagree: " << test::listed (ids);
    prefs.deleteFile();
}

TEST_F (StartupKit, TheClosedHatChokesTheOpenHat)
{
    waitForTheStartUpKit();
    ASSERT_GE (closedHat, 0);
    ASSERT_GE (openHat, 0);
    // The closed hat's own sound is over by block 8 (about 90 ms); the open
    // hat alone still rings there.
    const double alone = openHatLevel (8, 20, -1);
    const double choked = openHatLevel (8, 20, 2);
    EXPECT_GT (alone, 1.0e-3) << "the open hat rings on";
    EXPECT_LT (choked, 0.25 * alone) << "the closed hat cuts it off";
}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE
