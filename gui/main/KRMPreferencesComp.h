// The preferences page's rows: the preference block's values (2376-2421) in
// four collapsible sections ("SEQUENCER", "FILE", "JOG DIAL", "MIDI
// IMPORT/EXPORT"), each row bound to its parameter through the editor's hub,
// and the library folder. The "Default Pad Velocity" row is enabled only
// while "Enable default pad velocity" is on.
#pragma once

#include "gui/widgets/KRMPropertyPanel.h"
#include "kernel/VJGuiInterface.h"

namespace VELTRUM
{
class KRMPreferencesComp : public KRMPropertyPanel, private VJParameterListener
{
public:
    static constexpr int kSectionTitleHeight = 27;
    static constexpr int kFixedVelocityOn = 2417, kFixedVelocity = 2418;
    static constexpr int kHostKind = 3159, kMidiOutPort = 3212;
    static constexpr int kSendSequencerMidi = 2377, kSendPadMidi = 2386;

    explicit KRMPreferencesComp (VJGuiInterface* hub);
    ~KRMPreferencesComp() override;

    void paint (juce::Graphics&) override {}
    // The row of a label (null when none has it).
    juce::PropertyComponent* findRow (const juce::String& label) const;

    // The on and off texts of the two "Send Midi" rows under host kind 3159,
    // for the port name's number and whether that port exists.
    static juce::String midiOutPortName (int portNumber);
    static juce::StringArray sendMidiTexts (int hostKind, int portNumber, bool portExists);

private:
    void parameterChanged (int id, float value) override;

    VJGuiInterface* const mHub;
    juce::Array<juce::PropertyComponent*> mRows; // owned by the sections
    juce::PropertyComponent* mVelocityRow = nullptr;
};
} // namespace VELTRUM
