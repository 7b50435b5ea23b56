// A drop target for sound files dragged in from the desktop, shared by the
// drum pads and the waveform view. It takes the first file of a drop when
// its name is that of a WAV or AIFF file and hands its full path on; the
// contents are checked by the sample loader when the file is loaded, so a
// file with a sound name that is no sound is refused there, with its reason.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace VELTRUM
{
class KRMSoundFileDragAndDropTarget : public juce::FileDragAndDropTarget
{
public:
    /** No interest by default: a target that takes sound files says so. */
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    /** The full path of the dropped sound file. */
    virtual void soundFileDropped (const juce::String& path) = 0;

    /** True when the framework's WAV or AIFF format takes the name. */
    static bool isSoundFileName (const juce::String& path);
};
} // namespace VELTRUM
