// Records the drags widgets start while it lives (a real drag needs a held
// pointer, which a headless test does not have).
#pragma once

#include "gui/widgets/KRMWidgetDrag.h"

#include <vector>

namespace krmtest
{
class DragLog : public VELTRUM::widgetdrag::Observer
{
public:
    struct Drag
    {
        juce::Component* source;
        juce::String description;
        juce::Image image;
    };

    DragLog() { VELTRUM::widgetdrag::setObserver (this); }
    ~DragLog() override { VELTRUM::widgetdrag::setObserver (nullptr); }

    void dragStarted (juce::Component& source, const juce::var& description, const juce::Image& image) override
    {
        drags.push_back ({ &source, description.toString(), image });
    }

    /** What a target hears about the last drag, as if it were at (x, y). */
    juce::DragAndDropTarget::SourceDetails details (juce::Point<int> at = {}) const
    {
        return { drags.back().description, drags.back().source, at };
    }

    std::vector<Drag> drags;
};
} // namespace krmtest
