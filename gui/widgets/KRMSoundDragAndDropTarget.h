// A drop target for drums dragged from the library page: the library entry
// and the drum slot of the icon it was dragged from.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace VELTRUM
{
class KRMSoundDragAndDropTarget : public juce::DragAndDropTarget
{
public:
    /** A library drum entry dropped; sourceDrum is the icon's drum slot. */
    virtual void soundDropped (int entry, int sourceDrum) = 0;
};
} // namespace VELTRUM
