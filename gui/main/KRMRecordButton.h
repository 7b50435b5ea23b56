// The transport's record switch, bound to the record parameter. A right-click
// chooses quantized or unquantized recording instead of switching; a
// Shift-click does nothing at all.
#pragma once

#include "gui/widgets/VJSwitchButton.h"

namespace VELTRUM
{
class KRMRecordButton : public KRMSwitchButton
{
public:
    enum MenuItem
    {
        kQuantized = 1,
        kUnquantized = 2
    };

    explicit KRMRecordButton (VJGuiInterface* gui);

    void mouseDown (const juce::MouseEvent&) override;

private:
    void showQuantizeMenu();
};
} // namespace VELTRUM
