#include "plugin/KRMInstrumentPush.h"
#include "kernel/KRMDrumNotes.h"

#include "engine/model/ParameterBlocks.h"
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
constexpr int kHeaderWords = 3;
constexpr int kPlacementWord = 3; // negative: an optional (voice) module the program does not hold

// The kernel's load order of a drum program's modules: type, instances, section.
struct LoadStep
{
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
    if (! encoded)
        out.resize (before);
    return encoded;
}

bool KRMInstrumentCommands::appendBlock (Slots& out, int program, const int16_t* block, int words, bool load)
{
    if (block == nullptr || words < kHeaderWords)
        return false;
    const int type = getModuleBlockType (block);
    const int capacity = moduleParameterBlockCapacity (type);
    const int count = std::min ({ words, std::max (kHeaderWords, getModuleBlockLength (block)),
                                  capacity > 0 ? capacity : words });
    return take (out, mEncoder->sendModuleData (type, getModuleBlockLevel (block), program, getModuleBlockInstance (block),
                                               block, 2 * count, ! load));
}

bool KRMInstrumentCommands::appendModuleSlot (Slots& out, int program, int slot, bool load)
{
    if (program == 0)
    {
        return appendBlock (out, 0, mChunk.getProjectPreset().getModuleBlock (slot),
                            KRMProjectPreset::getModuleBlockLength (slot), load);
    }
    auto* image = mChunk.getProgramPreset (program);
    if (image == nullptr || slot == kSlotConnections)
        return false;
    int length = 0;
    const int16_t* block = image->getModuleBlock (slot, length);
    if (block == nullptr)
        return false;
    if (slot != kSlotProgramHeader)
        return appendBlock (out, program, block, length, load);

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
    const int n = std::clamp (image->getNumConnections(), 0, KRMProgramPreset::kMaxConnections);
    std::vector<int16_t> words ((size_t) (kHeaderWords + kConnectionRecordWords * n), 0);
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
            if (block == nullptr || length <= kPlacementWord || (optional && block[kPlacementWord] < 0))
                continue;
            all = appendModuleSlot (out, program, slot, true) && all;
            if (step.type == kModuleEffect)
                storeEffectValues (program, instance);
        }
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
    // The value store takes an effect's type, level and controls from the
    // block that goes to the kernel, so that the values handed over after
    // the blocks (and shown and automated from then on) say what the block
    // says, whatever a kit file stored for them.
    auto* handler = mChunk.getParameterHandler();
    auto* image = program > 0 ? mChunk.getProgramPreset (program) : nullptr;
    const int16_t* block = program == 0 ? mChunk.getProjectPreset().getModuleBlock (kSlotFirstTopEffect + effect)
                                        : image != nullptr ? image->getEffectBlock (effect) : nullptr;
    if (handler == nullptr || block == nullptr)
        return;
    storeFxSlotValues (block, fxSlotPlace (program, effect), [handler] (int id, float value) { handler->setParameter (id, value); });
}

void KRMInstrumentCommands::appendProgramStop (Slots& out, int program)
{
    take (out, mEncoder->sendProgramStop (program));
}

void KRMInstrumentCommands::appendProgramStart (Slots& out, int program)
{
    take (out, mEncoder->sendProgramStart (program));
}

void KRMInstrumentCommands::appendMotionLanesChanged (Slots& out)
{
    KernelCommandSlot slot;
    AudioKernelProxy::makeProductCommand (slot, KernelCommand::kSubMotionLaneChanged, kDrumPrograms,
                                          KRMParameterIds::kMotionLanes);
    out.push_back (slot);
}

size_t KRMInstrumentCommands::pushInOrder (const Slots& slots, size_t from,
                                           const std::function<bool (const KernelCommandSlot&)>& send, size_t limit)
{
    const size_t end = from + std::min (limit, slots.size() - std::min (from, slots.size()));
    while (from < end && send (slots[from]))
        ++from;
    return from;
}

//==============================================================================
namespace
{
// Units of a whole push after the stop: the top program, the 16 drum
// programs, the kit start, the motion lanes.
constexpr int kUnitTop = 0;
constexpr int kUnitFirstDrum = 1;
constexpr int kUnitKitStart = kUnitFirstDrum + kDrumPrograms;
constexpr int kUnitMotionLanes = kUnitKitStart + 1;
constexpr int kUnitCount = kUnitMotionLanes + 1;
} // namespace

KRMInstrumentPush::KRMInstrumentPush (KRMPresetChunkManager& chunk, Sender send, std::function<uint32_t()> blockCounter,
                                      std::function<void()> beforeLastCommand, std::function<int (int)> drumKind)
    : mCommands (chunk), mSend (std::move (send)), mBlockCounter (std::move (blockCounter)),
      mBeforeLastCommand (std::move (beforeLastCommand)), mDrumKind (std::move (drumKind))
{
}

KRMInstrumentPush::~KRMInstrumentPush()
{
    cancelPendingUpdate();
    stopTimer();
}

void KRMInstrumentPush::request()
{
    triggerAsyncUpdate();
}

void KRMInstrumentPush::start()
{
    cancelPendingUpdate();
    // Units are built from the images when their turn comes: a push whose
    // programs are still being stopped takes the new images as it is. A stop
    // sent again would cost a second reload the first answer cannot tell apart.
    if (mStage == Stage::kStopping || mStage == Stage::kWaitingForKernel)
        return;
    mUnit.clear();
    mUnitSent = 0;
    mNextUnit = 0;
    mReadyMask = 0;
    mStage = Stage::kStopping;
    mCommands.appendProgramStop (mUnit, 0);
    pump();
}

void KRMInstrumentPush::programsReloaded (int mask)
{
    if (mStage != Stage::kWaitingForKernel)
        return;
    mReadyMask |= mask & kAllPrograms;
    if (mReadyMask == kAllPrograms)
    {
        mStage = Stage::kSending;
        if (mBlockCounter)
            mLastBlock = mBlockCounter() - 1; // the kernel has just answered: it renders
        pump();
    }
}

bool KRMInstrumentPush::buildNextUnit()
{
    mUnit.clear();
    mUnitSent = 0;
    if (mNextUnit >= kUnitCount)
        return false;
    if (mBeforeUnit)
        mBeforeUnit();
    const int unit = mNextUnit++;
    bool encoded = true;
    if (unit == kUnitTop)
        encoded = mCommands.appendTopProgram (mUnit);
    else if (unit < kUnitKitStart)
    {
        encoded = mCommands.appendDrumProgram (mUnit, unit - kUnitFirstDrum + 1);
        mCommands.appendProgramStart (mUnit, unit - kUnitFirstDrum + 1);
    }
    else if (unit == kUnitKitStart)
    {
        // As a kit load ends: the hi-hats choke by the new kit's kinds.
        if (mDrumKind)
        {
            uint16_t pairs[kDrumPrograms / 2] = {};
            KernelCommandSlot slot;
            if (AudioKernelProxy::makeHiHatPairs (slot, pairs, KRMUIEventManager::pairHiHats (mDrumKind, pairs)))
                mUnit.push_back (slot);
        }
        mCommands.appendProgramStart (mUnit, 0);
    }
    else
    {
        if (mBeforeLastCommand)
            mBeforeLastCommand();
        mCommands.appendMotionLanesChanged (mUnit);
    }
    if (! encoded)
        juce::Logger::writeToLog ("A module block of the instrument cannot be sent to the kernel (unit "
                                  + juce::String (unit) + ")");
    return true;
}

void KRMInstrumentPush::pump()
{
    switch (mStage)
    {
        case Stage::kStopping:
            mUnitSent = KRMInstrumentCommands::pushInOrder (mUnit, mUnitSent, mSend);
            if (mUnitSent < mUnit.size())
                break;
            // The kernel answers once every program is stopped and cleared.
            mStage = Stage::kWaitingForKernel;
            mUnit.clear();
            mUnitSent = 0;
            stopTimer();
            return;
        case Stage::kSending:
        {
            size_t budget = SIZE_MAX;
            if (mBlockCounter)
            {
                // Only as much again as the kernel has had a block to take.
                const uint32_t now = mBlockCounter();
                budget = now != mLastBlock ? kSlotsPerKernelBlock : 0;
                mLastBlock = now;
            }
            while (budget > 0)
            {
                const size_t from = mUnitSent;
                mUnitSent = KRMInstrumentCommands::pushInOrder (mUnit, mUnitSent, mSend, budget);
                budget -= mUnitSent - from;
                if (mUnitSent < mUnit.size())
                    break; // the queue is full or the budget spent: the rest waits for the timer
                if (! buildNextUnit())
                {
                    mStage = Stage::kDone;
                    ++mCompleted;
                    stopTimer();
                    return;
                }
            }
            break;
        }
        case Stage::kIdle:
        case Stage::kWaitingForKernel:
        case Stage::kDone:
            return;
    }
    if (! isTimerRunning())
        startTimer (kRetryMs);
}

} // namespace VELTRUM
