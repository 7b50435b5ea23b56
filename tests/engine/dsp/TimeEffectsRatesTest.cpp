// The time effects at every rate the host may choose: what a setting means in
// time (a reverb's decay, a chorus's delay and sweep) must come out the same at
// 48, 88.2, 96 and 192 kHz as at 44.1 kHz, and no setting may read outside a
// line or let a tank grow at any of them. (The Delay's echo times are in
// DelayTest.)
#include "engine/dsp/Chorus.h"
#include "engine/dsp/Delay.h"
#include "engine/dsp/PlateReverb.h"
#include "engine/dsp/Reverb.h"
#include "engine/dsp/Reverb2.h"

#include "support/EffectRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace VELTRUM;
using namespace fxtest;

namespace
{
constexpr float kRates[] = { 44100.0f, 48000.0f, 88200.0f, 96000.0f, 192000.0f };

using Settings = std::function<void (ValueRecordRef)>;

// The decay of a 1 kHz tone burst some time after the effect is built (past
// the Reverb's silent warm-up), over `seconds`: the reverberation time of the
// 1 kHz band, which a higher rate's wider band does not change. (An impulse's
// energy above 20 kHz at 192 kHz dies in the damping and shortens the fit.)
double decayTime (float rate, int type, const Settings& settings, double seconds)
{
    EffectRig rig (rate);
    Effect& e = rig.add (type, 0, settings);
    if (e.module == nullptr)
        return -1.0;
    const size_t start = (size_t) (0.5 * rate) / 32 * 32;
    const size_t n = start + (size_t) (seconds * rate);
    std::vector<float> in (n, 0.0f), l, r;
    const size_t burst = (size_t) (0.004 * rate);
    for (size_t i = 0; i < burst; ++i)
        in[start + i] = (float) (std::sin (2.0 * M_PI * 1000.0 * (double) i / rate)
                                 * (0.5 - 0.5 * std::cos (2.0 * M_PI * (double) i / (double) burst)));
    rig.render (e, in, in, l, r);
    l.erase (l.begin(), l.begin() + (long) start);
    r.erase (r.begin(), r.begin() + (long) start);
    return reverbTimeT30 (l, r, rate);
}
} // namespace

TEST (TimeEffectsAtEveryRate, aReverbDecaysInTheSameTimeAtEveryRate)
{
    struct Case
    {
        const char* name;
        int type;
        Settings settings;
        double seconds;   // rendered after the burst
        double tolerance; // share of the 44.1 kHz time
    };
    auto reverb2 = [] (float decay) {
        return [decay] (ValueRecordRef v) {
            typicalSettings (kModuleReverb2, v);
            v.setFloat (kReverb2Decay, 0.65f * decay);
        };
    };
    auto plate = [] (float size) {
        return [size] (ValueRecordRef v) {
            typicalSettings (kModulePlateReverb, v);
            v.setFloat (kPlatePreDelay, 0.0f);
            v.setFloat (kPlateRoomSize, size);
        };
    };
    auto reverb = [] (float size) {
        return [size] (ValueRecordRef v) {
            typicalSettings (kModuleReverb, v);
            v.setFloat (kReverbSize, size);
        };
    };
    // Lines rounded to whole samples (to whole vectors in the Reverb2), and the
    // Plate's random modulation, which runs through other numbers at another
    // rate: within 5 %, 8 % for the Plate, 2 % for the plain all-pass chain.
    const Case cases[] = {
        { "Reverb2 decay 0.5", kModuleReverb2, reverb2 (0.5f), 3.0, 0.05 },
        { "Reverb2 decay 0.8", kModuleReverb2, reverb2 (0.8f), 4.0, 0.05 },
        { "Plate size 0.3", kModulePlateReverb, plate (0.3f), 2.0, 0.08 },
        { "Plate size 0.5", kModulePlateReverb, plate (0.5f), 3.0, 0.08 },
        { "Reverb size 0", kModuleReverb, reverb (0.0f), 1.5, 0.02 },
        { "Reverb size 1", kModuleReverb, reverb (1.0f), 4.0, 0.02 },
    };
    for (const Case& c : cases)
    {
        const double reference = decayTime (44100.0f, c.type, c.settings, c.seconds);
        ASSERT_GT (reference, 0.1) << c.name << " rings at 44.1 kHz";
        for (float rate : kRates)
        {
            const double t = decayTime (rate, c.type, c.settings, c.seconds);
            EXPECT_NEAR (t / reference, 1.0, c.tolerance) << c.name << " at " << rate << " Hz: " << t << " s against "
                                                   << reference << " s";
        }
    }
}

TEST (TimeEffectsAtEveryRate, theChorusDelayAndSweepAreTheSameTimesAtEveryRate)
{
    for (float rate : kRates)
    {
        SCOPED_TRACE (testing::Message() << rate << " Hz");
        // Base delay 1000 reference samples (22.7 ms), still.
        {
            EffectRig rig (rate);
            Effect& e = rig.add (kModuleChorus, 1, [] (ValueRecordRef v) {
                v.setFloat (kChorusDepth, 0.0f);
                v.setFloat (kChorusBaseDelay, 1000.0f);
            });
            std::vector<float> silence ((size_t) rate / 32 * 32, 0.0f), l, r;
            rig.render (e, silence, silence, l, r);
            const auto& c = reinterpret_cast<ChorusModule&> (*e.module);
            EXPECT_NEAR (c.currentDelay[0] / rate * 1000.0f, 1000.0f / 44.1f, 0.05f) << "ms";
        }
        // Full depth at rate setting 2 (a 1 Hz sweep): 140 reference samples of swing.
        {
            EffectRig rig (rate);
            Effect& e = rig.add (kModuleChorus, 1, [] (ValueRecordRef v) {
                v.setFloat (kChorusDepth, 0.75f);
                v.setFloat (kChorusBaseDelay, 1000.0f);
                v.setFloat (kChorusRate, 2.0f);
            });
            const std::vector<float> silence (32, 0.0f);
            const int blocksPerSecond = (int) (rate / 32.0f);
            for (int b = 0; b < 2 * blocksPerSecond; ++b) // the base delay settles
                rig.block (e, silence.data(), silence.data());
            const auto& c = reinterpret_cast<ChorusModule&> (*e.module);
            const float centre = c.baseDelay;
            float lo = 1e9f, hi = -1e9f;
            int upward = 0;
            float last = c.currentDelay[0];
            for (int b = 0; b < 4 * blocksPerSecond; ++b)
            {
                rig.block (e, silence.data(), silence.data());
                const float d = c.currentDelay[0];
                lo = std::min (lo, d);
                hi = std::max (hi, d);
                upward += last < centre && d >= centre ? 1 : 0;
                last = d;
            }
            EXPECT_EQ (upward, 4) << "four sweeps in four seconds";
            EXPECT_NEAR ((hi - lo) / rate * 1000.0f, 2.0f * 0.75f * 140.0f * 1.08f / 44.1f, 0.2f) << "ms of swing";
        }
    }
}

// Every rate, each effect at the edges of its settings on a loud input: the
// output stays finite and bounded, and what rings on after the input stops
// dies away instead of growing.
TEST (TimeEffectsAtEveryRate, extremeSettingsStayFiniteBoundedAndDecaying)
{
    struct Case
    {
        const char* name;
        int type;
        Settings settings;
        float bound;
        bool diesWithinSeconds = true; // else its echoes outlast the render
    };
    auto reverb2 = [] (float predelay) {
        return [predelay] (ValueRecordRef v) {
            typicalSettings (kModuleReverb2, v);
            v.setFloat (kReverb2Decay, 0.65f);
            v.setFloat (kReverb2Damping, 0.0f);
            v.setFloat (kReverb2Bandwidth, 1.0f);
            v.setFloat (kReverb2PredelayTime, predelay);
            v.setFloat (kReverb2PredelayForward, 1.0f);
            v.setFloat (kReverb2PredelayFeedback, 0.81f);
        };
    };
    auto plate = [] (float size) {
        return [size] (ValueRecordRef v) {
            typicalSettings (kModulePlateReverb, v);
            v.setFloat (kPlateRoomSize, size);
            v.setFloat (kPlatePreDelay, 1.0f);
            v.setFloat (kPlateDamp, 0.0f);
            v.setFloat (kPlateHighCut, 1.0f);
            v.setFloat (kPlateWet, 1.0f);
        };
    };
    const Case cases[] = {
        { "Plate size 0", kModulePlateReverb, plate (0.0f), 20.0f },
        { "Plate size 0.5", kModulePlateReverb, plate (0.5f), 20.0f },
        { "Plate size 0.72", kModulePlateReverb, plate (0.72f), 20.0f },
        { "Plate size 1", kModulePlateReverb, plate (1.0f), 20.0f },
        // A 3 s pre-delay fed back at 0.81: its echoes ring for a minute and a half.
        { "Reverb2 longest", kModuleReverb2, reverb2 (1.0f), 100.0f, false },
        { "Reverb2 longest decay", kModuleReverb2, reverb2 (0.09f), 100.0f },
        { "Reverb size 1", kModuleReverb, [] (ValueRecordRef v) { v.setFloat (kReverbSize, 1.0f); v.setFloat (kReverbCutoff, 20000.0f); },
          10.0f },
        { "Delay shortest, full feedback", kModuleDelay,
          [] (ValueRecordRef v) {
              v.setFloat (kDelayTime1, 65.0f);
              v.setFloat (kDelayTime2, 95968.0f);
              v.setFloat (kDelayFeedback1, 0.9f);
              v.setFloat (kDelayFeedback2, 0.9f);
          },
          2.0f / 0.25f },
        { "Chorus deepest", kModuleChorus,
          [] (ValueRecordRef v) {
              v.setFloat (kChorusDepth, 0.75f);
              v.setFloat (kChorusBaseDelay, 2580.0f);
              v.setFloat (kChorusRate, 5.0f);
              v.setFloat (kChorusSpread, 1.0f);
              v.setFloat (kChorusFeedback, 0.9f);
          },
          1000.0f },
    };
    for (float rate : kRates)
        for (const Case& c : cases)
        {
            SCOPED_TRACE (testing::Message() << c.name << " at " << rate << " Hz");
            EffectRig rig (rate);
            Effect& e = rig.add (c.type, 0, c.settings);
            ASSERT_NE (e.module, nullptr);
            const size_t loud = (size_t) (1.5 * rate) / 32 * 32, quiet = (size_t) (3.0 * rate) / 32 * 32;
            std::vector<float> in = sine (loud, 220.0f / rate, 1.0f), l, r;
            in.resize (loud + quiet, 0.0f);
            rig.render (e, in, in, l, r);
            ASSERT_TRUE (std::isfinite (peakOf (l)) && std::isfinite (peakOf (r)));
            EXPECT_LT (peakOf (l), c.bound);
            EXPECT_LT (peakOf (r), c.bound);
            EXPECT_GT (peakOf (l), 1e-3f) << "it sounds";
            // The last tenth of a second of the tail holds less energy than the
            // tenth 1.2 s after the input stopped (past the longest pre-delay).
            const size_t window = (size_t) (0.1 * rate), settled = loud + (size_t) (1.2 * rate);
            const std::vector<float> early (l.begin() + (long) settled, l.begin() + (long) (settled + window));
            const std::vector<float> late (l.end() - (long) window, l.end());
            const auto energy = [] (const std::vector<float>& x) {
                double e = 0.0;
                for (float v : x)
                    e += (double) v * v;
                return e;
            };
            if (c.diesWithinSeconds)
                EXPECT_LE (energy (late), energy (early) + 1e-12) << "what rings on dies away";
        }
}
