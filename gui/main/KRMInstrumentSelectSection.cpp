/*
 * Builds eight columns of knobs, name buttons, LED, select button, pad and name labels, and keeps
 * them in step with sixteen drums, of which one half shows at a time. Clicks and pad presses
 * mostly end in write, which changes a kernel parameter; the change comes back through
 * parameterChanged, and refresh, bindKnob or currentDrumChanged then updates the children.
 * mFirstHalf decides which drums have a column, mPadMode what a pad press does. refresh has to run
 * before macro names and name lines can show the preset, because it fetches mKit.
 */
#include "gui/main/KRMInstrumentSelectSection.h"

#include "gui/main/KRMInstrumentIds.h"
#include "gui/main/KRMInstrumentSelectButton.h"
#include "gui/main/KRMParameterNameButton.h"
#include "gui/widgets/KRMKnobs.h"
#include "kernel/KRMEffectSlotTables.h"
#include "platform/KRMDialogs.h"
#include "presets/KRMPreset.h"
#include "presets/KRMPresetFilterManager.h"
#include "tables/KRMImageCatalog.h"
#include "tables/KRMLabelTables.h"
#include "tables/KRMPanelLayout.h"

namespace VELTRUM
{
namespace
{
using namespace padids;

constexpr int kLedRadioGroup = 2, kSelectRadioGroup = 1;
constexpr int kSwitchWidth = 47, kSwitchHeight = 54;
constexpr int kLedX = 143, kLedY = 85, kLedSize = 21;
constexpr int kNameButtonDx = -18, kNameButtonY = 125;
constexpr int kSelectButtonDx = 50, kSelectButtonY = 202;
constexpr int kNameLine1Y = 330, kNameLine2Y = 345;
constexpr int kHostKindStandalone = panelids::kNoHost;
// The gap strip right of each column that selects it: where (x - 66) / 96
// has a fractional part above 0.85.
constexpr int kGapOrigin = 66;
constexpr float kGapFraction = 0.85f;
constexpr int kGapLineX = 162, kGapLineTop = 90, kGapLineBottom = 250;

const juce::Colour kBlue { 72, 137, 177 }, kLightBlue { 109, 150, 197 }, kDarkText { 27, 43, 56 };
const juce::Colour kGapColour = juce::Colour (255, 153, 0).withAlpha (0.4f);

// The effect types of the insert slots are stored as type - 22.
constexpr int kStoredTypeOffset = 22;

// The selection codes of the six drum values and six macros, in name-kind
// order (kind 0-11); the motion value of kind k of drum d is 2566 + 16 k + d.
constexpr int kKindCodes[12] = { 191, 207, 39, 57, 73, 89, 143, 159, 175, 287, 303, 319 };
constexpr int kMotionFirst = 2566;
// Each insert effect takes twelve parameters per drum, so effect 1 runs from 335 to 335 + 12 * 16
// - 1 = 526 and effect 2 starts right after it. A selection code is the id for drum 0; bindingOf
// adds the drum's offset.
constexpr int kInsert1First = 335, kInsert2First = 527, kInsertControls = 12;
constexpr int kInsertMotionOffset = 2423;
constexpr int kInsert1NameKind = 12 - kInsert1First, kInsert2NameKind = 24 - kInsert2First;

// The assignment menu: items 1-6 the macros, 7-12 the drum values, 101-112
// and 201-212 the controls of insert effect 1 and 2 (112 and 212 the
// slot's last control, listed first).
constexpr int kMenuCodes[12] = { 143, 159, 175, 287, 303, 319, 191, 207, 73, 89, 57, 39 };
// Follows menu items 7-12, so it has to match the second half of kMenuCodes: item 11 is Panning
// and gives code 57.
const char* const kMenuValueNames[6] = { "Cutoff", "Resonance", "Aux1", "Aux2", "Panning", "Volume" };
constexpr int kFx1Items = 101, kFx2Items = 201;
constexpr int kFxLastControl = 11;

juce::Label* makeNameLine (float height)
{
    auto* label = new juce::Label ({}, "NAME");
    label->setFont (juce::Font (height));
    label->setJustificationType (juce::Justification::centred);
    label->setColour (juce::Label::textColourId, kLightBlue);
    return label;
}

KRMSwitchImages ledImages()
{
    // Off, and lit for both the pressed and the on state.
    KRMSwitchImages images;
    images.slots[KRMSwitchImages::kNormal] = art::picture (art::kSelectionLed, 0, 0);
    const auto lit = art::picture (art::kSelectionLed, 0, 1);
    for (auto slot : { KRMSwitchImages::kDown, KRMSwitchImages::kNormalOn, KRMSwitchImages::kOverOn, KRMSwitchImages::kDownOn })
        images.slots[(size_t) slot] = lit;
    return images;
}
// Every parameter the section follows, in the order it registers them.
template <typename Fn>
void forEachFollowedParameter (Fn&& fn)
{
    // Constructor and destructor both walk this list, so a parameter added here is registered and
    // removed in step.
    for (int id : { kCurrentDrum, kRecord, kPadMode })
        fn (id);
    for (int id = kControllerPadFirst; id <= kControllerPadLast; ++id)
        fn (id);
    for (int d = 0; d < kDrums; ++d)
        for (int id : { kAssignFirst + d, kAssignFirst + 16 + d, kAssignFirst + 32 + d, kDrumKindFirst + d,
                        kMuteFirst + d, kSoloFirst + d })
            fn (id);
    fn (kSecondHalf);
    fn (kCaptionMode);
}
} // namespace

//==============================================================================
KRMInstrumentSelectSection::Binding KRMInstrumentSelectSection::bindingOf (int code, int drum) noexcept
{
    // These kinds keep the sixteen drums side by side, so the drum is added as it is. Code 39 is
    // kind 2: for drum 3 it gives parameter 42 and motion value 2566 + 32 + 3 = 2601.
    for (int kind = 0; kind < 12; ++kind)
        if (kKindCodes[kind] == code)
            return { code + drum, kMotionFirst + 16 * kind + drum, kind };
    // Insert controls step by twelve per drum. Code 340 on drum 2 gives parameter 340 + 24 = 364,
    // motion value 364 + 2423 = 2787 and name kind 340 - 323 = 17, from which parameterName gets
    // back to id 364.
    for (int first : { kInsert1First, kInsert2First })
        if (code >= first && code < first + kInsertControls)
            return { code + kInsertControls * drum, code + kInsertControls * drum + kInsertMotionOffset,
                     code + (first == kInsert1First ? kInsert1NameKind : kInsert2NameKind) };
    return {};
}

// The result is the same for every drum: item 7 gives 191, item 105 gives 335 + 4 = 339, item 212
// gives 527 + 11 = 538. A number outside the three ranges, 0 included, gives kUnassigned, which
// showAssignmentMenu takes as no choice.
int KRMInstrumentSelectSection::codeOfChoice (int choice) noexcept
{
    if (choice >= 1 && choice <= 12)
        return kMenuCodes[choice - 1];
    if (choice >= kFx1Items && choice < kFx1Items + kInsertControls)
        return kInsert1First + choice - kFx1Items;
    if (choice >= kFx2Items && choice < kFx2Items + kInsertControls)
        return kInsert2First + choice - kFx2Items;
    return kUnassigned;
}

// Measures x in column steps of 96 and looks at the fraction left over. x 148 gives 82 / 96 =
// 0.854 and so column 0, as does everything up to 161; x 147 gives 0.844 and so -1. The test
// against kColumns keeps out points beyond the eighth column.
int KRMInstrumentSelectSection::gapColumnAt (int x) noexcept
{
    const float q = (float) (x - kGapOrigin) / (float) layout::kColumnStep;
    if (q < 0.0f)
        return -1;
    const int column = (int) q;
    return q - (float) column > kGapFraction && column < kColumns ? column : -1;
}

//==============================================================================
KRMInstrumentSelectSection::KRMInstrumentSelectSection (VJGuiInterface* gui, void* context1, void* context2,
                                                        KRMPresetFilterManager* filterManager)
    : UIEventSender (gui, context1, context2), mFilterManager (filterManager)
{
    using namespace layout;
    // Column i is set up for drum i here, whichever half is shown; bindKnob later sets captions
    // and motion ids and binds the drums of the second half.
    for (int i = 0; i < kColumns; ++i)
    {
        const int x0 = kColumnX0 + kColumnStep * i;
        auto& led = mLeds[(size_t) i];
        led = std::make_unique<VJSwitchButton> (mGui, -1, ledImages());
        led->setRadioGroupId (kLedRadioGroup);
        led->setBounds (kLedX + kColumnStep * i, kLedY, kLedSize, kLedSize);
        addAndMakeVisible (*led);
        led->addListener (this);

        for (int k = 0; k < kSlots; ++k)
        {
            // The three slots of a drum lie 16 apart: the second slot of drum 5 is parameter 768 +
            // 5 + 16 = 789.
            const auto bound = bindingOf ((int) valueOf (kAssignFirst + i + 16 * k), i);
            auto& knob = mKnobs[(size_t) i][(size_t) k];
            knob = std::make_unique<KRMEncoder> (mGui, (int16_t) bound.parameter, true, -1);
            knob->setRange (0.0, 1.0, 0.001);
            knob->setTextBoxStyle (juce::Slider::NoTextBox, false, 80, 20);
            knob->setTopLeftPosition (x0, kColumnEncoderY + kColumnEncoderStep * k);
            addAndMakeVisible (*knob);

            auto& name = mNameButtons[(size_t) i][(size_t) k];
            name = std::make_unique<KRMParameterNameButton> (i, k, "Parameter " + juce::String (i + 1) + juce::String (k + 1), mGui);
            name->setTopLeftPosition (x0 + kNameButtonDx, kNameButtonY + kColumnEncoderStep * k);
            addAndMakeVisible (*name);
            name->addListener (this);
        }

        auto& select = mSelectButtons[(size_t) i];
        select = std::make_unique<KRMInstrumentSelectButton> (mGui, i, juce::String (i + 1));
        // With the radio group, turning one button on makes JUCE turn its siblings in the group
        // off. The LEDs have a group of their own, so both rows can show the current drum at once.
        select->setClickingTogglesState (true);
        select->setRadioGroupId (kSelectRadioGroup);
        select->setTopLeftPosition (x0 + kSelectButtonDx, kSelectButtonY);
        addAndMakeVisible (*select);
        select->addListener (this);

        auto& pad = mPads[(size_t) i];
        pad = std::make_unique<KRMInstrumentButton> (mGui, this, i);
        pad->setTopLeftPosition (x0 + kPadOffsetX, kPadY);
        addAndMakeVisible (*pad);

        mNames1[(size_t) i].reset (makeNameLine (12.0f));
        mNames1[(size_t) i]->setBounds (x0 + kPadOffsetX, kNameLine1Y, KRMInstrumentButton::kSize, 20);
        addAndMakeVisible (*mNames1[(size_t) i]);
        mNames2[(size_t) i].reset (makeNameLine (10.0f));
        mNames2[(size_t) i]->setBounds (x0 + kPadOffsetX, kNameLine2Y, KRMInstrumentButton::kSize, 10);
        addChildComponent (*mNames2[(size_t) i]);
    }
    mNames1[0]->setColour (juce::Label::textColourId, kLightBlue.darker (0.8f));
    mLeds[0]->setToggleState (true, juce::dontSendNotification);
    mSelectButtons[0]->setToggleState (true, juce::dontSendNotification);

    const auto switchImages = KRMSwitchImages::ofFiveStates (art::kHalfSwitch);
    auto makeSwitch = [&] (std::unique_ptr<VJSwitchButton>& s, int parameter, int x) {
        s = std::make_unique<VJSwitchButton> (mGui, parameter, switchImages);
        s->setBounds (x, kModeSwitchY, kSwitchWidth, kSwitchHeight);
        addAndMakeVisible (*s);
        // Heard before the switch's own handler, which writes its parameter.
        s->addListener (this);
    };
    // Select, mute and solo share the one parameter kPadMode, so they get no id of their own and
    // buttonClicked writes the mode for them.
    makeSwitch (mSelectSwitch, -1, kModeSwitchX[0]);
    makeSwitch (mHalfSwitch, kSecondHalf, kModeSwitchX[1]);
    makeSwitch (mMuteSwitch, -1, kModeSwitchX[2]);
    makeSwitch (mSoloSwitch, -1, kModeSwitchX[3]);
    mMuteSwitch->setShortcutLabel ("Clear", this, kCaptionMode, 99, -1);
    mSoloSwitch->setShortcutLabel ("Clear", this, kCaptionMode, 138, -1);
    if (valueOf (panelids::kHostKind) == (float) kHostKindStandalone)
        mHalfSwitch->addShortcut (juce::KeyPress (juce::KeyPress::tabKey));
    // Set before the listeners are registered, since columnOfDrum needs it to place any drum they
    // report.
    mFirstHalf = valueOf (kSecondHalf) == 0.0f;

    if (mGui != nullptr)
    {
        mGui->addGuiMessageListener (kPadTouchMessage, this);
        // Without a manager of this type no notes are followed. The drums have notes 60 to 75.
        if (auto* midi = dynamic_cast<VeltrumMidiManager*> (mGui->getMidiManager()))
            for (int n = 0; n < kDrums; ++n)
                midi->addNoteListener (this, kFirstDrumNote + n);
        forEachFollowedParameter ([this] (int id) { mGui->addParameterListener (id, this); });
    }
    addKernelListener (panelids::kLedStateMessage, this);
    setInterceptsMouseClicks (true, true);
}

// Undoes the constructor's registrations one for one, so that nothing calls a section that is
// gone.
KRMInstrumentSelectSection::~KRMInstrumentSelectSection()
{
    if (mGui != nullptr)
    {
        mGui->removeGuiMessageListener (kPadTouchMessage, this);
        if (auto* midi = dynamic_cast<VeltrumMidiManager*> (mGui->getMidiManager()))
            for (int n = 0; n < kDrums; ++n)
                midi->removeNoteListener (this, kFirstDrumNote + n);
        forEachFollowedParameter ([this] (int id) { mGui->removeParameterListener (id, this); });
    }
    removeKernelListener (panelids::kLedStateMessage, this);
}

// Every parameter the section changes itself goes through here; without a gui the call does
// nothing.
void KRMInstrumentSelectSection::write (int id, float value)
{
    if (mGui != nullptr)
        mGui->changeParameter (VJGuiInterface::kChangeValue, id, value, true, false, false);
}

// Drum 10 is column 2 while the second half shows and -1 while the first does. Callers use -1 to
// drop news about drums out of view; numbers below 0 or above 15 end there too.
int KRMInstrumentSelectSection::columnOfDrum (int drum) const noexcept
{
    const int column = drum - (mFirstHalf ? 0 : kColumns);
    return column >= 0 && column < kColumns ? column : -1;
}

// When there is a filter manager its current preset decides alone: if that is no KRMPreset the
// result is null, without falling back on currentProject. Users of mKit must therefore allow for
// null, as parameterName and updateNameLines do.
KRMPreset* KRMInstrumentSelectSection::currentPreset() const
{
    if (mFilterManager != nullptr)
        return dynamic_cast<KRMPreset*> (mFilterManager->getCurrentPreset());
    return dynamic_cast<KRMPreset*> (currentProject);
}

//==============================================================================
void KRMInstrumentSelectSection::instrumentButtonAction (int position, bool fromController)
{
    if (position < 0 || position >= kColumns)
        return;
    // Read afresh, so the press acts in the mode that holds now and not the one of the last
    // refresh.
    mPadMode = (int) valueOf (kPadMode);
    const int drum = drumOfColumn (position);
    // A controller pad plays no drum from here: in play mode it matches neither test below and
    // just returns. A press on the screen goes on to the touch message only in play mode.
    if (fromController || mPadMode != kPlayMode)
    {
        if (mPadMode == kSelectMode)
            selectColumn (position);
        else if (mPadMode == kMuteMode || mPadMode == kSoloMode)
        {
            // The drum's own value is flipped: drum 9 in solo mode toggles parameter 23 + 9 = 32.
            // The pad's light follows when the change arrives in muteOrSoloChanged.
            const int id = (mPadMode == kMuteMode ? kMuteFirst : kSoloFirst) + drum;
            write (id, valueOf (id) <= 0.0f ? 1.0f : 0.0f);
        }
        return;
    }
    const auto& pad = *mPads[(size_t) position];
    // The place of the press within the pad's height sets the velocity, unless the fixed velocity
    // is on. The fraction is then cut to a whole step of 0-127: 0.5 gives 63.
    float v = KRMInstrumentButton::proportionAt (pad.getPressPosition().y, pad.getHeight());
    if (valueOf (kFixedVelocityOn) != 0.0f)
        v = valueOf (kFixedVelocity);
    if (mGui != nullptr)
    {
        // The section listens for this same message, so the pad's flash comes from
        // handleGuiMessage and works for touches sent from elsewhere too.
        auto* m = new VJGuiMessage (2, 0);
        m->ints[0] = drum;
        m->ints[1] = (int) (v * 127.0f);
        mGui->sendGuiMessage (kPadTouchMessage, m, true);
    }
}

void KRMInstrumentSelectSection::selectColumn (int column)
{
    const int drum = drumOfColumn (column);
    mCurrentDrum = (uint8_t) drum;
    // The parameter holds drum / 15, so drum 9 is written as 0.6. LED, select button and name
    // highlight follow in currentDrumChanged when the change comes back.
    write (kCurrentDrum, currentOfDrum (drum));
}

void KRMInstrumentSelectSection::buttonClicked (juce::Button* button)
{
    if (button == mHalfSwitch.get())
    {
        // The click has already turned the toggle by now. With shift held it is put back to match
        // mFirstHalf, so the switch's own handler, which runs next, finds the half unchanged.
        if (juce::ModifierKeys::currentModifiers.isShiftDown())
            mHalfSwitch->setToggleState (! mFirstHalf, juce::dontSendNotification);
        else
        {
            // Flipping is right only while the toggle and mFirstHalf agree, which refresh sees to.
            // currentDrumChanged also ends up here when it turns the switch.
            mFirstHalf = ! mFirstHalf;
            repaint();
        }
        return;
    }
    // Turning a mode switch off writes 0, which is kPlayMode. Turning on another one replaces the
    // mode, and refresh then clears the switch that was on.
    if (button == mSoloSwitch.get())
        return write (kPadMode, button->getToggleState() ? (float) kSoloMode : 0.0f);
    if (button == mMuteSwitch.get())
        return write (kPadMode, button->getToggleState() ? (float) kMuteMode : 0.0f);
    if (button == mSelectSwitch.get())
        return write (kPadMode, button->getToggleState() ? (float) kSelectMode : 0.0f);
    for (int c = 0; c < kColumns; ++c)
    {
        if (button == mLeds[(size_t) c].get() || button == mSelectButtons[(size_t) c].get())
            return selectColumn (c);
        for (int k = 0; k < kSlots; ++k)
            if (button == mNameButtons[(size_t) c][(size_t) k].get())
                return showAssignmentMenu (c, k);
    }
}

//==============================================================================
juce::String KRMInstrumentSelectSection::parameterName (int kind, int drum)
{
    // In kind order, which is not the order of kMenuValueNames: kind 2 is Volume here, while the
    // third name there is Aux1.
    static const char* const kValueNames[6] = { "Cutoff", "Resonance", "Volume", "Panning", "Aux 1", "Aux 2" };
    if (kind >= 0 && kind < 6)
        return kValueNames[kind];
    if (kind >= 6 && kind < 12)
    {
        // The kit counts macros from 0 and the fallback counts from 1: kind 8 looks up
        // AssignParameter_2 and, if that is empty or there is no kit, shows Parameter 3.
        const int n = kind - 6;
        const auto name = mKit != nullptr ? mKit->getDrumAttribute (drum, "AssignParameter_" + juce::String (n)) : juce::String();
        return name.isNotEmpty() ? name : "Parameter " + juce::String (n + 1);
    }
    // Adding 323, or 503 below, undoes the offset bindingOf put into the name kind: kind 12 of
    // drum 0 is id 335, kind 24 is id 527.
    if (kind >= 12 && kind < 24)
        return mGui != nullptr ? mGui->getParameterName (kind + kInsertControls * drum + 323) : juce::String();
    if (kind >= 24 && kind < 36)
        return mGui != nullptr ? mGui->getParameterName (kind + kInsertControls * drum + 503) : juce::String();
    return {};
}

// Works out ids and caption for the drum now in this column and stores them in the children, so it
// has to run again whenever the assignment, the half or the kit changes. A negative name kind
// shows two dashes.
void KRMInstrumentSelectSection::bindKnob (int column, int slot, int code)
{
    auto& knob = *mKnobs[(size_t) column][(size_t) slot];
    const auto bound = bindingOf (code, drumOfColumn (column));
    knob.setMotionParameterId (bound.motion);
    knob.setParameterId (bound.parameter);
    mNameButtons[(size_t) column][(size_t) slot]->setButtonText (
        bound.nameKind < 0 ? juce::String ("--") : parameterName (bound.nameKind, drumOfColumn (column)));
}

void KRMInstrumentSelectSection::showAssignmentMenu (int column, int slot)
{
    // Fixed before the menu opens, so the writes below go to the drum the menu was built for.
    const int d = column + (valueOf (kSecondHalf) != 0.0f ? kColumns : 0);
    juce::PopupMenu menu;
    // The item ids carry the meaning: codeOfChoice turns them back into codes, so items 1-12 must
    // keep the order of kMenuCodes.
    for (int n = 0; n < 6; ++n)
        menu.addItem (n + 1, parameterName (6 + n, d));
    menu.addSeparator();
    for (int n = 0; n < 6; ++n)
        menu.addItem (7 + n, kMenuValueNames[n]);
    menu.addSeparator();
    struct Slot
    {
        const char* title;
        int typeId, items, firstControl;
    };
    for (const Slot fx : { Slot { "FX 1", kInsertTypeFirst, kFx1Items, kInsert1First },
                           Slot { "FX 2", kInsertType2First, kFx2Items, kInsert2First } })
    {
        // The parameter holds the type less 22, while the two control functions take the full
        // type: a stored 3 becomes 25.
        const int type = (int) valueOf (fx.typeId + d) + kStoredTypeOffset;
        const int count = fxControlCount (type);
        if (count <= 0)
            continue;
        // FX 2 on drum 3 starts at 527 + 36 = 563.
        const int first = fx.firstControl + kInsertControls * d;
        juce::PopupMenu sub;
        sub.addItem (fx.items + kFxLastControl, mGui != nullptr ? mGui->getParameterName (first + kFxLastControl) : juce::String());
        // A control that is not continuous is left out but keeps its number, so the item id still
        // leads to control j.
        for (int j = 0; j < count; ++j)
            if (isFxControlContinuous (type, j))
                sub.addItem (fx.items + j, mGui != nullptr ? mGui->getParameterName (first + j) : juce::String());
        menu.addSubMenu (fx.title, sub);
    }

    auto& name = *mNameButtons[(size_t) column][(size_t) slot];
    name.setMenuOpen (true);
    const int code = codeOfChoice (platform::dialogs::showMenu (menu));
    name.setMenuOpen (false);
    if (code == kUnassigned)
        return;
    // The motion id is set straight away; parameter and caption follow from bindKnob once
    // parameterChanged hears of the new assignment.
    mKnobs[(size_t) column][(size_t) slot]->setMotionParameterId (bindingOf (code, d).motion);
    write (kAssignFirst + d + 16 * slot, (float) code);
    // A value has one knob: another slot of the drum that held it lets go.
    for (int i = 0; i < kSlots; ++i)
    {
        const int id = kAssignFirst + d + 16 * i;
        // The slot just set holds this code as well and has to be passed over, or the new choice
        // would be cleared at once.
        if (i == slot || (int) valueOf (id) != code)
            continue;
        auto& other = *mKnobs[(size_t) column][(size_t) i];
        other.setMotionParameterId (-1);
        other.setParameterId (-1);
        write (id, (float) kUnassigned);
    }
}

//==============================================================================
void KRMInstrumentSelectSection::refresh()
{
    // This state comes first because the loop below depends on it: bindKnob and updateNameLines
    // take names from mKit, and mFirstHalf and mPadMode decide what a column shows.
    mKit = currentPreset();
    // Rounded to the nearest drum and held to 0-15, so 0.6 gives drum 9 and a value above 1 gives
    // drum 15.
    mCurrentDrum = (uint8_t) juce::jlimit (0, kDrums - 1, drumOfCurrent (valueOf (kCurrentDrum)));
    mPadMode = (int) valueOf (kPadMode);
    mFirstHalf = valueOf (kSecondHalf) == 0.0f;
    // The switches are set silently, because a click message would reach buttonClicked, which
    // writes kPadMode again or flips mFirstHalf.
    mSoloSwitch->setToggleState (mPadMode == kSoloMode, juce::dontSendNotification);
    mMuteSwitch->setToggleState (mPadMode == kMuteMode, juce::dontSendNotification);
    mSelectSwitch->setToggleState (mPadMode == kSelectMode, juce::dontSendNotification);
    mHalfSwitch->setToggleState (! mFirstHalf, juce::dontSendNotification);

    bool anySolo = false;
    for (int j = 0; j < kColumns; ++j)
        anySolo = anySolo || valueOf (kSoloFirst + drumOfColumn (j)) != 0.0f;

    for (int j = 0; j < kColumns; ++j)
    {
        const int c = drumOfColumn (j);
        auto& pad = *mPads[(size_t) j];
        pad.stopTimer();
        pad.setEnabled (true);
        const bool muted = valueOf (kMuteFirst + c) > 0.0f, soloed = valueOf (kSoloFirst + c) > 0.0f;
        // The pad light stands for muted, soloed or current, depending on the mode.
        switch (mPadMode)
        {
            case kMuteMode: pad.setToggleState (muted, juce::dontSendNotification); break;
            case kSoloMode: pad.setToggleState (soloed, juce::dontSendNotification); break;
            case kSelectMode: pad.setToggleState (c == mCurrentDrum, juce::dontSendNotification); break;
            default:
                // In play mode a pad is disabled if its drum is muted or a solo was found above; a
                // drum that is soloed itself stays enabled even when muted. setEnabled (true)
                // before the switch lifts the state of an earlier pass.
                if ((muted || anySolo) && ! soloed)
                    pad.setEnabled (false);
                else
                    pad.setToggleState (false, juce::dontSendNotification);
                break;
        }
        for (int k = 0; k < kSlots; ++k)
            bindKnob (j, k, (int) valueOf (kAssignFirst + c + 16 * k));
        mSelectButtons[(size_t) j]->setToggleState (c == mCurrentDrum, juce::dontSendNotification);
        mLeds[(size_t) j]->setToggleState (c == mCurrentDrum, juce::dontSendNotification);
    }
    updateNameLines();
}

void KRMInstrumentSelectSection::updateNameLines()
{
    // The names come from the kit, so without one the labels keep the text they have.
    if (mKit == nullptr)
        return;
    const bool captions = valueOf (kCaptionMode) != 0.0f;
    for (int j = 0; j < kColumns; ++j)
    {
        auto& line1 = *mNames1[(size_t) j];
        auto& line2 = *mNames2[(size_t) j];
        if (captions)
        {
            // Both halves are named in this view: column 0 gives drum 1 on the first line and drum
            // 9 on the second.
            const auto nameOf = [this] (int drum) { return juce::String (drum + 1) + "-" + mKit->getDrumAttribute (drum, "Drum_name"); };
            line1.setText (nameOf (j), juce::dontSendNotification);
            line1.setFont (juce::Font (10.0f));
            line1.setColour (juce::Label::textColourId, j == mCurrentDrum ? kDarkText.darker (0.8f) : kDarkText);
            line2.setText (nameOf (j + kColumns), juce::dontSendNotification);
            line2.setColour (juce::Label::textColourId, j + kColumns == mCurrentDrum ? kBlue.darker (0.8f) : kBlue);
            line2.setVisible (true);
        }
        else
        {
            // One line is enough here, for the kind of the drum shown; the second is hidden
            // because the caption view may have left it visible.
            const int drum = drumOfColumn (j);
            line1.setText (labels::getDrumKindName (mKit->getDrumAttribute (drum, "Drum").getIntValue()),
                           juce::dontSendNotification);
            line1.setFont (juce::Font (12.0f));
            line1.setColour (juce::Label::textColourId, j == mCurrentDrum % kColumns ? kLightBlue.darker (0.8f) : kLightBlue);
            line2.setVisible (false);
        }
    }
}

void KRMInstrumentSelectSection::currentDrumChanged (float value)
{
    const int drum = juce::jlimit (0, kDrums - 1, drumOfCurrent (value));
    mCurrentDrum = (uint8_t) drum;
    // The half shown follows the drum: the switch acts as if clicked.
    mHalfSwitch->setToggleState (drum >= kColumns, juce::sendNotification);
    // Value 0.6 is drum 9, so the half switch goes on and column 1 is the one marked.
    const int pos = drum % kColumns;
    const bool captions = valueOf (kCaptionMode) != 0.0f;
    for (int i = 0; i < kColumns; ++i)
    {
        const bool here = i == pos;
        auto& pad = *mPads[(size_t) i];
        // In mute and solo mode the pad lights show those states, so the current drum must leave
        // them alone.
        if (mPadMode == kPlayMode || mPadMode == kSelectMode)
            pad.setToggleState (here, juce::dontSendNotification);
        // Turning one on is enough, as the radio groups turn the other seven off.
        if (here)
        {
            mLeds[(size_t) i]->setToggleState (true, juce::dontSendNotification);
            mSelectButtons[(size_t) i]->setToggleState (true, juce::dontSendNotification);
        }
        for (auto& name : mNameButtons[(size_t) i])
            name->setHighlight (here);
        // The colours have to be the ones updateNameLines uses, since either method may be the
        // last to set them.
        if (captions)
        {
            mNames1[(size_t) i]->setColour (juce::Label::textColourId, here && drum < kColumns ? kDarkText.darker (0.8f) : kDarkText);
            mNames2[(size_t) i]->setColour (juce::Label::textColourId, here && drum >= kColumns ? kBlue.darker (0.8f) : kBlue);
        }
        else
            mNames1[(size_t) i]->setColour (juce::Label::textColourId, here ? kLightBlue.darker (0.8f) : kLightBlue);
    }
    repaint();
}

// Serves mute and solo alike; mode, firstId and modeSwitch must belong to the same one of the two.
void KRMInstrumentSelectSection::muteOrSoloChanged (int drum, float value, int mode, int firstId, VJSwitchButton& modeSwitch)
{
    if (mPadMode == mode)
    {
        // In the matching mode only a drum in view has a pad to set; for one in the other half
        // nothing more is done.
        const int column = columnOfDrum (drum);
        if (column < 0)
            return;
        mPads[(size_t) column]->setToggleState (value > 0.0f, juce::dontSendNotification);
    }
    else if (value <= 0.0f)
    {
        bool any = false;
        for (int d = 0; d < kDrums && ! any; ++d)
            any = valueOf (firstId + d) > 0.0f;
        if (! any)
            modeSwitch.setToggleState (false, juce::dontSendNotification);
    }
    // One mute or solo can change which pads are enabled in play mode, so all columns are gone
    // through again.
    refresh();
}

void KRMInstrumentSelectSection::parameterChanged (int id, float value)
{
    if (id == kCaptionMode)
        updateNameLines();
    else if (id == kSecondHalf)
    {
        mFirstHalf = value == 0.0f;
        refresh();
    }
    else if (id == kPadMode || (id >= kDrumKindFirst && id < kDrumKindFirst + kDrums))
        refresh();
    else if (id >= kAssignFirst && id <= kAssignLast)
    {
        // Undoes kAssignFirst + d + 16 * slot: id 793 is offset 25, so drum 9 and slot 1. A drum
        // out of view can be skipped, as refresh binds its knobs when its half is shown.
        const int d = (id - kAssignFirst) % kDrums, slot = (id - kAssignFirst) / kDrums;
        const int column = columnOfDrum (d);
        if (column >= 0)
            bindKnob (column, slot, (int) value);
    }
    else if (id == kCurrentDrum)
        currentDrumChanged (value);
    else if (id >= kControllerPadFirst && id <= kControllerPadLast)
    {
        // A press on the controller's pad (its release writes 0 and does nothing).
        if (value > 0.0f)
            instrumentButtonAction (id - kControllerPadFirst, true);
    }
    else if (id >= kMuteFirst && id < kMuteFirst + kDrums)
        muteOrSoloChanged (id - kMuteFirst, value, kMuteMode, kMuteFirst, *mMuteSwitch);
    else if (id >= kSoloFirst && id < kSoloFirst + kDrums)
        muteOrSoloChanged (id - kSoloFirst, value, kSoloMode, kSoloFirst, *mSoloSwitch);
}

//==============================================================================
void KRMInstrumentSelectSection::handleGuiMessage (int id, VJGuiMessage* message)
{
    // The drum is read from ints[0], so a message without ints has to stop here.
    if (id != kPadTouchMessage || message == nullptr || message->intCount < 1)
        return;
    const int column = columnOfDrum (message->ints[0]);
    if (column >= 0)
        mPads[(size_t) column]->flash (mPadMode != kPlayMode);
}

void KRMInstrumentSelectSection::noteActivity (int note, bool isOn)
{
    if (! isOn)
        return;
    // Note 70 is drum 10, which lands in column 2 while the second half shows and nowhere while
    // the first does.
    const int column = columnOfDrum (note - kFirstDrumNote);
    if (column >= 0)
        mPads[(size_t) column]->flash (mPadMode != kPlayMode);
}

void KRMInstrumentSelectSection::handleKernelMessage (int id, const int* words)
{
    if (id != panelids::kLedStateMessage || words == nullptr)
        return;
    const int led = panelids::ledNumber (words);
    const bool lit = panelids::ledLit (words);
    // While its own mode is on, a switch shows the pad mode, so the LED must not change it. Pad
    // LEDs 53-60 stand for columns, not drums, so the half plays no part.
    if (led == kSoloLed && mPadMode != kSoloMode)
        mSoloSwitch->setToggleState (lit, juce::dontSendNotification);
    else if (led == kMuteLed && mPadMode != kMuteMode)
        mMuteSwitch->setToggleState (lit, juce::dontSendNotification);
    else if (led >= kPadLedFirst && led < kPadLedFirst + kColumns)
        mPads[(size_t) (led - kPadLedFirst)]->setToggleState (lit, juce::dontSendNotification);
}

void KRMInstrumentSelectSection::timerEvent (int, bool)
{
    // Nothing registers the section with the processor's shared timer: the
    // select-mode switch follows the pad mode through refresh.
}

//==============================================================================
void KRMInstrumentSelectSection::mouseMove (const juce::MouseEvent& e)
{
    const int column = gapColumnAt (e.x);
    // Repaints only when the pointer enters or leaves a strip, not on every move.
    if (column != mHoverColumn)
    {
        mHoverColumn = column;
        repaint();
    }
}

void KRMInstrumentSelectSection::mouseDown (const juce::MouseEvent& e)
{
    const int column = gapColumnAt (e.x);
    if (column >= 0)
        selectColumn (column);
}

void KRMInstrumentSelectSection::paint (juce::Graphics& g)
{
    if (mHoverColumn < 0)
        return;
    // The line stands at the right end of the strip: for column 2 at 162 + 192 = 354.
    const float x = (float) (kGapLineX + layout::kColumnStep * mHoverColumn);
    g.setColour (kGapColour);
    g.drawLine (x, (float) kGapLineTop, x, (float) kGapLineBottom, 2.0f);
}

// The constructor gives the children fixed places, so a new size moves nothing.
void KRMInstrumentSelectSection::resized() {}
} // namespace VELTRUM
