/*
 * Holds one parsed XML document between a load and a save: loading replaces it only with a file
 * that passes the size, parse and root-tag checks, and saving turns whatever is held back into
 * text.
 */
#include "plugin/KRMMidiMappingStandIn.h"

#include "platform/FileUtils.h"
#include "platform/Platform.h"
#include "presets/XmlTextChecks.h"

namespace VELTRUM
{
bool KRMMidiMappingStandIn::loadMapping (const juce::File& file)
{
    // Dropped before any check, so after a failed load nothing from an earlier file remains and a
    // save writes just the empty root element.
    mMapping.reset();
    if (! file.existsAsFile())
        return false;
    // A mapping is a few kilobytes; a file far beyond that is not one.
    constexpr juce::int64 kMaxMappingBytes = 4 << 20;
    juce::MemoryBlock bytes;
    // This text stands when loadFileAsData fails, as no other branch sets a reason then.
    juce::String problem = "cannot be read";
    std::unique_ptr<juce::XmlElement> xml;
    // Checked before reading, so an oversized file never fills memory; exactly 4194304 bytes still
    // passes.
    if (file.getSize() > kMaxMappingBytes)
        problem = "is larger than a mapping can be";
    else if (file.loadFileAsData (bytes))
        xml = xmltext::parseOutsideXml (juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), (int) bytes.getSize()),
                                        problem);
    if (xml == nullptr || ! xml->hasTagName ("VeltrumMidiMapping"))
    {
        // Damaged: the next save writes a clean, empty mapping.
        juce::Logger::writeToLog ("The MIDI mapping \"" + file.getFullPathName() + "\" is not taken: it "
                                  + (xml == nullptr ? problem : juce::String ("is not a mapping document")));
        return false;
    }
    mMapping = std::move (xml);
    return true;
}

bool KRMMidiMappingStandIn::saveMapping (const juce::File& file)
{
    const auto text = mMapping != nullptr ? mMapping->toString() : juce::XmlElement ("VeltrumMidiMapping").toString();
    juce::String error;
    // The write is tried only once the parent folder is there.
    return platform::ensureFolder (file.getParentDirectory(), error) && files::writeTextAtomically (file, text, error);
}

} // namespace VELTRUM
