// The editor's two overlays: the controller-connection pop-up's states and
// their timing (driven through its timer callback on a clock of the test's
// own), the render pop-up's bar and visibility, and both inside a real
// editor: connecting a simulated controller (and failing to, which ends in
// the MIDI-port warning), and a real audio export whose progress rises and
// hides the bar at the end, or whose failed write hides it and says why.
#include "gui/main/AudioRendererPopUp.h"
#include "gui/main/HWConnectPopUp.h"
#include "gui/main/KRMEditorComponent.h"
#include "gui/widgets/KRMLookAndFeel.h"
#include "gui/widgets/KRMSharedLooks.h"
#include "kernel/KRMPatternRecallInfoReader.h"
#include "midi/KRMHWMsgManager.h"
#include "midi/KRMInProcessMidiPorts.h"
#include "platform/Platform.h"
#include "plugin/KRMAudioExporter.h"
#include "plugin/KRMAudioProcessor.h"
#include "presets/VeltrumFindFolder.h"
#include "support/ControllerSimulator.h"
#include "support/GuiImageProbe.h"
#include "support/ScriptedDialogs.h"
#include "tests/plugin/PluginTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace VELTRUM;

namespace
{
// Ids of control parameters. The one for the connection reads 1 while the controller is connected
// and 0 after a disconnect.
constexpr int kConnected = 3172, kProgress = 3202;
// The rectangles in these tests are worked out from this size. The box of 234 by 142 sits in the
// middle, so it starts at x = 460 - 117 = 343 and y = 355 - 71 = 284.
constexpr int kWidth = 920, kHeight = 710;

// The connection pop-up on a clock the test sets.
struct ClockedPopUp : HWConnectPopUp
{
    // Given no editor, so these tests exercise the pop-up's own states and timing alone.
    ClockedPopUp() : HWConnectPopUp (nullptr) { setSize (kWidth, kHeight); }
    juce::uint32 time = 5000;
    // Replaces the real millisecond counter, which lets ten seconds pass without waiting for them.
    juce::uint32 now() const override { return time; }
    // One step of its timer, as the message loop would run it.
    void tick (juce::uint32 ms)
    {
        // The clock moves before the callback, so the callback already sees this step as elapsed.
        // The real timer is started as well, but these tests run no message loop, so the turns
        // come from here.
        time += ms;
        timerCallback();
    }
};

// Compares exact colours and leaves out the right and bottom edges of the area, as Rectangle does.
// Pixels outside an image read as transparent, so an area that lies outside both images counts as
// equal and would prove nothing.
int countDiffering (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            n += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
    return n;
}
} // namespace

TEST (ConnectionPopUp, AResultShowsForASecondAndConnectingGivesUpAfterTenSeconds)
{
    struct Case
    {
        int state;
        const char* text;
    };
    // The last case passes a number that none of the others use: an unexpected state shows the
    // failed text and then hides like the rest.
    for (const auto& c : { Case { 0, "Connection Succeeded" }, Case { 1, "Connection Failed" },
                           Case { 2, "Disconnecting..." }, Case { 7, "Connection Failed" } })
    {
        ClockedPopUp popup;
        popup.showState (c.state);
        EXPECT_TRUE (popup.isVisible()) << c.state;
        EXPECT_EQ (HWConnectPopUp::stateText (popup.getState()), c.text);
        EXPECT_TRUE (popup.isTimerRunning());
        EXPECT_EQ (popup.getTimerInterval(), 1000) << c.state;
        // In a result state a single callback ends the show. It hides the pop-up and stops the
        // timer, whose interval of 1000 ms is therefore the display time.
        popup.tick (1000);
        EXPECT_FALSE (popup.isVisible()) << c.state << " hides after its second";
        EXPECT_FALSE (popup.isTimerRunning());
    }

    ClockedPopUp popup;
    popup.showState (HWConnectPopUp::kConnecting);
    // The wheel takes one turn per callback, so 40 ms gives 25 turns a second.
    EXPECT_EQ (popup.getTimerInterval(), 40);
    EXPECT_EQ (popup.getSpinCount(), 0);
    // 250 steps of 40 ms make exactly 10000 ms. The limit is passed, not reached, so the state
    // must still be connecting; the extra 1 ms below makes it 10001 and tips it over.
    for (int step = 1; step <= 250; ++step) // 10 s of 40 ms turns
        popup.tick (40);
    EXPECT_EQ (popup.getState(), HWConnectPopUp::kConnecting) << "10 s exactly is not over yet";
    EXPECT_EQ (popup.getSpinCount(), 250);
    popup.tick (1);
    EXPECT_EQ (popup.getState(), HWConnectPopUp::kFailed) << "past 10 s without an answer";
    // Giving up slows the timer from the wheel's 40 ms to the result's 1000 ms, so the failure is
    // also shown for its second.
    EXPECT_EQ (popup.getTimerInterval(), 1000);
    EXPECT_TRUE (popup.isVisible());
    popup.tick (1000);
    EXPECT_FALSE (popup.isVisible());

    // Connecting again starts the wheel and the ten seconds afresh, also
    // across the millisecond counter's wrap.
    popup.time = 0xFFFFFF00u;
    popup.showState (HWConnectPopUp::kConnecting);
    // The counter stood 256 ms before its wrap, so it now reads 5000 - 256 = 4744. The unsigned
    // difference to the start is still 5000, below the limit; comparing the two readings directly
    // would go wrong here.
    popup.tick (5000);
    EXPECT_EQ (popup.getState(), HWConnectPopUp::kConnecting);
    // One callback, one turn, however much time went by; the 250 turns of the first attempt are
    // gone.
    EXPECT_EQ (popup.getSpinCount(), 1);
}

TEST (ConnectionPopUp, SnapshotTheWheelTurnsWhileConnecting)
{
    // Declared before the pop-up so that it is destroyed after it. The looks have to exist before
    // getInstance() is asked for one.
    KRMSharedLooks looks;
    ClockedPopUp popup;
    popup.setLookAndFeel (KRMLookAndFeel::getInstance());
    popup.showState (HWConnectPopUp::kConnecting);
    const auto still = popup.createComponentSnapshot (popup.getLocalBounds());
    for (int i = 0; i < 3; ++i)
        popup.tick (40);
    const auto turned = popup.createComponentSnapshot (popup.getLocalBounds());
    // The wheel's area of 64 by 56 around the middle has 3584 pixels. More than 50 changed ones
    // prove a turn without depending on how the edges are smoothed.
    const juce::Rectangle<int> wheel (kWidth / 2 - 32, kHeight / 2 - 28, 64, 56);
    EXPECT_GT (countDiffering (still, turned, wheel), 50) << "the wheel turned";
    // Covers the full width from the top down to y = 315, which includes the title, so a repaint
    // that shifts the text would show here.
    EXPECT_EQ (countDiffering (still, turned, { 0, 0, kWidth, kHeight / 2 - 40 }), 0) << "nothing else moved";
    const juce::Rectangle<int> box (kWidth / 2 - 117, kHeight / 2 - 71, 234, 142);
    ASSERT_TRUE (krmtest::writeSnapshot (turned.getClippedImage (box.expanded (60, 20)), "popup-connect"));
    // Taken off before the shared looks are destroyed, since a component must not keep a look that
    // is gone.
    popup.setLookAndFeel (nullptr);
    // The title and the state are written on the box.
    const juce::Rectangle<int> title (0, (kHeight - 122) / 2 - 5, kWidth, 30);
    // At a height of 710 the title strip starts at 294 - 5 = 289 and the state strip at 416 - 30 =
    // 386, both 30 high.
    const juce::Rectangle<int> state (0, (kHeight + 122) / 2 - 30, kWidth, 30);
    for (auto area : { title, state })
    {
        // Counts nearly white pixels, which stand for the lettering; the wording itself is checked
        // through stateText() in the test above.
        int white = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                white += turned.getPixelAt (x, y).getBrightness() > 0.9f ? 1 : 0;
        EXPECT_GT (white, 40) << area.toString();
    }
}

TEST (RenderPopUp, TheBarFollowsTheProgressAndTheEndsHideIt)
{
    AudioRendererPopUp popup;
    popup.setSize (kWidth, kHeight);
    // The bar keeps 30 pixels free on both sides of the box. It starts at 30 + 460 - 117 = 373 and
    // is at most 234 - 60 = 174 wide.
    constexpr int kBox = 234, kLeft = 30 + kWidth / 2 - kBox / 2;
    struct Case
    {
        float progress;
        bool visible;
        int bar;
    };
    // Width is the progress times 174, cut to a whole number and kept between 1 and 174: 0.25
    // gives 43.5 and so 43. Exactly 1 and -1 hide the pop-up, while 7 fills the bar but leaves it
    // visible.
    const Case cases[] = {
        { 0.5f, true, (kBox - 60) / 2 },
        { 0.0f, true, 1 },
        { 0.25f, true, 43 },
        { 1.0f, false, kBox - 60 },
        { -1.0f, false, 1 },
        { std::numeric_limits<float>::quiet_NaN(), true, 1 }, // never a bar outside the box
        { 7.0f, true, kBox - 60 },
    };
    for (const auto& c : cases)
    {
        // One pop-up goes through all the rows, so the row after -1 also shows that a hidden
        // pop-up comes back with the next progress value.
        popup.setProgress (c.progress);
        EXPECT_EQ (popup.isVisible(), c.visible) << c.progress;
        EXPECT_EQ (popup.barBounds (kWidth, kHeight), juce::Rectangle<int> (kLeft, kHeight / 2, c.bar, 30)) << c.progress;
    }
}

TEST (RenderPopUp, SnapshotHalfWayWithTheHoldText)
{
    KRMSharedLooks looks;
    AudioRendererPopUp popup;
    popup.setSize (kWidth, kHeight);
    popup.setLookAndFeel (KRMLookAndFeel::getInstance());
    popup.setProgress (0.0f);
    const auto empty = popup.createComponentSnapshot (popup.getLocalBounds());
    popup.setProgress (0.5f);
    const auto half = popup.createComponentSnapshot (popup.getLocalBounds());
    popup.setShowHoldText (true);
    const auto held = popup.createComponentSnapshot (popup.getLocalBounds());
    popup.setLookAndFeel (nullptr);
    // Taken at progress 0.5: 87 pixels wide from x = 373 to 460, and 30 high.
    const auto bar = popup.barBounds (kWidth, kHeight);
    // Asks for 20 of the 30 rows over the bar's whole width, 1740 pixels, which leaves room for
    // rounded or shaded edges.
    EXPECT_GT (countDiffering (empty, half, bar), bar.getWidth() * 20) << "the bar fills half way";
    // Starts 2 pixels past the bar's end, so that a soft edge does not count as overshoot.
    EXPECT_EQ (countDiffering (empty, half, bar.withX (bar.getRight() + 2).withWidth (20)), 0) << "and no further";
    const juce::Rectangle<int> holdLine (0, (kHeight - 122) / 2 + 25, kWidth, 30);
    // The hold line must be unchanged by progress alone; otherwise the difference found next could
    // not be put down to the hold text.
    EXPECT_EQ (countDiffering (empty, half, holdLine), 0);
    EXPECT_GT (countDiffering (half, held, holdLine), 100) << "the hold line is written";
    const juce::Rectangle<int> box (kWidth / 2 - 117, kHeight / 2 - 71, 234, 142);
    ASSERT_TRUE (krmtest::writeSnapshot (held.getClippedImage (box.expanded (60, 20)), "popup-render"));
}

//==============================================================================
// The pop-ups in the editor of a real instrument.
struct EditorPopUps : ::testing::Test
{
    static constexpr int kHostBlock = 256;
    // Declared first, so it is destroyed after the other members and catches each box that comes
    // up during a test.
    krmtest::ScriptedDialogs dialogs;
    KRMInProcessMidiPorts ports;
    KRMMidiPortSystem* previousPorts = nullptr;
    std::unique_ptr<krmtest::ControllerSimulator> sim;
    std::unique_ptr<KRMAudioProcessor> processor;
    std::unique_ptr<juce::AudioProcessorEditor> window;
    KRMEditorComponent* editor = nullptr;

    void SetUp() override
    {
        krmtest::useFreshSettingsFolder ("editor-popups");
        // The in-process ports have to be in place before the processor is made, because the
        // simulator and the instrument meet through them. The system they replace is kept for
        // TearDown.
        previousPorts = installMidiPortSystem (&ports);
        sim = std::make_unique<krmtest::ControllerSimulator> (ports);
        processor = krmtest::makePreparedProcessor (kHostBlock);
        ASSERT_NE (processor, nullptr);
        processor->prepareToPlay (48000.0, kHostBlock);
        window.reset (processor->createEditor());
        // The same object that window owns, seen as its real type; it must not be deleted through
        // this pointer.
        editor = dynamic_cast<KRMEditorComponent*> (window.get());
        ASSERT_NE (editor, nullptr);
    }
    void TearDown() override
    {
        // The editor goes before the processor it belongs to, and the simulator after the
        // instrument that talks to it. The former port system returns last, when nothing here uses
        // the in-process ports any more.
        window.reset();
        processor.reset();
        sim.reset();
        VeltrumFindFolder::deleteInstance();
        installMidiPortSystem (previousPorts);
    }
    // Host blocks, the controller's answers and the message loop until done.
    bool runUntil (const std::function<bool()>& done, int timeoutMs)
    {
        // The simulator is pumped whenever the condition is asked, so its answers arrive between
        // the host blocks instead of from a thread of their own.
        return krmtest::runHostUntil (*processor, kHostBlock, [&] {
            sim->pump();
            return done();
        }, timeoutMs);
    }
    // Looks through the boxes of the whole test so far, so a false result means that the warning
    // has not come up at any time.
    bool warned() const
    {
        for (const auto& s : dialogs.seen())
            if (s.title == "Warning: MIDI Ports")
                return true;
        return false;
    }
};

TEST_F (EditorPopUps, BothCoverTheWindowHidden)
{
    for (juce::Component* popup : { (juce::Component*) &editor->getConnectionPopup(), (juce::Component*) &editor->getRenderPopup() })
    {
        EXPECT_EQ (popup->getBounds(), editor->getLocalBounds());
        EXPECT_FALSE (popup->isVisible());
    }
    // Compared with the editor's own bounds and not with 800, so the check holds whatever height
    // the size limits allow.
    editor->setSize (kWidth, 800);
    EXPECT_EQ (editor->getConnectionPopup().getBounds(), editor->getLocalBounds());
}

TEST_F (EditorPopUps, ConnectingTheControllerShowsConnectingThenSucceededThenHides)
{
    auto& popup = editor->getConnectionPopup();
    editor->toggleControllerConnection();
    EXPECT_TRUE (popup.isVisible());
    EXPECT_EQ (popup.getState(), HWConnectPopUp::kConnecting);
    ASSERT_TRUE (runUntil ([&] { return popup.getState() == HWConnectPopUp::kSucceeded; }, 8000));
    EXPECT_EQ (processor->getControlParameter (kConnected), 1.0f);
    // Calls the timer's callback by hand instead of waiting out the second; in a result state one
    // call is enough to hide.
    popup.timerCallback(); // its second is up
    EXPECT_FALSE (popup.isVisible());

    // The instrument takes no toggle while its port scan still winds down
    // after the connection; on a loaded machine that can outlast the answer.
    auto* controller = processor->getControllerManager();
    ASSERT_NE (controller, nullptr);
    ASSERT_TRUE (runUntil ([&] { return ! controller->isControllerScanRunning(); }, 8000));
    editor->toggleControllerConnection();
    EXPECT_EQ (popup.getState(), HWConnectPopUp::kDisconnecting);
    ASSERT_TRUE (runUntil ([&] { return processor->getControlParameter (kConnected) == 0.0f; }, 8000));
    // The 0 that ends a wanted disconnect must not turn the pop-up to failed, which would also
    // bring up the port warning on hiding.
    EXPECT_EQ (popup.getState(), HWConnectPopUp::kDisconnecting);
    popup.timerCallback();
    EXPECT_FALSE (popup.isVisible());
    EXPECT_FALSE (warned()) << "nothing failed";
}

TEST_F (EditorPopUps, AControllerThatIsNotThereFailsAndTheHideWarnsAboutTheMidiPorts)
{
    sim->unplug();
    auto& popup = editor->getConnectionPopup();
    editor->toggleControllerConnection();
    // The 8 seconds are shorter than the pop-up's own 10, so the failure has to come from the
    // instrument's answer and not from the pop-up giving up.
    ASSERT_TRUE (runUntil ([&] { return popup.getState() == HWConnectPopUp::kFailed; }, 8000));
    EXPECT_TRUE (popup.getWarnWhenHidden());
    EXPECT_FALSE (warned()) << "not while the pop-up shows";
    popup.timerCallback();
    EXPECT_FALSE (popup.isVisible());
    EXPECT_TRUE (warned());
}

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

namespace
{
// A disk that takes so many bytes and then no more.
struct FullDisk final : juce::OutputStream
{
    explicit FullDisk (int64_t room) : left (room) {}
    void flush() override {}
    // Tells whether the position lies within what was written, and moves nothing, as the bytes
    // themselves are dropped.
    bool setPosition (juce::int64 p) override { return p <= written; }
    juce::int64 getPosition() override { return written; }
    // Takes a block whole or not at all. With room for 20000 bytes, twenty blocks of 1000 pass and
    // the next is refused, leaving both counts as they were.
    bool write (const void*, size_t n) override
    {
        if ((int64_t) n > left)
            return false;
        left -= (int64_t) n;
        written += (int64_t) n;
        return true;
    }
    int64_t left, written = 0;
};
} // namespace

TEST_F (EditorPopUps, ARealExportRaisesTheBarAndHidesItAtTheEndOrOnAFailedWrite)
{
    auto& store = processor->getPatternStore();
    store.initialisePatternStore();
    store.setStepOn (0, 0, 0, 0, 120);
    const auto folder = platform::processTempFolder().getChildFile ("editor-popups-export");
    // Clears what an earlier run may have left, so that the files checked below can only come from
    // this one.
    folder.deleteRecursively();
    folder.createDirectory();
    auto& popup = editor->getRenderPopup();

    // Host blocks (silent while the render holds the kernel) and the message
    // loop until the progress reaches one of the ends; the progress values
    // the pop-up showed meanwhile.
    juce::AudioBuffer<float> buffer (34, kHostBlock);
    juce::MidiBuffer midi;
    // Returns when the progress reaches 1 or -1, or after 30 seconds. A timeout is not reported
    // here: the callers find it because the last value is not the end they expect.
    auto follow = [&] {
        std::vector<float> shown;
        // For the second export this is still the 1 that ended the first. The pop-up is hidden
        // then, so that old value is passed over below and not mistaken for the new result.
        float last = popup.getProgress();
        const auto until = juce::Time::getMillisecondCounter() + 30000;
        while (juce::Time::getMillisecondCounter() < until)
        {
            {
                // As a host's wrapper calls it: under the callback lock that
                // the export's suspend takes too.
                const juce::ScopedLock hostLock (processor->getCallbackLock());
                processor->processBlock (buffer, midi);
            }
            midi.clear();
            // The progress reaches the pop-up through the message loop. The runs are kept to 2 ms
            // so that the values on the way are seen too.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
            const float now = popup.getProgress();
            // The first change may be a 0 that the pop-up already held.
            if (now == last && ! (shown.empty() && popup.isVisible()))
                continue;
            // Only changes are recorded, so a value that stays for many blocks appears once in the
            // list.
            shown.push_back (last = now);
            EXPECT_EQ (popup.isVisible(), now != 1.0f && now != -1.0f) << now;
            if (now == 1.0f || now == -1.0f)
                break;
        }
        return shown;
    };

    const auto file = folder.getChildFile ("pattern.wav");
    auto* message = new VJGuiMessageWithMultipleFilename (3, 0, { file });
    message->ints[0] = 0;
    message->ints[1] = 0;
    message->ints[2] = 1;
    // The message now belongs to the editor's hub and is not deleted here. The last argument asks
    // for delivery within the call, which is why the hold text can be checked on the next line.
    editor->sendGuiMessage (41, message, true);
    EXPECT_TRUE (popup.getShowHoldText()) << "the render serves a drag";
    auto shown = follow();
    ASSERT_GE (shown.size(), 3u);
    EXPECT_EQ (shown.back(), 1.0f);
    EXPECT_FALSE (popup.isVisible());
    for (size_t i = 1; i < shown.size(); ++i)
        EXPECT_GE (shown[i], shown[i - 1]) << "the bar only rises";
    int between = 0;
    for (float p : shown)
        between += p > 0.0f && p < 1.0f ? 1 : 0;
    EXPECT_GE (between, 2) << "it showed the render on its way";
    // A plain WAV header alone takes 44 bytes.
    EXPECT_GT (file.getSize(), 44) << "the file holds audio";

    // A disk that fills up half way: the bar goes, the error stays.
    const auto full = folder.getChildFile ("full.wav");
    // Runs the exporter directly, with a factory that hands it the small disk instead of a file
    // stream, so the write fails after the render has begun.
    KRMAudioExporter exporter (*processor, full.getFullPathName(), 0, 0,
                               [] (const juce::File&) { return std::make_unique<FullDisk> (20000); });
    exporter.startThread();
    shown = follow();
    // The thread has to be finished before the exporter leaves the scope; the last progress value
    // can arrive while it is still winding down.
    exporter.stopThread (5000);
    ASSERT_FALSE (shown.empty());
    EXPECT_EQ (shown.back(), -1.0f);
    EXPECT_FALSE (popup.isVisible());
    // Gives the error box its turn in the message loop, as it may come after the progress value
    // that hid the bar.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    int errors = 0;
    for (const auto& seen : dialogs.seen())
        errors += seen.title == "Error" && seen.text.startsWith ("Can not write file:\n" + full.getFullPathName()) ? 1 : 0;
    EXPECT_EQ (errors, 1) << "the failed write says why";
    EXPECT_FALSE (full.exists());
    folder.deleteRecursively();
}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE
