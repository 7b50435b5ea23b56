// A module of one type in the pools a kernel gives its modules, with its
// value record loaded from a parameter block through the type's converter,
// hand-made output signals and a list of input connections: enough to run a
// type through the module dispatch block by block.
#pragma once

#include "DspMeasures.h"

#include "engine/dsp/DspCommon.h"
#include "engine/model/ParameterBlocks.h"
#include "engine/model/ProgramLayout.h"
#include "engine/runtime/KernelGlobals.h"
#include "engine/runtime/KernelMemory.h"
#include "engine/runtime/ModuleRoutines.h"
#include "engine/runtime/ModuleRuntime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

namespace krmtest
{
using namespace VELTRUM;

/** What a kernel hands its modules through the globals, at 44.1 kHz: the six
    module pools, the signal pools and the scratch buffer (no long buffers:
    the effects run in EffectRig). One for a whole test program, as a kernel
    would be. */
struct ModuleContext
{
    KRMKernelGlobals globals;
    ModulePools pools;
    SignalPools signals;
    bool ready = false;

    ModuleContext()
    {
        ready = createModulePools (pools) && allocateAlignedBuffer (globals.mScratch);
        signals.reset();
        globals.mModulePools = &pools;
        globals.mSignalPools = &signals;
        globals.setSampleRate (44100.0);
    }
    ~ModuleContext() { destroyModulePools (pools); }
    ModuleContext (const ModuleContext&) = delete;
    ModuleContext& operator= (const ModuleContext&) = delete;
};

inline ModuleContext& sharedContext()
{
    static ModuleContext context;
    return context;
}

/** The layout slot of a type's instance in a drum program (voice section first), -1 when none. */
inline int slotOf (int type, int instance = 0)
{
    for (int section : { kSectionVoice, kSectionProgram })
    {
        const int slot = moduleSlotIndex (section, type, instance);
        if (slot >= 0)
            return slot;
    }
    return -1;
}

/** The connections into a module, kept in input order as the program hands them over. */
struct InputList
{
    std::vector<ModuleConnection> connections;
    std::vector<Signal*> sources;
    std::vector<int32_t> counts = std::vector<int32_t> (16, 0);

    /** A connection into input j from `source`, with an amount (16256 = 1.0) and a mode
        (1 reads the values without the source's offset). */
    InputList& add (int j, Signal* source, int amount = 16256, int mode = 1)
    {
        ModuleConnection c;
        c.pack (0, 0, 0, 0, 0, j, amount, 0, mode, 0);
        int at = 0;
        for (int i = 0; i <= j; ++i)
            at += counts[(size_t) i];
        connections.insert (connections.begin() + at, c);
        sources.insert (sources.begin() + at, source);
        ++counts[(size_t) j];
        return *this;
    }

    ModuleInputs get() const
    {
        ModuleInputs in;
        if (! connections.empty())
        {
            in.connections = connections.data();
            in.sources = sources.data();
            in.inputCounts = counts.data();
        }
        return in;
    }
};

struct ModuleRig
{
    ModuleContext& context = sharedContext();
    ModuleValueRecord record;
    ModuleHeader* module = nullptr;
    int type;
    std::vector<std::unique_ptr<AudioSignal>> audioOutputs;
    std::vector<std::unique_ptr<ControlSignal>> controlOutputs;

    /** A module of `type` in layout slot `slot` of voice `voice`, its block at the type's
        defaults with `words` replaced. */
    ModuleRig (int moduleType, int slot, int voice = 0, const std::vector<std::pair<int, int>>& words = {})
        : type (moduleType)
    {
        if (! context.ready)
        {
            ADD_FAILURE() << "the module pools or the scratch buffer could not be had";
            return;
        }
        std::vector<int16_t> block ((size_t) moduleParameterBlockCapacity (type) + 8, 0);
        initModuleBlockByType (block.data(), type, moduleInstanceOfSlot (slot), moduleSectionOfSlot (slot));
        for (const auto& w : words)
            block[(size_t) w.first] = (int16_t) w.second;
        initModuleInstanceRecord (record.mHeader, 3, slot, &context.globals);
        loadModuleParameters (type, block.data(), (int) block.size(), record,
                              ConverterGlobals::forSampleRate (context.globals.mSampleRate));
        module = allocateModuleOfType (context.pools, type);
        if (module == nullptr)
            return;
        // every output is read by someone: it gets a signal of its own
        Signal** ports = getModuleOutputs (*module);
        for (int n = 0; ports != nullptr && n < getModuleOutputCount (type); ++n)
        {
            if (isAudioSignalKind (getModuleOutputKind (type, n)))
            {
                audioOutputs.push_back (std::make_unique<AudioSignal>());
                audioOutputs.back()->flags |= Signal::kPooledBit;
                ports[n] = audioOutputs.back().get();
            }
            else
            {
                controlOutputs.push_back (std::make_unique<ControlSignal>());
                controlOutputs.back()->flags |= Signal::kPooledBit;
                ports[n] = controlOutputs.back().get();
            }
        }
        initModuleByType (*module, type, &record, voice, &context.globals);
    }

    ~ModuleRig()
    {
        if (module != nullptr)
        {
            // The rig's signals are not the pools': take them off the ports before teardown.
            Signal** ports = getModuleOutputs (*module);
            for (int n = 0; ports != nullptr && n < getModuleOutputCount (type); ++n)
                ports[n] = nullptr;
            destroyModule (*module, context.pools, context.signals);
            releaseModule (context.pools, module);
        }
    }

    ValueRecordRef values() { return ValueRecordRef (record); }
    void process (const InputList& inputs) { processModuleByType (*module, inputs.get()); }
    Signal& output (int n) { return *getModuleOutput (*module, n); }
    float* audio (int n) { return output (n).values; }
    /** Renders `blocks` blocks and gathers output n. */
    std::vector<float> render (const InputList& inputs, int blocks, int n = 0)
    {
        std::vector<float> out;
        for (int b = 0; b < blocks; ++b)
        {
            process (inputs);
            out.insert (out.end(), audio (n), audio (n) + 32);
        }
        return out;
    }
};

/** An audio signal holding one block of samples. */
inline std::unique_ptr<AudioSignal> audioSignal (float value = 0.0f)
{
    auto s = std::make_unique<AudioSignal>();
    std::fill (s->storage, s->storage + 32, value);
    return s;
}

inline std::unique_ptr<ControlSignal> controlSignal (float value = 0.0f)
{
    auto s = std::make_unique<ControlSignal>();
    std::fill (s->storage, s->storage + 4, value);
    return s;
}

/** The pitch (Hz) of a Karplus-Strong string whose frequency word names `hz`, plucked
    once by a block of noise after its delay and damping have settled, at the shared
    context's rate; found within 20 % of `expected`, NaN when the string is silent. */
inline double pluckedStringPitch (double hz, double expected)
{
    const float rate = sharedContext().globals.mSampleRate;
    const int frequencyWord = (int) std::lround (std::log (hz / 11.76) / std::log (1700.6803) * 16256.0);
    ModuleRig rig (kModuleKarplusStrong, slotOf (kModuleKarplusStrong), 0,
                   { { 7, 15500 }, { 8, 0 }, { 9, frequencyWord }, { 10, 1 } });
    AudioSignal excitation;
    InputList in;
    in.add (0, &excitation);
    std::fill (excitation.storage, excitation.storage + 32, 0.0f);
    rig.render (in, (int) (0.3f * rate / 32.0f));
    uint32_t noise = 5u;
    for (float& v : excitation.storage)
        v = 0.5f * dsp::nextNoise (noise);
    rig.process (in);
    std::fill (excitation.storage, excitation.storage + 32, 0.0f);
    const std::vector<float> out = rig.render (in, (int) (0.2f * rate / 32.0f));
    return rms (out) > 1e-3 ? rate / measurePeriod (out, rate / expected) : NAN;
}
} // namespace krmtest
