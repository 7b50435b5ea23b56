/*
 * Turns a drum's output parameter into the button's lit state and caption; refreshOutput does this
 * afresh on each call, the first time from the constructor.
 */
#include "gui/studio/KRMOutputSelectButton.h"

#include "gui/studio/KRMFXButton.h"
#include "gui/studio/KRMMixerChannels.h"

namespace VELTRUM
{
namespace
{
constexpr float kNoHost = 1.0f;
}

KRMOutputSelectButton::KRMOutputSelectButton (VJGuiInterface* gui, uint8_t drum)
    : KRMSwitchButton (gui, -1, KRMFXButton::pictures()), mDrum (drum)
{
    // A click must not flip the lit state, which refreshOutput derives from the parameter.
    setClickingTogglesState (false);
    setEnabled (gui == nullptr || gui->getParameter (mixer::kHostKind) != kNoHost);
    refreshOutput();
}

juce::String KRMOutputSelectButton::outputText (int value)
{
    // Value 1 reads "Out 2"; a negative value counts as Master.
    return value <= 0 ? juce::String ("Master") : "Out " + juce::String (value + 1);
}

void KRMOutputSelectButton::refreshOutput()
{
    const int value = mHub != nullptr ? (int) mHub->getParameter (mixer::kOutputFirst + mDrum) : 0;
    setToggleState (value >= 1, juce::dontSendNotification);
    setName (outputText (value));
    repaint();
}

void KRMOutputSelectButton::paintOverChildren (juce::Graphics& g) { drawCaption (g, *this, -1); }
} // namespace VELTRUM
