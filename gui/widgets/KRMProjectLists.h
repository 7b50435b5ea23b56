// The factory and user halves of a project filter manager's list, as the
// project menus of the toolbar read them: each half is chosen by the
// "Fact_User" criterion, with the other half's criterion taken away.
#pragma once

#include <juce_core/juce_core.h>

namespace VELTRUM
{
class KRMPresetFilterManager;
class VJGuiInterface;

namespace projectlists
{
/** Narrows the list to the factory (or the user) presets and rebuilds it. */
void selectHalf (KRMPresetFilterManager& filter, bool factory);
struct Half
{
    juce::StringArray names;  // in list order
    int newProjectIndex = -1; // the new-project preset's entry (never offered as a project), -1 for none
};
/** selectHalf, then what the half lists. The new-project preset is made
    first when it does not exist yet: making it indexes it, and the entries
    read must be those a load of an index finds later. */
Half readHalf (KRMPresetFilterManager& filter, bool factory);
/** Posts GUI message 15 (kind, index, flag) with no filter manager: the
    editor then loads from its own project filter manager. */
void postLoadRequest (VJGuiInterface* gui, int kind, int index, int flag);
} // namespace projectlists
} // namespace VELTRUM
