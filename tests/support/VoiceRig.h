// The engine's voice machinery without a kernel: module and signal pools,
// a command ring that keeps what the allocator writes, sixteen drum programs
// with empty patches and the voice system that joins them. Shared by the
// voice tests and the benchmarks.
#pragma once

#include "engine/runtime/KernelGlobals.h"
#include "engine/runtime/KernelMemory.h"
#include "engine/runtime/Program.h"
#include "engine/runtime/VoiceCommandRing.h"
#include "engine/runtime/Voices.h"

namespace krmtest
{
// The voice commands in the order the allocator wrote them, read back word
// by word; a ring of fixed size, so that reading and writing allocate nothing.
struct RecordedVoiceCommands : VELTRUM::VoiceCommandRing
{
    static constexpr int kCapacity = 8192;

    bool writeVoiceCommand (const int32_t* words, int n) noexcept override
    {
        if (n < 0 || count + n > kCapacity)
            return false;
        for (int i = 0; i < n; ++i)
            cells[(first + count++) % kCapacity] = words[i];
        return true;
    }

    // 0 with the oldest word, or -1 when none is left.
    int popCommandWord (int32_t& out) noexcept
    {
        if (count == 0)
        {
            out = 0;
            return -1;
        }
        out = cells[first];
        first = (first + 1) % kCapacity;
        --count;
        return 0;
    }

    int32_t cells[kCapacity] = {};
    int first = 0;
    int count = 0;
};

struct VoiceRig
{
    VELTRUM::KernelGlobals globals;
    VELTRUM::ModulePools pools;
    VELTRUM::SignalPools signals;
    RecordedVoiceCommands commands;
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
        voices.attach (&globals, &pools, &signals, &commands, list);
        for (int p = 0; p < 16; ++p)
            programs[p].init (p, globals);
    }
    ~VoiceRig() { VELTRUM::destroyModulePools (pools); }

    VoiceRig (const VoiceRig&) = delete;
    VoiceRig& operator= (const VoiceRig&) = delete;
};
} // namespace krmtest
