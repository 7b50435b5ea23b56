// The MIDI-learn bubble: a small pop-up with an arrow pointing at a control,
// in which the user sees and changes the MIDI assignment of one kernel
// parameter (kind 0, its controller number) or pad control (kind 1, its
// note): the parameter's name, the number (a menu of all numbers on a
// click), a "Learn" button that arms learning and a close button. Every
// assignment goes through the MIDI manager of the editor's hub, whose
// notices show a completed learn. The editor owns one of each kind as
// hidden children. Message thread.
#pragma once

#include "kernel/VJGuiInterface.h"
#include "midi/VeltrumMidiManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace VELTRUM
{
// A bubble frame around one content component, placed beside a target the
// way juce::BubbleComponent places its bubbles. The frame takes no clicks
// itself; its content does.
class VJBubbleComponent : public juce::Component
{
public:
    // The placement bits.
    enum Placement
    {
        kAbove = 1,
        kBelow = 2,
        kLeft = 4,
        kRight = 8
    };
    // Where the bubble sits relative to its target.
    enum Side
    {
        kSideBelow = 0,
        kSideRight = 1,
        kSideAbove = 2,
        kSideLeft = 3
    };

    VJBubbleComponent();
    ~VJBubbleComponent() override;

    /** Removes the current content and shows this one (the bubble owns it). */
    void setContentComponent (std::unique_ptr<juce::Component> component);
    juce::Component* getContentComponent() const noexcept { return mContent.get(); }
    void setAllowedPlacements (int bits) noexcept { mAllowedPlacements = bits; }
    /** Places the bubble beside the component, whose bounds are taken in the
        bubble's parent (on the screen without a parent). */
    void showNextTo (juce::Component& target);
    /** Places the bubble for a target rectangle in the parent's coordinates. */
    void setPosition (juce::Rectangle<int> target);

    int getSide() const noexcept { return mSide; }
    juce::Point<float> getArrowTip() const noexcept { return mArrowTip; }
    // The drawn bubble: the content area narrowed to the content's size.
    juce::Rectangle<int> getBubbleArea() const;

    void paint (juce::Graphics&) override;
    void resized() override;
    virtual void getContentSize (int& width, int& height);

private:
    std::unique_ptr<juce::Component> mContent;
    juce::Rectangle<int> mContentArea;
    int mSide = kSideBelow;
    int mAllowedPlacements = kAbove | kBelow | kLeft | kRight;
    juce::Point<float> mArrowTip;
    juce::DropShadowEffect mShadow;
};

class VJBubbleMidiSettings : public VJBubbleComponent
{
public:
    enum Kind
    {
        kController = 0,
        kNote = 1
    };
    static constexpr int kContentWidth = 180, kContentHeight = 100;

    VJBubbleMidiSettings (VJGuiInterface* gui, int kind);
    ~VJBubbleMidiSettings() override;

    /** Shows the assignment of the parameter (kind 0) or pad control (kind 1). */
    void setParameter (int id);
    void setVisible (bool shouldBeVisible) override;
    void getContentSize (int& width, int& height) override;

    class ValueSelect;
    class MidiSettings;
    MidiSettings& getSettings() noexcept { return *mSettings; }

private:
    MidiSettings* mSettings;
};

// The number field: a click opens the manager's menu of all numbers for the id.
class VJBubbleMidiSettings::ValueSelect : public juce::Label
{
public:
    ValueSelect (VJGuiInterface* gui, int kind) : mGui (gui), mKind (kind) {}
    void setId (int id) noexcept { mId = id; }
    void mouseDown (const juce::MouseEvent&) override;

private:
    VJGuiInterface* mGui;
    const int mKind;
    int mId = -1;
};

class VJBubbleMidiSettings::MidiSettings : public juce::Component,
                                           private juce::Button::Listener,
                                           private VeltrumMidiManagerListener
{
public:
    MidiSettings (VJGuiInterface* gui, int kind);
    ~MidiSettings() override;

    void setParameter (int id);
    int getParameter() const noexcept { return mId; }
    void resized() override;
    void visibilityChanged() override;

    juce::Label& getNameLabel() noexcept { return mNameLabel; }
    juce::Label& getValueLabel() noexcept { return mValueSelect; }
    juce::TextButton& getLearnButton() noexcept { return mLearnButton; }
    juce::Button& getCloseButton() noexcept { return mCloseButton; }

private:
    void buttonClicked (juce::Button*) override;
    void controllerAssignmentChanged (int parameterId, int cc) override;
    void noteAssignmentChanged (int controlId, int note) override;
    void showNumber (int number);
    void stopLearning();
    void cancelLearn();
    VeltrumMidiManager* midi() const;

    VJGuiInterface* mGui;
    const int mKind;
    int mId = -1;
    juce::Label mParameterLabel, mNumberLabel, mNameLabel;
    ValueSelect mValueSelect;
    juce::TextButton mLearnButton;
    juce::ImageButton mCloseButton;
};
} // namespace VELTRUM
