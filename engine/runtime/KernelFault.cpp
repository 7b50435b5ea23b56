#include "engine/runtime/KernelFault.h"

#include <atomic>

namespace VELTRUM
{
namespace
{
// Both codes travel in one word so that a reader never sees a code from one
// fault with the sub-code of another.
std::atomic<uint64_t> gLastFault { 0 };
std::atomic<uint32_t> gRaiseCount { 0 };
} // namespace

void KernelFault::raise (int code, int subCode) noexcept
{
    const uint64_t packed = ((uint64_t) (uint32_t) code << 32) | (uint32_t) subCode;
    gLastFault.store (packed, std::memory_order_relaxed);
    gRaiseCount.fetch_add (1, std::memory_order_release);
}

bool KernelFault::raised() noexcept { return gRaiseCount.load (std::memory_order_acquire) != 0; }
int KernelFault::lastCode() noexcept { return (int) (uint32_t) (gLastFault.load (std::memory_order_relaxed) >> 32); }
int KernelFault::lastSubCode() noexcept { return (int) (uint32_t) gLastFault.load (std::memory_order_relaxed); }
uint32_t KernelFault::raiseCount() noexcept { return gRaiseCount.load (std::memory_order_acquire); }
} // namespace VELTRUM
