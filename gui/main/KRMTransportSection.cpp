/*
 * Turns clicks on play and stop into writes of the play-state parameter and lights the keys to
 * match. A click lights them at once, and parameterChanged sets them again whenever the parameter
 * moves. The kernel's LED message and the blink event touch the play key alone. The record key
 * gets no click listener here; refresh() lights it from its own parameter.
 */
#include "gui/main/KRMTransportSection.h"

#include "gui/main/KRMMainPanelIds.h"
#include "gui/main/KRMRecordButton.h"
#include "tables/KRMImageCatalog.h"
#include "tables/KRMPanelLayout.h"

namespace VELTRUM
{
namespace
{
// Without a gui every parameter reads as 0.
float valueOf (VJGuiInterface* gui, int id) { return gui != nullptr ? gui->getParameter (id) : 0.0f; }
} // namespace

KRMTransportSection::KRMTransportSection (VJGuiInterface* gui, void* timer, void* context)
    : UIEventSender (gui, timer, context), KRMSection ("Transport")
{
    // Without a host the keyboard drives the transport too; a host keeps its
    // own keys, and a later change of the host kind adds none.
    const bool standalone = (int) valueOf (mGui, panelids::kHostKind) == panelids::kNoHost;

    playButton = new VJSwitchButton (mGui, -1, KRMSwitchImages::ofFiveStates (art::kPlayButton));
    addAndMakeVisible (playButton);
    playButton->addListener (this);
    if (standalone)
        playButton->addShortcut (juce::KeyPress (juce::KeyPress::spaceKey));

    stopButton = new VJSwitchButton (mGui, -1, KRMSwitchImages::ofFiveStates (art::kStopButton));
    addAndMakeVisible (stopButton);
    stopButton->addListener (this);
    if (standalone)
        stopButton->addShortcut (juce::KeyPress (juce::KeyPress::backspaceKey));

    recordButton = new KRMRecordButton (mGui);
    addAndMakeVisible (recordButton);
    // Needs all three keys to exist, and must run before the label is attached because the caption
    // is placed from the key's position.
    resized();
    recordButton->setShortcutLabel ("RecQ/UnQ", this, panelids::kHelpView, -1, layout::kKeyCaptionY);
    // The caption takes its place from the key once, when the key is laid out.
    recordButton->resized();

    // The listener added next reports later changes only, so the present state is read once here.
    setPlayState ((int) valueOf (mGui, panelids::kPlayState));
    if (mGui != nullptr)
        mGui->addParameterListener (panelids::kPlayState, this);
    addKernelListener (panelids::kLedStateMessage, this);
}

KRMTransportSection::~KRMTransportSection()
{
    // Undoes both registrations, so the hub does not keep a pointer to a deleted section.
    removeKernelListener (panelids::kLedStateMessage, this);
    if (mGui != nullptr)
        mGui->removeParameterListener (panelids::kPlayState, this);
}

void KRMTransportSection::setPlayState (int state)
{
    // Paused falls into the second branch with false, which darkens both keys.
    if (state == panelids::kStopped)
        showStopped();
    else
        showRunning (state == panelids::kPlaying);
}

void KRMTransportSection::showStopped()
{
    stopButton->setToggleState (true, juce::dontSendNotification);
    playButton->setToggleState (false, juce::dontSendNotification);
}

// The two keys share no radio group, so this method and showStopped() each set both of them.
void KRMTransportSection::showRunning (bool playing)
{
    stopButton->setToggleState (false, juce::dontSendNotification);
    playButton->setToggleState (playing, juce::dontSendNotification);
}

void KRMTransportSection::refresh()
{
    // parameterChanged handles the play state only, so a changed record parameter reaches this
    // key's light through refresh().
    recordButton->setToggleState (valueOf (mGui, panelids::kRecord) != 0.0f, juce::dontSendNotification);
    setPlayState ((int) valueOf (mGui, panelids::kPlayState));
}

void KRMTransportSection::resized()
{
    using namespace layout;
    playButton->setTopLeftPosition (kPlayKeyTopLeft.x, kPlayKeyTopLeft.y);
    stopButton->setTopLeftPosition (kStopKeyTopLeft.x, kStopKeyTopLeft.y);
    recordButton->setTopLeftPosition (kRecordKeyTopLeft.x, kRecordKeyTopLeft.y);
}

void KRMTransportSection::buttonClicked (juce::Button* button)
{
    // The state is read before it is written, and the light follows the opposite of the old state.
    // From playing, kPaused is written and both keys go dark; from stopped or paused, kPlaying is
    // written and play lights.
    if (button == playButton)
    {
        // Play pauses a running sequencer and starts it from anything else.
        const bool playing = (int) valueOf (mGui, panelids::kPlayState) == panelids::kPlaying;
        writePlayState (playing ? panelids::kPaused : panelids::kPlaying);
        showRunning (! playing);
    }
    else if (button == stopButton)
    {
        // Stop does not look at the old state, so pressing it again writes kStopped once more and
        // leaves the key lit.
        writePlayState (panelids::kStopped);
        showStopped();
    }
}

void KRMTransportSection::writePlayState (int state)
{
    if (mGui != nullptr)
        mGui->changeParameter (VJGuiInterface::kChangeValue, panelids::kPlayState, (float) state, true, false, false);
}

void KRMTransportSection::parameterChanged (int id, float value)
{
    if (id == panelids::kPlayState)
        setPlayState ((int) value);
}

void KRMTransportSection::handleKernelMessage (int id, const int* words)
{
    // The null test has to precede ledNumber, which reads the words. LEDs other than play are
    // ignored.
    if (id == panelids::kLedStateMessage && words != nullptr && panelids::ledNumber (words) == panelids::kPlayLed)
        playButton->setToggleState (panelids::ledLit (words), juce::dontSendNotification);
}

void KRMTransportSection::timerEvent (int id, bool blinkOn)
{
    // The last blink leaves the key as it was, lit or dark, until something else sets it.
    if (id == kStepBlinkEvent)
        playButton->setToggleState (blinkOn, juce::dontSendNotification);
}
} // namespace VELTRUM
