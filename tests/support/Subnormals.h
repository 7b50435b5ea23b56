#pragma once
// For tests of denormal guards: a scope in which the thread's floating-point
// unit keeps subnormal numbers (flush-to-zero and denormals-are-zero off, as in
// any host or tool that does not turn them on), and a count of subnormal
// samples. A plug-in host usually flushes them; the kernel is also run where
// nothing does, so its tails must not depend on it.

#include <cmath>
#include <vector>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace krmtest
{
class ScopedSubnormals
{
public:
    ScopedSubnormals() noexcept
    {
#if defined(__SSE__) || defined(__x86_64__)
        mSaved = _mm_getcsr();
        _mm_setcsr (mSaved & ~(kFlushToZero | kDenormalsAreZero));
#endif
    }
    ~ScopedSubnormals()
    {
#if defined(__SSE__) || defined(__x86_64__)
        _mm_setcsr (mSaved);
#endif
    }
    ScopedSubnormals (const ScopedSubnormals&) = delete;
    ScopedSubnormals& operator= (const ScopedSubnormals&) = delete;

    /** True when arithmetic on this thread can produce a subnormal (so a test
        that finds none has shown something). */
    static bool kept() noexcept
    {
        volatile float tiny = 1e-30f;
        const float product = tiny * 1e-10f;
        return std::fpclassify (product) == FP_SUBNORMAL;
    }

private:
    static constexpr unsigned kFlushToZero = 0x8000u, kDenormalsAreZero = 0x0040u;
    unsigned mSaved = 0;
};

inline int countSubnormals (const float* x, int n) noexcept
{
    int count = 0;
    for (int i = 0; i < n; ++i)
        count += std::fpclassify (x[i]) == FP_SUBNORMAL ? 1 : 0;
    return count;
}

inline int countSubnormals (const std::vector<float>& x) noexcept { return countSubnormals (x.data(), (int) x.size()); }
} // namespace krmtest
