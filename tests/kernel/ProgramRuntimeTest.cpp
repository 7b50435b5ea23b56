// Drum programs inside the kernel: a patch sent through the command proxy as
// the processor sends it, notes played on it, connections changed while it
// renders, and everything handed back when it is stopped.
#include "kernel/KRMDrumNotes.h"
#include "ProgramCommands.h"

#include "engine/model/ParameterBlocks.h"
#include "engine/runtime/ConnectionManager.h"
#include "engine/runtime/KernelFault.h"
#include "support/RealtimeChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

using namespace VELTRUM;
using namespace VELTRUM::test;

namespace
{
constexpr int kDrum = 3;
constexpr int kProgram = kDrum + 1; // programs 1-16 on the command road
constexpr int kNote = drumnotes::noteOfDrum (kDrum); // the note the parser routes to the drum

ModuleConnection connection (int tag, int source, int output, int destination, int input)
{
    ModuleConnection c;
    c.pack (tag, source, output, 0, destination, input, 16256, 0, 0, 0);
    return c;
}

// Keyboard → Oscillator → both VCAs, and the ProgInputs pressure into the oscillator.
const ModuleConnection kPatch[] = {
    connection (3, kSlotKeyboard, 1, 1, 0),
    connection (3, kSlotProgInputs, 1, 1, 1),
    connection (1, 1, 0, kSlotFirstVca, 0),
    connection (1, 1, 0, kSlotFirstVca + 1, 0),
};

struct PoolCounts
{
    int inUse[kModulePoolCount] = {};
    int audioFree = 0, controlFree = 0;

    bool operator== (const PoolCounts& o) const
    {
        for (int c = 0; c < kModulePoolCount; ++c)
            if (inUse[c] != o.inUse[c])
                return false;
        return audioFree == o.audioFree && controlFree == o.controlFree;
    }
};

std::ostream& operator<< (std::ostream& os, const PoolCounts& p)
{
    os << "{pools";
    for (int c : p.inUse)
        os << ' ' << c;
    return os << ", audio free " << p.audioFree << ", control free " << p.controlFree << "}";
}

class ProgramRuntime : public ::testing::Test
{
protected:
    void SetUp() override
    {
        kernel = createWiredKernel (processor, parameters, store);
        ASSERT_NE (kernel, nullptr);
        output.assign ((size_t) KRMSoftwareKernel::kOutputChannels * 32, 0.0f);
        proxy = kernel->getProxy();
    }

    // Renders blocks and keeps the events; `keep` false drops them, so that
    // nothing but the kernel runs on this thread.
    void render (int blocks = 1, bool keep = true)
    {
        for (int i = 0; i < blocks; ++i)
        {
            kernel->render (0, nullptr, KRMSoftwareKernel::kOutputChannels, output.data(), 32);
            KernelCommandSlot slot;
            while (proxy->popEvent (slot))
                if (keep)
                    events.push_back (slot);
        }
    }

    PoolCounts counts()
    {
        PoolCounts p;
        for (int c = 0; c < kModulePoolCount; ++c)
            p.inUse[c] = kernel->modulePools().inUse (c);
        p.audioFree = kernel->signalPools().audioFreeCount();
        p.controlFree = kernel->signalPools().controlFreeCount();
        return p;
    }

    void sendBlock (const char* typeName, int type, int section, int instance)
    {
        std::vector<int16_t> block ((size_t) moduleParameterBlockCapacity (type), 0);
        ASSERT_TRUE (initModuleBlockByTypeName (block.data(), typeName, instance, section)) << typeName;
        ASSERT_TRUE (sendModuleBlock (*proxy, kProgram, block.data())) << typeName;
    }

    void sendConnections (const ModuleConnection* pairs, int n) { ASSERT_TRUE (sendConnectionBlock (*proxy, kProgram, pairs, n)); }

    // Inserts a connection into the running program at `index` and renders the
    // two blocks that take it in, which allocate nothing and take no lock.
    void connectWhileRendering (int index, const ModuleConnection& c)
    {
        int32_t record[4];
        packConnectionRecordBytes (c, reinterpret_cast<uint8_t*> (record));
        ASSERT_TRUE (proxy->sendAddConnection (kProgram, index, record));
        krmtest::RealtimeScope scope;
        render (2, false);
        EXPECT_REALTIME_SAFE (scope);
    }

    // Stops the drum, sends its image and starts it again, as a program load does.
    void loadPatch (const ModuleConnection* patch = kPatch, int connections = 4)
    {
        ASSERT_TRUE (proxy->sendProgramStop (kProgram));
        for (int i = 0; i < 20 && kernel->commandParser().programLifeState (kDrum) != KRMCommandParser::kLifeWaitLoaded; ++i)
            render();
        ASSERT_EQ (kernel->commandParser().programLifeState (kDrum), KRMCommandParser::kLifeWaitLoaded);
        baseline = counts();

        sendBlock ("Keyboard", kModuleKeyboard, kSectionVoice, 0);
        sendBlock ("Oscillator", kModuleOscillator, kSectionVoice, 0);
        sendBlock ("Vca", kModuleVca, kSectionVoice, 0);
        sendBlock ("Vca", kModuleVca, kSectionVoice, 1);
        sendBlock ("ProgInputs", kModuleProgInputs, kSectionProgram, 0);
        sendBlock ("Lfo", kModuleLfo, kSectionVoice, 0);
        sendBlock ("Filter", kModuleFilter, kSectionVoice, 0);
        sendConnections (patch, connections);
        ASSERT_TRUE (proxy->sendProgramStart (kProgram));
        for (int i = 0; i < 20 && kernel->commandParser().programLifeState (kDrum) != KRMCommandParser::kLifeRunning; ++i)
            render();
        ASSERT_EQ (kernel->commandParser().programLifeState (kDrum), KRMCommandParser::kLifeRunning);
    }

    KRMProgram& program() { return kernel->drumProgram (kDrum); }
    Voice& voice (int v) { return kernel->voiceSystem().voices[v]; }

    // Every link a voice reads is a live signal: none has gone back to its pool.
    bool linksAreLive (int v)
    {
        Voice& vc = voice (v);
        for (int k = 0; k < program().manager().getConnectionCount(); ++k)
        {
            const Signal* s = vc.links[k];
            if (s == nullptr || (s->flags & Signal::kFreeBit) != 0)
                return false;
        }
        return true;
    }

    int refCount (const Signal* s) const { return s != nullptr ? (int) (s->flags & Signal::kRefCountMask) : -1; }

    FakeProcessor processor;
    FakeParameters parameters;
    KRMPatternRecallInfoReader store;
    // After the store, so it goes first: its threads read the store until it is gone.
    KernelPtr kernel;
    AudioKernelProxy* proxy = nullptr;
    std::vector<float> output;
    std::vector<KernelCommandSlot> events;
    PoolCounts baseline;
};
} // namespace

TEST_F (ProgramRuntime, AnImageSentThroughTheProxyBuildsItsModulesAndStoppingReturnsEverything)
{
    loadPatch();
    ASSERT_TRUE (program().isLoaded());
    EXPECT_EQ (programOf (kernel->globals(), kProgram), &program());
    EXPECT_EQ (program().manager().getConnectionCount(), 4);
    EXPECT_EQ (program().manager().getVoiceModuleCount(), 4);

    // Program level: ProgInputs and the two insert Effect modules.
    PoolCounts built = baseline;
    built.inUse[2] += 1;
    built.inUse[1] += 2;
    EXPECT_EQ (counts(), built);
    ASSERT_NE (program().programModule (kSlotProgInputs), nullptr);
    ASSERT_NE (program().effectModule (0), nullptr);

    // A note: one voice with Keyboard, Oscillator and two VCAs; the
    // oscillator's audio output is one signal read by both VCAs.
    ASSERT_TRUE (proxy->sendPadMidiToKernel (0x90, kNote, 100));
    render (2); // assigned and started in the first block, rendered from the second
    ASSERT_EQ (voice (0).programNumber(), kDrum);
    EXPECT_EQ (voice (0).state(), Voice::kSounding);
    PoolCounts playing = built;
    playing.inUse[0] += 1;
    playing.inUse[3] += 3;
    playing.audioFree -= 1;
    playing.controlFree -= 2;
    EXPECT_EQ (counts(), playing);
    ASSERT_NE (voice (0).modules[1], nullptr);
    EXPECT_EQ (refCount (getModuleOutput (*voice (0).modules[1], 0)), 2);
    EXPECT_TRUE (linksAreLive (0));

    // Released, the voice finishes and stays dormant with its modules; the
    // next note reuses it without touching the pools.
    ASSERT_TRUE (proxy->sendPadMidiToKernel (0x80, kNote, 0));
    render (2);
    EXPECT_EQ (kernel->voiceSystem().table.entries[0].state, VoiceEntry::kDormant);
    EXPECT_EQ (counts(), playing);
    ASSERT_TRUE (proxy->sendPadMidiToKernel (0x90, kNote, 90));
    render (2);
    EXPECT_EQ (voice (0).state(), Voice::kSounding);
    EXPECT_EQ (voice (0).velocity(), 90);
    EXPECT_EQ (counts(), playing);

    // Stopping the drum gives every module and signal back.
    ASSERT_TRUE (proxy->sendProgramStop (kProgram));
    render (20);
    EXPECT_FALSE (program().isLoaded());
    EXPECT_EQ (voice (0).programNumber(), kNoProgram);
    EXPECT_EQ (counts(), baseline);
    EXPECT_EQ (kernel->voiceSystem().table.activeCount, 0);
}

TEST_F (ProgramRuntime, ARepatchedProgramKeepsRenderingAndASharedSourceGoesOnlyWithItsLastReader)
{
    loadPatch();
    ASSERT_TRUE (proxy->sendPadMidiToKernel (0x90, kNote, 100));
    render();
    const PoolCounts playing = counts();
    Signal* shared = getModuleOutput (*voice (0).modules[1], 0);
    ASSERT_EQ (refCount (shared), 2);

    // Sorted by destination: 0 keyboard → osc, 1 pressure → osc, 2 osc → VCA 1, 3 osc → VCA 2.
    ASSERT_TRUE (proxy->sendRemoveConnection (kProgram, 3));
    render (2);
    EXPECT_EQ (refCount (shared), 1) << "VCA 1 still reads it";
    EXPECT_EQ ((shared->flags & Signal::kFreeBit), 0u);
    EXPECT_TRUE (linksAreLive (0));
    EXPECT_EQ (voice (0).modules[kSlotFirstVca + 1], nullptr) << "a VCA without input leaves the voice";
    EXPECT_EQ (counts().inUse[3], playing.inUse[3] - 1);

    ASSERT_TRUE (proxy->sendRemoveConnection (kProgram, 2));
    render (2);
    EXPECT_EQ (counts().audioFree, playing.audioFree + 1) << "the last reader gave the signal back";
    EXPECT_EQ (voice (0).modules[1], nullptr) << "an oscillator nobody reads is torn down";
    EXPECT_TRUE (linksAreLive (0));
    EXPECT_EQ (voice (0).state(), Voice::kSounding);

    // Connected again while the voice sounds: the oscillator and the VCA come back.
    connectWhileRendering (2, kPatch[2]);
    ASSERT_NE (voice (0).modules[1], nullptr);
    ASSERT_NE (voice (0).modules[kSlotFirstVca], nullptr);
    EXPECT_EQ (refCount (getModuleOutput (*voice (0).modules[1], 0)), 1);
    EXPECT_TRUE (linksAreLive (0));
    for (float x : output)
        ASSERT_TRUE (std::isfinite (x));

    ASSERT_TRUE (proxy->sendProgramStop (kProgram));
    render (20);
    EXPECT_EQ (counts(), baseline);
}

// A control output linked to an audio input is heard as silence there; the
// program keeps the link as its image stores it and names it to the editor.
TEST_F (ProgramRuntime, ControlOutputsLinkedToAudioInputsAreNamedInANotice)
{
    constexpr int kLfo = 22, kFilter = 10, kOscillator = 1;
    auto notices = [this] {
        std::vector<KernelCommandSlot> found;
        for (const KernelCommandSlot& e : events)
            if ((e.header() & 0xFFFFu) == (83u | (uint32_t) KernelCommand::kEventControlToAudioLinks << 8))
                found.push_back (e);
        events.clear();
        return found;
    };

    loadPatch();
    EXPECT_TRUE (notices().empty()) << "audio into audio, control into control";

    const ModuleConnection patch[] = {
        connection (3, kSlotKeyboard, 1, kOscillator, 0),
        connection (3, kLfo, 0, kOscillator, 3), // sync
        connection (3, kLfo, 0, kFilter, 0),
        connection (1, kOscillator, 0, kSlotFirstVca, 0),
    };
    loadPatch (patch, 4);
    auto found = notices();
    ASSERT_EQ (found.size(), 1u);
    EXPECT_EQ (found[0].words[2], kDrum);
    EXPECT_EQ (found[0].words[3], 2);
    EXPECT_EQ ((uint32_t) found[0].words[4], KernelCommand::makeHeader (kLfo, 0, kOscillator, 3)) << "the first in key order";
    EXPECT_EQ (program().manager().getConnectionCount(), 4) << "the links stay";

    // One more, made while the program runs.
    int32_t record[4];
    packConnectionRecordBytes (connection (3, kLfo, 0, kSlotFirstVca + 1, 0), reinterpret_cast<uint8_t*> (record));
    ASSERT_TRUE (proxy->sendAddConnection (kProgram, 4, record));
    render (2);
    found = notices();
    ASSERT_EQ (found.size(), 1u);
    EXPECT_EQ (found[0].words[3], 1);
    EXPECT_EQ ((uint32_t) found[0].words[4], KernelCommand::makeHeader (kLfo, 0, kSlotFirstVca + 1, 0));
    packConnectionRecordBytes (connection (1, kOscillator, 0, kFilter, 0), reinterpret_cast<uint8_t*> (record));
    ASSERT_TRUE (proxy->sendAddConnection (kProgram, 3, record));
    render (2);
    EXPECT_TRUE (notices().empty());
}

TEST_F (ProgramRuntime, VoiceAssignmentAndVoiceRenderingAllocateNothingAndTakeNoLock)
{
    loadPatch();
    for (int n = 0; n < 4; ++n)
        ASSERT_TRUE (proxy->sendPadMidiToKernel (0x90, kNote, 100 - n));
    krmtest::RealtimeScope scope;
    render (4, false);
    EXPECT_REALTIME_SAFE (scope);
    for (int v = 0; v < 4; ++v)
        EXPECT_EQ (voice (v).state(), Voice::kSounding) << v;
    // The program-level pressure output is one signal, read once per voice.
    EXPECT_EQ (refCount (getModuleOutput (*program().programModule (kSlotProgInputs), 1)), 4);

    ASSERT_TRUE (proxy->sendPadMidiToKernel (0x80, kNote, 0));
    scope.reset();
    render (4, false);
    EXPECT_REALTIME_SAFE (scope);
}

TEST_F (ProgramRuntime, AnEmptyModulePoolFailsTheVoiceWithAFaultAndANotice)
{
    loadPatch();
    ModulePool& oscillators = kernel->modulePools().pool (0);
    std::vector<ModuleHeader*> taken;
    while (ModuleHeader* m = allocateModule (oscillators, kModuleOscillator))
        taken.push_back (m);
    const PoolCounts before = counts();
    const uint32_t faults = KernelFault::raiseCount();
    events.clear();

    ASSERT_TRUE (proxy->sendPadMidiToKernel (0x90, kNote, 100));
    render (2);
    EXPECT_GT (KernelFault::raiseCount(), faults);
    EXPECT_EQ (KernelFault::lastCode(), kFaultVoiceStart);
    EXPECT_EQ (KernelFault::lastSubCode(), kFaultVoiceStartSub);
    EXPECT_EQ (counts(), before) << "the failed start gave back what it took";
    bool noticed = false;
    for (const KernelCommandSlot& e : events)
        if ((e.header() & 0xFFFFu) == (83u | (uint32_t) kPoolExhaustedNoticeSubId << 8))
            noticed = e.words[4] == kDrum && e.words[2] == kFaultVoiceStart;
    EXPECT_TRUE (noticed);

    for (ModuleHeader* m : taken)
        releaseModule (kernel->modulePools(), m);
}

TEST_F (ProgramRuntime, AChokedDrumsInsertEffectsAreSilentUntilTheNextNoteOn)
{
    loadPatch();
    alignas (16) float input[64];
    for (int i = 0; i < 64; ++i)
        input[i] = 0.25f;
    program().setChoked (true);
    program().render (1, input, nullptr);
    for (int c = 2; c < 4; ++c)
        for (int i = 0; i < 32; ++i)
            ASSERT_EQ (program().effectSignal (c).values[i], 0.0f);

    program().noteOnOff (kNote, 100, true);
    EXPECT_FALSE (program().choked());
    krmtest::RealtimeScope scope;
    program().render (1, input, nullptr);
    EXPECT_REALTIME_SAFE (scope);
    EXPECT_EQ (program().effectSignal (2).values[5], 0.25f) << "the chain runs again";
}

TEST_F (ProgramRuntime, BuildingARunningProgramAgainKeepsItsPatchAndLeaksNothing)
{
    loadPatch();
    ASSERT_TRUE (proxy->sendPadMidiToKernel (0x90, kNote, 100));
    render (2);
    const PoolCounts built = [this] {
        PoolCounts c = baseline;
        c.inUse[2] += 1;
        c.inUse[1] += 2;
        return c;
    }();
    ASSERT_TRUE (program().buildModules());
    EXPECT_EQ (program().manager().getConnectionCount(), 4);
    EXPECT_EQ (counts(), built) << "the sounding voice gave its modules back";
    EXPECT_EQ (voice (0).programNumber(), kNoProgram);

    ASSERT_TRUE (proxy->sendPadMidiToKernel (0x90, kNote, 100));
    render (3);
    EXPECT_EQ (voice (0).state(), Voice::kSounding);
}

// A voice reads its modules' inputs at the connection indices of the patch it
// renders: a connection taken out or put back while the voice sounds moves the
// ones after it, and from the next block each VCA hears its oscillator at the
// index it has now. VCA 1 makes the drum's left channel, VCA 2 its right.
TEST_F (ProgramRuntime, AConnectionTakenOutOrPutBackWhileAVoiceSoundsMovesTheInputsItsVcasRead)
{
    loadPatch();
    ASSERT_TRUE (proxy->sendPadMidiToKernel (0x90, kNote, 100));
    render (4);
    ASSERT_EQ (voice (0).state(), Voice::kSounding);
    // The drum's voice output, lanes 2 and 3 of its drum filter's block (an odd drum).
    auto peaks = [this] (int blocks) {
        std::pair<float, float> peak { 0.0f, 0.0f };
        for (int b = 0; b < blocks; ++b)
        {
            render();
            const float* block = kernel->drumFilterInput (kDrum / 2);
            for (int i = 0; i < 32; ++i)
            {
                peak.first = std::max (peak.first, std::fabs (block[4 * i + 2]));
                peak.second = std::max (peak.second, std::fabs (block[4 * i + 3]));
            }
        }
        return peak;
    };
    const auto both = peaks (4);
    ASSERT_GT (both.first, 0.01f);
    ASSERT_GT (both.second, 0.01f);

    // 2 osc → VCA 1 goes: osc → VCA 2 moves from index 3 to 2.
    ASSERT_TRUE (proxy->sendRemoveConnection (kProgram, 2));
    render (2);
    ASSERT_EQ (voice (0).modules[kSlotFirstVca], nullptr);
    const auto right = peaks (4);
    EXPECT_EQ (right.first, 0.0f);
    EXPECT_GT (right.second, 0.5f * both.second) << "VCA 2 reads its oscillator where its connection is now";

    // Put back: osc → VCA 2 moves back to index 3, VCA 1 joins the voice again.
    connectWhileRendering (2, kPatch[2]);
    const auto again = peaks (4);
    EXPECT_GT (again.first, 0.5f * both.first);
    EXPECT_GT (again.second, 0.5f * both.second);
}
