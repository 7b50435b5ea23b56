/*
 * Turns a parameter id and a value into the module words they drive, and into the display entry
 * from which a text is made. All paths meet in resolve, which picks the targets by id range and
 * hands panning, macros and effect controls to helpers; the last two read a module block first.
 * The resulting targets go back to the caller, are compared with the stored words to bring values
 * and blocks into agreement, or are converted for display. The chunk manager pointer, the current
 * drum and the display entries are shared between threads as atomics. Until setChunkManager has
 * been called there are no stored blocks, and values fall back to their defaults.
 */
#include "plugin/HostParameterMap.h"

#include "engine/model/ModuleConverters.h"
#include "engine/model/ParameterBlocks.h"
#include "engine/model/ProgramLayout.h"
#include "engine/runtime/KernelGlobals.h"
#include "kernel/KRMEffectSlotTables.h"
#include "plugin/KRMParameterHandler.h"
#include "plugin/KRMPresetChunkManager.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace VELTRUM
{
namespace
{
// Both ends belong to the range, so neighbouring id ranges below must not share a number.
constexpr bool in (int id, int first, int last) noexcept { return id >= first && id <= last; }

// Converts to a stored word by cutting towards zero: 2.9 gives 2 and -2.9 gives -2.
int16_t toModuleValue (double v) noexcept
{
    // A NaN would pass through the limits below, and casting it to an integer is undefined.
    if (! std::isfinite (v))
        return 0;
    const double t = std::trunc (v);
    // The limits come before the cast because a double outside the 16-bit range has no defined
    // result: 40000 becomes 32767.
    return (int16_t) juce::jlimit ((double) std::numeric_limits<int16_t>::min(),
                                   (double) std::numeric_limits<int16_t>::max(), t);
}

int16_t fullScale (float x) noexcept { return toModuleValue ((double) x * kModuleFullScale); }

// The macro block of a drum program: 24 assignments of 14 words after the
// block's first four words; macro k (0-5), assignment i (0-3).
constexpr int kMacroAssignmentWords = 14;
constexpr int kAssignmentsPerMacro = 4;
// 4 + 6 * 4 * 14 = 340 words; a shorter block is not read for assignments at all.
constexpr int kMacroBlockWords = 4 + 6 * kAssignmentsPerMacro * kMacroAssignmentWords;
constexpr int kFirstMacroDisplayId = 1638; // + 6 d + k: which assignment a macro shows

// Slot of a drum program's insert effect e, and of the top Effect instances.
constexpr int kReturnEffectInstance[2] = { 2, 3 };
constexpr int kMasterEffectInstance[2] = { 0, 1 };

// The third header word holds the length, counted from the block's start with the header included,
// so a word index can be compared with it directly. No block counts as length 0.
int blockLength (const int16_t* block) noexcept { return block != nullptr ? block[2] : 0; }
} // namespace

//==============================================================================
HostParameterMap::HostParameterMap (const KernelGlobals* globals) : mGlobals (globals)
{
    // Gives each id a plain zero entry, so that a text asked for before the first refresh reads a
    // defined value. Relaxed order is enough, as no other thread can use the map during
    // construction.
    for (auto& e : mEntries)
        e.store (packEntry (0.0f, kDisplayPlain), std::memory_order_relaxed);
}

uint64_t HostParameterMap::packEntry (float value, int type) noexcept
{
    uint32_t bits = 0;
    std::memcpy (&bits, &value, sizeof (bits));
    // The type passes through uint32_t first, so that a negative one cannot spread its sign bits
    // into the value's half. Value 1.0 (bits 0x3F800000) with type 2 packs to 0x000000023F800000.
    return (uint64_t) bits | ((uint64_t) (uint32_t) type << 32);
}

HostParameterMap::DisplayEntry HostParameterMap::unpackEntry (uint64_t bits) noexcept
{
    DisplayEntry e;
    const auto low = (uint32_t) bits;
    std::memcpy (&e.value, &low, sizeof (low));
    // Going back through int32_t restores a negative type that packEntry stored as unsigned bits.
    e.type = (int) (int32_t) (uint32_t) (bits >> 32);
    return e;
}

void HostParameterMap::setChunkManager (KRMPresetChunkAccess* chunkManager) noexcept
{
    // Pairs with the acquire loads in the readers: a thread that sees the pointer also sees what
    // was written to the object before this call. The map does not own the object, which must
    // outlive its use here.
    mChunkManager.store (chunkManager, std::memory_order_release);
}

void HostParameterMap::setCurrentDrum (int drum) noexcept
{
    // A drum number from MIDI (a learned note's number) can be anything: only
    // the 16 drums are taken.
    if (juce::isPositiveAndBelow (drum, 16))
        mCurrentDrum.store (drum, std::memory_order_relaxed);
}

void HostParameterMap::setHostParameterMapValue (int id, float displayValue, int displayType) noexcept
{
    if (! KRMParameterIds::isValid (id))
        return;
    // Relaxed order suffices because value and type travel in the same word and no other data is
    // published with it. An id outside the valid range was dropped above, since it would index
    // past the array.
    mEntries[(size_t) id].store (packEntry (displayValue, displayType), std::memory_order_relaxed);
}

HostParameterMap::DisplayEntry HostParameterMap::getDisplayEntry (int id) const noexcept
{
    if (! KRMParameterIds::isValid (id))
        return {};
    return unpackEntry (mEntries[(size_t) id].load (std::memory_order_relaxed));
}

// The handler's current value, or the id's default while there is no chunk manager or no handler,
// so callers need no null check of their own.
float HostParameterMap::handlerValue (int id) const noexcept
{
    auto* chunk = mChunkManager.load (std::memory_order_acquire);
    auto* handler = chunk != nullptr ? chunk->getParameterHandler() : nullptr;
    return handler != nullptr ? handler->getParameter (id) : KRMParameterIds::defaultValue (id);
}

// Stops at the first target that ends the list, so a filled target behind such a gap is not
// counted.
int HostParameterMap::countAppliedTargets (const ParameterTarget (&targets)[kMaxParameterTargets]) noexcept
{
    int n = 0;
    while (n < kMaxParameterTargets && ! targets[n].endsList())
        ++n;
    return n;
}

//==============================================================================
void HostParameterMap::resolveHostParameterTargets (int id, float value, ParameterTarget (&targets)[kMaxParameterTargets],
                                                    int& displayIndex, float& displayValue, int& displayType) noexcept
{
    // With no block source given, blockOf reads the stored images. The targets should come in
    // cleared: resolve writes those it drives and leaves the others as they were.
    Resolution r { targets };
    resolve (id, value, r, true);
    displayIndex = r.displayIndex;
    // A type below zero means the resolver decided no display of its own. The caller's value and
    // type then stay untouched, and displayIndex says which target to convert instead.
    if (r.displayType >= 0)
    {
        displayValue = r.displayValue;
        displayType = r.displayType;
    }
}

void HostParameterMap::resolveKernelParameterTargets (ModuleBlockSource& blocks, int id, float value,
                                                      ParameterTarget (&targets)[kMaxParameterTargets], int& displayIndex,
                                                      float& displayValue, int& displayType) noexcept
{
    // The given source replaces the stored images for block reads alone; a macro's display choice
    // still comes from the parameter handler.
    Resolution r { targets, &blocks };
    resolve (id, value, r, true);
    displayIndex = r.displayIndex;
    if (r.displayType >= 0)
    {
        displayValue = r.displayValue;
        displayType = r.displayType;
    }
}

// Program 0 is the top program and 1 to 16 are the drums, while the stored images count drums from
// 0, hence the program - 1 below. The length is cleared first, so an early null return leaves it
// at 0.
const int16_t* HostParameterMap::blockOf (const Resolution& r, int program, int slot, int& length) noexcept
{
    length = 0;
    if (r.blocks != nullptr)
        return r.blocks->getModuleBlock (program, slot, length);
    auto* chunk = mChunkManager.load (std::memory_order_acquire);
    if (chunk == nullptr)
        return nullptr;
    const int16_t* block = program == 0 ? chunk->getTopModuleBlock (slot) : chunk->getProgramModuleBlock (program - 1, slot);
    length = blockLength (block);
    return block;
}

namespace
{
// The stored word a module target writes; null when its block has none.
const int16_t* targetWord (KRMPresetChunkAccess& chunk, const ParameterTarget& t) noexcept
{
    // A connection amount is not a word of a module block, so there is nothing to compare it with.
    if (t.kind != ParameterTarget::kModuleParameter)
        return nullptr;
    const int16_t* block = t.program == 0 ? chunk.getTopModuleBlock (t.moduleSlot)
                                          : chunk.getProgramModuleBlock (t.program - 1, t.moduleSlot);
    // The index counts from the block's start, header included; an index at or past the length has
    // no word.
    return block != nullptr && t.parameterIndex < blockLength (block) ? block + t.parameterIndex : nullptr;
}

// An Effect's type word names its hosted effect and instance; the kernel
// never writes it from a value (a new type comes as a whole block), and the
// type ids count types as the menus do.
bool isEffectTypeWord (const ParameterTarget& t) noexcept
{
    const bool effectSlot = t.program == 0 ? t.moduleSlot >= kSlotFirstTopEffect && t.moduleSlot < kSlotFirstTopEffect + 4
                                           : t.moduleSlot >= kSlotFirstDrumEffect && t.moduleSlot < kSlotFirstDrumEffect + 2;
    return effectSlot && t.parameterIndex == fx::kTypeWord;
}
} // namespace

// Targets without a stored word and Effect type words are passed over, so an id that has no others
// agrees with any value. The resolution stores no display entries, which lets the search in
// matchValuesToBlocks try values without changing what is shown.
bool HostParameterMap::valueAgreesWithBlocks (int id, float x) noexcept
{
    auto* chunk = mChunkManager.load (std::memory_order_acquire);
    if (chunk == nullptr)
        return true;
    ParameterTarget targets[kMaxParameterTargets] {};
    Resolution r { targets };
    resolve (id, x, r, false);
    for (int i = 0; i < countAppliedTargets (targets); ++i)
        if (const int16_t* word = targetWord (*chunk, targets[i]);
            word != nullptr && ! isEffectTypeWord (targets[i]) && *word != targets[i].value)
            return false;
    return true;
}

// Goes through the main ids in ascending order. For each that disagrees it tries a few likely
// values, then bisects, and hands the targets to writeWord when neither finds a match.
void HostParameterMap::matchValuesToBlocks (const std::function<void (const ParameterTarget&)>& writeWord)
{
    auto* chunk = mChunkManager.load (std::memory_order_acquire);
    auto* handler = chunk != nullptr ? chunk->getParameterHandler() : nullptr;
    if (handler == nullptr)
        return;
    // Resolves at the value the handler holds, which has not been changed for this id, and passes
    // on just the targets that valueAgreesWithBlocks would compare.
    auto writeTargets = [&] (int id) {
        ParameterTarget targets[kMaxParameterTargets] {};
        Resolution r { targets };
        resolve (id, handler->getParameter (id), r, false);
        for (int i = 0; i < countAppliedTargets (targets); ++i)
            if (targetWord (*chunk, targets[i]) != nullptr && ! isEffectTypeWord (targets[i]))
                writeWord (targets[i]);
    };
    for (int id = 0; id < KRMPresetChunkManager::kNumMainParameters; ++id)
    {
        // A value that already agrees is kept exactly as it is. Many values share one word (with a
        // scale of 2, both 0.5 and 0.9 give 1), so searching again could move it for no gain.
        if (valueAgreesWithBlocks (id, handler->getParameter (id)))
            continue;
        // The first target that has a stored word leads the search.
        ParameterTarget targets[kMaxParameterTargets] {};
        Resolution r { targets };
        // Any value will do here: x affects the words written, not which targets are filled, so
        // the lead index found at 0 holds for every x tried below.
        resolve (id, 0.0f, r, false);
        int lead = -1;
        for (int i = 0; i < countAppliedTargets (targets) && lead < 0; ++i)
            lead = targetWord (*chunk, targets[i]) != nullptr && ! isEffectTypeWord (targets[i]) ? i : -1;
        if (lead < 0)
            continue; // nothing stored to agree with
        // Copied before the search, which then compares plain integers.
        const int wanted = *targetWord (*chunk, targets[lead]);
        auto leadWord = [&] (float x) {
            ParameterTarget t[kMaxParameterTargets] {};
            Resolution rx { t };
            resolve (id, x, rx, false);
            return (int) t[lead].value;
        };
        // Switches and plain positions first, then a bisection along 0..1
        // (every converter is monotonic in its value).
        float found = -1.0f;
        // For a switch whose word is 1, the first candidate is about 0.00006 and gives 0, then 0
        // fails, then 1.0 gives 1 and is taken. Once found is no longer negative, the remaining
        // candidates are skipped.
        for (float x : { (float) wanted / 16256.0f, 0.0f, 1.0f })
            if (x >= 0.0f && x <= 1.0f && found < 0.0f && valueAgreesWithBlocks (id, x))
                found = x;
        if (found < 0.0f)
        {
            float lo = 0.0f, hi = 1.0f;
            // A macro's range may run downwards (from 100 to 20, say), so the direction is
            // measured at the two ends before halving.
            const bool rising = leadWord (1.0f) >= leadWord (0.0f);
            // Forty halvings narrow the interval to about 1e-12 and bound the work when no value
            // fits. With word = x * 5 and 1 wanted, 0.5 gives 2 and becomes the upper end, then
            // 0.25 gives 1 and ends the search.
            for (int step = 0; step < 40 && found < 0.0f; ++step)
            {
                const float mid = 0.5f * (lo + hi);
                const int w = leadWord (mid);
                // The lead word alone is not enough, as a macro may drive several words. When it
                // matches but another target does not, the search goes on towards smaller lead
                // words, whether the range rises or falls.
                if (w == wanted && valueAgreesWithBlocks (id, mid))
                    found = mid;
                else if ((w < wanted) == rising)
                    lo = mid;
                else
                    hi = mid;
            }
        }
        // A found value changes the handler and leaves the blocks alone; otherwise the handler's
        // value stays and the words are given to writeWord.
        if (found >= 0.0f)
            handler->setParameter (id, found);
        else
            writeTargets (id);
    }
}

// Maps one id to its targets, or to a display entry of its own when it drives no module. The
// single ids are handled by the switch and return there; the regular ranges follow in the chain of
// tests. Blocks are read but not written.
void HostParameterMap::resolve (int id, float x, Resolution& r, bool storeOwnEntries) noexcept
{
    r.displayIndex = 0;
    int next = 0;
    auto add = [&] (int program, int slot, int parameter, int16_t value) {
        // The array holds kMaxParameterTargets entries; a target beyond them is dropped instead of
        // written past the end.
        if (next >= kMaxParameterTargets)
            return;
        auto& t = r.targets[next++];
        t.kind = ParameterTarget::kModuleParameter;
        t.program = (int16_t) program;
        t.moduleSlot = (int16_t) slot;
        t.parameterIndex = (int16_t) parameter;
        t.value = value;
    };
    auto top = [&] (int slot, int parameter, int16_t value) { add (0, slot, parameter, value); };
    auto ownDisplay = [&] (float v, int type, bool store) {
        // -1 tells the callers that no target should be converted for the display.
        r.displayIndex = -1;
        r.displayValue = v;
        r.displayType = type;
        if (store && storeOwnEntries)
            setHostParameterMapValue (id, v, type);
    };
    // For ids whose value is itself the word: 1.0 gives 1, and anything between 0 and 1 gives 0.
    const int16_t whole = toModuleValue (x);
    // Read once, so that the whole resolution uses the same drum even if another thread changes it
    // meanwhile. setCurrentDrum keeps it within 0 to 15, which the slot arithmetic below relies
    // on.
    const int c = mCurrentDrum.load (std::memory_order_relaxed);

    // A motion value drives the targets of the value it animates.
    const int motionBase = KRMParameterIds::motionValueBaseId (id);
    // The key chooses the targets, but display entries are stored under id, so a motion value
    // keeps an entry separate from that of its base value.
    const int key = motionBase >= 0 ? motionBase : id;

    switch (key)
    {
        case 0: top (kSlotGlobalKernelLevels, 5, fullScale (x)); return;
        case 1: top (kSlotGlobalKernelSettings, 4, fullScale (x)); return;
        case 2: top (kSlotKRMTopSpec, 4, fullScale (x)); return;
        case 3: top (kSlotMasterFilter, 7, fullScale (x)); return;
        case 4: top (kSlotMasterFilter, 8, fullScale (x)); return;
        // Three choices over 0..1 by truncation: below 0.5 gives 0, from 0.5 gives 1, and 2 is
        // reached at 1.0 itself.
        case 5: top (kSlotMasterFilter, 9, toModuleValue (x * 2.0)); return;
        case 6: top (kSlotMasterFilter, 11, whole); return;
        case 109: top (kSlotBeatRepeater, 8, toModuleValue (x * 5.0)); return;
        case 110: top (kSlotBeatRepeater, 11, whole); return;
        case 111: top (kSlotBeatRepeater, 9, toModuleValue (x * 32.0)); return;
        case 1637: top (kSlotKRMTopSpec, 24, whole); return;
        case 3210: top (kSlotGlobalKernelSettings, 8, whole); return;
        // A mixer has four words per channel from word 4 on, so drum 3 lands on word 16.
        case 2498: top (kSlotFirstMixer20, 4 * c + 4, fullScale (x)); return;
        case 2499:
            // For the current drum the position is taken as it comes, without the arctangent that
            // the per-drum ids 57-72 apply.
            resolvePanning (c, x, false, r);
            return;
        // Two drums share one filter module, whose second half lies 7 words after the first. Drum
        // 5 is the second half of module 2, so this writes word 14 and the next id word 15.
        case 2500: top (kSlotFirstDualStereoFilter + c / 2, 7 + 7 * (c % 2), fullScale (x)); return;
        case 2501: top (kSlotFirstDualStereoFilter + c / 2, 8 + 7 * (c % 2), fullScale (x)); return;
        case 2502: top (kSlotFirstMixer20 + 1, 4 * c + 4, fullScale (x)); return;
        case 2503: top (kSlotFirstMixer20 + 2, 4 * c + 4, fullScale (x)); return;
        case 105:
        case 2378:
        case 2381:
        case 2519:
        case 2525:
        case 2532: ownDisplay (x, kDisplayOnOff, true); return;
        default: break;
    }

    if (in (key, 7, 22) || in (key, 23, 38))
    {
        const int d = key <= 22 ? key - 7 : key - 23;
        // Words 5 and 6 of the channel: id 9 is drum 2 and gives word 13. The same word goes to
        // all three mixers, which takes three of the targets.
        const int parameter = 4 * d + (key <= 22 ? 5 : 6);
        for (int mixer = 0; mixer < 3; ++mixer)
            top (kSlotFirstMixer20 + mixer, parameter, whole);
    }
    else if (in (key, 39, 56)) top (kSlotFirstMixer20, 4 * (key - 39) + 4, fullScale (x));
    else if (in (key, 57, 72))
    {
        // No single target can be converted into a pan position, so the entry that resolvePanning
        // worked out is stored here, under the id that was asked for.
        resolvePanning (key - 57, x, true, r);
        if (storeOwnEntries)
            setHostParameterMapValue (id, r.displayValue, r.displayType);
    }
    else if (in (key, 73, 88)) top (kSlotFirstMixer20 + 1, 4 * (key - 73) + 4, fullScale (x));
    else if (in (key, 89, 104)) top (kSlotFirstMixer20 + 2, 4 * (key - 89) + 4, fullScale (x));
    else if (in (key, 143, 190)) resolveMacro ((key - 143) % 16, (key - 143) / 16, x, r);
    else if (in (key, 287, 334)) resolveMacro ((key - 287) % 16, 3 + (key - 287) / 16, x, r);
    else if (in (key, 191, 238))
    {
        const int i = (key - 191) % 16, row = (key - 191) / 16; // 0 cutoff, 1 resonance, 2 type
        // Id 208 gives i = 1 and row = 1: the second half of the first filter, word 7 + 1 + 7 =
        // 15.
        top (kSlotFirstDualStereoFilter + i / 2, 7 + row + 7 * (i % 2), row < 2 ? fullScale (x) : toModuleValue (x * 2.0));
    }
    else if (in (key, 239, 286)) { /* no target and no display */ }
    else if (in (key, 335, 526)) resolveEffectParameterTarget ((key - 335) / 12, 0, (key - 335) % 12, x, r);
    else if (in (key, 527, 718)) resolveEffectParameterTarget ((key - 527) / 12, 1, (key - 527) % 12, x, r);
    else if (in (key, 719, 766))
    {
        const int which = (key - 719) / 12; // return 1, return 2, master 1, master 2
        // The returns have a slot each, while both masters share the third one and are told apart
        // by which % 2. So which = 3 becomes slot kFirstReturnSlot + 2, effect 1.
        resolveEffectParameterTarget (fx::kFirstReturnSlot + juce::jmin (which, 2), which % 2, (key - 719) % 12, x, r);
    }
    else if (in (key, 832, 835)) top (kSlotFirstTopEffect + key - 832, 11, whole);
    else if (in (key, 836, 867)) add ((key - 836) % 16 + 1, kSlotFirstDrumEffect + (key - 836) / 16, 11, whole);
    else if (in (key, 1010, 1489) || in (key, 1506, 1601))
    {
        // Six sample-layer settings per drum, six parameters 4-9 in blocks of 96 ids.
        const int block = key < 1506 ? (key - 1010) / 96 : 5;
        // The sixth block does not follow the first five directly (they end at 1489), so it needs
        // its own base, 1506.
        const int i = (key - (key < 1506 ? 1010 + 96 * block : 1506));
        // The layer runs fastest: id 1113 is block 1 with i = 7, which gives program 2, slot 33,
        // word 5.
        add (i / 6 + 1, 32 + i % 6, 4 + block, block == 0 ? whole : fullScale (x));
    }
    else if (in (key, 1602, 1633)) add ((key - 1602) % 16 + 1, 41, key < 1618 ? 11 : 12, whole);
    else if (in (key, 1735, 1750)) top (kSlotFirstMixer20, 4 * (key - 1735) + 7, whole);
    else ownDisplay (x, kDisplayPlain, true);
}

// Fills the first two targets directly with the gains of the drum's two Vcas. At p = 0 the left
// has full gain and the right none, at p = 1 the reverse, and at 0.5 both have 0.75 of full scale.
// Shaping keeps 0, 0.5 and 1 in place and moves 0.75 to about 0.89.
void HostParameterMap::resolvePanning (int drum, float x, bool shaped, Resolution& r) noexcept
{
    // The pan law: the two Vcas' gains are 1 - p² and 1 - (p - 1)², with the
    // host's position shaped by an arctangent so that the centre moves least.
    const double p = shaped ? 0.5 + 0.5 * std::atan (3.0 * (2.0 * x - 1.0)) / std::atan (3.0) : (double) x;
    auto& left = r.targets[0];
    auto& right = r.targets[1];
    for (auto* t : { &left, &right })
    {
        t->kind = ParameterTarget::kModuleParameter;
        t->program = (int16_t) (drum + 1);
        t->parameterIndex = 8;
    }
    left.moduleSlot = kSlotFirstVca;
    right.moduleSlot = kSlotFirstVca + 1;
    left.value = toModuleValue ((1.0 - p * p) * kModuleFullScale);
    right.value = toModuleValue ((1.0 - (p - 1.0) * (p - 1.0)) * kModuleFullScale);
    r.displayIndex = -1;
    // The entry shows the position after shaping, not the value the host sent.
    r.displayValue = (float) p;
    r.displayType = kDisplayPan;
}

// Ids 143-190 hold macros 0-2 and ids 287-334 macros 3-5, each macro with 16 drums in a row: id
// 160 is macro 1 of drum 1. Target i belongs to assignment i even when an earlier assignment
// drives nothing, so the display choice can index the targets directly.
void HostParameterMap::resolveMacro (int drum, int macro, float x, Resolution& r) noexcept
{
    int length = 0;
    // Assignments are read through blockOf, so a kernel resolution follows the kernel's own copy
    // of the block. For macro 2, assignment 1, the words start at 4 + 14 * 9 = 130.
    const int16_t* spec = blockOf (r, drum + 1, kSlotKRMProgSpec, length);
    if (spec != nullptr && length >= kMacroBlockWords)
        for (int i = 0; i < kAssignmentsPerMacro; ++i)
            resolveMacroAssignmentTarget (r, drum, spec + 4 + kMacroAssignmentWords * (kAssignmentsPerMacro * macro + i), x,
                                          r.targets[i]);

    // A stored or automated display choice outside the four assignments shows
    // none of them.
    const int shown = texts::truncate (handlerValue (kFirstMacroDisplayId + 6 * drum + macro));
    r.displayIndex = juce::isPositiveAndBelow (shown, kAssignmentsPerMacro) ? shown : -1;
}

// Resolves one 14-word assignment: kind 1 drives a module parameter, kind 2 a connection amount.
// Any other kind, or a module without a slot, leaves the target as it came in.
void HostParameterMap::resolveMacroAssignmentTarget (const Resolution& r, int drum, const int16_t* a, float x,
                                                     ParameterTarget& t) noexcept
{
    const int kind = a[0];
    const int first = moduleSlotIndex (a[2], a[3], a[4]);
    // Negative when the assignment runs downwards, which turns the macro's direction around
    // without a special case.
    const double range = (double) a[8] - (double) a[7];

    if (kind == 1 && first >= 0)
    {
        // From 20 to 100, x = 0.25 gives 40; from 100 to 20 it gives 80.
        int16_t value = toModuleValue (x * range + a[7]);
        const int parameter = a[5];
        if (a[3] == kModuleSampleOscillator && (parameter == 13 || parameter == 14))
        {
            // A choice among the n stored layers or cells: x picks one of n equal parts.
            int length = 0;
            const int16_t* block = blockOf (r, drum + 1, first, length);
            // Word 11 holds the count for parameter 13 and word 12 the count for parameter 14; a
            // block too short to hold the word counts as 0.
            const int countWord = parameter == 13 ? 11 : 12;
            const int n = block != nullptr && length > countWord ? block[countWord] : 0;
            // The assignment's own range is ignored here. With n = 3, x = 0.5 gives 1, while x =
            // 1.0 gives 3, one past the last choice, and is brought back to 2 below.
            value = n > 0 ? toModuleValue ((double) x * n) : (int16_t) 0; // no layers: the first
            if (n > 0 && value >= n)
                value = (int16_t) (n - 1);
        }
        t.kind = ParameterTarget::kModuleParameter;
        t.program = (int16_t) (drum + 1);
        t.value = value;
        t.moduleSlot = (int16_t) first;
        t.parameterIndex = (int16_t) parameter;
        return;
    }

    const int second = moduleSlotIndex (a[9], a[10], a[11]);
    // A connection needs both of its ends; if either module has no slot, the target is left
    // unfilled.
    if (kind == 2 && first >= 0 && second >= 0)
    {
        t.kind = ParameterTarget::kConnectionAmount;
        t.program = (int16_t) (drum + 1);
        t.value = toModuleValue (x * range + a[7]);
        t.moduleSlot = (int16_t) first;
        t.parameterIndex = a[12];
        t.secondModuleSlot = (int16_t) second;
        t.secondParameterIndex = a[13];
    }
}

// Finds where one of an effect's 12 controls lies in the Effect block, which depends on the type
// the block holds at that moment. Id 350 is 15 past 335: drum 1, first effect, control 3. Each
// early return leaves the targets as they were.
void HostParameterMap::resolveEffectParameterTarget (int slot, int effect, int control, float x, Resolution& r) noexcept
{
    const bool drum = slot < fx::kFirstReturnSlot;
    const int instance = drum ? effect : (slot == fx::kMasterSlot ? kMasterEffectInstance[effect] : kReturnEffectInstance[effect]);
    const int section = drum ? kSectionProgram : kSectionTop;
    const int moduleSlot = moduleSlotIndex (section, kModuleEffect, instance);
    if (moduleSlot < 0)
        return;
    int length = 0;
    const int16_t* block = blockOf (r, drum ? slot + 1 : 0, moduleSlot, length);
    // The type is read from word 11, so the block must have at least 12 words.
    if (block == nullptr || length <= 11)
        return;

    // The type is the high byte: a word of 0x0503 gives 5.
    const int type = ((uint16_t) block[11] >> 8) & 0xFF;
    const int word = fxControlParameterIndex (type, control);
    // A control the slot's effect type does not have drives nothing (it would
    // otherwise land on an unrelated word of the Effect block).
    if (word == fx::kNoWord)
        return;

    auto& t = r.targets[0];
    t.kind = ParameterTarget::kModuleParameter;
    t.program = (int16_t) (drum ? slot + 1 : 0);
    // The same x means a different word under another type, since the range belongs to the type
    // and control together.
    t.value = toModuleValue ((double) x * fxControlRange (type, control));
    t.moduleSlot = (int16_t) moduleSlot;
    t.parameterIndex = (int16_t) (fx::kControlWordOffset + word);
    r.displayIndex = 0;
}

//==============================================================================
bool HostParameterMap::convertTargetForDisplay (const ParameterTarget& target, float& displayValue, int& displayType) noexcept
{
    // Also catches ids that drove nothing: their display index stays 0 and points at a target that
    // ends the list.
    if (target.kind != ParameterTarget::kModuleParameter || target.endsList())
        return false;
    auto* chunk = mChunkManager.load (std::memory_order_acquire);
    const float* stored = chunk != nullptr ? chunk->getModuleValues (target.program, target.moduleSlot) : nullptr;
    if (stored == nullptr)
        return false;

    // The converter works on a scratch copy of the module's stored values.
    ModuleValueRecord record;
    // The record's first entry is value id 4, hence the shift; ids 0 to 3 are not copied.
    for (int id = 4; id < kModuleValueRecordWords; ++id)
        record.mValues[id - 4] = floatBits (stored[id]);
    const auto globals = ConverterGlobals::forSampleRate (mGlobals != nullptr ? mGlobals->mSampleRate : 44100.0f);
    ParameterUpdate update;
    if (! updateModuleParameter (getSlotModuleType (target.moduleSlot), target.value, target.parameterIndex, update, record, globals))
        return false;
    // Value and type are replaced separately, each just when the converter supplied it, so the
    // caller must set both beforehand.
    if (update.mHasDisplayValue)
        displayValue = update.mDisplayValue;
    if (update.mHasDisplayKind)
        displayType = update.mDisplayKind;
    return true;
}

bool HostParameterMap::getModuleValueForHostParameter (int id, float x, float& displayValue, int& displayType) noexcept
{
    ParameterTarget targets[kMaxParameterTargets];
    Resolution r { targets };
    // Stores no entries, so asking for the text of a trial value does not change what the id
    // currently shows.
    resolve (id, x, r, false);
    displayValue = x;
    displayType = r.displayType >= 0 ? r.displayType : kDisplayNumber;
    if (r.displayIndex < 0)
        return false;
    return convertTargetForDisplay (targets[r.displayIndex], displayValue, displayType);
}

// Rebuilds the entries by resolving against the stored images, so the new blocks and handler
// values must be in place before the call.
void HostParameterMap::refreshDisplayEntries() noexcept
{
    for (int id = 0; id < KRMParameterIds::kMainCount; ++id)
    {
        float v = 0.0f;
        int type = kDisplayNumber;
        // The answer is not needed: when nothing can be converted, v and type hold the fallback
        // that should be stored.
        getModuleValueForHostParameter (id, handlerValue (id), v, type);
        setHostParameterMapValue (id, v, type);
    }
    setCurrentDrum (KRMParameterIds::currentDrumFromValue (handlerValue (KRMParameterIds::kCurrentDrum)));
}

//==============================================================================
juce::String HostParameterMap::getParameterName (int id)
{
    auto* chunk = mChunkManager.load (std::memory_order_acquire);
    auto* handler = chunk != nullptr ? chunk->getParameterHandler() : nullptr;
    return handler != nullptr ? handler->getParameterName (id) : juce::String();
}

bool HostParameterMap::getParameterNameChars (int id, char* buffer, int& length)
{
    auto* chunk = mChunkManager.load (std::memory_order_acquire);
    auto* handler = chunk != nullptr ? chunk->getParameterHandler() : nullptr;
    if (handler == nullptr)
    {
        if (buffer != nullptr && length > 0)
            buffer[0] = 0;
        // The length is the buffer's size on the way in; 0 on the way out goes with the empty
        // string written above.
        length = 0;
        return false;
    }
    return handler->getParameterNameChars (id, buffer, length);
}

juce::String HostParameterMap::getParameterText (int id)
{
    if (! KRMParameterIds::isValid (id))
        return {};
    // Uses the entry last stored, without resolving again. The text source lets the formatter look
    // up other parameters' values and pattern lengths.
    const auto entry = getDisplayEntry (id);
    return parameterTextOfDisplay (id, entry.value, entry.type, mTextSource);
}

juce::String HostParameterMap::getParameterTextForValue (int id, float value)
{
    float v = 0.0f;
    int type = kDisplayNumber;
    // Unlike getParameterText, this converts the given value afresh and leaves the stored entry
    // alone.
    if (! getModuleValueForHostParameter (id, value, v, type))
        return {};
    return formatParameterValue (type, v);
}

int HostParameterMap::TextSource::getPatternLength (int bank, int pattern) const
{
    auto* chunk = map.mChunkManager.load (std::memory_order_acquire);
    return chunk != nullptr ? chunk->getPatternLength (bank, pattern) : 0;
}

//==============================================================================
KRMParameterHandler* KRMChunkManagerAccess::getParameterHandler() { return mChunk.getParameterHandler(); }

const int16_t* KRMChunkManagerAccess::getProgramModuleBlock (int drum, int slot)
{
    // The drum counts from 0 here, while the chunk manager's program presets take drum + 1.
    auto* program = mChunk.getProgramPreset (drum + 1);
    int length = 0;
    return program != nullptr ? program->getModuleBlock (slot, length) : nullptr;
}

const int16_t* KRMChunkManagerAccess::getTopModuleBlock (int slot)
{
    // The length is checked first so that a slot without a block in the top program answers null,
    // as the interface promises.
    return KRMProjectPreset::getModuleBlockLength (slot) > 0 ? mChunk.getProjectPreset().getModuleBlock (slot) : nullptr;
}

const float* KRMChunkManagerAccess::getModuleValues (int program, int slot)
{
    return mChunk.getModuleValues (program, slot);
}

int KRMChunkManagerAccess::getPatternLength (int bank, int pattern)
{
    // The range check must come before the casts: bank 256 would become 0 as a uint8_t and read
    // another bank's pattern.
    if (! juce::isPositiveAndBelow (bank, 4) || ! juce::isPositiveAndBelow (pattern, 16))
        return 0;
    return mChunk.getPatternStore().getPatternLength ((uint8_t) bank, (uint8_t) pattern);
}

} // namespace VELTRUM
