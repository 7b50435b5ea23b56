// Every tone effect as the engine runs it (taken from its pool, initialised
// by the dispatch, its record filled by the effect converters), with each
// block word in turn at its lowest and highest stored value, fed a
// full-scale sine and silence: no sample is non-finite, none passes the
// effect's stated bound, and no block allocates or locks. Each word in turn
// at a value no control can set (stored data): finite and bounded, and finite
// again once the word is edited back. Without flush-to-zero no tail is
// subnormal. The two effects that also run as modules of a graph take their
// connections there.
#include "engine/model/EffectConverters.h"
#include "engine/model/ModuleTypes.h"
#include "engine/runtime/KernelGlobals.h"
#include "engine/runtime/KernelMemory.h"
#include "engine/runtime/ModuleRoutines.h"
#include "tests/support/RealtimeChecks.h"
#include "tests/support/Subnormals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace VELTRUM;

namespace
{
constexpr int16_t kLowest = 0, kHighest = 16256, kMiddle = 8128;
constexpr int kBlocks = 300;

struct Bound
{
    int type;
    int firstWord, lastWord;
    float peak; // largest |sample| any setting may give a full-scale input
};

// The bounds follow each effect's largest gain: the Compressor's +12 dB in and
// +48 dB makeup (x 1000, before the detector has risen), the Param EQ's four bands at +10 dB each (x 100), the Distortion's +24 dB out gain on its shaped
// output, the phaser's level compensation 1.5 with saturated feedback, the
// Degrade's +10 dB gain on a clipped signal, the Limiter's +10 dB trim, the
// SubBass's dry path plus 0.3 of a bounded sub, the Flanger's feedback ring.
const Bound kBounds[] = {
    { kModuleBitCrusher, 7, 11, 1.01f },
    { kModuleDistortion, 7, 17, 40.0f },
    { kModuleParamEQ, 9, 22, 100.0f },
    { kModuleAnalogDualPhaser, 7, 28, 30.0f },
    { kModuleCompressor, 8, 13, 1100.0f },
    { kModuleMDADegrade, 7, 12, 12.0f },
    { kModuleMDAFlanger, 7, 10, 40.0f },
    { kModuleMDARoundPanner, 7, 8, 1.0f },
    { kModuleMDASubBass, 7, 10, 3.0f },
    { kModuleMDALimiter, 7, 11, 20.0f },
};

class ToneEffectBounds : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (createModulePools (pools));
        globals.mModulePools = &pools;
        globals.mSignalPools = signals.get();
        for (int i = 0; i < 32; ++i)
            silence[i] = 0.0f;
    }
    void TearDown() override { destroyModulePools (pools); }

    // Renders `blocks` of a sine (or silence) through a fresh instance of `type`
    // whose record was loaded from `block`; returns the largest |sample|, or
    // infinity when one was not finite.
    float render (int type, const std::vector<int16_t>& block, bool sine, krmtest::RealtimeCounts& counts)
    {
        ModuleValueRecord record {};
        EXPECT_TRUE (loadEffectParameters (type, block.data(), (int) block.size(), ValueRecordRef (record),
                                           ConverterGlobals()));
        ModuleHeader* m = allocateModuleOfType (pools, type);
        EXPECT_NE (m, nullptr);
        if (m == nullptr)
            return INFINITY;
        getModuleOutputs (*m)[0] = &outLeft;
        getModuleOutputs (*m)[1] = &outRight;
        initModuleByType (*m, type, &record, 0, &globals);
        float highest = 0.0f;
        double phase = 0.0;
        krmtest::RealtimeScope scope;
        for (int b = 0; b < kBlocks; ++b)
        {
            for (int i = 0; i < 32; ++i, phase += 2.0 * M_PI * 997.0 / 44100.0)
                input[i] = sine ? (float) std::sin (phase) : 0.0f;
            processHostedEffect (*m, { input, sine ? input : silence }, {}, 0);
            for (int i = 0; i < 32; ++i)
                for (float v : { outLeft.values[i], outRight.values[i] })
                    highest = std::isfinite (v) ? std::fmax (highest, std::fabs (v)) : INFINITY;
        }
        const krmtest::RealtimeCounts c = scope.counts();
        counts.allocations += c.allocations;
        counts.locks += c.locks;
        getModuleOutputs (*m)[0] = getModuleOutputs (*m)[1] = &pools.silentSignal;
        destroyModule (*m, pools, *signals);
        releaseModule (pools, m);
        return highest;
    }

    // A fresh instance of `type` loaded from `block`, its outputs on this fixture's.
    ModuleHeader* instance (int type, const std::vector<int16_t>& block, ModuleValueRecord& record)
    {
        EXPECT_TRUE (loadEffectParameters (type, block.data(), (int) block.size(), ValueRecordRef (record),
                                           ConverterGlobals::forSampleRate (globals.mSampleRate)));
        ModuleHeader* m = allocateModuleOfType (pools, type);
        if (m == nullptr)
            return nullptr;
        getModuleOutputs (*m)[0] = &outLeft;
        getModuleOutputs (*m)[1] = &outRight;
        initModuleByType (*m, type, &record, 0, &globals);
        return m;
    }
    void release (ModuleHeader* m)
    {
        getModuleOutputs (*m)[0] = getModuleOutputs (*m)[1] = &pools.silentSignal;
        destroyModule (*m, pools, *signals);
        releaseModule (pools, m);
    }

    // `blocks` blocks of a full-scale 997 Hz sine (or silence) through `m`; the
    // largest |sample| (infinity when one is not finite) and the subnormal count.
    struct Run
    {
        float peak = 0.0f;
        int subnormals = 0;
    };
    Run run (ModuleHeader& m, int blocks, bool sine)
    {
        Run r;
        krmtest::RealtimeScope scope;
        for (int b = 0; b < blocks; ++b, ++mBlock)
        {
            for (int i = 0; i < 32; ++i)
                input[i] = sine ? (float) std::sin (2.0 * M_PI * 997.0 * (32.0 * mBlock + i) / globals.mSampleRate) : 0.0f;
            processHostedEffect (m, { input, sine ? input : silence }, {}, 0);
            for (const AudioSignal* out : { &outLeft, &outRight })
            {
                for (int i = 0; i < 32; ++i)
                    r.peak = std::isfinite (out->values[i]) ? std::fmax (r.peak, std::fabs (out->values[i])) : INFINITY;
                r.subnormals += krmtest::countSubnormals (out->values, 32);
            }
        }
        EXPECT_REALTIME_SAFE (scope);
        return r;
    }

    ModulePools pools;
    int64_t mBlock = 0;
    std::unique_ptr<SignalPools> signals = std::make_unique<SignalPools>();
    KRMKernelGlobals globals;
    AudioSignal outLeft, outRight;
    float input[32], silence[32];
};
} // namespace

TEST_F (ToneEffectBounds, EveryWordAtItsLowestAndHighestStaysFiniteAndBoundedOnASineAndOnSilence)
{
    for (const Bound& b : kBounds)
    {
        krmtest::RealtimeCounts counts;
        float loudest = 0.0f;
        std::vector<std::vector<int16_t>> blocks;
        blocks.emplace_back ((size_t) b.lastWord + 1, kLowest);
        blocks.emplace_back ((size_t) b.lastWord + 1, kHighest);
        for (int w = b.firstWord; w <= b.lastWord; ++w)
            for (int16_t value : { kLowest, kHighest })
            {
                blocks.emplace_back ((size_t) b.lastWord + 1, kMiddle);
                blocks.back()[(size_t) w] = value;
            }
        for (size_t k = 0; k < blocks.size(); ++k)
            for (bool sine : { true, false })
            {
                const float highest = render (b.type, blocks[k], sine, counts);
                loudest = std::fmax (loudest, highest);
                ASSERT_LE (highest, b.peak) << moduleTypeName (b.type) << " block " << k << (sine ? " sine" : " silence");
            }
        EXPECT_GT (loudest, 0.05f) << moduleTypeName (b.type) << " sounds";
        if (krmtest::RealtimeScope::counting())
        {
            EXPECT_EQ (counts.allocations, 0) << moduleTypeName (b.type);
            EXPECT_EQ (counts.locks, 0) << moduleTypeName (b.type);
        }
        std::printf ("%-18s loudest %.3f\n", moduleTypeName (b.type), loudest);
    }
}

TEST_F (ToneEffectBounds, AWordNoControlCanSetStaysFiniteAndBoundedAndTheEffectRecoversWhenItIsEditedBack)
{
    // Each word in turn at a value outside 0..16256 on a mid block, at 48 and
    // 96 kHz: half a second of a full-scale sine within the effect's bound,
    // then the word edited back to the middle and a second more, finite and
    // bounded again at its end.
    const int16_t raws[] = { -32768, -1, 16257, 32767 };
    for (double rate : { 48000.0, 96000.0 })
    {
        globals.setSampleRate (rate);
        const int half = (int) (0.5 * rate / 32.0), second = 2 * half;
        for (const Bound& b : kBounds)
        {
            float loudest = 0.0f;
            for (int w = b.firstWord; w <= b.lastWord; ++w)
                for (int16_t raw : raws)
                {
                    std::vector<int16_t> block ((size_t) b.lastWord + 1, kMiddle);
                    block[(size_t) w] = raw;
                    ModuleValueRecord record {};
                    ModuleHeader* m = instance (b.type, block, record);
                    ASSERT_NE (m, nullptr);
                    const Run bad = run (*m, half, true);
                    ParameterUpdate update;
                    updateEffectParameter (b.type, kMiddle, w, update, ValueRecordRef (record),
                                           ConverterGlobals::forSampleRate ((float) rate));
                    run (*m, second - 100, true);
                    const Run back = run (*m, 100, true);
                    release (m);
                    EXPECT_LE (bad.peak, b.peak) << moduleTypeName (b.type) << " word " << w << " at " << raw << ", " << rate;
                    EXPECT_LE (back.peak, b.peak) << moduleTypeName (b.type) << " word " << w << " back from " << raw << ", " << rate;
                    loudest = std::fmax (loudest, back.peak);
                }
            EXPECT_GT (loudest, 0.05f) << moduleTypeName (b.type) << " sounds";
        }
    }
}

TEST_F (ToneEffectBounds, WithoutFlushToZeroNoTailIsSubnormal)
{
    // Every type on its lowest, middle and highest block, at 44.1 and 96 kHz:
    // a quarter second of a full-scale sine, then three seconds of silence.
    krmtest::ScopedSubnormals subnormals;
    ASSERT_TRUE (krmtest::ScopedSubnormals::kept());
    for (double rate : { 44100.0, 96000.0 })
    {
        globals.setSampleRate (rate);
        for (const Bound& b : kBounds)
            for (int16_t value : { kLowest, kMiddle, kHighest })
            {
                std::vector<int16_t> block ((size_t) b.lastWord + 1, value);
                if (b.type == kModuleDistortion)
                    block[11] = (int16_t) (value == kLowest ? 0 : (value == kMiddle ? 2 : 1)); // modes 0, 2 and 1
                ModuleValueRecord record {};
                ModuleHeader* m = instance (b.type, block, record);
                ASSERT_NE (m, nullptr);
                const Run tone = run (*m, (int) (0.25 * rate / 32.0), true);
                const Run tail = run (*m, (int) (3.0 * rate / 32.0), false);
                release (m);
                EXPECT_EQ (tone.subnormals + tail.subnormals, 0) << moduleTypeName (b.type) << " block " << value << ", " << rate;
            }
    }
}

TEST_F (ToneEffectBounds, ThePhaserAndTheDistortionRunAsModulesOnTheirConnectionsAtTheirAmounts)
{
    AudioSignal source;
    Signal* sources[1] = { &source };
    ModuleConnection connections[1] = {};
    const int32_t leftOnly[2] = { 1, 0 };
    ModuleInputs inputs;
    inputs.connections = connections;
    inputs.sources = sources;
    inputs.inputCounts = leftOnly;

    // Renders 400 blocks of a sine into the left input at a connection amount;
    // the left output's RMS over the last half, and whether the right stayed silent.
    auto run = [&] (int type, int amount, bool& rightSilent) {
        ModuleValueRecord record {};
        const std::vector<int16_t> block (40, 0); // phaser: no sweep, no feedback, level 1; distortion: mode 0
        loadEffectParameters (type, block.data(), (int) block.size(), ValueRecordRef (record), ConverterGlobals());
        ModuleHeader* m = allocateModuleOfType (pools, type);
        getModuleOutputs (*m)[0] = &outLeft;
        getModuleOutputs (*m)[1] = &outRight;
        initModuleByType (*m, type, &record, 0, &globals);
        connections[0].setAmount (amount);
        double sum = 0.0;
        rightSilent = true;
        for (int b = 0; b < 400; ++b)
        {
            for (int i = 0; i < 32; ++i)
                source.values[i] = 0.5f * std::sin (2.0f * 3.14159265f * 440.0f * (float) (32 * b + i) / 44100.0f);
            processModuleByType (*m, inputs);
            for (int i = 0; i < 32; ++i)
            {
                if (b >= 200)
                    sum += (double) outLeft.values[i] * outLeft.values[i];
                rightSilent = rightSilent && outRight.values[i] == 0.0f;
            }
        }
        getModuleOutputs (*m)[0] = getModuleOutputs (*m)[1] = &pools.silentSignal;
        destroyModule (*m, pools, *signals);
        releaseModule (pools, m);
        return std::sqrt (sum / (200.0 * 32.0));
    };

    bool silent = false;
    // The phaser applies the amount as its input gain; without sweep or feedback it keeps the level.
    const double sineRms = 0.5 / std::sqrt (2.0);
    EXPECT_NEAR (run (kModuleAnalogDualPhaser, 8128, silent) / sineRms, 0.5, 0.01);
    EXPECT_TRUE (silent) << "the unconnected right input is silence";
    EXPECT_NEAR (run (kModuleAnalogDualPhaser, 16256, silent) / sineRms, 1.0, 0.02);
    // The Distortion takes its inputs at unit gain whatever the amount.
    const double full = run (kModuleDistortion, 16256, silent);
    EXPECT_GT (full, 1e-3) << "it sounds (at its lowest out gain, -36 dB)";
    EXPECT_DOUBLE_EQ (run (kModuleDistortion, 8128, silent), full);
}
