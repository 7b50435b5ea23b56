// The first base of the kernel object: it reserves the block's events and
// hands them to the event queue at the end of the block. Programs and modules
// report to the GUI through it (an exhausted pool, a refused effect, an LFO's
// output), so the engine owns the interface and the kernel implements it.
#pragma once

#include <cstdint>

namespace VELTRUM
{
class KernelMessenger
{
public:
    static constexpr int kEventSlots = 1024;

    virtual ~KernelMessenger() = default;                     // 0
    // A cleared slot for an event of `length` bytes, or null when the length
    // exceeds 132 or 1024 events are already reserved. The caller fills the
    // slot after the call, so only the thread that renders may use it (during
    // the block); on any other thread it gives null: post whole events there.
    virtual int32_t* allocateEvent (int length) = 0;          // 1
    // A whole event (header and payload), from any thread; false when the
    // reserve is full or the payload does not fit.
    virtual bool postEvent (uint32_t header, int byteCount, const void* payload) = 0; // 2
    virtual void flushEvents() = 0;                           // 3
};

} // namespace VELTRUM
