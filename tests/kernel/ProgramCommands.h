// Sending a drum program's patch to the kernel as the processor does: module
// parameter blocks and the Connections block through the command proxy's
// module-data command.
#pragma once

#include "engine/ConnectionManager.h"
#include "engine/ParameterBlocks.h"
#include "kernel/AudioKernelProxy.h"

#include <vector>

namespace VELTRUM
{
namespace test
{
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
