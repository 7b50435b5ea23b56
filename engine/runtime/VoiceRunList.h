#pragma once
// A program's voice modules in the passes the voice render runs them in, each
// with the part of its inputs that every voice of the program shares (where
// its connections start, its per-input counts, its VCA output pair). The
// program makes it again at the first block after its run order or a
// connection count changed; every voice of the program reads it each block
// and adds only its own modules and links.

#include "engine/runtime/ModuleRuntime.h"
#include "engine/runtime/Voices.h"

#include <cstdint>

namespace VELTRUM
{

/** The voice render's passes, run in this order, each in run order: keyboards,
    envelopes, LFOs and CV modulators, oscillators, filters, the rest, the VCAs. */
enum VoicePass : int
{
    kKeyboardPass,
    kEnvelopePass,
    kControlPass,
    kOscillatorPass,
    kFilterPass,
    kOtherPass,
    kVcaPass,
    kVoicePasses
};

/** The pass of a module type. */
inline VoicePass voicePassOf (int type) noexcept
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

/** One voice module of the list. */
struct VoiceRunEntry
{
    const ModuleConnection* connections = nullptr; ///< its first connection; null when none ends at it
    const int32_t* inputCounts = nullptr;          ///< connections per input of the module
    int16_t firstConnection = 0;                   ///< index of its first connection (the voice's links start there)
    int8_t slot = 0;
    int8_t outputPair = 0;                         ///< VCAs: the voice output pair it feeds (0 or 1)

    /** The module's inputs with a voice's link array. */
    ModuleInputs inputs (Signal* const* links) const noexcept
    {
        ModuleInputs in;
        if (connections != nullptr)
        {
            in.connections = connections;
            in.sources = links + firstConnection;
            in.inputCounts = inputCounts;
        }
        return in;
    }
};

struct VoiceRunList
{
    /** Entries passStart[p] .. passStart[p + 1] - 1 are pass p's. */
    VoiceRunEntry entries[kMaxVoiceModules];
    int8_t passStart[kVoicePasses + 1] = {};
    /** The revisions of the connection tables and of the connection counts it was made from. */
    uint32_t managerRevision = 0;
    uint32_t countRevision = 0;
    bool made = false;

    const VoiceRunEntry* begin (int pass) const noexcept { return entries + passStart[pass]; }
    const VoiceRunEntry* end (int pass) const noexcept { return entries + passStart[pass + 1]; }
};

} // namespace VELTRUM
