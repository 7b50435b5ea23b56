// The voice pass: each voice's modules run in passes by type, and the filter
// and VCA passes of all voices of a block run together, so that the plain
// ladders and the VCAs of different voices run side by side. Voices share no state their modules
// write, so a voice's bytes do not depend on which voices render beside it.

#include "engine/runtime/Voices.h"

#include "engine/dsp/Filter.h"
#include "engine/dsp/LadderLanes.h"
#include "engine/dsp/Vca.h"
#include "engine/dsp/VcaLanes.h"
#include "engine/runtime/KernelGlobals.h"
#include "engine/runtime/ModuleRoutines.h"
#include "engine/runtime/Program.h"
#include "engine/runtime/StageClock.h"

#include <new>

namespace VELTRUM
{
namespace
{
// The modules run in passes by type (keyboards, envelopes, LFOs and CV
// modulators, oscillators, filters, the rest, the VCAs), each pass in run
// order.
enum Pass : int { kKeyboardPass, kEnvelopePass, kControlPass, kOscillatorPass, kFilterPass, kOtherPass, kVcaPass, kPasses };
static_assert (kKeyboardPass == StageClock::kKeyboards && kFilterPass == StageClock::kVoiceFilters
                   && kVcaPass == StageClock::kVcas,
               "a pass is timed as the stage of its number");

StageClock* clockOf (const Voice& voice) noexcept
{
    return voice.globals != nullptr ? voice.globals->mStageClock : nullptr;
}

Pass passOf (int type) noexcept
{
    switch (type)
    {
        case kModuleKeyboard: return kKeyboardPass;
        case kModuleEnvelope: return kEnvelopePass;
        case kModuleLfo:
        case kModuleCVModulator: return kControlPass;
        case kModuleOscillator: return kOscillatorPass;
        case kModuleFilter: return kFilterPass;
        case kModuleVca: return kVcaPass;
        default: return kOtherPass;
    }
}

/** One voice's block while it is rendered. */
struct VoiceRun
{
    Voice* voice = nullptr;
    float* const (*outputPairs)[2] = nullptr;
    int state = 0;
    bool rendering = false; ///< false once it is done (not rendered, or failed)
    bool envelopeActive = false;
    int result = 0;
    int8_t passSlots[kPasses][kMaxVoiceModules]; ///< the first passCount[p] of pass p are set
    int passCount[kPasses] = {};

    // Made for every block: the slot table is left unset rather than cleared,
    // as only what begin() sorts into it is read.
    VoiceRun() noexcept {}
    VoiceRun (Voice* v, float* const (*pairs)[2]) noexcept : voice (v), outputPairs (pairs) {}

    /** Reads and clears the module-failure word; a failure ends the voice's block with -1. */
    bool moduleSucceeded() noexcept
    {
        KernelGlobals* globals = voice->globals;
        if (globals == nullptr || globals->mModuleFailure == 0)
            return true;
        globals->mModuleFailure = 0;
        rendering = false;
        result = -1;
        return false;
    }

    bool run (int slot, const ModuleInputs& in) noexcept
    {
        processModuleByType (*voice->modules[slot], in);
        return moduleSucceeded();
    }

    /** The passes before the filters. */
    void begin() noexcept
    {
        state = voice->state();
        if (state == Voice::kSettingUp || state == Voice::kReady || voice->program == nullptr)
            return;
        rendering = true;
        if (voice->globals != nullptr)
            voice->globals->mModuleFailure = 0;
        ++voice->blocksRendered;

        // One walk of the run order sorts the modules into their passes; a module
        // whose outputs go nowhere is left out, but for the VCAs, which feed the
        // voice's output pairs and have no graph outputs.
        const Program& program = *voice->program;
        const int count = program.manager().getVoiceModuleCount();
        for (int p = 0; p < count; ++p)
        {
            const int slot = program.manager().getRunOrderSlot (p);
            if (slot < 0 || slot >= kMaxVoiceModules || voice->modules[slot] == nullptr)
                continue;
            const int pass = passOf (getSlotModuleType (slot));
            if ((pass != kVcaPass && program.outgoingCount (slot) < 1) || passCount[pass] >= kMaxVoiceModules)
                continue;
            passSlots[pass][passCount[pass]++] = (int8_t) slot;
        }
        runPasses (kKeyboardPass, kFilterPass);
    }

    void runPasses (int first, int end) noexcept
    {
        for (int pass = first; pass < end; ++pass)
        {
            const StageTimer timer (clockOf (*voice), pass);
            for (int k = 0; k < passCount[pass]; ++k)
            {
                const int slot = passSlots[pass][k];
                if (! run (slot, voice->program->inputsOf (slot, voice->links)))
                    return;
                if (pass == kEnvelopePass && isEnvelopeActive (*voice->modules[slot]))
                    envelopeActive = true;
            }
        }
    }

    /** The voice's state for the next block, once its modules have run. */
    void finish() noexcept
    {
        if (! rendering)
            return;
        switch (state)
        {
            case Voice::kGateOpened: voice->setState (Voice::kSounding); break;
            case Voice::kGateClosed: voice->setState (Voice::kReleasing); break;
            case Voice::kLegatoWaiting: voice->setState (Voice::kLegatoHandedOn); break;
            default:
                if (voice->autoRelease() && ! envelopeActive)
                    voice->setState (Voice::kReleasing);
                break;
        }
        if (voice->state() == Voice::kReleasing && ! envelopeActive)
        {
            voice->setState (Voice::kFinished);
            voice->blocksRendered = 0;
        }
    }
};

/** The VCA pass of every voice, the VCAs' recursions side by side; each VCA
    then adds its block to its output pair in voice and run order. */
void runVcaPasses (VoiceRun* runs, int count) noexcept
{
    constexpr int kMaxVcas = kVoiceCount * 4; // the layout's four VCA slots per voice
    VcaLaneJob lanes[kMaxVcas];
    ModuleHeader* owners[kMaxVcas];
    int laneCount = 0;
    for (int v = 0; v < count; ++v)
    {
        VoiceRun& r = runs[v];
        if (! r.rendering)
            continue;
        Program& program = *r.voice->program;
        for (int k = 0; k < r.passCount[kVcaPass]; ++k)
        {
            const int slot = r.passSlots[kVcaPass][k];
            ModuleHeader& vca = *r.voice->modules[slot];
            ModuleInputs in = program.inputsOf (slot, r.voice->links);
            const int pair = getRecordInstance (program.record (slot).mHeader) & 1;
            in.voiceOutput[0] = r.outputPairs[pair][0];
            in.voiceOutput[1] = r.outputPairs[pair][1];
            if (r.state == Voice::kLegatoWaiting)
                vca.setGateCommand (2);
            if (laneCount == kMaxVcas)
                processModuleByType (vca, in);
            else if (beginVcaModuleLane (vca, in, lanes[laneCount]))
                owners[laneCount++] = &vca;
        }
    }
    runVcaLanes (lanes, laneCount);
    for (int k = 0; k < laneCount; ++k)
        finishVcaModuleLane (*owners[k], lanes[k]);
}

/** The filter pass of every voice: round k runs each voice's k-th filter (a
    voice's filters may feed each other in run order, other voices' never do),
    the plain ladders of the round side by side. */
void runFilterPasses (VoiceRun* runs, int count) noexcept
{
    for (int round = 0; round < kMaxVoiceModules; ++round)
    {
        LadderLaneJob lanes[kVoiceCount];
        ModuleHeader* owners[kVoiceCount];
        int laneCount = 0;
        bool any = false;
        for (int v = 0; v < count; ++v)
        {
            VoiceRun& r = runs[v];
            if (! r.rendering || r.passCount[kFilterPass] <= round)
                continue;
            any = true;
            const int slot = r.passSlots[kFilterPass][round];
            ModuleHeader& filter = *r.voice->modules[slot];
            const int begun = beginFilterModuleLane (filter, r.voice->program->inputsOf (slot, r.voice->links),
                                                     lanes[laneCount]);
            if (r.moduleSucceeded() && begun == 1)
                owners[laneCount++] = &filter;
        }
        if (! any)
            return;
        if (laneCount > 0)
            runLadderLanes (lanes, laneCount);
        for (int k = 0; k < laneCount; ++k)
            finishFilterModuleLane (*owners[k], lanes[k]);
    }
}
} // namespace

void renderVoices (Voice* const* voices, float* const (*const* outputPairs)[2], int count, int* results) noexcept
{
    VoiceRun runs[kVoiceCount];
    for (int done = 0; done < count; done += kVoiceCount)
    {
        const int n = count - done < kVoiceCount ? count - done : kVoiceCount;
        for (int v = 0; v < n; ++v)
        {
            new (&runs[v]) VoiceRun (voices[done + v], outputPairs[done + v]);
            runs[v].begin();
        }
        {
            const StageTimer timer (n > 0 ? clockOf (*runs[0].voice) : nullptr, StageClock::kVoiceFilters);
            runFilterPasses (runs, n);
        }
        for (int v = 0; v < n; ++v)
            if (runs[v].rendering)
                runs[v].runPasses (kOtherPass, kVcaPass);
        {
            const StageTimer timer (n > 0 ? clockOf (*runs[0].voice) : nullptr, StageClock::kVcas);
            runVcaPasses (runs, n);
        }
        for (int v = 0; v < n; ++v)
        {
            runs[v].finish();
            results[done + v] = runs[v].result;
        }
    }
}

int renderVoice (Voice& voice, float* const (*outputPairs)[2]) noexcept
{
    Voice* v = &voice;
    int result = 0;
    renderVoices (&v, &outputPairs, 1, &result);
    return result;
}

} // namespace VELTRUM
