// The library path row's button: a small orange arrow and the path as text.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace VELTRUM
{
class KRMPathButton : public juce::Button
{
public:
    KRMPathButton() : juce::Button ("lib_path") {}
    void paintButton (juce::Graphics&, bool isMouseOver, bool isButtonDown) override;
};
} // namespace VELTRUM
