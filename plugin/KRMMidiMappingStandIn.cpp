#include "plugin/KRMMidiMappingStandIn.h"

#include "platform/FileUtils.h"
#include "platform/Platform.h"

namespace VELTRUM
{
bool KRMMidiMappingStandIn::loadMapping (const juce::File& file)
{
    mMapping.reset();
    if (! file.existsAsFile())
        return false;
    auto xml = juce::parseXML (file);
    if (xml == nullptr || ! xml->hasTagName ("VeltrumMidiMapping"))
        return false; // damaged: the next save writes a clean, empty mapping
    mMapping = std::move (xml);
    return true;
}

bool KRMMidiMappingStandIn::saveMapping (const juce::File& file)
{
    const auto text = mMapping != nullptr ? mMapping->toString() : juce::XmlElement ("VeltrumMidiMapping").toString();
    juce::String error;
    return platform::ensureFolder (file.getParentDirectory(), error) && files::writeTextAtomically (file, text, error);
}

} // namespace VELTRUM
