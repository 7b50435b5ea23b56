// The instrument's data image while it runs: the project (top program, mixer,
// effects and the pattern store), the 16 drum programs and, through the
// parameter handler, the values of the 2375 main parameters. The same image is
// the data section of every kit and project preset and the core of the host
// state.
//
// Data image (little-endian): uint16 version (3 when written; 0 means no data),
// the project image behind its int32 length, 16 program images each behind its
// int32 length, then the parameter list as one zero-terminated UTF-8 string:
// an XML document "VstParams" with one "VstParam" (id, name, value "%.9g") per
// main parameter id 0-2374.
//
// Reading is done in two steps so that damaged input never half-changes the
// instrument: parseDataImage reads and checks everything into a DataImage, and
// applyDataImage then changes the instrument at once. A refused image leaves
// the project, the programs and every value as they were, with the reason in
// getLastError().
#pragma once

#include "presets/KRMImageBytes.h"
#include "presets/KRMPreset.h"
#include "presets/KRMProgramPreset.h"
#include "presets/KRMProjectPreset.h"
#include "presets/ZlibStreams.h"

#include <array>
#include <memory>
#include <utility>
#include <vector>

namespace VELTRUM
{
class KRMParameterHandler;

class KRMPresetChunkManager : public KRMPresetChunkInterface
{
public:
    static constexpr int kChunkVersion = 3;
    static constexpr int kNumPrograms = 16;
    static constexpr int kNumMainParameters = 2375;
    // The longest parameter list a reader accepts and a writer writes (one is
    // ~200 KB, with the longest names ~400 KB).
    static constexpr int kMaxParameterListBytes = (int) KRMPreset::kMaxParameterListBytes;
    // Where the project image starts in a data image: after the version
    // word and the image's length.
    static constexpr size_t kProjectInDataImage = 2 + 4;

    // A data image read and checked but not yet applied.
    struct DataImage
    {
        int version = 0; // 0: the image carries no data
        // The project image: in the memory the image was read from when that
        // stays put until the image is taken, else in its own buffer.
        const uint8_t* projectBytes = nullptr;
        int projectSize = 0;
        image::ImageBuffer project;
        std::array<std::vector<uint8_t>, kNumPrograms> programs;
        std::vector<std::pair<int, float>> values; // ids 0-2374 in list order
        int ignoredEntries = 0;                    // entries with an id outside 0-2374
        // When the project image's pattern store was left out of the memory
        // it lies in (holdStorePieces): the pieces that hold it, and where
        // the project image starts in their output.
        const zstream::HeldPieces* heldStore = nullptr;
        const image::ImageBuffer* heldOutput = nullptr;
        int64_t projectInOutput = 0;

        // Empty again, keeping its buffers for the next image.
        void clear() noexcept
        {
            version = 0;
            projectBytes = nullptr;
            projectSize = 0;
            heldStore = nullptr;
            heldOutput = nullptr;
            projectInOutput = 0;
            project.clear();
            for (auto& p : programs)
                p.clear();
            values.clear();
            ignoredEntries = 0;
        }
    };

    // The project takes the pattern store (the processor hands over the one its
    // kernel plays); without one it makes its own.
    KRMPresetChunkManager (KRMParameterHandler* handler, std::unique_ptr<KRMPatternRecallInfoReader> store = nullptr);
    ~KRMPresetChunkManager() override;

    //==========================================================================
    // The preset data interface.
    void readPresetData (juce::InputStream& in) override;
    void writePresetData (juce::OutputStream& out) override;
    void readKitData (juce::InputStream& in) override;
    void readDrumData (juce::InputStream& in, int sourceDrum, int targetDrum) override;
    void readPatternsData (juce::InputStream& in) override;
    void readPatternData (juce::InputStream& in, int sourceBank, int targetBank) override;
    void readPatternDataInto (juce::InputStream& in, int sourceBank, int targetBank, int sourcePattern,
                              int targetPattern) override;
    void loadDefaultDrumPatch (int generatorKind, int drum) override;
    bool stagePresetData (juce::InputStream& in, juce::String& error) override;
    void applyStagedData() override;
    void discardStagedData() override;
    // For a store nobody reads yet (the instrument's start-up): the next data
    // section inflated into output with held leaves its pattern store to be
    // read piece by piece straight into the store when the staged image is
    // applied, so that the store's stored form is never held whole. held and
    // output must outlive the apply.
    void holdStorePieces (zstream::HeldPieces& held, const image::ImageBuffer& output);
    // Takes back a holdStorePieces that no stage has used.
    void holdNoStorePieces() noexcept;
    // applyStagedData, false when the pattern store's held pieces turn out
    // damaged: the programs are then the staged ones and the store is
    // started afresh, and the caller reads the file again without holding
    // any (or takes the defaults), so that no such mix is ever played.
    bool applyStaged();

    // The default project and programs, every main value at its default.
    void loadDefaults();
    // Makes the main values say what the blocks say, for an instrument built
    // block by block (the defaults, the factory kits): the effect slots' values
    // mirror their blocks as a push makes them, the rest come back from the
    // blocks through the host-parameter map.
    void matchValuesToBlocks();

    //==========================================================================
    // Two-step reading. parseDataImage changes nothing; false, with the reason
    // in error, when any part of the image is damaged. applyDataImage cannot fail.
    // With inPlace the project image is left where a memory stream holds it
    // (the stream's bytes must outlive the image); else it is copied.
    bool parseDataImage (juce::InputStream& in, DataImage& image, juce::String& error, bool inPlace = false);
    void applyDataImage (const DataImage& image) { applyImage (image); }

    //==========================================================================
    int getChunkVersion() const noexcept { return kChunkVersion; }
    KRMProjectPreset& getProjectPreset() noexcept { return mProject; }
    KRMProgramPreset* getProgramPreset (int instrument) noexcept;
    KRMProgramPreset* getCurrentProgramPreset() noexcept { return getProgramPreset (mCurrentInstrument); }
    KRMPatternRecallInfoReader& getPatternStore() noexcept { return mProject.getPatternStore(); }
    float* getModuleValues (int instrument, int slot);
    int getModuleWord (int instrument, int slot, int word);
    void setModuleWord (int instrument, int slot, int word, int value);
    static bool isValidHostParameterIndex (int id) noexcept { return id >= 0 && id < kNumMainParameters; }
    void initProgramNumbers();
    juce::String getParameterName (int id) const;
    KRMParameterHandler* getParameterHandler() const noexcept { return mParameterHandler; }
    const juce::String& getLastError() const noexcept { return mLastError; }
    // For the host state's outer zlib layer, which carries the deflated image
    // and so changes where the image does.
    zstream::DeflateMemo& getHostStateMemo() noexcept { return mHostStateMemo; }
    // Where a host state is inflated before it is read: kept from one restore
    // to the next, so that its tens of megabytes are not allocated again.
    image::ImageBuffer& getHostStateBuffer() noexcept { return mHostStateBytes; }

    // The parameter list text of the current values.
    juce::String buildParameterList() const;
    // Parses a parameter list; false (with a reason) when it is not XML of ours
    // or an entry of a main id has a missing or non-numeric value. A list in
    // the writer's flat shape is scanned in one pass, any other text read by
    // the framework's XML reader; framework reads every text that way (the
    // two give the same outcome for every text).
    enum class ListReader { fastest, framework };
    static bool parseParameterList (const juce::String& text, DataImage& image, juce::String& error,
                                    ListReader reader = ListReader::fastest);

private:
    // applyDataImage; false only when a held pattern store turns out damaged.
    bool applyImage (const DataImage& image);
    bool readVersion (juce::InputStream& in, int& version, juce::String& error);
    // A partial reader's image: false when it is refused (reported) or holds no data.
    bool readImageWithData (juce::InputStream& in, DataImage& image);
    // The programs' images and the list's values.
    void applyPrograms (const DataImage& image);
    void applyProgramsAndValues (const DataImage& image);
    // Unless refreshMotionMasks, the store's masks were made as it was read.
    void applyLoadedParameters (int version, bool refreshMotionMasks);
    // The tracks whose first macro keeps one motion point per step.
    uint16_t discreteParam1Tracks();
    // With refreshMotionMasks the drum's track masks are rebuilt too.
    void applyDrumDerivedParameters (int drum, bool refreshMotionMasks);
    void applyInstrumentParameters (int source, const std::vector<float>& values, int target);
    void fillStepValueLanes (int version, int bank, int pattern, int track);
    void setValue (int id, float value);
    float getValue (int id) const;
    int effectTypeIndex (const int16_t* effectBlock) const;
    bool refuse (const juce::String& why);

    int mCurrentInstrument = 1;
    KRMProjectPreset mProject;
    std::array<KRMProgramPreset, kNumPrograms> mPrograms;
    KRMParameterHandler* mParameterHandler = nullptr;
    juce::String mLastError;
    // The image a state is read into before it is taken. A host state's
    // project image stays where it was inflated; one copied from another
    // stream is let go once taken.
    DataImage mStaged;
    bool mHasStaged = false;
    // What the next stage may leave its store in (holdStorePieces).
    zstream::HeldPieces* mHeldStore = nullptr;
    const image::ImageBuffer* mHeldOutput = nullptr;
    zstream::DeflateMemo mDeflateMemo; // the deflated pieces of the last image written
    zstream::DeflateMemo mHostStateMemo;
    image::ImageBuffer mHostStateBytes;

    JUCE_DECLARE_NON_COPYABLE (KRMPresetChunkManager)
};

} // namespace VELTRUM
