// A text button in the dialog look.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace VELTRUM
{
class KRMDialogButton : public juce::TextButton
{
public:
    explicit KRMDialogButton (const juce::String& text);
    ~KRMDialogButton() override { setLookAndFeel (nullptr); }
};
} // namespace VELTRUM
