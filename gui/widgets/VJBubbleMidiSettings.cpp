/*
 * Places a bubble with an arrow beside a target and fills it with a small panel for one MIDI
 * assignment. setPosition picks the side and records the content area and arrow tip;
 * getBubbleArea, paint and resized work from these, so a position must be set before the bubble is
 * shown. The panel sends learn, cancel and menu requests to the MIDI manager found through the
 * hub, and the manager's assignment notices bring back the number and end the learning look. The
 * kind, fixed at construction, picks the controller or the note calls.
 */
#include "gui/widgets/VJBubbleMidiSettings.h"

#include "gui/widgets/KRMArtImage.h"

#include <algorithm>

namespace VELTRUM
{
namespace
{
constexpr int kFrame = 30;       // the bubble around its content, each way
constexpr int kMaxArrow = 10;
constexpr int kTipIndent = 2;
constexpr int kContentInset = 3;
constexpr float kLabelFont = 11.0f;
const juce::Colour kCloseGrey (100, 100, 100);
} // namespace

VJBubbleComponent::VJBubbleComponent()
{
    setInterceptsMouseClicks (false, true);
    mShadow.setShadowProperties (juce::DropShadow (juce::Colours::black.withAlpha (0.35f), 5, {}));
    setComponentEffect (&mShadow);
}

// The component holds a plain pointer to the effect, and the effect, a member, is destroyed before
// the base class, so the link is cut first.
VJBubbleComponent::~VJBubbleComponent() { setComponentEffect (nullptr); }

void VJBubbleComponent::setContentComponent (std::unique_ptr<juce::Component> component)
{
    removeAllChildren();
    mContent = std::move (component);
    if (mContent != nullptr)
    {
        addAndMakeVisible (*mContent);
        resized();
    }
}

void VJBubbleComponent::getContentSize (int& width, int& height)
{
    width = mContent != nullptr ? mContent->getWidth() : 0;
    height = mContent != nullptr ? mContent->getHeight() : 0;
}

void VJBubbleComponent::showNextTo (juce::Component& target)
{
    if (auto* parent = getParentComponent())
        setPosition (parent->getLocalArea (&target, target.getLocalBounds()));
    else
        setPosition (target.getScreenBounds());
}

// Chooses the side with the most room, then computes bounds, content area and arrow tip. For a 40
// by 40 target at (100, 100) in a 400 by 300 parent, a 180 by 100 content limited to left and
// right makes a 210 by 130 frame. The room is 100 on the left and 260 on the right, so it goes
// right at (140, 55), with the content area at (10, 0), 200 by 130, and the arrow tip at (2, 65).
void VJBubbleComponent::setPosition (juce::Rectangle<int> r)
{
    const auto area = getParentComponent() != nullptr
                          ? getParentComponent()->getLocalBounds()
                          : juce::Desktop::getInstance().getDisplays().getDisplayForRect (r)->userArea;
    int w = 0, h = 0;
    getContentSize (w, h);
    w += kFrame;
    h += kFrame;
    const int arrow = std::min ({ kMaxArrow, h / 3, w / 3 });

    // A side that is not allowed scores -1 and so loses to an allowed one, which scores at least 0
    // even when the target lies outside the area.
    const auto space = [this] (int bit, int room) { return (mAllowedPlacements & bit) != 0 ? std::max (0, room) : -1; };
    int above = space (kAbove, r.getY() - area.getY());
    int below = space (kBelow, area.getBottom() - r.getBottom());
    int left = space (kLeft, r.getX() - area.getX());
    int right = space (kRight, area.getRight() - r.getRight());

    // A target more than twice as wide as high takes the bubble above or below if either has over
    // 20 pixels to spare, even when a side has more room; a tall target gets the mirrored rule.
    if (r.getWidth() > r.getHeight() * 2 && (above > h + 20 || below > h + 20))
        left = right = 0;
    else if (r.getWidth() < r.getHeight() / 2 && (left > w + 20 || right > w + 20))
        above = below = 0;

    int x, y;
    // Ties go to above or below here, then to above over below, and to right over left.
    if (std::max (above, below) >= std::max (left, right))
    {
        x = r.getX() + (r.getWidth() - w) / 2;
        mArrowTip.x = (float) w / 2.0f;
        if (above >= below)
        {
            y = r.getY() - h;
            mContentArea = { 0, 0, w, h - arrow };
            mArrowTip.y = (float) (h - kTipIndent);
            mSide = kSideAbove;
        }
        else
        {
            y = r.getBottom();
            mContentArea = { 0, arrow, w, h - arrow };
            mArrowTip.y = (float) kTipIndent;
            mSide = kSideBelow;
        }
    }
    else
    {
        y = r.getY() + (r.getHeight() - h) / 2;
        mArrowTip.y = (float) h / 2.0f;
        if (left > right)
        {
            x = r.getX() - w;
            mContentArea = { 0, 0, w - arrow, h };
            mArrowTip.x = (float) (w - kTipIndent);
            mSide = kSideLeft;
        }
        else
        {
            x = r.getRight();
            mContentArea = { arrow, 0, w - arrow, h };
            mArrowTip.x = (float) kTipIndent;
            mSide = kSideRight;
        }
    }
    setBounds (x, y, w, h);
    // setBounds calls resized only when the size changes, but the content area can move within an
    // unchanged size, for example from left to right, so the content is laid out again explicitly.
    resized();
    repaint();
}

juce::Rectangle<int> VJBubbleComponent::getBubbleArea() const
{
    int cw = 0, ch = 0;
    const_cast<VJBubbleComponent*> (this)->getContentSize (cw, ch);
    const auto a = mContentArea;
    if (mSide == kSideLeft || mSide == kSideRight)
    {
        // The body hugs the edge nearest the arrow and is centred the other way. For the example
        // at setPosition this gives (10, 15), 180 by 100.
        const int x = mSide == kSideLeft ? a.getRight() - cw : a.getX();
        return { x, a.getY() + (a.getHeight() - ch) / 2, cw, ch };
    }
    const int y = mSide == kSideAbove ? a.getBottom() - ch : a.getY();
    return { a.getX() + (a.getWidth() - cw) / 2, y, cw, ch };
}

void VJBubbleComponent::paint (juce::Graphics& g)
{
    // The framework's bubble drawing, in the bubble colours of the current look.
    const auto body = getBubbleArea().toFloat();
    juce::Path p;
    // The permitted area is the body joined with a rectangle from the origin to one pixel past the
    // tip, so it includes the arrow. The arrow's base is at most 15 and at most a fifth of either
    // side: 180 by 100 gives 15.
    p.addBubble (body.reduced (0.5f), body.getUnion (juce::Rectangle<float> (mArrowTip.x + 1.0f, mArrowTip.y + 1.0f)),
                 mArrowTip, 5.0f, juce::jmin (15.0f, body.getWidth() * 0.2f, body.getHeight() * 0.2f));
    g.setColour (findColour (juce::BubbleComponent::backgroundColourId).withMultipliedAlpha (0.9f));
    g.fillPath (p);
    g.setColour (findColour (juce::BubbleComponent::outlineColourId).withMultipliedAlpha (0.4f));
    g.strokePath (p, juce::PathStrokeType (1.33f));
}

void VJBubbleComponent::resized()
{
    if (mContent != nullptr)
        mContent->setBounds (getBubbleArea().reduced (kContentInset));
}

//==============================================================================
VJBubbleMidiSettings::VJBubbleMidiSettings (VJGuiInterface* gui, int kind)
{
    auto settings = std::make_unique<MidiSettings> (gui, kind);
    // The raw pointer is taken before the move; the base class owns the panel, so the pointer
    // stays valid as long as the content is not replaced.
    mSettings = settings.get();
    setContentComponent (std::move (settings));
    setAllowedPlacements (kLeft | kRight);
}

VJBubbleMidiSettings::~VJBubbleMidiSettings() = default;

void VJBubbleMidiSettings::setParameter (int id) { mSettings->setParameter (id); }

void VJBubbleMidiSettings::setVisible (bool shouldBeVisible)
{
    VJBubbleComponent::setVisible (shouldBeVisible);
    // Hiding a parent does not notify its children, so the panel is switched as well and its
    // visibilityChanged can add or clear the Escape shortcut.
    mSettings->setVisible (shouldBeVisible);
}

void VJBubbleMidiSettings::getContentSize (int& width, int& height)
{
    // Fixed, so the panel's own initial size does not count; after the inset of 3 the panel
    // becomes 174 by 94.
    width = kContentWidth;
    height = kContentHeight;
}

//==============================================================================
void VJBubbleMidiSettings::ValueSelect::mouseDown (const juce::MouseEvent&)
{
    // The cast gives null when the hub's manager is of another type, and the click is then
    // ignored, as it is before an id is set.
    auto* midi = mGui != nullptr ? dynamic_cast<VeltrumMidiManager*> (mGui->getMidiManager()) : nullptr;
    if (midi == nullptr || mId < 0)
        return;
    if (mKind == kNote)
        midi->showNoteMenu (mId, &getLookAndFeel());
    else
        midi->showControllerMenu (mId, &getLookAndFeel());
}

//==============================================================================
VJBubbleMidiSettings::MidiSettings::MidiSettings (VJGuiInterface* gui, int kind)
    : mGui (gui), mKind (kind), mNameLabel ("name", "name"), mValueSelect (gui, kind)
{
    const juce::Font font (kLabelFont);
    mParameterLabel.setText ("Parameter : ", juce::dontSendNotification);
    mNumberLabel.setText (kind == kNote ? "Midi Note : " : "Midi CC : ", juce::dontSendNotification);
    for (auto* label : { &mParameterLabel, &mNumberLabel })
        label->setJustificationType (juce::Justification::centredRight);
    for (auto* label : { &mParameterLabel, &mNumberLabel, &mNameLabel, static_cast<juce::Label*> (&mValueSelect) })
    {
        label->setFont (font);
        addAndMakeVisible (*label);
    }

    mLearnButton.setButtonText ("Learn");
    mLearnButton.addListener (this);
    addAndMakeVisible (mLearnButton);

    const auto cross = artImage (art::kCloseCross);
    mCloseButton.setImages (true, true, true, cross, 1.0f, kCloseGrey, cross, 1.0f, kCloseGrey.withAlpha (0.2f), cross,
                            1.0f, kCloseGrey.withAlpha (0.4f));
    mCloseButton.addListener (this);
    addAndMakeVisible (mCloseButton);

    setSize (150, 120);
    if (auto* m = midi())
    {
        m->addControllerAssignmentListener (this);
        m->addNoteAssignmentListener (this);
    }
}

VJBubbleMidiSettings::MidiSettings::~MidiSettings()
{
    // The manager is looked up again through the hub, so the hub must outlive the panel.
    if (auto* m = midi())
    {
        m->removeNoteAssignmentListener (this);
        m->removeControllerAssignmentListener (this);
    }
}

VeltrumMidiManager* VJBubbleMidiSettings::MidiSettings::midi() const
{
    return mGui != nullptr ? dynamic_cast<VeltrumMidiManager*> (mGui->getMidiManager()) : nullptr;
}

void VJBubbleMidiSettings::MidiSettings::setParameter (int id)
{
    mId = id;
    mValueSelect.setId (id);
    auto* m = midi();
    const int number = m == nullptr ? -1 : mKind == kNote ? m->getNoteOfControl (id) : m->getControllerOfParameter (id);
    mNameLabel.setText (mGui != nullptr ? mGui->getParameterName (id) : juce::String(), juce::dontSendNotification);
    showNumber (number);
}

void VJBubbleMidiSettings::MidiSettings::showNumber (int number)
{
    mValueSelect.setText (number < 0 ? juce::String ("none") : juce::String (number), juce::dontSendNotification);
}

void VJBubbleMidiSettings::MidiSettings::resized()
{
    const int w = getWidth();
    mCloseButton.setTopRightPosition (w - 10, 5);
    mParameterLabel.setBounds (8, 25, 50, 15);
    mNameLabel.setBounds (60, 25, w - 65, 15);
    mNumberLabel.setBounds (8, 45, 50, 15);
    mValueSelect.setBounds (60, 45, w - 65, 15);
    mLearnButton.setBounds (15, 67, w - 30, 18);
}

void VJBubbleMidiSettings::MidiSettings::visibilityChanged()
{
    // Escape closes the bubble while it shows.
    if (isVisible())
        mCloseButton.addShortcut (juce::KeyPress (juce::KeyPress::escapeKey));
    else
        mCloseButton.clearShortcuts();
}

void VJBubbleMidiSettings::MidiSettings::stopLearning()
{
    mLearnButton.setToggleState (false, juce::dontSendNotification);
    mLearnButton.setButtonText ("Learn");
}

void VJBubbleMidiSettings::MidiSettings::cancelLearn()
{
    if (auto* m = midi())
    {
        if (mKind == kNote)
            m->cancelNoteLearn();
        else
            m->cancelControllerLearn();
    }
}

void VJBubbleMidiSettings::MidiSettings::buttonClicked (juce::Button* button)
{
    if (button == &mLearnButton)
    {
        // The toggle state doubles as the record of an armed learn, so a second click cancels it.
        if (mLearnButton.getToggleState())
        {
            stopLearning();
            cancelLearn();
            return;
        }
        mLearnButton.setToggleState (true, juce::dontSendNotification);
        mLearnButton.setButtonText ("Learning ...");
        if (auto* m = midi())
        {
            if (mKind == kNote)
                m->startNoteLearn (mId);
            else
                m->startControllerLearn (mId);
        }
        return;
    }
    if (button == &mCloseButton)
    {
        stopLearning();
        // Cancels before hiding, so that a learn is not left armed behind a closed bubble.
        cancelLearn();
        if (mGui == nullptr)
            return;
        if (mKind == kNote)
            mGui->hideMidiNoteBubble();
        else
            mGui->hideMidiCCBubble();
    }
}

// Only the assignment of the bubble's own id and kind shows here: a learn or
// a menu choice for another control leaves this bubble as it is.
void VJBubbleMidiSettings::MidiSettings::controllerAssignmentChanged (int parameterId, int cc)
{
    if (mKind != kController || parameterId != mId)
        return;
    showNumber (cc);
    // The assignment has been made, so the button is reset without a cancel.
    stopLearning();
    repaint();
}

void VJBubbleMidiSettings::MidiSettings::noteAssignmentChanged (int controlId, int note)
{
    if (mKind != kNote || controlId != mId)
        return;
    showNumber (note);
    stopLearning();
    repaint();
}
} // namespace VELTRUM
