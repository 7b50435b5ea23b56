// The whole host state reader under libFuzzer: any block a host hands to
// setStateInformation is read, checked and either taken or refused, never a
// crash, a hang or a read out of bounds. One processor serves every input.
#include "platform/Platform.h"
#include "plugin/KRMAudioProcessor.h"

#include <cstdlib>

using namespace VELTRUM;

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

namespace
{
KRMAudioProcessor* gProcessor = nullptr;
}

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
    return gProcessor != nullptr ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > (size_t) std::numeric_limits<int>::max())
        return 0;
    gProcessor->setStateInformation (data, (int) size);
    return 0;
}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE
