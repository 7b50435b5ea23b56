// An on/off preference row bound to one kernel parameter: it shows on while
// the value is above 0, writes 1 or 0 (notified) when clicked, and follows
// the parameter when something else changes it.
#pragma once

#include "kernel/VJGuiInterface.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace VELTRUM
{
class KRMBooleanPropertyComponent : public juce::BooleanPropertyComponent, private VJParameterListener
{
public:
    KRMBooleanPropertyComponent (VJGuiInterface* hub, int id, const juce::String& name, const juce::String& onText,
                                 const juce::String& offText, bool tall);
    ~KRMBooleanPropertyComponent() override;

    void setState (bool newState) override;
    bool getState() const override { return mState; }
    // The plain row, without the framework's box behind the button.
    void paint (juce::Graphics&) override;

private:
    void parameterChanged (int id, float value) override;

    VJGuiInterface* const mHub;
    const int mId;
    bool mState = false;
};
} // namespace VELTRUM
