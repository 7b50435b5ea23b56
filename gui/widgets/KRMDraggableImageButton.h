// Picture buttons of a row (banks, patterns, sequencer parts, effect slots)
// that copy or swap what they stand for when one is dragged onto another:
// each is a drag source described by its row's drag id, a drop target for
// its siblings, and the sender of the editor's copy/swap request (GUI
// message 17 {2 copy or 3 swap with Ctrl, drag id, from, to}). The button
// dropped on stays lit for half a second.
#pragma once

#include "gui/widgets/VJSwitchButton.h"

namespace VELTRUM
{
class KRMDraggableImageButton : public KRMSwitchButton, public juce::DragAndDropTarget, public juce::Timer
{
public:
    // What a row's buttons stand for: the kinds of the copy/swap request.
    enum DragId
    {
        kPatterns = 1, kBanks = 2, kInstruments = 3, kSequencerParts = 4, kInsertEffects = 5, kSequencerTracks = 6
    };
    enum DragKind
    {
        kCopy = 2, kSwap = 3
    };
    static constexpr int kDropLitMs = 500;

    KRMDraggableImageButton (VJGuiInterface* hub, int unused, int dragId, int index, const juce::String& name,
                             const KRMSwitchImages& images);
    ~KRMDraggableImageButton() override;

    int getDragId() const noexcept { return mDragId; }
    int getIndex() const noexcept { return mIndex; }
    int getDragKind() const noexcept { return mDragKind; }
    bool isDragging() const noexcept { return mDragging; }
    /** The picture a drag carries: the button's look now at half alpha. */
    juce::Image createDragImage();

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    bool hitTest (int x, int y) override;
    void timerCallback() override;

    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragMove (const SourceDetails&) override {}
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;

protected:
    /** Ctrl-click on a bank or pattern button: the MIDI-note learn bubble
        of its control. True when the press was taken. */
    bool takeNoteLearnClick (const juce::MouseEvent&);

private:
    void setDragOverLit (bool lit);

    bool mDragOverLit = false;
    bool mDragging = false;
    const int mDragId;
    const int mIndex;
    int mDragKind = 0;
};

/** A bank button (A-D) of the pattern recall section. */
class KRMPatternRecallDraggableImageButton : public KRMDraggableImageButton
{
public:
    KRMPatternRecallDraggableImageButton (VJGuiInterface* hub, int dragId, int index, const juce::String& name,
                                          const KRMSwitchImages& images)
        : KRMDraggableImageButton (hub, 0, dragId, index, name, images) {}
    void setSelected (bool on) { setToggleState (on, juce::dontSendNotification); }
    void mouseDown (const juce::MouseEvent&) override;
};

/** A pattern button (1-16) of the pattern recall section. */
class KRMPatternDraggableImageButton : public KRMDraggableImageButton
{
public:
    KRMPatternDraggableImageButton (VJGuiInterface* hub, void* /*context*/, int dragId, int index,
                                    const juce::String& name, const KRMSwitchImages& images)
        : KRMDraggableImageButton (hub, 0, dragId, index, name, images) {}
    void mouseDown (const juce::MouseEvent&) override;
};
} // namespace VELTRUM
