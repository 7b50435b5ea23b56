// The pictures of a kit's drums.
//
// DrumSetIcon shows a drum's (or, for drum kind 0, the whole kit's) small
// 32 x 32 picture; it lights while the drum's MIDI note sounds, is dragged as
// "KRM_DRUMS" or "KRM_KIT" and tells its owner about double-clicks.
// DrumSetIconDropTarget also takes dropped drums or kits. DrumSetButton shows
// the large 224 x 125 picture of the drum being edited; in sound-designer
// mode its right-click menu edits the drum's patch or sets or clears its
// picture.
//
// The pictures are files in the Icons folder of the resources folder, named
// by the kit or project preset's per-drum "Drum_icon" attribute (a path
// relative to Icons, with the stored "\" separators, without its size
// suffix). A name that comes from a preset is checked before it becomes a
// path: nothing outside the Icons folder is ever opened.
#pragma once

#include "kernel/VJGuiInterface.h"
#include "midi/VeltrumMidiManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace VELTRUM
{
class KRMPreset;

/** What the icons of a drum strip or library page tell their owner. */
class KRMDrumsDroppedListener
{
public:
    virtual ~KRMDrumsDroppedListener() = default;
    virtual void drumsDropped (int /*targetSlot*/, int /*sourceSlot*/, int /*dragKind*/) {}
    virtual void kitDropped() {}
    virtual void dragStarted (bool /*drums*/) {}
    virtual void drumDragEntered (bool /*entered*/, int /*drumSlot*/) {}
    virtual void kitIconDoubleClicked() {}
    virtual void drumIconDoubleClicked (int /*drumSlot*/) {}
};

namespace drumicons
{
inline const juce::String kDrumsDrag = "KRM_DRUMS";
inline const juce::String kKitDrag = "KRM_KIT";
inline const juce::String kIconAttribute = "Drum_icon";
inline const juce::String kSmallSuffix = "_32x32.png";
inline const juce::String kLargeSuffix = "_224x125.png";
constexpr int kFirstNote = 60; // drum d plays note 60 + d

/** A widget's registration for its drum's note (60 + slot) with the hub's
    MIDI manager, while the widget listens to notes. */
class NoteRegistration
{
public:
    NoteRegistration (VJGuiInterface* hub, VeltrumMidiManagerListener* listener, bool listens, int drumSlot);
    ~NoteRegistration();
    void moveTo (int drumSlot);

private:
    VeltrumMidiManager* const mMidi;
    VeltrumMidiManagerListener* const mListener;
    int mNote;
};

/** The text of a drum kind in picture names ("BD" ... "FX"); kind 0 (the
    kit) and kinds outside 1-17 take kind 1's. */
const juce::String& kindText (int drumKind);
/** The folder the pictures live in. */
juce::File iconFolder();
// The stored names ("default\\<kind>") of the pictures every drum kind
// falls back to, one per kind text, which the installer ships.
juce::StringArray defaultIconNames();
} // namespace drumicons

/** The drum's picture (small: 32 x 32, else 224 x 125), looked up by its
    "Drum_icon" name, then by the kit's name and the kind, then the large
    picture, then the kind's default. A derived or default name is written
    back to the drum's attribute; in sound-designer mode the button's tooltip
    shows the file. Nothing found: the "Error" box and a null image. */
juce::Image loadDrumIcon (VJGuiInterface* hub, int drumKind, int drumSlot, KRMPreset* preset, bool small,
                          juce::SettableTooltipClient* button);

class DrumSetIcon : public juce::ImageButton, public juce::Timer, public VeltrumMidiManagerListener
{
public:
    DrumSetIcon (VJGuiInterface* hub, uint8_t drumSlot, const juce::String& tooltip, int ownerValue, int drumKind,
                 KRMDrumsDroppedListener* owner, float hitAlpha, bool listensToNotes);
    ~DrumSetIcon() override;

    void setPreset (KRMPreset* preset) noexcept { mPreset = preset; }
    /** Loads the picture of the kind; without one the previous pictures stay. */
    void setDrumKind (int drumKind, float opacity);
    void setHighlighted (bool on) { setToggleState (on, juce::dontSendNotification); }
    void setSendsPadRelease (bool sends) noexcept { mSendsPadRelease = sends; }

    int getDrumSlot() const noexcept { return mDrumSlot; }
    int getDrumKind() const noexcept { return mDrumKind; }
    int getDragKind() const noexcept { return mDragKind; }
    bool isKitIcon() const noexcept { return mDrumKind == 0; }
    const juce::String& dragDescription() const { return isKitIcon() ? drumicons::kKitDrag : drumicons::kDrumsDrag; }

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paintButton (juce::Graphics&, bool over, bool down) override;
    void timerCallback() override {}
    void noteActivity (int note, bool isOn) override;

protected:
    KRMDrumsDroppedListener* owner() const noexcept { return mOwner; }

private:
    VJGuiInterface* const mHub;
    const uint8_t mDrumSlot;
    int mDrumKind;
    const float mHitAlpha;
    bool mDragging = false;
    int mDragKind = 0;
    KRMDrumsDroppedListener* const mOwner;
    bool mSendsPadRelease = false;
    KRMPreset* mPreset = nullptr;
    drumicons::NoteRegistration mNotes;
};

class DrumSetIconDropTarget : public DrumSetIcon, public juce::DragAndDropTarget
{
public:
    DrumSetIconDropTarget (VJGuiInterface* hub, uint8_t drumSlot, const juce::String& tooltip, int ownerValue,
                           int drumKind, KRMDrumsDroppedListener* owner, bool listensToNotes)
        : DrumSetIcon (hub, drumSlot, tooltip, ownerValue, drumKind, owner, 0.0f, listensToNotes) {}

    bool isDragOver() const noexcept { return mDragOver; }

    void mouseDoubleClick (const juce::MouseEvent&) override {}
    void paintButton (juce::Graphics&, bool over, bool down) override;
    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;

private:
    bool mDragOver = false;
};

class DrumSetButton : public juce::ImageButton, public juce::Timer, public VeltrumMidiManagerListener
{
public:
    enum MenuItem
    {
        kEditPatch = 1, kSetIcon = 2, kUnsetIcon = 3
    };

    DrumSetButton (VJGuiInterface* hub, uint8_t drumSlot, const juce::String& name, int ownerValue, int unused,
                   KRMPreset* preset, uint8_t unusedByte, bool rescalePictures, float hitAlpha, bool listensToNotes);
    ~DrumSetButton() override;

    void setPreset (KRMPreset* preset) noexcept { mPreset = preset; }
    void setDrumKind (int drumKind, float opacity);
    void setDrumSlot (uint8_t drumSlot);
    int getDrumSlot() const noexcept { return mDrumSlot; }

    void mouseDown (const juce::MouseEvent&) override;
    void paintButton (juce::Graphics&, bool over, bool down) override;
    void timerCallback() override {}
    void noteActivity (int note, bool isOn) override;

private:
    void chooseIcon();

    VJGuiInterface* const mHub;
    uint8_t mDrumSlot;
    int mDrumKind = 0;
    KRMPreset* mPreset;
    const bool mRescale;
    const float mHitAlpha;
    drumicons::NoteRegistration mNotes;
};
} // namespace VELTRUM
