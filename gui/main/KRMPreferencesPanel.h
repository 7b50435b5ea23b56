// The preferences page of the upper screen: the preference rows placed at
// (4, 6, 735, height − 6). It draws no background of its own.
#pragma once

#include "gui/main/KRMPreferencesComp.h"
#include "gui/main/VJPanel.h"

namespace VELTRUM
{
class KRMPreferencesPanel : public VJPanel
{
public:
    explicit KRMPreferencesPanel (VJGuiInterface* hub);
    void resized() override;
    KRMPreferencesComp& getPreferences() noexcept { return mPreferences; }

private:
    KRMPreferencesComp mPreferences;
};
} // namespace VELTRUM
