// The voice pass: each voice's modules run in passes by type, as its program's
// run list sorts them, and the filter and VCA passes of all voices of a block
// run together, so that the plain ladders and the VCAs of different voices run
// side by side. Voices share no state their modules write, so a voice's bytes
// do not depend on which voices render beside it.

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
#include <type_traits>

namespace VELTRUM
{
namespace
{
static_assert ((int) kKeyboardPass == (int) StageClock::kKeyboards && (int) kFilterPass == (int) StageClock::kVoiceFilters
                   && (int) kVcaPass == (int) StageClock::kVcas,
               "a pass is timed as the stage of its number");

StageClock* clockOf (const Voice& voice) noexcept
{
    return voice.globals != nullptr ? voice.globals->mStageClock : nullptr;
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
    const VoiceRunList* list = nullptr; ///< the program's passes
    const VoiceRunEntry* nextFilter = nullptr; ///< the filter pass's next entry, while the filters run in rounds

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

    bool run (ModuleHeader& module, const ModuleInputs& in) noexcept
    {
        processModuleByType (module, in);
        return moduleSucceeded();
    }

    /** The voice's next filter of the filter pass (a slot the voice holds no module
        of is passed over), or null after its last. */
    const VoiceRunEntry* takeNextFilter() noexcept
    {
        const VoiceRunEntry* end = list->end (kFilterPass);
        while (nextFilter != end && voice->modules[nextFilter->slot] == nullptr)
            ++nextFilter;
        return nextFilter != end ? nextFilter++ : nullptr;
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

        // The program values every module of the voice reads: read once per
        // program for the pass, and given up when the pass ends.
        Program& program = *voice->program;
        if (voice->globals != nullptr && program.heldVoiceValues (voice->globals) == nullptr)
            program.holdVoiceValues (readProgramVoiceValues (program, voice->globals), voice->globals);
        list = &program.voiceRunList();
        nextFilter = list->begin (kFilterPass);
        runPasses (kKeyboardPass, kFilterPass);
    }

    void runPasses (int first, int end) noexcept
    {
        for (int pass = first; pass < end; ++pass)
        {
            const StageTimer timer (clockOf (*voice), pass);
            for (const VoiceRunEntry* e = list->begin (pass); e != list->end (pass); ++e)
            {
                ModuleHeader* module = voice->modules[e->slot];
                if (module == nullptr)
                    continue;
                if (! run (*module, e->inputs (voice->links)))
                    return;
                if (pass == kEnvelopePass && isEnvelopeActive (*module))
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
    // Room for every lane, each job made fresh where a VCA takes it: a block
    // then clears the dozen lanes that sound, not all 64 (12 KB).
    alignas (VcaLaneJob) unsigned char laneRoom[kMaxVcas * sizeof (VcaLaneJob)];
    VcaLaneJob* const lanes = reinterpret_cast<VcaLaneJob*> (laneRoom);
    static_assert (std::is_trivially_destructible_v<VcaLaneJob>, "a lane made in place needs no destruction");
    ModuleHeader* owners[kMaxVcas];
    int laneCount = 0;
    for (int v = 0; v < count; ++v)
    {
        VoiceRun& r = runs[v];
        if (! r.rendering)
            continue;
        for (const VoiceRunEntry* e = r.list->begin (kVcaPass); e != r.list->end (kVcaPass); ++e)
        {
            if (r.voice->modules[e->slot] == nullptr)
                continue;
            ModuleHeader& vca = *r.voice->modules[e->slot];
            ModuleInputs in = e->inputs (r.voice->links);
            const int pair = e->outputPair;
            in.voiceOutput[0] = r.outputPairs[pair][0];
            in.voiceOutput[1] = r.outputPairs[pair][1];
            if (r.state == Voice::kLegatoWaiting)
                vca.setGateCommand (2);
            if (laneCount == kMaxVcas)
                processModuleByType (vca, in);
            else if (beginVcaModuleLane (vca, in, *new (&lanes[laneCount]) VcaLaneJob))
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
            const VoiceRunEntry* e = r.rendering ? r.takeNextFilter() : nullptr;
            if (e == nullptr)
                continue;
            any = true;
            ModuleHeader& filter = *r.voice->modules[e->slot];
            const int begun = beginFilterModuleLane (filter, e->inputs (r.voice->links), lanes[laneCount]);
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
        for (int v = 0; v < n; ++v)
            if (runs[v].list != nullptr) // begun, so its program holds its values
                runs[v].voice->program->releaseVoiceValues();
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
