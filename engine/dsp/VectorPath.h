#pragma once
// Which vector code the per-sample loops that have more than one build run: the
// SSE2 path every x86-64 has, or the AVX2 path on a processor that has it. The
// choice is made once, when the library loads (never on the audio thread): the
// processor is asked, and KRM_VECTOR_PATH=sse2 in the environment keeps the
// SSE2 path on any machine (KRM_VECTOR_PATH=scalar runs the one-lane reference
// code, for measuring what the vectors gain). Every path gives the same bytes.

namespace VELTRUM
{

enum class VectorPath : int
{
    kScalar = 0, ///< one lane at a time, the reference
    kSse2 = 1,
    kAvx2 = 2
};

/** The path the loops take (chosen when the library loaded). */
VectorPath vectorPath() noexcept;

/** True when this processor can run the AVX2 path. */
bool processorHasAvx2() noexcept;

/** Tests: takes `path` from now on (AVX2 only where the processor has it);
    returns the path that was in use. */
VectorPath useVectorPath (VectorPath path) noexcept;

} // namespace VELTRUM
