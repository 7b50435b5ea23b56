// The stored form of one drum's program: the parameter blocks of layout slots
// 0-54, the editor coordinates of its modules, up to 80 connections and the
// macro block (KRMProgSpec), written and read as the program image
// ("PGM KRM", version 5).
//
// Image: "PGM KRM" and a zero byte, the version byte, then blocks of 16-bit
// little-endian words, each with three header words (version << 8 | level,
// type << 8 | instance, length in words). Streams carry the image behind a
// signed 32-bit length. The image is sized from its contents; a reader checks
// the whole image before it changes anything, so a damaged image (truncated,
// an impossible length, too many modules, connections or coordinates) is
// refused and the program stays as it was.
#pragma once

#include "engine/model/ModuleConnection.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace VELTRUM
{
class ConnectionManager;

class ProgramPreset
{
public:
    virtual ~ProgramPreset() = default;
    virtual int getInstrumentNumber() const = 0;
    virtual void clearModuleCoordinates() = 0;
    virtual void removeModuleCoordinates (int slot) = 0;
    virtual bool setModuleCoordinates (int slot, int x, int y) = 0;
    virtual void getModuleCoordinates (int slot, int& x, int& y) const = 0;
    virtual int16_t* getModuleBlock (int slot, int& length) = 0;
    virtual int getNumConnections() const = 0;
    virtual ModuleConnection* getConnectionList() = 0;
    virtual ConnectionManager& getConnectionManager() = 0;
    virtual float* getLayoutValues (int slot) = 0;
    virtual int loadImage (juce::InputStream* in) = 0;
    virtual bool writeImage (juce::OutputStream& out) = 0;
};

class KRMProgramPreset : public ProgramPreset
{
public:
    static constexpr int kImageVersion = 5;
    static constexpr int kMaxModules = 20;
    static constexpr int kMaxConnections = 80;
    static constexpr int kMaxCoordinates = 20;
    static constexpr int kBlockWords = 1344;      // 2688 bytes of parameter blocks
    static constexpr int kCoordinateTableWords = 1 + kMaxCoordinates * 5;
    // No program image is longer than this; longer stored lengths are refused.
    static constexpr int kMaxImageBytes = 65536;
    static constexpr int kValuesPerSlot = 256;

    // Generator kinds of the default programs.
    enum GeneratorKind { kGeneratorAnalog = 1, kGeneratorPhysicalModel = 2, kGeneratorSample = 3 };

    KRMProgramPreset();
    ~KRMProgramPreset() override;

    //==========================================================================
    int getInstrumentNumber() const override { return mInstrumentNumber; }
    void setInstrumentNumber (int n) { mInstrumentNumber = (uint8_t) n; }
    int getImageVersion() const noexcept { return mImageVersion; }
    int getUsedModuleCount() const noexcept { return mUsedModules; }
    const juce::String& getLastError() const noexcept { return mLastError; }

    //==========================================================================
    // Images. loadImage and parseImage return 0, or -1 when the image is refused.
    int loadImage (juce::InputStream* in) override;
    bool writeImage (juce::OutputStream& out) override;
    int buildImage (std::vector<uint8_t>& image);
    int parseImage (const uint8_t* image, int length);
    // Whether loadImage would take this image (nothing changes but the last error).
    bool isLoadableImage (const uint8_t* image, int length) { return checkImage (image, length, false); }
    // Reads an image that isLoadableImage accepted, over a reset program.
    int loadCheckedImage (const uint8_t* image, int length);
    void resetModules (bool keepVersion);
    void resetModuleBlock (int slot);
    int countUsedModules() const;

    // Default programs of the generator kinds (3 Sample, 2 Physical Model,
    // anything else the analog patch); the variant matters for Sample and
    // Physical Model (1 adds the velocity connection).
    int buildDefaultImage (std::vector<uint8_t>& image, int generatorKind, int variant) const;
    int loadDefaultPatch (int generatorKind);
    int loadDefaultSamplePatch (int variant);

    //==========================================================================
    // Blocks and words.
    int16_t* getModuleBlock (int slot, int& length) override;
    int16_t* getModuleWordPointer (int slot, int index);
    void setModuleWord (int slot, int index, int value);
    int getModuleHeaderWord3 (int slot) const;
    void setModuleHeaderWord3 (int slot, int value);
    void setModuleWordAndValues (int slot, int index, int value, const uint8_t* ids, const float* values);
    float* getLayoutValues (int slot) override;
    int16_t* getEffectBlock (int k);
    // Block length in words of a drum-program slot (0 for one without a block).
    static int slotBlockLength (int slot) noexcept;

    //==========================================================================
    // Modules and connections.
    int addModule (int slot, int synthType, int x, int y);
    int removeModule (int slot);
    int addConnection (int sourceSlot, int sourceOutput, int destinationSlot, int destinationInput,
                       int amount, int secondValue, int mode);
    int removeConnection (int sourceSlot, int sourceOutput, int destinationSlot, int destinationInput);
    int getNumConnections() const override;
    ModuleConnection* getConnectionList() override;
    ConnectionManager& getConnectionManager() override;
    int getEnvelopeVcaInstance() const;
    int classifyTriggerTargets (int macroIndex) const;

    //==========================================================================
    // Coordinates.
    void clearModuleCoordinates() override;
    bool setModuleCoordinates (int slot, int x, int y) override;
    void getModuleCoordinates (int slot, int& x, int& y) const override;
    void removeModuleCoordinates (int slot) override;
    int getCoordinateCount() const noexcept { return mBlocks[(size_t) kCoordOffset]; }

private:
    static constexpr int kCoordOffset = kBlockWords - 340 - kCoordinateTableWords; // 903, before KRMProgSpec

    // With overCurrentModules the image is checked as read over this program's
    // own modules (parseImage alone), else as read over a reset program.
    bool checkImage (const uint8_t* image, int length, bool overCurrentModules);
    void loadConnectionRecords (const uint8_t* records, int count);
    void repackConnections();
    void migrateMacro2();
    int16_t* coordinateRecord (int index) noexcept { return mBlocks.data() + kCoordOffset + 1 + 5 * index; }
    const int16_t* coordinateRecord (int index) const noexcept { return mBlocks.data() + kCoordOffset + 1 + 5 * index; }
    void setCoordinateCount (int n) noexcept { mBlocks[(size_t) kCoordOffset] = (int16_t) n; }
    bool refuse (const juce::String& why);

    uint8_t mImageVersion = kImageVersion;
    uint8_t mInstrumentNumber = 0;
    int mUsedModules = 0;
    std::array<int16_t, kBlockWords> mBlocks {};
    std::vector<float> mValues;
    std::array<ModuleConnection, kMaxConnections> mConnectionList {};
    std::array<int16_t, kMaxCoordinates * 5> mOverflowCoords {};
    std::array<int16_t*, 76> mBlockPointers {};
    std::unique_ptr<ConnectionManager> mConnectionManager;
    juce::String mLastError;
};

} // namespace VELTRUM
