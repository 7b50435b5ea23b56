/*
 * Builds one drum strip out of labels, knobs, buttons and an icon, and turns the user's actions on
 * it into GUI messages and listener calls. Kind, generator, mute, solo, pan and volume are read
 * back from kernel parameters, while the drum's name comes from the current project. Two preset
 * filters are involved: the shared one says which project is current, and the strip's own one
 * lists instruments for the name menu. A change in either filter first brings the own filter to
 * the shared project, then updates the labels or tells the listener. Choosing, playing or dropping
 * a drum changes nothing here directly but goes out through postMessage.
 */
#include "gui/studio/KRMMiniDrumView.h"

#include "gui/studio/KRMIntMessage.h"
#include "gui/studio/KRMMixerChannels.h"
#include "gui/widgets/KRMArtImage.h"
#include "gui/widgets/KRMLookAndFeel.h"
#include "plugin/KRMPresetChunkManager.h"
#include "platform/KRMDialogs.h"
#include "presets/KRMPreset.h"
#include "presets/KRMPresetManager.h"
#include "tables/KRMLabelTables.h"
#include "tables/KRMPalette.h"

namespace VELTRUM
{
namespace
{
constexpr int kDrumKindFirst = KRMParameterIds::kDrumKindFirst;   // + drum: kind 1-17, 0 unset
constexpr int kGeneratorFirst = KRMParameterIds::kGeneratorFirst; // + drum: 1-3
// The integers go out in a fixed order: play sends drum and velocity, load sends entry index and
// drum, and copy/swap sends drag kind, kInstrumentsKind, source drum and target drum.
constexpr int kPlayMessage = 6, kLoadDrumMessage = 16, kCopySwapMessage = 17;
constexpr int kInstrumentsKind = 3;
constexpr int kDrumKinds = 17, kGenerators = 3;
// Menu id of the line that shows the instrument already in the slot. Being negative, it fails the
// "chosen > 0" test, so picking it loads nothing.
constexpr int kCurrentItem = -1;
constexpr float kLabelHeight = 12.0f;
const juce::Colour kPaleText { 191, 223, 255 };

// Falls back to JUCE's default font at the same height while no look and feel instance exists.
juce::Font labelFont()
{
    auto* look = KRMLookAndFeel::getInstance();
    return look != nullptr ? look->getFont().withHeight (kLabelHeight) : juce::Font (kLabelHeight);
}

std::unique_ptr<juce::Label> makeLabel (const juce::String& text, juce::Justification justification, juce::Colour colour)
{
    auto label = std::make_unique<juce::Label> (text, text);
    label->setFont (labelFont());
    label->setJustificationType (justification);
    label->setColour (juce::Label::textColourId, colour);
    // Clicks pass through the label to the strip below, so mouseUp sees the strip itself as the
    // event component and a click on a caption selects the strip.
    label->setInterceptsMouseClicks (false, false);
    return label;
}

KRMSwitchImages selectSwitchImages()
{
    // off, off under the mouse, on
    KRMSwitchImages images;
    images.slots[KRMSwitchImages::kNormal] = art::picture (art::kTickBox, 0, 0);
    images.slots[KRMSwitchImages::kOver] = art::picture (art::kTickBox, 0, 1);
    images.slots[KRMSwitchImages::kNormalOn] = art::picture (art::kTickBox, 0, 2);
    return images;
}

// Kinds 14 and 16 list together with 13 and 15 and have no menu of their own.
int menuKindOf (int kind) noexcept { return kind == 14 || kind == 16 ? kind - 1 : kind; }
} // namespace

// The base class and mDrum are initialised before the body runs, which lets the body call
// kindOfSlot and generatorOfSlot while it builds the labels and the icon.
KRMMiniDrumView::KRMMiniDrumView (VJGuiInterface* gui, int drum, void* timer, void* context,
                                  KRMPresetFilterManager* sharedFilter, KRMPresetFilterManager* projectFilter,
                                  KRMPresetChunkManager* chunkManager, KRMPresetManager* presetManager,
                                  KRMMiniDrumViewListener* listener)
    : KRMMuteSoloButtonHandler (gui, (juce::uint8) drum, timer, context), mDrum (drum), mSharedFilter (sharedFilter),
      mListener (listener)
{
    juce::ignoreUnused (projectFilter);
    mVolumeLabel = makeLabel ("Volume", juce::Justification::centred, kPaleText);
    mPanLabel = makeLabel ("Pan", juce::Justification::centred, kPaleText);
    mKindLabel = makeLabel ({}, juce::Justification::centredRight, kAccentBlueColour);
    mNumberLabel = makeLabel ({}, juce::Justification::centredLeft, kAccentBlueColour);
    mGeneratorLabel = makeLabel (KRMPresetFilterManager::getGeneratorName (generatorOfSlot()).toUpperCase(),
                                 juce::Justification::centredLeft, kAccentBlueColour);
    for (auto* label : { mVolumeLabel.get(), mPanLabel.get(), mKindLabel.get(), mNumberLabel.get(), mGeneratorLabel.get() })
        addAndMakeVisible (*label);

    mIcon = std::make_unique<DrumSetIconDropTarget> (gui, (uint8_t) drum, labels::getDrumKindName (kindOfSlot()), 0,
                                                     kindOfSlot(), this, false);
    mIcon->setSendsPadRelease (true);
    mIcon->setTriggeredOnMouseDown (true);
    // Forwards the icon's mouse events to this view as well. The handlers tell them apart by
    // eventComponent: mouseDown acts on the icon, mouseUp on the strip.
    mIcon->addMouseListener (this, false);
    addAndMakeVisible (*mIcon);

    mVolume = std::make_unique<KRMMixerKnob> (gui, (int16_t) (mixer::kVolumeFirst + drum), art::picture (art::kMixerKnobStrip),
                                              mixer::kVolumeMotionFirst + drum, true);
    mPan = std::make_unique<KRMMixerKnob> (gui, (int16_t) (mixer::kPanFirst + drum), art::picture (art::kMixerKnobStrip),
                                           mixer::kPanMotionFirst + drum, true);
    addAndMakeVisible (*mVolume);
    addAndMakeVisible (*mPan);

    if (mSharedFilter != nullptr)
    {
        // Paired with removeListener in the destructor. The shared filter belongs to someone else,
        // so a listener left behind would be called after this strip is gone.
        mSharedFilter->addListener (this);
        if (chunkManager != nullptr && presetManager != nullptr)
        {
            // The menu gets its own filter so that its "Drum" column and cleared selection leave
            // the shared filter as it is. It starts on the shared filter's current project, and
            // presetFilterManagerChanged keeps the two together. Without the shared filter or
            // either manager it stays null and the name menu does not open.
            mOwnFilter = std::make_unique<KRMPresetFilterManager>();
            mOwnFilter->initialiseWithPreset (chunkManager, presetManager, 2,
                                              mSharedFilter->getCurrentPreset());
            mOwnFilter->setColumnAttribute (0, "Drum");
            mOwnFilter->setColumnSelection (0, {});
            mOwnFilter->addListener (this);
        }
    }

    mNameButton = std::make_unique<KRMTransparentButton> (juce::String());
    mNameButton->addListener (this);
    addAndMakeVisible (*mNameButton);
    mSelectSwitch = std::make_unique<KRMSwitchButton> (gui, -1, selectSwitchImages());
    // JUCE flips the toggle before it calls the listeners, so buttonClicked reads the new state.
    mSelectSwitch->setClickingTogglesState (true);
    mSelectSwitch->addListener (this);
    addAndMakeVisible (*mSelectSwitch);
    mMuteButton->setVisible (true);
    mSoloButton->setVisible (true);
}

KRMMiniDrumView::~KRMMiniDrumView()
{
    mIcon->removeMouseListener (this);
    if (mSharedFilter != nullptr)
        mSharedFilter->removeListener (this);
    if (mOwnFilter != nullptr)
        mOwnFilter->removeListener (this);
}

// An unset or out-of-range parameter falls back to the drum's own number plus one, so drum 4 with
// value 0 counts as kind 5. The result therefore stays within 1-17 for drums 0-15, also without a
// GUI interface.
int KRMMiniDrumView::kindOfSlot() const
{
    const int kind = mGui != nullptr ? (int) mGui->getParameter (kDrumKindFirst + mDrum) : 0;
    return kind >= 1 && kind <= kDrumKinds ? kind : mDrum + 1;
}

// Gives 0 without a GUI interface. The menu's generators start at 1, so 0 ticks none of them.
int KRMMiniDrumView::generatorOfSlot() const
{
    return mGui != nullptr ? (int) mGui->getParameter (kGeneratorFirst + mDrum) : 0;
}

int KRMMiniDrumView::velocityAt (int y, int h) noexcept
{
    // On an icon 32 high, y = 0 gives 127, y = 16 gives 63 (63.5 cut off) and y = 32 gives 0. The
    // limit catches a y outside the icon, and a height of 0 or less gives 0 instead of dividing by
    // it.
    return h > 0 ? juce::jlimit (0, 127, (int) ((float) (h - y) / (float) h * 127.0f)) : 0;
}

//==============================================================================
void KRMMiniDrumView::paint (juce::Graphics& g)
{
    const auto picture = artImage (mCompact ? art::kMiniDrumBackgroundCompact : art::kMiniDrumBackground, 0, mSelected ? 1 : 0);
    g.setOpacity (mHighlighted ? 0.7f : 1.0f);
    g.drawImage (picture, getLocalBounds().toFloat());
}

// The select switch, mute and solo buttons stack downwards, each placed from the bottom of the one
// before, so their order matters. The same holds for the volume label, which takes its x from the
// volume knob.
void KRMMiniDrumView::resized()
{
    const int w = getWidth(), k = mPan->getHeight();
    mKindLabel->setBounds (w / 2 + 35, -3, 60, 12);
    mNumberLabel->setBounds (w / 2 + 24, -3, 28, 12);
    mGeneratorLabel->setBounds (0, -2, 70, 12);
    mNameButton->setBounds (3, 11, w - 28, 18);
    mSelectSwitch->setTopLeftPosition (w - 21, 14);
    mMuteButton->setTopLeftPosition (w - 21, mSelectSwitch->getBottom() + 5);
    mSoloButton->setTopLeftPosition (w - 21, mMuteButton->getBottom() + 4);
    mIcon->setBounds (7, k + 4, 32, 32);
    // Drums 0, 3, 4, 7, 8 and so on have their knobs one pixel higher than the others.
    const int e = mDrum % 4 == 0 || mDrum % 4 == 3 ? 1 : 0;
    mPan->setTopLeftPosition (60, k + 3 - e);
    mPanLabel->setBounds (58, k + 27, 40, 20);
    mVolume->setTopLeftPosition (60 + mPan->getWidth() + 10, k + 3 - e);
    mVolumeLabel->setBounds (mVolume->getX() - 2, k + 27, 40, 20);
}

//==============================================================================
void KRMMiniDrumView::updateLabels()
{
    // The project may have been replaced since it was handed over (a save
    // under a new name, a load): the shared browser's current one is the
    // one that lives.
    if (mSharedFilter != nullptr)
        mPreset = dynamic_cast<KRMPreset*> (mSharedFilter->getCurrentPreset());
    // Without a project the labels, icon and button keep what they last showed. The cast above
    // also gives null when the current preset is of another class.
    if (mPreset == nullptr)
        return;
    const int kind = kindOfSlot();
    mKindLabel->setText (labels::getDrumKindName (mPreset->getDrumAttribute (mDrum, "Drum").getIntValue()),
                         juce::dontSendNotification);
    mNumberLabel->setText (juce::String (mDrum + 1) + ": ", juce::dontSendNotification);
    mGeneratorLabel->setText (KRMPresetFilterManager::getGeneratorName (generatorOfSlot()).toUpperCase(),
                              juce::dontSendNotification);
    mIcon->setPreset (mPreset);
    mIcon->setDrumKind (kind, 1.0f);
    // A drum without a name of its own is shown as the project's name followed by the abbreviation
    // of its kind.
    auto name = mPreset->getDrumAttribute (mDrum, "Drum_name");
    if (name.isEmpty())
        name = mPreset->getName() + " " + labels::drumKindAbbreviation (kind);
    mNameButton->setButtonText (name);
}

// Takes over the whole state of the slot. With a shared filter, updateLabels replaces the preset
// given here with that filter's current one, so the argument decides the labels only when there is
// no shared filter.
void KRMMiniDrumView::refresh (KRMPreset* preset)
{
    mContentsChanged = true;
    mPreset = preset;
    if (mGui != nullptr)
    {
        setMuteButtonState (mGui->getParameter (KRMParameterIds::kMuteFirst + mDrum) != 0.0f);
        setSoloButtonState (mGui->getParameter (KRMParameterIds::kSoloFirst + mDrum) != 0.0f);
        setPanValue (mGui->getParameter (mixer::kPanFirst + mDrum));
        setVolumeValue (mGui->getParameter (mixer::kVolumeFirst + mDrum));
    }
    updateLabels();
}

// The drum number is ignored, as the strip rereads its own slot. Pan and volume are read again
// too, but mute and solo are left alone.
void KRMMiniDrumView::drumKindChanged (int)
{
    mContentsChanged = true;
    updateLabels();
    if (mGui != nullptr)
    {
        setPanValue (mGui->getParameter (mixer::kPanFirst + mDrum));
        setVolumeValue (mGui->getParameter (mixer::kVolumeFirst + mDrum));
    }
    repaint();
}

void KRMMiniDrumView::setVolumeValue (float value) { mVolume->setSliderValueFromProportion (value, false, false); }

void KRMMiniDrumView::setPanValue (float value) { mPan->setSliderValueFromProportion (value, false, false); }

// Returns early when nothing changes, which saves the repaint. The number and kind labels are also
// coloured by setHighlighted, so their colour follows whichever of the two ran last, while the
// generator label is coloured here alone.
void KRMMiniDrumView::setSelected (bool on)
{
    if (on == mSelected)
        return;
    mSelected = on;
    repaint();
    mGeneratorLabel->setColour (juce::Label::textColourId,
                                on ? kOrangeColour.withAlpha (0.6f) : kAccentBlueColour.withAlpha (0.25f));
    for (auto* label : { mNumberLabel.get(), mKindLabel.get() })
        label->setColour (juce::Label::textColourId, on ? kPaleText : kAccentBlueColour);
}

void KRMMiniDrumView::setHighlighted (bool on)
{
    if (on == mHighlighted)
        return;
    mHighlighted = on;
    for (auto* label : { mNumberLabel.get(), mKindLabel.get() })
        label->setColour (juce::Label::textColourId, on ? kPaleText : kAccentBlueColour);
    repaint();
}

//==============================================================================
void KRMMiniDrumView::mouseDown (const juce::MouseEvent& e)
{
    // The icon plays its drum at the press, louder the higher up it is hit.
    if (e.eventComponent == mIcon.get() && e.mods.isLeftButtonDown())
        postMessage (kPlayMessage, { mDrum, velocityAt (e.y, mIcon->getHeight()) }, false);
}

void KRMMiniDrumView::mouseUp (const juce::MouseEvent& e)
{
    // Releases on the icon arrive here too, through the mouse listener, and must not select the
    // strip.
    if (e.eventComponent != this)
        return;
    if (mListener != nullptr)
        mListener->editToggled (mDrum, true);
    // Set without notification, because the listener has just been told and buttonClicked would
    // report the same change again.
    mSelectSwitch->setToggleState (true, juce::dontSendNotification);
}

void KRMMiniDrumView::buttonClicked (juce::Button* button)
{
    if (button == mSelectSwitch.get() && mListener != nullptr)
        mListener->editToggled (mDrum, mSelectSwitch->getToggleState());
    else if (button == mNameButton.get())
        showInstrumentMenu();
}

// The target argument is unused: a strip receives its own icon's drops, so mDrum is the target.
// Dropping a drum on itself sends nothing.
void KRMMiniDrumView::drumsDropped (int, int sourceDrum, int dragKind)
{
    if (sourceDrum == mDrum)
        return;
    postMessage (kCopySwapMessage, { dragKind, kInstrumentsKind, sourceDrum, mDrum }, false);
}

// Builds a menu of kinds, each with a submenu per generator, and sends the chosen entry for
// loading. The slot's own kind comes first and ticked, with the current instrument at the top of
// its generator's list.
void KRMMiniDrumView::showInstrumentMenu()
{
    if (mOwnFilter == nullptr)
        return;
    const int kind = kindOfSlot(), generator = generatorOfSlot();
    juce::String current;
    if (auto* preset = dynamic_cast<KRMPreset*> (mOwnFilter->getCurrentPreset()))
        current = KRMPresetManager::getDrumName (*preset, mDrum);

    const auto kindMenu = [&] (int k, bool isCurrent) {
        juce::PopupMenu menu;
        for (int g = 1; g <= kGenerators; ++g)
        {
            juce::PopupMenu sub;
            if (isCurrent && g == generator)
                sub.addItem (kCurrentItem, current, true, true);
            juce::StringArray names;
            juce::Array<int> indices;
            mOwnFilter->getDrumEntryNames (names, indices, k, g);
            // Ids are the filter's index plus one, because JUCE keeps 0 for "nothing chosen".
            // Entry 0 gets id 1, and the subtraction below turns it back into 0.
            for (int i = 0; i < names.size(); ++i)
                sub.addItem (indices[i] + 1, names[i]);
            menu.addSubMenu (KRMPresetFilterManager::getGeneratorName (g), sub, true, nullptr, isCurrent && g == generator);
        }
        return menu;
    };
    juce::PopupMenu menu;
    menu.addSubMenu (labels::getDrumKindName (kind), kindMenu (kind, true), true, nullptr, true);
    // Leaves out kinds 14 and 16 and the kind already at the top. With kind 14 in the slot,
    // menuKindOf gives 13, so 13 is skipped as well and its instruments are not offered twice.
    for (int k = 1; k <= kDrumKinds; ++k)
        if (menuKindOf (k) == k && k != menuKindOf (kind))
            menu.addSubMenu (labels::getDrumKindName (k), kindMenu (k, false));
    const int chosen = platform::dialogs::showMenu (menu);
    // The index counts entries of this strip's own filter, so that filter has to travel with the
    // message.
    if (chosen > 0)
        postMessage (kLoadDrumMessage, { chosen - 1, mDrum }, true);
}

// Called by both filters. The projects are brought into line before the event is looked at, so the
// label update and the listener below already meet the new project. Comparing first avoids
// assigning a project the own filter already has.
void KRMMiniDrumView::presetFilterManagerChanged (int event, int, int, void*)
{
    if (mSharedFilter != nullptr && mOwnFilter != nullptr
        && mSharedFilter->getCurrentPreset() != mOwnFilter->getCurrentPreset())
    {
        mOwnFilter->assignCurrentPreset (mSharedFilter->getCurrentPreset());
        mPreset = dynamic_cast<KRMPreset*> (mSharedFilter->getCurrentPreset());
    }
    switch (event)
    {
        case 1:
        // Events 1 and 4 are only passed on; this function leaves the labels alone for them.
        case 4:
            if (mListener != nullptr)
                mListener->drumChanged (mDrum);
            break;
        case 2: case 5: case 6: case 7: case 8: case 10:
            updateLabels();
            break;
        default:
            break;
    }
}

// Sends the integers in the order given, either as a plain message or, for loads, in one that also
// carries the strip's own filter. Without a GUI interface the call does nothing.
void KRMMiniDrumView::postMessage (int id, std::initializer_list<int> ints, bool withOwnFilter)
{
    if (mGui == nullptr)
        return;
    // A press plays at once; loads and copies are posted.
    if (! withOwnFilter)
        return sendIntMessage (mGui, id, ints, id == kPlayMessage);
    mGui->sendGuiMessage (id, fillInts (new VJGuiMessageWithFilterManager ((int) ints.size(), 0, mOwnFilter.get()), ints),
                          false);
}
} // namespace VELTRUM
