/*
 * Puts the shared dialog look on the button; the destructor takes it off.
 */
#include "gui/widgets/KRMDialogButton.h"

#include "gui/widgets/KRMDialogLookAndFeel.h"

namespace VELTRUM
{
KRMDialogButton::KRMDialogButton (const juce::String& text) : juce::TextButton (text, {})
{
    setLookAndFeel (KRMDialogLookAndFeel::getInstance());
}
} // namespace VELTRUM
