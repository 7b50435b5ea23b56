/*
 * Turns a press on a drum strip's label into a change of the current drum, acting on mouse down
 * without waiting for the release.
 */
#include "gui/studio/KRMDoubleClickableLabel.h"

#include "gui/studio/KRMMixerChannels.h"

namespace VELTRUM
{
KRMDoubleClickableLabel::KRMDoubleClickableLabel (VJGuiInterface* gui, int strip, const juce::String& text)
    : juce::Label (text, text), mGui (gui), mStrip (strip)
{
}

void KRMDoubleClickableLabel::mouseDown (const juce::MouseEvent&)
{
    // Without an interface the press does nothing.
    if (mGui != nullptr && mixer::isDrum (mStrip))
        mGui->changeParameter (VJGuiInterface::kChangeValue, mixer::kCurrentDrum, mixer::currentDrumValue (mStrip), true,
                               false, false);
}
} // namespace VELTRUM
