/*
 * Reads either half of a preset filter's list and posts load requests, leaving the filter narrowed
 * to the half read last, which is the one its indices refer to.
 */
#include "gui/widgets/KRMProjectLists.h"

#include "gui/widgets/KRMWidgetIds.h"
#include "kernel/VJGuiInterface.h"
#include "presets/KRMPresetFilterManager.h"

namespace VELTRUM
{
namespace projectlists
{
void selectHalf (KRMPresetFilterManager& filter, bool factory)
{
    filter.setFilterValue (krmattr::kFactUser, krmattr::kFactory, factory);
    // Both criteria are written each time, so the half chosen by an earlier call does not stay in
    // the list.
    filter.setFilterValue (krmattr::kFactUser, krmattr::kUser, ! factory);
    filter.getNumFilteredPresets(); // rebuilds the list now
}

Half readHalf (KRMPresetFilterManager& filter, bool factory)
{
    auto* blank = filter.getNewProjectPreset();
    selectHalf (filter, factory);
    Half half;
    filter.getFilteredPresetNames (half.names);
    if (blank != nullptr)
        half.newProjectIndex = filter.indexOfFilteredPreset (blank);
    return half;
}

void postLoadRequest (VJGuiInterface* gui, int kind, int index, int flag)
{
    // Tested before the message is allocated, so a dropped request leaves nothing to free.
    if (gui == nullptr)
        return;
    auto* m = new VJGuiMessageWithFilterManager (3, 0, nullptr);
    m->ints[0] = kind;
    m->ints[1] = index;
    m->ints[2] = flag;
    gui->sendGuiMessage (widgetids::kLoadPresetMessage, m, false);
}
} // namespace projectlists
} // namespace VELTRUM
