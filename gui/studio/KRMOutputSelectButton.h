// A drum strip's output button: "Master" while the drum plays on the main
// pair, "Out n" (lit) while it plays on auxiliary pair n. Its click is the
// strip's business (the output menu). Without a host there are no auxiliary
// outputs, and the button is disabled.
#pragma once

#include "gui/widgets/VJSwitchButton.h"

namespace VELTRUM
{
class KRMOutputSelectButton : public KRMSwitchButton
{
public:
    KRMOutputSelectButton (VJGuiInterface* gui, uint8_t drum);

    /** The text of output value v: "Master" for 0, else "Out " and v + 1. */
    static juce::String outputText (int value);

    /** Re-reads the drum's output parameter. */
    void refreshOutput();

    void paintOverChildren (juce::Graphics&) override;

private:
    const uint8_t mDrum;
};
} // namespace VELTRUM
