#pragma once
// A drum voice's modules built through the module runtime as a program builds
// them: real pools, the default blocks through the converters into value
// records, port signals attached where a connection reads them, and the
// inputs of each module listed as the program lists them.

#include "engine/model/ParameterBlocks.h"
#include "engine/model/ProgramLayout.h"
#include "engine/runtime/KernelGlobals.h"
#include "engine/runtime/ModuleRoutines.h"
#include "engine/runtime/ModuleRuntime.h"

#include <array>
#include <deque>
#include <memory>
#include <vector>

namespace dsptest
{
using namespace VELTRUM;

struct VoiceModule
{
    int slot = 0;
    int type = 0;
    ModuleHeader* module = nullptr;
    ModuleValueRecord record;
    std::array<int16_t, 400> block {};
    // Inputs as the program hands them over, sorted by input.
    std::vector<ModuleConnection> connections;
    std::vector<Signal*> sources;
    std::vector<int32_t> counts;
};

class VoiceFixture
{
public:
    explicit VoiceFixture (float sampleRate = 44100.0f)
    {
        globals.setSampleRate (sampleRate);
        ready = createModulePools (pools);
    }
    ~VoiceFixture()
    {
        clear();
        destroyModulePools (pools);
    }

    /** Gives every module back to its pool and drops the attached signals. */
    void clear()
    {
        for (auto& m : modules)
            if (m->module != nullptr)
                releaseModule (pools, m->module);
        modules.clear();
        audio.clear();
        control.clear();
    }

    /** A module of the slot's type with its default block, word `word` optionally set to `value`. */
    VoiceModule& add (int slot, int word = -1, int value = 0)
    {
        auto m = std::make_unique<VoiceModule>();
        m->slot = slot;
        m->type = getSlotModuleType (slot);
        initModuleBlockByType (m->block.data(), m->type, moduleInstanceOfSlot (slot), moduleSectionOfSlot (slot));
        if (word >= 0)
            m->block[(size_t) word] = (int16_t) value;
        initModuleInstanceRecord (m->record.mHeader, 1, slot, &globals);
        loadModuleParameters (m->type, m->block.data(), getModuleBlockLength (m->block.data()), m->record,
                              ConverterGlobals::forSampleRate (globals.mSampleRate));
        m->module = allocateModuleOfType (pools, m->type);
        if (m->module != nullptr)
            initModuleByType (*m->module, m->type, &m->record, 0, &globals);
        m->counts.assign ((size_t) slotInputCount (slot), 0);
        modules.push_back (std::move (m));
        return *modules.back();
    }

    /** An output port's signal, attached on first use (as a reading connection attaches it). */
    Signal* output (VoiceModule& m, int port)
    {
        Signal** ports = getModuleOutputs (*m.module);
        if (ports == nullptr)
            return nullptr;
        Signal*& p = ports[port];
        if (p == nullptr || p == &pools.zeroSignal)
        {
            if (isAudioSignalKind (getModuleOutputKind (m.type, port)))
                p = &audio.emplace_back();
            else
                p = &control.emplace_back();
        }
        return p;
    }

    /** Connects a source signal into input `input` of `m` (inputs must be connected in input order). */
    void connect (VoiceModule& m, int input, Signal* source, int sourceSlot, int sourceOutput, int amount = 16256,
                  int mode = 1)
    {
        ModuleConnection c;
        c.pack (0, sourceSlot, sourceOutput, 0, m.slot, input, amount, 0, mode, 0);
        m.connections.push_back (c);
        m.sources.push_back (source);
        ++m.counts[(size_t) input];
    }

    void connect (VoiceModule& m, int input, VoiceModule& from, int port, int amount = 16256, int mode = 1)
    {
        connect (m, input, output (from, port), from.slot, port, amount, mode);
    }

    void process (VoiceModule& m, float* left = nullptr, float* right = nullptr)
    {
        ModuleInputs in;
        if (! m.connections.empty())
        {
            in.connections = m.connections.data();
            in.sources = m.sources.data();
            in.inputCounts = m.counts.data();
        }
        in.voiceOutput[0] = left;
        in.voiceOutput[1] = right;
        processModuleByType (*m.module, in);
    }

    KRMKernelGlobals globals;
    ModulePools pools;
    bool ready = false;
    std::vector<std::unique_ptr<VoiceModule>> modules;
    // Stable addresses: signals are never moved once attached.
    std::deque<AudioSignal> audio;
    std::deque<ControlSignal> control;
};
} // namespace dsptest
