// A kernel wired to the test doubles, and sending a drum program's patch to it
// as the processor does: module parameter blocks and the Connections block
// through the command proxy's module-data command.
#pragma once

#include "KernelFakes.h"

#include "engine/model/ConverterCurves.h"
#include "engine/model/DefaultRecords.h"
#include "engine/model/ParameterBlocks.h"
#include "engine/runtime/ConnectionManager.h"
#include "kernel/AudioKernelProxy.h"
#include "kernel/KRMClickSounds.h"
#include "platform/Platform.h"

#include <cmath>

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
        processor.kernel = kernel.get();
        kernel->setProcessorInterface (&processor);
        kernel->setParameterReader (&parameters);
        kernel->setPatternInfoReader (&store);
    }
    return kernel;
}

/** A wired kernel with its resource files in a private folder, its doubles and
    an output area; `kernel` is null when it could not be created. */
struct WiredKernel
{
    explicit WiredKernel (const char* folder)
    {
        juce::String error;
        const juce::File resources = platform::processTempFolder().getChildFile (folder);
        if (! ClickSounds::ensureClickSoundFiles (resources, error))
            return;
        setKernelResourcesFolder (resources);
        kernel = createWiredKernel (processor, parameters, store);
    }

    void render (int blocks = 1)
    {
        for (int b = 0; b < blocks; ++b)
            kernel->render (0, nullptr, KRMSoftwareKernel::kOutputChannels, output.data(), 32);
    }

    /** A top-program block sent as the processor sends a project's, then one
        block for the executor to take it in. */
    bool pushTopBlock (const std::vector<int16_t>& block);

    FakeProcessor processor;
    FakeParameters parameters;
    KRMPatternRecallInfoReader store;
    KernelPtr kernel;
    std::vector<float> output = std::vector<float> ((size_t) KRMSoftwareKernel::kOutputChannels * 32, 0.0f);
};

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
/** A top mixer's block (slots 63-65) with every input level at 0. */
inline std::vector<int16_t> silentMixerBlock (int slot)
{
    std::vector<int16_t> b (DefaultBlockLength::kMixer20);
    initMixer20Block (b.data(), moduleInstanceOfSlot (slot), kSectionTop);
    for (int i = 0; i < 20; ++i)
        b[(size_t) (4 + 4 * i)] = 0;
    return b;
}

/** The master volume word for a target of 0.5 (unity through the output stage's x 2). */
inline int16_t unityMasterWord() { return (int16_t) std::lround (envelopeTimeToPosition (0.5f) * 16256.0f); }

/** The GlobalKernelLevels block with the master volume word `word`. */
inline std::vector<int16_t> masterLevelBlock (int16_t word = unityMasterWord())
{
    std::vector<int16_t> b (DefaultBlockLength::kGlobalKernelLevels);
    initGlobalKernelLevelsBlock (b.data(), 0, kSectionTop);
    b[5] = word;
    return b;
}

inline bool WiredKernel::pushTopBlock (const std::vector<int16_t>& block)
{
    const bool sent = sendModuleBlock (*kernel->getProxy(), 0, block.data());
    render();
    return sent;
}

} // namespace test
} // namespace VELTRUM
