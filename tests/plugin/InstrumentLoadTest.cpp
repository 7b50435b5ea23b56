// How a new instrument reaches the kernel while a host runs the processor: a
// kit loaded through the library is whole in the first block an offline
// render asks for after the load started; a state restored while the
// transport plays changes the sound at one block boundary, without a lock or
// an allocation on the audio thread; and every load goes into the kernel
// once.
#include "kernel/KRMDrumNotes.h"
#include "kernel/KRMSoftwareKernel.h"
#include "kernel/KRMUIEventManager.h"
#include "platform/Platform.h"
#include "plugin/KRMAudioProcessor.h"
#include "plugin/KRMKernelAdapter.h"
#include "plugin/KRMParameterHandler.h"
#include "presets/KRMPresetManager.h"
#include "presets/VeltrumFindFolder.h"
#include "support/DrumPatch.h"
#include "support/RealtimeChecks.h"
#include "tests/plugin/PluginTestSupport.h"
#include "tests/presets/PresetTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

using namespace VELTRUM;

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 256;
constexpr int kDrumOneNote = drumnotes::noteOfDrum (0);
constexpr int kDrumOneLevel = 39;
constexpr uint8_t kCommandProgramStop = 33;

// A data image of the default instrument with drum 1 an analog drum struck on
// every beat of the first pattern, at this level.
juce::MemoryBlock kitImage (float drumOneLevel)
{
    KRMParameterHandler handler (0);
    KRMPresetChunkManager writer (&handler);
    writer.loadDefaults();
    krmtest::patchAnalogDrumImage (*writer.getProgramPreset (1));
    for (int step = 0; step < 16; step += 4)
        writer.getPatternStore().setStepOn (0, 0, (uint8_t) step, 0, 110);
    handler.setParameter (kDrumOneLevel, drumOneLevel);
    juce::MemoryOutputStream out;
    writer.writePresetData (out);
    return out.getMemoryBlock();
}

class InstrumentLoad : public ::testing::Test
{
protected:
    void SetUp() override
    {
        static int counter = 0;
        const auto home = krmtest::useFreshSettingsFolder ("instrument-load-" + juce::String (++counter));
        const auto library = home.getChildFile ("Veltrum/Kelvo Ostrovan/Kelvo Ostrovan Library");
        library.getChildFile ("User").createDirectory();
        test::writeBytes (library.getChildFile ("Factory/Struck/Struck.dat"),
                          test::presetFileBytes (test::productXml ("struck", "Struck"), kitImage (0.8f)));
        platform::setFixedSeed (7u);
    }

    void TearDown() override
    {
        platform::clearFixedSeed();
        VeltrumFindFolder::deleteInstance();
    }

    // A processor as a host makes one: the state (if any) before it is
    // prepared, a play head, offline or not.
    std::unique_ptr<KRMAudioProcessor> make (bool offline, const juce::MemoryBlock* state = nullptr)
    {
        return krmtest::makeHostProcessor (offline, kRate, kBlock, &head, state);
    }

    // One host block with the play head moved on; the main pair's left channel
    // is appended to out.
    void renderBlock (KRMAudioProcessor& p, krmtest::HostPlayHead& playHead, std::vector<float>& out,
                      const juce::MidiBuffer& notes = {})
    {
        krmtest::renderHostBlock (p, playHead, out, notes, kBlock, kRate);
    }

    static bool runUntil (const std::function<bool()>& done, int timeoutMs = 10000)
    {
        return krmtest::runMessagesUntil (done, timeoutMs);
    }

    static bool libraryIdle (KRMAudioProcessor& p) { return krmtest::libraryIdle (p); }

    static int indexOfStruck (KRMAudioProcessor& p)
    {
        return p.getFilterManager (0)->indexOfFilteredPreset (KRMPresetManager::getInstance()->getIndexedPreset ("struck"));
    }

    void startTransport()
    {
        head = krmtest::HostPlayHead();
        head.playing = true;
    }

    static KRMSoftwareKernel& kernelOf (KRMAudioProcessor& p) { return dynamic_cast<KRMKernelAdapter*> (p.getKernel())->kernel(); }

    krmtest::HostPlayHead head;
};

double energy (const std::vector<float>& s, size_t from = 0, size_t to = SIZE_MAX)
{
    double e = 0.0;
    for (size_t i = from; i < std::min (to, s.size()); ++i)
        e += (double) s[i] * s[i];
    return e;
}
} // namespace

// An offline host renders on a thread of its own: the render that follows a
// kit load started from the library waits for the load, then plays the kit's
// drum 1 from its first note. Ten such renders are the same as one started
// once the load has finished.
TEST_F (InstrumentLoad, AnOfflineRenderRightAfterAKitLoadThroughTheLibraryPlaysTheKitFromItsFirstNote)
{
    auto renderAfterKitLoad = [&] (bool loadFirst, bool load) {
        std::vector<float> out;
        head = krmtest::HostPlayHead();
        auto p = make (true);
        EXPECT_NE (p, nullptr);
        if (p == nullptr)
            return out;
        EXPECT_TRUE (runUntil ([&] { return libraryIdle (*p); }));
        if (load)
        {
            EXPECT_TRUE (p->getUIEventManager()->loadPreset (2, indexOfStruck (*p), false));
            if (loadFirst)
            {
                EXPECT_TRUE (runUntil ([&] { return libraryIdle (*p) && ! p->getInstrumentPush()->isLoadUnderWay(); }));
            }
        }
        std::atomic<bool> rendered { false };
        std::thread host ([&] {
            for (int b = 0; b < 40; ++b)
            {
                juce::MidiBuffer midi;
                if (b == 0)
                    midi.addEvent (juce::MidiMessage::noteOn (1, kDrumOneNote, (juce::uint8) 110), 0);
                if (b == 8)
                    midi.addEvent (juce::MidiMessage::noteOff (1, kDrumOneNote), 0);
                renderBlock (*p, head, out, midi);
            }
            rendered = true;
        });
        EXPECT_TRUE (runUntil ([&] { return rendered.load(); }));
        host.join();
        EXPECT_TRUE (runUntil ([&] { return libraryIdle (*p); })) << "the load ends";
        return out;
    };

    const auto withoutKit = renderAfterKitLoad (false, false);
    const auto reference = renderAfterKitLoad (true, true);
    ASSERT_EQ (reference.size(), (size_t) 40 * kBlock);
    ASSERT_GT (energy (reference, 0, kBlock), 1e-4) << "drum 1 sounds in the first block";
    ASSERT_NE (reference, withoutKit) << "the kit changes the sound";
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (renderAfterKitLoad (false, true), reference) << "render " << i << " right after the load started";
}

// The host's audio thread plays the pattern in real time while its message
// thread restores a state that plays drum 1 at another level. The audio
// thread takes the new instrument whole at the start of one block: the
// output is the old instrument's up to that block and, from it on, what a
// switch there gives; the audio thread neither allocates nor locks.
TEST_F (InstrumentLoad, AStateRestoredWhileTheTransportPlaysChangesTheSoundAtOneBlockBoundary)
{
    constexpr int kMaxBlocks = 4000;
    std::unique_ptr<KRMAudioProcessor> maker (make (false));
    ASSERT_NE (maker, nullptr);
    auto stateAt = [&] (float level) {
        juce::MemoryBlock data = kitImage (level), state;
        juce::MemoryInputStream in (data, false);
        maker->getChunkManager()->readPresetData (in);
        maker->getStateInformation (state);
        return state;
    };
    const auto stateA = stateAt (0.8f), stateB = stateAt (0.3f);
    maker.reset();

    // The restore while the audio thread renders, until some blocks after
    // it has taken the new instrument.
    startTransport();
    auto p = make (false, &stateA);
    ASSERT_NE (p, nullptr);
    std::vector<float> played;
    played.reserve ((size_t) kMaxBlocks * kBlock);
    krmtest::RealtimeHostThread audio ([&] (int) { renderBlock (*p, head, played); }, kMaxBlocks, 500);
    audio.waitForBlocks (60, kMaxBlocks);
    const int restoredAt = audio.blocks();
    p->setStateInformation (stateB.getData(), (int) stateB.getSize());
    while (p->getInstrumentPush()->isSetWaiting() && audio.blocks() < kMaxBlocks)
        std::this_thread::yield();
    const int takenBy = audio.blocks();
    audio.waitForBlocks (takenBy + 60, kMaxBlocks);
    audio.stop();
    EXPECT_FALSE (audio.allocatedLockedOrWaited()) << audio.report();
    EXPECT_TRUE (p->isInstrumentInKernel());
    p.reset();
    const int kBlocks = (int) (played.size() / kBlock);

    // The old instrument all along.
    startTransport();
    auto a = make (false, &stateA);
    std::vector<float> onlyA;
    for (int b = 0; b < kBlocks; ++b)
        renderBlock (*a, head, onlyA);
    a.reset();

    // The sound changed, and a switch at one block boundary, between the
    // restore and the block by which the audio thread had taken the new
    // instrument, renders what was played, sample for sample.
    ASSERT_NE (played, onlyA) << "the restored state changes the sound";
    int switchBlock = -1;
    std::vector<float> switched;
    for (int k = takenBy; k >= restoredAt && switchBlock < 0; --k)
    {
        startTransport();
        auto q = make (false, &stateA);
        switched.clear();
        for (int b = 0; b < kBlocks; ++b)
        {
            if (b == k)
                q->setStateInformation (stateB.getData(), (int) stateB.getSize());
            renderBlock (*q, head, switched);
        }
        if (switched == played)
            switchBlock = k;
    }
    ASSERT_GE (switchBlock, restoredAt) << "no switch at one block boundary gives what was played";

    // A switch while drum 1's note sounds ends the note through the drum's
    // filters, with no step larger than a note's onset makes: the largest
    // step from one sample to the next in the first block of each beat.
    auto largestStep = [] (const std::vector<float>& s, size_t from, size_t to) {
        float step = 0.0f;
        for (size_t i = std::max<size_t> (from, 1); i < std::min (to, s.size()); ++i)
            step = std::max (step, std::fabs (s[i] - s[i - 1]));
        return step;
    };
    const auto samplesPerBeat = (size_t) (kRate / 2.0);
    float onsets = 0.0f;
    for (size_t beat = 0; beat * samplesPerBeat < onlyA.size(); ++beat)
        onsets = std::max (onsets, largestStep (onlyA, beat * samplesPerBeat, beat * samplesPerBeat + kBlock));
    const int midNote = (int) (samplesPerBeat / kBlock) + 2;
    startTransport();
    auto q = make (false, &stateA);
    switched.clear();
    for (int b = 0; b <= midNote + 4; ++b)
    {
        if (b == midNote)
            q->setStateInformation (stateB.getData(), (int) stateB.getSize());
        renderBlock (*q, head, switched);
    }
    const size_t boundary = (size_t) midNote * kBlock;
    ASSERT_GT (std::fabs (switched[boundary - 1]), 0.01f) << "the note sounds at the switch";
    EXPECT_LE (largestStep (switched, boundary - 1, boundary + kBlock), onsets);
    EXPECT_LT (std::fabs (switched[boundary + kBlock - 1]), 1e-6f) << "the old note has ended within the block";
}

// Each way an instrument reaches the kernel builds it once and loads it whole:
// no kit goes in twice, and no load stops the kernel's programs through its
// queue and waits for its answer (the reload a kit or drum load of the
// library is followed by issues only the drums' sample loads).
TEST_F (InstrumentLoad, EveryLoadGoesIntoTheKernelOnceWithoutStoppingItsPrograms)
{
    startTransport();
    auto p = make (false);
    ASSERT_NE (p, nullptr);
    auto* push = p->getInstrumentPush();
    auto& kernel = kernelOf (*p);
    EXPECT_EQ (push->builtSets(), 2) << "the start-up instrument, and again once the kernel has the host's rate";

    // Blocks and the message loop until the library is idle and nothing is
    // still to reach the kernel.
    std::vector<float> out;
    out.reserve (1 << 20);
    auto settle = [&] {
        return runUntil ([&] {
            renderBlock (*p, head, out);
            return libraryIdle (*p) && p->isInstrumentInKernel();
        });
    };
    ASSERT_TRUE (settle());
    juce::MemoryBlock state;
    p->getStateInformation (state);

    struct Load
    {
        const char* what;
        std::function<bool()> start;
    };
    const Load loads[] = {
        { "a state while the host processes", [&] { return p->readState (state.getData(), (int) state.getSize()); } },
        { "a state while processing is suspended",
          [&] {
              p->suspendProcessing (true);
              const bool taken = p->readState (state.getData(), (int) state.getSize());
              p->suspendProcessing (false);
              return taken;
          } },
        { "a kit load through the library", [&] { return p->getUIEventManager()->loadPreset (2, indexOfStruck (*p), false); } },
        { "a preset load through the library", [&] { return p->getUIEventManager()->loadPreset (1, indexOfStruck (*p), false); } },
        { "a drum copy", [&] { return p->getUIEventManager()->copyInstrument (0, 5); } },
        { "a drum swap", [&] { return p->getUIEventManager()->swapInstruments (0, 5); } },
    };
    for (const auto& load : loads)
    {
        const int before = push->builtSets();
        ASSERT_TRUE (load.start()) << load.what;
        ASSERT_TRUE (settle()) << load.what;
        EXPECT_EQ (push->builtSets(), before + 1) << load.what;
    }
    EXPECT_EQ (kernel.commandParser().commandTime (kCommandProgramStop), 0.0f) << "no program was stopped through the queue";
}

// Nothing waits for the kernel to say it runs its programs: a drum copy asked
// for before the host's first block starts at once and ends with the copied
// drum waiting for that block.
TEST_F (InstrumentLoad, ADrumJobBeforeTheFirstBlockDoesNotWaitForTheKernel)
{
    auto p = make (false);
    ASSERT_NE (p, nullptr);
    ASSERT_TRUE (runUntil ([&] { return libraryIdle (*p); }));
    const int before = p->getInstrumentPush()->builtSets();
    ASSERT_TRUE (p->getUIEventManager()->copyInstrument (0, 5)) << "started at once";
    ASSERT_TRUE (runUntil ([&] { return libraryIdle (*p) && ! p->getInstrumentPush()->isLoadUnderWay(); }));
    EXPECT_EQ (p->getInstrumentPush()->builtSets(), before + 1);
    EXPECT_TRUE (p->getInstrumentPush()->isSetWaiting()) << "for the first block";
}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE
