// Every voice module at stored words outside 0..16256: a kit file, a host
// state or a command may carry any 16-bit word. With every input connected (noise
// on the audio inputs, a control value on the others), no output goes
// non-finite or runs away, word by word and with every word at once.
#include "DspMeasures.h"
#include "ModuleRig.h"

#include "engine/dsp/DspCommon.h"
#include "engine/dsp/StateGuard.h"
#include "engine/model/ModuleTypes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace VELTRUM;
using krmtest::InputList;
using krmtest::ModuleRig;
using krmtest::slotOf;

namespace
{
constexpr int kBlocks = 600;

/** Runs the module with `words` set and reports the first output value that is not
    finite or is past the runaway level, or an empty string. */
std::string renderAtWords (int type, const std::vector<std::pair<int, int>>& words)
{
    const int slot = slotOf (type);
    ModuleRig rig (type, slot, 1, words);
    if (rig.module == nullptr)
        return "no module";
    AudioSignal noise;
    auto control = krmtest::controlSignal (0.4f);
    float left[32], right[32];
    InputList in;
    for (int j = 0; j < slotInputCount (slot); ++j)
        in.add (j, isAudioInput (type, j) ? static_cast<Signal*> (&noise) : control.get());
    in.voiceOutput[0] = left;
    in.voiceOutput[1] = right;
    uint32_t seed = 17u;
    for (int b = 0; b < kBlocks; ++b)
    {
        for (float& v : noise.storage)
            v = b % 20 < 2 ? 0.5f * dsp::nextNoise (seed) : 0.0f;
        std::fill (left, left + 32, 0.0f);
        std::fill (right, right + 32, 0.0f);
        rig.process (in);
        auto check = [&] (const float* x, int n, const char* what) -> std::string {
            for (int i = 0; i < n; ++i)
                if (! guard::isSound (x[i]))
                    return std::string (what) + " = " + std::to_string (x[i]) + " in block " + std::to_string (b);
            return {};
        };
        for (int n = 0; n < getModuleOutputCount (type); ++n)
        {
            const Signal& s = rig.output (n);
            const std::string bad = check (s.values, s.valueCount(), "output");
            if (! bad.empty())
                return bad + " (port " + std::to_string (n) + ")";
        }
        std::string bad = check (left, 32, "left");
        if (bad.empty())
            bad = check (right, 32, "right");
        if (! bad.empty())
            return bad;
    }
    return {};
}
} // namespace

TEST (VoiceModuleWords, NoWordOutsideItsRangeMakesAnOutputNonFiniteOrRunAway)
{
    const int types[] = { kModuleKeyboard, kModuleOscillator, kModuleFilter, kModuleEnvelope, kModuleVca,
                          kModuleLfo, kModuleMiniMixer, kModuleRingMod, kModuleBodShift, kModuleCVModulator,
                          kModuleStereoFilter, kModuleKarplusStrong, kModuleSpringMass };
    for (int type : types)
    {
        const int length = moduleBlockLength (type);
        for (int raw : { -32768, -1, 16257, 32767 })
        {
            std::vector<std::pair<int, int>> all;
            for (int word = 4; word < length; ++word)
            {
                all.push_back ({ word, raw });
                const std::string bad = renderAtWords (type, { { word, raw } });
                EXPECT_TRUE (bad.empty()) << moduleTypeName (type) << " word " << word << " = " << raw << ": " << bad;
            }
            const std::string bad = renderAtWords (type, all);
            EXPECT_TRUE (bad.empty()) << moduleTypeName (type) << " every word = " << raw << ": " << bad;
        }
    }
}
