// Carrying the stored instrument (the chunk manager's project and program
// images and the main parameter values) to the kernel through its GUI command
// queue.
//
// KRMInstrumentCommands turns images into command slots: a module block, a
// drum program in the kernel's load order with its connection list, the top
// program. The proxy's own encoders build them on a private queue, so the
// slots are exactly what a direct send would push.
//
// KRMInstrumentPush sends the whole instrument as a kit load does: every drum
// program is stopped, and once the kernel reports all 16 ready for loading
// (event 90) the top program, each drum program followed by its start, the
// hi-hat pairs with the kit start and last the motion lanes of the pattern
// store go out in order. As each effect block goes, the value store takes the
// effect's type, level and controls from it.
// The queue is fed from the message thread only as far as it takes slots; a
// refused slot is tried again from a timer, and nothing after it goes before
// it, so no chunk of a block is ever lost. The motion-lane command is the
// last: when the kernel acts on it, everything before it has arrived, and
// the processor hands the kernel the main values then (see
// KRMAudioProcessor). The values do not travel in the queue: the kernel's
// set-parameter command stores its value back into the value store, and a
// value read before an edit would undo the edit.
#pragma once

#include "engine/runtime/KRMCommandMessages.h"
#include "kernel/KernelEventServices.h"
#include "presets/KRMPreset.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace VELTRUM
{
class AudioKernelProxy;
class KRMPresetChunkManager;

class KRMInstrumentCommands
{
public:
    using Slots = std::vector<KernelCommandSlot>;

    explicit KRMInstrumentCommands (KRMPresetChunkManager& chunk);
    ~KRMInstrumentCommands();

    // The stored block of a slot of program (0 the top program, 1-16 a drum)
    // as module data; load false sends it copy-only. False when the slot has
    // no block or a chunk cannot be encoded (nothing is appended then).
    bool appendModuleSlot (Slots& out, int program, int slot, bool load);
    // Every present module of a drum program in the kernel's load order, then
    // its connection list. False when a block could not be encoded.
    bool appendDrumProgram (Slots& out, int program);
    bool appendConnections (Slots& out, int program);
    bool appendTopProgram (Slots& out);

    void appendProgramStop (Slots& out, int program);
    void appendProgramStart (Slots& out, int program);
    // Every motion lane of every track read again from the pattern store.
    void appendMotionLanesChanged (Slots& out);

    // Pushes out[from...] in order through send, at most limit slots, and
    // stops at the first slot refused; returns the index of the first slot
    // not sent.
    static size_t pushInOrder (const Slots& slots, size_t from, const std::function<bool (const KernelCommandSlot&)>& send,
                               size_t limit = SIZE_MAX);

private:
    bool appendBlock (Slots& out, int program, const int16_t* block, int words, bool load);
    // The value store's mirror of effect `effect` of program (0 the top program).
    void storeEffectValues (int program, int effect);
    bool take (Slots& out, bool encoded);

    KRMPresetChunkManager& mChunk;
    std::unique_ptr<AudioKernelProxy> mEncoder;
};

class KRMInstrumentPush final : private juce::Timer, private juce::AsyncUpdater
{
public:
    using Sender = std::function<bool (const KernelCommandSlot&)>;
    static constexpr int kRetryMs = 10;
    // The push leaves the queue's other producers room: at most this many of
    // its slots go in at a time, and only after the kernel has rendered a
    // block since the last time (the kernel takes from the queue every block
    // as much as its command ring holds).
    static constexpr size_t kSlotsPerKernelBlock = 512;

    // blockCounter: the kernel's count of rendered blocks; without it the
    // push sends as much as the queue takes. beforeLastCommand: called before
    // the motion-lane command goes out. drumKind: the kind (1-17, 0 unset) of
    // drum 0-15, which pairs the hi-hats before the kit starts; without it
    // the kernel keeps the pairs it has.
    KRMInstrumentPush (KRMPresetChunkManager& chunk, Sender send, std::function<uint32_t()> blockCounter = {},
                       std::function<void()> beforeLastCommand = {}, std::function<int (int)> drumKind = {});
    ~KRMInstrumentPush() override;

    // Asks for a whole push from any thread (a loader thread that applied
    // preset data); it starts on the message thread.
    void request();
    // Starts (or starts over) a whole push now; message thread.
    void start();
    // Event 90: programs of the mask are ready for loading.
    void programsReloaded (int mask);
    // Sends what the queue takes; the timer calls it while slots wait.
    void pump();

    bool isComplete() const noexcept { return mStage == Stage::kDone; }
    bool isRunning() const noexcept { return mStage != Stage::kIdle && mStage != Stage::kDone; }
    // Whole pushes finished since construction.
    int completedPushes() const noexcept { return mCompleted; }
    // Called before each unit is built from the images (message thread), so
    // that edits still on their way to the images go in first.
    void setBeforeUnit (std::function<void()> beforeUnit) { mBeforeUnit = std::move (beforeUnit); }

    // The UI event manager as the kernel event dispatcher reaches it, with
    // event 90 also told to the push.
    class EventRelay final : public KernelEventUIManager
    {
    public:
        EventRelay (KernelEventUIManager& manager, KRMInstrumentPush& push) : mManager (manager), mPush (push) {}
        KernelEventMidiManager* getMidiManager() override { return mManager.getMidiManager(); }
        bool sendEditEnd (int id, float value) override { return mManager.sendEditEnd (id, value); }
        bool sendMotionLaneChanged (int track, int lane) override { return mManager.sendMotionLaneChanged (track, lane); }
        void programsReloaded (int mask) override
        {
            mManager.programsReloaded (mask);
            mPush.programsReloaded (mask);
        }
        void setKernelReady (int mask) override { mManager.setKernelReady (mask); }
        void loadStopAcknowledged() override { mManager.loadStopAcknowledged(); }
        bool syncWithKernel() override { return mManager.syncWithKernel(); }
        void storeDrumInUserPreset() override { mManager.storeDrumInUserPreset(); }

    private:
        KernelEventUIManager& mManager;
        KRMInstrumentPush& mPush;
    };

private:
    enum class Stage { kIdle, kStopping, kWaitingForKernel, kSending, kDone };

    // Builds the slots of the next unit; false when every unit has gone.
    bool buildNextUnit();
    void timerCallback() override { pump(); }
    void handleAsyncUpdate() override { start(); }

    KRMInstrumentCommands mCommands;
    Sender mSend;
    std::function<uint32_t()> mBlockCounter;
    std::function<void()> mBeforeLastCommand;
    std::function<int (int)> mDrumKind;
    std::function<void()> mBeforeUnit;
    uint32_t mLastBlock = 0;
    // Read from any thread (the host asks whether the instrument is in).
    std::atomic<Stage> mStage { Stage::kIdle };
    int mReadyMask = 0;
    int mNextUnit = 0;
    KRMInstrumentCommands::Slots mUnit;
    size_t mUnitSent = 0;
    std::atomic<int> mCompleted { 0 };
};

// The chunk manager as the library's presets and loaders write into it: every
// read that changes programs or the project is passed on, then the whole
// instrument is pushed. Pattern reads change only the store the kernel reads
// itself, so they push nothing.
class KRMInstrumentDataTarget final : public KRMPresetChunkInterface
{
public:
    KRMInstrumentDataTarget (KRMPresetChunkInterface& chunk, std::function<void()> applied)
        : mChunk (chunk), mApplied (std::move (applied))
    {
    }

    void readPresetData (juce::InputStream& in) override { mChunk.readPresetData (in); changed(); }
    void writePresetData (juce::OutputStream& out) override { mChunk.writePresetData (out); }
    void readKitData (juce::InputStream& in) override { mChunk.readKitData (in); changed(); }
    void readDrumData (juce::InputStream& in, int sourceDrum, int targetDrum) override
    {
        mChunk.readDrumData (in, sourceDrum, targetDrum);
        changed();
    }
    void readPatternsData (juce::InputStream& in) override { mChunk.readPatternsData (in); }
    void readPatternData (juce::InputStream& in, int bank, int pattern) override { mChunk.readPatternData (in, bank, pattern); }
    void readPatternDataInto (juce::InputStream& in, int a, int b, int c, int d) override
    {
        mChunk.readPatternDataInto (in, a, b, c, d);
    }
    void loadDefaultDrumPatch (int generatorKind, int drum) override
    {
        mChunk.loadDefaultDrumPatch (generatorKind, drum);
        changed();
    }
    bool stagePresetData (juce::InputStream& in, juce::String& error) override { return mChunk.stagePresetData (in, error); }
    void applyStagedData() override
    {
        mChunk.applyStagedData();
        changed();
    }
    void discardStagedData() override { mChunk.discardStagedData(); }

private:
    void changed()
    {
        if (mApplied)
            mApplied();
    }

    KRMPresetChunkInterface& mChunk;
    std::function<void()> mApplied;
};

} // namespace VELTRUM
