// A host state whose every module and effect word stands at one end of the
// 16-bit range, as a damaged or forged state could hold it, through the built
// plug-in and krm-host: it loads and renders finite audio within the output
// stage's bound. Every drum plays the analog patch with two insert effects (all
// the effect types among them), the two returns run effects too; the programs'
// own settings (play mode, key range), the mixing desk (mixers, master level,
// tempo) and the two master effect slots (empty) keep their values,
// and the odd drums keep the words of their oscillator and VCA (an oscillator of
// no model and no wave is silent, and VCA 1 panned hard right leaves the drum's
// left lane), so that the kit at the top of the range is heard. At the bottom
// every level is 0.
#include "support/DrumPatch.h"
#include "support/VstHarness.h"
#include "tests/vst/SoundingKit.h"

#include "engine/model/DefaultRecords.h"
#include "engine/model/ModuleTypes.h"
#include "engine/model/ParameterBlocks.h"
#include "plugin/KRMAudioProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace VELTRUM;

namespace
{
const int kEffects[] = { kModuleReverb2, kModuleBitCrusher, kModuleChorus, kModuleDelay, kModuleReverb,
                         kModulePlateReverb, kModuleDistortion, kModuleParamEQ, kModuleAnalogDualPhaser,
                         kModuleCompressor, kModuleMDADegrade, kModuleMDAFlanger, kModuleMDARoundPanner,
                         kModuleMDASubBass, kModuleMDALimiter };
constexpr int kEffectCount = (int) (sizeof (kEffects) / sizeof (kEffects[0]));
constexpr int kMasterEffect1 = 66; // and 67: in series after the main mix, left empty

/** Words 4 and up of a block at `value`. An Effect block is switched on and fully
    wet and keeps the header of the effect it carries: the effect's own words (from
    word 14) take the value. */
void setWords (int16_t* block, int length, bool isEffect, int16_t value)
{
    for (int w = isEffect ? 14 : 4; w < length; ++w)
        block[w] = value;
    if (isEffect)
    {
        block[7] = 0;
        block[9] = (int16_t) kModuleFullScale;
    }
}

juce::File writeExtremeWordsChunk (test::VstHarness& vst, const juce::String& name, int16_t value)
{
    return test::writeProcessorStateChunk (vst, name, [value] (KRMAudioProcessor& processor) {
        auto* chunk = processor.getChunkManager();
        for (int d = 0; d < 16; ++d)
        {
            KRMProgramPreset& program = *chunk->getProgramPreset (d + 1);
            krmtest::patchAnalogDrumImage (program);
            for (int k = 0; k < 2; ++k)
                initEffectBlock (program.getEffectBlock (k), k, kEffects[(2 * d + k) % kEffectCount], kSectionProgram);
            for (int slot = 0; slot < kSlotConnections; ++slot)
            {
                int length = 0;
                const int type = getSlotModuleType (slot);
                const bool keep = slot == kSlotProgramHeader || (d % 2 == 1 && (type == kModuleOscillator || type == kModuleVca));
                int16_t* block = keep ? nullptr : program.getModuleBlock (slot, length);
                if (block != nullptr)
                    setWords (block, length, type == kModuleEffect, value);
            }
        }
        KRMProjectPreset& project = chunk->getProjectPreset();
        for (int slot = kFirstTopSectionSlot; slot < kProgramSlotCount; ++slot)
        {
            const int type = getSlotModuleType (slot);
            int16_t* block = project.getModuleBlock (slot);
            if (block == nullptr || type == kModuleMixer20 || type == kModuleGlobalKernelLevels
                || type == kModuleGlobalKernelSettings || type == kModuleKRMTopSpec || slot == kMasterEffect1
                || slot == kMasterEffect1 + 1)
                continue;
            if (type == kModuleEffect)
                initEffectBlock (block, moduleInstanceOfSlot (slot), kEffects[(3 * slot) % kEffectCount], kSectionTop);
            setWords (block, KRMProjectPreset::getModuleBlockLength (slot), type == kModuleEffect, value);
        }
    });
}

// Every drum struck every half second from `from` seconds on, `count` times.
juce::String everyDrum (double from, int count)
{
    juce::StringArray notes;
    for (int i = 0; i < count; ++i)
        for (int d = 0; d < 16; ++d)
            notes.add (juce::String (2.0 * (from + 0.5 * i), 2) + ":" + juce::String (test::kDrumOneNote + d) + ":120:0.4:1");
    return notes.joinIntoString (",");
}
} // namespace

TEST (VstExtremeWords, AStateWithEveryWordAtAnEndOfItsRangeRendersFinite)
{
    auto vst = test::makeVstHarness();
    for (int16_t value : { (int16_t) 32767, (int16_t) -32768 })
    {
        const auto chunk = writeExtremeWordsChunk (vst, "extreme-" + juce::String (value) + ".chunk", value);
        ASSERT_TRUE (chunk.existsAsFile());
        const double kFirstNote = test::kSettledSecond;
        const auto r = vst.render ({ "--load-chunk", chunk.getFullPathName(), "--notes", everyDrum (kFirstNote, 4),
                                     "--seconds", juce::String (kFirstNote + 3.0), "--channels", "34", "--rate", "48000",
                                     "--tempo", "120", "--stopped" });
        ASSERT_TRUE (r.ok()) << r.run.describe();
        EXPECT_FALSE (r.run.err.contains ("not taken")) << r.run.err;
        float peak = 0.0f;
        for (int c = 0; c < r.audio.getNumChannels(); ++c)
            for (int i = 0; i < r.audio.getNumSamples(); ++i)
            {
                const float x = r.audio.getSample (c, i);
                ASSERT_TRUE (std::isfinite (x)) << value << ": channel " << c << ", sample " << i;
                peak = std::max (peak, std::fabs (x));
            }
        EXPECT_LE (peak, 4.0f) << value;
        if (value > 0)
        {
            EXPECT_GT (test::energyFrom (r.audio, r.sampleRate, kFirstNote), 1e-6) << "the kit at full scale sounds";
        }
    }
}
