/*
 * Builds one mixer strip's controls for a channel and keeps them in step with the hub and the
 * effect selector. The constructor creates its controls before it registers for the collapse
 * message and the effects-off switch, since both handlers use them. Volume, pan and meter levels
 * are pushed in from outside, while a click on an effect button goes out through the selector. The
 * collapsed flag decides both the background picture and whether the name and fader show.
 */
#include "gui/studio/KRMSlice.h"

#include "gui/studio/KRMMixerChannels.h"
#include "gui/widgets/KRMArtImage.h"
#include "gui/widgets/KRMLookAndFeel.h"
#include "gui/widgets/KRMMixerLookAndFeel.h"
#include "tables/KRMMixerStripLayout.h"
#include "tables/KRMPalette.h"

namespace VELTRUM
{
namespace
{
// A skew above 1 gives the upper part of the range more travel: at half height JUCE maps 0.5 to
// 0.5^(1/1.7), about 0.665 of the range.
constexpr double kFaderSkew = 1.7;
constexpr float kFontHeight = 11.0f;

// Channels count from 0 and labels from 1: channel 0 reads "1", kReturn1 + 1 reads "Return 2".
juce::String labelText (int channel)
{
    if (mixer::isReturn (channel))
        return "Return " + juce::String (channel - mixer::kReturn1 + 1);
    if (channel == mixer::kMaster)
        return "Master";
    return juce::String (channel + 1);
}

juce::String buttonName (int slot, int slotCount)
{
    return slotCount == 1 ? juce::String ("FX") : "FX " + juce::String (slot + 1);
}
} // namespace

KRMSlice::KRMSlice (VJGuiInterface* gui, FXSelectorListener* selector, void* contextA, void* contextB, uint8_t channel,
                    uint8_t slotCount)
    : KRMMuteSoloButtonHandler (gui, channel, contextA, contextB), mSelector (selector)
{
    setLookAndFeel (KRMMixerLookAndFeel::getInstance());
    setOpaque (false);

    mLeftMeter = std::make_unique<AudioMeter>();
    mRightMeter = std::make_unique<AudioMeter>();
    addAndMakeVisible (*mLeftMeter);
    addAndMakeVisible (*mRightMeter);

    auto* look = KRMLookAndFeel::getInstance();
    const auto font = look != nullptr ? look->getFont().withHeight (kFontHeight) : juce::Font (kFontHeight);
    const auto text = labelText (channel);
    // A drum's name label starts empty, while returns and the master get the same text in both
    // labels.
    mNameLabel = std::make_unique<KRMDoubleClickableLabel> (gui, channel, mixer::isDrum (channel) ? juce::String() : text);
    mNumberLabel = std::make_unique<KRMDoubleClickableLabel> (gui, channel, text);
    for (auto* label : { mNameLabel.get(), mNumberLabel.get() })
    {
        label->setFont (font);
        label->setColour (juce::Label::textColourId, kAccentBlueColour);
        label->setJustificationType (juce::Justification::centred);
        addAndMakeVisible (*label);
    }

    mFader = std::make_unique<KRMMixerVolumeSlider> (gui, (int16_t) mixer::volumeId (channel));
    mFader->setSliderStyle (juce::Slider::LinearVertical);
    mFader->setSliderSnapsToMousePosition (false);
    mFader->setSkewFactor (kFaderSkew);
    addAndMakeVisible (*mFader);

    // mPan stays null on returns and the master, so resized and setPanValue check it before use.
    if (mixer::isDrum (channel))
    {
        mPan = std::make_unique<KRMMixerKnob> (gui, (int16_t) (mixer::kPanFirst + channel), art::picture (art::kPanKnobStrip),
                                               mixer::kPanMotionFirst + channel, true);
        addAndMakeVisible (*mPan);
    }

    for (int s = 0; s < slotCount; ++s)
    {
        // Without a selector the button starts inactive with kNoEffect.
        const bool active = selector != nullptr && selector->isFxActive (channel, (uint8_t) s);
        const int type = selector != nullptr ? selector->getFxType (channel, (uint8_t) s) : mixer::kNoEffect;
        auto button = std::make_unique<KRMFXButton> (gui, KRMDraggableImageButton::kInsertEffects, channel, (uint8_t) s,
                                                     buttonName (s, slotCount), active, type, selector,
                                                     KRMFXButton::pictures());
        button->addListener (this);
        addAndMakeVisible (*button);
        mFxButtons.push_back (std::move (button));
    }

    if (mGui != nullptr)
    {
        mGui->addGuiMessageListener (mixer::kCollapseMessage, this);
        mGui->addParameterListener (mixer::kAllEffectsOff, this);
    }
}

KRMSlice::~KRMSlice()
{
    if (mGui != nullptr)
    {
        mGui->removeGuiMessageListener (mixer::kCollapseMessage, this);
        mGui->removeParameterListener (mixer::kAllEffectsOff, this);
    }
    // JUCE components hold their look-and-feel by pointer, so it is let go before the component is
    // gone.
    setLookAndFeel (nullptr);
}

// Each channel but the master gets the return picture here; a strip that needs another one
// overrides this.
int KRMSlice::pictureKind() const { return mChannel == mixer::kMaster ? kMasterPicture : kReturnPicture; }

void KRMSlice::paint (juce::Graphics& g)
{
    const auto picture = artImage (mCollapsed ? art::kMixerStripCollapsed : art::kMixerStripExpanded, pictureKind());
    g.drawImageAt (picture, 0, kPictureTop);
}

void KRMSlice::resized()
{
    using namespace layout;
    const auto place = [] (juce::Component& c, const StripRect& r) { c.setBounds (r.x, r.y, r.width, r.height); };
    place (*mNumberLabel, kStripNumberLabel);
    // Buttons and the pan knob only get a position and keep the size they have, whereas place sets
    // both.
    for (int s = 0; s < (int) mFxButtons.size(); ++s)
        mFxButtons[(size_t) s]->setTopLeftPosition (kStripEffectX, kStripEffectY + kStripEffectPitch * s);
    mSoloButton->setTopLeftPosition (kStripSoloX, kStripMuteSoloY);
    mMuteButton->setTopLeftPosition (kStripMuteX, kStripMuteSoloY);
    if (mPan != nullptr)
        mPan->setTopLeftPosition (0, kStripPanY);
    place (*mFader, kStripFader);
    place (*mLeftMeter, kStripLeftMeter);
    place (*mRightMeter, kStripRightMeter);
    place (*mNameLabel, kStripNameLabel);
}

void KRMSlice::refresh (KRMPreset* project)
{
    mProject = project;
    for (int s = 0; s < (int) mFxButtons.size(); ++s)
        if (mSelector != nullptr)
            mFxButtons[(size_t) s]->setEffect (mSelector->getFxName (mChannel, (uint8_t) s),
                                               mSelector->getFxType (mChannel, (uint8_t) s),
                                               mSelector->isFxActive (mChannel, (uint8_t) s));
    if (mGui != nullptr)
        setVolumeValue (mGui->getParameter (mixer::volumeId (mChannel)));
}

void KRMSlice::updateVisibility()
{
    mNameLabel->setVisible (! mCollapsed);
    mFader->setVisible (! mCollapsed);
}

// Without a notification the fader moves but its listeners are not told, so a value read from the
// hub does not count as a user's move.
void KRMSlice::setVolumeValue (float value) { mFader->setValue (value, juce::dontSendNotification); }

void KRMSlice::setPanValue (float value)
{
    if (mPan != nullptr)
        mPan->setSliderValueFromProportion (value, false, false);
}

void KRMSlice::setMetersVisible (bool on)
{
    mLeftMeter->setVisible (on);
    mRightMeter->setVisible (on);
}

void KRMSlice::setMeterLevels (int8_t left, int8_t right)
{
    mLeftMeter->setLevel (left);
    mRightMeter->setLevel (right);
}

void KRMSlice::decayMeters()
{
    mLeftMeter->decay();
    mRightMeter->decay();
}

void KRMSlice::buttonClicked (juce::Button* button)
{
    // The slot number is the button's index in mFxButtons. Without a selector the click does
    // nothing.
    for (int s = 0; s < (int) mFxButtons.size(); ++s)
        if (button == mFxButtons[(size_t) s].get() && mSelector != nullptr)
            return mSelector->fxSelected (mChannel, (uint8_t) s);
}

void KRMSlice::handleGuiMessage (int id, VJGuiMessage* message)
{
    if (id != mixer::kCollapseMessage || message == nullptr || message->intCount < 1)
        return;
    mCollapsed = message->ints[0] != 0;
    // updateVisibility is virtual, so a derived strip can hide its own controls here too. The
    // repaint is needed because paint picks the picture by mCollapsed.
    updateVisibility();
    repaint();
}

void KRMSlice::parameterChanged (int id, float value)
{
    if (id != mixer::kAllEffectsOff)
        return;
    // When the switch goes back to 0, each button falls back to its own bypass parameter, so a
    // slot that was bypassed by itself stays off.
    for (auto& button : mFxButtons)
        button->setEffectOff (value != 0.0f
                              || (mGui != nullptr && mGui->getParameter (button->getBypassParameter()) != 0.0f));
}
} // namespace VELTRUM
