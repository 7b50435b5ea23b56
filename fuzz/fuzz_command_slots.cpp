// The kernel's command parser and executor, fed slots as the rings deliver
// them: the input is a run of slots, each one byte picking the ring (the
// realtime or the GUI ring) and 33 words, pushed into a running kernel that
// then renders blocks. The kernel lives across inputs, as it does in a host.
// Beyond memory safety: the parsed-command ring's counts stay inside the
// ring, every program's life state stays inside the life's states, and the output
// stays finite.
#include "fuzz/FuzzKernel.h"
#include "kernel/AudioKernelProxy.h"
#include "kernel/KRMCommandParser.h"

#include <cmath>
#include <cstring>

using namespace VELTRUM;

namespace
{
constexpr size_t kSlotInputBytes = 1 + KernelCommand::kSlotBytes;

struct Parameters final : ParameterReaderInterface
{
    float getParameter (int) override { return 0.0f; }
};

struct Rig : krmfuzz::KernelRig
{
    Rig() { attach (parameters); }
    void render() { renderBlock(); }

    Parameters parameters;
};

Rig& rig()
{
    static Rig* r = new Rig(); // never destroyed: the kernel may run threads of its own
    return *r;
}

// Every slot the proxy's senders queued, each behind its ring byte.
void takeSlots (AudioKernelProxy& proxy, std::vector<uint8_t>& out)
{
    KernelCommandSlot slot;
    for (int ring = 0; ring < 2; ++ring)
    {
        auto& queue = ring == 0 ? proxy.realtimeQueue() : proxy.guiQueue();
        while (queue.pop (slot))
        {
            out.push_back ((uint8_t) ring);
            const auto* bytes = reinterpret_cast<const uint8_t*> (slot.words);
            out.insert (out.end(), bytes, bytes + KernelCommand::kSlotBytes);
        }
    }
}

void writeSeeds (const juce::File& folder)
{
    auto& proxy = *rig().kernel->getProxy();
    const auto seed = [&] (const char* name, auto send) {
        std::vector<uint8_t> bytes;
        takeSlots (proxy, bytes); // anything left over from before
        bytes.clear();
        send();
        takeSlots (proxy, bytes);
        krmfuzz::writeSeed (folder, name, bytes);
    };
    seed ("notes", [&] {
        proxy.sendHostMidiToKernel (0x99, 36, 100);
        proxy.sendHostMidiToKernel (0x89, 36, 0);
        proxy.sendPadMidiToKernel (0x99, 38, 90);
        proxy.sendControllerMidiToKernel (0xB9, 7, 64);
    });
    seed ("parameters", [&] {
        proxy.sendSetParameter (3212, 0.5f, true, false, true, false, true);
        proxy.sendSetParameter (12, 0.25f, false, false, false, false, false);
    });
    seed ("program-life", [&] {
        proxy.sendProgramStop (3);
        proxy.sendProgramStart (3);
    });
    seed ("connections", [&] {
        const int32_t record[4] = { 0x01020304, 0x00100020, 0x7F00, 0 };
        proxy.sendAddConnection (2, 0, record);
        proxy.sendConnectionAmount (2, 0, 1000);
        proxy.sendConnectionMode (2, 0, 1);
        proxy.sendRemoveConnection (2, 0);
    });
    seed ("module-data", [&] {
        int16_t block[200];
        for (int i = 0; i < 200; ++i)
            block[i] = (int16_t) (i * 37);
        proxy.sendModuleData (1, 1, 2, 0, block, (int) sizeof (block), false);
        const char indices[] = { 4, 5, 0 };
        const int32_t values[] = { 100, 200 };
        proxy.sendModuleWords (2, 3, indices, values);
    });
}
// True when the slot's bytes hold a sample-load header anywhere.
bool mayHoldSampleLoad (const uint8_t* bytes)
{
    // Either form of the product command, the sub-code with or without its top bit.
    for (int i = 0; i + 1 < KernelCommand::kSlotBytes; ++i)
        if ((bytes[i] & 0x7F) == KernelCommand::kProductCommand
            && (bytes[i + 1] & 0x7F) == KernelCommand::kSubLoadSample)
            return true;
    return false;
}
} // namespace

KRM_FUZZ_SEEDS (writeSeeds)

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& r = rig();
    auto& proxy = *r.kernel->getProxy();
    KernelCommandSlot slot;
    for (size_t at = 0; at + kSlotInputBytes <= size; at += kSlotInputBytes)
    {
        if (mayHoldSampleLoad (data + at + 1))
            continue;
        std::memcpy (slot.words, data + at + 1, KernelCommand::kSlotBytes);
        auto& queue = (data[at] & 1) == 0 ? proxy.realtimeQueue() : proxy.guiQueue();
        if (! queue.push (slot))
        {
            r.render();
            queue.push (slot);
        }
    }
    for (int block = 0; block < 2; ++block)
        r.render();

    // What the kernel sends back is not read by anyone here: let it go.
    while (proxy.eventQueue().pop (slot)) {}

    const auto& parser = r.kernel->commandParser();
    KRM_FUZZ_CHECK (parser.freeCommandCells() >= 0 && parser.freeCommandCells() < KRMCommandParser::kRingCells);
    KRM_FUZZ_CHECK (parser.committedCommandWords() >= 0
                    && parser.committedCommandWords() + parser.freeCommandCells() < KRMCommandParser::kRingCells);
    for (int d = 0; d < KRMCommandParser::kDrumCount; ++d)
    {
        const int state = parser.programLifeState (d);
        KRM_FUZZ_CHECK (state >= KRMCommandParser::kLifeIdle && state <= KRMCommandParser::kLifeRunning);
        KRM_FUZZ_CHECK (parser.noteRingCount (d) >= 0 && parser.noteRingCount (d) <= KRMCommandParser::kNoteRingSize);
    }
    for (float x : r.output)
        KRM_FUZZ_CHECK (std::isfinite (x));
    return 0;
}
