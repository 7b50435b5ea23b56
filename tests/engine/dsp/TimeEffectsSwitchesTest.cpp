// A control of a time effect moved at once, as an edit or a kit load moves it,
// must not click: with a steady 200 Hz tone going in, the largest step from
// one output sample to the next after the change stays near the largest step
// before it.
#include "engine/dsp/Chorus.h"
#include "engine/dsp/Delay.h"
#include "engine/dsp/PlateReverb.h"
#include "engine/dsp/Reverb.h"
#include "engine/dsp/Reverb2.h"

#include "support/EffectRig.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace VELTRUM;
using namespace fxtest;

namespace
{
struct Switch
{
    const char* name;
    int type;
    int valueId;
    float from, to;
};

// The largest sample step of the left output over `seconds` of the tone.
float largestStep (EffectRig& rig, Effect& e, float rate, double seconds, long& phase, float& last)
{
    float step = 0.0f, in[32];
    const int blocks = (int) (seconds * rate / 32.0);
    for (int b = 0; b < blocks; ++b)
    {
        for (int i = 0; i < 32; ++i, ++phase)
            in[i] = 0.5f * (float) std::sin (2.0 * M_PI * 200.0 * (double) phase / rate);
        rig.block (e, in, in);
        for (int i = 0; i < 32; ++i)
        {
            step = std::fmax (step, std::fabs (e.left()[i] - last));
            last = e.left()[i];
        }
    }
    return step;
}
} // namespace

TEST (TimeEffectSwitches, aControlMovedAtOnceDoesNotClick)
{
    const Switch switches[] = {
        { "Chorus shape sine to noise", kModuleChorus, kChorusShape, 0.0f, 1.0f },
        { "Chorus shape noise to sine", kModuleChorus, kChorusShape, 1.0f, 0.0f },
        { "Reverb size 0.1 to 0.9", kModuleReverb, kReverbSize, 0.1f, 0.9f },
        { "Reverb size 0.9 to 0.1", kModuleReverb, kReverbSize, 0.9f, 0.1f },
        { "Plate size 0.3 to 0.9", kModulePlateReverb, kPlateRoomSize, 0.3f, 0.9f },
        { "Reverb2 pre-delay 0 to 0.25", kModuleReverb2, kReverb2PredelayTime, 0.0f, 0.25f },
        { "Delay time 11025 to 4000", kModuleDelay, kDelayTime1, 11025.0f, 4000.0f },
    };
    // A step of at most four times the steady one. A glide of a delay bends the
    // tone's pitch for a moment, which steepens it a little; a hard switch of
    // the chorus's modulation or of the reverb's delays gave ten times.
    constexpr float kBound = 4.0f;
    for (float rate : { 44100.0f, 96000.0f })
        for (const Switch& s : switches)
        {
            SCOPED_TRACE (testing::Message() << s.name << " at " << rate << " Hz");
            EffectRig rig (rate);
            const bool integer = s.type == kModuleChorus;
            Effect& e = rig.add (s.type, 1, [&s] (ValueRecordRef v) {
                typicalSettings (s.type, v);
                if (s.type == kModuleChorus)
                {
                    v.setFloat (kChorusDepth, 0.75f); // full depth: the two modulations lie far apart
                    v.setInt (s.valueId, (int) s.from);
                }
                else
                    v.setFloat (s.valueId, s.from);
            });
            ASSERT_NE (e.module, nullptr);
            long phase = 0;
            float last = 0.0f;
            largestStep (rig, e, rate, 3.0, phase, last); // settled, with a tail
            const float before = largestStep (rig, e, rate, 0.3, phase, last);
            ASSERT_GT (before, 1e-3f) << "it sounds";
            if (integer)
                e.values().setInt (s.valueId, (int) s.to);
            else
                e.values().setFloat (s.valueId, s.to);
            const float after = largestStep (rig, e, rate, 0.3, phase, last);
            EXPECT_LT (after / before, kBound) << after << " after, " << before << " before";
        }
}
