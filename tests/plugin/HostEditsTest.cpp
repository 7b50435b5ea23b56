// Values the host sets that live in the stored module blocks (effect
// controls, bypasses, dry/wet levels, macros): a saved state holds them and a
// fresh instance restored from it has the same values, texts and sound, from
// whichever thread the host set them; a value set right after a restore stays.
#include "engine/model/ModuleTypes.h"
#include "engine/model/ParameterBlocks.h"
#include "engine/model/ProgramLayout.h"
#include "kernel/KRMEffectSlotTables.h"
#include "kernel/KRMSoftwareKernel.h"
#include "plugin/KRMKernelAdapter.h"
#include "kernel/KRMDrumNotes.h"
#include "kernel/KRMUIEventManager.h"
#include "platform/Platform.h"
#include "plugin/KRMAudioProcessor.h"
#include "plugin/KRMHostEditRelay.h"
#include "presets/VeltrumFindFolder.h"
#include "support/DrumPatch.h"
#include "support/SampleFiles.h"
#include "presets/KRMPreset.h"
#include "presets/KRMPresetFilterManager.h"
#include "presets/KRMProgramPreset.h"
#include "plugin/KRMPresetChunkManager.h"
#include "tests/plugin/PluginTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

using namespace VELTRUM;

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

namespace
{
constexpr int kHostBlock = 256;

// Drum 1's first insert (a compressor): two controls of its own, its on
// switch and its dry/wet; master effect 1 (a distortion): a control and its
// dry/wet; drum 1's first macro.
struct Edit
{
    int id;
    float value;
};
const Edit kEdits[] = { { 335, 0.8f }, { 338, 0.27f }, { 345, 0.0f }, { 346, 0.35f },
                        { 744, 0.6f }, { 754, 0.93f }, { 143, 0.2f } };

class HostEdits : public ::testing::Test
{
protected:
    void SetUp() override
    {
        platform::setFixedSeed (7u);
        krmtest::useFreshSettingsFolder ("host-edits");
        processor = makeProcessor();
        ASSERT_NE (processor, nullptr);
        // A kit whose drum 1 sounds, through an insert and a master effect.
        krmtest::patchAnalogDrumImage (*processor->getChunkManager()->getProgramPreset (1));
        auto* manager = processor->getUIEventManager();
        ASSERT_NE (manager, nullptr);
        ASSERT_TRUE (manager->setEffectType (1, 0, true, true, kModuleCompressor));
        ASSERT_TRUE (manager->setEffectType (0, 0, true, true, kModuleDistortion));
        processor->pushInstrumentToKernel();
        ASSERT_TRUE (runUntilInKernel (*processor));
    }
    void TearDown() override
    {
        processor.reset();
        VeltrumFindFolder::deleteInstance();
        platform::clearFixedSeed();
    }

    static std::unique_ptr<KRMAudioProcessor> makeProcessor() { return krmtest::makePreparedProcessor (kHostBlock); }
    static bool runUntilInKernel (KRMAudioProcessor& p)
    {
        return krmtest::runHostUntil (p, kHostBlock, [&] { return p.isInstrumentInKernel(); }, 10000);
    }

    static juce::MemoryBlock stateOf (KRMAudioProcessor& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    }

    // A second of silence, then drum 1's note.
    static std::vector<float> renderNote (KRMAudioProcessor& p)
    {
        return krmtest::renderNote (p, kHostBlock, drumnotes::noteOfDrum (0), 60, 172);
    }
    static double levelDb (const std::vector<float>& s)
    {
        return 10.0 * std::log10 (krmtest::energyOf (s) / (double) s.size() + 1e-30);
    }

    // What the host sees of the edited ids: their values (as the blocks'
    // words hold them) and texts.
    struct Seen
    {
        std::vector<float> values;
        juce::StringArray texts;
    };
    static Seen seen (KRMAudioProcessor& p)
    {
        Seen s;
        for (const auto& e : kEdits)
        {
            s.values.push_back (p.getParameter (e.id));
            s.texts.add (p.getParameterText (e.id));
        }
        return s;
    }
    static void expectEdited (const Seen& s, const char* what)
    {
        for (size_t i = 0; i < std::size (kEdits); ++i)
            EXPECT_NEAR (s.values[i], kEdits[i].value, 1.0 / 16256.0) << what << ": id " << kEdits[i].id;
    }
    // The same values, to the word a block holds of them (an instrument that
    // takes its effects from their blocks reads a value back as the word
    // says), and the same texts.
    static void expectSame (const Seen& a, const Seen& b, const char* what)
    {
        for (size_t i = 0; i < std::size (kEdits); ++i)
        {
            EXPECT_NEAR (a.values[i], b.values[i], 1.0 / 16256.0) << what << ": id " << kEdits[i].id;
            EXPECT_EQ (a.texts[(int) i], b.texts[(int) i]) << what << ": id " << kEdits[i].id;
        }
    }

    std::unique_ptr<KRMAudioProcessor> processor;
};
} // namespace

TEST_F (HostEdits, ASavedStateHoldsEveryValueTheHostSetFromEitherThread)
{
    const auto untouched = stateOf (*processor);
    // Each instance's first note is compared, every random start from one seed.
    const double before = levelDb (renderNote (*processor));
    ASSERT_GT (before, -60.0) << "drum 1 sounds";

    struct Way
    {
        const char* what;
        bool audioThread;
    };
    for (const auto& way : { Way { "from the message thread", false }, Way { "from the host's audio thread", true } })
    {
        auto origin = makeProcessor();
        ASSERT_NE (origin, nullptr);
        origin->setStateInformation (untouched.getData(), (int) untouched.getSize());
        ASSERT_TRUE (runUntilInKernel (*origin));
        if (way.audioThread)
        {
            // Automation as a host sends it: before the blocks it renders.
            std::thread audio ([&] {
                juce::AudioBuffer<float> buffer (34, kHostBlock);
                for (const auto& e : kEdits)
                {
                    juce::MidiBuffer midi;
                    origin->processBlock (buffer, midi);
                    origin->setParameter (e.id, e.value);
                }
            });
            audio.join();
            // The host's message loop runs on meanwhile: the edits reach the blocks there.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (4 * KRMHostEditRelay::kApplyIntervalMs);
        }
        else
        {
            for (const auto& e : kEdits)
                origin->setParameter (e.id, e.value);
        }
        const double edited = levelDb (renderNote (*origin));
        EXPECT_GT (std::abs (edited - before), 1.0) << way.what << ": the edits change the sound";
        const auto seenInOrigin = seen (*origin);
        expectEdited (seenInOrigin, way.what);

        auto fresh = makeProcessor();
        ASSERT_NE (fresh, nullptr);
        const auto saved = stateOf (*origin);
        fresh->setStateInformation (saved.getData(), (int) saved.getSize());
        ASSERT_TRUE (fresh->getLastStateError().isEmpty()) << fresh->getLastStateError();
        ASSERT_TRUE (runUntilInKernel (*fresh));
        expectSame (seen (*fresh), seenInOrigin, way.what);
        EXPECT_NEAR (levelDb (renderNote (*fresh)), edited, 0.05) << way.what << ": the same sound";
    }
}

TEST_F (HostEdits, AValueSetRightAfterARestoreStays)
{
    const auto untouched = stateOf (*processor);
    auto fresh = makeProcessor();
    ASSERT_NE (fresh, nullptr);
    ASSERT_TRUE (runUntilInKernel (*fresh));
    fresh->setStateInformation (untouched.getData(), (int) untouched.getSize());
    for (const auto& e : kEdits)
        fresh->setParameter (e.id, e.value);
    ASSERT_TRUE (runUntilInKernel (*fresh));
    const auto after = seen (*fresh);
    expectEdited (after, "once the restored instrument is in the kernel");

    // And it is in what that instance saves.
    auto again = makeProcessor();
    ASSERT_NE (again, nullptr);
    const auto saved = stateOf (*fresh);
    again->setStateInformation (saved.getData(), (int) saved.getSize());
    ASSERT_TRUE (runUntilInKernel (*again));
    expectSame (seen (*again), after, "saved after the restore");
}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE

namespace
{
// A host's audio thread that runs what it is handed, one job at a time, and
// has rendered a block first (so that the processor knows it as its audio
// thread).
class AudioThread
{
public:
    explicit AudioThread (KRMAudioProcessor& p) : mProcessor (p)
    {
        run ([this] { block(); });
    }
    ~AudioThread()
    {
        {
            std::lock_guard<std::mutex> lock (mLock);
            mQuit = true;
        }
        mWake.notify_all();
        mThread.join();
    }
    void block()
    {
        juce::MidiBuffer midi;
        mProcessor.processBlock (mBuffer, midi);
    }
    // Runs job on the audio thread and waits for it.
    void run (std::function<void()> job)
    {
        std::unique_lock<std::mutex> lock (mLock);
        mJob = std::move (job);
        mWake.notify_all();
        mWake.wait (lock, [this] { return ! mJob; });
    }

private:
    void loop()
    {
        std::unique_lock<std::mutex> lock (mLock);
        while (! mQuit)
        {
            mWake.wait (lock, [this] { return mQuit || mJob; });
            if (mJob)
            {
                mJob();
                mJob = nullptr;
                mWake.notify_all();
            }
        }
    }

    KRMAudioProcessor& mProcessor;
    juce::AudioBuffer<float> mBuffer { 34, kHostBlock };
    std::mutex mLock;
    std::condition_variable mWake;
    std::function<void()> mJob;
    bool mQuit = false;
    std::thread mThread { [this] { loop(); } };
};

KRMSoftwareKernel& kernelOf (KRMAudioProcessor& p) { return dynamic_cast<KRMKernelAdapter*> (p.getKernel())->kernel(); }
} // namespace

TEST_F (HostEdits, AnEffectControlAutomatedDuringATypeChangeGoesToTheEffectTheKernelPlays)
{
    auto* manager = processor->getUIEventManager();
    AudioThread audio (*processor);
    const int16_t* kernelBlock = kernelOf (*processor).drumProgram (0).parameterImage().mSlots[kSlotFirstDrumEffect];
    ASSERT_NE (kernelBlock, nullptr);
    // Drum 1's first insert is a compressor; the message thread makes it a
    // distortion, which the kernel takes at its next block. Control 1 is the
    // compressor's word 9 and the distortion's word 10 (block words 19, 20).
    ASSERT_EQ ((uint16_t) kernelBlock[fx::kTypeWord] >> 8, kModuleCompressor);
    ASSERT_TRUE (manager->setEffectType (1, 0, true, true, kModuleDistortion));
    audio.run ([&] { processor->setParameter (336, 0.25f); });
    EXPECT_EQ (kernelBlock[19], (int16_t) (0.25f * 16256)) << "the compressor it still plays took it";
    audio.run ([&] { audio.block(); });
    ASSERT_EQ ((uint16_t) kernelBlock[fx::kTypeWord] >> 8, kModuleDistortion) << "the new type is in";
    const int16_t before20 = kernelBlock[20];
    audio.run ([&] { processor->setParameter (336, 0.75f); });
    EXPECT_EQ (kernelBlock[20], (int16_t) (0.75f * 16256)) << "the distortion's own control took it";
    EXPECT_NE (kernelBlock[20], before20);
}

TEST_F (HostEdits, AutomationOnTheAudioThreadWhileTheMessageThreadChangesEffectsAndMacros)
{
    // The shape of a host that automates a macro and effect controls while the
    // user changes effect types and a macro's assignment: under the thread
    // sanitizer, no report.
    auto* manager = processor->getUIEventManager();
    std::atomic<bool> rendering { true };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (34, kHostBlock);
        float x = 0.0f;
        while (rendering.load())
        {
            x = x < 1.0f ? x + 0.013f : 0.0f;
            for (int id : { 143, 335, 338, 743, 754 })
                processor->setParameter (id, x);
            juce::MidiBuffer midi;
            if (blocks % 8 == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, drumnotes::noteOfDrum (0), (juce::uint8) 100), 0);
            processor->processBlock (buffer, midi);
            ++blocks;
        }
    });
    auto* spec = processor->getChunkManager()->getProgramPreset (1);
    int length = 0;
    int16_t* table = spec->getModuleBlock (kSlotKRMProgSpec, length);
    ASSERT_NE (table, nullptr);
    const int types[] = { kModuleCompressor, kModuleDistortion, kModuleParamEQ };
    // At least 150 changes, and on until the audio thread has rendered 50
    // blocks beside them (a sanitizer build renders slowly).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);
    for (int i = 0; i < 150 || (blocks.load() <= 50 && std::chrono::steady_clock::now() < deadline); ++i)
    {
        manager->setEffectType (1, 0, true, true, types[i % 3]);
        manager->setEffectType (0, 0, true, true, types[(i + 1) % 2]);
        // Macro 1 of drum 1 on the first oscillator's level, its range edited.
        const int16_t assignment[14] = { 1, 0, kSectionVoice, kModuleOscillator, 0, 8, 0, 0, (int16_t) (100 * i) };
        std::copy (std::begin (assignment), std::end (assignment), table + 4);
        kernelOf (*processor).getProxy()->sendModuleData (kModuleKRMProgSpec, getModuleBlockLevel (table), 1,
                                                          getModuleBlockInstance (table), table, 2 * length, true);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }
    rendering = false;
    audio.join();
    EXPECT_GT (blocks.load(), 50);
    for (int id : { 143, 335, 338, 743, 754 })
        EXPECT_TRUE (std::isfinite (processor->getParameter (id))) << id;
}

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

TEST_F (HostEdits, ARateChangeKeepsEveryValueAndSoundsAsAFreshInstanceAtTheNewRate)
{
    // A rate change puts the instrument as it stands into the kernel again,
    // built for the new rate and its samples converted to it, instead of
    // saving the state and reading it back: the instance must hold what it
    // held and sound as an instance made at that rate from the same state.
    // Drum 2 plays a sample (a 440 Hz tone written at 44.1 kHz).
    const auto folder = platform::processTempFolder().getChildFile ("rate-change-sample");
    folder.createDirectory();
    krmtest::SampleFileContent tone;
    tone.samples = { krmtest::tone (13230, 440.0, 44100.0, 0.5) };
    const auto sample = krmtest::writeSampleFile (folder, "tone.wav", krmtest::wavBytes (tone));
    processor->getChunkManager()->loadDefaultDrumPatch (KRMProgramPreset::kGeneratorSample, 2);
    auto* kit = dynamic_cast<KRMPreset*> (processor->getFilterManager (0)->getCurrentPreset());
    ASSERT_NE (kit, nullptr);
    kit->setDrumAttribute (1, "SAMPLE_PATH_0", sample.getFullPathName(), false);

    for (const auto& e : kEdits)
        processor->setParameter (e.id, e.value);
    processor->setParameter (39, 0.7f); // drum 1's volume
    processor->setParameter (57, 0.3f); // and pan
    processor->getParameterHandler()->setParameter (1751 + 2, 0.0f); // drum 1's volume lane switched off
    auto& store = processor->getPatternStore();
    store.setStepOn (0, 0, 0, 0, 100);
    store.setEffectMotion (0, 0, 0, 0, 3, 0, 1, 0.4f);
    store.updateMotionMask (0, 0, 0, 0, uint64_t (1) << 15, 0.4f);
    processor->pushInstrumentToKernel();
    // The host's edits reach the blocks on the message loop.
    krmtest::runHostUntil (*processor, kHostBlock, [] { return false; }, 4 * KRMHostEditRelay::kApplyIntervalMs);
    ASSERT_TRUE (runUntilInKernel (*processor));
    const auto seenBefore = seen (*processor);
    const auto stateBefore = stateOf (*processor);

    for (const double rate : { 48000.0, 96000.0, 88200.0 })
    {
        const juce::String what = "at " + juce::String (rate) + " Hz";
        processor->prepareToPlay (rate, kHostBlock);
        ASSERT_TRUE (runUntilInKernel (*processor)) << what;
        expectSame (seen (*processor), seenBefore, what.toRawUTF8());
        EXPECT_FLOAT_EQ (processor->getParameter (39), 0.7f) << what;
        EXPECT_FLOAT_EQ (processor->getParameter (57), 0.3f) << what;
        EXPECT_FLOAT_EQ (processor->getParameterHandler()->getParameter (1751 + 2), 0.0f) << what;
        EXPECT_FLOAT_EQ (store.getEffectMotion (0, 0, 0, 0, 3, 0, 1), 0.4f) << what;
        EXPECT_TRUE (stateOf (*processor) == stateBefore) << what << ": the same state as before";

        // An instance made at this rate from the state the first one had.
        std::unique_ptr<KRMAudioProcessor> fresh (KRMAudioProcessor::createInstrumentProcessor (false));
        ASSERT_NE (fresh, nullptr);
        fresh->prepareToPlay (rate, kHostBlock);
        fresh->setStateInformation (stateBefore.getData(), (int) stateBefore.getSize());
        ASSERT_TRUE (fresh->getLastStateError().isEmpty()) << fresh->getLastStateError();
        ASSERT_TRUE (runUntilInKernel (*fresh)) << what;

        // Within a few tenths of a dB: an instance that has played at another
        // rate carries a little of it over for a while (a full restore after
        // the change gives the same), which is no part of what the change
        // puts into the kernel. A sample left at the old rate would not play.
        constexpr double kLevelDb = 0.5, kCorrelation = 0.995;
        for (const int drum : { 1, 0 })
        {
            platform::setFixedSeed (7u);
            const auto changed = krmtest::renderNote (*processor, kHostBlock, drumnotes::noteOfDrum (drum), 60, 172);
            platform::setFixedSeed (7u);
            const auto made = krmtest::renderNote (*fresh, kHostBlock, drumnotes::noteOfDrum (drum), 60, 172);
            ASSERT_GT (levelDb (made), -60.0) << what << ": drum " << drum + 1 << " sounds in a fresh instance";
            ASSERT_GT (levelDb (changed), -60.0) << what << ": drum " << drum + 1 << " sounds after the change";
            ASSERT_EQ (changed.size(), made.size());
            double cross = 0.0;
            for (size_t i = 0; i < made.size(); ++i)
                cross += (double) changed[i] * made[i];
            const double correlation = cross / std::sqrt (krmtest::energyOf (changed) * krmtest::energyOf (made));
            EXPECT_NEAR (levelDb (changed), levelDb (made), kLevelDb) << what << ": drum " << drum + 1;
            EXPECT_GT (correlation, kCorrelation) << what << ": drum " << drum + 1;
        }
    }
}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE
