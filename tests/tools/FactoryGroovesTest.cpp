// The factory grooves drive the instrument's step sequencer: written into the
// processor's pattern store, the first groove plays its hits with the host's
// transport, drum by drum as the step strings say.
#include "kernel/KRMSoftwareKernel.h"
#include "plugin/KRMAudioProcessor.h"
#include "plugin/KRMKernelAdapter.h"
#include "presets/VeltrumFindFolder.h"
#include "tests/plugin/PluginTestSupport.h"
#include "tools/factory/FactoryPatterns.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

using namespace VELTRUM;

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

namespace
{
struct PlayingHead final : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (true);
        info.setBpm (120.0);
        info.setPpqPosition (samples / 44100.0 * 2.0);
        info.setTimeInSamples (samples);
        return info;
    }
    int64_t samples = 0;
};

// The sequencer's notes as the kernel reports them to the MIDI record manager.
struct HitCounter final : KRMMidiRecordManagerInterface
{
    void recordKernelMessage (int status, int note, int velocity, int32_t) override
    {
        if (status == 0x90 && velocity > 0)
            ++hits[note];
    }
    std::map<int, int> hits;
};
} // namespace

TEST (FactoryGrooves, TheFirstGroovePlaysItsHitsWithTheHostTransport)
{
    krmtest::useFreshSettingsFolder ("factory-grooves");
    std::unique_ptr<KRMAudioProcessor> processor (KRMAudioProcessor::createInstrumentProcessor (false));
    ASSERT_NE (processor, nullptr);
    factory::writeFactoryPatterns (processor->getPatternStore());

    PlayingHead head;
    HitCounter counter;
    processor->setPlayHead (&head);
    processor->prepareToPlay (44100.0, 512);
    auto* adapter = dynamic_cast<KRMKernelAdapter*> (processor->getKernel());
    ASSERT_NE (adapter, nullptr);
    adapter->kernel().setMidiRecordManager (&counter);

    // One pass of the 16-step groove at 120 BPM lasts 2 s; stop short of the next pass.
    juce::AudioBuffer<float> buffer (34, 512);
    juce::MidiBuffer midi;
    for (int i = 0; i < 168; ++i)
    {
        midi.clear();
        processor->processBlock (buffer, midi);
        head.samples += 512;
    }
    adapter->kernel().setMidiRecordManager (nullptr);
    processor->setPlayHead (nullptr);
    processor.reset();
    VeltrumFindFolder::deleteInstance();

    // The sequencer's notes number the drums from note 60.
    auto hitsOf = [&counter] (int role) { return counter.hits[60 + role]; };
    EXPECT_EQ (hitsOf (factory::kRoleKick), 4);
    EXPECT_EQ (hitsOf (factory::kRoleClap), 2);
    EXPECT_EQ (hitsOf (factory::kRoleOpenHat), 4);
    EXPECT_EQ (hitsOf (factory::kRoleClosedHat), 8);
    EXPECT_GE (hitsOf (factory::kRoleShaker), 15);
    EXPECT_EQ (hitsOf (factory::kRoleSnare), 0) << "the first groove has no snare";
}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE
