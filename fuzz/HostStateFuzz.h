// What the two host state targets share: one processor that reads every
// input, the marks that pick what an input is, the readers below the zlib
// layer and the seeds (fuzz_host_state.cpp and fuzz_host_state_sections.cpp
// say what each takes).
#pragma once

#include "FuzzSupport.h"
#include "kernel/KRMParameterIds.h"
#include "platform/Platform.h"
#include "plugin/KRMAudioProcessor.h"
#include "plugin/KRMParameterHandler.h"
#include "plugin/KRMPresetChunkManager.h"
#include "presets/KRMPresetFilterManager.h"
#include "presets/ZlibStreams.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdlib>

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

namespace hoststatefuzz
{
using namespace VELTRUM;

inline KRMAudioProcessor* gProcessor = nullptr;
// Not a zlib stream's first byte (those have 8 in the low nibble).
constexpr uint8_t kCompressMark = 'U';
constexpr uint8_t kParameterListMark = 'L';
constexpr uint8_t kSectionsMark = 'S';
// Where the data image's project image (its length and bytes) was.
constexpr char kProjectImageMark[] = "\xffPRJ-IMAGE\xff";
constexpr size_t kProjectImageMarkBytes = sizeof (kProjectImageMark) - 1;
constexpr uint32_t kApplyEvery = 32;

inline void readParameterList (const uint8_t* data, size_t size)
{
    // The state's strings are refused unless they are UTF-8 within the bound.
    if (size > (size_t) KRMPresetChunkManager::kMaxParameterListBytes
        || ! juce::CharPointer_UTF8::isValidString (reinterpret_cast<const char*> (data), (int) size))
        return;
    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) size);
    static KRMPresetChunkManager::DataImage image, reference; // kept from one input to the next
    juce::String error, referenceError;
    const bool taken = KRMPresetChunkManager::parseParameterList (text, image, error);
    // The one-pass scan of the writer's shape and the framework's reader agree.
    const bool referenceTaken = KRMPresetChunkManager::parseParameterList (
        text, reference, referenceError, KRMPresetChunkManager::ListReader::framework);
    KRM_FUZZ_CHECK (taken == referenceTaken && error == referenceError);
    if (! taken)
    {
        KRM_FUZZ_CHECK (error.isNotEmpty());
        return;
    }
    KRM_FUZZ_CHECK (image.values == reference.values && image.ignoredEntries == reference.ignoredEntries);
    for (const auto& [id, value] : image.values)
    {
        KRM_FUZZ_CHECK (KRMPresetChunkManager::isValidHostParameterIndex (id));
        const auto range = KRMParameterIds::mainValueRange (id);
        KRM_FUZZ_CHECK (std::isfinite (value) && value >= range.minimum && value <= range.maximum);
    }
}

// The project image every sections input gets, behind the bytes before it
// (room for the input's head) and its length; the input's tail follows it.
struct SectionsBuffer
{
    static constexpr size_t kHeadRoom = 1 << 20;
    std::vector<uint8_t> bytes;
    size_t imageBytes = 0;

    void build (KRMAudioProcessor& p)
    {
        std::vector<uint8_t> image;
        p.getChunkManager()->getProjectPreset().buildImage (image);
        imageBytes = image.size();
        bytes.resize (kHeadRoom + 4 + imageBytes);
        const auto length = juce::ByteOrder::swapIfBigEndian ((uint32_t) imageBytes);
        std::memcpy (bytes.data() + kHeadRoom, &length, 4);
        std::memcpy (bytes.data() + kHeadRoom + 4, image.data(), imageBytes);
    }

    // The state the input stands for, or nothing when its head does not fit.
    const uint8_t* place (const uint8_t* data, size_t size, size_t& stateBytes)
    {
        const auto* end = data + size;
        const auto* markBytes = reinterpret_cast<const uint8_t*> (kProjectImageMark);
        const auto* mark = std::search (data, end, markBytes, markBytes + kProjectImageMarkBytes);
        if (mark == end || (size_t) (mark - data) > kHeadRoom)
            return nullptr;
        const auto head = (size_t) (mark - data), tail = (size_t) (end - mark) - kProjectImageMarkBytes;
        bytes.resize (kHeadRoom + 4 + imageBytes + tail);
        std::memcpy (bytes.data() + kHeadRoom - head, data, head);
        if (tail > 0)
            std::memcpy (bytes.data() + kHeadRoom + 4 + imageBytes, mark + kProjectImageMarkBytes, tail);
        stateBytes = head + 4 + imageBytes + tail;
        return bytes.data() + kHeadRoom - head;
    }
};
inline SectionsBuffer gSections;

// A parameter list in the writer's form with one entry in kShortListEvery of
// it (and its last): a seed that reads as fast as a mutation of it, where
// the whole list is 116 kB of one shape.
constexpr int kShortListEvery = 32;
inline juce::String shortList (const juce::String& list)
{
    auto root = juce::XmlDocument::parse (list);
    if (root == nullptr)
        return list;
    const int n = root->getNumChildElements();
    for (int i = n - 2; i > 0; --i)
        if (i % kShortListEvery != 0)
            root->removeChildElement (root->getChildElement (i), true);
    auto format = juce::XmlElement::TextFormat().withoutHeader();
    format.lineWrapLength = 60;
    return root->toString (format);
}

// The inflated state of a saved one, its preset's data inflated too, its
// project image left out at the mark and its parameter list shortened.
inline bool writeSectionsSeed (const juce::File& folder, const juce::String& name, const juce::MemoryBlock& inflated)
{
    juce::MemoryInputStream in (inflated, false);
    const auto id = in.readString();
    if (in.readShort() != 4 || in.readString() != "XML")
        return false;
    const int xmlBytes = in.readInt();
    in.skipNextBytes (xmlBytes);
    if (in.readString() != "DATA" || in.readInt() != 1)
        return false;
    const auto dataStart = (size_t) in.getPosition();
    image::ImageBuffer data;
    size_t consumed = 0;
    juce::String error;
    if (! zstream::inflateWhole (static_cast<const uint8_t*> (inflated.getData()) + dataStart,
                                 inflated.getSize() - dataStart, data, KRMPreset::kMaxDataSize, consumed, error)
        || data.size() < 6)
        return false;
    int32_t projectBytes = 0;
    std::memcpy (&projectBytes, data.data() + 2, 4);
    projectBytes = (int32_t) juce::ByteOrder::swapIfBigEndian ((uint32_t) projectBytes);
    if (projectBytes < 0 || (size_t) projectBytes + 6 > data.size())
        return false;

    // Past the programs: the parameter list, shortened.
    size_t listAt = 6 + (size_t) projectBytes;
    for (int i = 0; i < KRMPresetChunkManager::kNumPrograms; ++i)
    {
        int32_t bytes = 0;
        if (listAt + 4 > data.size())
            return false;
        std::memcpy (&bytes, data.data() + listAt, 4);
        listAt += 4 + (size_t) juce::ByteOrder::swapIfBigEndian ((uint32_t) bytes);
    }
    if (listAt > data.size())
        return false;
    const auto list = shortList (juce::String::fromUTF8 (reinterpret_cast<const char*> (data.data() + listAt)));

    juce::MemoryOutputStream seed;
    seed.writeByte ((char) kSectionsMark);
    seed.write (inflated.getData(), dataStart - 4);
    seed.writeInt (0); // the data kept plain
    seed.write (data.data(), 2);
    seed.write (kProjectImageMark, kProjectImageMarkBytes);
    seed.write (data.data() + 6 + projectBytes, listAt - 6 - (size_t) projectBytes);
    seed.write (list.toRawUTF8(), list.getNumBytesAsUTF8());
    seed.writeByte (0);
    seed.write (static_cast<const uint8_t*> (inflated.getData()) + dataStart + consumed,
                inflated.getSize() - dataStart - consumed);
    krmfuzz::writeSeed (folder, name + "-sections", seed.getData(), seed.getDataSize());
    return true;
}

// Which seeds a target writes: every form of the saved states, or only the
// small ones its section readers take.
enum class Seeds { everyForm, sectionsOnly };

// The state, its uncompressed form and its sections form behind their marks.
inline void writeStateSeeds (const juce::File& folder, const juce::String& name, const juce::MemoryBlock& state,
                             Seeds seeds)
{
    if (seeds == Seeds::everyForm)
        krmfuzz::writeSeed (folder, name, state);
    juce::MemoryInputStream source (state, false);
    zstream::InflatingInputStream in (source, KRMAudioProcessor::kMaxStateBytes);
    juce::MemoryOutputStream plain;
    plain.writeFromInputStream (in, -1);
    if (in.hadError())
        return;
    if (seeds == Seeds::everyForm)
    {
        juce::MemoryOutputStream marked;
        marked.writeByte ((char) kCompressMark);
        marked.write (plain.getData(), plain.getDataSize());
        krmfuzz::writeSeed (folder, name + "-uncompressed", marked.getData(), marked.getDataSize());
    }
    KRM_FUZZ_CHECK (writeSectionsSeed (folder, name, plain.getMemoryBlock()));
}

// A state's sections around the kept project image, read by the browser
// state's readers without the zlib layer.
inline void readSections (const uint8_t* data, size_t size)
{
    size_t stateBytes = 0;
    const uint8_t* state = gSections.place (data, size, stateBytes);
    if (state == nullptr)
    {
        state = data;
        stateBytes = size;
    }
    auto* filter = gProcessor->getFilterManager (0);
    auto* chunk = gProcessor->getChunkManager();
    const auto idBefore = filter->getCurrentPreset()->getUniqueId();
    const float valueBefore = gProcessor->getParameterHandler()->getParameter (112);
    image::KeptMemoryInputStream in (state, stateBytes);
    KRMPresetFilterManager::PendingState pending;
    juce::String error;
    if (! filter->parseState (in, pending, error))
    {
        KRM_FUZZ_CHECK (error.isNotEmpty());
        KRM_FUZZ_CHECK (filter->getCurrentPreset()->getUniqueId() == idBefore);
        KRM_FUZZ_CHECK (gProcessor->getParameterHandler()->getParameter (112) == valueBefore);
        return;
    }
    // Which states are applied follows from the input alone, so that a kept
    // input replays the same way.
    if (krmfuzz::inputHash (data, size) % kApplyEvery == 0)
        KRM_FUZZ_CHECK (filter->applyState (pending));
    else
        chunk->discardStagedData();
}

inline void writeSeeds (const juce::File& folder, Seeds seeds)
{
    juce::MemoryBlock state;
    gProcessor->getStateInformation (state);
    writeStateSeeds (folder, "default-kit", state, seeds);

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
    writeStateSeeds (folder, "small-kit-with-steps", state, seeds);

    // The parameter list of that kit, on its own: whole, and shortened.
    const auto list = p->getChunkManager()->buildParameterList();
    const auto shortened = shortList (list);
    juce::MemoryOutputStream shortSeed;
    shortSeed.writeByte ((char) kParameterListMark);
    shortSeed.write (shortened.toRawUTF8(), shortened.getNumBytesAsUTF8());
    krmfuzz::writeSeed (folder, "parameter-list-short", shortSeed.getData(), shortSeed.getDataSize());
    if (seeds == Seeds::sectionsOnly)
        return;
    juce::MemoryOutputStream listSeed;
    listSeed.writeByte ((char) kParameterListMark);
    listSeed.write (list.toRawUTF8(), list.getNumBytesAsUTF8());
    krmfuzz::writeSeed (folder, "parameter-list", listSeed.getData(), listSeed.getDataSize());
}

// The processor every input is read into, and the seeds. The framework and
// the processor stay until the process ends: libFuzzer leaves through exit(),
// and tearing them down in static destruction would race the framework's own
// singletons.
inline int initialise (Seeds seeds)
{
    juce::initialiseJuce_GUI();
    const auto home = platform::processTempFolder().getChildFile ("fuzz-settings");
    home.createDirectory();
    setenv ("XDG_CONFIG_HOME", home.getFullPathName().toRawUTF8(), 1);
    juce::Logger::setCurrentLogger (nullptr);
    gProcessor = KRMAudioProcessor::createInstrumentProcessor (false);
    if (gProcessor == nullptr)
        return 1;
    gSections.build (*gProcessor);
    if (const auto folder = krmfuzz::seedFolder(); folder != juce::File())
        writeSeeds (folder, seeds);
    return 0;
}
} // namespace hoststatefuzz

JUCE_END_IGNORE_WARNINGS_GCC_LIKE
