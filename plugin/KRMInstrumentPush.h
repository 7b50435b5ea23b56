// The stored instrument (the chunk manager's project and program images and
// the main parameter values) into the kernel, whole and in one step.
//
// KRMInstrumentCommands turns images into command slots: a module block, a
// drum program in the kernel's load order with its connection list, the top
// program. The proxy's own encoders build them on a private queue, so the
// slots are exactly what a direct send would push.
//
// A KRMInstrumentSet is the whole instrument as the kernel takes it at once
// (PluginSoftwareKernel::loadInstrument): the top program, each drum program
// followed by its start, the hi-hat pairs with the kit start, the motion
// lanes, and then every main value. As each effect block goes in, the value
// store takes the effect's type, level and controls from it, so the values
// taken after the blocks say what the blocks say.
//
// KRMInstrumentPush builds sets and hands them to the audio thread: the
// newest set waits in a one-place mailbox that the audio thread empties with
// one pointer exchange at the start of a block; sets are made and freed on
// the other threads only. It also keeps what an offline render may wait for:
// library jobs under way (a mark held from a job's start until its change is
// made) and data changes not yet built into a set (built on the message
// thread soon after, unless a load has taken them first).
#pragma once

#include "engine/runtime/KRMCommandMessages.h"
#include "engine/samples/SampleBatch.h"
#include "presets/KRMPreset.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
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

    void appendProgramStart (Slots& out, int program);
    // Every motion lane of every track read again from the pattern store.
    void appendMotionLanesChanged (Slots& out);

    // The spare long-buffer stripes the images' effects take at once.
    int spareDelayStripes();

    // The hi-hat pairs of the kit by its drums' kinds (none without kinds),
    // then the kit start.
    void appendKitStart (Slots& out, const std::function<int (int)>& drumKind);

    // Whether the value store takes each effect's type, level and controls
    // from the block that goes (the default). A host's state carries values
    // that its blocks may not hold: there the values stand.
    void setEffectValuesFromBlocks (bool fromBlocks) noexcept { mEffectValuesFromBlocks = fromBlocks; }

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
    bool mEffectValuesFromBlocks = true;
};

// The whole instrument as the kernel takes it at once.
struct KRMInstrumentSet
{
    KRMInstrumentCommands::Slots slots;
    std::vector<float> values; // main ids 0 and up
    // Spare long-buffer stripes the set's effects take beyond their programs'
    // own: committed before the set goes, so that the block that takes it
    // faults no page in.
    int spareStripes = 0;
    // The kit's samples, read by the sample loader before the set goes.
    std::shared_ptr<SampleBatch> samples = std::make_shared<SampleBatch>();
    // Order of building: a set never replaces a newer one in the kernel.
    int number = 0;

    // Set by the audio thread once the kernel has the set: it may go then.
    std::atomic<bool> done { false };
};

class KRMInstrumentPush final : private juce::AsyncUpdater
{
public:
    // drumKind: the kind (1-17, 0 unset) of drum 0-15, which pairs the
    // hi-hats before the kit starts; without it the kernel keeps the pairs it
    // has. loadChanges: the owner's load of data changes that no load has
    // taken yet, run on the message thread.
    KRMInstrumentPush (KRMPresetChunkManager& chunk, std::function<int (int)> drumKind, std::function<void()> loadChanges);
    ~KRMInstrumentPush() override;

    // The whole instrument as the images and values are now; any thread but
    // the audio thread (unless effectValuesFromBlocks is false, the value
    // store takes the effect blocks' values first). The data changes marked
    // before it count as built.
    std::unique_ptr<KRMInstrumentSet> build (bool effectValuesFromBlocks = true);
    // Called at the start of every build, so that edits still on their way
    // to the images go in first.
    void setBeforeBuild (std::function<void()> beforeBuild) { mBeforeBuild = std::move (beforeBuild); }
    // Sets built since construction.
    int builtSets() const noexcept { return mBuilt.load (std::memory_order_relaxed); }

    // The set for the audio thread's next block; a set still waiting is
    // dropped for it (the newer one holds everything the older one did).
    void post (std::unique_ptr<KRMInstrumentSet> set);
    // Stages the set's samples with the loader and posts the set once they
    // are read (at once when it has none); `mark` is held until then.
    void postWhenRead (std::unique_ptr<KRMInstrumentSet> set, KRMSampleLoader& loader, std::shared_ptr<void> mark);
    // A set went into the kernel directly: it drops any waiting set, and
    // sets built before it that are still being read never go.
    void loadedNow (const KRMInstrumentSet& set);
    // Drops a waiting set that a load made at once has overtaken.
    void dropWaitingSet();
    // Audio thread: the waiting set, or null; mark it done once the kernel has it.
    KRMInstrumentSet* take() noexcept { return mWaiting.exchange (nullptr, std::memory_order_acq_rel); }
    bool isSetWaiting() const noexcept { return mWaiting.load (std::memory_order_acquire) != nullptr; }

    // Any thread: library data reached the images. The message thread loads
    // it soon unless a load takes it first.
    void dataChanged();
    bool hasUnbuiltChanges() const noexcept { return mUnbuilt.load (std::memory_order_acquire); }
    // A library job that may change the instrument has started; the mark
    // goes when the job's change is made.
    std::shared_ptr<void> markJobUnderWay();
    // Held by a load from before its set is built until the kernel has it
    // or it waits for the audio thread.
    std::shared_ptr<void> markLoadInProgress();
    // A load building its set or waiting for its samples, or changes not yet
    // built: a set is still to come, whatever job is running.
    bool isLoadBeingMade() const noexcept
    {
        return mLoadsInProgress->load (std::memory_order_acquire) > 0 || hasUnbuiltChanges();
    }
    // A job or a load under way, or changes not yet built: a set is still to come.
    bool isLoadUnderWay() const noexcept
    {
        return mJobsUnderWay->load (std::memory_order_acquire) > 0 || mLoadsInProgress->load (std::memory_order_acquire) > 0
               || hasUnbuiltChanges();
    }

private:
    void handleAsyncUpdate() override;
    void dropDoneSets();
    // Under mSetsLock: the newest set handed to the kernel or its mailbox.
    int mNewestHandedOver = 0;
    // What a set whose samples are still being read posts through; cleared
    // when the push goes, so that a late read posts nothing.
    struct Poster
    {
        std::mutex lock;
        KRMInstrumentPush* push = nullptr;
    };
    std::shared_ptr<Poster> mPoster = std::make_shared<Poster>();

    KRMPresetChunkManager& mChunk;
    KRMInstrumentCommands mCommands;
    std::function<int (int)> mDrumKind;
    std::function<void()> mLoadChanges;
    std::function<void()> mBeforeBuild;
    std::atomic<bool> mUnbuilt { false };
    // Shared with the marks, which may end after the push has gone.
    std::shared_ptr<std::atomic<int>> mJobsUnderWay, mLoadsInProgress;
    std::atomic<int> mBuilt { 0 };
    // Every set not yet freed, waiting or taken; posters only.
    std::mutex mSetsLock;
    std::vector<std::unique_ptr<KRMInstrumentSet>> mSets;
    std::atomic<KRMInstrumentSet*> mWaiting { nullptr };
};

// The chunk manager as the library's presets and loaders write into it: every
// read that changes programs or the project is passed on, then reported, so
// that the whole instrument goes to the kernel. Pattern reads change only the
// store the kernel reads itself, so they report nothing.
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
