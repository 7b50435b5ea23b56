// The undo actions of the library loads that change drums: a whole kit
// (KRMLoadKitAction), one drum or a swapped pair (KRMLoadInstrumentAction),
// and one layer's sample (KRMSampleLoadAction).
//
// The kit and instrument actions are built on a loader thread before its job
// changes the drums, so they record the state before the load; the loader
// registers them when it finishes (KRMUndoHistory::post), and their first
// perform does nothing. Undo records the state of that moment, restores the
// state before and has the kernel reload what was restored; redo the other
// way round. The sample-load action's first perform is the load itself.
//
// How a loader thread uses them (the processor gives the owner,
// KRMAudioProcessor::getUndoOwner, and the hand-over, postUndoableAction):
//
//     auto* action = new KRMLoadKitAction (*processor.getUndoOwner());  // before the job
//     ... the job changes the kit, the samples load ...
//     processor.postUndoableAction (action, action->getActionName());   // when done
//
// KRMLoadInstrumentAction<1> (owner, { target }) for a load or copy into one
// drum, KRMLoadInstrumentAction<2> (owner, { a, b }) for a swap. A loader
// that is stopped deletes its action instead of posting it. The pattern and
// bank loaders use KRMMemoryBlockAction (owner, nullptr, pattern store,
// "Load Pattern" or "Load Bank", true) the same way.
#pragma once

#include "kernel/VJGuiMessage.h"
#include "plugin/KRMUndoActions.h"

#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <vector>

namespace VELTRUM
{
// The stored instrument and the library side as the kit, instrument and
// sample-load actions reach them (the processor's services answer it).
class KRMInstrumentUndoOwner : public KRMUndoOwner
{
public:
    static constexpr int kDrums = 16;
    static constexpr int kLayers = 6; // sample layers of a drum

    // Each part as a byte image that reads back to every value it holds:
    // the parameter values an undo brings back, drum 0-15's program, the
    // project (pattern store and project blocks). A read answers false, and
    // changes nothing, for an image it cannot take.
    virtual void writeParameterValues (juce::MemoryBlock& out) = 0;
    virtual bool readParameterValues (const juce::MemoryBlock& image) = 0;
    virtual void writeProgram (int drum, juce::MemoryBlock& out) = 0;
    virtual bool readProgram (int drum, const juce::MemoryBlock& image) = 0;
    virtual void writeProject (juce::MemoryBlock& out) = 0;
    virtual bool readProject (const juce::MemoryBlock& image) = 0;
    // The drum's attributes in the current preset of the main library
    // selection: added to root as one element, or replaced from root's.
    // False when no preset is current.
    virtual bool writeDrumAttributes (int drum, juce::XmlElement& root) = 0;
    virtual bool readDrumAttributes (int drum, const juce::XmlElement& root) = 0;
    // The kit's name in the same preset; false when no preset is current.
    virtual bool writeKitName (juce::String& name) = 0;
    virtual bool readKitName (const juce::String& name) = 0;

    // The kernel reloads of what an undo restored; each answers false
    // (nothing started) while a load, a reload or a whole push runs. A kit
    // goes to the kernel whole (programs, top program, main values, motion
    // lanes), then its drums' samples are loaded again; a drum is reloaded
    // with its samples.
    virtual bool restoreKitFromUndo() = 0;
    virtual bool reloadKitSamples() = 0;
    virtual bool restoreInstrumentFromUndo (int drum) = 0;
    // Whether a load or a reload is under way (undo and redo wait for it).
    virtual bool isLoadRunning() = 0;

    // A layer's sample: loaded (its attributes updated when asked), cleared,
    // the drum's layers read again, and the file the current kit names.
    virtual bool loadSample (int drum, int layer, const juce::File& file, bool checkFreeSlot, bool updateAttributes) = 0;
    virtual bool clearSample (int drum, int layer) = 0;
    virtual void reloadDrumSamples (int drum) = 0;
    virtual juce::String getSampleFilePath (int drum, int layer) = 0;
    // An alert without icon and with one button; returns once it is closed.
    virtual void showAlert (const juce::String& title, const juce::String& message) = 0;
    virtual void refreshCurrentPreset (int drum) = 0;

    // Reloads still waiting for the kernel, over every action of this owner.
    int getPendingReloads() const noexcept { return mPendingReloads.load(); }

private:
    friend class KRMReloadQueue;
    std::atomic<int> mPendingReloads { 0 };
};

// The kernel reloads an action asks for after a restore: tried at once, and
// while the UI event manager refuses (a load runs), again every 20 ms from
// the message loop, up to a bound. Nothing waits in a nested message loop,
// so no second undo can start inside this one.
class KRMReloadQueue final : private juce::Timer
{
public:
    static constexpr int kKit = -1;        // the whole kit to the kernel
    static constexpr int kKitSamples = -2; // then the kit's samples
    static constexpr int kRetryMs = 20;
    static constexpr int kMaxTries = 1500; // 30 s: the longest sample loads of a kit

    explicit KRMReloadQueue (KRMInstrumentUndoOwner& owner) : mOwner (owner) {}
    ~KRMReloadQueue() override;

    // Replaces what waits with these targets (drums 0-15, kKit, kKitSamples), taken in order.
    void request (const std::vector<int>& targets, const juce::String& name);
    bool isPending() const noexcept { return ! mTargets.empty(); }
    // One try of what waits; the timer calls it (public for tests).
    void retry();

private:
    void timerCallback() override { retry(); }
    void finish();

    KRMInstrumentUndoOwner& mOwner;
    std::vector<int> mTargets;
    juce::String mName;
    int mTries = 0;
    bool mCounted = false; // in the owner's pending reloads
};

// A drum attribute snapshot: the drum's attribute element under a root
// named "old_xml" or "new_xml", as XML text (line width 60), compressed.
class KRMDrumAttributeSnapshot
{
public:
    void take (KRMInstrumentUndoOwner& owner, int drum, const char* rootName);
    void restore (KRMInstrumentUndoOwner& owner, int drum) const;

private:
    KRMSnapshotBlock mBlock;
};

// The state of a set of drums (with or without the project) and the
// parameter values, before and after a load.
class KRMDrumSetSnapshot
{
public:
    KRMDrumSetSnapshot (KRMInstrumentUndoOwner& owner, std::vector<int> drums, bool withProject);

    // Before (old) or after (new) the load.
    void take (bool after);
    // False when any part did not read back (what did read stays).
    bool restore (bool after);

private:
    struct Images
    {
        KRMSnapshotBlock values, project;
        juce::String kitName;
        bool hasKitName = false;
        std::vector<KRMSnapshotBlock> programs;
        std::vector<KRMDrumAttributeSnapshot> attributes;
    };

    KRMInstrumentUndoOwner& mOwner;
    const std::vector<int> mDrums;
    const bool mWithProject;
    Images mOld, mNew;
};

class KRMLoadKitAction final : public KRMOwnedAction
{
public:
    // Takes the old state of every drum, the project and the values.
    explicit KRMLoadKitAction (KRMInstrumentUndoOwner& owner);

    bool perform() override;
    bool undo() override;
    juce::String getActionName() const override { return mName; }

private:
    KRMInstrumentUndoOwner& mInstrument;
    KRMDrumSetSnapshot mState;
    KRMReloadQueue mReload;
    bool mUndone = false;
    juce::String mName { "\nLoad Kit" };
};

// N drums: 1 for a load or copy into one drum, 2 for a swap.
template <int N>
class KRMLoadInstrumentAction final : public KRMOwnedAction
{
public:
    static_assert (N == 1 || N == 2);

    KRMLoadInstrumentAction (KRMInstrumentUndoOwner& owner, const std::array<int, N>& drums);

    bool perform() override;
    bool undo() override;
    juce::String getActionName() const override { return mName; }

private:
    KRMInstrumentUndoOwner& mInstrument;
    std::array<int, N> mDrums;
    KRMDrumSetSnapshot mState;
    KRMReloadQueue mReload;
    bool mUndone = false;
    juce::String mName { "\nLoad Instrument" };
};

extern template class KRMLoadInstrumentAction<1>;
extern template class KRMLoadInstrumentAction<2>;

// Loading (or, with no file, unloading) one layer's sample; the old file is
// the one the current kit names for the layer now.
class KRMSampleLoadAction final : public KRMOwnedAction
{
public:
    KRMSampleLoadAction (KRMInstrumentUndoOwner& owner, const juce::File& file, int drum, int layer,
                         bool checkFreeSlot, bool updateAttributes);
    // From the editor's GUI message 4: its file (none to unload) and four
    // integers drum, layer, check-free-slot, update-attributes (non-zero is true).
    // Null when the message does not carry them or names no drum layer.
    static KRMSampleLoadAction* fromMessage (KRMInstrumentUndoOwner& owner, const VJGuiMessageWithFile& message);

    bool perform() override;
    bool undo() override;
    juce::String getActionName() const override;
    void showMessage (const juce::String& text, bool flag) override;

private:
    // Loads the file into the layer, or clears the layer for no file; a
    // file that has gone is refused with an alert. False when the layer
    // was left as it was.
    bool put (const juce::File& file);

    KRMInstrumentUndoOwner& mInstrument;
    juce::File mNewFile, mOldFile;
    uint8_t mDrum, mLayer;
    bool mCheckFreeSlot, mUpdateAttributes;
    bool mPerformed = false;
};

} // namespace VELTRUM
