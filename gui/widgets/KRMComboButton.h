// A text button drawn as a small white drop-down field: its text on the
// left, a downward accent-blue triangle on the right.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace VELTRUM
{
class KRMComboButton : public juce::TextButton
{
public:
    explicit KRMComboButton (const juce::String& text) : juce::TextButton (text, {}) {}

    void paintButton (juce::Graphics&, bool over, bool down) override;
};
} // namespace VELTRUM
