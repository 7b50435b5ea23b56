// The preset file, both sections: the XML block and the data block behind it
// (compressed or not), read the way a preset loads from a stream. The data
// handed on never passes the preset's limit; a file read without a problem,
// written back with the data it gave, reads again to the same attributes and
// the same data.
#include "fuzz/FuzzSupport.h"
#include "presets/KRMPreset.h"

using namespace VELTRUM;

namespace
{
struct Owner final : VeltrumPresetManagerInterface
{
    void presetAttributesChanged (VeltrumPreset*) override {}
    void presetNameChanged (VeltrumPreset*) override {}
    void presetSaved (VeltrumPreset*) override {}
    void presetLoaded (VeltrumPreset*) override {}
    void presetModifiedChanged (VeltrumPreset*) override {}
    bool isMultiValueAttribute (const juce::String& name) const override { return name == "Category"; }
    bool isSavedAttribute (const juce::String&) const override { return true; }
};

// A data image that keeps what it was given and writes it back.
struct Data final : KRMPresetChunkInterface
{
    juce::MemoryBlock bytes;
    int reads = 0;
    void take (juce::InputStream& in)
    {
        ++reads;
        bytes.reset();
        in.readIntoMemoryBlock (bytes);
    }
    void readPresetData (juce::InputStream& in) override { take (in); }
    void writePresetData (juce::OutputStream& out) override { out.write (bytes.getData(), bytes.getSize()); }
    void readKitData (juce::InputStream& in) override { take (in); }
    void readDrumData (juce::InputStream& in, int, int) override { take (in); }
    void readPatternsData (juce::InputStream& in) override { take (in); }
    void readPatternData (juce::InputStream& in, int, int) override { take (in); }
    void readPatternDataInto (juce::InputStream& in, int, int, int, int) override { take (in); }
    void loadDefaultDrumPatch (int, int) override {}
};

Owner owner;

juce::String xmlOf (const KRMPreset& preset)
{
    juce::XmlElement root ("Root");
    preset.writeToXml (root);
    return root.toString();
}

void writeSeeds (const juce::File& folder)
{
    const auto library = krmfuzz::scratchFile ("library");
    KRMPreset preset (&owner, "KRMProject", ".krmproj", library);
    preset.rename ("Seed Kit");
    preset.setAttribute ("Category", "Electro", false);
    preset.setAttribute ("Category", "House", false);
    preset.setAttribute (krmattr::kGenerator, krmattr::kSample, false);
    Data data;
    for (int i = 0; i < 3000; ++i)
        data.bytes.append ("drum data ", 10);
    juce::MemoryOutputStream out;
    preset.writeToStream (&data, out);
    krmfuzz::writeSeed (folder, "kit.krmproj", out.getMemoryBlock());

    Data empty;
    juce::MemoryOutputStream bare;
    KRMPreset (&owner, "KRMProgram", ".krmprog", library).writeToStream (&empty, bare);
    krmfuzz::writeSeed (folder, "empty.krmprog", bare.getMemoryBlock());
}
} // namespace

KRM_FUZZ_SEEDS (writeSeeds)

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* bytes, size_t size)
{
    KRMPreset preset (&owner, juce::File(), "KRMProject");
    Data data;
    juce::MemoryInputStream in (bytes, size, false);
    preset.loadFromStream (&data, in);
    KRM_FUZZ_CHECK (data.reads <= 1);
    KRM_FUZZ_CHECK ((int64_t) data.bytes.getSize() <= preset.getMaxDataSize());
    if (preset.getLastProblem().isNotEmpty() || data.reads == 0)
        return 0;

    juce::MemoryOutputStream out;
    KRM_FUZZ_CHECK (preset.writeToStream (&data, out));
    KRMPreset again (&owner, juce::File(), "KRMProject");
    Data reread;
    juce::MemoryInputStream back (out.getData(), out.getDataSize(), false);
    again.loadFromStream (&reread, back);
    KRM_FUZZ_CHECK (again.getLastProblem().isEmpty());
    KRM_FUZZ_CHECK (xmlOf (again) == xmlOf (preset));
    KRM_FUZZ_CHECK (reread.bytes.getSize() == data.bytes.getSize());
    KRM_FUZZ_CHECK (data.bytes.isEmpty() || reread.bytes == data.bytes);
    return 0;
}
