// The sample server: registration, the velocity-layer choice, the window
// render (start, fades, end, reverse, gain ramp, crossfade), clearing, and a
// render thread reading while the loader replaces samples.
#include "engine/samples/SampleBatch.h"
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
using namespace krmtest;

namespace
{
// Sample n of a ramp: n / 1000, so a rendered value names the frame it came from.
std::vector<float> ramp (int n, float scale = 0.001f)
{
    // Frame 0 is 0, the same as silence, so checks that must tell sound from silence look at later
    // frames. A negative scale gives a right channel that is the mirror of the left.
    std::vector<float> v ((size_t) n);
    for (int i = 0; i < n; ++i)
        v[(size_t) i] = (float) i * scale;
    return v;
}

std::vector<float> constant (int n, float value) { return std::vector<float> ((size_t) n, value); }

// A SampleServerSettings value record with the given window and gain.
ModuleValueRecord window (float start, float fadeInEnd, float fadeOutStart, float end, float gain = 0.5f,
                          bool reverse = false)
{
    ModuleValueRecord r;
    ValueRecordRef v (r);
    v.setInt (kSettingsReverse, reverse ? 1 : 0);
    // The four positions are fractions of the sample's length: with 100 frames, 0.1 is frame 10.
    v.setFloat (kSettingsStart, start);
    v.setFloat (kSettingsFadeInEnd, fadeInEnd);
    v.setFloat (kSettingsFadeOutStart, fadeOutStart);
    v.setFloat (kSettingsEnd, end);
    // The level played is twice this value. The default of 0.5 leaves the sample as it is, and
    // 0.25 halves it.
    v.setFloat (kSettingsGain, gain);
    return r;
}

class SampleServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Named after the running test, so no test sees the files of another.
        dir = platform::processTempFolder().getChildFile ("sample-server").getChildFile (
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        dir.deleteRecursively();
    }

    // Loads float samples (one vector per channel) into a cell and waits for it.
    void load (int drum, int layer, const std::vector<std::vector<float>>& channels, ModuleValueRecord* settings = nullptr,
               int j = 0, int k = 0, double rate = 44100.0)
    {
        SampleFileContent content;
        content.encoding = SampleEncoding::float32;
        content.rate = rate;
        content.samples = channels;
        // The counter gives every file a new name, so a file the loader may still be reading is
        // never overwritten.
        const juce::File f = writeSampleFile (dir, juce::String (files++) + ".wav", wavBytes (content));
        CountingListener listener;
        // The settings are kept by pointer: a later edit of the record is heard in the next block.
        // The caller's record must live as long as its cell may be played.
        ASSERT_TRUE (server.loadSampleIntoSlot (drum, layer, j, k, new juce::FileInputStream (f), settings, &listener));
        // Counts failures too, so that a refused file ends the wait at once and is shown by the
        // next line.
        ASSERT_TRUE (waitFor ([&] { return listener.loaded.load() + listener.failed.load() == 1; }));
        ASSERT_EQ (listener.loaded.load(), 1);
    }

    // Registers the client for drum, asking frames per block, triggered, with
    // the layers chosen for velocity in grid cell (0, 0).
    int play (SampleServerClient& client, int drum, float frames, int velocity)
    {
        client.drum = drum;
        client.framesPerBlock = frames;
        client.trigger = 1;
        // Registering comes first, because the layers are chosen for the entry it returns. Tests
        // with a client of their own follow the same order.
        const int entry = server.registerClient (&client);
        server.selectLayers (entry, velocity, 0, 0);
        return entry;
    }

    // One block for the client, as the oscillator asks for it.
    bool render (int entry)
    {
        bool finished = false;
        // Leaves the client's left and right pointing at buffers that all entries share. Read them
        // before another client renders.
        server.renderSampleBlock (entry, finished);
        return finished;
    }

    // A float file of these channels in the test's folder.
    juce::File file (const std::vector<std::vector<float>>& channels)
    {
        SampleFileContent content;
        content.encoding = SampleEncoding::float32;
        content.samples = channels;
        return writeSampleFile (dir, juce::String (files++) + ".wav", wavBytes (content));
    }

    juce::File dir;
    int files = 0;
    SampleServer server;
};
} // namespace

// A whole load's files are read beside the slots: the drum keeps playing
// its old sample, a flush does not drop them, and they go in only when the
// batch is installed, in one step with no allocation, lock or free; the old
// sample comes back in the batch, a file that cannot be read empties its
// slot and registers nothing.
TEST_F (SampleServerTest, ABatchIsReadAsideAndGoesInWholeWhenInstalled)
{
    ModuleValueRecord settings = window (0.0f, 0.0f, 1.0f, 1.0f);
    // Drum 2 will be replaced by the batch. Drum 3 gets a file that cannot be read, to show that
    // its old sample goes as well.
    load (2, 0, { constant (4000, 0.5f) }, &settings);
    load (3, 0, { constant (4000, 0.5f) }, &settings);
    SampleServerClient client;
    const int entry = play (client, 2, 32.0f, 10);
    ASSERT_FALSE (render (entry));
    EXPECT_FLOAT_EQ (client.left[10], 0.5f) << "the old sample sounds";

    // Shared, since the loader's thread works on the batch while the test holds it as well.
    auto batch = std::make_shared<SampleBatch>();
    batch->add (2, 0, 0, 0, file ({ constant (4000, 0.25f) }));
    batch->add (7, 1, 0, 0, file ({ constant (4000, 0.75f), constant (4000, 0.75f) }));
    batch->add (3, 0, 0, 0, dir.getChildFile ("missing.wav"));
    std::atomic<int> whenRead { 0 };
    batch->whenRead ([&whenRead] { ++whenRead; });
    // Staged before the flush, so the batch is there for the flush to drop if it went through the
    // same queue as single requests.
    server.loader().stage (batch);
    server.loader().flush();
    ASSERT_TRUE (batch->waitUntilRead (10000));
    // The hand-over runs on the reading thread just after waiters wake.
    for (int i = 0; i < 1000 && whenRead.load() == 0; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    EXPECT_EQ (whenRead.load(), 1);
    // Two of the three items. The missing file neither counts as loaded nor stops the batch from
    // being finished.
    EXPECT_EQ (batch->loadedCount(), 2);
    EXPECT_FLOAT_EQ (server.loader().slot (2, 0, 0, 0).data()->channel (0)[0], 0.5f) << "read aside, not into the slot";
    EXPECT_FALSE (server.loader().slot (7, 1, 0, 0).inUse());
    ASSERT_FALSE (render (entry));
    EXPECT_FLOAT_EQ (client.left[10], 0.5f) << "the old sample still sounds";

    {
        RealtimeScope scope;
        // Clearing has to come before installing. It drops the registrations of all drums, and
        // after the loop it would remove the new ones too.
        server.clearSampleSlots (0);
        // The loop needs references: installing swaps the item's data with what the slot held. The
        // old sample then lies in the batch, so nothing has to be freed inside this scope.
        for (auto& item : batch->items())
            server.installSample (item.drum, item.layer, item.j, item.k, item.data, &settings);
        EXPECT_REALTIME_SAFE (scope);
    }
    ASSERT_NE (server.loader().slot (2, 0, 0, 0).data(), nullptr);
    EXPECT_FLOAT_EQ (server.loader().slot (2, 0, 0, 0).data()->channel (0)[0], 0.25f);
    EXPECT_GE (server.cell (2, 0, 0, 0), 0);
    EXPECT_GE (server.cell (7, 1, 0, 0), 0);
    EXPECT_EQ (server.cell (3, 0, 0, 0), -1) << "a file that failed registers nothing";
    EXPECT_FALSE (server.loader().slot (3, 0, 0, 0).inUse()) << "and empties its slot";
    ASSERT_NE (batch->items()[0].data, nullptr);
    EXPECT_FLOAT_EQ (batch->items()[0].data->channel (0)[0], 0.5f) << "the old sample is the batch's to free";
    // Drum 7 had no sample before, so the swap handed back nothing.
    EXPECT_EQ (batch->items()[1].data, nullptr);

    SampleServerClient next;
    const int nextEntry = play (next, 2, 32.0f, 10);
    ASSERT_FALSE (render (nextEntry));
    EXPECT_FLOAT_EQ (next.left[10], 0.25f) << "the new sample sounds";
}


TEST_F (SampleServerTest, ClientsTakeTheFirstFreeOfSixteenEntries)
{
    // One client more than there are entries.
    SampleServerClient clients[17];
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ (server.registerClient (&clients[i]), i);
    EXPECT_EQ (server.registerClient (&clients[3]), 3) << "a registered client keeps its entry";
    EXPECT_EQ (server.registerClient (&clients[16]), -1) << "no free entry";
    // Frees an entry in the middle. The waiting client must get 5, which shows that the search
    // starts from the lowest entry.
    server.unregisterClient (&clients[5]);
    EXPECT_FALSE (server.holdsClient (5, &clients[5]));
    EXPECT_EQ (server.registerClient (&clients[16]), 5);
}

TEST_F (SampleServerTest, VelocityChoosesTheLayersAndTheirCrossfade)
{
    server.stopLoader(); // only the registrations matter here
    struct Case
    {
        std::vector<int> layers;
        int velocity;
        int first, second;
        float factor;
    };
    // x = velocity / 128 x (number of layers - 1) + 0.25, where the list holds only the registered
    // layers in order. Its whole part picks the layer and its fraction is the factor. For { 1, 3 }
    // at 64 that is 0.5 x 1 + 0.25 = 0.75, both layers. A fraction of 0.25 still gives the lower
    // layer alone, as in the six-layer case at velocity 0. 255 stands for no layer.
    const Case cases[] = {
        { { 0, 2, 4 }, 127, 4, 255, 0.234375f }, // x = 127/128 x 2 + 0.25 = 2.234375: list[2] alone
        { { 1, 3 }, 64, 1, 3, 0.75f },            // x = 0.75: list[0] and list[1]
        { { 2 }, 127, 2, 255, 0.0f },             // one layer: always it
        { { 2 }, 0, 2, 255, 0.0f },
        { { 0, 1, 2, 3, 4, 5 }, 0, 0, 255, 0.25f },
        { { 0, 5 }, 127, 5, 255, 0.2421875f },
        { {}, 100, 255, 255, 0.0f },
    };
    int drum = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (drum);
        // The loader is stopped, so nobody reads this empty stream. The registration has to happen
        // in the call itself.
        for (int layer : c.layers)
            server.loadSampleIntoSlot (drum, layer, 1, 2, new juce::MemoryInputStream (nullptr, 0, false), nullptr, nullptr);
        SampleServerClient client;
        client.drum = drum;
        const int entry = server.registerClient (&client);
        server.selectLayers (entry, c.velocity, 1, 2);
        const auto& s = server.selection (entry);
        EXPECT_EQ (s.layers[0], c.first);
        EXPECT_EQ (s.layers[1], c.second);
        EXPECT_FLOAT_EQ (s.factor, c.factor);
        EXPECT_EQ (s.j[0], 1);
        EXPECT_EQ (s.k[0], 2);
        server.selectLayers (entry, c.velocity, 0, 0);
        EXPECT_EQ (server.selection (entry).layers[0], 255) << "another grid cell has nothing";
        // A fresh drum for each case, so that layers registered earlier do not join the list.
        ++drum;
    }
}

TEST_F (SampleServerTest, OneBlockIsTheWindowFromFourFramesBeforeThePlayPosition)
{
    load (2, 0, { ramp (200), ramp (200, -0.001f) });
    SampleServerClient client;
    client.drum = 2;
    client.framesPerBlock = 32.0f;
    const int entry = server.registerClient (&client);
    server.selectLayers (entry, 100, 0, 0);

    client.trigger = 1;
    EXPECT_FALSE (render (entry));
    ASSERT_NE (client.left, nullptr);
    // 32 frames were asked for, but the buffer has 4 more on either side. Index 4 is the play
    // position, and before the sample's start there is silence.
    for (int i = 0; i < 40; ++i)
    {
        const float expected = i < 4 ? 0.0f : (float) (i - 4) * 0.001f;
        EXPECT_FLOAT_EQ (client.left[i], expected) << i;
        EXPECT_FLOAT_EQ (client.right[i], -expected) << i;
    }
    // Moves on by the frames asked for and not by the 40 delivered, so neighbouring blocks overlap
    // by 8 frames.
    EXPECT_FLOAT_EQ (server.playPosition (entry), 32.0f);

    client.trigger = 0;
    EXPECT_FALSE (render (entry));
    EXPECT_FLOAT_EQ (client.left[0], 28 * 0.001f) << "the next block goes on from frame 32 - 4";

    // The play stood at frame 64 here. Setting the trigger takes it back to frame 0, found at
    // index 4.
    client.trigger = 1; // a new note restarts
    render (entry);
    EXPECT_FLOAT_EQ (client.left[4], 0.0f);
    EXPECT_FLOAT_EQ (client.left[5], 0.001f);
}

TEST_F (SampleServerTest, MonoSamplesFeedBothSides)
{
    load (1, 0, { constant (100, 0.25f) });
    SampleServerClient client;
    const int entry = play (client, 1, 128.0f, 0);
    // The sample is shorter than the block. Index 10 is frame 6, well inside it.
    render (entry);
    EXPECT_FLOAT_EQ (client.left[10], 0.25f);
    EXPECT_FLOAT_EQ (client.right[10], 0.25f);
}

TEST_F (SampleServerTest, TheWindowFadesInAndOutAndEndsThePlay)
{
    // 100 frames: start 10, fade-in to 30, fade-out from 60, end 80.
    ModuleValueRecord settings = window (0.1f, 0.3f, 0.6f, 0.8f);
    load (0, 0, { constant (100, 1.0f) }, &settings);
    SampleServerClient client;
    const int entry = play (client, 0, 128.0f, 0); // one block covers the whole window

    EXPECT_TRUE (render (entry)) << "the window runs past the end";
    // Frame i of the buffer is sample p = 10 - 4 + i.
    struct Case { int p; float value; };
    // The fade-in takes 20 frames, so frame 29 has (29 - 10) / 20 = 0.95. The fade-out also takes
    // 20, so frame 79 has (80 - 79) / 20 = 0.05. The frames outside 10 to 80 exist in the sample
    // but must stay silent.
    const Case cases[] = { { 9, 0.0f }, { 10, 0.0f }, { 20, 0.5f }, { 29, 0.95f }, { 30, 1.0f },
                           { 60, 1.0f }, { 70, 0.5f }, { 79, 0.05f }, { 80, 0.0f }, { 90, 0.0f } };
    // The buffer starts 4 frames before frame 10, so frame p is found at index p - 6.
    for (const auto& c : cases)
        EXPECT_NEAR (client.left[c.p - 6], c.value, 1e-6f) << "frame " << c.p;
    EXPECT_FLOAT_EQ (server.playPosition (entry), 80.0f) << "parked at the end";
}

TEST_F (SampleServerTest, AFadeOfZeroFramesPlaysWithoutARamp)
{
    // Start and fade-in end fall on the same frame, and so do fade-out start and end. A ramp
    // computed as a ratio would divide by zero here.
    ModuleValueRecord settings = window (0.5f, 0.5f, 1.0f, 1.0f);
    load (0, 0, { constant (100, 1.0f) }, &settings);
    SampleServerClient client;
    const int entry = play (client, 0, 32.0f, 0);
    render (entry);
    // Index 3 is frame 49, just before the window.
    EXPECT_FLOAT_EQ (client.left[3], 0.0f);
    EXPECT_FLOAT_EQ (client.left[4], 1.0f) << "full level from the start frame on";
}

TEST_F (SampleServerTest, ReversePlayReadsBackwardsFromTheEnd)
{
    ModuleValueRecord settings = window (0.0f, 0.0f, 1.0f, 1.0f, 0.5f, true);
    load (0, 0, { ramp (100) }, &settings);
    SampleServerClient client;
    const int entry = play (client, 0, 32.0f, 0);
    EXPECT_FALSE (render (entry));
    // Frame i is sample p = 100 + 4 - i; 100 and above lie past the end.
    EXPECT_FLOAT_EQ (client.left[4], 0.0f);
    // Index 5 is frame 99, the last one of the sample, and index 39 is frame 100 + 4 - 39 = 65.
    EXPECT_FLOAT_EQ (client.left[5], 0.099f);
    EXPECT_FLOAT_EQ (client.left[39], 0.065f);
    EXPECT_FLOAT_EQ (server.playPosition (entry), 68.0f);
    client.trigger = 0;
    // The position goes from 68 to 36, then to 4. The next block would reach -28, so it ends the
    // play and the position stops at 0.
    render (entry);
    render (entry);
    EXPECT_TRUE (render (entry)) << "running before the start ends the play";
    EXPECT_FLOAT_EQ (server.playPosition (entry), 0.0f);
}

TEST_F (SampleServerTest, AWindowOutsideTheSampleIsKeptInsideIt)
{
    // Edited values beyond 0..1 must never read outside the sample.
    ModuleValueRecord settings = window (-3.0f, -1.0f, 9.0f, 40.0f);
    load (0, 0, { constant (50, 0.5f) }, &settings);
    SampleServerClient client;
    const int entry = play (client, 0, 128.0f, 0);
    EXPECT_TRUE (render (entry));
    EXPECT_FLOAT_EQ (client.left[4], 0.5f);
    // Index 53 is frame 49, the last of the 50, and index 54 lies behind the end.
    EXPECT_FLOAT_EQ (client.left[53], 0.5f);
    EXPECT_FLOAT_EQ (client.left[54], 0.0f);
}

TEST_F (SampleServerTest, GainMovesAFifthOfTheWayPerBlockAfterTheFirstBlock)
{
    ModuleValueRecord settings = window (0.0f, 0.0f, 1.0f, 1.0f, 0.25f); // target 0.5
    load (0, 0, { constant (2000, 1.0f) }, &settings);
    SampleServerClient client;
    const int entry = play (client, 0, 32.0f, 0);
    render (entry);
    EXPECT_FLOAT_EQ (client.left[10], 0.5f) << "after a clear the first block starts at the target";

    // Edits the record the server already points to, with no call to the server.
    ValueRecordRef (settings).setFloat (kSettingsGain, 0.5f); // target 1.0
    // This block plays on from frame 32, so index 0 is frame 28. Had the note started again, index
    // 0 would be silence before the sample.
    render (entry);
    // current 0.5, next 0.5 + 0.5 x 0.05 = 0.525, ramped over 32 frames
    EXPECT_FLOAT_EQ (client.left[0], 0.5f);
    EXPECT_FLOAT_EQ (client.left[16], 0.5f + 16.0f * 0.025f / 32.0f);
    // The gain stays where the ramp ended, and the next block starts from there without a step in
    // level.
    EXPECT_FLOAT_EQ (server.layerGain (entry, 0), 0.525f);
}

TEST_F (SampleServerTest, TwoLayersAreCrossfadedByTheVelocityFactor)
{
    load (6, 1, { constant (500, 0.2f) });
    load (6, 4, { constant (500, 0.6f) });
    SampleServerClient client;
    // Velocity 64 with two layers gives x = 0.75. The upper layer gets 0.75 of its level and the
    // lower one the remaining 0.25, together 0.05 + 0.45 = 0.5.
    const int entry = play (client, 6, 32.0f, 64); // factor 0.75
    ASSERT_EQ (server.selection (entry).layers[1], 4);
    EXPECT_FALSE (render (entry));
    EXPECT_FLOAT_EQ (client.left[20], 0.25f * 0.2f + 0.75f * 0.6f);
    EXPECT_FLOAT_EQ (client.right[20], 0.5f);
}

TEST_F (SampleServerTest, NothingPlaysWithoutASampleOrAtAnotherRate)
{
    SampleServerClient client;
    const int entry = play (client, 9, 128.0f, 100);
    EXPECT_TRUE (render (entry)) << "no layer registered";
    // Without a sample both sides point to the same silent buffer, so a client can read them
    // without a check.
    EXPECT_EQ (client.left, client.right);
    EXPECT_EQ (client.left[7], 0.0f);

    load (9, 0, { constant (500, 0.5f) });
    // The choice made by play found no layer, as nothing was loaded then. It has to be made again
    // before the new sample can sound.
    server.selectLayers (entry, 100, 0, 0);
    EXPECT_FALSE (render (entry));
    // The slot keeps its sample, but its rate no longer matches the engine's. Playing it would
    // shift the pitch, so the server gives silence.
    server.setEngineRate (48000.0f);
    EXPECT_TRUE (render (entry)) << "converted for 44.1 kHz, silent at 48 kHz until reloaded";
    EXPECT_EQ (client.left[20], 0.0f);
}

TEST_F (SampleServerTest, ClearingADrumDropsItsCellsAndItsEntry)
{
    load (3, 0, { constant (500, 0.5f) });
    load (4, 0, { constant (500, 0.5f) });
    SampleServerClient a, b;
    a.drum = 3;
    b.drum = 4;
    const int ea = server.registerClient (&a), eb = server.registerClient (&b);
    server.selectLayers (ea, 10, 0, 0);
    ASSERT_GE (server.cell (3, 0, 0, 0), 0);

    // The argument is the drum number plus one, because 0 means all drums.
    server.clearSampleSlots (3 + 1);
    EXPECT_EQ (server.cell (3, 0, 0, 0), -1);
    EXPECT_EQ (server.selection (ea).layers[0], 255);
    // Clearing also removes the client that plays this drum, while that of drum 4 keeps its entry.
    EXPECT_FALSE (server.holdsClient (ea, &a));
    EXPECT_TRUE (server.holdsClient (eb, &b));
    EXPECT_GE (server.cell (4, 0, 0, 0), 0);
    EXPECT_TRUE (server.loader().slot (3, 0, 0, 0).inUse()) << "the loaded data stays until it is reloaded";

    server.clearSampleSlots (0);
    EXPECT_EQ (server.cell (4, 0, 0, 0), -1);
    EXPECT_FALSE (server.holdsClient (eb, &b));
}

TEST_F (SampleServerTest, TheDrumTheLoaderWorksOnPlaysOnUntilItsNewSampleIsIn)
{
    load (5, 0, { constant (5000, 0.5f) });
    load (5, 1, { constant (5000, 0.25f) });
    SampleServerClient client;
    const int entry = play (client, 5, 32.0f, 10); // layer 0
    EXPECT_FALSE (render (entry));
    client.trigger = 0;

    // The loader holds drum 5 (its report of emptying layer 1 waits) with a
    // new layer 0 behind it: the voice plays on through its old sample.
    BlockingListener blocker;
    // A request without a stream takes no time to read, so the thread gets straight to the
    // listener and is held there. Requests are worked off in order, so the new layer 0 has to wait
    // behind it.
    server.loadSampleIntoSlot (5, 1, 0, 0, nullptr, nullptr, &blocker);
    const juce::File replacement = writeSampleFile (dir, "new.wav", [] {
        SampleFileContent c;
        c.encoding = SampleEncoding::float32;
        c.samples = { constant (5000, -0.125f) };
        return wavBytes (c);
    }());
    CountingListener replaced;
    server.loadSampleIntoSlot (5, 0, 0, 0, new juce::FileInputStream (replacement), nullptr, &replaced);
    ASSERT_TRUE (blocker.entered.wait (5000));
    EXPECT_EQ (server.loader().loadingDrum(), 5);
    for (int block = 1; block < 10; ++block)
    {
        EXPECT_FALSE (render (entry)) << block;
        EXPECT_FLOAT_EQ (client.left[10], 0.5f) << "block " << block << " plays the old sample";
        // The first render has already moved the position to 32, so block 1 ends at 64. A voice
        // that paused or started again would fall behind this count.
        EXPECT_DOUBLE_EQ (server.playPosition (entry), 32.0 * (block + 1));
    }
    blocker.release.signal();
    ASSERT_TRUE (waitFor ([&] { return replaced.total() == 1; }));
    // No new trigger and no new choice of layers: the sample is exchanged under the running voice.
    EXPECT_FALSE (render (entry));
    EXPECT_FLOAT_EQ (client.left[10], -0.125f) << "the next block plays the new sample";
    // The count goes up inside the listener's call, so the thread may still be in that call when
    // the wait above ends. Both listeners are locals and must not go away before it has returned.
    EXPECT_TRUE (waitFor ([&] { return server.loader().loadingDrum() == KRMSampleLoader::kNoDrum; }))
        << "the listener call has returned";
}

TEST_F (SampleServerTest, RenderingTakesNoLockAndAllocatesNothing)
{
    load (0, 0, { ramp (3000), ramp (3000) });
    load (0, 1, { ramp (3000), ramp (3000) });
    SampleServerClient client;
    // A fractional block size, as a pitched voice may ask for. Ten blocks are 775 frames, so the
    // play does not reach the end of the 3000.
    client.framesPerBlock = 77.5f;
    const int entry = server.registerClient (&client);

    // Opened after loading and registering, so only the calls below are measured. Velocity 64
    // chooses both layers, which makes each block mix two stereo samples.
    RealtimeScope scope;
    server.selectLayers (entry, 64, 0, 0);
    client.trigger = 1;
    for (int block = 0; block < 10; ++block)
    {
        render (entry);
        client.trigger = 0;
    }
    // Sending a request and clearing a drum are measured too, since both may be called from the
    // render thread.
    server.loadSampleIntoSlot (0, 2, 0, 0, nullptr, nullptr, nullptr);
    server.clearSampleSlots (1);
    EXPECT_REALTIME_SAFE (scope);
}

TEST_F (SampleServerTest, ARenderThreadReadsSafelyWhileTheLoaderReplacesTheSample)
{
    // Run under ASan and TSan: old samples are freed only after the render
    // thread can no longer hold them.
    SampleFileContent content;
    content.encoding = SampleEncoding::float32;
    content.samples = { constant (3000, 0.5f), constant (3000, 0.5f) };
    const juce::File f = writeSampleFile (dir, "replace.wav", wavBytes (content));
    // The first sample and all its replacements have the same level. Whichever one a block reads,
    // any value other than 0.5 is wrong.
    load (0, 0, content.samples);

    SampleServerClient client;
    client.framesPerBlock = 128.0f;
    const int entry = server.registerClient (&client);
    server.selectLayers (entry, 0, 0, 0);

    // The render thread is the server's only caller, as the audio thread is;
    // it also sends the load requests, at its own pace.
    std::atomic<bool> done { false };
    CountingListener listener;
    std::thread audio ([&] {
        int sent = 0;
        for (int block = 0; ! done.load(); ++block)
        {
            // A new note every 8 blocks. 8 x 128 = 1024 frames, so the play never gets near the
            // end of the sample.
            client.trigger = (uint8_t) (block % 8 == 0);
            bool finished = false;
            server.renderSampleBlock (entry, finished);
            // Indexes 4 to 99 lie inside the sample even in the first block of a note, whose first
            // 4 frames are silence.
            if (! finished)
                for (int i = 4; i < 100; ++i)
                    if (client.left[i] != 0.5f)
                        ADD_FAILURE() << "read " << client.left[i];
            // One request every 50 blocks, 20 in all, so the replacements are spread over the
            // running play.
            if (block % 50 == 0 && sent < 20)
            {
                server.loadSampleIntoSlot (0, 0, 0, 0, new juce::FileInputStream (f), nullptr, &listener);
                ++sent;
            }
            std::this_thread::yield();
        }
    });
    // EXPECT and not ASSERT, because the thread has to be joined on every path. Leaving the test
    // here would destroy a running std::thread, which ends the program.
    EXPECT_TRUE (waitFor ([&] { return listener.loaded.load() == 20; }, 20000));
    done.store (true);
    audio.join();
}

TEST_F (SampleServerTest, ASecondNoteOfADrumLeavesTheLayersOfTheFirstAlone)
{
    // Three layers of levels 0.1, 0.2 and 0.4: each note plays its own
    // velocity's layers, however the other note of the drum chose.
    load (8, 0, { constant (20000, 0.1f) });
    load (8, 2, { constant (20000, 0.2f) });
    load (8, 5, { constant (20000, 0.4f) });
    // x = v / 128 x 2 + 0.25: 127 -> layer 5 alone; 0 -> layer 0 alone;
    // 100 -> x = 1.8125: layers 2 and 5 at 0.1875 / 0.8125; 20 -> x = 0.5625:
    // layers 0 and 2 at 0.4375 / 0.5625.
    struct Case { int first, second; float firstLevel, secondLevel; };
    // The levels follow from the factors: velocity 100 gives 0.1875 x 0.2 + 0.8125 x 0.4 = 0.3625,
    // velocity 20 gives 0.4375 x 0.1 + 0.5625 x 0.2 = 0.15625. Each pair is also played in reverse
    // order, so neither the first nor the later note can win unnoticed.
    const Case cases[] = {
        { 127, 0, 0.4f, 0.1f }, { 0, 127, 0.1f, 0.4f }, { 100, 20, 0.3625f, 0.15625f }, { 20, 100, 0.15625f, 0.3625f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "velocities " << c.first << " then " << c.second);
        SampleServerClient a, b;
        const int ea = play (a, 8, 32.0f, c.first);
        render (ea);
        a.trigger = 0;
        EXPECT_FLOAT_EQ (a.left[20], c.firstLevel);
        // The second note chooses its layers while the first is already playing. If the choice
        // were kept per drum, the first note's level would change in the loop below.
        const int eb = play (b, 8, 32.0f, c.second);
        // Each client reads its block before the next renders (the buffers are shared).
        for (int block = 0; block < 4; ++block)
        {
            render (ea);
            EXPECT_FLOAT_EQ (a.left[20], c.firstLevel) << "the first note, block " << block;
            render (eb);
            b.trigger = 0;
            EXPECT_FLOAT_EQ (b.left[20], c.secondLevel) << "the second note, block " << block;
        }
        // Both clients end with this round, so their entries are given back before the next pair
        // registers.
        server.unregisterClient (&a);
        server.unregisterClient (&b);
    }
}
