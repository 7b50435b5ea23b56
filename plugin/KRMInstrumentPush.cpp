/*
 * Turns the stored project and program images into kernel command slots and hands the whole
 * instrument to the audio thread as one set. Module blocks pass through a private encoder whose
 * queue is emptied after each one, so the slots keep the order of the calls. build gathers the
 * blocks first and reads the main values last, because storing an effect block may rewrite some of
 * them. post then puts the set into a one-place mailbox, while a mutex guards the list that owns
 * the sets.
 */
#include "plugin/KRMInstrumentPush.h"
#include "kernel/KRMDrumNotes.h"

#include "engine/dsp/EffectModule.h"
#include "engine/model/ParameterBlocks.h"
#include "engine/runtime/KernelMemory.h"
#include "engine/model/ProgramLayout.h"
#include "engine/runtime/ConnectionManager.h"
#include "kernel/AudioKernelProxy.h"
#include "kernel/KRMEffectSlotTables.h"
#include "kernel/KRMParameterIds.h"
#include "kernel/KRMUIEventManager.h"
#include "plugin/KRMParameterHandler.h"
#include "plugin/KRMPresetChunkManager.h"

#include <algorithm>

namespace VELTRUM
{
namespace
{
constexpr int kDrumPrograms = 16;
constexpr int kAllPrograms = (1 << kDrumPrograms) - 1;
// The third header word is the block's length in words, the header included, as appendConnections
// writes it.
constexpr int kHeaderWords = 3;
constexpr int kPlacementWord = 3; // negative: an optional (voice) module the program does not hold

// The kernel's load order of a drum program's modules: type, instances, section.
struct LoadStep
{
    // Instances is how many instance numbers are tried, from 0 up; appendDrumProgram skips those
    // the program does not hold.
    int type, instances, section;
};
constexpr LoadStep kDrumLoadOrder[] = {
    { kModuleKeyboard, 1, kSectionVoice },
    { kModuleOscillator, 9, kSectionVoice },
    { kModuleFilter, 4, kSectionVoice },
    { kModuleEnvelope, 6, kSectionVoice },
    { kModuleVca, 2, kSectionVoice },
    { kModuleLfo, 2, kSectionVoice },
    { kModuleMiniMixer, 4, kSectionVoice },
    { kModuleRingMod, 2, kSectionVoice },
    { kModuleBodShift, 2, kSectionVoice },
    { kModuleSampleServerSettings, 6, kSectionVoice },
    { kModuleSampleOscillator, 1, kSectionVoice },
    { kModuleCVModulator, 2, kSectionVoice },
    { kModuleKarplusStrong, 2, kSectionVoice },
    { kModuleSpringMass, 1, kSectionVoice },
    { kModuleStereoFilter, 1, kSectionVoice },
    { kModuleKeyTrigg, 1, kSectionProgram },
    { kModuleProgramHeader, 1, kSectionProgram },
    { kModuleProgInputs, 1, kSectionProgram },
    { kModuleEffect, 2, kSectionProgram },
    { kModuleFakeSource, 1, kSectionProgram },
    { kModuleFakeDestination, 1, kSectionProgram },
    // The macro table: the kernel resolves the drum's macros against its own copy.
    { kModuleKRMProgSpec, 1, kSectionProgram },
};

// The top program's order; the four effects go copy-only (the master stage
// rebuilds an effect whose type changed when it sees the new block).
struct TopStep
{
    // Covers count consecutive slots from firstSlot, so an entry with count 3 sends firstSlot,
    // firstSlot + 1 and firstSlot + 2.
    int firstSlot, count;
    bool load;
};
constexpr TopStep kTopLoadOrder[] = {
    { kSlotGlobalKernelSettings, 1, true },
    { kSlotGlobalKernelLevels, 1, true },
    { kSlotFirstMixer20, 3, true },
    { kSlotFirstDualStereoFilter, 8, true },
    { kSlotFirstTopEffect, 4, false },
    { kSlotMasterFilter, 1, true },
    { kSlotBeatRepeater, 1, true },
    { kSlotKRMTopSpec, 1, true },
};

// A drum program's header carries the note it answers to in both key range
// words (lowest and highest note), whatever range the stored image kept.
constexpr int kProgramHeaderNumberWords[] = { 25, 26 };
} // namespace

//==============================================================================
KRMInstrumentCommands::KRMInstrumentCommands (KRMPresetChunkManager& chunk)
    : mChunk (chunk), mEncoder (std::make_unique<AudioKernelProxy>())
{
}

KRMInstrumentCommands::~KRMInstrumentCommands() = default;

bool KRMInstrumentCommands::take (Slots& out, bool encoded)
{
    // Everything the encoder pushed is read back in order, also after a
    // failure, so that its queue is empty for the next command.
    const size_t before = out.size();
    KernelCommandSlot slot;
    while (mEncoder->guiQueue().pop (slot))
        out.push_back (slot);
    // A failed encode may have queued some chunks already; cutting back to the old size keeps part
    // of a block out of the list.
    if (! encoded)
        out.resize (before);
    return encoded;
}

bool KRMInstrumentCommands::appendBlock (Slots& out, int program, const int16_t* block, int words, bool load)
{
    // The type, level, instance and length all come from the header, so a block too short to hold
    // one is refused before it is read.
    if (block == nullptr || words < kHeaderWords)
        return false;
    const int type = getModuleBlockType (block);
    const int capacity = moduleParameterBlockCapacity (type);
    // A length word below 3 counts as 3, and the result never exceeds the words at hand or the
    // type's capacity; a capacity of 0 or less sets no bound. With 40 words at hand, a length word
    // of 64 and a capacity of 32, 32 words go.
    const int count = std::min ({ words, std::max (kHeaderWords, getModuleBlockLength (block)),
                                  capacity > 0 ? capacity : words });
    // The encoder wants the size in bytes, two for each word, and a copy-only flag, which is the
    // opposite of load.
    return take (out, mEncoder->sendModuleData (type, getModuleBlockLevel (block), program, getModuleBlockInstance (block),
                                               block, 2 * count, ! load));
}

bool KRMInstrumentCommands::appendModuleSlot (Slots& out, int program, int slot, bool load)
{
    // Program 0 has no program image: its blocks live in the project preset, with a fixed length
    // for each slot.
    if (program == 0)
    {
        return appendBlock (out, 0, mChunk.getProjectPreset().getModuleBlock (slot),
                            KRMProjectPreset::getModuleBlockLength (slot), load);
    }
    auto* image = mChunk.getProgramPreset (program);
    // The connection slot is refused here because its list has to be packed into records first,
    // which appendConnections does.
    if (image == nullptr || slot == kSlotConnections)
        return false;
    int length = 0;
    const int16_t* block = image->getModuleBlock (slot, length);
    if (block == nullptr)
        return false;
    if (slot != kSlotProgramHeader)
        return appendBlock (out, program, block, length, load);

    // The note is written into a copy, so the stored image keeps its own key range. Drums count
    // from 0 in noteOfDrum, so program 3 asks for drum 2. A header too short for word 25 or 26
    // goes without it.
    std::vector<int16_t> header (block, block + length);
    for (int word : kProgramHeaderNumberWords)
        if (word < length)
            header[(size_t) word] = (int16_t) drumnotes::noteOfDrum (program - 1);
    return appendBlock (out, program, header.data(), length, load);
}

bool KRMInstrumentCommands::appendConnections (Slots& out, int program)
{
    auto* image = mChunk.getProgramPreset (program);
    if (image == nullptr)
        return false;
    // The stored count is clamped before it sizes the buffer and bounds the packing. With no
    // connections the bare three-word header still goes.
    const int n = std::clamp (image->getNumConnections(), 0, KRMProgramPreset::kMaxConnections);
    std::vector<int16_t> words ((size_t) (kHeaderWords + kConnectionRecordWords * n), 0);
    // The section sits in the low byte of the first word and the module type in the high byte of
    // the second; the third counts all words, header and records.
    words[0] = (int16_t) (kSectionProgram | 1 << 8);
    words[1] = (int16_t) (kModuleConnections << 8);
    words[2] = (int16_t) words.size();
    packConnectionRecords (image->getConnectionList(), n, words.data() + kHeaderWords);
    return take (out, mEncoder->sendModuleData (kModuleConnections, kSectionProgram, program, 0, words.data(),
                                               2 * (int) words.size(), false));
}

bool KRMInstrumentCommands::appendDrumProgram (Slots& out, int program)
{
    auto* image = mChunk.getProgramPreset (program);
    if (image == nullptr)
        return false;
    bool all = true;
    for (const auto& step : kDrumLoadOrder)
        for (int instance = 0; instance < step.instances; ++instance)
        {
            const int slot = moduleSlotIndex (step.section, step.type, instance);
            int length = 0;
            const int16_t* block = slot >= 0 ? image->getModuleBlock (slot, length) : nullptr;
            // Only voice modules are optional; the program section's are always there.
            const bool optional = step.section == kSectionVoice;
            // An absent module is skipped without counting as a failure. The length test comes
            // first because the placement word is the fourth word and must exist before it is
            // read.
            if (block == nullptr || length <= kPlacementWord || (optional && block[kPlacementWord] < 0))
                continue;
            // The call stands left of the && so that one block that fails does not keep the later
            // ones from being sent.
            all = appendModuleSlot (out, program, slot, true) && all;
            if (step.type == kModuleEffect)
                storeEffectValues (program, instance);
        }
    // The connections go even when a module failed; only the result tells the caller.
    return appendConnections (out, program) && all;
}

bool KRMInstrumentCommands::appendTopProgram (Slots& out)
{
    bool all = true;
    for (const auto& step : kTopLoadOrder)
        for (int i = 0; i < step.count; ++i)
        {
            all = appendModuleSlot (out, 0, step.firstSlot + i, step.load) && all;
            if (step.firstSlot == kSlotFirstTopEffect)
                storeEffectValues (0, i);
        }
    return all;
}

void KRMInstrumentCommands::storeEffectValues (int program, int effect)
{
    if (! mEffectValuesFromBlocks)
        return;
    // The value store takes an effect's type, level and controls from the
    // block that goes to the kernel, so that the values handed over after
    // the blocks (and shown and automated from then on) say what the block
    // says, whatever a kit file stored for them.
    auto* handler = mChunk.getParameterHandler();
    auto* image = program > 0 ? mChunk.getProgramPreset (program) : nullptr;
    const int16_t* block = program == 0 ? mChunk.getProjectPreset().getModuleBlock (kSlotFirstTopEffect + effect)
                                        : image != nullptr ? image->getEffectBlock (effect) : nullptr;
    // Without a value store or a block the stored values stay as they are.
    if (handler == nullptr || block == nullptr)
        return;
    // fxSlotPlace tells where this effect's values belong, and each value found in the block is
    // written to the store under its own id.
    storeFxSlotValues (block, fxSlotPlace (program, effect), [handler] (int id, float value) { handler->setParameter (id, value); });
}

int KRMInstrumentCommands::spareDelayStripes()
{
    // Demand is summed for each program: drums 1-16 use indices 0-15 and the top program index 16.
    constexpr int kTopProgram = kDrumPrograms, kTopEffects = 4, kDrumEffects = 2;
    int longLines[LongBufferTable::kProgramStripes] = {};
    int shortLines[LongBufferTable::kProgramStripes] = {};
    auto add = [&] (int program, const int16_t* block) {
        if (block == nullptr)
            return;
        // The effect type is the high byte. The cast to unsigned comes before the shift, so a word
        // of 0x8100 gives 129; as a signed word it would give -127.
        const auto demand = delayLineDemandOf ((uint16_t) block[fx::kTypeWord] >> 8);
        longLines[program] += demand.longLines;
        shortLines[program] += demand.shortLines;
    };
    for (int effect = 0; effect < kTopEffects; ++effect)
        add (kTopProgram, mChunk.getProjectPreset().getModuleBlock (kSlotFirstTopEffect + effect));
    for (int drum = 1; drum <= kDrumPrograms; ++drum)
        if (auto* image = mChunk.getProgramPreset (drum))
            for (int effect = 0; effect < kDrumEffects; ++effect)
                add (drum - 1, image->getEffectBlock (effect));
    return LongBufferTable::spareStripesFor (longLines, shortLines);
}

void KRMInstrumentCommands::appendProgramStart (Slots& out, int program)
{
    // Program 0 is the kit start that appendKitStart sends; 1 to 16 start one drum.
    take (out, mEncoder->sendProgramStart (program));
}

void KRMInstrumentCommands::appendMotionLanesChanged (Slots& out)
{
    // This command is made straight into a slot and does not pass through the encoder's queue; one
    // command covers all tracks and lanes.
    KernelCommandSlot slot;
    AudioKernelProxy::makeProductCommand (slot, KernelCommand::kSubMotionLaneChanged, kDrumPrograms,
                                          KRMParameterIds::kMotionLanes);
    out.push_back (slot);
}

size_t KRMInstrumentCommands::pushInOrder (const Slots& slots, size_t from,
                                           const std::function<bool (const KernelCommandSlot&)>& send, size_t limit)
{
    // The inner min keeps the unsigned subtraction from wrapping when from lies past the end. With
    // 10 slots, from 4 and limit 3, end is 7; with from 12, end is 12 and nothing is sent.
    const size_t end = from + std::min (limit, slots.size() - std::min (from, slots.size()));
    // A refused slot is not stepped over, so a caller can pass the returned index as from and go
    // on with that slot.
    while (from < end && send (slots[from]))
        ++from;
    return from;
}

void KRMInstrumentCommands::appendKitStart (Slots& out, const std::function<int (int)>& drumKind)
{
    // As a kit load ends: the hi-hats choke by the new kit's kinds.
    if (drumKind)
    {
        // Sixteen drums make at most eight pairs.
        uint16_t pairs[kDrumPrograms / 2] = {};
        KernelCommandSlot slot;
        // When no pairs command can be made, none is added, and the kit start below still goes.
        if (AudioKernelProxy::makeHiHatPairs (slot, pairs, KRMUIEventManager::pairHiHats (drumKind, pairs)))
            out.push_back (slot);
    }
    appendProgramStart (out, 0);
}

//==============================================================================
KRMInstrumentPush::KRMInstrumentPush (KRMPresetChunkManager& chunk, std::function<int (int)> drumKind,
                                      std::function<void()> loadChanges)
    : mChunk (chunk), mCommands (chunk), mDrumKind (std::move (drumKind)), mLoadChanges (std::move (loadChanges)),
      mJobsUnderWay (std::make_shared<std::atomic<int>> (0)), mLoadsInProgress (std::make_shared<std::atomic<int>> (0))
{
    // Batches still being read reach the push only through this pointer, which the destructor
    // clears under the poster's lock.
    mPoster->push = this;
}

KRMInstrumentPush::~KRMInstrumentPush()
{
    {
        // Taking the lock waits for a hand-over that is posting right now; those that run later
        // find null and post nothing.
        const std::lock_guard<std::mutex> lock (mPoster->lock);
        mPoster->push = nullptr;
    }
    cancelPendingUpdate();
    // No block renders now: whatever waits or was taken goes with the list.
    mWaiting.store (nullptr);
}

std::unique_ptr<KRMInstrumentSet> KRMInstrumentPush::build (bool effectValuesFromBlocks)
{
    // This runs before the flag is cleared, so changes it marks itself count as part of this set
    // and cause no second load.
    if (mBeforeBuild)
        mBeforeBuild();
    // A change marked while the set is built is built again later.
    mUnbuilt.store (false, std::memory_order_release);
    auto set = std::make_unique<KRMInstrumentSet>();
    auto& out = set->slots;
    // The choice holds for this build alone; it is set back to true once the programs are in.
    mCommands.setEffectValuesFromBlocks (effectValuesFromBlocks);
    bool encoded = mCommands.appendTopProgram (out);
    for (int program = 1; program <= kDrumPrograms; ++program)
    {
        encoded = mCommands.appendDrumProgram (out, program) && encoded;
        // Each drum's start follows its own blocks and connections.
        mCommands.appendProgramStart (out, program);
    }
    mCommands.setEffectValuesFromBlocks (true);
    mCommands.appendKitStart (out, mDrumKind);
    mCommands.appendMotionLanesChanged (out);
    set->spareStripes = mCommands.spareDelayStripes();
    // The set is still returned with the blocks that could be encoded; the failure is only logged.
    if (! encoded)
        juce::Logger::writeToLog ("A module block of the instrument cannot be sent to the kernel");

    // The values after the blocks: the effect blocks have set theirs.
    set->values.resize ((size_t) KRMPresetChunkManager::kNumMainParameters);
    // Without a value store every value stays 0 from the resize above.
    if (auto* handler = mChunk.getParameterHandler())
        for (int id = 0; id < KRMPresetChunkManager::kNumMainParameters; ++id)
            set->values[(size_t) id] = handler->getParameter (id);
    // fetch_add returns the old count, so the first set is number 1, above the initial 0 of
    // mNewestHandedOver.
    set->number = mBuilt.fetch_add (1, std::memory_order_relaxed) + 1;
    return set;
}

void KRMInstrumentPush::dropDoneSets()
{
    // Under mSetsLock. A set the audio thread has taken but not finished stays.
    const auto* waiting = mWaiting.load (std::memory_order_acquire);
    mSets.erase (std::remove_if (mSets.begin(), mSets.end(),
                                 [waiting] (const std::unique_ptr<KRMInstrumentSet>& s) {
                                     // The waiting set is kept whatever its flag says, because the
                                     // audio thread may still take its pointer.
                                     return s.get() != waiting && s->done.load (std::memory_order_acquire);
                                 }),
                 mSets.end());
}

void KRMInstrumentPush::post (std::unique_ptr<KRMInstrumentSet> set)
{
    if (set == nullptr)
        return;
    // The lock covers the number check and the exchange together, so two posting threads cannot
    // leave the older set in the mailbox. If set 6 was posted first, set 5 is freed on return.
    const std::lock_guard<std::mutex> lock (mSetsLock);
    // A set whose samples took longer than a newer set's load is stale.
    if (set->number < mNewestHandedOver)
        return;
    mNewestHandedOver = set->number;
    auto* raw = set.get();
    // The list owns the set before the mailbox shows it, since the audio thread may take the
    // pointer at once.
    mSets.push_back (std::move (set));
    // An older set still waiting was never taken: it can go at once.
    if (auto* older = mWaiting.exchange (raw, std::memory_order_acq_rel))
        older->done.store (true, std::memory_order_release);
    dropDoneSets();
}

void KRMInstrumentPush::postWhenRead (std::unique_ptr<KRMInstrumentSet> set, KRMSampleLoader& loader,
                                      std::shared_ptr<void> mark)
{
    if (set == nullptr)
        return;
    // The batch is fetched first, because the set is moved away before the batch is used.
    auto batch = set->samples;
    // The set owns its batch, and the batch this hand-over until it runs.
    struct Handover
    {
        std::unique_ptr<KRMInstrumentSet> set;
        std::shared_ptr<void> mark;
    };
    // The set has a single owner, so it travels in a shared holder, which lets the callback below
    // be copied.
    auto handover = std::make_shared<Handover>();
    handover->set = std::move (set);
    handover->mark = std::move (mark);
    batch->whenRead ([poster = mPoster, handover] {
        // The lock is held through the post, so the push cannot be destroyed meanwhile. post takes
        // mSetsLock inside it; taking the two in the opposite order elsewhere could deadlock.
        const std::lock_guard<std::mutex> lock (poster->lock);
        if (poster->push != nullptr)
            poster->push->post (std::move (handover->set));
        // The set owns the batch, the batch its callback and the callback the set; emptying the
        // holder breaks that ring. The mark goes last, so a load still counts as in progress until
        // its set is waiting.
        handover->set.reset();
        handover->mark.reset();
    });
    // Staging comes after whenRead, so the callback is in place before reading can finish.
    loader.stage (batch);
}

void KRMInstrumentPush::loadedNow (const KRMInstrumentSet& set)
{
    {
        // The inner scope ends before dropWaitingSet, which locks the same mutex; that mutex
        // cannot be locked twice by one thread.
        const std::lock_guard<std::mutex> lock (mSetsLock);
        // max keeps the number from falling back when a newer set was posted meanwhile.
        mNewestHandedOver = std::max (mNewestHandedOver, set.number);
    }
    dropWaitingSet();
}

void KRMInstrumentPush::dropWaitingSet()
{
    const std::lock_guard<std::mutex> lock (mSetsLock);
    // The exchange decides who has the set: a pointer that comes back here was never taken, so it
    // can be marked done and freed. Null means the mailbox was empty, and a set already taken is
    // left to the audio thread.
    if (auto* older = mWaiting.exchange (nullptr, std::memory_order_acq_rel))
        older->done.store (true, std::memory_order_release);
    dropDoneSets();
}

void KRMInstrumentPush::dataChanged()
{
    // The flag is set before the update is triggered, so the message thread finds it. Several
    // changes before the update runs lead to one load.
    mUnbuilt.store (true, std::memory_order_release);
    triggerAsyncUpdate();
}

void KRMInstrumentPush::handleAsyncUpdate()
{
    // A load made since the trigger may have built the changes already; the flag is then clear and
    // nothing is loaded again.
    if (hasUnbuiltChanges() && mLoadChanges)
        mLoadChanges();
}

namespace
{
std::shared_ptr<void> holdCount (const std::shared_ptr<std::atomic<int>>& counter)
{
    // The count rises once for each mark, however often the returned pointer is copied, and falls
    // when the last copy goes.
    counter->fetch_add (1, std::memory_order_acq_rel);
    // The deleter frees nothing: it only lowers the count. Its own copy of counter keeps the
    // number alive for a mark that outlasts the push.
    return std::shared_ptr<void> (counter.get(), [counter] (void*) { counter->fetch_sub (1, std::memory_order_acq_rel); });
}
} // namespace

std::shared_ptr<void> KRMInstrumentPush::markJobUnderWay() { return holdCount (mJobsUnderWay); }
std::shared_ptr<void> KRMInstrumentPush::markLoadInProgress() { return holdCount (mLoadsInProgress); }

} // namespace VELTRUM
