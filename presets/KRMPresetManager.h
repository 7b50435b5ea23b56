// The product's preset manager: one per process. Its presets are kits and
// projects of 16 drums (KRMPreset); it registers the product's attributes,
// indexes the library per drum as well as per preset, keeps the set of drum
// entries that the drum browser lists, builds the "New Project" template and
// imports preset files from packages.
//
// The per-drum index: for a multi-valued attribute every value of the preset
// or of any of its drums gives entries for all 16 drums (once per carrier);
// for a single-valued one the preset's own value gives all 16 drums, else each
// drum's own value gives that drum. Empty values are never indexed.
//
// The drum-entry set holds the 16 drums of every preset that was scanned,
// added, imported or duplicated while the manager lives; entries of presets
// that left the index are skipped by whoever resolves them.
//
// The sample-path and author-image operations are in KRMSamplePaths.cpp.
#pragma once

#include "presets/KRMPreset.h"
#include "presets/VeltrumPresetManager.h"

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <set>

namespace VELTRUM
{
class ParameterReaderInterface;

struct DrumEntry
{
    juce::String presetId;
    int drum = 0;

    bool operator< (const DrumEntry& other) const noexcept
    {
        if (presetId != other.presetId)
            return CodeUnitLess() (presetId, other.presetId);
        return drum < other.drum;
    }
    bool operator== (const DrumEntry& other) const noexcept { return presetId == other.presetId && drum == other.drum; }
};

using DrumEntrySet = std::set<DrumEntry>;

class KRMPresetManager : public VeltrumPresetManager
{
public:
    static constexpr const char* kPresetExtension = ".dat";
    static constexpr const char* kPresetType = "KRMProject";
    static constexpr const char* kDefaultName = "New_Proj";

    // One process-wide instance: the first processor creates it, the last
    // one deletes it.
    static void createInstance();
    static KRMPresetManager* getInstance();
    static void deleteInstance();

    // Registers the product's attributes and scans the finder's library.
    explicit KRMPresetManager (VeltrumFindFolder* finder);
    ~KRMPresetManager() override;

    // The attributes the product registers, with their flags, ids and values.
    static PresetAttributeRegistry makeProductRegistry();

    void getAttributeNames (juce::StringArray& names) override;
    void getAllValuesOfAttribute (const juce::String& name, juce::StringArray& values) override;
    VeltrumPreset* duplicatePreset (VeltrumPreset* preset, bool notify, const juce::String& name) override;
    VeltrumPreset* getNewProjectPreset (VeltrumPresetChunkInterface* dataSource) override;
    void rebuildIndex() override;
    void findPresetIds (const juce::String& name, const juce::String& value, PresetIdSet& ids) override;
    std::unique_ptr<VeltrumPreset> createPresetFromFile (const juce::File& file) override;

    virtual void addPresetWithDrums (KRMPreset* preset, bool notify, VeltrumProgressListener* progress);
    // Writes up to byteCount bytes of the stream to folder / name + ".dat" and
    // indexes the preset. Null when the name, size or folder is refused.
    virtual KRMPreset* importPresetFileNamed (const juce::String& id, const juce::String& name, juce::InputStream& source,
                                              int64_t byteCount, const juce::File& folder, VeltrumProgressListener* progress);
    virtual void findDrumEntries (const juce::String& name, const juce::String& value, DrumEntrySet& entries);

    // A drum's name: its "Drum_name", or the preset's name when that is blank.
    static juce::String getDrumName (const KRMPreset& preset, int drum);

    // Keeps a preset that never reached the index alive until the manager
    // goes (an event may already name it).
    void keepAlive (std::unique_ptr<VeltrumPreset> preset) { retire (std::move (preset)); }
    void rescanLibrary();
    bool hasUserPresetNamed (const juce::String& name) const;
    const DrumEntrySet& getDrumEntries() const noexcept { return mDrumEntries; }

    // A name for a user copy of a factory preset: base followed by 2, 3, …,
    // the first that no indexed preset carries and no folder of the user
    // library has. Empty when base cannot be a preset name.
    juce::String makeUniqueUserCopyName (const juce::String& base) const;

    //==========================================================================
    // Sample paths and author images (KRMSamplePaths.cpp).

    // "Audio\Drum<drum+1>\Layer<slot+1>\" + fileName.
    static juce::String getSampleFolderPath (const juce::String& fileName, int drum, int slot);
    // The file of a sample slot (slot -1: the drum's sample folder). Packed
    // paths resolve below the preset's folder, in-library paths below the
    // library root (either separator, a case-insensitive fallback); a stored
    // path that would leave its root gives an empty text. Full paths come back
    // as stored, with "/" for "\" when they are absolute.
    juce::String getSampleFilePath (const KRMPreset& preset, int drum, int slot) const;
    // The grid cell's file in the folder (wildcards matched ignoring case,
    // files in name order), or a File that does not exist.
    static juce::File findLayerSampleFile (const juce::File& folder, int first, int second, int velocityLayer);
    // Copies the sample to library / "User" / presetFolderName / its packed
    // place and points the slot there. The attributes change only after a
    // complete copy; empty (slot unchanged) when the copy fails or a name is
    // refused.
    juce::String packSampleIntoLibrary (KRMPreset& preset, const juce::File& sample, const juce::String& presetFolderName,
                                        int drum, int slot);
    // Whether any drum names a sample file (or, for a Physical Model drum, a
    // sample folder) that exists; generators read as parameters 2480 + drum.
    bool hasSampleFiles (const KRMPreset& preset, ParameterReaderInterface& parameters) const;
    // The preset's author image: its attribute, its name + ".png" or ".jpg" in
    // its folder, else the resources' Project/DefaultProject.png.
    juce::Image getAuthorImage (KRMPreset* preset, bool reload);

    //==========================================================================
    // The two sections a project package carries after its preset entry
    // (KRMPackageSections.cpp): the drum samples (per drum by its generator:
    // six slot records of a "Sample" drum, the 6 x 36 grid cells of a
    // "Physical Model" drum, nothing for any other) and the optional author
    // image.
    //
    // Writing reads each sample where the project's own attributes resolve it
    // and leaves the library as it is: entry, the copy of the project that
    // the package carries, gets its sample attributes pointed at the packed
    // places the section gives (a ".aif" sample is packed as ".aiff").
    void writeDrumSamples (const KRMPreset& project, KRMPreset& entry, juce::OutputStream& out,
                           VeltrumProgressListener* progress);
    void writeGridDrumSamples (const KRMPreset& project, KRMPreset& entry, int drum, juce::OutputStream& out,
                               VeltrumProgressListener* progress);
    void writeAuthorImage (const KRMPreset& project, KRMPreset& entry, juce::OutputStream& out);

    // Reading writes below folder only (the imported project's own, new
    // folder) and points the preset's attributes at what it wrote. A package
    // is outside data: every name must be a plain file name, every sample
    // path the packed place of its drum and slot, every size within what is
    // left of the stream; false, with the reason, at the first that is not.
    // An author image that does not decode is passed over.
    bool readDrumSamples (const juce::File& folder, juce::InputStream& in, KRMPreset& preset,
                          VeltrumProgressListener* progress, juce::String& why);
    bool readGridDrumSamples (const juce::File& folder, juce::InputStream& in, KRMPreset& preset, int drum,
                              juce::String& why);
    bool readAuthorImage (const juce::File& folder, juce::InputStream& in, KRMPreset& preset, juce::String& why);

    // The tag that opens an author-image section.
    static constexpr const char* kAuthorImageTag = "AUTHOR_IMAGE_TAG";
    // "Audio\Drum<drum+1>": the folder of a packed "Physical Model" drum's grid.
    static juce::String getGridFolderPath (int drum);

    //==========================================================================
    // The hidden maintenance report: every packed sample of the preset
    // folders of folder (Audio / Drum1-16 / Layer1-4), each name and size
    // listed once, appended to folder / "Sample_KRM_List_duplicat.txt"; the
    // walk is traced to standard output.
    static void writeDuplicateSampleReport (const juce::File& folder);
    static constexpr const char* kDuplicateReportName = "Sample_KRM_List_duplicat.txt";

    // The error box of a missing default image: the dialog seam shows it, in
    // the editor's dialog look while an editor lives; a caller may put its
    // own box in its place (tests answer it headlessly).
    using ErrorBox = std::function<void (const juce::String& title, const juce::String& text)>;
    static void setErrorBox (ErrorBox box);

private:
    void addDrumEntriesOfIndexedPresets();

    std::map<juce::String, std::multimap<juce::String, DrumEntry, CodeUnitLess>, CodeUnitLess> mDrumIndex;
    DrumEntrySet mDrumEntries;
};

} // namespace VELTRUM
