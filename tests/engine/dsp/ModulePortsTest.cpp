// The audio inputs of the modules: whatever output a connection links to an
// audio input, the reader reads the 32 samples of an audio signal and nothing
// past the signal it was given. A control output (four values) linked there
// reads as silence.
#include "DspMeasures.h"
#include "ModuleRig.h"

#include "engine/dsp/DspCommon.h"
#include "platform/Platform.h"

#include <gtest/gtest.h>

#include <memory>

using namespace VELTRUM;
using krmtest::InputList;
using krmtest::ModuleRig;
using krmtest::slotOf;

namespace
{
struct AudioInputCase
{
    const char* name;
    int type;
    int input;
};

// The modules whose audio inputs once took a control signal as 32 samples.
const AudioInputCase kAudioInputs[] = {
    { "Filter input 0", kModuleFilter, 0 },
    { "StereoFilter input 0", kModuleStereoFilter, 0 },
    { "StereoFilter input 1", kModuleStereoFilter, 1 },
    { "Oscillator sync input 3", kModuleOscillator, 3 },
};

/** The module's output over `blocks` blocks (the output of the case's side for the
    stereo filter), `source` on the case's input and, for the filters, a tone on the
    other audio inputs; the module's noise from a fixed seed. */
std::vector<float> renderWith (const AudioInputCase& c, Signal* source, int blocks)
{
    platform::setFixedSeed (7u);
    ModuleRig rig (c.type, slotOf (c.type), 0);
    platform::clearFixedSeed();
    EXPECT_NE (rig.module, nullptr) << c.name;
    if (rig.module == nullptr)
        return {};
    AudioSignal tone;
    InputList in;
    const int audioInputs = c.type == kModuleStereoFilter ? 2 : (c.type == kModuleFilter ? 1 : 0);
    for (int j = 0; j < audioInputs; ++j)
        in.add (j, j == c.input ? source : static_cast<Signal*> (&tone));
    if (c.type == kModuleOscillator)
        in.add (c.input, source);
    const int output = c.type == kModuleStereoFilter ? c.input : 0;
    std::vector<float> out;
    for (int b = 0; b < blocks; ++b)
    {
        krmtest::sineBlock (tone.storage, 440.0, b);
        rig.process (in);
        out.insert (out.end(), rig.audio (output), rig.audio (output) + 32);
    }
    return out;
}
} // namespace

TEST (ModuleAudioInputs, AControlOutputLinkedToAnAudioInputReadsAsSilence)
{
    // The last control signal of a pool on the heap: 32 values read from it would
    // run 96 bytes past the pool (AddressSanitizer stops there).
    auto pools = std::make_unique<SignalPools>();
    pools->reset();
    Signal* control = nullptr;
    while (Signal* s = pools->allocateSmallSignalBlock())
        control = s;
    ASSERT_NE (control, nullptr);

    for (const AudioInputCase& c : kAudioInputs)
        for (float held : { 0.0f, 0.7f }) // an LFO at rest, and one near its top
        {
            fillSignal (*control, held);
            // The input does what it does: with noise on it, the module sounds
            // differently than with silence.
            AudioSignal silent, noise;
            uint32_t seed = 3u;
            for (float& v : noise.storage)
                v = 0.5f * dsp::nextNoise (seed);
            const std::vector<float> withSilence = renderWith (c, &silent, 64);
            const std::vector<float> withNoise = renderWith (c, &noise, 64);
            ASSERT_FALSE (withSilence.empty());
            EXPECT_GT (krmtest::rms (withNoise), 1e-4) << c.name << " sounds";
            EXPECT_NE (withNoise, withSilence) << c.name << " reads its input";

            EXPECT_EQ (renderWith (c, control, 64), withSilence) << c.name << ", control value " << held;
        }
}
