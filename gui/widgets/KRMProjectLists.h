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
/** selectHalf, then the names of the listed presets in list order. */
juce::StringArray namesOfHalf (KRMPresetFilterManager& filter, bool factory);
/** Whether entry index of the list is the new-project preset (never offered
    as a project to load). */
bool isNewProjectEntry (KRMPresetFilterManager& filter, int index);
/** Posts GUI message 15 (kind, index, flag) with no filter manager: the
    editor then loads from its own project filter manager. */
void postLoadRequest (VJGuiInterface* gui, int kind, int index, int flag);
} // namespace projectlists
} // namespace VELTRUM
