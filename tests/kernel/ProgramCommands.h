// A kernel wired to the test doubles, and sending a drum program's patch to it
// as the processor does: module parameter blocks and the Connections block
// through the command proxy's module-data command.
#pragma once

#include "KernelFakes.h"

#include "engine/ConnectionManager.h"
#include "engine/ParameterBlocks.h"
#include "kernel/AudioKernelProxy.h"

#include <vector>

namespace VELTRUM
{
namespace test
{
/** A created and initialised kernel that renders: the processor and both readers attached
    (null when the kernel cannot be created). */
inline KernelPtr createWiredKernel (FakeProcessor& processor, FakeParameters& parameters, KRMPatternRecallInfoReader& store)
{
    KernelPtr kernel (KRMSoftwareKernel::create());
    if (kernel != nullptr)
    {
        kernel->init();
        kernel->setProcessorInterface (&processor);
        kernel->setParameterReader (&parameters);
        kernel->setPatternInfoReader (&store);
    }
    return kernel;
}

/** Sends one module block (its header names type, section and instance) to drum program 1-16. */
inline bool sendModuleBlock (AudioKernelProxy& proxy, int program, const int16_t* block)
{
    return proxy.sendModuleData (getModuleBlockType (block), getModuleBlockLevel (block), program,
                                 getModuleBlockInstance (block), block, 2 * getModuleBlockLength (block), false);
}

/** Sends the program's connections as one Connections block. */
inline bool sendConnectionBlock (AudioKernelProxy& proxy, int program, const ModuleConnection* pairs, int n)
{
    std::vector<int16_t> words ((size_t) (3 + kConnectionRecordWords * n), 0);
    words[0] = (int16_t) (kSectionProgram | 1 << 8);
    words[1] = (int16_t) (kModuleConnections << 8);
    words[2] = (int16_t) words.size();
    packConnectionRecords (pairs, n, words.data() + 3);
    return sendModuleBlock (proxy, program, words.data());
}
} // namespace test
} // namespace VELTRUM
