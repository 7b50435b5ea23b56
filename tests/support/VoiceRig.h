// The engine's voice machinery without a kernel: module and signal pools,
// the command ring, sixteen drum programs with empty patches and the voice
// system that joins them. Shared by the voice tests and the benchmarks.
#pragma once

#include "engine/Program.h"
#include "engine/Voices.h"
#include "kernel/KRMCommandParser.h"
#include "kernel/KernelGlobals.h"
#include "kernel/KernelMemory.h"

namespace krmtest
{
struct VoiceRig
{
    VELTRUM::KernelGlobals globals;
    VELTRUM::ModulePools pools;
    VELTRUM::SignalPools signals;
    VELTRUM::KRMCommandParser parser;
    VELTRUM::KRMProgram programs[16];
    VELTRUM::VoiceSystem voices;
    bool ready = false;

    VoiceRig()
    {
        ready = VELTRUM::createModulePools (pools);
        signals.reset();
        VELTRUM::Program* list[16];
        for (int p = 0; p < 16; ++p)
        {
            programs[p].attach (&voices, &pools, &signals, nullptr);
            list[p] = &programs[p];
        }
        voices.attach (&globals, &pools, &signals, &parser, list);
        for (int p = 0; p < 16; ++p)
            programs[p].init (p, globals);
    }
    ~VoiceRig() { VELTRUM::destroyModulePools (pools); }

    VoiceRig (const VoiceRig&) = delete;
    VoiceRig& operator= (const VoiceRig&) = delete;
};
} // namespace krmtest
