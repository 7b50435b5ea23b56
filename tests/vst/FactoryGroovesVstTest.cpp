// The factory grooves as a host plays them: each kit's backbeat groove (A2),
// rendered through the built plug-in with the host's transport running, has
// its ghost notes heard: every ghost step starts on its step, above a floor a
// listener hears in a mix, and below the groove's accented hits.
//
// The snare's part of the mix is found by difference: the same state with the
// ghost steps (or the whole snare line) taken out renders the same bytes
// everywhere else, so what remains is the snare alone, its tails included.
#include "tests/vst/SoundingKit.h"

#include "platform/Platform.h"
#include "plugin/KRMAudioProcessor.h"
#include "presets/KRMPresetManager.h"
#include "presets/VeltrumFindFolder.h"
#include "tools/factory/FactoryLibrary.h"
#include "tools/factory/FactoryPatterns.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>

using namespace VELTRUM;

namespace
{
constexpr int kBackbeatGroove = 1; // A2
constexpr double kTempo = 120.0, kStepSeconds = 60.0 / kTempo / 4.0;
constexpr int kBars = 3, kStepsPerBar = 16;
// The third bar is measured (by then every sample load of the restored kit is
// in), and the render runs on a beat past it.
constexpr double kMeasuredBarSecond = (kBars - 1) * kStepsPerBar * kStepSeconds;
const int kGhostVelocity = factory::stepVelocity ('g'), kAccentVelocity = factory::stepVelocity ('X');

struct SnareStep
{
    int step;
    int velocity;
};

enum class SnareSteps { all, withoutGhosts, none };

// The processor's start-up kit with its groove A2 copied over A1, the pattern a
// running transport plays; the snare line kept whole, without its ghost steps,
// or taken out. Returns the groove's snare steps.
std::vector<SnareStep> playBackbeatGroove (KRMAudioProcessor& processor, SnareSteps snare)
{
    std::vector<SnareStep> snareSteps;
    auto& store = processor.getPatternStore();
    for (uint8_t t = 0; t < 16; ++t)
        for (uint8_t s = 0; s < kStepsPerBar; ++s)
        {
            uint8_t velocity = store.getStepOn (0, kBackbeatGroove, s, t);
            if (t == factory::kRoleSnare && velocity > 0)
            {
                snareSteps.push_back ({ s, velocity });
                if (snare == SnareSteps::none || (snare == SnareSteps::withoutGhosts && velocity == kGhostVelocity))
                    velocity = 0;
            }
            store.setStepOnAndPosition (0, 0, s, t, velocity, store.getStepByte2 (0, kBackbeatGroove, s, t));
            store.setStepByte1 (0, 0, s, t, store.getStepByte1 (0, kBackbeatGroove, s, t));
        }
    store.setPatternLength (0, 0, store.getPatternLength (0, kBackbeatGroove));
    return snareSteps;
}

// A kit and the host's sample rate.
struct GrooveRow
{
    int kit;
    double rate;
};

class FactoryGroovesHost : public ::testing::TestWithParam<GrooveRow>
{
protected:
    // The settings folder the in-process processor and krm-host share, with
    // the factory library installed and `kit` as the start-up kit.
    void SetUp() override
    {
        home = platform::processTempFolder().getChildFile ("vst-settings");
        home.createDirectory();
        setenv ("XDG_CONFIG_HOME", home.getFullPathName().toRawUTF8(), 1);
        KRMPresetManager::deleteInstance();
        VeltrumFindFolder::deleteInstance();
        root = factory::defaultLibraryRoot();
        juce::String error;
        ASSERT_TRUE (factory::installFactoryLibrary (root, error)) << error;
        const auto list = factory::preferredListBytes (kit().id);
        ASSERT_TRUE (root.getChildFile (factory::kPreferredListFile).replaceWithData (list.getData(), list.getSize()));
    }
    // The other host tests share the settings folder: they start without a library.
    void TearDown() override
    {
        KRMPresetManager::deleteInstance();
        VeltrumFindFolder::deleteInstance();
        platform::removeTreeNoFollow (root);
    }

    const factory::FactoryKitName& kit() const
    {
        return factory::kFactoryKits[GetParam().kit];
    }

    // The main pair's left channel of the groove rendered through the plug-in.
    juce::AudioBuffer<float> render (SnareSteps snare, const juce::String& name)
    {
        return render (name, [this, snare] (KRMAudioProcessor& p) { snareSteps = playBackbeatGroove (p, snare); });
    }

    // The same for the start-up kit's state as `edit` leaves it.
    juce::AudioBuffer<float> render (const juce::String& name, const std::function<void (KRMAudioProcessor&)>& edit)
    {
        const auto chunk = test::writeProcessorStateChunk (vst, name, edit);
        if (! chunk.existsAsFile())
        {
            ADD_FAILURE() << "no state for " << name;
            return {};
        }
        const auto run = vst.render ({ "--load-chunk", chunk.getFullPathName(), "--tempo", juce::String (kTempo),
                                       "--bars", juce::String (kBars + 0.25), "--channels", "2", "--rate",
                                       juce::String (GetParam().rate) });
        if (! run.ok())
        {
            ADD_FAILURE() << run.run.describe();
            return {};
        }
        EXPECT_TRUE (test::allFinite (run.audio)) << name;
        EXPECT_EQ (run.sampleRate, GetParam().rate);
        sampleRate = run.sampleRate;
        juce::AudioBuffer<float> left (1, run.audio.getNumSamples());
        left.copyFrom (0, 0, run.audio, 0, 0, run.audio.getNumSamples());
        return left;
    }

    static juce::AudioBuffer<float> difference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        juce::AudioBuffer<float> d (a);
        if (a.getNumSamples() == b.getNumSamples())
            d.addFrom (0, 0, b, 0, 0, b.getNumSamples(), -1.0f);
        return d;
    }

    // Where a step of the measured bar starts, in samples.
    int64_t stepStart (int step) const
    {
        return (int64_t) std::lround ((kMeasuredBarSecond + step * kStepSeconds) * sampleRate);
    }
    int64_t stepLength() const { return (int64_t) std::lround (kStepSeconds * sampleRate); }

    test::VstHarness vst = test::makeVstHarness();
    juce::File home, root;
    double sampleRate = 44100.0;
    std::vector<SnareStep> snareSteps;
};
} // namespace

TEST_P (FactoryGroovesHost, TheBackbeatGroovesGhostNotesAreHeardBelowItsAccents)
{
    const auto whole = render (SnareSteps::all, "groove-all.chunk");
    const auto withoutGhosts = render (SnareSteps::withoutGhosts, "groove-no-ghosts.chunk");
    const auto withoutSnare = render (SnareSteps::none, "groove-no-snare.chunk");
    ASSERT_GT (whole.getNumSamples(), stepStart (kStepsPerBar));
    ASSERT_EQ (whole.getNumSamples(), withoutGhosts.getNumSamples());
    ASSERT_EQ (whole.getNumSamples(), withoutSnare.getNumSamples());

    // The groove sounds, and the renders agree wherever the snare never played.
    const float mix = test::peakOver (whole, stepStart (0), kStepsPerBar * stepLength());
    EXPECT_GT (mix, 0.05f) << kit().name << ": the groove is heard";

    const auto ghosts = difference (whole, withoutGhosts);
    const auto snare = difference (whole, withoutSnare);
    const auto& steps = snareSteps;
    ASSERT_FALSE (steps.empty()) << kit().name << ": the groove has no snare";

    float quietestAccent = 1.0f;
    for (const auto& st : steps)
        if (st.velocity == kAccentVelocity)
            quietestAccent = std::min (quietestAccent, test::peakOver (snare, stepStart (st.step), stepLength()));
    EXPECT_GT (quietestAccent, 0.05f) << kit().name << ": the accents are heard";
    // The renders agree until the snare first plays.
    const auto firstHit = (int64_t) std::lround (steps.front().step * kStepSeconds * sampleRate);
    EXPECT_EQ (test::peakOver (snare, 0, firstHit), 0.0f) << kit().name << ": the renders differ before the first snare hit";

    int ghostsSeen = 0;
    for (const auto& st : steps)
    {
        if (st.velocity != kGhostVelocity)
            continue;
        ++ghostsSeen;
        const float peak = test::peakOver (ghosts, stepStart (st.step), stepLength());
        const float dB = juce::Decibels::gainToDecibels (peak, -200.0f);
        std::printf ("%-20s %6.0f Hz: ghost at step %2d: %.1f dBFS (accent %.1f dBFS, mix %.1f dBFS)\n", kit().name,
                     sampleRate, st.step + 1, dB, juce::Decibels::gainToDecibels (quietestAccent),
                     juce::Decibels::gainToDecibels (mix));
        EXPECT_GT (dB, -45.0f) << kit().name << ": the ghost note at step " << st.step + 1;
        EXPECT_LT (peak, 0.5f * quietestAccent) << kit().name << ": the ghost note at step " << st.step + 1;
        // It starts on its step: little before (the last ghost's reverb, and for
        // the sample kit what its late files leave in the tails), its first
        // loud sample soon after.
        EXPECT_LT (test::peakOver (ghosts, stepStart (st.step) - stepLength() / 2, stepLength() / 2), 0.05f * peak)
            << kit().name << ": step " << st.step + 1 << " is heard before its time";
        const auto start = test::onsets (ghosts, sampleRate, 0.1f * peak);
        bool onTime = false;
        for (auto at : start)
            onTime = onTime || (at >= stepStart (st.step) && at < stepStart (st.step) + (int64_t) (0.02 * sampleRate));
        EXPECT_TRUE (onTime) << kit().name << ": the ghost note at step " << st.step + 1 << " does not start on its step";
    }
    EXPECT_GT (ghostsSeen, 0) << kit().name << ": the groove has no ghost notes";
}

INSTANTIATE_TEST_SUITE_P (EveryFactoryKit, FactoryGroovesHost,
                          ::testing::Values (GrooveRow { 0, 44100.0 }, GrooveRow { 1, 48000.0 }, GrooveRow { 2, 96000.0 },
                                             GrooveRow { 3, 88200.0 }, GrooveRow { 0, 192000.0 }));

// The motion kit's grooves carry motion lanes: its closed hat's filter opens
// across the bar, so the hat that starts the bar is darker than the late ones,
// where the same line without the lane plays every hat alike.
class FactoryMotionHost : public FactoryGroovesHost
{
protected:
    // Zero crossings per second over the first 30 ms of a step: a rough brightness.
    double brightness (const juce::AudioBuffer<float>& audio, int step) const
    {
        const int64_t from = stepStart (step), n = (int64_t) (0.03 * sampleRate);
        int crossings = 0;
        for (int64_t i = from + 1; i < from + n && i < audio.getNumSamples(); ++i)
            crossings += (audio.getSample (0, (int) i - 1) < 0.0f) != (audio.getSample (0, (int) i) < 0.0f);
        return crossings / 0.03;
    }
};

TEST_P (FactoryMotionHost, TheClosedHatsFilterOpensAcrossTheBar)
{
    // Groove A1 with the closed hat alone, on every other step of the bar.
    auto hatAlone = [] (bool withMotion) {
        return [withMotion] (KRMAudioProcessor& p) {
            auto& store = p.getPatternStore();
            for (uint8_t t = 0; t < 16; ++t)
                if (t != factory::kRoleClosedHat)
                    store.clearTrackSteps (0, 0, t);
            if (! withMotion)
                store.clearTrackMotion (0, 0, factory::kRoleClosedHat);
        };
    };
    const auto moving = render ("hat-moving.chunk", hatAlone (true));
    const auto still = render ("hat-still.chunk", hatAlone (false));
    ASSERT_GT (moving.getNumSamples(), stepStart (kStepsPerBar));
    ASSERT_GT (test::peakOver (moving, stepStart (0), stepLength()), 0.01f) << "the hat is heard";

    // The filter glides to each new cut-off, so the bar's first hat still
    // carries some of the last step's open filter: compare its second one.
    const int early = 2, late = 14;
    std::printf ("closed hat crossings per second, steps %d / %d: moving %.0f / %.0f, still %.0f / %.0f\n", early + 1,
                 late + 1, brightness (moving, early), brightness (moving, late), brightness (still, early),
                 brightness (still, late));
    EXPECT_LT (brightness (moving, early), 0.7 * brightness (moving, late)) << "the hat opens across the bar";
    EXPECT_NEAR (brightness (still, early), brightness (still, late), 0.15 * brightness (still, late))
        << "without its lane every hat is alike";
}

INSTANTIATE_TEST_SUITE_P (MotionKit, FactoryMotionHost, ::testing::Values (GrooveRow { 3, 48000.0 }));
