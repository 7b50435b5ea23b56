/*
 * Adds to the common channel strip what a drum has: two send knobs, an output button and the
 * highlight of the current drum. Each parameter id is a block's first id plus the drum number, so
 * one strip class serves every drum. Values come in through refresh, which reads them from the
 * interface, and user choices go out through changeParameter. Most overrides call KRMSlice first
 * and then add the drum's part.
 */
#include "gui/studio/KRMInstrumentSlice.h"

#include "gui/studio/KRMMixerChannels.h"
#include "platform/KRMDialogs.h"
#include "presets/KRMPreset.h"
#include "tables/KRMLabelTables.h"
#include "tables/KRMPalette.h"

namespace VELTRUM
{
namespace
{

// The parameter and its motion counterpart lie in separate blocks with the same drum offset: drum
// 3 uses first + 3 and motionFirst + 3.
std::unique_ptr<KRMMixerKnob> sendKnob (VJGuiInterface* gui, int first, int motionFirst, int drum)
{
    auto knob = std::make_unique<KRMMixerKnob> (gui, (int16_t) (first + drum), art::picture (art::kMixerKnobStrip),
                                                motionFirst + drum, true);
    knob->setSkew (KRMInstrumentSlice::kSendSkew);
    return knob;
}
} // namespace

KRMInstrumentSlice::KRMInstrumentSlice (VJGuiInterface* gui, FXSelectorListener* selector, void* contextA,
                                        void* contextB, uint8_t drum)
    : KRMSlice (gui, selector, contextA, contextB, drum, 2)
{
    mSend1 = sendKnob (gui, mixer::kSend1First, mixer::kSend1MotionFirst, drum);
    mSend2 = sendKnob (gui, mixer::kSend2First, mixer::kSend2MotionFirst, drum);
    addAndMakeVisible (*mSend1);
    addAndMakeVisible (*mSend2);
    mOutput = std::make_unique<KRMOutputSelectButton> (gui, drum);
    mOutput->addListener (this);
    addAndMakeVisible (*mOutput);
    setRepaintsOnMouseActivity (true);
    // The fader belongs to the base strip, which has no drum motion id of its own to give it, so
    // it is set here.
    mFader->setMotionParameterId (mixer::kVolumeMotionFirst + drum);
}

KRMInstrumentSlice::~KRMInstrumentSlice() { mOutput->removeListener (this); }

int KRMInstrumentSlice::pictureKind() const { return mCurrent ? kCurrentDrumPicture : kDrumPicture; }

void KRMInstrumentSlice::paint (juce::Graphics& g)
{
    // The label colours are derived from mCurrent at each paint, so setCurrent needs only a
    // repaint. JUCE ignores a colour that is already set, so this does not trigger endless
    // repaints.
    const auto colour = mCurrent ? kOrangeColour : kAccentBlueColour;
    mNameLabel->setColour (juce::Label::textColourId, colour);
    mNumberLabel->setColour (juce::Label::textColourId, colour);
    KRMSlice::paint (g);
}

void KRMInstrumentSlice::resized()
{
    KRMSlice::resized();
    const auto& o = layout::kStripOutputButton;
    mOutput->setBounds (o.x, o.y, o.width, o.height);
    // Only the position is set; the knobs keep the size they already have.
    mSend1->setTopLeftPosition (0, layout::kStripSend1Y);
    mSend2->setTopLeftPosition (0, layout::kStripSend2Y);
}

void KRMInstrumentSlice::refresh (KRMPreset* project)
{
    KRMSlice::refresh (project);
    // The short name follows the drum's stored kind. Without a project the label keeps its text,
    // while the values below are still read from the interface.
    if (project != nullptr)
        mNameLabel->setText (labels::drumKindAbbreviation (project->getDrumAttribute (mChannel, "Drum").getIntValue()),
                             juce::dontSendNotification);
    if (mGui == nullptr)
        return;
    setPanValue (mGui->getParameter (mixer::kPanFirst + mChannel));
    setSend1Value (mGui->getParameter (mixer::kSend1First + mChannel));
    setSend2Value (mGui->getParameter (mixer::kSend2First + mChannel));
    mOutput->refreshOutput();
}

void KRMInstrumentSlice::updateVisibility()
{
    KRMSlice::updateVisibility();
    // Runs after the base class so that the collapsed state has the last word on these two
    // buttons.
    mMuteButton->setVisible (! mCollapsed);
    mSoloButton->setVisible (! mCollapsed);
}

void KRMInstrumentSlice::setCurrent (bool on)
{
    // Setting the same state again costs no repaint.
    if (on == mCurrent)
        return;
    mCurrent = on;
    repaint();
}

void KRMInstrumentSlice::setSend1Value (float value) { mSend1->setSliderValueFromProportion (value, false, false); }

void KRMInstrumentSlice::setSend2Value (float value) { mSend2->setSliderValueFromProportion (value, false, false); }

void KRMInstrumentSlice::mouseDown (const juce::MouseEvent&)
{
    if (mGui != nullptr)
        mGui->changeParameter (VJGuiInterface::kChangeValue, mixer::kCurrentDrum, mixer::currentDrumValue (mChannel), true,
                               false, false);
}

void KRMInstrumentSlice::buttonClicked (juce::Button* button)
{
    // The output button is handled here alone; other buttons go to the base strip.
    if (button == mOutput.get())
        return chooseOutput();
    KRMSlice::buttonClicked (button);
}

void KRMInstrumentSlice::chooseOutput()
{
    if (mGui == nullptr)
        return;
    const int outputId = mixer::kOutputFirst + mChannel;
    const int current = (int) mGui->getParameter (outputId);
    juce::PopupMenu menu;
    // Menu ids start at 1 because JUCE reports a dismissed menu as 0. Output 2 is therefore item
    // 3, and choosing item 3 sends 2 again.
    for (int i = 0; i < mixer::kOutputCount; ++i)
        menu.addItem (i + 1, KRMOutputSelectButton::outputText (i), true, i == current);
    const int chosen = platform::dialogs::showMenu (menu);
    // A dismissed menu or an id outside the list leaves the routing as it was.
    if (chosen < 1 || chosen > mixer::kOutputCount)
        return;
    mGui->changeParameter (VJGuiInterface::kChangeValue, outputId, (float) (chosen - 1), false, false, false);
    mOutput->refreshOutput();
}
} // namespace VELTRUM
