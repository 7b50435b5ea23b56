// A drum silenced on the mixer (muted, or its fader at 0) is not heard when
// it is struck next, whatever generator makes it, through its insert effect
// (and, muted, through its two sends), at every host rate; the same drum, not
// silenced, sounds.
#include "kernel/KRMDrumNotes.h"
#include "plugin/KRMAudioProcessor.h"
#include "presets/VeltrumFindFolder.h"
#include "tests/plugin/PluginTestSupport.h"
#include "tools/factory/FactoryLibrary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

using namespace VELTRUM;

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

namespace
{
constexpr int kHostBlock = 256;
constexpr int kVolumeFirst = 39, kMuteFirst = 7, kSend1First = 73, kSend2First = 89;

struct MutedDrum : ::testing::Test
{
    static void SetUpTestSuite() { krmtest::useFreshSettingsFolder ("muted-drum"); }
    void TearDown() override
    {
        processor.reset();
        VeltrumFindFolder::deleteInstance();
    }

    // A processor that starts with the factory kit, its samples read.
    void startWith (const factory::FactoryKitName& kit)
    {
        processor.reset();
        VeltrumFindFolder::deleteInstance();
        const auto root = factory::defaultLibraryRoot();
        juce::String error;
        ASSERT_TRUE (factory::installFactoryLibrary (root, error)) << error;
        const auto bytes = factory::preferredListBytes (kit.id);
        ASSERT_TRUE (root.getChildFile (factory::kPreferredListFile).replaceWithData (bytes.getData(), bytes.getSize()));
        processor = krmtest::makePreparedProcessor (kHostBlock);
        ASSERT_NE (processor, nullptr);
        auto* manager = processor->getUIEventManager();
        ASSERT_TRUE (krmtest::runHostUntil (*processor, kHostBlock, [&] {
            return processor->isInstrumentInKernel() && ! manager->isLoadBusy()
                   && (manager->getLoader() == nullptr || ! manager->getLoader()->isRunning());
        }, 20000)) << kit.name;
    }

    // The energy of all 34 channels over `seconds`, drum d struck at the start when d >= 0.
    double render (double seconds, int drum = -1)
    {
        juce::AudioBuffer<float> buffer (34, kHostBlock);
        const int blocks = (int) std::ceil (seconds * rate / kHostBlock);
        double energy = 0.0;
        for (int b = 0; b < blocks; ++b)
        {
            juce::MidiBuffer midi;
            midi.ensureSize (1024); // room for what the instrument sends back
            if (drum >= 0 && b == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, drumnotes::noteOfDrum (drum), (juce::uint8) 120), 0);
            buffer.clear();
            krmtest::RealtimeScope scope;
            processor->processBlock (buffer, midi);
            EXPECT_REALTIME_SAFE (scope);
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                for (int i = 0; i < kHostBlock; ++i)
                    energy += (double) buffer.getSample (c, i) * buffer.getSample (c, i);
        }
        return energy;
    }

    std::unique_ptr<KRMAudioProcessor> processor;
    double rate = 44100.0;
};
} // namespace

namespace
{
// One case per kit and rate, so that the cases run side by side.
struct MutedCase
{
    int kit; // into the table below
    double rate;
};

// Each kit with one drum that has an insert effect.
struct MutedKit
{
    factory::FactoryKitName kit;
    int drum;
};
constexpr MutedKit kMutedKits[] = { { factory::kAnalogKit, 0 }, { factory::kPhysicalKit, 0 }, { factory::kSampleKit, 1 } };

void PrintTo (const MutedCase& c, std::ostream* os) { *os << kMutedKits[c.kit].kit.name << " at " << c.rate << " Hz"; }

struct MutedDrumAtRate : MutedDrum, ::testing::WithParamInterface<MutedCase>
{
};
} // namespace

TEST_P (MutedDrumAtRate, ASilencedDrumsNextHitIsNotHeard)
{
    const auto& k = kMutedKits[GetParam().kit];
    startWith (k.kit);
    const int d = k.drum;
    rate = GetParam().rate;
    processor->prepareToPlay (rate, kHostBlock);
    const float volume = processor->getParameter (kVolumeFirst + d);
    for (bool mute : { true, false })
    {
        // Mute holds on all three mixers; the sends take the drum before
        // its fader, so a fader at 0 is heard dry only.
        processor->setParameter (kSend1First + d, mute ? 0.6f : 0.0f);
        processor->setParameter (kSend2First + d, mute ? 0.6f : 0.0f);
        SCOPED_TRACE (testing::Message() << k.kit.name << " drum " << d + 1 << " at " << rate
                                         << (mute ? ", muted" : ", fader at 0"));
        render (0.1);
        const double open = render (0.5, d);
        ASSERT_GT (open, 1e-3) << "the drum sounds";
        render (3.0); // its tail and the returns' ring out
        const double quiet = render (0.5);

        processor->setParameter (mute ? kMuteFirst + d : kVolumeFirst + d, mute ? 1.0f : 0.0f);
        render (0.01);
        // The returns may still ring from before, a little above or below
        // `quiet`; the drum itself adds nothing.
        EXPECT_LE (render (0.5, d), quiet + open * 1e-9) << "the next hit is not heard (open: " << open << ")";
        processor->setParameter (mute ? kMuteFirst + d : kVolumeFirst + d, mute ? 0.0f : volume);
        render (0.01);
        EXPECT_GT (render (0.5, d), open * 0.1) << "back, it is heard";
    }
}

INSTANTIATE_TEST_SUITE_P (EveryKitAndRate, MutedDrumAtRate,
                          ::testing::ValuesIn ([] {
                              std::vector<MutedCase> cases;
                              for (int k = 0; k < (int) std::size (kMutedKits); ++k)
                                  for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
                                      cases.push_back ({ k, rate });
                              return cases;
                          }()),
                          [] (const ::testing::TestParamInfo<MutedCase>& info) {
                              return std::string (kMutedKits[info.param.kit].kit.id) + "_" + std::to_string ((int) info.param.rate) + "Hz";
                          });

JUCE_END_IGNORE_WARNINGS_GCC_LIKE
