// Firmware updates against the simulator on the in-process ports: the
// connection switches the controller into its update mode, finds it again
// after its restart and the updater streams the file in acknowledged
// blocks, sending a block again when its acknowledgement is refused or
// lost, and giving up with a message when the controller falls silent or
// keeps refusing; a file that is not an update sends nothing. The scan's
// clock and the connection's timers are the test's; the updater's thread
// runs on its own.
#include "support/ControllerSimulator.h"
#include "support/ScriptedDialogs.h"

#include "ControllerRig.h"

#include "midi/KRMHWManager.h"
#include "platform/Platform.h"

#include <gtest/gtest.h>

#include <thread>

using namespace VELTRUM;
using namespace VELTRUM::controller;
using Answer = krmtest::ControllerSimulator::Answer;
using Result = KRMUpdater::Result;

namespace
{
// Drives a KRMHWManager against a simulated controller, the two talking over one shared set of
// in-process ports. A typical test calls connect(), starts an update from a file made by
// writeUpdate(), then lets runToTheEnd() repeat tick() until the update is over. Each tick()
// delivers the simulator's answers before it fires the manager's timers, because a callback can
// only act on what has already arrived. The outcome is then read from two sides: the simulator and
// received() tell what was sent, the scripted dialogs tell what the user was shown.
struct UpdateRig : ::testing::Test
{
    // Declared first so that it is destroyed last: the simulator, the inputs and the manager are
    // all built on these ports.
    KRMInProcessMidiPorts ports;
    krmtest::ManualClock clock;
    krmtest::ScriptedDialogs dialogs;
    std::unique_ptr<krmtest::ControllerSimulator> sim;
    std::unique_ptr<KRMMidiInputs> inputs;
    std::unique_ptr<KRMHWManager> manager;
    juce::File folder;

    void SetUp() override
    {
        folder = platform::processTempFolder().getChildFile ("update-runs");
        // Files left by an earlier run have to go, since startFirmwareUpdateFrom() searches this
        // folder and could pick one of them.
        folder.deleteRecursively();
        ASSERT_TRUE (folder.createDirectory());
        sim = std::make_unique<krmtest::ControllerSimulator> (ports);
        inputs = std::make_unique<KRMMidiInputs> (ports);
        manager = std::make_unique<KRMHWManager> (ports, *inputs, clock);
        // Long enough that a loaded machine does not miss an answer.
        manager->setUpdateTiming ({ 800, 3, 5000 });
    }
    void TearDown() override
    {
        // The manager was built on the inputs, so it goes before them; the folder is deleted once
        // neither is left.
        manager.reset();
        inputs.reset();
        folder.deleteRecursively();
    }

    void settle()
    {
        // The order matters: the simulator first handles what was sent to it, then the wait lets
        // its answers arrive, so the code that follows sees both.
        sim->pump();
        ASSERT_TRUE (ports.waitUntilDelivered (sim->inputPort().identifier));
    }
    // Fires the connection's timers as the message thread would.
    void tick()
    {
        settle();
        // Each callback is fired only while its timer runs. The restart timer comes before the
        // scan check, so a scan started by its callback takes its first step in the same tick.
        if (manager->isTimerRunning (KRMHWManager::kRestartTimer))
            manager->timerCallback (KRMHWManager::kRestartTimer);
        if (manager->isScanRunning())
        {
            // The manual clock moves only here, one scan period per tick, so the scan's sense of
            // time depends on the number of ticks and not on the speed of the machine.
            clock.now += (uint32_t) KRMHWManager::kScanPeriodMs;
            manager->timerCallback (KRMHWManager::kScanTimer);
        }
        if (manager->isTimerRunning (KRMHWManager::kUpdateTimer))
            manager->timerCallback (KRMHWManager::kUpdateTimer);
    }
    void connect()
    {
        manager->startScan();
        // Stops at the first tick that identifies the controller and gives up after 12. A failed
        // ASSERT leaves only this helper, not the test that called it.
        for (int i = 0; i < 12 && ! manager->isIdentified(); ++i)
            tick();
        ASSERT_TRUE (manager->isIdentified());
    }
    // Until the update has ended (and been shown).
    void runToTheEnd()
    {
        // The limit is real time, not the manual clock, because the updater's thread runs by
        // itself. It keeps an update that never ends from hanging the whole test run.
        const auto until = juce::Time::getMillisecondCounter() + 30000;
        while (manager->isUpdateRunning() && juce::Time::getMillisecondCounter() < until)
        {
            tick();
            // Gives the updater's thread room to send and wait between two rounds of timers.
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        ASSERT_FALSE (manager->isUpdateRunning());
    }
    juce::File writeUpdate (const juce::String& name, const std::string& header, const std::vector<uint8_t>& firmware)
    {
        const auto file = folder.getChildFile (name);
        juce::FileOutputStream out (file);
        // JUCE opens an existing file for appending. Without the rewind and the truncation, a name
        // used again, such as bad.spu, would keep its old content in front of the new.
        out.setPosition (0);
        out.truncate();
        // Empty parts are not written: the stream would copy from a null pointer.
        if (! header.empty())
            out.write (header.data(), header.size());
        if (! firmware.empty())
            out.write (firmware.data(), firmware.size());
        return file;
    }
    static std::vector<uint8_t> counting (int n)
    {
        std::vector<uint8_t> v ((size_t) n);
        // Neighbouring bytes differ and a value only returns after 256 steps, so a lost, doubled
        // or swapped block changes the result. The first bytes are 11, 48, 85, 122 and 159; at i =
        // 7 the sum 270 wraps to 14.
        for (int i = 0; i < n; ++i)
            v[(size_t) i] = (uint8_t) (i * 37 + 11); // every value, the top bit too
        return v;
    }
    // The frames the controller received, as "command:sequence".
    std::vector<std::string> received() const
    {
        std::vector<std::string> r;
        for (const auto& f : sim->updateFrames())
            r.push_back (std::to_string (f.command) + ":" + std::to_string (f.sequence));
        return r;
    }
    juce::String lastBoxTitle() const
    {
        const auto seen = dialogs.seen();
        return seen.empty() ? juce::String() : seen.back().title;
    }
    juce::String lastBoxText() const
    {
        const auto seen = dialogs.seen();
        return seen.empty() ? juce::String() : seen.back().text;
    }
};

// The shortest header these tests use for a valid update: the tag and a line end. It has no length
// or crc32 entry, so both are optional.
const std::string kHeader = "K.E.L.V.O.\r\n";
} // namespace

// In the expected frames command 0 asks for the update mode, 1 starts the update, 3 carries a
// block and 2 ends it. Blocks count from 1 and the end takes the next number, so three blocks
// finish with 2:4. A repeated frame keeps its number.
TEST_F (UpdateRig, EachRunEndsAsTheControllerAnswersWithItsRecordOfWhatItReceived)
{
    // 57 bytes after the header: three blocks of 28, 28 and 1 bytes.
    const auto firmware = counting (57);
    const struct
    {
        const char* what;
        // One answer per received frame, in order; once the list is used up, frames are accepted.
        // With accept, accept, drop, the third frame, 3:1, gets no answer and is sent again.
        std::vector<Answer> script; // from the update-mode request on
        // Counts blocks from 0, while the frames count from 1: a value of 1 leaves 3:1 answered
        // and 3:2 not. -1 means never silent.
        int silentFromBlock;
        Result result;
        std::vector<std::string> frames;
        bool kept; // the controller holds the whole firmware
    } runs[] = {
        { "every block acknowledged", {}, -1, Result::kSucceeded, { "0:0", "1:0", "3:1", "3:2", "3:3", "2:4" }, true },
        { "a lost acknowledgement sends the block again",
          { Answer::kAccept, Answer::kAccept, Answer::kDrop }, -1, Result::kSucceeded,
          { "0:0", "1:0", "3:1", "3:1", "3:2", "3:3", "2:4" }, true },
        { "a refused block goes again with its number",
          { Answer::kAccept, Answer::kAccept, Answer::kAccept, Answer::kRefuse, Answer::kRefuseFE }, -1,
          Result::kSucceeded, { "0:0", "1:0", "3:1", "3:2", "3:2", "3:2", "3:3", "2:4" }, true },
        { "an acknowledgement without status is a refusal",
          { Answer::kAccept, Answer::kAccept, Answer::kEmpty }, -1, Result::kSucceeded,
          { "0:0", "1:0", "3:1", "3:1", "3:2", "3:3", "2:4" }, true },
        { "the end must be acknowledged too",
          { Answer::kAccept, Answer::kAccept, Answer::kAccept, Answer::kAccept, Answer::kAccept, Answer::kRefuse }, -1,
          Result::kSucceeded, { "0:0", "1:0", "3:1", "3:2", "3:3", "2:4", "2:4" }, true },
        { "a controller that goes silent", {}, 1, Result::kSilent,
          { "0:0", "1:0", "3:1", "3:2", "3:2", "3:2", "3:2" }, false },
        { "a controller that keeps refusing",
          { Answer::kAccept, Answer::kAccept, Answer::kRefuse, Answer::kRefuse, Answer::kRefuse, Answer::kRefuse },
          -1, Result::kRefused, { "0:0", "1:0", "3:1", "3:1", "3:1", "3:1" }, false },
    };
    int run = 0;
    for (const auto& r : runs)
    {
        SCOPED_TRACE (r.what);
        // The old manager goes before its controller is unplugged, and the unplugging comes before
        // the next line, where the new simulator is constructed before the assignment destroys the
        // old one.
        manager.reset();
        sim->unplug();
        sim = std::make_unique<krmtest::ControllerSimulator> (ports, "Pad Controller " + juce::String (++run));
        manager = std::make_unique<KRMHWManager> (ports, *inputs, clock);
        // The second value counts repeats, not attempts: with 3, an unanswered or refused block
        // appears four times in the frames. The silent run waits out each of those attempts, so it
        // gets a shorter first value.
        manager->setUpdateTiming ({ r.silentFromBlock >= 0 ? 150 : 800, 3, 5000 });
        connect();
        sim->scriptAnswers (r.script);
        sim->silentFromBlock (r.silentFromBlock);

        const auto before = dialogs.seen().size();
        ASSERT_TRUE (manager->checkAndRunUpdate (writeUpdate ("Kelvo_V1.1.2.1.spu", kHeader, firmware)));
        // These three calls come before the first tick, so no timer callback has had a chance to
        // end the update and they must be turned down.
        EXPECT_FALSE (manager->runFirmwareUpdate ({})); // one at a time
        EXPECT_FALSE (manager->setItemLed (3, true));   // nothing else goes out meanwhile
        EXPECT_FALSE (manager->sendFrame (kAskSetting, nullptr, 0));
        runToTheEnd();

        EXPECT_EQ (manager->getLastUpdateResult(), r.result);
        EXPECT_EQ (received(), r.frames);
        EXPECT_EQ (sim->firmwareEnded(), r.kept);
        if (r.kept)
        {
            EXPECT_EQ (sim->firmware(), firmware);
            EXPECT_DOUBLE_EQ (dialogs.progressOf().back(), 1.0);
        }
        // The controller is left in its update mode whatever the end.
        EXPECT_EQ (sim->identity(), krmtest::ControllerSimulator::Identity::kUpdateMode);
        EXPECT_EQ (dialogs.progressWindowsOpen(), 0);
        // Exactly one box per run, success or failure. The check also ensures that the title and
        // text read below belong to this run and not to the one before.
        ASSERT_EQ (dialogs.seen().size(), before + 1);
        if (r.result == Result::kSucceeded)
        {
            EXPECT_EQ (lastBoxTitle(), "Update success!!");
            EXPECT_EQ (lastBoxText(), "Please reboot Kelvo Controller then press Ok");
        }
        else
        {
            EXPECT_EQ (lastBoxTitle(), "Error");
            EXPECT_EQ (lastBoxText(), KRMUpdater::describeFailure (r.result));
            // The comparison above would also hold if both texts were empty; this rules that out.
            EXPECT_TRUE (lastBoxText().isNotEmpty());
        }
    }
}

// The first update must stay unanswered from its first block on, which leaves the controller in
// its update mode. The second reuses the same file and manager, so nothing of the failed attempt
// may carry over into its numbering.
TEST_F (UpdateRig, AfterASilentControllerANewUpdateStartsInItsUpdateMode)
{
    const auto firmware = counting (40);
    manager->setUpdateTiming ({ 150, 2, 5000 });
    connect();
    sim->silentFromBlock (0);
    const auto file = writeUpdate ("Kelvo_V1.1.2.3.spu", kHeader, firmware);
    ASSERT_TRUE (manager->checkAndRunUpdate (file));
    runToTheEnd();
    EXPECT_EQ (manager->getLastUpdateResult(), Result::kSilent);
    EXPECT_EQ (lastBoxText(), KRMUpdater::describeFailure (Result::kSilent));
    EXPECT_TRUE (lastBoxText().contains ("stopped answering"));

    // The controller answers again, still in its update mode: the next
    // update starts at the firmware's start, with no restart.
    sim->speakAgain();
    // The simulator keeps the frames of both updates in one list; this count marks where the
    // second begins.
    const auto before = sim->updateFrames().size();
    manager->setUpdateTiming ({ 800, 3, 5000 });
    ASSERT_TRUE (manager->checkAndRunUpdate (file));
    runToTheEnd();
    EXPECT_EQ (manager->getLastUpdateResult(), Result::kSucceeded);
    const auto frames = received();
    const std::vector<std::string> second (frames.begin() + (long) before, frames.end());
    // 40 bytes make blocks of 28 and 12, so the end has number 3. There is no 0:0, as the
    // controller needs no request to enter the mode it is already in.
    EXPECT_EQ (second, (std::vector<std::string> { "1:0", "3:1", "3:2", "2:3" }));
    EXPECT_EQ (sim->firmware(), firmware);
}

TEST_F (UpdateRig, AControllerThatComesBackInItsNormalModeEndsTheUpdateAndIsServedAgain)
{
    manager->setUpdateTiming ({ 800, 3, 400 });
    connect();
    // The simulator accepts the request but restarts as a normal controller. The manager must then
    // send no start and no block, which is why 0:0 stays the only frame.
    sim->setRestartIdentity (krmtest::ControllerSimulator::Identity::kNormal);
    ASSERT_TRUE (manager->checkAndRunUpdate (writeUpdate ("Kelvo_V1.1.2.5.spu", kHeader, counting (30))));
    runToTheEnd();
    EXPECT_EQ (manager->getLastUpdateResult(), Result::kNoUpdateMode);
    EXPECT_EQ (lastBoxTitle(), "Error");
    EXPECT_TRUE (lastBoxText().contains ("did not restart in its update mode"));
    EXPECT_EQ (received(), (std::vector<std::string> { "0:0" }));
    // Found again by the scan in its normal mode, it takes LEDs and a new update.
    EXPECT_TRUE (manager->isIdentified());
    EXPECT_TRUE (manager->setItemLed (3, true));
    EXPECT_FALSE (manager->isScanRunning());
}

TEST_F (UpdateRig, AControllerAlreadyInItsUpdateModeGetsTheStartAtOnce)
{
    // Set before connect(), so the scan already identifies the controller in its update mode. The
    // single byte then makes one block, and the end has number 2.
    sim->setIdentity (krmtest::ControllerSimulator::Identity::kUpdateMode);
    connect();
    ASSERT_TRUE (manager->checkAndRunUpdate (writeUpdate ("Kelvo_V1.1.2.4.spu", kHeader, counting (1))));
    runToTheEnd();
    EXPECT_EQ (manager->getLastUpdateResult(), Result::kSucceeded);
    EXPECT_EQ (received(), (std::vector<std::string> { "1:0", "3:1", "2:2" }));
    EXPECT_EQ (sim->identityRequests(), 1); // no restart, no second probe
}

TEST_F (UpdateRig, AFileThatIsNotAnUpdateSendsNothingAndSaysSo)
{
    connect();
    const auto firmware = counting (30);
    // Each entry breaks one thing in an otherwise usable file. The firmware has 30 bytes, so a
    // length of 31 is one too many, and 56, two full blocks, is also more than the file holds. The
    // wrong tag has a zero in place of the letter O.
    const struct
    {
        const char* what;
        std::string header;
        std::vector<uint8_t> firmware;
    } files[] = {
        { "a wrong tag", "K.E.L.V.0.\n", firmware },
        { "no firmware", "K.E.L.V.O.\n", {} },
        { "a truncated block", "K.E.L.V.O. length=56\n", firmware },
        { "a length past its end", "K.E.L.V.O. length=31\n", firmware },
        { "a damaged firmware", "K.E.L.V.O. crc32=0badf00d\n", firmware },
    };
    for (const auto& f : files)
    {
        const auto before = dialogs.seen().size();
        EXPECT_FALSE (manager->checkAndRunUpdate (writeUpdate ("bad.spu", f.header, f.firmware))) << f.what;
        EXPECT_FALSE (manager->isUpdateRunning()) << f.what;
        ASSERT_EQ (dialogs.seen().size(), before + 1) << f.what;
        EXPECT_EQ (lastBoxTitle(), "Error") << f.what;
        EXPECT_EQ (lastBoxText(), "The update file is corrupted, please reinstall Kelvo then retry the update") << f.what;
    }
    // Lets the simulator take in anything that was sent, so that an empty list means nothing was
    // sent and not that it has yet to be read.
    settle();
    EXPECT_TRUE (sim->updateFrames().empty());
    EXPECT_EQ (dialogs.progressWindowsOpen(), 0);
    EXPECT_TRUE (manager->setItemLed (3, true)); // the controller is still served
    EXPECT_FALSE (manager->checkAndRunUpdate (folder.getChildFile ("missing.spu")));
}

TEST_F (UpdateRig, TheNewestShippedUpdateIsUsedElseTheUserChoosesOne)
{
    connect();
    // Without a file in the folder the user is asked; a cancel does nothing.
    dialogs.then (-1, juce::File());
    EXPECT_FALSE (manager->startFirmwareUpdateFrom (folder));
    ASSERT_EQ (dialogs.seen().size(), 1u);
    EXPECT_EQ (dialogs.seen()[0].kind, platform::dialogs::Kind::fileChooser);
    EXPECT_EQ (dialogs.seen()[0].title, "Select a file");
    EXPECT_TRUE (sim->updateFrames().empty());

    // The file lies in the searched folder, but its .dat name keeps it from being found, so the
    // chooser is still needed. Chosen by the user, it is accepted for its content.
    const auto chosen = writeUpdate ("elsewhere.dat", kHeader, counting (3));
    dialogs.then (0, chosen);
    EXPECT_TRUE (manager->startFirmwareUpdateFrom (folder));
    runToTheEnd();
    EXPECT_EQ (sim->firmware(), counting (3));

    // Build 12 beats build 7.
    writeUpdate ("Kelvo_V1.1.2.7.spu", kHeader, counting (7));
    // Build numbers must compare as numbers: as text, 7 would rank above 12. Each file's firmware
    // is as long as its build number, so the bytes received tell which file was sent.
    writeUpdate ("Kelvo_V1.1.2.12.spu", kHeader, counting (12));
    const auto asked = dialogs.seen().size();
    EXPECT_TRUE (manager->startFirmwareUpdateFrom (folder));
    runToTheEnd();
    EXPECT_EQ (sim->firmware(), counting (12));
    for (size_t i = asked; i < dialogs.seen().size(); ++i)
        EXPECT_NE (dialogs.seen()[i].kind, platform::dialogs::Kind::fileChooser);
}

// connect() is left out on purpose. The file itself is valid, so the refusal comes from the absent
// controller, and unlike a corrupted file it shows no box.
TEST_F (UpdateRig, WithoutAControllerNoUpdateStarts)
{
    EXPECT_FALSE (manager->checkAndRunUpdate (writeUpdate ("Kelvo_V1.1.2.1.spu", kHeader, counting (5))));
    EXPECT_FALSE (manager->isUpdateRunning());
    EXPECT_TRUE (dialogs.seen().empty());
}
