// The product's preset: a kit or project of 16 drums. A VeltrumPreset with one
// attribute map per drum, stored as one XML element per drum
// ("Instrument0Attributes" … "Instrument15Attributes") after the preset's own
// elements, and a cached author image.
//
// A kit or project lives in a folder of its own named after it:
// library / "User" or "Factory" / name / name + extension, with its packed
// samples below that folder. Drums name their samples in attributes:
//   "SAMPLE_PATH_" + j and "SAMPLE_PACKED_" + j (j = 0-5, "Sample" drums),
//   "ROOT_PATH" and "SAMPLE_PACKED" ("Physical Model" drums); a packed value
//   "True" reads the path relative to the preset's folder, "SAMPLE_IN_LIB"
//   relative to the library folder, anything else as a full path.
// Stored relative paths use "\" between their parts.
//
// Names become folder and file names only when they are safe (no separators,
// "..", control characters, empty or drive forms); deleting never removes more
// than the preset's own folder.
#pragma once

#include "presets/KRMProgramPreset.h"
#include "presets/KRMProjectPreset.h"
#include "presets/VeltrumPreset.h"

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace VELTRUM
{
// The product's data interface adds the partial readers of the data image.
class KRMPresetChunkInterface : public VeltrumPresetChunkInterface
{
public:
    virtual void readKitData (juce::InputStream& in) = 0;
    virtual void readDrumData (juce::InputStream& in, int sourceDrum, int targetDrum) = 0;
    virtual void readPatternsData (juce::InputStream& in) = 0;
    virtual void readPatternData (juce::InputStream& in, int bank, int pattern) = 0;
    virtual void readPatternDataInto (juce::InputStream& in, int a, int b, int c, int d) = 0;
    // Puts the default patch of a generator kind into the drum's program.
    virtual void loadDefaultDrumPatch (int generatorKind, int drum) = 0;

    // Reading a whole data image in two steps, so that a reader can check all
    // of its input before anything changes: stagePresetData reads and checks
    // the image and keeps it aside (false, with a reason, when it is damaged);
    // applyStagedData then takes it in at once. A data target that cannot
    // stage refuses.
    virtual bool stagePresetData (juce::InputStream&, juce::String& error)
    {
        error = "this data target reads no staged images";
        return false;
    }
    virtual void applyStagedData() {}
    virtual void discardStagedData() {}
};

// Reads a preset's data image into a data target's staging area only, so
// that a damaged file is found before anything changes.
struct KRMStagingTarget final : VeltrumPresetChunkInterface
{
    explicit KRMStagingTarget (KRMPresetChunkInterface& c) : chunk (c) {}
    void readPresetData (juce::InputStream& in) override
    {
        seen = true;
        staged = chunk.stagePresetData (in, error);
    }
    void writePresetData (juce::OutputStream&) override {}

    KRMPresetChunkInterface& chunk;
    bool seen = false, staged = false;
    juce::String error;
};

// The attribute names and values that locate a drum's samples; every user of
// them takes them from here.
namespace krmattr
{
inline const char* const kFactUser = "Fact_User";
inline const char* const kUser = "User";
inline const char* const kFactory = "Factory";
inline const char* const kProductPreset = "QtmPreset";
inline const char* const kAuthorImage = "PresetAuthorImage";
inline const char* const kKit = "Kit"; // the kit's name, set by a kit load
inline const char* const kGenerator = "Generator";
inline const char* const kSample = "Sample";
inline const char* const kPhysicalModel = "Physical Model";
inline const char* const kAnalog = "Analog";
inline const char* const kPackedInPreset = "True";
inline const char* const kPackedInLibrary = "SAMPLE_IN_LIB";
inline const char* const kFullPath = "False";
inline const char* const kRootPacked = "SAMPLE_PACKED";
inline const char* const kRootPath = "ROOT_PATH";
constexpr int kNumSlots = 6;
inline juce::String samplePacked (int slot) { return "SAMPLE_PACKED_" + juce::String (slot); }
inline juce::String samplePath (int slot) { return "SAMPLE_PATH_" + juce::String (slot); }
// The separator of stored relative paths.
inline const char* const kStoredSeparator = "\\";
} // namespace krmattr

class KRMPreset : public VeltrumPreset
{
public:
    static constexpr int kNumDrums = 16;
    // The longest file name (in UTF-8 bytes) the file systems here take.
    static constexpr int kMaxFileNameBytes = 255;
    // The data image at its largest (its layout is the chunk manager's): the
    // version, the project image and the 16 program images at their largest
    // behind their lengths, then the longest parameter list and its NUL. A
    // reader takes everything a writer can produce; a writer refuses more.
    static constexpr int64_t kMaxParameterListBytes = 4 * 1024 * 1024;
    static constexpr int64_t kMaxDataSize = 2 + (4 + (int64_t) KRMProjectPreset::kMaxImageBytes)
                                            + kNumDrums * (4 + (int64_t) KRMProgramPreset::kMaxImageBytes)
                                            + kMaxParameterListBytes + 1;

    KRMPreset (VeltrumPresetManagerInterface* owner, const juce::File& file, const juce::String& type);
    // A new user preset, placed at library / "User" / "Untitled" / "Untitled" + ext.
    KRMPreset (VeltrumPresetManagerInterface* owner, const juce::String& type, const juce::String& extension,
               const juce::File& libraryFolder);
    KRMPreset (const KRMPreset& other);
    ~KRMPreset() override;

    std::unique_ptr<VeltrumPreset> duplicateAsUserPreset (const juce::File& folder, const juce::String& newName) override;
    bool isUserPreset() const override;
    // Saves to library / half / name / name + ext; refused for an unsafe name.
    bool save (VeltrumPresetChunkInterface* dataSource, bool notify) override;
    bool deleteFile() override;
    std::unique_ptr<VeltrumPreset> clone() const override;
    juce::String getFileName() const override;
    void copyContentFrom (VeltrumPreset& other) override;
    bool isProductPreset() const override;
    void loadFromXml (const juce::XmlElement& root) override;
    void writeToXml (juce::XmlElement& root) const override;
    int64_t getMaxDataSize() const override { return kMaxDataSize; }

    //==========================================================================
    juce::String getDrumAttribute (int drum, const juce::String& name) const;
    void setDrumAttribute (int drum, const juce::String& name, const juce::String& value, bool notify);
    void removeDrumAttribute (int drum, const juce::String& name, const juce::String& value);
    void getDrumAttributeValues (int drum, const juce::String& name, juce::StringArray& values) const;
    const PresetAttributeMap& getDrumAttributes (int drum) const { return mDrumAttributes[(size_t) drum]; }
    void clearDrumAttributes (KRMPresetChunkInterface* chunk, int drum, int generatorKind);

    static juce::String getDrumAttributesTagName (int drum);
    void writeDrumAttributesXml (int drum, juce::XmlElement& parent) const;
    void readDrumAttributesXml (int drum, const juce::XmlElement* root);
    void readDrumAttributesXmlFrom (int sourceDrum, int targetDrum, const juce::XmlElement* root);

    //==========================================================================
    bool hasStoredSamples() const;
    void setProductPreset (bool flag);
    void copyDrumSampleAttributes (const KRMPreset& source, int sourceDrum, int targetDrum);

    // A kit or drum is taken only from a source whose file reads: false, with
    // the drums' attributes as they were, when it is missing, cannot be
    // opened, or its attributes or its data section cannot be read.
    bool importKitFrom (KRMPresetChunkInterface* chunk, const KRMPreset& source);
    bool importDrumFrom (KRMPresetChunkInterface* chunk, const KRMPreset& source, int sourceDrum, int targetDrum);
    // The patterns, a pattern or a bank: false when the source's file is
    // missing or cannot be read.
    bool importPatternsFrom (KRMPresetChunkInterface* chunk, const KRMPreset& source);
    bool importPatternFrom (KRMPresetChunkInterface* chunk, const KRMPreset& source, int bank, int pattern);
    bool importPatternInto (KRMPresetChunkInterface* chunk, const KRMPreset& source, int a, int b, int c, int d);

    // Move the preset's folder to the other half of the library. False, with
    // the preset's files where they were, when the move cannot be made.
    bool moveToFactoryLibrary();
    bool moveToUserLibrary();

    void setDeleteSamples (bool flag) { mDeleteSamples = flag; }
    bool getDeleteSamples() const noexcept { return mDeleteSamples; }
    const juce::Image& getAuthorImage() const noexcept { return mAuthorImage; }
    void setAuthorImage (const juce::Image& image) { mAuthorImage = image; }

    // The folder a preset of this name has in one half of a library.
    static juce::File presetFolderIn (const juce::File& library, bool user, const juce::String& name);

private:
    bool isOwnPresetFolder (const juce::File& folder) const;
    bool moveBetweenHalves (const char* from, const char* to);
    // Reads the source's file; the callbacks as in readSections. False when
    // the file is missing or cannot be opened, or a section was refused.
    bool readSourceFile (const KRMPreset& source, const SectionReaders& readers);
    // Reads the source's file with readers' data reader, then hands its XML
    // root to take; false, with take never called, when the file did not
    // read whole.
    bool readSourceAttributes (const KRMPreset& source, SectionReaders readers,
                               const std::function<void (const juce::XmlElement&)>& take);

    std::array<PresetAttributeMap, kNumDrums> mDrumAttributes;
    bool mDeleteSamples = false;
    juce::Image mAuthorImage;
};

} // namespace VELTRUM
