// Stand-in for the MIDI-learn manager until the MIDI subsystem provides it:
// it keeps the stored mapping document ("midi.prefs", root
// "VeltrumMidiMapping") as it was read and writes it back unchanged, so that
// running without the real manager loses no user mapping. To be replaced by
// VeltrumMidiManager.
#pragma once

#include <juce_core/juce_core.h>
#include <memory>

namespace VELTRUM
{
class KRMMidiMappingStandIn
{
public:
    // False when the file is missing or not a mapping document.
    bool loadMapping (const juce::File& file);
    // Writes the mapping (an empty one when none could be read).
    bool saveMapping (const juce::File& file);

    // The pending learn targets (negative while no learn is pending). The
    // stand-in has no learn: only a test sets them.
    int getControllerLearnTarget() const noexcept { return mControllerLearnTarget; }
    int getNoteLearnTarget() const noexcept { return mNoteLearnTarget; }
    void setPendingLearn (int controllerTarget, int noteTarget) noexcept
    {
        mControllerLearnTarget = controllerTarget;
        mNoteLearnTarget = noteTarget;
    }

private:
    int mControllerLearnTarget = -1;
    int mNoteLearnTarget = -1;
    std::unique_ptr<juce::XmlElement> mMapping;
};

} // namespace VELTRUM
