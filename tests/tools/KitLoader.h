// Loads a stored kit into a real kernel, as a kit load does: the project's
// top blocks and each drum program's blocks and connections go through the
// command proxy, the parameter values reach the kernel through its parameter
// reader, and the hi-hat pairs follow the drums' kinds.
//
// Free of any test framework, so that the kit tests (through KitPlayer) and
// the benchmarks load a kit the same way; a failure is returned as its reason.
// Users link krm_factory (the factory kits are built by its code).
#pragma once

#include "tests/kernel/ProgramCommands.h"

#include "engine/model/ProgramLayout.h"
#include "kernel/KRMParameterIds.h"
#include "kernel/StepSequencerPlayer.h"
#include "plugin/KRMParameterHandler.h"
#include "plugin/KRMPresetChunkManager.h"
#include "presets/KRMPreset.h"
#include "tools/factory/FactoryLibrary.h"
#include "tools/factory/KitBuilder.h"

#include <functional>

#include <string>
#include <vector>

namespace VELTRUM
{
namespace test
{
class KitLoader
{
public:
    explicit KitLoader (const char* resourceFolder) : wired (resourceFolder) {}

    bool ready() const { return wired.kernel != nullptr; }

    // Sends the whole stored kit to the kernel; the drums' kinds and
    // generators come from the preset's drum attributes. Empty, or what failed.
    std::string load (KRMPresetChunkManager& chunk, const KRMPreset& preset)
    {
        if (! ready())
            return "no kernel";
        auto* handler = chunk.getParameterHandler();
        if (handler == nullptr)
            return "the chunk manager has no parameter handler";
        for (int id = 0; id < KRMParameterIds::kCount; ++id)
            wired.parameters.values[id] = handler->getParameter (id);
        for (int d = 0; d < KRMPreset::kNumDrums; ++d)
        {
            const auto generator = preset.getDrumAttribute (d, krmattr::kGenerator);
            wired.parameters.values[KRMParameterIds::kDrumKindFirst + d] = (float) preset.getDrumAttribute (d, "Drum").getIntValue();
            wired.parameters.values[KRMParameterIds::kGeneratorFirst + d] =
                generator == krmattr::kSample ? 3.0f : generator == krmattr::kPhysicalModel ? 2.0f : 1.0f;
        }

        std::string problem;
        auto& project = chunk.getProjectPreset();
        for (int slot = kFirstTopSectionSlot; slot < kProgramSlotCount && problem.empty(); ++slot)
            if (slot != kSlotTopFakeDestination && project.getModuleBlock (slot) != nullptr)
                problem = send (0, project.getModuleBlock (slot));
        if (! problem.empty())
            return problem;
        // The master filter's bypass is no word of its block: a load sets it from
        // the kit's value, as here.
        wired.kernel->applyModuleParameter (0, kSlotMasterFilter, 11,
                                            handler->getParameter (KRMParameterIds::kMasterFilterBypass) >= 0.5f ? 1 : 0,
                                            nullptr, nullptr);
        render (2);

        for (int d = 0; d < KRMPresetChunkManager::kNumPrograms && problem.empty(); ++d)
            problem = loadProgram (*chunk.getProgramPreset (d + 1), d);
        if (problem.empty())
            problem = sendHiHatPairs();
        render (4);
        return problem;
    }

    // The factory's analog start-up kit, built in memory by the generator's
    // own code (changed by `adjust` when given) and loaded. Empty, or what failed.
    std::string loadAnalogKit (const std::function<void (factory::KitBuilder&)>& adjust = {})
    {
        factory::KitBuilder kit (factory::kAnalogKit.name, factory::kAnalogKit.id, KRMProgramPreset::kGeneratorAnalog);
        factory::buildAnalogKit (kit);
        if (adjust)
            adjust (kit);
        const auto preset = kit.makePreset (platform::processTempFolder().getChildFile ("analog-kit.dat"));
        return load (kit.chunk(), *preset);
    }

    // Every track hits on every step of bank 0's first pattern, velocities
    // varied so that the voices differ, and the sequencer plays (120 BPM, no roller).
    void playEveryStep()
    {
        for (int t = 0; t < 16; ++t)
            for (int s = 0; s < 16; ++s)
                wired.store.setStepOn (0, 0, (uint8_t) s, (uint8_t) t, (uint8_t) (70 + (t * 7 + s * 13) % 57));
        auto& values = wired.parameters.values;
        values[StepSequencerPlayer::kRollerOff] = 1.0f;
        values[StepSequencerPlayer::kTempoNudge] = 1.0f;
        values[KRMParameterIds::kPlayState] = 1.0f;
        wired.kernel->setParameter (KRMParameterIds::kPlayState, 1.0f, false);
    }

    void render (int blocks) { wired.render (blocks); }

    WiredKernel wired;

private:
    std::string send (int program, const int16_t* block)
    {
        for (int tries = 0; ! sendModuleBlock (*wired.kernel->getProxy(), program, block); ++tries)
        {
            if (tries >= 100)
                return "the kernel's command queue does not drain";
            render (1);
        }
        return {};
    }

    std::string renderUntil (int drum, int lifeState)
    {
        for (int i = 0; i < 100 && wired.kernel->commandParser().programLifeState (drum) != lifeState; ++i)
            render (1);
        if (wired.kernel->commandParser().programLifeState (drum) != lifeState)
            return "drum " + std::to_string (drum) + " does not reach life state " + std::to_string (lifeState);
        return {};
    }

    std::string loadProgram (KRMProgramPreset& program, int d)
    {
        auto& proxy = *wired.kernel->getProxy();
        if (! proxy.sendProgramStop (d + 1))
            return "drum " + std::to_string (d) + ": the stop is refused";
        auto problem = renderUntil (d, KRMCommandParser::kLifeWaitLoaded);
        for (int slot = 0; slot < kDrumProgramSlotCount && problem.empty(); ++slot)
        {
            if (slot == kSlotConnections || slot == kSlotFakeSource || slot == kSlotFakeDestination
                || slot == kSlotFloatingCoords)
                continue;
            int length = 0;
            const int16_t* block = program.getModuleBlock (slot, length);
            if (block == nullptr || length <= 0 || (slot < kFirstProgramSectionSlot && block[3] == -1))
                continue;
            problem = send (d + 1, block);
        }
        if (! problem.empty())
            return problem;
        if (! sendConnectionBlock (proxy, d + 1, program.getConnectionList(), program.getNumConnections()))
            return "drum " + std::to_string (d) + ": the connections are refused";
        render (1);
        // The module-data command keeps word 4 of the block it overwrites: the header's play mode.
        int length = 0;
        wired.kernel->drumProgram (d).manager().getSlotBlock (kSlotProgramHeader)[4] =
            program.getModuleBlock (kSlotProgramHeader, length)[4];
        if (! proxy.sendProgramStart (d + 1))
            return "drum " + std::to_string (d) + ": the start is refused";
        return renderUntil (d, KRMCommandParser::kLifeRunning);
    }

    // Closed hats (kind 3) paired with open hats (kind 4), as the UI event manager pairs them.
    std::string sendHiHatPairs()
    {
        std::vector<uint16_t> pairs;
        std::vector<bool> paired (16, false);
        auto kind = [this] (int d) { return (int) wired.parameters.values[KRMParameterIds::kDrumKindFirst + d]; };
        for (int i = 0; i < 16; ++i)
            for (int j = 0; j < 16 && kind (i) == 3 && ! paired[(size_t) i]; ++j)
                if (kind (j) == 4 && ! paired[(size_t) j])
                {
                    pairs.push_back ((uint16_t) (i | j << 8));
                    paired[(size_t) i] = paired[(size_t) j] = true;
                }
        KernelCommandSlot slot;
        if (! AudioKernelProxy::makeHiHatPairs (slot, pairs.data(), (int) pairs.size())
            || ! wired.kernel->getProxy()->sendGuiCommand (slot))
            return "the hi-hat pairs are refused";
        return {};
    }
};

} // namespace test
} // namespace VELTRUM
