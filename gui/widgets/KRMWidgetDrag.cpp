/*
 * Routes a widget's drag to the observer if one is set, otherwise to the nearest drag-and-drop
 * container among the source's parents.
 */
#include "gui/widgets/KRMWidgetDrag.h"

namespace VELTRUM
{
namespace widgetdrag
{
namespace
{
Observer* gObserver = nullptr;
}

void setObserver (Observer* observer) noexcept { gObserver = observer; }

bool start (juce::Component& source, const juce::var& description, const juce::ScaledImage& image)
{
    if (gObserver != nullptr)
    {
        // The scale is dropped here, and the caller sees success although no pointer drag begins.
        gObserver->dragStarted (source, description, image.getImage());
        return true;
    }
    auto* container = juce::DragAndDropContainer::findParentDragContainerFor (&source);
    if (container == nullptr)
        return false;
    container->startDragging (description, &source, image, true);
    return true;
}
} // namespace widgetdrag
} // namespace VELTRUM
