// The preferences page of the upper screen: the preference rows placed at
// (4, 6, 735, height − 6).
//
// STAND-IN: derives from juce::Component until the panel base VJPanel
// lands; the page draws no background, so nothing else differs.
#pragma once

#include "gui/main/KRMPreferencesComp.h"

namespace VELTRUM
{
class KRMPreferencesPanel : public juce::Component
{
public:
    explicit KRMPreferencesPanel (VJGuiInterface* hub);
    void resized() override;
    KRMPreferencesComp& getPreferences() noexcept { return mPreferences; }

private:
    KRMPreferencesComp mPreferences;
};
} // namespace VELTRUM
