#include "gui/main/KRMInstrumentButton.h"

#include "gui/main/KRMInstrumentIds.h"
#include "gui/widgets/DrumSetIcon.h"
#include "platform/KRMDialogs.h"
#include "tables/KRMImageCatalog.h"

namespace VELTRUM
{
namespace
{
using namespace padids;

// The band at the top and bottom of a pad outside the velocity's travel.
constexpr int kVelocityMargin = 15;
constexpr float kEditCurrentScale = 0.06666667f;

// The library drum entry selected on the library page an icon was dragged
// from, -1 when none.
// STAND-IN(frame): KRMLibraryAllView, not built this wave: no library page
// exists that an icon could come from, so no drop carries an entry yet.
// Once it exists: the icon's parent is the page, whose
// getSelectedDrumIndex() is the entry.
int selectedLibraryEntry (const DrumSetIcon&) { return -1; }
} // namespace

KRMInstrumentButton::KRMInstrumentButton (VJGuiInterface* gui, KRMInstrumentButtonOwner* owner, int position)
    : VJSwitchButton (gui, kControllerPadFirst + position, KRMSwitchImages::ofFiveStates (art::kDrumPad)),
      mDrum ((uint8_t) position), mOwner (owner)
{
    setSize (kSize, kSize);
    setClickingTogglesState (false);
    setTriggeredOnMouseDown (true);
    if (mHub != nullptr)
    {
        mHub->addParameterListener (kSecondHalf, this);
        mHub->addParameterListener (kEditLock, this);
        // An editor opened on the second half plays that half from the start.
        applyHalf (valueOf (kSecondHalf));
        mLocked = valueOf (kEditLock) == 1.0f;
        if (mLocked)
            setLit (true);
    }
}

KRMInstrumentButton::~KRMInstrumentButton()
{
    stopTimer();
    if (mHub != nullptr)
    {
        mHub->removeParameterListener (kSecondHalf, this);
        mHub->removeParameterListener (kEditLock, this);
    }
}

float KRMInstrumentButton::proportionAt (int y, int height) noexcept
{
    const int range = height - 2 * kVelocityMargin;
    if (range <= 0)
        return 0.0f;
    return juce::jlimit (0.0f, 1.0f, (float) (range - (y - kVelocityMargin)) / (float) range);
}

int KRMInstrumentButton::velocityAt (int y, int height) noexcept { return (int) (proportionAt (y, height) * 127.0f); }

void KRMInstrumentButton::send (int id, std::initializer_list<int> ints, bool synchronous)
{
    if (mHub == nullptr)
        return;
    auto* m = new VJGuiMessage ((int) ints.size(), 0);
    int k = 0;
    for (int v : ints)
        m->ints[k++] = v;
    mHub->sendGuiMessage (id, m, synchronous);
}

void KRMInstrumentButton::mouseDown (const juce::MouseEvent& e)
{
    // The base's press handling is not run: the pad never toggles itself
    // and never sends a click.
    mPressedDrum = mDrum;
    mPressAt = e.getPosition();
    if (e.mods.isPopupMenu())
        showEditMenu();
    else if (e.mods.isCtrlDown())
    {
        if (mHub != nullptr)
            mHub->showMidiNoteBubble (kTriggerFirst + mDrum, this);
    }
    else if (mOwner != nullptr)
        mOwner->instrumentButtonAction (mDrum % kColumns, false);
}

void KRMInstrumentButton::showEditMenu()
{
    juce::PopupMenu menu;
    menu.addItem (kEditItem, "Edit");
    if (platform::dialogs::showMenu (menu) != kEditItem || mHub == nullptr)
        return;
    mHub->changeParameter (VJGuiInterface::kChangeValue, kCurrentDrum, ((float) mDrum - 0.5f) * kEditCurrentScale, true,
                           false, false);
    send (kShowStudioMessage, { mDrum }, false);
}

void KRMInstrumentButton::mouseDrag (const juce::MouseEvent& e)
{
    const int drum = mPressedDrum >= 0 ? mPressedDrum : mDrum;
    send (kPadPressureMessage, { drum, velocityAt (e.y, getHeight()) }, true);
}

void KRMInstrumentButton::mouseUp (const juce::MouseEvent& e)
{
    juce::Button::mouseUp (e);
    const int drum = mPressedDrum >= 0 ? mPressedDrum : mDrum;
    mPressedDrum = -1;
    send (kPadReleaseMessage, { drum }, true);
}

void KRMInstrumentButton::applyHalf (float value)
{
    mDrum = (uint8_t) (mDrum % kColumns + (value != 0.0f ? kColumns : 0));
}

void KRMInstrumentButton::parameterChanged (int id, float value)
{
    // The controller pad this pad is bound to is the section's to follow.
    if (id == kSecondHalf)
    {
        applyHalf (value);
        repaint();
    }
    else if (id == kEditLock)
    {
        mLocked = value == 1.0f;
        const int mode = (int) valueOf (kPadMode);
        bool lit = mLocked;
        if (! lit && mode == kMuteMode)
            lit = valueOf (kMuteFirst + mDrum) != 0.0f;
        else if (! lit && mode == kSoloMode)
            lit = valueOf (kSoloFirst + mDrum) != 0.0f;
        setLit (lit);
    }
}

void KRMInstrumentButton::flash (bool invert)
{
    if (mLocked)
        return;
    if (invert)
    {
        mSavedLit = getToggleState();
        setLit (! mSavedLit);
    }
    else
        setLit (true);
    repaint();
    startTimer (kBlinkMs);
}

void KRMInstrumentButton::timerCallback()
{
    stopTimer();
    if (mLocked)
        return;
    setLit (mSavedLit);
    mSavedLit = false;
    repaint();
}

//==============================================================================
bool KRMInstrumentButton::isInterestedInFileDrag (const juce::StringArray& files)
{
    return ! mLocked && ! files.isEmpty() && isSoundFileName (files[0]);
}

void KRMInstrumentButton::fileDragEnter (const juce::StringArray&, int, int)
{
    if (! mLocked)
        setLit (true);
}

void KRMInstrumentButton::fileDragExit (const juce::StringArray&)
{
    if (! mLocked)
        setLit (false);
}

void KRMInstrumentButton::soundFileDropped (const juce::String& path)
{
    if (mLocked || mHub == nullptr)
        return;
    // The editor loads it with the sample loader's checks, as one undoable step.
    auto* m = new VJGuiMessageWithFile (2, 0, juce::File (path));
    m->ints[0] = mDrum;
    m->ints[1] = 1;
    mHub->sendGuiMessage (kSoundFileMessage, m, false);
    setLit (false);
}

bool KRMInstrumentButton::isInterestedInDragSource (const SourceDetails& details)
{
    return details.description.toString() == drumicons::kDrumsDrag;
}

void KRMInstrumentButton::itemDragEnter (const SourceDetails&)
{
    if (! mLocked)
        setLit (true);
}

void KRMInstrumentButton::itemDragExit (const SourceDetails&)
{
    if (! mLocked)
        setLit (false);
}

void KRMInstrumentButton::itemDropped (const SourceDetails& details)
{
    auto* icon = dynamic_cast<DrumSetIcon*> (details.sourceComponent.get());
    if (icon == nullptr || details.description.toString() != drumicons::kDrumsDrag)
        return;
    const int entry = selectedLibraryEntry (*icon);
    if (entry >= 0)
        soundDropped (entry, icon->getDrumSlot());
}

void KRMInstrumentButton::soundDropped (int entry, int sourceDrum)
{
    if (! mLocked)
        send (kLoadInstrumentMessage, { entry, mDrum, sourceDrum }, false);
}
} // namespace VELTRUM
