// Entry of the VST plug-in: the framework's VST wrapper calls createPluginFilter
// once per instance.
#include "plugin/KRMAudioProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <stdexcept>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    auto* processor = VELTRUM::KRMAudioProcessor::createInstrumentProcessor (false);
    if (processor == nullptr)
    {
        // The wrapper uses what it gets without a check but catches exceptions
        // around this call and then reports no plug-in to the host.
        throw std::runtime_error ("The instrument could not be initialised");
    }

    // Tells the instrument that it runs in a VST host.
    processor->setHostParameter (VELTRUM::KRMAudioProcessor::kHostKindParameter, 3.0f);
    return processor;
}
