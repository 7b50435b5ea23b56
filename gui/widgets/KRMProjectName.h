// The toolbar's project name: a centred label in the accent colour whose
// click opens the project menu (the user projects, then the factory projects
// without the new-project preset, the current one ticked). A choice leaves
// the project filter manager filtered to that half and asks the editor to
// load the chosen entry (GUI message 15 {1, index, 0}); a dismissed menu
// leaves the filter without criteria.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace VELTRUM
{
class KRMPresetFilterManager;
class VJGuiInterface;

class KRMProjectName : public juce::Label
{
public:
    // A user project's item id is its list index with bit 31 set; a factory
    // project's is its index + 1.
    static constexpr int kUserBit = (int) 0x80000000u;

    KRMProjectName (VJGuiInterface* gui, KRMPresetFilterManager* filter);

    void mouseUp (const juce::MouseEvent&) override;
    /** The menu's choice acted on (0: dismissed). */
    void takeChoice (int id);
    /** The menu as it stands now (it narrows the filter while it reads). */
    juce::PopupMenu buildMenu();

private:
    VJGuiInterface* const mGui;
    KRMPresetFilterManager* const mFilter;
};
} // namespace VELTRUM
