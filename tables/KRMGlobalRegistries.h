// The process-wide lists that exist from the moment the library is loaded:
// the registries of the editor windows that may be open beside the plug-in
// window (one per kind of window, so that an editor finds the window already
// open for an item instead of opening a second one, and closes the windows of
// a removed module or connection at once), and the names of the system's
// MIDI input ports as the MIDI input multiplexer last listed them.
//
// Every list starts empty and is used on the message thread only. The
// registries never own their windows: a window adds itself as the last step
// of its constructor and removes itself first in its destructor; walks that
// may delete windows run from the last entry to the first, so that a deleted
// window removes only its own entry behind the walk.
#pragma once

#include <juce_core/juce_core.h>

namespace VELTRUM
{
// The window classes are the instrument editors' own; only pointers live here.
class ModuleWindow;
class ConnectionWindow;
class KRMIntrumentParamAssignWindow;

// Module windows, found by the module record they edit.
extern juce::Array<ModuleWindow*> gModuleWindows;
// Connection windows, found by the connection record they edit.
extern juce::Array<ConnectionWindow*> gConnectionWindows;
// Parameter-assignment windows, found by (drum, parameter slot).
extern juce::Array<KRMIntrumentParamAssignWindow*> gParamAssignWindows;

// The system's MIDI input port names, in the system's order: a port's index
// here is the index of the device it was listed with. Written only by the
// MIDI input multiplexer, before it looks a port up by name.
extern juce::StringArray gMidiInputDeviceNames;
} // namespace VELTRUM
