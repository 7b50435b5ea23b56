// Drags that widgets start: through the drag-and-drop container among the
// widget's parents, dragging to other windows of the plug-in allowed. A drag
// needs a real pointer held down; tests set an observer that is told what
// would be dragged instead.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace VELTRUM
{
namespace widgetdrag
{
class Observer
{
public:
    virtual ~Observer() = default;
    virtual void dragStarted (juce::Component& source, const juce::var& description, const juce::Image& image) = 0;
};

/** While an observer is set (message thread only), drags go to it. */
void setObserver (Observer*) noexcept;

/** Starts the drag; false when the source has no container (and no observer
    is set), so nothing was dragged. An empty image lets the framework take
    its own snapshot of the source. */
bool start (juce::Component& source, const juce::var& description, const juce::ScaledImage& image = {});
} // namespace widgetdrag
} // namespace VELTRUM
