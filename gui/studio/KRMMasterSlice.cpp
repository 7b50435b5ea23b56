/*
 * Sets up the base strip with the master's number and effect count, and adds no behaviour to it.
 */
#include "gui/studio/KRMMasterSlice.h"

#include "gui/studio/KRMMixerChannels.h"

namespace VELTRUM
{
KRMMasterSlice::KRMMasterSlice (VJGuiInterface* gui, FXSelectorListener* selector, void* contextA, void* contextB)
    : KRMSlice (gui, selector, contextA, contextB, (uint8_t) mixer::kMaster, (uint8_t) mixer::effectCount (mixer::kMaster))
{
}
} // namespace VELTRUM
