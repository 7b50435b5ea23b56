// The sample server: the kernel-side owner of sample playback.
//
// It holds the sample loader with its slots, a cell table that tells for every
// drum, layer and grid cell which playback reference is registered, the
// playback references, each layer's window settings, the velocity layer
// choice of each entry (each voice) with its crossfade factor and layer gains,
// and two 136-frame buffers from which a sample oscillator takes one block of
// source frames at a time.
//
// Everything here runs on the audio thread except the loader's own work; no
// call allocates, locks or frees. A load into a drum does not stop its voices:
// they play the old sample until the loader swaps the new one in, which the
// next block then plays (the loader's reader sections keep the old one alive).
//
// Use (audio thread):
//   server.loadSampleIntoSlot (drum, layer, j, k, stream, settings, listener);
//   int entry = server.registerClient (&client);     // by the oscillator
//   server.selectLayers (entry, velocity, j, k);     // once per note
//   bool finished = false;
//   server.renderSampleBlock (entry, finished);      // per block: client.left/right
#pragma once

#include "engine/model/ModuleConverters.h"
#include "engine/samples/SampleLoader.h"

#include <atomic>
#include <cstdint>

namespace VELTRUM
{
// Value ids of a SampleServerSettings value record that the server reads.
enum SampleServerSettingsValue : int
{
    kSettingsReverse = 4,      ///< int: non-zero plays backwards
    kSettingsStart = 5,        ///< fraction of the sample length
    kSettingsFadeInEnd = 6,    ///< fraction
    kSettingsFadeOutStart = 7, ///< fraction
    kSettingsEnd = 8,          ///< fraction
    kSettingsGain = 9          ///< 0.5 is unity (the server applies gain x 2)
};

// What the server knows of a sample oscillator: its drum, its trigger (a
// change from 0 to 1 restarts playback), the source frames it wants per block
// (at most 128), and what the server sets: two pointers to one block of frames,
// which always run in playing order, and the buffer index at which the play
// position of the block lies.
struct SampleServerClient
{
    int32_t drum = 0;
    uint8_t trigger = 0;
    float framesPerBlock = 128.0f;
    const float* left = nullptr;
    const float* right = nullptr;
    float windowPhase = 4.0f; ///< kLead plus the position's fraction forwards, minus it backwards
};

class SampleServer
{
public:
    static constexpr int kEntries = 16;
    static constexpr int kMaxFramesPerBlock = 128;
    // 4 frames before the block, up to 128 frames and the interpolation tail.
    static constexpr int kBufferFrames = kMaxFramesPerBlock + 8;
    // A window reaches 4 frames behind and ahead of the play position.
    static constexpr int kLead = 4;
    static constexpr uint8_t kNoLayer = 255;
    static constexpr float kGainStep = 0.05f; // share of the gap to the target gain closed per block

    explicit SampleServer (float engineRate = 44100.0f);
    ~SampleServer();

    SampleServer (const SampleServer&) = delete;
    SampleServer& operator= (const SampleServer&) = delete;

    // Set when the engine rate changes (between blocks).
    void setEngineRate (float rate) noexcept { mEngineRate.store (rate, std::memory_order_release); }
    float engineRate() const noexcept { return mEngineRate.load (std::memory_order_acquire); }

    KRMSampleLoader& loader() noexcept { return mLoader; }
    const KRMSampleLoader& loader() const noexcept { return mLoader; }
    void stopLoader() { mLoader.stop(); }
    bool isLoaderRunning() const { return mLoader.isThreadRunning(); }

    //--------------------------------------------------------------------------
    // n = drum + 1 clears that drum's registrations, 0 clears all of them.
    void clearSampleSlots (int n) noexcept;
    // Hands the request to the loader and registers the cell. False when the
    // request was refused (out of range or the ring full); the stream then
    // still goes to the loader thread, which releases it and reports failure.
    bool loadSampleIntoSlot (int drum, int layer, int j, int k, juce::InputStream* stream,
                             ModuleValueRecord* settings, SampleLoaderListener* listener) noexcept;
    // A sample read ahead (a SampleBatch's item) goes into its slot at once
    // and the cell is registered; `data` takes the slot's old sample. Null
    // data empties the slot and leaves the cell unregistered.
    void installSample (int drum, int layer, int j, int k, std::unique_ptr<SampleData>& data,
                        ModuleValueRecord* settings) noexcept;

    //--------------------------------------------------------------------------
    // Entries: the oscillator takes the first free one when it has none yet.
    int registerClient (SampleServerClient* client) noexcept;
    bool holdsClient (int entry, const SampleServerClient* client) const noexcept;
    void unregisterClient (const SampleServerClient* client) noexcept;
    // The entry's first play position (frames).
    double playPosition (int entry) const noexcept;

    void selectLayers (int entry, int velocity, int j, int k) noexcept;
    // Points the entry's client at one block of source frames; finished is
    // set when the sample has ended or nothing can play.
    void renderSampleBlock (int entry, bool& finished) noexcept;

    //--------------------------------------------------------------------------
    // State, for the kernel's tests and tools.
    struct Selection
    {
        uint8_t layers[2] = { kNoLayer, kNoLayer };
        float factor = 0.0f;
        uint8_t j[2] = { kNoLayer, kNoLayer };
        uint8_t k[2] = { kNoLayer, kNoLayer };
    };
    // The entry's layer choice for its note (empty for an entry out of range).
    const Selection& selection (int entry) const noexcept;
    // The playback reference registered for a cell, -1 when none.
    int32_t cell (int drum, int layer, int j, int k) const noexcept;
    // The gain the entry last applied to a layer; negative until it has played it.
    float layerGain (int entry, int layer) const noexcept;
    const SampleServerClient* client (int entry) const noexcept;

private:
    struct PlaybackReference
    {
        const SampleSlot* slot = nullptr;
        int32_t offset = 0;
    };

    // One voice's playback. Positions are double: a float frame position
    // loses the step's fraction after some 40 s of sample.
    struct Entry
    {
        SampleServerClient* client = nullptr;
        uint8_t lastTrigger = 0;
        double positions[2] = { 0.0, 0.0 };
        Selection selection;
        // A layer's first block starts at its target gain.
        float layerGains[SampleSlotLayout::kLayers] = { -1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f };
    };

    // One layer's registered sample for this block, or none.
    struct Layer
    {
        int layer = kNoLayer;
        int selector = 0;
        const PlaybackReference* reference = nullptr;
        const SampleData* data = nullptr;
    };

    void clearDrum (int drum) noexcept;
    void releaseCell (int cellIndex) noexcept;
    // plays: the cell gets a playback reference (else it is only released).
    void registerCell (int drum, int layer, int j, int k, ModuleValueRecord* settings, bool plays) noexcept;
    Layer findLayer (int drum, int layer, int selector, int j, int k) const noexcept;
    // Renders one layer into left/right (frames frames); returns finished.
    // phase: the buffer index at which the layer's play position lies.
    bool renderLayer (int drum, const Layer& layer, Entry& entry, bool restart, int frames, float* left,
                      float* right, float& phase) noexcept;
    void pointAtSilence (SampleServerClient& client) noexcept;

    std::atomic<float> mEngineRate;
    KRMSampleLoader mLoader;

    Entry mEntries[kEntries];
    PlaybackReference mPlayback[SampleSlotLayout::kSlots];
    int32_t mCells[SampleSlotLayout::kSlots];
    ModuleValueRecord* mSettings[SampleSlotLayout::kDrums][SampleSlotLayout::kLayers] = {};

    // Left then right; the left one, zeroed, doubles as the silent buffer.
    alignas (16) float mBuffers[2 * kBufferFrames] = {};
    // The second layer of a crossfade.
    alignas (16) float mSecondLayer[2 * kBufferFrames] = {};
};

} // namespace VELTRUM
