/*
 * Makes one picture button both the source and the target of a drag within its row. A press clears
 * the drag state, and the first real movement starts a drag described by the row's drag id. A
 * sibling that takes the drop reads the drag kind and index back from the source button and sends
 * the hub one request. The toggle state doubles as the drop highlight, and a timer clears it after
 * a drop.
 */
#include "gui/widgets/KRMDraggableImageButton.h"

#include "gui/widgets/KRMWidgetDrag.h"
#include "gui/widgets/KRMWidgetIds.h"

namespace VELTRUM
{
namespace
{
constexpr float kDragImageAlpha = 0.5f;
}

KRMDraggableImageButton::KRMDraggableImageButton (VJGuiInterface* hub, int, int dragId, int index,
                                                  const juce::String& name, const KRMSwitchImages& images)
    : KRMSwitchButton (hub, -1, images), mDragId (dragId), mIndex (index)
{
    setName (name);
    setTooltip (name);
    setTriggeredOnMouseDown (false);
}

KRMDraggableImageButton::~KRMDraggableImageButton() { stopTimer(); }

bool KRMDraggableImageButton::takeNoteLearnClick (const juce::MouseEvent& e)
{
    if (! e.mods.isCtrlDown())
        return false;
    // Any drag id other than kPatterns counts from the first bank button, so only bank and pattern
    // rows should call this.
    const int first = mDragId == kPatterns ? widgetids::kPatternButtonFirst : widgetids::kBankButtonFirst;
    if (mHub != nullptr)
        mHub->showMidiNoteBubble (first + mIndex, this);
    // Taken even without a hub, so a Ctrl press on these rows never reaches the normal press
    // handling.
    return true;
}

void KRMPatternRecallDraggableImageButton::mouseDown (const juce::MouseEvent& e)
{
    if (! takeNoteLearnClick (e))
        KRMDraggableImageButton::mouseDown (e);
}

void KRMPatternDraggableImageButton::mouseDown (const juce::MouseEvent& e)
{
    if (! takeNoteLearnClick (e))
        KRMDraggableImageButton::mouseDown (e);
}

void KRMDraggableImageButton::mouseDown (const juce::MouseEvent& e)
{
    mDragKind = 0;
    mDragging = false;
    VJSwitchButton::mouseDown (e);
}

juce::Image KRMDraggableImageButton::createDragImage()
{
    // The ARGB copy guarantees an alpha channel, which scaling the alphas needs.
    auto image = createComponentSnapshot (getLocalBounds(), false).convertedToFormat (juce::Image::ARGB);
    image.multiplyAllAlphas (kDragImageAlpha);
    return image;
}

void KRMDraggableImageButton::mouseDrag (const juce::MouseEvent& e)
{
    if (! isEnabled() || ! e.mouseWasDraggedSinceMouseDown())
        return;
    // Updated before the early return below, so pressing or releasing Ctrl during a drag still
    // changes the kind that the target reads on drop.
    mDragKind = e.mods.isCtrlDown() ? kSwap : kCopy;
    if (mDragging)
        return;
    mDragging = true;
    widgetdrag::start (*this, juce::String (mDragId), juce::ScaledImage (createDragImage()));
}

void KRMDraggableImageButton::mouseUp (const juce::MouseEvent& e) { juce::Button::mouseUp (e); }

bool KRMDraggableImageButton::hitTest (int x, int y)
{
    return mDragId == kPatterns || mDragId == kBanks ? VJSwitchButton::hitTest (x, y) : KRMSwitchButton::hitTest (x, y);
}

void KRMDraggableImageButton::timerCallback()
{
    setToggleState (false, juce::dontSendNotification);
    stopTimer();
}

bool KRMDraggableImageButton::isInterestedInDragSource (const SourceDetails& details)
{
    // A drag from another kind of component, or from one already deleted, gives null here and is
    // refused. The index and parent checks rule out the button itself and rows elsewhere that
    // share the drag id.
    const auto* source = dynamic_cast<KRMDraggableImageButton*> (details.sourceComponent.get());
    return source != nullptr && details.description.toString().getIntValue() == mDragId && source->mIndex != mIndex
           && source->getParentComponent() == getParentComponent();
}

void KRMDraggableImageButton::setDragOverLit (bool lit)
{
    // Drawn in its over look while a drag that found it lit is over it.
    mDragOverLit = lit;
    setState (lit ? juce::Button::buttonOver : juce::Button::buttonNormal);
    repaint();
}

void KRMDraggableImageButton::itemDragEnter (const SourceDetails&)
{
    // Read before the toggle is forced on, since afterwards a button that was already lit could
    // not be told from one that was not.
    const bool wasOn = getToggleState();
    setToggleState (true, juce::dontSendNotification);
    setDragOverLit (wasOn);
}

void KRMDraggableImageButton::itemDragExit (const SourceDetails&)
{
    setToggleState (false, juce::dontSendNotification);
    setDragOverLit (false);
}

void KRMDraggableImageButton::itemDropped (const SourceDetails& details)
{
    setToggleState (true, juce::dontSendNotification);
    // The highlight is timed before the checks below, so it shows even when no request can be
    // sent.
    startTimer (kDropLitMs);
    setDragOverLit (false);
    const auto* source = dynamic_cast<KRMDraggableImageButton*> (details.sourceComponent.get());
    if (source == nullptr || mHub == nullptr)
        return;
    auto* message = new VJGuiMessage (4, 0);
    // Dragging index 2 onto index 5 in the pattern row without Ctrl sends 2, 1, 2, 5.
    message->ints[0] = source->mDragKind;
    message->ints[1] = mDragId;
    message->ints[2] = source->mIndex;
    message->ints[3] = mIndex;
    mHub->sendGuiMessage (widgetids::kCopySwapMessage, message, false);
}
} // namespace VELTRUM
