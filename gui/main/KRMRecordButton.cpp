/*
 * Decides from the modifier keys whether a press switches recording, opens the quantize menu or is
 * dropped.
 */
#include "gui/main/KRMRecordButton.h"

#include "gui/main/KRMMainPanelIds.h"
#include "platform/KRMDialogs.h"
#include "tables/KRMImageCatalog.h"

namespace VELTRUM
{
KRMRecordButton::KRMRecordButton (VJGuiInterface* gui)
    : KRMSwitchButton (gui, panelids::kRecord, KRMSwitchImages::ofFiveStates (art::kRecordButton))
{
}

void KRMRecordButton::mouseDown (const juce::MouseEvent& e)
{
    // Tested before Shift, so a right-click with Shift held still opens the menu.
    if (e.mods.isPopupMenu())
        return showQuantizeMenu();
    if (e.mods.isShiftDown())
        return; // swallowed
    // Only a plain press reaches the base class and can switch recording.
    KRMSwitchButton::mouseDown (e);
}

void KRMRecordButton::showQuantizeMenu()
{
    // Without a hub the menu ticks "Record unquantized".
    const bool quantized = mHub != nullptr && mHub->getParameter (panelids::kRecordQuantized) > 0.0f;
    juce::PopupMenu menu;
    menu.addItem (kQuantized, "Record quantized", true, quantized);
    menu.addItem (kUnquantized, "Record unquantized", true, ! quantized);
    const int chosen = platform::dialogs::showMenu (menu);
    // A ticked item is what is set already: choosing it sends nothing.
    if (mHub == nullptr || (chosen == kQuantized && quantized) || (chosen == kUnquantized && ! quantized))
        return;
    // Any other result, such as a menu closed without a choice, changes nothing.
    if (chosen == kQuantized || chosen == kUnquantized)
        mHub->changeParameter (VJGuiInterface::kChangeValue, panelids::kRecordQuantized,
                               chosen == kQuantized ? 1.0f : 0.0f, true, false, false);
}
} // namespace VELTRUM
