/*
 * Links the TAP key and the BPM encoder to kernel parameters in both directions. A click or a turn
 * goes out through buttonClicked or sliderValueChanged, which read the pad mode at that moment to
 * choose the target. Changes come back through parameterChanged and handleKernelMessage, which use
 * the child widgets unchecked, so the constructor registers for them after the children are built.
 */
#include "gui/main/KRMMainSection.h"

#include "gui/main/KRMMainPanelIds.h"
#include "gui/main/KRMTransportSection.h"
#include "gui/widgets/KRMKnobs.h"
#include "gui/widgets/VJSwitchButton.h"
#include "tables/KRMImageCatalog.h"
#include "tables/KRMPanelLayout.h"

namespace VELTRUM
{
namespace
{
const juce::Rectangle<int> kTransportBounds { 0, 0, 220, 95 };
constexpr int kTapWidth = 53, kTapHeight = 66;
} // namespace

KRMMainSection::KRMMainSection (VJGuiInterface* gui, void* timer, void* context)
    : UIEventSender (gui, timer, context), KRMSection ("Main")
{
    transport = new KRMTransportSection (mGui, timer, context);
    addAndMakeVisible (transport);

    tapButton = new VJSwitchButton (mGui, -1, KRMSwitchImages::ofFiveStates (art::kTapButton));
    // A click must not flip the key's own state, because its light follows the TAP LED message in
    // handleKernelMessage.
    tapButton->setClickingTogglesState (false);
    tapButton->setButtonText ("TAP");
    addAndMakeVisible (tapButton);
    tapButton->addListener (this);

    bpmEncoder = new KRMEncoder (mGui, -1, true, -1);
    // The tempo is stored as (bpm - 10) / 290, so 120 BPM is about 0.379 and one step of 0.0001 is
    // 0.029 BPM.
    bpmEncoder->setRange (0.0, 1.0, kBpmInterval);
    addAndMakeVisible (bpmEncoder);
    bpmEncoder->addListener (this);

    // The captions need laid-out keys, so the bounds are set here and not left to a later resize.
    resized();
    tapButton->setShortcutLabel ("Metronome", this, panelids::kHelpView, -1, layout::kKeyCaptionY);
    tapButton->resized(); // the caption takes its place from the laid-out key
    bpmEncoder->setShortcutLabel ("Push/Pull", this, panelids::kHelpView, -1, layout::kKeyCaptionY);
    showTempo();

    if (mGui != nullptr)
        for (int id : { panelids::kTempo, panelids::kHostTempoFollow, panelids::kPadMode })
            mGui->addParameterListener (id, this);
    addKernelListener (panelids::kLedStateMessage, this);
    // Applies the follow state found at start, without waiting for a change to be reported.
    setBpmEditable (valueOf (panelids::kHostTempoFollow) == 0.0f);
}

KRMMainSection::~KRMMainSection()
{
    // Undoes the constructor's registrations, so that no callback reaches a destroyed section.
    removeKernelListener (panelids::kLedStateMessage, this);
    if (mGui != nullptr)
        for (int id : { panelids::kTempo, panelids::kHostTempoFollow, panelids::kPadMode })
            mGui->removeParameterListener (id, this);
}

void KRMMainSection::refresh()
{
    showTempo();
    transport->refresh();
}

void KRMMainSection::resized()
{
    using namespace layout;
    transport->setBounds (kTransportBounds);
    tapButton->setBounds (kTapKeyTopLeft.x, kTapKeyTopLeft.y, kTapWidth, kTapHeight);
    const auto& strip = art::kImageFamilies[art::kEncoderStrip];
    // The strip holds its frames one above the other, so the encoder is one frame high.
    bpmEncoder->setBounds (kBpmEncoderTopLeft.x, kBpmEncoderTopLeft.y, strip.width, strip.height / strip.frames);
}

void KRMMainSection::buttonClicked (juce::Button* button)
{
    if (button != tapButton || mGui == nullptr)
        return;
    // Outside pad mode 1 a click sends one tap. In it, the click flips the metronome: 0 becomes 1,
    // any other value becomes 0.
    if ((int) valueOf (panelids::kPadMode) != panelids::kSelectPads)
        mGui->changeParameter (VJGuiInterface::kChangeValue, panelids::kTapTempo, 1.0f, false, false, false);
    else
        mGui->changeParameter (VJGuiInterface::kChangeValue, panelids::kMetronome,
                               valueOf (panelids::kMetronome) == 0.0f ? 1.0f : 0.0f, true, false, false);
}

void KRMMainSection::sliderValueChanged (juce::Slider* slider)
{
    if (slider != bpmEncoder || mGui == nullptr)
        return;
    const float v = (float) bpmEncoder->getValue();
    // In pad mode 1 the travel since the last call counts, not the position: a move from 0.50 to
    // 0.60 adds 0.1 * 0.24 = 0.024.
    if ((int) valueOf (panelids::kPadMode) != panelids::kSelectPads)
        mGui->changeParameter (VJGuiInterface::kChangeValue, panelids::kTempo, v, true, false, false);
    else
        mGui->changeParameter (VJGuiInterface::kChangeValue, panelids::kTempoNudge,
                               valueOf (panelids::kTempoNudge) + (v - mLastBpmValue) * kNudgeScale, true, false, false);
    // Stored in both modes, so that a nudge after a mode change does not count travel already sent
    // as tempo.
    mLastBpmValue = v;
}

void KRMMainSection::setBpmEditable (bool editable)
{
    // Without a host there is no tempo to follow, so the encoder's enabled state is left alone.
    if ((int) valueOf (panelids::kHostKind) == panelids::kNoHost)
        return;
    bpmEncoder->setEnabled (editable);
    if (editable && mGui != nullptr)
        mGui->changeParameter (VJGuiInterface::kChangeValue, panelids::kTempo, valueOf (panelids::kTempo), false, false,
                               false);
}

void KRMMainSection::showTempo()
{
    bpmEncoder->setSliderValueFromProportion (valueOf (panelids::kTempo), false, false);
}

void KRMMainSection::parameterChanged (int id, float value)
{
    if (id == panelids::kHostTempoFollow)
        setBpmEditable (value == 0.0f);
    else if (id == panelids::kTempo)
        bpmEncoder->setSliderValueFromProportion (value, false, false);
    else if (id == panelids::kPadMode && value == 0.0f)
        showTempo(); // the pads left select mode: the encoder shows the tempo again
}

void KRMMainSection::handleKernelMessage (int id, const int* words)
{
    // Word 0 of 0xFF310000 means LED 49 (0x31) at level 255 and lights the key; 0x00310000 darkens
    // it. Sending no notification keeps a blinking LED from arriving in buttonClicked as a tap.
    if (id == panelids::kLedStateMessage && words != nullptr && panelids::ledNumber (words) == panelids::kTapLed)
        tapButton->setToggleState (panelids::ledLit (words), juce::dontSendNotification);
}
} // namespace VELTRUM
