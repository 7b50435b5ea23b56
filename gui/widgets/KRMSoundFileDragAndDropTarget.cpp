/*
 * Filters a file drop by the name of its first file and passes an accepted path to
 * soundFileDropped; other drops are ignored without a message.
 */
#include "gui/widgets/KRMSoundFileDragAndDropTarget.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace VELTRUM
{
bool KRMSoundFileDragAndDropTarget::isInterestedInFileDrag (const juce::StringArray&) { return false; }

bool KRMSoundFileDragAndDropTarget::isSoundFileName (const juce::String& path)
{
    // juce::File expects an absolute path, so relative and empty strings are turned away before
    // one is built.
    if (! juce::File::isAbsolutePath (path))
        return false;
    const juce::File file (path);
    return juce::WavAudioFormat().canHandleFile (file) || juce::AiffAudioFormat().canHandleFile (file);
}

void KRMSoundFileDragAndDropTarget::filesDropped (const juce::StringArray& files, int, int)
{
    if (! files.isEmpty() && isSoundFileName (files[0]))
        soundFileDropped (juce::File (files[0]).getFullPathName());
}
} // namespace VELTRUM
