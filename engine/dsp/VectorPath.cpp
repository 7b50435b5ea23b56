#include "engine/dsp/VectorPath.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace VELTRUM
{
namespace
{
VectorPath choosePath() noexcept
{
    const char* forced = std::getenv ("KRM_VECTOR_PATH");
    if (forced != nullptr && std::strcmp (forced, "sse2") == 0)
        return VectorPath::kSse2;
    if (forced != nullptr && std::strcmp (forced, "scalar") == 0)
        return VectorPath::kScalar;
    return processorHasAvx2() ? VectorPath::kAvx2 : VectorPath::kSse2;
}

// Chosen while the library's statics are set up, before any audio runs.
std::atomic<int> gPath { (int) choosePath() };
} // namespace

bool processorHasAvx2() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init(); // it may run before the runtime's own constructors
    return __builtin_cpu_supports ("avx2") != 0;
#else
    return false;
#endif
}

VectorPath vectorPath() noexcept
{
    return (VectorPath) gPath.load (std::memory_order_relaxed);
}

VectorPath useVectorPath (VectorPath path) noexcept
{
    if (path == VectorPath::kAvx2 && ! processorHasAvx2())
        path = VectorPath::kSse2;
    return (VectorPath) gPath.exchange ((int) path, std::memory_order_relaxed);
}

} // namespace VELTRUM
