/*
 * Holds the preference rows as a member and places them whenever the page is resized.
 */
#include "gui/main/KRMPreferencesPanel.h"

namespace VELTRUM
{
KRMPreferencesPanel::KRMPreferencesPanel (VJGuiInterface* hub) : mPreferences (hub)
{
    addAndMakeVisible (mPreferences);
}

void KRMPreferencesPanel::resized() { mPreferences.setBounds (4, 6, 735, getHeight() - 6); }
} // namespace VELTRUM
