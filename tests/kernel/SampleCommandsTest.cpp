// The kernel's sample commands: 83/14 hands the file's stream to the sample
// server, whose loader fills the slot, tells the listener and releases the
// stream; 83/13 drops the loads still waiting; a drum stop clears the drum's
// registrations; the kernel can be destroyed while its loader is busy.
#include "KernelFakes.h"

#include "engine/samples/SampleServer.h"
#include "platform/Platform.h"
#include "support/RealtimeChecks.h"
#include "support/SampleFiles.h"
#include "support/SampleListeners.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace VELTRUM;
using namespace VELTRUM::test;
using namespace krmtest;

namespace
{
// Tests send commands through the proxy, call render() to have them executed, then wait for the
// loader, which works on its own thread.
class SampleCommands : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A folder named after the running test keeps tests from sharing files, and deleting it
        // first removes what an earlier run left.
        dir = platform::processTempFolder().getChildFile ("kernel-samples").getChildFile (
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        dir.deleteRecursively();
        setKernelResourcesFolder (dir.getChildFile ("resources"));
        kernel.reset (KRMSoftwareKernel::create());
        // A fatal failure in SetUp makes gtest skip the test body, so the tests can use the kernel
        // without checking it.
        ASSERT_NE (kernel, nullptr);
        kernel->init();
        kernel->setParameterReader (&parameters);
        kernel->setPatternInfoReader (&store);
        output.assign ((size_t) KRMSoftwareKernel::kOutputChannels * 32, 0.0f);
    }

    // Writes a stereo file with a different tone in each channel, and returns it for the test to
    // open as a stream.
    juce::File sampleFile (const char* name, int frames, double rate = 44100.0)
    {
        SampleFileContent content;
        content.rate = rate;
        content.samples = { tone (frames, 300.0, rate, 0.5f), tone (frames, 600.0, rate, 0.5f) };
        return writeSampleFile (dir, name, wavBytes (content));
    }

    // Returns whether the proxy accepted the command; nothing is loaded until a later render().
    // The stream is passed as a raw pointer that the tests don't keep or delete.
    bool sendLoad (int drum, int layer, juce::InputStream* stream, SampleLoaderListener* listener)
    {
        KernelCommandSlot slot;
        AudioKernelProxy::makeLoadSample (slot, drum, layer, 0, 0, 1234, stream, listener);
        return kernel->getProxy()->sendGuiCommand (slot);
    }

    // Renders one block of 32 frames. The output buffer is sized in SetUp for the same 32, so the
    // two numbers must change together.
    void render() { kernel->render (0, nullptr, KRMSoftwareKernel::kOutputChannels, output.data(), 32); }

    juce::File dir;
    FakeParameters parameters;
    KRMPatternRecallInfoReader store;
    std::vector<float> output;
    // Last, so it goes first: its threads use the store and the readers.
    KernelPtr kernel;
};
} // namespace

TEST_F (SampleCommands, ALoadCommandFillsTheDrumsSlotTellsTheListenerAndReleasesTheStream)
{
    const juce::File f = sampleFile ("kick.wav", 2000);
    CountingListener listener;
    std::atomic<int> released { 0 };
    ASSERT_TRUE (sendLoad (4, 2, new CountedFileStream (f, released), &listener));
    {
        // Covers the render call alone, leaving creation of the file and stream outside the
        // measured section.
        krmtest::RealtimeScope scope;
        render();
        EXPECT_REALTIME_SAFE (scope);
    }
    EXPECT_TRUE (kernel->sampleLoadFlag (4));
    EXPECT_EQ (kernel->sampleLoadRequests(), 1);
    SampleServer& server = *kernel->sampleServer();
    EXPECT_GE (server.cell (4, 2, 0, 0), 0) << "registered when the command is executed";

    // The slot's data may be read only after this wait, because the loader fills it on another
    // thread.
    ASSERT_TRUE (waitFor ([&] { return listener.loaded.load() == 1; }));
    EXPECT_EQ (released.load(), 1);
    const SampleData* data = server.loader().slot (4, 2, 0, 0).data();
    ASSERT_NE (data, nullptr);
    EXPECT_EQ (data->channels, 2);
    EXPECT_EQ (data->frames, 2000);
    EXPECT_EQ (data->path, f.getFullPathName());

    // Clearing program 5 (drum 4) drops the drum's registrations.
    kernel->clearSamples (4 + 1, false, 0);
    // -1 marks a cell with no registration, where a registered one holds 0 or more.
    EXPECT_EQ (server.cell (4, 2, 0, 0), -1);
}

TEST_F (SampleCommands, AMissingFileIsReportedAsAFailure)
{
    CountingListener listener;
    // The JUCE stream's constructor doesn't throw for a missing file; it keeps the error as a
    // status. The command is therefore accepted and the failure appears only when the loader runs.
    ASSERT_TRUE (sendLoad (0, 0, new juce::FileInputStream (dir.getChildFile ("gone.wav")), &listener));
    render();
    ASSERT_TRUE (waitFor ([&] { return listener.failed.load() == 1; }));
    EXPECT_EQ (listener.loaded.load(), 0);
}

TEST_F (SampleCommands, AStopCommandDropsTheLoadsStillWaiting)
{
    const juce::File f = sampleFile ("snare.wav", 2000);
    CountingListener dropped;
    std::atomic<int> released { 0 };
    // The six loads and the stop are all queued before the single render, so the stop is executed
    // right behind them.
    for (int layer = 0; layer < 6; ++layer)
        ASSERT_TRUE (sendLoad (1, layer, new CountedFileStream (f, released), &dropped));
    KernelCommandSlot stop;
    AudioKernelProxy::makeProductCommand (stop, KernelCommand::kSubStopSampleLoad, 0, 0);
    ASSERT_TRUE (kernel->getProxy()->sendGuiCommand (stop));
    render();

    // Dropped loads must still release their streams, so all six are counted.
    ASSERT_TRUE (waitFor ([&] { return released.load() == 6; }));
    // A call that should never come has no event to wait for, so a late one gets 50 ms to show up.
    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    EXPECT_EQ (dropped.loaded.load() + dropped.failed.load(), 0);
    for (int layer = 0; layer < 6; ++layer)
        EXPECT_FALSE (kernel->sampleServer()->loader().slot (1, layer, 0, 0).inUse()) << layer;
}

TEST_F (SampleCommands, TheKernelCanBeDestroyedWhileItsLoaderIsBusy)
{
    // 960000 frames per channel, enough to keep the loader occupied while the kernel is torn down.
    const juce::File f = sampleFile ("long.wav", 48000 * 20, 48000.0); // resampled: long work
    CountingListener listener;
    ASSERT_TRUE (sendLoad (2, 0, new juce::FileInputStream (f), &listener));
    render();
    // Without this wait the kernel could be gone before the load began, and the busy case would
    // not be exercised.
    ASSERT_TRUE (waitFor ([&] { return kernel->sampleServer()->loader().loadingDrum() == 2; }));
    const auto start = std::chrono::steady_clock::now();
    kernel.reset();
    // Bounds how long destruction may block the caller.
    EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::seconds (2));
    EXPECT_EQ (listener.loaded.load() + listener.failed.load(), 0) << "an abandoned load reports nothing";
}

TEST_F (SampleCommands, TheSampleServerFollowsTheEngineRate)
{
    // Two different rates are set, so at least one is a real change whatever the kernel started
    // with. Both are whole numbers that a float holds exactly, which allows the equality checks.
    kernel->setSampleRate (96000.0);
    EXPECT_EQ (kernel->sampleServer()->engineRate(), 96000.0f);
    kernel->setSampleRate (44100.0);
    EXPECT_EQ (kernel->sampleServer()->engineRate(), 44100.0f);
}
