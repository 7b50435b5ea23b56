// The master's channel strip (strip 18): the main volume's fader, the main
// output's meters and the buttons of the two master effects.
#pragma once

#include "gui/studio/KRMSlice.h"

namespace VELTRUM
{
class KRMMasterSlice : public KRMSlice
{
public:
    KRMMasterSlice (VJGuiInterface* gui, FXSelectorListener* selector, void* contextA, void* contextB);
};
} // namespace VELTRUM
