// The processor's road to the kernel's parameter setter and control
// operations: host parameters reach their module words, a host's
// all-notes-off reaches every drum on its channel.
#include "kernel/KRMDrumNotes.h"
#include "kernel/KRMSoftwareKernel.h"
#include "platform/Platform.h"
#include "plugin/KRMAudioProcessor.h"
#include "plugin/KRMKernelAdapter.h"
#include "presets/VeltrumFindFolder.h"
#include "engine/model/ModuleConverters.h"
#include "engine/model/ProgramLayout.h"
#include "support/DrumPatch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

using namespace VELTRUM;

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

namespace
{
// A prepared instrument processor with the real kernel behind its adapter.
class ProcessorControl : public ::testing::Test
{
protected:
    void SetUp() override
    {
        static int counter = 0;
        const juce::File home = platform::processTempFolder().getChildFile ("processor-control-" + juce::String (++counter));
        home.createDirectory();
        setenv ("XDG_CONFIG_HOME", home.getFullPathName().toRawUTF8(), 1);
        p.reset (KRMAudioProcessor::createInstrumentProcessor (false));
        ASSERT_NE (p, nullptr);
        p->prepareToPlay (44100.0, 32);
        auto* adapter = dynamic_cast<KRMKernelAdapter*> (p->getKernel());
        ASSERT_NE (adapter, nullptr);
        kernel = &adapter->kernel();
    }

    void TearDown() override
    {
        p.reset();
        VeltrumFindFolder::deleteInstance();
    }

    // Host blocks of 32 samples, one kernel block each.
    void process (int blocks, juce::MidiBuffer midi = {})
    {
        for (int b = 0; b < blocks; ++b)
        {
            p->processBlock (buffer, midi);
            midi.clear();
        }
    }

    std::unique_ptr<KRMAudioProcessor> p;
    KRMSoftwareKernel* kernel = nullptr;
    juce::AudioBuffer<float> buffer { 34, 32 };
};
} // namespace

TEST_F (ProcessorControl, AHostAllNotesOffReleasesEveryDrumOnItsChannel)
{
    // The kit stops, every drum gets a sounding patch that holds its note
    // and the kit starts again.
    ASSERT_TRUE (kernel->getProxy()->sendProgramStop (0));
    process (12);
    for (int d = 0; d < 16; ++d)
        krmtest::patchAnalogDrum (kernel->drumProgram (d));
    for (int program = 1; program <= 16; ++program)
        ASSERT_TRUE (kernel->getProxy()->sendProgramStart (program));
    ASSERT_TRUE (kernel->getProxy()->sendProgramStart (0));
    process (6);

    // A host note for every drum on MIDI channel 1 (the drums' channel).
    juce::MidiBuffer notes;
    for (int d = 0; d < 16; ++d)
        notes.addEvent (juce::MidiMessage::noteOn (1, drumnotes::noteOfDrum (d), (juce::uint8) 100), 0);
    process (4, notes);
    for (int d = 0; d < 16; ++d)
        ASSERT_EQ (kernel->drumProgram (d).noteStack().activeCount(), 1) << d;
    EXPECT_EQ (kernel->drumProgram (9).getNoteVoiceOutput (drumnotes::noteOfDrum (9)), 1.0f) << "drum 9 sounds";

    // All notes off on channel 2 leaves them; on channel 1 it ends them all.
    juce::MidiBuffer other;
    other.addEvent (juce::MidiMessage::allNotesOff (2), 0);
    process (2, other);
    EXPECT_EQ (kernel->drumProgram (15).noteStack().activeCount(), 1);
    juce::MidiBuffer off;
    off.addEvent (juce::MidiMessage::allNotesOff (1), 0);
    process (2, off);
    for (int d = 0; d < 16; ++d)
        EXPECT_EQ (kernel->drumProgram (d).noteStack().activeCount(), 0) << d;
    EXPECT_NE (kernel->drumProgram (9).getNoteVoiceOutput (drumnotes::noteOfDrum (9)), 1.0f);
}

TEST_F (ProcessorControl, HostParametersReachTheirModuleWordsThroughTheKernel)
{
    auto setAndRender = [&] (int id, float value) {
        p->setParameter (id, value);
        process (2);
    };

    // Drum 1's panning: f = 0.5 + 0.5 atan (3 (2v - 1)) / atan (3); its
    // Vca 1 level word is (1 - f^2) x 16256 and its Vca 2 word (1 - (f - 1)^2) x 16256.
    struct Pan
    {
        float v;
        int left, right;
    };
    const double f75 = 0.5 + 0.5 * std::atan (1.5) / std::atan (3.0);
    for (const Pan& c : { Pan { 0.0f, 16256, 0 }, Pan { 1.0f, 0, 16256 }, Pan { 0.5f, 12192, 12192 },
                          Pan { 0.75f, (int) ((1.0 - f75 * f75) * 16256.0), (int) ((1.0 - (f75 - 1.0) * (f75 - 1.0)) * 16256.0) } })
    {
        SCOPED_TRACE (c.v);
        setAndRender (57, c.v);
        auto& image = kernel->drumProgram (0).parameterImage();
        EXPECT_NEAR (image.mSlots[kSlotFirstVca][8], c.left, 2);
        EXPECT_NEAR (image.mSlots[kSlotFirstVca + 1][8], c.right, 2);
        EXPECT_NEAR (ValueRecordRef (kernel->drumProgram (0).record (kSlotFirstVca)).getFloat (5), c.left / 16256.0, 2e-4)
            << "the Vca's value record follows its word";
    }

    // Main Volume: the top program's GlobalKernelLevels word 5 = v x 16256.
    setAndRender (0, 0.0f);
    EXPECT_EQ (kernel->getTopParameterBlock (70)[5], 0);
    setAndRender (0, 0.88f);
    EXPECT_NEAR (kernel->getTopParameterBlock (70)[5], 0.88 * 16256.0, 1.0);
}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE
