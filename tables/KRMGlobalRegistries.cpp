/*
 * Gives the shared window and port-name lists their single definition in the library.
 */
#include "tables/KRMGlobalRegistries.h"

namespace VELTRUM
{
juce::Array<ModuleWindow*> gModuleWindows;
juce::Array<ConnectionWindow*> gConnectionWindows;
juce::Array<KRMIntrumentParamAssignWindow*> gParamAssignWindows;
juce::StringArray gMidiInputDeviceNames;
} // namespace VELTRUM
