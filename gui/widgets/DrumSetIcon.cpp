/*
 * Finds the picture for a drum or a kit and runs the widgets that show it. Both widgets'
 * setDrumKind goes through loadDrumIcon, which turns the preset's stored name into a file under
 * Icons and may write the name it settled on back into the preset, so the preset has to be set
 * before the kind. Sounding notes reach noteActivity through a NoteRegistration and set the toggle
 * state, which paintButton draws as pressed. In a drag, the source icon keeps the drag kind, and
 * the drop target reads it from there when the drop lands.
 */
#include "gui/widgets/DrumSetIcon.h"

#include "gui/widgets/KRMWidgetDrag.h"
#include "gui/widgets/KRMWidgetIds.h"
#include "platform/FileUtils.h"
#include "platform/KRMDialogs.h"
#include "presets/KRMPreset.h"
#include "presets/VeltrumFindFolder.h"

namespace VELTRUM
{
namespace
{
// Drum kind -> its text in picture names (kind 0, the kit, uses kind 1's).
const juce::String kIconKindTexts[] = {
    "BD", "BD", "SD", "CH", "OH", "HT", "MT", "LT", "CR", "CP", "RS", "RD", "RD", "PERC", "PERC", "FX", "FX", "FX",
};
constexpr int kIconKindCount = (int) (sizeof (kIconKindTexts) / sizeof (kIconKindTexts[0]));

constexpr int kSmallSize = 32;
const juce::Colour kOverOverlay = juce::Colour (0xFFFFA500).withAlpha (0.2f);
const juce::Colour kDownOverlay = juce::Colours::white.withAlpha (0.4f);
const juce::Colour kLargeOverOverlay = juce::Colours::white.withAlpha (0.2f);
const juce::Colour kDropHighlight = juce::Colour (0xFFFFA500).withAlpha (0.4f);
constexpr float kDropCorner = 3.0f;
const juce::String kStoredSeparator = "\\";

VeltrumMidiManager* midiOf (VJGuiInterface* hub)
{
    return hub != nullptr ? dynamic_cast<VeltrumMidiManager*> (hub->getMidiManager()) : nullptr;
}

bool isSoundDesigner (VJGuiInterface* hub) { return hub != nullptr && hub->getParameter (widgetids::kSoundDesigner) != 0.0f; }

// A name that names no picture of its own.
bool isDefaultName (const juce::String& name) { return name.isEmpty() || name.contains ("default"); }

// The picture of a stored name under Icons, or null when the name is refused
// (it would leave the folder) or no such picture can be read.
juce::Image pictureNamed (const juce::File& folder, const juce::String& stored, juce::File& found)
{
    // The found file is set once the path checks pass, even if the picture then fails to decode,
    // so it is meaningful only together with a non-null image.
    const auto file = files::resolveUnder (folder, stored);
    if (file == juce::File() || ! files::isRegularFile (file) || ! files::isInside (folder, file))
        return {};
    found = file;
    return juce::ImageCache::getFromFile (file);
}

// A picture file's stored name: its path under Icons with "\" separators, up
// to its size suffix.
juce::String storedNameOf (const juce::File& folder, const juce::File& file)
{
    // Icons/My_Kit/SD_224x125.png becomes "My_Kit\SD": only the last underscore cuts, so
    // underscores in the kit's name survive. Both sizes of a picture give the same stored name. A
    // name without an underscore is kept whole, extension included.
    return file.getRelativePathFrom (folder)
        .replace (juce::File::getSeparatorString(), kStoredSeparator)
        .upToLastOccurrenceOf ("_", false, true);
}

// Note 63 gives 3 and so matches slot 3. A note below 60 wraps round, 59 to 255, and so matches
// none of the slots 0 to 15.
bool isNoteOf (int note, int drumSlot) { return (uint8_t) (note - drumicons::kFirstNote) == drumSlot; }
} // namespace

namespace drumicons
{
const juce::String& kindText (int drumKind)
{
    return kIconKindTexts[juce::isPositiveAndBelow (drumKind, kIconKindCount) ? drumKind : 1];
}

NoteRegistration::NoteRegistration (VJGuiInterface* hub, VeltrumMidiManagerListener* listener, bool listens,
                                    int drumSlot)
    : mMidi (listens ? midiOf (hub) : nullptr), mListener (listener), mNote (kFirstNote + drumSlot)
{
    // mMidi stays null when the widget does not listen or the hub has no such manager; every later
    // add and remove is then skipped.
    if (mMidi != nullptr)
        mMidi->addNoteListener (mListener, mNote);
}

NoteRegistration::~NoteRegistration()
{
    if (mMidi != nullptr)
        mMidi->removeNoteListener (mListener, mNote);
}

void NoteRegistration::moveTo (int drumSlot)
{
    // The removal must come before mNote changes, or it would name a note that was never
    // registered. Moving from slot 2 to slot 5 removes note 62 and adds note 65.
    if (mMidi != nullptr)
        mMidi->removeNoteListener (mListener, mNote);
    mNote = kFirstNote + drumSlot;
    if (mMidi != nullptr)
        mMidi->addNoteListener (mListener, mNote);
}

juce::File iconFolder() { return VeltrumFindFolder::getInstance()->getResourcesFolder().getChildFile ("Icons"); }

juce::StringArray defaultIconNames()
{
    // Several kinds share a text, so the 18 table entries give 13 names.
    juce::StringArray names;
    for (const auto& kind : kIconKindTexts)
        names.addIfNotAlreadyThere ("default" + kStoredSeparator + kind);
    return names;
}
} // namespace drumicons

juce::Image loadDrumIcon (VJGuiInterface* hub, int drumKind, int drumSlot, KRMPreset* preset, bool small,
                          juce::SettableTooltipClient* button)
{
    using namespace drumicons;
    // For kit "Rock", kind 2 and the small size, the search tries Rock\SD_32x32.png,
    // Rock\SD_224x125.png and then default\SD_32x32.png. If only the last exists, "default\SD" is
    // stored.
    const auto folder = iconFolder();
    const auto& kind = kindText (drumKind);
    const auto& suffix = small ? kSmallSuffix : kLargeSuffix;
    const juce::String stored = preset != nullptr ? preset->getDrumAttribute (drumSlot, kIconAttribute) : juce::String();
    auto ownName = [&] {
        // A stored default does not settle the matter: the kit's name is tried again on each load,
        // so a picture added for the kit later replaces the default. The test is case-sensitive
        // and matches "default" anywhere in the name.
        if (! isDefaultName (stored))
            return stored;
        juce::String kit = preset != nullptr ? preset->getAttribute (krmattr::kKit) : juce::String();
        if (kit.isEmpty() && preset != nullptr)
            kit = preset->getName();
        return kit + kStoredSeparator + kind;
    };

    juce::File file;
    auto image = pictureNamed (folder, ownName() + suffix, file);
    if (image.isNull() && small)
        image = pictureNamed (folder, ownName() + kLargeSuffix, file);
    if (image.isNull())
        image = pictureNamed (folder, "default" + kStoredSeparator + kind + suffix, file);

    // Returning here leaves the preset's attribute as it was, and the callers keep the pictures
    // they already show.
    if (image.isNull())
    {
        platform::dialogs::showMessage ("Error", "Can not find ressource files, please reinstall the application");
        return {};
    }
    // A stored name of the drum's own is never overwritten, even when its picture is missing and
    // the default is shown instead.
    if (isDefaultName (stored) && preset != nullptr)
        preset->setDrumAttribute (drumSlot, kIconAttribute, storedNameOf (folder, file), false);
    if (button != nullptr && isSoundDesigner (hub))
        button->setTooltip (file.getFullPathName());
    return image;
}

//==============================================================================
DrumSetIcon::DrumSetIcon (VJGuiInterface* hub, uint8_t drumSlot, const juce::String& tooltip, int, int drumKind,
                          KRMDrumsDroppedListener* owner, float hitAlpha, bool listensToNotes)
    : juce::ImageButton (tooltip), mHub (hub), mDrumSlot (drumSlot), mDrumKind (drumKind), mHitAlpha (hitAlpha),
      mOwner (owner), mNotes (hub, this, listensToNotes, drumSlot)
{
    // The base constructor takes the text as the component's name only, so the tooltip is set
    // separately.
    setTooltip (tooltip);
}

DrumSetIcon::~DrumSetIcon() = default;

void DrumSetIcon::setDrumKind (int drumKind, float opacity)
{
    // The kind changes even if no picture loads, and with it whether the icon is dragged as a kit
    // or as a drum.
    mDrumKind = drumKind;
    const auto picture = loadDrumIcon (mHub, drumKind, mDrumSlot, mPreset, true, this);
    if (picture.isNull())
        return;
    // setImages is told not to resize the button, so the size is fixed here; a large picture
    // standing in for a small one is scaled down to fit.
    setSize (kSmallSize, kSmallSize);
    setImages (false, true, true, picture, opacity, juce::Colours::transparentBlack, picture, 1.0f, kOverOverlay,
               picture, 1.0f, kDownOverlay, mHitAlpha);
    repaint();
}

void DrumSetIcon::mouseDown (const juce::MouseEvent& e)
{
    mDragging = false;
    mDragKind = 0;
    juce::Button::mouseDown (e);
}

void DrumSetIcon::mouseDrag (const juce::MouseEvent& e)
{
    if (! isEnabled() || ! e.mouseWasDraggedSinceMouseDown())
        return;
    // Updated on every drag event, before the early return, so the drop sees whether Ctrl was down
    // at the latest movement: 3 with it, 2 without.
    mDragKind = e.mods.isCtrlDown() ? 3 : 2;
    if (mDragging)
        return;
    // Set before the start is tried, so each press makes one attempt even if that attempt fails.
    mDragging = true;
    if (widgetdrag::start (*this, dragDescription()) && mOwner != nullptr)
        mOwner->dragStarted (! isKitIcon());
}

void DrumSetIcon::mouseUp (const juce::MouseEvent& e)
{
    mDragging = false;
    // The release is sent before the base class handles the mouse-up, so it goes out ahead of any
    // click the button reports.
    if (mSendsPadRelease && mHub != nullptr)
    {
        auto* message = new VJGuiMessage (1, 0);
        message->ints[0] = mDrumSlot;
        mHub->sendGuiMessage (widgetids::kPadReleaseMessage, message, true);
    }
    juce::Button::mouseUp (e);
}

void DrumSetIcon::mouseDoubleClick (const juce::MouseEvent&)
{
    if (mOwner == nullptr)
        return;
    if (isKitIcon())
        mOwner->kitIconDoubleClicked();
    else
        mOwner->drumIconDoubleClicked (mDrumSlot);
}

// The width itself records the hover state: an icon at (10, 10), 32 wide, moves to (9, 9) and 34
// wide, then back. Comparing exact widths stops repeated paints from growing it further, and any
// other size is left alone.
void DrumSetIcon::paintButton (juce::Graphics& g, bool over, bool down)
{
    // The picture grows by a pixel on each side under the pointer.
    if (! over && getWidth() == kSmallSize + 2)
        setBounds (getX() + 1, getY() + 1, kSmallSize, kSmallSize);
    else if (over && getWidth() == kSmallSize)
        setBounds (getX() - 1, getY() - 1, kSmallSize + 2, kSmallSize + 2);
    juce::ImageButton::paintButton (g, over, down || getToggleState());
}

void DrumSetIcon::noteActivity (int note, bool isOn)
{
    // No notification is sent, so a sounding note does not look like a click to the button's
    // listeners.
    if (isNoteOf (note, mDrumSlot))
        setToggleState (isOn, juce::dontSendNotification);
}

//==============================================================================
void DrumSetIconDropTarget::paintButton (juce::Graphics& g, bool over, bool down)
{
    DrumSetIcon::paintButton (g, over, down);
    if (! mDragOver)
        return;
    // The base paint may have changed the bounds, so they are read only now.
    g.setColour (kDropHighlight);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), kDropCorner);
}

bool DrumSetIconDropTarget::isInterestedInDragSource (const SourceDetails& details)
{
    // Drum icons accept only drums and kit icons only kits, because each compares the drag with
    // its own description. Slots are not compared here.
    return details.description.toString() == dragDescription();
}

void DrumSetIconDropTarget::itemDragEnter (const SourceDetails& details)
{
    mDragOver = true;
    if (details.description.toString() == drumicons::kDrumsDrag && owner() != nullptr)
        owner()->drumDragEntered (true, getDrumSlot());
    repaint();
}

void DrumSetIconDropTarget::itemDragExit (const SourceDetails&)
{
    mDragOver = false;
    repaint();
}

void DrumSetIconDropTarget::itemDropped (const SourceDetails& details)
{
    // The source is held weakly and may be gone by the time of the drop; the cast then gives null
    // and the owner is told nothing.
    const auto* source = dynamic_cast<DrumSetIcon*> (details.sourceComponent.get());
    if (source != nullptr && owner() != nullptr)
    {
        if (details.description.toString() == drumicons::kDrumsDrag)
            owner()->drumsDropped (getDrumSlot(), source->getDrumSlot(), source->getDragKind());
        else if (details.description.toString() == drumicons::kKitDrag)
            owner()->kitDropped();
    }
    // JUCE sends no drag exit after a drop, so the highlight has to be cleared here.
    mDragOver = false;
    repaint();
}

//==============================================================================
DrumSetButton::DrumSetButton (VJGuiInterface* hub, uint8_t drumSlot, const juce::String& name, int, int,
                              KRMPreset* preset, uint8_t, bool rescalePictures, float hitAlpha, bool listensToNotes)
    : juce::ImageButton (name), mHub (hub), mDrumSlot (drumSlot), mPreset (preset), mRescale (rescalePictures),
      mHitAlpha (hitAlpha), mNotes (hub, this, listensToNotes, drumSlot)
{
}

DrumSetButton::~DrumSetButton() = default;

void DrumSetButton::setDrumKind (int drumKind, float opacity)
{
    mDrumKind = drumKind;
    const auto picture = loadDrumIcon (mHub, drumKind, mDrumSlot, mPreset, false, this);
    if (picture.isNull())
        return;
    // Unlike the small icon, the button takes the size of the loaded picture.
    setImages (true, mRescale, true, picture, opacity, juce::Colours::transparentBlack, picture, 1.0f,
               kLargeOverOverlay, picture, 1.0f, kDownOverlay, mHitAlpha);
    repaint();
}

void DrumSetButton::setDrumSlot (uint8_t drumSlot)
{
    // Only the slot and its note registration move; the old picture stays until setDrumKind is
    // called.
    mDrumSlot = drumSlot;
    mNotes.moveTo (drumSlot);
}

void DrumSetButton::mouseDown (const juce::MouseEvent& e)
{
    // Outside sound-designer mode a right click is an ordinary press. Inside it, the press never
    // reaches the base class, so opening the menu does not also click the button.
    if (! isSoundDesigner (mHub) || ! e.mods.isRightButtonDown())
        return juce::Button::mouseDown (e);

    juce::PopupMenu menu;
    menu.addItem (kEditPatch, "Edit Patch");
    menu.addItem (kSetIcon, "Set Icon");
    menu.addItem (kUnsetIcon, "Unset Icon");
    switch (platform::dialogs::showMenu (menu))
    {
        case kEditPatch:
        {
            // mHub cannot be null here, since isSoundDesigner is false without a hub.
            auto* message = new VJGuiMessage (1, 0);
            message->ints[0] = mDrumSlot;
            mHub->sendGuiMessage (widgetids::kEditPatchMessage, message, false);
            break;
        }
        case kSetIcon: chooseIcon(); break;
        case kUnsetIcon:
            // Neither this nor chooseIcon reloads the picture itself; that takes a call to
            // setDrumKind.
            if (mPreset != nullptr)
                mPreset->removeDrumAttribute (mDrumSlot, drumicons::kIconAttribute, {});
            break;
        default: break;
    }
}

void DrumSetButton::chooseIcon()
{
    const auto chosen = platform::dialogs::chooseFile ("PleaseChoose icon file", {}, {}, false);
    if (chosen == juce::File() || mPreset == nullptr)
        return;
    // Only a picture inside the Icons folder can be named by a preset; the
    // file is not copied there.
    const auto folder = drumicons::iconFolder();
    if (! files::isInside (folder, chosen) || chosen == folder)
    {
        platform::dialogs::showMessage ("Error", "The icon file must be inside " + folder.getFullPathName());
        return;
    }
    // Choosing Rock/SD_32x32.png stores "Rock\SD", and this button then looks for
    // Rock\SD_224x125.png. It does not fall back to the small file, so the large one must exist
    // for the choice to show here.
    mPreset->setDrumAttribute (mDrumSlot, drumicons::kIconAttribute, storedNameOf (folder, chosen), false);
}

void DrumSetButton::paintButton (juce::Graphics& g, bool over, bool down)
{
    // The toggle state counts as pressed, which keeps the picture lit for as long as the note
    // sounds.
    juce::ImageButton::paintButton (g, over, down || getToggleState());
}

void DrumSetButton::noteActivity (int note, bool isOn)
{
    if (isNoteOf (note, mDrumSlot))
        setToggleState (isOn, juce::dontSendNotification);
}
} // namespace VELTRUM
