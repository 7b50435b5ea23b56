// A drum program as the kernel's block cycle drives it. The engine's Program
// implements it; the kernel keeps its drum programs in its program table
// through it, and the globals point at that table for the modules.
#pragma once

#include "engine/model/ParameterBlocks.h"

namespace VELTRUM
{
struct KernelGlobals;
class Program;

// The kernel's drum programs: entries 1-16 of its program table (0 is the
// top program).
constexpr int kDrumProgramCount = 16;

class KernelProgramInterface
{
public:
    virtual ~KernelProgramInterface() = default;

    virtual void init (int index, KernelGlobals& globals) = 0;
    virtual void noteOnOff (int note, int velocity, bool on) = 0;
    virtual void assignVoices() = 0;
    // Program slot 7: pass, the program's output area and its four shared buffers.
    virtual void render (int pass, float* outputArea, float* const* sharedBuffers) = 0;
    virtual bool renderFlag() const = 0;
    virtual ProgramParameterImage& parameterImage() = 0;
    // The engine's program behind the entry, null for any other kind: the
    // modules reach their program's values through it every block, where a
    // type query would compare type names each time.
    virtual Program* engineProgram() noexcept { return nullptr; }
};

} // namespace VELTRUM
