#include "presets/VeltrumPreferenceFile.h"

#include "platform/Platform.h"
#include "presets/XmlTextChecks.h"

#include <charconv>
#include <cstring>
#include <cmath>
#include <string>

namespace VELTRUM
{
namespace prefs
{
namespace
{
// The framework's properties reader writes an entry's nested XML back out on
// one line, and its writer then streams a null line ending for an element
// that follows a text node (when it holds elements or its attributes wrap).
// The files written here never nest XML in an entry like that.
bool singleLineWriterCannotTake (const juce::XmlElement& element)
{
    bool afterText = false;
    for (auto* child = element.getFirstChildElement(); child != nullptr; child = child->getNextElement())
    {
        if (child->isTextElement())
        {
            afterText = true;
            continue;
        }
        if (afterText || singleLineWriterCannotTake (*child))
            return true;
    }
    return false;
}

// Why the framework's readers cannot take the file safely; empty when they
// can. Its XML reader runs past the end of text that is not valid UTF-8 (or
// that hides bytes behind a NUL), loops on some damaged texts and recurses
// once per element level. The files written here are none of these.
juce::String whyUnreadable (const juce::MemoryBlock& bytes)
{
    const auto* text = static_cast<const char*> (bytes.getData());
    const size_t n = bytes.getSize();
    if (n == 0)
        return {};
    if (std::memchr (text, 0, n) != nullptr || ! juce::CharPointer_UTF8::isValidString (text, (int) n))
        return "is not UTF-8 text";
    const auto whole = juce::String::fromUTF8 (text, (int) n);
    if (auto problem = xmltext::problemForFrameworkReader (whole); problem.isNotEmpty())
        return problem;
    // A text that is merely not XML opens as an empty set.
    juce::String notXml;
    const auto doc = xmltext::parseOutsideXml (whole, notXml);
    if (doc != nullptr && singleLineWriterCannotTake (*doc))
        return "holds an entry whose XML the framework's writer cannot take";
    return {};
}
} // namespace

std::unique_ptr<juce::PropertiesFile> openPreferenceFile (const juce::File& file)
{
    // A file the framework's reader cannot take safely cannot hold values
    // anyway: it is kept beside as "<name>.damaged" and the set starts empty.
    juce::MemoryBlock bytes;
    if (file.existsAsFile() && file.loadFileAsData (bytes))
        if (const auto why = whyUnreadable (bytes); why.isNotEmpty())
        {
            const auto damaged = file.getSiblingFile (file.getFileName() + ".damaged");
            if (! file.moveFileTo (damaged))
                file.deleteFile();
            juce::Logger::writeToLog ("The settings file \"" + file.getFullPathName() + "\" " + why
                                      + ": it is kept beside as \"" + damaged.getFileName() + "\"");
        }

    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.millisecondsBeforeSaving = -1; // saved explicitly, once
    options.ignoreCaseOfKeyNames = false;
    return std::make_unique<juce::PropertiesFile> (file, options);
}

juce::String formatNumber (double value)
{
    // Stored values are floats: the shortest form that reads back the same.
    char text[64];
    const auto result = std::to_chars (text, text + sizeof (text) - 1, (float) value);
    if (result.ec != std::errc())
        return "0";
    *result.ptr = 0;
    return juce::String (text);
}

bool parseNumber (const juce::String& text, double& value)
{
    const auto s = text.trim().toStdString();
    if (s.empty())
        return false;

    const char* begin = s.data();
    if (*begin == '+')
        ++begin;
    double v = 0.0;
    const auto result = std::from_chars (begin, s.data() + s.size(), v, std::chars_format::general);
    if (result.ec != std::errc() || result.ptr != s.data() + s.size() || ! std::isfinite (v))
        return false;
    value = v;
    return true;
}

bool decodeMemoryBlock (const juce::String& text, juce::MemoryBlock& block, size_t maxBytes)
{
    // The framework's text form: the decimal byte count, a full stop, then six
    // bits per character. The count must be plain digits, no more than maxBytes
    // and no more than the characters carry; the framework's own reader would
    // take "-1" as a size of 2^64 - 1 and throw.
    const int dot = text.indexOfChar ('.');
    if (dot <= 0 || dot > 20)
        return false;
    uint64_t count = 0;
    for (int i = 0; i < dot; ++i)
    {
        const auto c = text[i];
        if (c < '0' || c > '9')
            return false;
        count = count * 10 + (uint64_t) (c - '0');
        if (count > maxBytes)
            return false;
    }
    const auto characters = (uint64_t) (text.length() - dot - 1);
    if (count * 8 > characters * 6)
        return false;
    return block.fromBase64Encoding (text) && block.getSize() == count;
}

double readNumber (const juce::PropertiesFile& props, const juce::String& key,
                   double minimum, double maximum, double fallback)
{
    if (! props.containsKey (key))
        return fallback;
    double v = 0.0;
    if (! parseNumber (props.getValue (key), v) || v < minimum || v > maximum)
        return fallback;
    return v;
}

void writeNumber (juce::PropertiesFile& props, const juce::String& key, double value)
{
    props.setValue (key, formatNumber (value));
}

bool saveIfNeeded (juce::PropertiesFile& props, juce::String& error)
{
    if (! props.needsToBeSaved())
        return true;
    if (! platform::ensureFolder (props.getFile().getParentDirectory(), error))
        return false;
    // The framework writes a temporary file next to the target and renames it.
    if (! props.save())
    {
        error = "Cannot write \"" + props.getFile().getFullPathName() + "\"";
        return false;
    }
    return true;
}

} // namespace prefs
} // namespace VELTRUM
