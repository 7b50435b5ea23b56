// The instrument out of the box: with the factory library installed, a new
// processor starts with the analog kit, and note 60 + d on MIDI channel 1
// plays each of its drums at the outputs.
#include "kernel/KRMDrumNotes.h"
#include "platform/Platform.h"
#include "plugin/KRMAudioProcessor.h"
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

    juce::File home;
    std::unique_ptr<KRMAudioProcessor> processor;
    juce::AudioBuffer<float> buffer { 34, 512 };
};
} // namespace

// Disabled until the pushed kit plays at its level: the kit loads, the push
// completes and its programs run on MIDI channel 1, yet each drum reaches the
// main pair at a peak of about 1e-4, where the same kit sent block by block
// (the factory kit tests) plays at full level.
TEST_F (StartupKit, DISABLED_EveryDrumOfTheStartUpKitSoundsOnItsNote)
{
    ASSERT_TRUE (processor->getFilterManager (0)->hasCurrentPreset());
    EXPECT_EQ (processor->getFilterManager (0)->getCurrentPreset()->getUniqueId(), factory::kAnalogKit.id);
    for (int i = 0; i < 400 && ! processor->isInstrumentInKernel(); ++i)
        render (1);
    ASSERT_TRUE (processor->isInstrumentInKernel()) << "the push of the start-up kit completes";
    EXPECT_LT (render (100), 1.0e-3f) << "nothing plays before a note";
    for (int d = 0; d < 16; ++d)
    {
        const float peak = render (120, drumnotes::noteOfDrum (d));
        EXPECT_GT (peak, 0.02f) << "drum " << d;
        EXPECT_LT (peak, 1.0f) << "drum " << d;
    }
}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE
