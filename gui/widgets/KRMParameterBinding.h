// Moving a parameter-bound widget from one kernel parameter to another: the
// widget listens to itself (its clicks or value changes) and to the hub for
// its id; an id below 0 is no parameter.
#pragma once

#include "kernel/VJGuiInterface.h"

#include <optional>

namespace VELTRUM
{
/** Rebinds widget from id to newId; the new parameter's value, none when
    newId is below 0. */
template <typename Widget>
std::optional<float> rebindParameter (VJGuiInterface* hub, Widget& widget, int& id, int newId)
{
    if (id >= 0)
    {
        if (hub != nullptr)
            hub->removeParameterListener (id, &widget);
        widget.removeListener (&widget);
    }
    widget.addListener (&widget);
    id = newId;
    if (id < 0 || hub == nullptr)
        return std::nullopt;
    hub->addParameterListener (id, &widget);
    return hub->getParameter (id);
}
} // namespace VELTRUM
