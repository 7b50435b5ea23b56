// MIDI learn end to end: a processor in this process learns controller 74 on
// MIDI channel 1 for drum 1's volume and note 36 for drum 1's pad, as the
// learn report travels (audio thread -> kernel event -> manager); closing it
// writes the mapping file. The built plug-in in krm-host then plays by that
// mapping: the controller moves the host parameter and the sound, the learned
// note plays the drum and its old note no longer does, and after a host
// state is saved and reopened the mapping still holds.
#include "plugin/KRMAudioProcessor.h"
#include "support/VstHarness.h"
#include "tests/vst/SoundingKit.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace VELTRUM;

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

namespace
{
constexpr int kDrumOneVolume = 39;
constexpr int kLearnedController = 74;
constexpr int kLearnedNote = 36;

// Host blocks with the message loop between them until done() holds.
template <typename Done>
bool runUntil (KRMAudioProcessor& p, juce::MidiBuffer midi, Done done)
{
    juce::AudioBuffer<float> buffer (34, 512);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (5);
    while (! done() && std::chrono::steady_clock::now() < deadline)
    {
        juce::MidiBuffer block (midi);
        p.processBlock (buffer, block);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
    return done();
}

void learn (KRMAudioProcessor& p, bool& learned)
{
    p.prepareToPlay (44100.0, 512);
    p.getKernel()->setEditorOpen (true); // learn reports go to an open editor
    auto& manager = p.getMidiManager();
    juce::MidiBuffer cc, note;
    cc.addEvent (juce::MidiMessage::controllerEvent (1, kLearnedController, 90), 100);
    note.addEvent (juce::MidiMessage::noteOn (1, kLearnedNote, (juce::uint8) 100), 100);
    manager.startControllerLearn (kDrumOneVolume);
    const bool controller = runUntil (p, cc, [&] { return manager.getControllerOfParameter (kDrumOneVolume) == kLearnedController; });
    manager.startNoteLearn (2424);
    const bool pad = runUntil (p, note, [&] { return manager.getNoteOfControl (2424) == kLearnedNote; });
    p.getKernel()->setEditorOpen (false);
    learned = controller && pad;
}

// A MIDI file: the controller at beat 0, then the note on beats 2 to 5.
juce::File midiFile (const test::VstHarness& vst, const juce::String& name, int controllerValue, int noteNumber)
{
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::controllerEvent (1, kLearnedController, controllerValue), 0.0);
    for (int beat = 2; beat <= 5; ++beat)
    {
        track.addEvent (juce::MidiMessage::noteOn (1, noteNumber, (juce::uint8) 110), beat * 960.0);
        track.addEvent (juce::MidiMessage::noteOff (1, noteNumber), beat * 960.0 + 400.0);
    }
    track.updateMatchedPairs();
    juce::MidiFile file;
    file.setTicksPerQuarterNote (960);
    file.addTrack (track);
    auto out = vst.tempFile (name);
    juce::FileOutputStream stream (out);
    file.writeTo (stream);
    return out;
}

// The value of a kernel parameter in a host state, as the processor restores it.
float valueInState (const test::VstHarness& vst, const juce::File& chunk, int id)
{
    float value = -1.0f;
    test::writeProcessorStateChunk (vst, "read-back.chunk", [&] (KRMAudioProcessor& p) {
        juce::MemoryBlock state;
        chunk.loadFileAsData (state);
        if (p.readState (state.getData(), (int) state.getSize()))
            value = p.getControlParameter (id);
    });
    return value;
}
} // namespace

TEST (MidiLearnHost, ALearnedControllerAndNoteWorkThroughThePlugInAndHoldAfterAReopen)
{
    auto vst = test::makeVstHarness();
    bool learned = false;
    const auto chunk = test::writeSoundingKitChunk (vst, "learn.chunk", [&] (KRMAudioProcessor& p) { learn (p, learned); });
    ASSERT_TRUE (learned) << "the learn reports reach the manager";
    ASSERT_TRUE (chunk.existsAsFile());

    const auto saved = vst.tempFile ("after-learn.chunk");
    auto render = [&] (const juce::File& state, int controllerValue, int note, bool save) {
        juce::StringArray args { "--load-chunk", state.getFullPathName(), "--tempo", "120", "--seconds", "3.5", "--rate", "96000",
                                 "--midi", midiFile (vst, "cc" + juce::String (controllerValue) + "-" + juce::String (note) + ".mid",
                                                     controllerValue, note).getFullPathName() };
        if (save)
            args.addArray ({ "--save-chunk", saved.getFullPathName() });
        auto r = vst.render (args);
        EXPECT_TRUE (r.ok()) << r.run.describe();
        EXPECT_TRUE (test::allFinite (r.audio));
        return r.ok() ? test::energyFrom (r.audio, r.sampleRate, 0.9) : -1.0;
    };

    const double loud = render (chunk, 127, kLearnedNote, true);
    const double soft = render (chunk, 40, kLearnedNote, false);
    const double oldNote = render (chunk, 127, test::kDrumOneNote, false);
    EXPECT_GT (loud, 1e-3) << "the learned note plays drum 1";
    EXPECT_GT (loud, 4.0 * soft) << "the controller turns drum 1 down";
    EXPECT_GT (soft, 0.0);
    EXPECT_LT (oldNote, 1e-3 * loud) << "drum 1's pad no longer answers to its old note";

    // The host sees the parameter the controller moved, in the state it saves.
    ASSERT_TRUE (saved.existsAsFile());
    EXPECT_FLOAT_EQ (valueInState (vst, saved, kDrumOneVolume), 1.0f);

    // Reopened from that state, the mapping holds.
    const double reopenedSoft = render (saved, 40, kLearnedNote, false);
    const double reopenedLoud = render (saved, 127, kLearnedNote, false);
    EXPECT_GT (reopenedLoud, 4.0 * reopenedSoft);
    EXPECT_NEAR (reopenedLoud, loud, 0.05 * loud);
}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE
