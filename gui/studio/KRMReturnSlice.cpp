/*
 * Maps a zero-based return index to its channel number and gives each return strip the first
 * return's effect count.
 */
#include "gui/studio/KRMReturnSlice.h"

#include "gui/studio/KRMMixerChannels.h"

namespace VELTRUM
{
KRMReturnSlice::KRMReturnSlice (VJGuiInterface* gui, FXSelectorListener* selector, void* contextA, void* contextB,
                                int returnIndex)
    : KRMSlice (gui, selector, contextA, contextB, (uint8_t) (mixer::kReturn1 + returnIndex),
                (uint8_t) mixer::effectCount (mixer::kReturn1))
{
}
} // namespace VELTRUM
