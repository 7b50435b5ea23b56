// The kernel's fault note. An operation of the kernel or of the DSP that meets
// a state that cannot happen records its error code and sub-code here and
// gives up in an orderly way; the block goes on. Process-wide and written
// only: the note keeps the last codes raised, and a count of raises lets a
// reader tell that a new fault came in.
#pragma once

#include <cstdint>

namespace VELTRUM
{
struct KernelFault
{
    static void raise (int code, int subCode) noexcept;

    static bool raised() noexcept;
    static int lastCode() noexcept;
    static int lastSubCode() noexcept;
    static uint32_t raiseCount() noexcept;
};
} // namespace VELTRUM
