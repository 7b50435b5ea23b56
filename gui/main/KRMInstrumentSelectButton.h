// The small numbered button under a drum column's knobs: it shows the
// number of the drum the column plays (column + 1, or column + 9 while the
// second half is shown), lit for the current drum. A click toggles it (the
// owner puts the eight in one radio group) and reaches the owner as a
// button click.
#pragma once

#include "kernel/VJGuiInterface.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace VELTRUM
{
class KRMInstrumentSelectButton : public juce::Button, private VJParameterListener
{
public:
    static constexpr int kSize = 20;

    KRMInstrumentSelectButton (VJGuiInterface* gui, int column, const juce::String& text);
    ~KRMInstrumentSelectButton() override;

    int getColumn() const noexcept { return mColumn; }
    void paintButton (juce::Graphics&, bool over, bool down) override;

private:
    void parameterChanged (int id, float value) override;
    void showHalf (float secondHalf);

    VJGuiInterface* const mGui;
    const int mColumn;
};
} // namespace VELTRUM
