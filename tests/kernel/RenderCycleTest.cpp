// One render call: silence before the readers are attached, the order of
// the queue draining, the output stage (gain, hard and soft clip, clip
// report), the metronome click and the sequencer's step report.
#include "kernel/KRMDrumNotes.h"
#include "KernelFakes.h"

#include "engine/runtime/KernelFault.h"
#include "kernel/KRMClickSounds.h"
#include "platform/Platform.h"
#include "support/RealtimeChecks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

using namespace VELTRUM;
using namespace VELTRUM::test;

namespace
{
constexpr int kChannels = KRMSoftwareKernel::kOutputChannels;

// A preview source that plays a constant value into the master pair.
struct ConstantPreview
{
    explicit ConstantPreview (float value, int frames = 44100 * 10)
        : source (std::vector<float> ((size_t) frames, value))
    {
        source.start();
    }

    KRMPreviewSource source;
};

class RenderCycle : public ::testing::Test
{
protected:
    void SetUp() override
    {
        resources = platform::processTempFolder().getChildFile ("render-cycle");
        resources.deleteRecursively();
        juce::String error;
        ASSERT_TRUE (ClickSounds::writeClickSoundFiles (resources, error)) << error;
        setKernelResourcesFolder (resources);

        kernel.reset (KRMSoftwareKernel::create());
        ASSERT_NE (kernel, nullptr);
        kernel->init();
        kernel->setProcessorInterface (&processor);
        output.assign ((size_t) kChannels * 32, std::nanf (""));
    }

    void attachReaders()
    {
        kernel->setParameterReader (&parameters);
        kernel->setPatternInfoReader (&store);
    }

    void render()
    {
        kernel->render (0, nullptr, kChannels, output.data(), 32);
    }

    float at (int channel, int sample) const { return output[(size_t) channel * 32 + (size_t) sample]; }

    juce::File resources;
    FakeProcessor processor;
    FakeParameters parameters;
    KRMPatternRecallInfoReader store;
    std::vector<float> output;
    // Last, so it goes first: its threads use the store and the readers.
    KernelPtr kernel;
};
} // namespace

TEST_F (RenderCycle, BeforeTheReadersAreAttachedEveryChannelIsSilentAndNothingMoves)
{
    ASSERT_TRUE (kernel->getProxy()->sendHostMidiToKernel (0x90, 60, 100));
    kernel->setParameterReader (&parameters); // one reader is not enough
    render();
    for (int c = 0; c < kChannels; ++c)
        for (int j = 0; j < 32; ++j)
            ASSERT_EQ (at (c, j), 0.0f) << "channel " << c;
    EXPECT_EQ (kernel->globals().mBlockCounter, 0);
    EXPECT_EQ (processor.controllerInputs, 0);
    KernelCommandSlot slot;
    EXPECT_TRUE (kernel->getProxy()->realtimeQueue().pop (slot)) << "commands stay queued";
}

TEST_F (RenderCycle, WithoutCommandsEveryBlockIsSilentAndFinite)
{
    attachReaders();
    auto* player = new ScriptedPlayer();
    player->state = 0;
    kernel->setSequencerPlayer (std::unique_ptr<StepSequencerPlayerInterface> (player));

    for (int block = 0; block < 100; ++block)
    {
        std::fill (output.begin(), output.end(), std::nanf (""));
        kernel->setHostBlockCount (block * 3);
        render();
        for (int c = 0; c < kChannels; ++c)
            for (int j = 0; j < 32; ++j)
                ASSERT_EQ (at (c, j), 0.0f) << "block " << block << " channel " << c;
    }
    EXPECT_EQ (kernel->globals().mBlockCounter, 100);
    EXPECT_EQ (processor.controllerInputs, 100);
    EXPECT_EQ (player->advances, 100);
    EXPECT_EQ (player->lastBlockCount, 99 * 3);
    EXPECT_EQ (kernel->globals().mBlockDurationMicros, (int64_t) (kernel->globals().mMsPerSample * 32000.0f));
    EXPECT_FALSE (kernel->isClipped());

    kernel->setExternalClockFlags (true, true);
    render();
    EXPECT_TRUE (player->lastClockBeat);
    render();
    EXPECT_FALSE (player->lastClockBeat) << "the clock flags are handed over once";
}

TEST_F (RenderCycle, ABlockWithHostNotesAndGuiCommandsAllocatesNothingAndTakesNoLock)
{
    attachReaders();
    render(); // first block after attaching
    for (int block = 0; block < 50; ++block)
    {
        ASSERT_TRUE (kernel->getProxy()->sendHostMidiToKernel (0x90, 60 + block % 16, 100));
        ASSERT_TRUE (kernel->getProxy()->sendHostMidiToKernel (0x80, 60 + block % 16, 0));
        krmtest::RealtimeScope scope;
        render();
        EXPECT_REALTIME_SAFE (scope);
    }
}

TEST_F (RenderCycle, ASamplePreviewPlaysWithoutALockAndCanBeTakenBackWhileRendering)
{
    attachReaders();
    ConstantPreview preview (0.25f, 32 * 40);
    kernel->setPreviewSource (&preview.source);
    render();
    for (int block = 0; block < 20; ++block)
    {
        krmtest::RealtimeScope scope;
        render();
        EXPECT_REALTIME_SAFE (scope);
        ASSERT_FLOAT_EQ (at (0, 31), 0.25f) << "the preview sounds in block " << block;
    }
    for (int block = 0; block < 30; ++block)
        render();
    EXPECT_FALSE (preview.source.isPlaying()) << "it stops at its end";
    EXPECT_EQ (at (0, 0), 0.0f);

    // Handed over and taken back while another thread renders: the source
    // may go as soon as setPreviewSource returns.
    std::atomic<bool> rendering { true };
    std::thread audio ([&] {
        std::vector<float> out ((size_t) kChannels * 32);
        while (rendering.load())
            kernel->render (0, nullptr, kChannels, out.data(), 32);
    });
    for (int i = 0; i < 200; ++i)
    {
        auto temporary = std::make_unique<ConstantPreview> (0.5f, 64);
        kernel->setPreviewSource (&temporary->source);
        kernel->setPreviewSource (nullptr);
    }
    rendering = false;
    audio.join();
}

TEST_F (RenderCycle, AStoppedRealtimeQueueStillLetsTheGuiQueueDrain)
{
    attachReaders();
    AudioKernelProxy& proxy = *kernel->getProxy();
    // An unknown long code stops the real-time queue for this block.
    ASSERT_TRUE (proxy.sendRealtimeCommand (0xFF, 0, nullptr));
    ASSERT_TRUE (proxy.sendHostMidiToKernel (0x90, 60, 100));
    ASSERT_TRUE (proxy.sendProgramStart (1));
    ASSERT_TRUE (proxy.sendProgramStart (2));

    const uint32_t faults = KernelFault::raiseCount();
    render();
    EXPECT_GT (KernelFault::raiseCount(), faults);
    EXPECT_EQ (KernelFault::lastCode(), 54);
    EXPECT_EQ (KernelFault::lastSubCode(), 18);

    KernelCommandSlot slot;
    EXPECT_FALSE (proxy.guiQueue().pop (slot)) << "the GUI queue drained";
    ASSERT_TRUE (proxy.realtimeQueue().pop (slot)) << "the rest of the real-time queue waits";
    EXPECT_EQ ((uint32_t) slot.words[1], 18u | (0x90u << 8) | (60u << 16) | (100u << 24));
}

TEST_F (RenderCycle, ControlValueCommandsReachTheGlobals)
{
    attachReaders();
    AudioKernelProxy& proxy = *kernel->getProxy();
    // 69 (long, 2 payload bytes): control value 196 = value / 16256 - 0.5.
    const int16_t full = 16256;
    ASSERT_TRUE (proxy.sendRealtimeCommand (0xC5, 2, &full));
    // 36 (long, one word) with bytes 1 = 1, 2 = 2: values 3 × 33 + 2 and 3 × 49 + 2.
    const uint32_t pair = 4064u | (16256u << 16);
    ASSERT_TRUE (proxy.sendRealtimeCommand (0xA4 | (1 << 8) | (2 << 16), 4, &pair));
    render();
    EXPECT_FLOAT_EQ (kernel->globals().mControlValues[196], 0.5f);
    EXPECT_FLOAT_EQ (kernel->globals().mControlValues[101], -0.25f);
    EXPECT_FLOAT_EQ (kernel->globals().mControlValues[149], 0.5f);
}

TEST_F (RenderCycle, WholeKitStopAndStartThroughTheQueues)
{
    attachReaders();
    AudioKernelProxy& proxy = *kernel->getProxy();
    const KRMCommandParser& parser = kernel->commandParser();
    auto takeEvents = [&proxy] {
        std::vector<uint32_t> headers;
        KernelCommandSlot slot;
        while (proxy.popEvent (slot))
            headers.push_back (slot.header());
        return headers;
    };
    auto renderBlocks = [&] (int n) {
        std::vector<uint32_t> headers;
        for (int i = 0; i < n; ++i)
        {
            render();
            for (uint32_t h : takeEvents())
                headers.push_back (h);
        }
        return headers;
    };

    // Stopping the whole kit: every drum winds down, is cleared and waits for
    // its load; the kernel says so once with event 90 and all 16 bits.
    ASSERT_TRUE (proxy.sendProgramStop (0));
    EXPECT_EQ (renderBlocks (12), (std::vector<uint32_t> { KernelCommand::makeHeader (90, 0xFF, 0xFF, 0) }));
    for (int d = 0; d < 16; ++d)
        ASSERT_EQ (parser.programLifeState (d), KRMCommandParser::kLifeWaitLoaded) << d;

    // Notes are blocked while the kit is stopped.
    ASSERT_TRUE (proxy.sendPadMidiToKernel (0x90, drumnotes::noteOfDrum (3), 100));
    renderBlocks (1);
    EXPECT_EQ (kernel->drumProgram (3).noteStack().activeCount(), 0);

    // Every drum is built, then the kit is started: all run, reported once with event 93.
    for (int p = 1; p <= 16; ++p)
        ASSERT_TRUE (proxy.sendProgramStart (p));
    ASSERT_TRUE (proxy.sendProgramStart (0));
    EXPECT_EQ (renderBlocks (6), (std::vector<uint32_t> { KernelCommand::makeHeader (93, 0xFF, 0xFF, 0) }));
    for (int d = 0; d < 16; ++d)
        ASSERT_EQ (parser.programLifeState (d), KRMCommandParser::kLifeRunning) << d;

    // A note now reaches the drum whose key it is, and only that one; its
    // release ends the note.
    ASSERT_TRUE (proxy.sendPadMidiToKernel (0x90, drumnotes::noteOfDrum (3), 100));
    renderBlocks (1);
    ASSERT_EQ (kernel->drumProgram (3).noteStack().activeCount(), 1);
    EXPECT_EQ (kernel->drumProgram (3).noteStack().entry (kernel->drumProgram (3).noteStack().head()).note, drumnotes::noteOfDrum (3));
    EXPECT_EQ (kernel->drumProgram (4).noteStack().activeCount(), 0);
    ASSERT_TRUE (proxy.sendPadMidiToKernel (0x80, drumnotes::noteOfDrum (3), 0));
    renderBlocks (2);
    EXPECT_EQ (kernel->drumProgram (3).noteStack().activeCount(), 0);
    EXPECT_EQ (kernel->droppedEventCount(), 0u);
}

TEST_F (RenderCycle, HardClipLimitsTheMasterPairToUnity)
{
    attachReaders();
    for (float value : { 1.5f, -3.0f, 0.25f })
    {
        ConstantPreview preview (value);
        kernel->setPreviewSource (&preview.source);
        render();
        render();
        kernel->setPreviewSource (nullptr);
        const float expected = std::clamp (value, -1.0f, 1.0f);
        for (int j = 0; j < 32; ++j)
        {
            ASSERT_FLOAT_EQ (at (0, j), expected) << value;
            ASSERT_FLOAT_EQ (at (1, j), expected) << value;
        }
        for (int c = 2; c < kChannels; ++c)
            EXPECT_EQ (at (c, 0), 0.0f);
    }
}

// A NaN or an infinity in the main pair: that channel is silent from it to the
// end of its block, the count goes up, the host gets no non-finite sample, and
// the next blocks sound again (the soft clip's level envelope kept the NaN for
// good once).
TEST_F (RenderCycle, ANonFiniteMasterSampleSilencesTheRestOfItsBlockOnly)
{
    attachReaders();
    struct Case { const char* name; float bad; bool softClip; };
    const Case cases[] = {
        { "NaN, hard clip", std::nanf (""), false },
        { "infinity, hard clip", std::numeric_limits<float>::infinity(), false },
        { "NaN, soft clip", std::nanf (""), true },
        { "minus infinity, soft clip", -std::numeric_limits<float>::infinity(), true },
    };
    for (const Case& c : cases)
    {
        kernel->getTopParameterBlock (74)[24] = c.softClip ? 1 : 0;
        std::vector<float> samples (32 * 20, 0.25f);
        samples[32 * 3 + 5] = c.bad;
        KRMPreviewSource preview (samples);
        preview.start();
        kernel->setPreviewSource (&preview);
        const uint64_t before = kernel->silencedOutputSamples();
        for (int block = 0; block < 10; ++block)
        {
            render();
            for (float x : output)
                ASSERT_TRUE (std::isfinite (x)) << c.name << " in block " << block;
            if (block == 3)
                for (int ch = 0; ch < 2; ++ch)
                {
                    for (int j = 0; j < 5; ++j)
                        EXPECT_GT (at (ch, j), 0.1f) << c.name;
                    for (int j = 5; j < 32; ++j)
                        EXPECT_EQ (at (ch, j), 0.0f) << c.name;
                }
        }
        kernel->setPreviewSource (nullptr);
        EXPECT_GT (at (0, 31), 0.1f) << c.name << ": the main pair sounds again";
        EXPECT_EQ (kernel->silencedOutputSamples() - before, 2u) << c.name;
        EXPECT_TRUE (std::isfinite (kernel->levelEnvelope()) && std::isfinite (kernel->gainReduction())) << c.name;
        for (int block = 0; block < 400; ++block)
            render(); // the next case's notice may go out at once
    }
}

// What the guard silences is counted and told, at most four times a second: 200
// blocks of NaN make one notice at once and one a quarter of a second later.
TEST_F (RenderCycle, TheGuardsCountGoesOutInANoticeAtMostFourTimesASecond)
{
    attachReaders();
    std::vector<float> samples (32 * 200, std::nanf (""));
    KRMPreviewSource preview (samples);
    preview.start();
    kernel->setPreviewSource (&preview);
    auto& proxy = *kernel->getProxy();
    std::vector<std::vector<int32_t>> notices;
    const int quarterSecond = (int) std::ceil (44100.0 / 32.0 / 4.0);
    for (int block = 0; block < quarterSecond + 10; ++block)
    {
        render();
        KernelCommandSlot event;
        while (proxy.popEvent (event))
            if ((event.header() & 0xFFFFu) == (83u | (uint32_t) KernelCommand::kEventOutputSilenced << 8))
                notices.push_back ({ event.words[2], event.words[3], event.words[4] });
    }
    kernel->setPreviewSource (nullptr);
    ASSERT_EQ (notices.size(), 2u);
    EXPECT_EQ (notices[0], (std::vector<int32_t> { 64, 64, 1 })) << "the first block's 32 samples on both channels";
    EXPECT_EQ (notices[1], (std::vector<int32_t> { 199 * 64, 200 * 64, 199 }));
    EXPECT_EQ (kernel->silencedOutputSamples(), 200u * 64u);
}

// An aux pair and the click reach the host behind the same guard: a NaN silences
// the rest of its channel's block, and no sample goes past +-4 (+12 dB).
TEST_F (RenderCycle, TheAuxPairsAreGuardedAndBoundedToo)
{
    attachReaders();
    parameters.values[1735 + 2] = 3.0f; // drum 3 on aux pair 3: channels 6 and 7
    render();
    auto& bus = kernel->masterStage().mixer (0).state.buses[3];
    for (int j = 0; j < 32; ++j)
    {
        bus[0][j] = j == 5 ? std::nanf ("") : 0.5f;
        bus[1][j] = j % 2 == 0 ? 1.0e9f : -1.0e9f; // a runaway drum
    }
    const uint64_t before = kernel->silencedOutputSamples();
    kernel->writeOutputs (kChannels, output.data(), 32);
    for (int j = 0; j < 5; ++j)
        EXPECT_GT (at (6, j), 0.0f);
    for (int j = 5; j < 32; ++j)
        EXPECT_EQ (at (6, j), 0.0f);
    for (int j = 0; j < 32; ++j)
        EXPECT_EQ (at (7, j), j % 2 == 0 ? 4.0f : -4.0f);
    EXPECT_EQ (kernel->silencedOutputSamples() - before, 1u);
}

TEST_F (RenderCycle, SoftClipSettlesOnASteadyFullScaleSignal)
{
    attachReaders();
    kernel->getTopParameterBlock (74)[24] = 1; // KRMTopSpec's soft-clip switch
    ConstantPreview preview (1.0f);
    kernel->setPreviewSource (&preview.source);
    for (int block = 0; block < 300; ++block)
        render();
    kernel->setPreviewSource (nullptr);

    const float settled = 6.0f * (1.0f - std::exp (-2.0f)) - 12.0f; // about -6.8 dB
    EXPECT_NEAR (kernel->gainReduction(), settled, 0.01f);
    EXPECT_NEAR (at (0, 31), std::pow (10.0f, 0.05f * settled), 1e-3f);
    EXPECT_GT (at (0, 31), 0.0f);
    EXPECT_LT (at (0, 31), 1.0f) << "nothing is clipped hard";
}

TEST_F (RenderCycle, ClipIndicatorFollowsAboutEvery18BlocksOnlyWhenItChanges)
{
    attachReaders();
    processor.stored = &parameters;
    ConstantPreview preview (1.5f);
    kernel->setPreviewSource (&preview.source);
    for (int block = 0; block < 17; ++block)
        render();
    EXPECT_EQ (processor.countOf (3142), 0);
    render();
    ASSERT_EQ (processor.countOf (3142), 1) << "the 18th block reports";
    EXPECT_EQ (processor.reports.back().value, 1.0f);
    EXPECT_TRUE (processor.reports.back().host);

    // The processor stores what it is told: no further report while the
    // indicator stays the same.
    EXPECT_EQ (parameters.values[3142], 1.0f);
    for (int block = 0; block < 40; ++block)
        render();
    EXPECT_EQ (processor.countOf (3142), 1);

    kernel->setPreviewSource (nullptr);
    for (int block = 0; block < 60; ++block)
        render(); // the envelope falls below 0 dB
    EXPECT_EQ (processor.countOf (3142), 2);
    EXPECT_EQ (processor.reports.back().value, 0.0f);
    for (int block = 0; block < 40; ++block)
        render();
    EXPECT_EQ (processor.countOf (3142), 2);
}

TEST_F (RenderCycle, MetronomeClickOnTheBeat)
{
    attachReaders();
    auto* player = new ScriptedPlayer();
    kernel->setSequencerPlayer (std::unique_ptr<StepSequencerPlayerInterface> (player));
    parameters.values[2532] = 1.0f; // metronome on
    parameters.values[2403] = 0.5f; // click level
    parameters.values[2402] = 0.0f; // main pair

    const auto high = ClickSounds::synthesise (ClickSounds::kHigh);
    player->beatDue = true;
    player->position = 0;
    render();
    EXPECT_EQ (processor.beats, 1);
    EXPECT_EQ (kernel->currentClick(), 0) << "the high click on position 0";
    for (int j = 0; j < 32; ++j)
    {
        ASSERT_NEAR (at (0, j), 0.5f * high[(size_t) j], 1e-5f) << j;
        ASSERT_NEAR (at (1, j), 0.5f * high[(size_t) j], 1e-5f) << j;
    }
    render();
    EXPECT_NEAR (at (0, 3), 0.5f * high[32 + 3], 1e-5f) << "the click goes on in the next block";

    // Every other beat plays the low click; pair 2402 - 1 names the aux pair.
    const auto low = ClickSounds::synthesise (ClickSounds::kLow);
    parameters.values[2402] = 3.0f; // aux pair 2: channels 6 and 7
    player->beatDue = true;
    player->position = 4;
    render();
    EXPECT_EQ (kernel->currentClick(), 1);
    EXPECT_NEAR (at (6, 5), 0.5f * low[5], 1e-5f);
    EXPECT_NEAR (at (7, 5), 0.5f * low[5], 1e-5f);
    EXPECT_EQ (at (0, 5), 0.0f);

    // A pair beyond the outputs adds nothing.
    parameters.values[2402] = 20.0f;
    player->beatDue = true;
    player->position = 0;
    player->subBeat = 1; // the sub-beat flag also means the low click
    render();
    EXPECT_EQ (kernel->currentClick(), 1);
    for (int c = 0; c < kChannels; ++c)
        EXPECT_EQ (at (c, 5), 0.0f) << c;

    // The click plays to its end and stops.
    for (int block = 0; block < 60; ++block)
        render();
    EXPECT_FALSE (kernel->isClickActive());

    // No click while the player is not playing.
    player->state = 2;
    player->beatDue = true;
    render();
    EXPECT_FALSE (kernel->isClickActive());
}

TEST_F (RenderCycle, StepReportSetsPlayPositionPatternAndSongPosition)
{
    attachReaders();
    auto* player = new ScriptedPlayer();
    kernel->setSequencerPlayer (std::unique_ptr<StepSequencerPlayerInterface> (player));

    player->stepDue = true;
    player->position = 7;
    render();
    ASSERT_EQ (processor.countOf (2518), 1);
    EXPECT_EQ (processor.reports[0].value, 7.0f);
    EXPECT_TRUE (processor.reports[0].notify && processor.reports[0].send && processor.reports[0].mirror);
    EXPECT_EQ (kernel->lastReportedPlayPosition(), 7);

    // A pattern change in song mode while playing: bank, pattern, the queued
    // values cleared, and the song position moves on (wrapping at the length).
    processor.reports.clear();
    parameters.values[2525] = 1.0f;
    parameters.values[2528] = 1.0f;
    parameters.values[2526] = 3.0f;
    store.setSongLength (4);
    player->stepDue = true;
    player->position = 0;
    player->patternChanged = 1;
    render();
    std::vector<int> ids;
    for (const auto& r : processor.reports)
        ids.push_back (r.id);
    EXPECT_EQ (ids, (std::vector<int> { 2518, 2514, 2515, 2517, 2516, 2526 }));
    EXPECT_EQ (processor.reports[1].value, 2.0f);
    EXPECT_FALSE (processor.reports[1].notify) << "the bank is not shown to the GUI";
    EXPECT_EQ (processor.reports[2].value, 5.0f);
    EXPECT_EQ (processor.reports[3].value, -1.0f);
    EXPECT_FALSE (processor.reports[3].send) << "the queued values are stored only";
    EXPECT_EQ (processor.reports[5].value, 0.0f) << "position 3 + 1 is not below the song length 4";
}

TEST_F (RenderCycle, GuiThreadPushesWhileTheAudioThreadRenders)
{
    // The GUI side fills its queue on its own thread while blocks render;
    // every command is taken, none is lost or half read (run under TSan too).
    attachReaders();
    AudioKernelProxy& proxy = *kernel->getProxy();
    constexpr int kCommands = 20000;
    std::atomic<int> pushed { 0 };
    std::atomic<bool> stop { false };

    std::thread gui ([&] {
        int n = 0;
        while (n < kCommands && ! stop.load())
        {
            const bool ok = (n % 2 == 0) ? proxy.sendPadMidiToKernel (0x90, 60 + n % 16, 1 + n % 127)
                                         : proxy.sendSetParameter (5000 + n % 100, 0.25f, false, false, false, false, false);
            if (ok)
                pushed.store (++n, std::memory_order_release);
            else
                std::this_thread::yield();
        }
    });

    const uint32_t faults = KernelFault::raiseCount();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);
    while (pushed.load (std::memory_order_acquire) < kCommands && std::chrono::steady_clock::now() < deadline)
        render();
    stop.store (true);
    gui.join();
    render();

    EXPECT_EQ (pushed.load(), kCommands);
    KernelCommandSlot slot;
    EXPECT_FALSE (proxy.guiQueue().pop (slot)) << "everything was drained";
    EXPECT_EQ (KernelFault::raiseCount(), faults) << "no command was misread";
    for (int j = 0; j < 32; ++j)
        ASSERT_EQ (at (0, j), 0.0f);
}
