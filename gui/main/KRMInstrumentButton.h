// One of the eight large drum pads of the main panel. The pad in column
// 0-7 plays drum `column` or `column + 8`, as the half shown says. A press
// asks the owner (the instrument select section) to act: play the drum with
// a velocity from the press height, or select, mute or solo it; a drag on
// the pad sends pressure, the release ends the note. A right click offers
// "Edit" (the drum becomes current and the studio page opens), Ctrl-click
// opens the learn bubble of the drum's trigger note. The pad blinks when its
// drum plays, takes library drums dropped on it and sound files dragged in
// from the desktop.
//
// The drum of a press is kept until its release, so that a half switched
// in between (from the controller, a key or a drum selected elsewhere)
// never leaves the pressed drum without its note-off.
//
// While the controller holds the edit lock (3160 = 1) the pad stays lit and
// ignores blinks, drag-over lighting and drops; presses still play.
#pragma once

#include "gui/widgets/KRMSoundDragAndDropTarget.h"
#include "gui/widgets/KRMSoundFileDragAndDropTarget.h"
#include "gui/widgets/VJSwitchButton.h"

#include <cstdint>

namespace VELTRUM
{
class KRMInstrumentButtonOwner
{
public:
    /** A pad was pressed on screen (fromController false) or on the
        controller. */
    virtual void instrumentButtonAction (int position, bool fromController) = 0;
    virtual ~KRMInstrumentButtonOwner() = default;
};

class KRMInstrumentButton : public VJSwitchButton,
                            public juce::Timer,
                            public KRMSoundFileDragAndDropTarget,
                            public KRMSoundDragAndDropTarget
{
public:
    static constexpr int kSize = 91;
    static constexpr int kBlinkMs = 50;
    static constexpr int kEditItem = 1;

    KRMInstrumentButton (VJGuiInterface* gui, KRMInstrumentButtonOwner* owner, int position);
    ~KRMInstrumentButton() override;

    /** The velocity 0-127 of a press or drag at height y of a pad of the
        given height: loudest at the top, silent in the lowest part. */
    static int velocityAt (int y, int height) noexcept;
    /** The same as a proportion 0-1, before it is scaled to 0-127. */
    static float proportionAt (int y, int height) noexcept;

    int getDrum() const noexcept { return mDrum; }
    bool isLocked() const noexcept { return mLocked; }
    /** Where the last press was, in the pad's own coordinates. */
    juce::Point<int> getPressPosition() const noexcept { return mPressAt; }

    /** Blinks the pad for 50 ms: inverted, or lit (and then off). */
    void flash (bool invert);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void parameterChanged (int id, float value) override;
    void timerCallback() override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray&, int, int) override;
    void fileDragExit (const juce::StringArray&) override;
    void soundFileDropped (const juce::String& path) override;

    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;
    void soundDropped (int entry, int sourceDrum) override;

private:
    float valueOf (int id) const { return mHub != nullptr ? mHub->getParameter (id) : 0.0f; }
    void send (int id, std::initializer_list<int> ints, bool synchronous);
    void setLit (bool on) { setToggleState (on, juce::dontSendNotification); }
    void showEditMenu();
    void applyHalf (float value);

    uint8_t mDrum;
    KRMInstrumentButtonOwner* mOwner;
    bool mSavedLit = false;
    bool mLocked = false;
    int mPressedDrum = -1; // the drum of the press until its release
    juce::Point<int> mPressAt;
};
} // namespace VELTRUM
