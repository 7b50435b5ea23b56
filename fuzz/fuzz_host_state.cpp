// The whole host state reader under libFuzzer: any block a host hands to
// setStateInformation is read, checked and either taken or refused, never a
// crash, a hang or a read out of bounds. One processor serves every input.
// Seeds: the states the plug-in saves for its default kit and for a small kit
// with a few steps and changed values.
#include "FuzzSupport.h"
#include "platform/Platform.h"
#include "plugin/KRMAudioProcessor.h"
#include "plugin/KRMParameterHandler.h"

#include <cstdlib>

using namespace VELTRUM;

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

namespace
{
KRMAudioProcessor* gProcessor = nullptr;

void writeSeeds (const juce::File& folder)
{
    juce::MemoryBlock state;
    gProcessor->getStateInformation (state);
    krmfuzz::writeSeed (folder, "default-kit", state);

    // A second instance, so that the one that reads the inputs starts from the defaults.
    std::unique_ptr<KRMAudioProcessor> p (KRMAudioProcessor::createInstrumentProcessor (false));
    if (p == nullptr)
        return;
    auto& store = p->getPatternStore();
    for (uint8_t s = 0; s < 16; s += 4)
        store.setStepOn (0, 0, s, 0, 100);
    store.setStepOn (0, 0, 2, 3, 64);
    for (int id : { 7, 112, 335, 1602, 2480 })
        p->getParameterHandler()->setParameter (id, 0.5f);
    p->getStateInformation (state);
    krmfuzz::writeSeed (folder, "small-kit-with-steps", state);
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // The framework and the processor stay until the process ends: libFuzzer
    // leaves through exit(), and tearing them down in static destruction
    // would race the framework's own singletons.
    juce::initialiseJuce_GUI();
    const auto home = platform::processTempFolder().getChildFile ("fuzz-settings");
    home.createDirectory();
    setenv ("XDG_CONFIG_HOME", home.getFullPathName().toRawUTF8(), 1);
    juce::Logger::setCurrentLogger (nullptr);
    gProcessor = KRMAudioProcessor::createInstrumentProcessor (false);
    if (gProcessor == nullptr)
        return 1;
    if (const auto folder = krmfuzz::seedFolder(); folder != juce::File())
        writeSeeds (folder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > (size_t) std::numeric_limits<int>::max())
        return 0;
    gProcessor->setStateInformation (data, (int) size);
    return 0;
}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE
