// The preference files of the settings folder: any bytes on disk open as a
// set of values (an unreadable file as none), every number read through the
// checked reader lands in its range or on its fallback, a stored memory block
// decodes within its limit, and what is written back reads again the same.
#include "fuzz/FuzzSupport.h"
#include "presets/VeltrumPreferenceFile.h"

#include <cfloat>
#include <cmath>

using namespace VELTRUM;

namespace
{
void writeSeeds (const juce::File& folder)
{
    const auto file = krmfuzz::scratchFile ("seed.prefs");
    file.deleteFile();
    {
        auto props = prefs::openPreferenceFile (file);
        prefs::writeNumber (*props, "param_12", 0.25);
        prefs::writeNumber (*props, "param_700", 1e-05);
        prefs::writeNumber (*props, "volume", -0.5);
        juce::MemoryBlock block ("selection", 9);
        props->setValue ("selection", block.toBase64Encoding());
        juce::String error;
        prefs::saveIfNeeded (*props, error);
    }
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    krmfuzz::writeSeed (folder, "plugin.prefs", bytes);
    file.deleteFile();
}
} // namespace

KRM_FUZZ_SEEDS (writeSeeds)

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static const juce::File file = krmfuzz::scratchFile ("input.prefs");
    static const juce::File copy = krmfuzz::scratchFile ("copy.prefs");
    if (! file.replaceWithData (data, size))
        return 0;

    auto props = prefs::openPreferenceFile (file);
    KRM_FUZZ_CHECK (props != nullptr);
    const auto& values = props->getAllProperties();

    copy.deleteFile();
    auto written = prefs::openPreferenceFile (copy);
    KRM_FUZZ_CHECK (written != nullptr);
    juce::StringArray numberKeys;
    std::vector<double> numbers;
    for (int i = 0; i < values.size(); ++i)
    {
        const auto key = values.getAllKeys()[i];
        const double v = prefs::readNumber (*props, key, -1.0, 1.0, 7.0);
        KRM_FUZZ_CHECK (v == 7.0 || (v >= -1.0 && v <= 1.0));

        double parsed = 0.0;
        // Stored numbers are floats: a text within their range writes back the same.
        if (prefs::parseNumber (values.getAllValues()[i], parsed) && std::abs (parsed) <= FLT_MAX)
        {
            KRM_FUZZ_CHECK (std::isfinite (parsed));
            double again = 0.0;
            KRM_FUZZ_CHECK (prefs::parseNumber (prefs::formatNumber (parsed), again));
            KRM_FUZZ_CHECK ((float) again == (float) parsed);
        }
        if (v != 7.0 && key.isNotEmpty() && ! numberKeys.contains (key))
        {
            prefs::writeNumber (*written, key, v);
            numberKeys.add (key);
            numbers.push_back (v);
        }

        juce::MemoryBlock block;
        if (prefs::decodeMemoryBlock (values.getAllValues()[i], block, 4096))
            KRM_FUZZ_CHECK (block.getSize() <= 4096);
    }

    // Numbers written back read again as the same values.
    juce::String error;
    KRM_FUZZ_CHECK (prefs::saveIfNeeded (*written, error) || numberKeys.isEmpty());
    written.reset();
    auto reread = prefs::openPreferenceFile (copy);
    for (int i = 0; i < numberKeys.size(); ++i)
        KRM_FUZZ_CHECK ((float) prefs::readNumber (*reread, numberKeys[i], -1.0, 1.0, 7.0) == (float) numbers[(size_t) i]);
    return 0;
}
