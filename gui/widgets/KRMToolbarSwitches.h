// The pictures of the toolbar's small switches (metronome, soft clip, host
// sync): four looks, normal, over, down and disabled; the on states show the
// down look, and the disabled look when disabled.
#pragma once

#include "gui/widgets/VJSwitchButton.h"

namespace VELTRUM
{
inline KRMSwitchImages toolbarSwitchImages (int family, int position = 0)
{
    enum Look { kNormalLook, kOverLook, kDownLook, kDisabledLook };
    constexpr int looks[KRMSwitchImages::kSlotCount] = { kNormalLook, kOverLook, kDownLook, kDisabledLook,
                                                         kDownLook,   kDownLook, kDownLook, kDisabledLook };
    KRMSwitchImages images;
    for (size_t slot = 0; slot < images.slots.size(); ++slot)
        images.slots[slot] = art::picture (family, position, looks[slot]);
    return images;
}
} // namespace VELTRUM
