// A whole kit playing a dense pattern through the kernel: all 16 tracks hit
// on every step of a 16-step pattern at 120 BPM while the sequencer runs, one
// benchmark iteration rendering one second of audio (1378 blocks of 32
// samples at 44.1 kHz), 60 iterations in all. The CPU time per iteration is
// the CPU time per second of audio on one core; `realtime` is seconds of
// audio per CPU second.
//
// STAND-IN for the factory start-up kit, which reaches a kernel only through
// the processor's instrument push: the kit is built here. Each drum is the analog test patch (oscillator,
// filter, envelope and Vca), all 16 in the main mix and both sends. With the
// kit's own effects, drums 1-4 carry a compressor insert and the returns hold
// a Reverb2 and a delay; with every slot busy, both inserts of all 16 drums,
// both returns and both master slots host an effect.
#include "bench/BenchSupport.h"
#include "engine/model/ConverterCurves.h"
#include "engine/model/DefaultRecords.h"
#include "engine/model/ModuleTypes.h"
#include "engine/model/ProgramLayout.h"
#include "kernel/KRMParameterIds.h"
#include "kernel/StepSequencerPlayer.h"
#include "tests/support/DrumPatch.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <map>
#include <vector>

using namespace VELTRUM;

namespace
{
constexpr int kBlocksPerSecond = 44100 / 32;
constexpr int kMainMixerSlot = 63, kSend1Slot = 64, kSend2Slot = 65;
constexpr int kPlayState = KRMParameterIds::kPlayState; // 1: the sequencer plays
constexpr int16_t kMixLevel = 9000, kSendLevel = 4000;

struct KitParameters final : ParameterReaderInterface
{
    std::map<int, float> values { { StepSequencerPlayer::kRollerOff, 1.0f }, { StepSequencerPlayer::kTempoNudge, 1.0f } };
    float getParameter (int id) override
    {
        const auto it = values.find (id);
        return it != values.end() ? it->second : 0.0f;
    }
};

bool sendBlock (KRMSoftwareKernel& kernel, int program, const std::vector<int16_t>& b)
{
    return kernel.getProxy()->sendModuleData (getModuleBlockType (b.data()), getModuleBlockLevel (b.data()), program,
                                              getModuleBlockInstance (b.data()), b.data(), 2 * getModuleBlockLength (b.data()),
                                              false);
}

std::vector<int16_t> effectBlock (int slot, int type, int section)
{
    std::vector<int16_t> b (DefaultBlockLength::kEffect, 0);
    initEffectBlock (b.data(), moduleInstanceOfSlot (slot), type, section);
    b[7] = 0;    // not bypassed
    b[9] = 8128; // half wet
    return b;
}

std::vector<int16_t> mixerBlock (int slot, int16_t level)
{
    std::vector<int16_t> b (DefaultBlockLength::kMixer20);
    initMixer20Block (b.data(), moduleInstanceOfSlot (slot), kSectionTop);
    for (int i = 0; i < 20; ++i)
        b[(size_t) (4 + 4 * i)] = i < 16 ? level : 0;
    return b;
}

class KitRig
{
public:
    explicit KitRig (bool everySlotBusy)
    {
        krmbench::useBenchResources();
        kernel = KRMSoftwareKernel::create();
        if (kernel == nullptr)
            return;
        kernel->init();
        kernel->setParameterReader (&parameters);
        kernel->setPatternInfoReader (&store);

        // The drums, patched and given their inserts while the kit stands.
        kernel->getProxy()->sendProgramStop (0);
        render (12);
        constexpr int insertTypes[] = { kModuleCompressor, kModuleParamEQ, kModuleDistortion, kModuleChorus,
                                        kModuleAnalogDualPhaser, kModuleDelay, kModuleBitCrusher };
        for (int d = 0; d < 16; ++d)
        {
            auto& drum = kernel->drumProgram (d);
            krmtest::patchAnalogDrum (drum);
            for (int k = 0; k < 2; ++k)
            {
                const int slot = kSlotFirstDrumEffect + k;
                int type = kModuleBypass;
                if (everySlotBusy)
                    type = insertTypes[(d + 3 * k) % std::size (insertTypes)];
                else if (k == 0 && d < 4)
                    type = kModuleCompressor;
                const auto block = effectBlock (slot, type, moduleSectionOfSlot (slot));
                std::copy (block.begin(), block.end(), drum.parameterImage().mSlots[slot]);
            }
        }
        for (int program = 1; program <= 16; ++program)
            kernel->getProxy()->sendProgramStart (program);
        kernel->getProxy()->sendProgramStart (0);
        render (6);

        // The project: master volume at unity, every drum in the main mix and both sends.
        std::vector<int16_t> levels (DefaultBlockLength::kGlobalKernelLevels);
        initGlobalKernelLevelsBlock (levels.data(), 0, kSectionTop);
        levels[5] = (int16_t) std::lround (envelopeTimeToPosition (0.5f) * 16256.0f); // unity
        top.push_back (levels);
        top.push_back (mixerBlock (kMainMixerSlot, kMixLevel));
        top.push_back (mixerBlock (kSend1Slot, kSendLevel));
        top.push_back (mixerBlock (kSend2Slot, kSendLevel));
        const int topTypes[4] = { everySlotBusy ? kModuleParamEQ : kModuleBypass, everySlotBusy ? kModuleCompressor : kModuleBypass,
                                  kModuleReverb2, everySlotBusy ? kModulePlateReverb : kModuleDelay };
        for (int i = 0; i < 4; ++i)
            top.push_back (effectBlock (kSlotFirstTopEffect + i, topTypes[i], kSectionTop));
        for (const auto& b : top)
        {
            sendBlock (*kernel, 0, b);
            render (1);
        }

        // Every track on every step, velocities varied; the sequencer plays.
        for (int t = 0; t < 16; ++t)
            for (int s = 0; s < 16; ++s)
                store.setStepOn (0, 0, (uint8_t) s, (uint8_t) t, (uint8_t) (70 + (t * 7 + s * 13) % 57));
        parameters.values[kPlayState] = 1.0f;
        kernel->setParameter (kPlayState, 1.0f, false);
    }
    ~KitRig()
    {
        if (kernel != nullptr)
            KRMSoftwareKernel::destroy (kernel);
    }
    KitRig (const KitRig&) = delete;
    KitRig& operator= (const KitRig&) = delete;

    // The energy of the main pair over the blocks.
    double render (int blocks)
    {
        double energy = 0.0;
        for (int b = 0; b < blocks; ++b)
        {
            kernel->render (0, nullptr, KRMSoftwareKernel::kOutputChannels, outputs.data(), 32);
            for (int i = 0; i < 64; ++i)
                energy += (double) outputs[(size_t) i] * outputs[(size_t) i];
        }
        return energy;
    }

    KitParameters parameters;
    KRMPatternRecallInfoReader store;
    KRMSoftwareKernel* kernel = nullptr;
    std::vector<std::vector<int16_t>> top;
    std::vector<float> outputs = std::vector<float> ((size_t) KRMSoftwareKernel::kOutputChannels * 32);
};

void playDensePattern (benchmark::State& state, bool everySlotBusy)
{
    KitRig rig (everySlotBusy);
    if (rig.kernel == nullptr)
    {
        state.SkipWithError ("kernel creation failed");
        return;
    }
    // Half a second in, the kit must be heard, or the figure would time silence.
    const double heard = rig.render (kBlocksPerSecond / 2);
    if (! (heard > 1.0) || ! std::isfinite (heard))
    {
        state.SkipWithError ("the kit is silent or not finite");
        return;
    }
    double energy = 0.0;
    for (auto _ : state)
        energy += rig.render (kBlocksPerSecond);
    benchmark::DoNotOptimize (energy);
    if (! std::isfinite (energy))
        state.SkipWithError ("the output is not finite");
    state.counters["realtime"] = benchmark::Counter ((double) state.iterations(), benchmark::Counter::kIsRate);
}
} // namespace

static void BM_KitDensePatternOwnEffects (benchmark::State& state) { playDensePattern (state, false); }
BENCHMARK (BM_KitDensePatternOwnEffects)->Unit (benchmark::kMillisecond)->Iterations (60);

static void BM_KitDensePatternEverySlotBusy (benchmark::State& state) { playDensePattern (state, true); }
BENCHMARK (BM_KitDensePatternEverySlotBusy)->Unit (benchmark::kMillisecond)->Iterations (60);
