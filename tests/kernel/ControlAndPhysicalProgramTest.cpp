// A drum program of control, mixing and physical modules, built by a real
// kernel from its parameter image and played by a note: every type runs in
// the voice the note starts, with the inputs the program links for it.
#include "kernel/KRMDrumNotes.h"
#include "ProgramCommands.h"

#include "engine/model/ParameterBlocks.h"
#include "engine/model/ProgramLayout.h"
#include "engine/runtime/Voices.h"
#include "support/RealtimeChecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

using namespace VELTRUM;
using namespace VELTRUM::test;

namespace
{
constexpr int kChannels = 34;
constexpr int kDrum = 5;
constexpr int kFull = 16256;
constexpr int kHalf = 8128;

// Slots of a drum program.
constexpr int kVca1 = 20, kLfo1 = 22, kLfo2 = 23, kMixer1 = 24, kRing1 = 28, kShift1 = 30;
constexpr int kCv1 = 38, kCv2 = 39, kString1 = 42, kString2 = 43, kSpringMass = 44;

struct Link
{
    int source, output, destination, input, amount, mode;
};

class ControlAndPhysicalProgram : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // No click sounds are needed: without them the metronome is silent.
        kernel = createWiredKernel (processor, parameters, store);
        ASSERT_NE (kernel, nullptr);
        output.assign ((size_t) kChannels * 32, 0.0f);
    }

    void render() { kernel->render (0, nullptr, kChannels, output.data(), 32); }
    void renderUntil (int lifeState)
    {
        for (int i = 0; i < 50 && kernel->commandParser().programLifeState (kDrum) != lifeState; ++i)
            render();
    }

    /** Sends the block of a slot at its type's defaults with some words replaced. */
    void block (int slot, std::vector<std::pair<int, int>> words)
    {
        const int type = getSlotModuleType (slot);
        std::vector<int16_t> b ((size_t) moduleParameterBlockCapacity (type), 0);
        ASSERT_TRUE (initModuleBlockByType (b.data(), type, moduleInstanceOfSlot (slot), moduleSectionOfSlot (slot))) << slot;
        for (const auto& w : words)
            b[(size_t) w.first] = (int16_t) w.second;
        ASSERT_TRUE (sendModuleBlock (*kernel->getProxy(), kDrum + 1, b.data())) << slot;
    }

    /** Stops the drum, sends the patch through the command proxy and starts it again,
        as a program load does. */
    void loadPatch (const std::vector<Link>& links, bool monoLegato = false)
    {
        ASSERT_TRUE (kernel->getProxy()->sendProgramStop (kDrum + 1));
        renderUntil (KRMCommandParser::kLifeWaitLoaded);
        ASSERT_EQ (kernel->commandParser().programLifeState (kDrum), KRMCommandParser::kLifeWaitLoaded);

        // one voice at a time, play mode 4 as the default programs have it
        block (kSlotProgramHeader, { { 3, 0 }, { 4, 4 }, { 9, monoLegato ? 1 : 0 }, { 18, 1 } });
        // sine, a few hertz, reporting its output every fourth block (message_rate 3)
        block (kLfo1, { { 5, 1 }, { 6, 3 }, { 9, 2 }, { 8, 12000 } });
        block (kLfo2, { { 9, 1 }, { 8, 8000 } });               // square
        block (kCv1, { { 7, kFull }, { 8, 12000 }, { 9, kHalf } });
        block (kCv2, { { 7, kFull }, { 8, 12000 } });
        block (kMixer1, { { 7, kFull } });
        block (kRing1, { { 7, kHalf }, { 13, 6000 } });
        block (kShift1, { { 9, 2 }, { 10, 9000 }, { 11, kHalf } });
        block (kString1, { { 7, 15500 }, { 8, 3000 }, { 9, 7900 }, { 10, 1 } });
        block (kString2, { { 7, 15000 }, { 9, 9000 }, { 10, 0 } });
        // Spring 1 plain, the others push apart only: the masses start out of balance
        // and the model swings from the moment the voice starts.
        std::vector<std::pair<int, int>> spring = { { 8, 0 }, { 12, 4000 }, { 13, kFull } };
        for (int j = 0; j < 6; ++j)
            spring.push_back ({ 21 + 2 * j, j == 0 ? 0 : 1 });
        block (kSpringMass, spring);
        block (kVca1, {});
        block (kSlotKeyTrigg, {});

        std::vector<ModuleConnection> pairs;
        for (const Link& l : links)
        {
            ModuleConnection c;
            c.pack (getModuleOutputKind (getSlotModuleType (l.source), l.output), l.source, l.output, 0,
                    l.destination, l.input, l.amount, 0, l.mode, 0);
            pairs.push_back (c);
        }
        ASSERT_TRUE (sendConnectionBlock (*kernel->getProxy(), kDrum + 1, pairs.data(), (int) pairs.size()));
        // The module-data command keeps the low 12 bits of bytes 8-11 of what it overwrites,
        // which in a stored block are word 4, the ProgramHeader's play mode: set it in place.
        render();
        kernel->drumProgram (kDrum).manager().getSlotBlock (kSlotProgramHeader)[4] = 4;

        ASSERT_TRUE (kernel->getProxy()->sendProgramStart (kDrum + 1));
        renderUntil (KRMCommandParser::kLifeRunning);
        ASSERT_EQ (kernel->commandParser().programLifeState (kDrum), KRMCommandParser::kLifeRunning);
        ASSERT_EQ (kernel->drumProgram (kDrum).manager().getConnectionCount(), (int) links.size());
    }

    Voice* soundingVoice()
    {
        for (Voice& v : kernel->voiceSystem().voices)
            if (v.program == &kernel->drumProgram (kDrum) && v.state() >= Voice::kGateOpened && v.state() <= Voice::kReleasing)
                return &v;
        return nullptr;
    }

    static Signal* out (Voice& v, int slot, int port = 0)
    {
        return v.modules[slot] != nullptr ? getModuleOutput (*v.modules[slot], port) : nullptr;
    }

    FakeProcessor processor;
    FakeParameters parameters;
    KRMPatternRecallInfoReader store;
    // Last, so it goes first: its threads read the store until it is gone.
    KernelPtr kernel;
    std::vector<float> output;
};

// The patch: the spring-mass model (its excitation input fed by an LFO, which reads
// as silence) into mixer 1 at a level from CVModulator 1, through the ring modulator's
// sine and the body shifter into string 1, whose pitch LFO 1 bends; string 2 is
// struck by the shifter's up-shifted output; both strings reach VCA 1.
const std::vector<Link> kPatch = {
    { kLfo2, 0, kSpringMass, 0, kFull, 1 },
    { kSlotKeyTrigg, 0, kCv1, 1, kFull, 1 },
    { kSpringMass, 0, kMixer1, 0, kFull, 1 },
    { kCv1, 0, kMixer1, 5, kFull, 1 },
    { kMixer1, 0, kRing1, 1, kFull, 1 },
    { kRing1, 0, kShift1, 0, kFull, 1 },
    { kShift1, 2, kString1, 0, kFull, 1 },
    { kShift1, 0, kString2, 0, kHalf, 1 },
    { kLfo1, 0, kString1, 1, 200, 1 },
    { kString1, 0, kVca1, 0, kFull, 1 },
    { kString2, 0, kVca1, 0, kFull, 1 },
};
} // namespace

TEST_F (ControlAndPhysicalProgram, ANoteRunsEveryModuleOfThePatchInItsVoice)
{
    loadPatch (kPatch);
    ASSERT_TRUE (kernel->getProxy()->sendPadMidiToKernel (0x90, drumnotes::noteOfDrum (kDrum), 100));
    render();
    Voice* voice = soundingVoice();
    ASSERT_NE (voice, nullptr);

    double springEnergy = 0.0, mixerEnergy = 0.0, ringEnergy = 0.0, shiftEnergy = 0.0, string1 = 0.0, string2 = 0.0;
    float lfoLow = 1.0f, lfoHigh = -1.0f;
    // LFO 1's reports: its identity (instance, type, section, program) and its output
    const int32_t lfoIdentity = (0 << 24) | (kModuleLfo << 16) | (kSectionVoice << 8) | (kDrum + 1);
    int reports = 0, misreports = 0;
    KernelCommandSlot event;
    while (kernel->getProxy()->popEvent (event)) {}

    krmtest::RealtimeScope scope;
    for (int b = 0; b < 300; ++b)
    {
        render();
        while (kernel->getProxy()->popEvent (event))
        {
            if ((uint32_t) event.words[KernelCommand::kHeaderWord] != 0x800602B6u)
                continue;
            ++reports;
            const int32_t expected = (int32_t) (out (*voice, kLfo1)->values[0] * 16256.0f);
            if (event.words[KernelCommand::kLengthWord] != 40 || event.words[KernelCommand::kFirstPayloadWord] != lfoIdentity
                || event.words[KernelCommand::kFirstPayloadWord + 1] != expected)
                ++misreports;
        }
        ASSERT_EQ (soundingVoice(), voice) << "the held note keeps its voice";
        for (int c = 0; c < kChannels; ++c)
            for (int i = 0; i < 32; ++i)
                ASSERT_TRUE (std::isfinite (output[(size_t) c * 32 + (size_t) i]));
        auto energy = [&] (int slot, int port) {
            double e = 0.0;
            const Signal* s = out (*voice, slot, port);
            for (int i = 0; s != nullptr && i < 32; ++i)
            {
                EXPECT_TRUE (std::isfinite (s->values[i])) << "slot " << slot;
                e += (double) s->values[i] * s->values[i];
            }
            return e;
        };
        springEnergy += energy (kSpringMass, 0);
        mixerEnergy += energy (kMixer1, 0);
        ringEnergy += energy (kRing1, 0);
        shiftEnergy += energy (kShift1, 2);
        string1 += energy (kString1, 0);
        string2 += energy (kString2, 0);
        const float lfo = out (*voice, kLfo1)->values[0];
        lfoLow = std::fmin (lfoLow, lfo);
        lfoHigh = std::fmax (lfoHigh, lfo);
    }
    EXPECT_REALTIME_SAFE (scope);

    EXPECT_NEAR (reports, 300 / 4, 1) << "one report every fourth block";
    EXPECT_EQ (misreports, 0);
    EXPECT_GT (springEnergy, 1.0) << "springEnergy";
    EXPECT_GT (mixerEnergy, 1.0) << "mixerEnergy";
    EXPECT_GT (ringEnergy, 1.0) << "ringEnergy";
    EXPECT_GT (shiftEnergy, 1.0) << "shiftEnergy";
    EXPECT_GT (string1, 1.0) << "string1";
    EXPECT_GT (string2, 1.0) << "string2";
    EXPECT_GT (lfoHigh - lfoLow, 0.5f) << "LFO 1 swings";
    // CVModulator 1: (c + m) x x x g + 2 (dc - 0.5), its source KeyTrigg's output 0
    const float dc = 12000.0f / kFull;
    EXPECT_NEAR (out (*voice, kCv1)->values[0], 2.0f * (dc - 0.5f), 1e-5f);
}

TEST_F (ControlAndPhysicalProgram, ReleasingTheNoteLetsTheVoiceGo)
{
    loadPatch (kPatch);
    ASSERT_TRUE (kernel->getProxy()->sendPadMidiToKernel (0x90, drumnotes::noteOfDrum (kDrum), 100));
    for (int b = 0; b < 20; ++b)
        render();
    ASSERT_NE (soundingVoice(), nullptr);
    ASSERT_TRUE (kernel->getProxy()->sendPadMidiToKernel (0x80, drumnotes::noteOfDrum (kDrum), 0));
    for (int b = 0; b < 20; ++b)
        render();
    EXPECT_EQ (soundingVoice(), nullptr);
}

TEST_F (ControlAndPhysicalProgram, AGatedLfoOfAMonoLegatoDrumMarksItselfForLegato)
{
    constexpr uint32_t kLegatoBit = 1u << 26;
    for (bool legato : { true, false })
    {
        // CVModulator 2 (unconnected: gain x dc, above 0) holds LFO 2's gate open.
        std::vector<Link> patch = kPatch;
        patch.push_back ({ kCv2, 0, kLfo2, 0, kFull, 1 });
        loadPatch (patch, legato);
        ASSERT_TRUE (kernel->getProxy()->sendPadMidiToKernel (0x90, drumnotes::noteOfDrum (kDrum), 100));
        for (int b = 0; b < 4; ++b)
            render();
        Voice* voice = soundingVoice();
        ASSERT_NE (voice, nullptr);
        ASSERT_NE (voice->modules[kLfo2], nullptr);
        EXPECT_EQ ((voice->modules[kLfo2]->packed & kLegatoBit) != 0, legato);
        ASSERT_TRUE (kernel->getProxy()->sendPadMidiToKernel (0x80, drumnotes::noteOfDrum (kDrum), 0));
        for (int b = 0; b < 20; ++b)
            render();
    }
}
