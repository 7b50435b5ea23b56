// The processor's road to the kernel's control operations: a host's
// all-notes-off reaches every drum on its channel.
#include "kernel/KRMSoftwareKernel.h"
#include "platform/Platform.h"
#include "plugin/KRMAudioProcessor.h"
#include "plugin/KRMKernelAdapter.h"
#include "presets/VeltrumFindFolder.h"
#include "support/DrumPatch.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace VELTRUM;

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

TEST (ProcessorControl, AHostAllNotesOffReleasesEveryDrumOnItsChannel)
{
    const juce::File home = platform::processTempFolder().getChildFile ("processor-control");
    home.createDirectory();
    setenv ("XDG_CONFIG_HOME", home.getFullPathName().toRawUTF8(), 1);
    {
        std::unique_ptr<KRMAudioProcessor> p (KRMAudioProcessor::createInstrumentProcessor (false));
        ASSERT_NE (p, nullptr);
        p->prepareToPlay (44100.0, 32);
        auto* adapter = dynamic_cast<KRMKernelAdapter*> (p->getKernel());
        ASSERT_NE (adapter, nullptr);
        KRMSoftwareKernel& kernel = adapter->kernel();
        juce::AudioBuffer<float> buffer (34, 32);
        auto process = [&] (int blocks, juce::MidiBuffer midi = {}) {
            for (int b = 0; b < blocks; ++b)
            {
                p->processBlock (buffer, midi);
                midi.clear();
            }
        };

        // The kit stops, four drums get a sounding patch and the kit starts again.
        ASSERT_TRUE (kernel.getProxy()->sendProgramStop (0));
        process (12);
        for (int d : { 0, 5, 9, 15 })
            krmtest::patchAnalogDrum (kernel.drumProgram (d));
        for (int program = 1; program <= 16; ++program)
            ASSERT_TRUE (kernel.getProxy()->sendProgramStart (program));
        ASSERT_TRUE (kernel.getProxy()->sendProgramStart (0));
        process (6);

        // A host note for every drum on MIDI channel 1 (the drums' channel).
        juce::MidiBuffer notes;
        for (int d = 0; d < 16; ++d)
            notes.addEvent (juce::MidiMessage::noteOn (1, d, (juce::uint8) 100), 0);
        process (4, notes);
        for (int d = 0; d < 16; ++d)
            ASSERT_EQ (kernel.drumProgram (d).noteStack().activeCount(), 1) << d;
        EXPECT_EQ (kernel.drumProgram (9).getNoteVoiceOutput (9), 1.0f) << "drum 9 sounds";

        // All notes off on channel 2 leaves them; on channel 1 it ends them all.
        juce::MidiBuffer other;
        other.addEvent (juce::MidiMessage::allNotesOff (2), 0);
        process (2, other);
        EXPECT_EQ (kernel.drumProgram (15).noteStack().activeCount(), 1);
        juce::MidiBuffer off;
        off.addEvent (juce::MidiMessage::allNotesOff (1), 0);
        process (2, off);
        for (int d = 0; d < 16; ++d)
            EXPECT_EQ (kernel.drumProgram (d).noteStack().activeCount(), 0) << d;
        EXPECT_NE (kernel.drumProgram (9).getNoteVoiceOutput (9), 1.0f);
    }
    VeltrumFindFolder::deleteInstance();
}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE
