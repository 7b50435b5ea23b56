#include "midi/KRMMidiFileReader.h"

namespace VELTRUM
{
namespace midifiles
{
bool readMidiFile (const juce::File& file, juce::MidiFile& midi, juce::String& error)
{
    if (! file.existsAsFile())
    {
        error = "MIDI file not found: " + file.getFullPathName();
        return false;
    }
    if (file.getSize() > kMaxFileBytes)
    {
        error = "MIDI file too large (over " + juce::String (kMaxFileBytes / (1024 * 1024)) + " MB): " + file.getFullPathName();
        return false;
    }

    juce::FileInputStream in (file);
    if (! in.openedOk())
    {
        error = "Cannot read MIDI file " + file.getFullPathName() + ": " + in.getStatus().getErrorMessage();
        return false;
    }

    int fileType = 0;
    if (! midi.readFrom (in, true, &fileType) || midi.getTimeFormat() == 0)
    {
        error = "Not a valid MIDI file: " + file.getFullPathName();
        return false;
    }

    // An SMPTE division names frames per second in its high byte and ticks
    // per frame in its low byte; either being zero leaves no time base.
    const int timeFormat = midi.getTimeFormat();
    if (timeFormat < 0 && ((timeFormat & 0xff) == 0 || (-(timeFormat >> 8) & 0xff) == 0))
    {
        error = "Not a valid MIDI file (SMPTE time base without ticks or frames): " + file.getFullPathName();
        return false;
    }
    return true;
}

} // namespace midifiles
} // namespace VELTRUM
