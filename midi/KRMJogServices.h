// What the controller's jog-dial browser asks of its plug-in instance: the
// kernel parameters it reads and writes, the controller display, the
// editor's browser and the two loads it starts. The instance implements it
// by forwarding to its UI event manager; tests give a double.
//
// Every call comes from the message thread (the browser's timers, the MIDI
// manager's notifications and the filter managers' events).
#pragma once

#include <juce_core/juce_core.h>

namespace VELTRUM
{
class KRMPresetFilterManager;

class KRMJogServices
{
public:
    virtual ~KRMJogServices() = default;

    // A kernel parameter's current value.
    virtual float getParameter (int id) = 0;
    // Writes a kernel parameter as the controller's edit (sent to the kernel).
    virtual void setParameter (int id, float value) = 0;
    // A text for the controller display, forced past whatever it shows (the
    // UI event manager's display-text command: lines split at the newline;
    // fixedCharacters of each line do not scroll; keep holds it there until
    // the display's timeout).
    virtual void sendDisplayText (const juce::String& text, bool keep, int fixedCharacters) = 0;
    // The editor's library browser shows the item the dial points at: the
    // preset's id and, for instruments, its position in the browser's list
    // (-1 for kits and projects).
    virtual void postBrowseMessage (const juce::String& presetId, int position) = 0;
    // Loads the drum entry `index` of the list into the drum (0-15); false
    // when no load could start.
    virtual bool loadInstrumentIntoDrum (int index, int drum, KRMPresetFilterManager& list) = 0;
    // Loads preset `index` of the list as the kit (kind 2) or the project
    // (kind 1); false when no load could start.
    virtual bool loadPreset (int kind, int index, KRMPresetFilterManager& list) = 0;
};

} // namespace VELTRUM
