// What a host renders right after it opens the plug-in or hands it a state,
// through the built plug-in and krm-host's raw VST path: the instrument it
// was given plays from the first note, and the same input renders the same
// bytes however soon the render starts, whether or not the host asks the
// plug-in's private "krmInstrumentReady" question first.
#include "kernel/KRMDrumNotes.h"
#include "platform/Platform.h"
#include "plugin/KRMAudioProcessor.h"
#include "support/DrumPatch.h"
#include "support/VstHarness.h"
#include "tests/vst/SoundingKit.h"
#include "tools/factory/FactoryLibrary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cstdlib>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

using namespace VELTRUM;

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

namespace
{
// Every random start of the plug-in takes this seed, so that two renders of
// the same input can be compared sample for sample.
void fixTheSeed() { setenv ("KRM_SEED", "7", 1); }

// Renders the same input `count` times, each right after the plug-in opens
// (the ready question switched off, and once asked), and once after a
// second of the host's idling; all must give the same samples.
struct Renders
{
    test::RenderOutput idled;
    std::vector<test::RenderOutput> atOnce;
};

Renders renderRepeatedly (const test::VstHarness& vst, const juce::StringArray& args, int count)
{
    Renders r;
    auto with = [&args] (const juce::StringArray& more) {
        auto all = args;
        all.addArray (more);
        return all;
    };
    r.idled = vst.render (with ({ "--idle", "1" }));
    for (int i = 0; i < count; ++i)
        r.atOnce.push_back (vst.render (with (i == 0 ? juce::StringArray() : juce::StringArray { "--no-ready-question" })));
    return r;
}

bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int c = 0; c < a.getNumChannels(); ++c)
        if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;
    return true;
}

// The main pair's samples from `from` seconds for `length` seconds.
template <typename Each>
void forEachSample (const test::RenderOutput& r, double from, double length, Each each)
{
    const int first = (int) (from * r.sampleRate), end = std::min (r.audio.getNumSamples(), first + (int) (length * r.sampleRate));
    for (int c = 0; c < r.audio.getNumChannels(); ++c)
        for (int i = first; i < end; ++i)
            each (r.audio.getSample (c, i));
}

float peakIn (const test::RenderOutput& r, double from, double length)
{
    float peak = 0.0f;
    forEachSample (r, from, length, [&peak] (float v) { peak = std::max (peak, std::fabs (v)); });
    return peak;
}

double energyIn (const test::RenderOutput& r, double from, double length)
{
    double e = 0.0;
    forEachSample (r, from, length, [&e] (float v) { e += (double) v * v; });
    return e;
}

void expectRepeatable (const Renders& r, const juce::String& what)
{
    ASSERT_TRUE (r.idled.ok()) << what << ": " << r.idled.run.describe();
    for (size_t i = 0; i < r.atOnce.size(); ++i)
    {
        ASSERT_TRUE (r.atOnce[i].ok()) << what << ", render " << i << ": " << r.atOnce[i].run.describe();
        EXPECT_TRUE (sameSamples (r.atOnce[i].audio, r.idled.audio)) << what << ": render " << i << " at once"
                                                                      << (i == 0 ? " (ready question asked)" : "");
    }
}
} // namespace

// The factory library's start-up kit; a kick, a snare and a hat on the first
// beat and half a beat on, rendered offline from the first sample.
TEST (InstrumentLoadHost, ARenderRightAfterOpeningPlaysTheStartUpKitFromItsFirstNoteTheSameEveryTime)
{
    fixTheSeed();
    const auto home = platform::processTempFolder().getChildFile ("instrument-load-startup");
    home.createDirectory();
    setenv ("XDG_CONFIG_HOME", home.getFullPathName().toRawUTF8(), 1);
    juce::String error;
    ASSERT_TRUE (factory::installFactoryLibrary (factory::defaultLibraryRoot(), error)) << error;

    struct Case
    {
        const char* rate;
        int renders;
    };
    const Case cases[] = { { "48000", 10 }, { "44100", 2 }, { "192000", 2 } };
    auto vst = test::makeVstHarness();
    for (const auto& c : cases)
    {
        const juce::StringArray args { "--notes", "0:60:110:0.25:1,0:62:90:0.25:1,0.5:61:110:0.25:1", "--seconds", "0.6",
                                       "--channels", "2", "--tempo", "120", "--stopped", "--rate", c.rate };
        const auto r = renderRepeatedly (vst, args, c.renders);
        expectRepeatable (r, juce::String (c.rate) + " Hz");
        EXPECT_TRUE (r.idled.run.err.contains ("Start-up kit:")) << r.idled.run.err;
        // The kick and the hat sound in the first block of the render; the
        // kit's level, not a faint start.
        EXPECT_GT (peakIn (r.idled, 0.0, 256.0 / r.idled.sampleRate), 0.01f) << c.rate << " Hz";
        EXPECT_GT (peakIn (r.idled, 0.0, 0.1), 0.1f) << c.rate << " Hz";
        EXPECT_LT (peakIn (r.idled, 0.0, 0.6), 1.0f) << c.rate << " Hz";
    }
    platform::removeTreeNoFollow (home);
}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE

namespace
{
// A host state: drum 1 an analog drum, struck by the sequencer on every beat
// of the first pattern, and these main values changed.
juce::File writeStateWithSteps (const test::VstHarness& vst, const juce::String& name,
                                std::initializer_list<std::pair<int, float>> values)
{
    const std::vector<std::pair<int, float>> changed (values);
    return test::writeProcessorStateChunk (vst, name, [&changed] (KRMAudioProcessor& processor) {
        krmtest::patchAnalogDrumImage (*processor.getChunkManager()->getProgramPreset (1));
        for (int step = 0; step < 16; step += 4)
            processor.getPatternStore().setStepOn (0, 0, (uint8_t) step, 0, 110);
        for (const auto& [id, value] : changed)
            processor.getParameterHandler()->setParameter (id, value);
    });
}

constexpr int kMainVolume = 0, kDrumOneLevel = 39, kSoftClip = 1637;
} // namespace

// The host restores a session and bounces it at once: the transport plays
// from the pattern's first step, which must sound with the state's values.
TEST (InstrumentLoadHost, ARenderRightAfterARestoredStatePlaysItsStepsAndValuesFromTheFirstStepTheSameEveryTime)
{
    fixTheSeed();
    auto vst = test::makeVstHarness();
    const auto loud = writeStateWithSteps (vst, "loud.chunk", { { kMainVolume, 0.9f }, { kDrumOneLevel, 0.7f }, { kSoftClip, 0.0f } });
    const auto soft = writeStateWithSteps (vst, "soft.chunk", { { kMainVolume, 0.45f }, { kDrumOneLevel, 0.7f }, { kSoftClip, 0.0f } });
    const auto limited = writeStateWithSteps (vst, "limited.chunk", { { kMainVolume, 0.9f }, { kDrumOneLevel, 0.7f }, { kSoftClip, 1.0f } });
    ASSERT_TRUE (loud.existsAsFile() && soft.existsAsFile() && limited.existsAsFile());

    struct Case
    {
        const char* rate;
        int renders;
    };
    for (const Case& c : { Case { "48000", 10 }, Case { "96000", 2 } })
    {
        auto args = [&] (const juce::File& chunk) {
            return juce::StringArray { "--seconds", "2.4", "--channels", "2", "--tempo", "120", "--rate", c.rate,
                                       "--load-chunk", chunk.getFullPathName() };
        };
        const auto r = renderRepeatedly (vst, args (loud), c.renders);
        expectRepeatable (r, juce::String (c.rate) + " Hz");
        EXPECT_FALSE (r.idled.run.err.contains ("not taken")) << r.idled.run.err;
        const auto softer = vst.render (args (soft));
        const auto withLimiter = vst.render (args (limited));
        ASSERT_TRUE (softer.ok() && withLimiter.ok()) << softer.run.describe() << withLimiter.run.describe();

        // The steps of the first beat and of the next bar's.
        auto first = [] (const test::RenderOutput& o) { return peakIn (o, 0.0, 0.4); };
        auto later = [] (const test::RenderOutput& o) { return peakIn (o, 2.0, 0.4); };
        ASSERT_GT (first (r.idled), 0.01f) << c.rate << " Hz: the first step is heard";
        ASSERT_GT (later (softer), 0.0f);
        // The state's main volume from the first step on: the two states'
        // first steps differ as their later steps do (the output gain starts
        // at the state's volume, not at full gain).
        EXPECT_NEAR (first (softer) / first (r.idled), later (softer) / later (r.idled), 0.03f * later (softer) / later (r.idled))
            << c.rate << " Hz";
        // A first step well below the soft clip's threshold is not limited,
        // not even its first milliseconds: the limiter starts from silence,
        // not from a level never played.
        const double onset = energyIn (r.idled, 0.0, 0.003);
        ASSERT_GT (onset, 0.0);
        EXPECT_NEAR (energyIn (withLimiter, 0.0, 0.003), onset, 0.005 * onset) << c.rate << " Hz";
    }
}

namespace
{
// A settings folder of the test's own holding the factory library; the kit
// the start-up list names can be changed between renders.
class FactoryHome
{
public:
    explicit FactoryHome (const juce::String& name) : mHome (platform::processTempFolder().getChildFile (name))
    {
        mHome.createDirectory();
        setenv ("XDG_CONFIG_HOME", mHome.getFullPathName().toRawUTF8(), 1);
    }
    ~FactoryHome() { platform::removeTreeNoFollow (mHome); }

    bool install (juce::String& error) { return factory::installFactoryLibrary (factory::defaultLibraryRoot(), error); }
    bool startWith (const factory::FactoryKitName& kit)
    {
        const auto bytes = factory::preferredListBytes (kit.id);
        return factory::defaultLibraryRoot().getChildFile (factory::kPreferredListFile).replaceWithData (bytes.getData(), bytes.getSize());
    }

private:
    juce::File mHome;
};

// Every drum struck once at velocity 100, `spacing` beats apart, from beat 0.
juce::String everyDrumOnce (int spacing)
{
    juce::StringArray notes;
    for (int d = 0; d < drumnotes::kDrums; ++d)
        notes.add (juce::String (d * spacing) + ":" + juce::String (drumnotes::noteOfDrum (d)) + ":100:0.5:1");
    return notes.joinIntoString (",");
}

// A state written by a render whose start-up kit is `kit`; an invalid file when it failed.
juce::File stateOfStartupKit (const test::VstHarness& vst, FactoryHome& home, const factory::FactoryKitName& kit,
                              const juce::String& fileName)
{
    const auto chunk = vst.tempFile (fileName);
    if (! home.startWith (kit))
        return {};
    const auto r = vst.render ({ "--seconds", "0.1", "--channels", "2", "--stopped", "--save-chunk", chunk.getFullPathName() });
    return r.ok() && chunk.existsAsFile() ? chunk : juce::File();
}
} // namespace

// The sample kit is files on disk: a render right after the plug-in opens
// with it as its start-up kit, or right after a host restores a state that
// holds it, plays the kit's samples from the first block, the same bytes
// every time and as a render that idled a second first.
TEST (InstrumentLoadHost, TheSampleKitPlaysFromTheFirstBlockAtStartUpAndAfterARestoreTheSameEveryTime)
{
    fixTheSeed();
    FactoryHome home ("instrument-load-sample-kit");
    juce::String error;
    ASSERT_TRUE (home.install (error)) << error;
    auto vst = test::makeVstHarness();
    const auto restoredState = stateOfStartupKit (vst, home, factory::kSampleKit, "sample-kit.chunk");
    ASSERT_TRUE (restoredState.existsAsFile());

    struct Case
    {
        const char* what;
        bool restored;
        const char* rate;
    };
    const Case cases[] = {
        { "start-up kit", false, "44100" },   { "start-up kit", false, "48000" },   { "start-up kit", false, "96000" },
        { "restored state", true, "44100" }, { "restored state", true, "48000" }, { "restored state", true, "96000" },
    };
    for (const auto& c : cases)
    {
        // A restored state replaces the analog start-up kit.
        ASSERT_TRUE (home.startWith (c.restored ? factory::kAnalogKit : factory::kSampleKit));
        juce::StringArray args { "--notes", "0:60:100:0.5:1,1:61:100:0.5:1", "--seconds", "1.0", "--channels", "2",
                                 "--tempo", "120", "--stopped", "--rate", c.rate };
        if (c.restored)
            args.addArray ({ "--load-chunk", restoredState.getFullPathName() });
        const auto what = juce::String (c.what) + " at " + c.rate + " Hz";
        const auto r = renderRepeatedly (vst, args, 3);
        expectRepeatable (r, what);
        if (! c.restored)
        {
            EXPECT_TRUE (r.idled.run.err.contains ("Start-up kit: Rendered Layers")) << r.idled.run.err;
        }
        EXPECT_FALSE (r.idled.run.err.contains ("not read within")) << r.idled.run.err;
        // The kick's sample from the first block on, at the kit's level.
        EXPECT_GT (peakIn (r.idled, 0.0, 256.0 / r.idled.sampleRate), 0.01f) << what;
        EXPECT_GT (peakIn (r.idled, 0.0, 0.1), 0.1f) << what;
        EXPECT_GT (peakIn (r.idled, 0.5, 0.1), 0.05f) << what << ": the snare";
        EXPECT_LT (peakIn (r.idled, 0.0, 1.0), 1.0f) << what;
    }
}

// Each factory kit as the start-up kit and restored from a saved state plays
// every one of its 16 drums: struck one by one at velocity 100, each one's
// hit peaks above -40 dBFS and stands out of what was sounding before it.
// One case per kit and way in, so that the cases run side by side.
namespace
{
struct KitCase
{
    int kit;
    bool restored;
};

void PrintTo (const KitCase& c, std::ostream* os) { *os << factory::kFactoryKits[c.kit].name << (c.restored ? ", restored" : ", at start-up"); }

class EveryKitLoadHost : public ::testing::TestWithParam<KitCase>
{
};
} // namespace

TEST_P (EveryKitLoadHost, PlaysAllItsDrums)
{
    const auto& kit = factory::kFactoryKits[GetParam().kit];
    const bool restored = GetParam().restored;
    FactoryHome home (juce::String ("instrument-load-") + kit.id + (restored ? "-restored" : "-start-up"));
    juce::String error;
    ASSERT_TRUE (home.install (error)) << error;
    auto vst = test::makeVstHarness();
    constexpr int kSpacingBeats = 4; // 2 s at 120 BPM
    constexpr float kMinPeak = 0.01f; // -40 dBFS
    juce::StringArray args { "--notes", everyDrumOnce (kSpacingBeats), "--seconds", juce::String (drumnotes::kDrums * 2),
                             "--channels", "2", "--tempo", "120", "--stopped", "--rate", "48000" };
    if (restored)
    {
        const auto state = stateOfStartupKit (vst, home, kit, juce::String (kit.id) + ".chunk");
        ASSERT_TRUE (state.existsAsFile()) << kit.name;
        args.addArray ({ "--load-chunk", state.getFullPathName() });
        // A restored kit replaces another start-up kit.
        ASSERT_TRUE (home.startWith (std::strcmp (kit.id, factory::kAnalogKit.id) == 0 ? factory::kSampleKit : factory::kAnalogKit));
    }
    else
    {
        ASSERT_TRUE (home.startWith (kit));
    }
    const auto r = vst.render (args);
    ASSERT_TRUE (r.ok()) << r.run.describe();
    for (int d = 0; d < drumnotes::kDrums; ++d)
    {
        const double at = d * 2.0;
        const float hit = peakIn (r, at, 0.2), before = d == 0 ? 0.0f : peakIn (r, at - 0.05, 0.05);
        EXPECT_GT (hit, kMinPeak) << kit.name << (restored ? " restored" : " at start-up") << ": drum " << d + 1;
        EXPECT_GT (hit, 2.0f * before) << kit.name << (restored ? " restored" : " at start-up") << ": drum " << d + 1;
    }
}

INSTANTIATE_TEST_SUITE_P (EveryFactoryKit, EveryKitLoadHost,
                          ::testing::ValuesIn ([] {
                              std::vector<KitCase> cases;
                              for (int k = 0; k < (int) std::size (factory::kFactoryKits); ++k)
                                  for (const bool restored : { false, true })
                                      cases.push_back ({ k, restored });
                              return cases;
                          }()),
                          [] (const ::testing::TestParamInfo<KitCase>& info) {
                              return std::string (factory::kFactoryKits[info.param.kit].id) + (info.param.restored ? "_Restored" : "_AtStartUp");
                          });
