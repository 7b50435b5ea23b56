// The whole host state reader under libFuzzer: any block a host hands to
// setStateInformation is read, checked and either taken or refused, never a
// crash, a hang or a read out of bounds. One processor serves every input.
// Seeds: the states the plug-in saves for its default kit and for a small kit
// with a few steps and changed values, each also in the uncompressed form.
//
// An input that starts with kCompressMark is compressed (after the mark) by
// the plug-in's own compressor before it is handed over: mutations then reach
// the shapes inside the zlib layer (the preset id, the layout word, the
// preset's sections, the filter columns) directly instead of through a
// compressed stream that almost every mutation breaks.
//
// An input that starts with kParameterListMark is the state's last section on
// its own, the parameter list, read as the data image reads it: a state only
// gets there behind a whole 38.5 MB project image, which no mutation of a
// small input makes. Taken, every entry names a main id and holds a finite
// value in the id's range; refused, it says why.
#include "FuzzSupport.h"
#include "kernel/KRMParameterIds.h"
#include "platform/Platform.h"
#include "plugin/KRMAudioProcessor.h"
#include "plugin/KRMParameterHandler.h"
#include "plugin/KRMPresetChunkManager.h"
#include "presets/ZlibStreams.h"

#include <cmath>
#include <cstdlib>

using namespace VELTRUM;

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

namespace
{
KRMAudioProcessor* gProcessor = nullptr;
// Not a zlib stream's first byte (those have 8 in the low nibble).
constexpr uint8_t kCompressMark = 'U';
constexpr uint8_t kParameterListMark = 'L';

void readParameterList (const uint8_t* data, size_t size)
{
    // The state's strings are refused unless they are UTF-8 within the bound.
    if (size > (size_t) KRMPresetChunkManager::kMaxParameterListBytes
        || ! juce::CharPointer_UTF8::isValidString (reinterpret_cast<const char*> (data), (int) size))
        return;
    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) size);
    static KRMPresetChunkManager::DataImage image; // kept from one input to the next
    juce::String error;
    if (! KRMPresetChunkManager::parseParameterList (text, image, error))
    {
        KRM_FUZZ_CHECK (error.isNotEmpty());
        return;
    }
    for (const auto& [id, value] : image.values)
    {
        KRM_FUZZ_CHECK (KRMPresetChunkManager::isValidHostParameterIndex (id));
        const auto range = KRMParameterIds::mainValueRange (id);
        KRM_FUZZ_CHECK (std::isfinite (value) && value >= range.minimum && value <= range.maximum);
    }
}

// The state and its uncompressed form behind the mark.
void writeStateSeeds (const juce::File& folder, const juce::String& name, const juce::MemoryBlock& state)
{
    krmfuzz::writeSeed (folder, name, state);
    juce::MemoryInputStream source (state, false);
    zstream::InflatingInputStream in (source, KRMAudioProcessor::kMaxStateBytes);
    juce::MemoryOutputStream plain;
    plain.writeByte ((char) kCompressMark);
    plain.writeFromInputStream (in, -1);
    if (! in.hadError())
        krmfuzz::writeSeed (folder, name + "-uncompressed", plain.getData(), plain.getDataSize());
}

void writeSeeds (const juce::File& folder)
{
    juce::MemoryBlock state;
    gProcessor->getStateInformation (state);
    writeStateSeeds (folder, "default-kit", state);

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
    writeStateSeeds (folder, "small-kit-with-steps", state);

    // The parameter list of that kit, on its own.
    const auto list = p->getChunkManager()->buildParameterList();
    juce::MemoryOutputStream listSeed;
    listSeed.writeByte ((char) kParameterListMark);
    listSeed.write (list.toRawUTF8(), list.getNumBytesAsUTF8());
    krmfuzz::writeSeed (folder, "parameter-list", listSeed.getData(), listSeed.getDataSize());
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
    if (size > 0 && data[0] == kParameterListMark)
    {
        readParameterList (data + 1, size - 1);
        return 0;
    }
    if (size > 0 && data[0] == kCompressMark)
    {
        static juce::MemoryOutputStream compressed; // kept from one input to the next
        compressed.reset();
        {
            auto compressor = zstream::makeCompressor (compressed);
            compressor->write (data + 1, size - 1);
        }
        gProcessor->setStateInformation (compressed.getData(), (int) compressed.getDataSize());
        return 0;
    }
    gProcessor->setStateInformation (data, (int) size);
    return 0;
}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE
