// Stored words are outside data: a kit file or a host state may hold any
// 16-bit value in any word of a time effect's block. Whatever arrives, the
// effect's recursive parts must stay inside their stable range: the output
// stays finite and bounded, and once the word is back in range the effect
// plays on finite (a NaN must not circulate in a tank for good). And a tail
// left alone must never ride down through the subnormals without the host's
// flush-to-zero, or a silent reverb costs several times its busy cost.
#include "engine/dsp/Chorus.h"
#include "engine/dsp/Delay.h"
#include "engine/dsp/PlateReverb.h"
#include "engine/dsp/Reverb.h"
#include "engine/dsp/Reverb2.h"
#include "engine/model/DefaultRecords.h"
#include "engine/model/EffectConverters.h"
#include "engine/model/ModuleConverters.h"

#include "support/EffectRig.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <vector>
#include <xmmintrin.h>

using namespace VELTRUM;
using namespace fxtest;

namespace
{
struct TimeEffectBlock
{
    int type;
    int words; ///< the length of its default block
};
constexpr TimeEffectBlock kBlocks[] = {
    { kModuleReverb2, DefaultBlockLength::kReverb2 }, { kModuleChorus, DefaultBlockLength::kChorus },
    { kModuleDelay, DefaultBlockLength::kDelay },     { kModulePlateReverb, DefaultBlockLength::kPlateReverb },
    { kModuleReverb, DefaultBlockLength::kReverb },
};

// Converts the block into the effect's record, as a kit load does.
void load (Effect& e, const std::vector<int16_t>& block, float rate)
{
    loadEffectParameters (e.type, block.data(), (int) block.size(), e.values(), ConverterGlobals::forSampleRate (rate));
}

/** The loudest sample of `blocks` blocks of a 300 Hz sine at 0.5; infinity when any is not finite. */
float play (EffectRig& rig, Effect& e, int blocks, float rate, int& phase)
{
    float peak = 0.0f, in[32];
    for (int b = 0; b < blocks; ++b)
    {
        for (int i = 0; i < 32; ++i, ++phase)
            in[i] = 0.5f * (float) std::sin (2.0 * M_PI * 300.0 * (double) phase / rate);
        rig.block (e, in, in);
        for (int i = 0; i < 32; ++i)
        {
            const float l = e.left()[i], r = e.right()[i];
            if (! std::isfinite (l) || ! std::isfinite (r))
                return INFINITY;
            peak = std::fmax (peak, std::fmax (std::fabs (l), std::fabs (r)));
        }
    }
    return peak;
}
} // namespace

TEST (TimeEffectWords, anyStoredWordLeavesTheOutputFiniteAndBoundedAndItRecoversOnceTheWordIsBack)
{
    constexpr float kRate = 48000.0f;
    const int second = (int) (kRate / 32.0f);
    constexpr float kBound = 15.85f; // +24 dBFS
    for (const TimeEffectBlock& t : kBlocks)
    {
        std::vector<int16_t> defaults ((size_t) t.words, 0);
        ASSERT_TRUE (initHostedEffectBlock (defaults.data(), t.type, 0, 3));
        for (int word = 4; word < t.words; ++word)
            for (int raw : { -32768, -1, 16257, 32767 })
            {
                SCOPED_TRACE (testing::Message() << "type " << t.type << ", word " << word << " = " << raw);
                EffectRig rig (kRate);
                ASSERT_TRUE (rig.ready);
                std::vector<int16_t> block = defaults;
                block[(size_t) word] = (int16_t) raw;
                Effect& e = rig.add (t.type, 1, [&] (ValueRecordRef) {});
                ASSERT_NE (e.module, nullptr);
                load (e, block, kRate);
                int phase = 0;
                const float bad = play (rig, e, second, kRate, phase);
                EXPECT_TRUE (std::isfinite (bad));
                EXPECT_LT (bad, kBound);

                load (e, defaults, kRate);
                play (rig, e, second, kRate, phase);
                EXPECT_TRUE (std::isfinite (play (rig, e, second / 4, kRate, phase))) << "a second after the word came back";
            }
    }
}

// A non-finite input (from a module before the slot) must not stay in a tank.
TEST (TimeEffectWords, aNonFiniteInputIsForgottenWithinTheBlock)
{
    for (int type : { kModuleReverb2, kModulePlateReverb, kModuleReverb, kModuleChorus, kModuleDelay })
    {
        SCOPED_TRACE (testing::Message() << "type " << type);
        EffectRig rig (96000.0f);
        Effect& e = rig.add (type, 1, [type] (ValueRecordRef v) { typicalSettings (type, v); });
        ASSERT_NE (e.module, nullptr);
        int phase = 0;
        play (rig, e, 1500, 96000.0f, phase); // past the Reverb's warm-up
        float poison[32];
        for (float& x : poison)
            x = NAN;
        poison[7] = INFINITY;
        rig.block (e, poison, poison);
        play (rig, e, 4, 96000.0f, phase);
        EXPECT_TRUE (std::isfinite (play (rig, e, 3000, 96000.0f, phase)));
        EXPECT_GT (play (rig, e, 600, 96000.0f, phase), 1e-3f) << "and plays on";
    }
}

// Without flush-to-zero (as a host or a benchmark may run the kernel) a
// reverb's silent tail must not ride down through the subnormals, which cost
// the processor many times a normal number's work.
TEST (TimeEffectWords, aReverbTailStaysOutOfTheSubnormalsWithoutFlushToZero)
{
    const unsigned int mode = _mm_getcsr();
    _mm_setcsr (mode & ~(0x8040u)); // flush-to-zero and denormals-are-zero off
    for (int type : { kModuleReverb2, kModuleReverb })
    {
        SCOPED_TRACE (testing::Message() << "type " << type);
        EffectRig rig (44100.0f);
        Effect& e = rig.add (type, 1, [type] (ValueRecordRef v) { typicalSettings (type, v); });
        ASSERT_NE (e.module, nullptr);
        int phase = 0;
        ASSERT_GT (play (rig, e, 1000, 44100.0f, phase), 1e-3f) << "it sounds";
        const std::vector<float> silence (32, 0.0f);
        int subnormal = 0;
        auto isSubnormal = [] (float x) { return std::fpclassify (x) == FP_SUBNORMAL; };
        for (int b = 0; b < 60 * 1378; ++b)
        {
            rig.block (e, silence.data(), silence.data());
            for (int i = 0; i < 32; ++i)
                subnormal += isSubnormal (e.left()[i]) || isSubnormal (e.right()[i]);
            if (type == kModuleReverb)
                for (const auto& h : reinterpret_cast<const ReverbModule&> (*e.module).stages)
                    for (int i = 0; i < 32; ++i)
                        subnormal += isSubnormal (h.input[i]);
        }
        EXPECT_EQ (subnormal, 0) << "output samples and what the Reverb's stages write, all the way down";
        // The states that recur: the tank and filters of the Reverb2, the low-passes of the Reverb.
        if (type == kModuleReverb2)
        {
            const auto& r = reinterpret_cast<const Reverb2Module&> (*e.module);
            for (float s : { r.bandwidthState, r.dampingState[0], r.dampingState[1] })
                EXPECT_NE (std::fpclassify (s), FP_SUBNORMAL);
            for (const auto& line : r.lines)
                for (int i = 0; i < line.length; ++i)
                    ASSERT_NE (std::fpclassify (line.ring[i]), FP_SUBNORMAL) << "a line sample";
        }
        else
        {
            const auto& r = reinterpret_cast<const ReverbModule&> (*e.module);
            EXPECT_NE (std::fpclassify (r.lowPass[0]), FP_SUBNORMAL);
            EXPECT_NE (std::fpclassify (r.lowPass[1]), FP_SUBNORMAL);
        }
    }
    _mm_setcsr (mode);
}
