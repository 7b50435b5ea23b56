// A return's channel strip (strip 16 or 17): fader, meters and the button of
// the return's one effect, labelled "Return 1" or "Return 2".
#pragma once

#include "gui/studio/KRMSlice.h"

namespace VELTRUM
{
class KRMReturnSlice : public KRMSlice
{
public:
    KRMReturnSlice (VJGuiInterface* gui, FXSelectorListener* selector, void* contextA, void* contextB, int returnIndex);
};
} // namespace VELTRUM
