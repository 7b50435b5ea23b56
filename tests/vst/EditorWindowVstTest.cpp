// The built plug-in's editor as a Linux host shows it: in a real X window
// (an Xvfb of the test's own when there is no DISPLAY), opened through the
// VST editor calls by this test process as the host's message thread while
// a second thread renders audio at the pace of real time. What the editor
// shows is read back from the X server, so these tests see the window, not
// a component drawn off screen.
#include "support/VstHarness.h"
#include "tests/vst/EditorDisplay.h"
#include "tools/host/AudioRunner.h"
#include "tools/host/EditorWindow.h"
#include "tools/host/ProcessMeasures.h"
#include "tools/host/XDisplay.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace VELTRUM;
using namespace VELTRUM::host;

namespace
{
// The editor opens 920 wide and as high as its toolbar row (30) and the
// main panel (665) together, with both screens shut.
constexpr int kEditorWidth = 920;
constexpr int kEditorHeight = 30 + 665;
constexpr int kMainVolume = 0; // host parameter 0: the main volume
constexpr double kDrawSeconds = 20.0;

XDisplay& display()
{
    return test::editorDisplay();
}

void installLibrary()
{
    test::installEditorLibrary();
}

// An instance playing in a host: loaded, ready, and audio running.
struct Instance
{
    VstHost host;
    std::unique_ptr<AudioRunner> audio;

    bool start()
    {
        installLibrary();
        if (display().get() == nullptr)
            return false;
        juce::String error;
        if (! host.load (juce::File (KRM_VST_PATH), error) || ! host.open (48000.0, 256, error))
        {
            ADD_FAILURE() << error;
            return false;
        }
        Transport stopped;
        stopped.playing = false;
        host.setTransport (stopped);
        EXPECT_TRUE (host.settle (kDrawSeconds));
        audio = std::make_unique<AudioRunner> (host, 256);
        return true;
    }

    ~Instance()
    {
        host.closeEditor();
        audio.reset();
        host.close();
    }
};

// The editor's parts that move on their own while it stands open: the
// toolbar row (the CPU bar follows the load, the meters and lamps their
// sources) and the main panel's display (its notices come and go). Pictures
// that should be the same are compared without them.
juce::Image withoutLiveParts (const juce::Image& image)
{
    if (! image.isValid())
        return image;
    auto copy = image.createCopy();
    juce::Graphics g (copy);
    g.setColour (juce::Colours::black);
    g.fillRect (0, 0, copy.getWidth(), 30);   // the toolbar row
    g.fillRect (345, 210, 205, 70);           // the display, below the toolbar row
    return copy;
}

bool sameStill (const juce::Image& a, const juce::Image& b)
{
    return samePixels (withoutLiveParts (a), withoutLiveParts (b));
}

// Opens the editor and waits until it has drawn and its picture stands
// still (or, with stillMs 0, only until it has first drawn); the picture.
juce::Image openAndShow (EditorWindow& window, double stillMs = EditorWindow::kStillMs)
{
    juce::String error;
    EditorWindow::Shown shown;
    if (! window.open (error) || ! window.waitUntilPainted (kDrawSeconds, shown, error, stillMs))
    {
        ADD_FAILURE() << error.toStdString();
        return {};
    }
    return shown.image;
}

// Runs the message loop until the window shows a picture for which `wanted`
// is true; the last picture it showed.
template <typename Wanted>
juce::Image showUntil (EditorWindow& window, Wanted wanted)
{
    const auto until = juce::Time::getMillisecondCounterHiRes() + kDrawSeconds * 1000.0;
    juce::Image now;
    while (juce::Time::getMillisecondCounterHiRes() < until)
    {
        window.pump();
        now = window.grab();
        if (wanted (now))
            break;
        juce::Thread::sleep (15);
    }
    return now;
}
} // namespace

TEST (EditorWindow, OpensAtTheEditorsSizeAndDrawsWhileAudioRuns)
{
    Instance instance;
    ASSERT_TRUE (instance.start());
    int width = 0, height = 0;
    ASSERT_TRUE (instance.host.getEditorSize (width, height));
    EXPECT_EQ (width, kEditorWidth);
    EXPECT_EQ (height, kEditorHeight);

    EditorWindow window (display(), instance.host);
    const auto blocksBefore = instance.audio->blocksRendered();
    const auto image = openAndShow (window);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), kEditorWidth);
    EXPECT_EQ (image.getHeight(), kEditorHeight);
    EXPECT_FALSE (isOneColour (image));
    window.close();
    EXPECT_GT (instance.audio->blocksRendered(), blocksBefore) << "the audio thread stood still while the editor opened";
    EXPECT_TRUE (instance.audio->allFinite());
}

TEST (EditorWindow, OpensAndClosesFiftyTimesWhileAudioRuns)
{
    Instance instance;
    ASSERT_TRUE (instance.start());
    EditorWindow window (display(), instance.host);

    constexpr int kOpens = 50;
    constexpr int kWarmOpens = 10;
    // A leak of the editor's window or pictures shows as memory that grows
    // with every open; what the first opens bring in (fonts, caches) stays.
    // Under a sanitizer freed memory is held back on purpose (and LSan
    // reports a leak itself), so only a plain build counts it.
    constexpr double kMaxGrowthMb = 32.0;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    constexpr bool kCountsGrowth = false;
#else
    constexpr bool kCountsGrowth = true;
#endif
    double warmMb = 0.0;
    juce::Image first;
    for (int i = 0; i < kOpens; ++i)
    {
        const auto blocksBefore = instance.audio->blocksRendered();
        // The first and the last picture are waited for until they stand
        // still; the opens between only until the editor has drawn.
        const bool compare = i == 0 || i + 1 == kOpens;
        const auto image = openAndShow (window, compare ? EditorWindow::kStillMs : 0.0);
        ASSERT_TRUE (image.isValid()) << "open " << i + 1;
        if (i == 0)
            first = image;
        // The same instrument, the same picture, however often it opens.
        if (compare)
        {
            EXPECT_TRUE (sameStill (image, first)) << "open " << i + 1 << " showed another picture";
        }
        window.close();
        window.pump();
        EXPECT_GT (instance.audio->blocksRendered(), blocksBefore) << "open " << i + 1;
        if (i + 1 == kWarmOpens)
            warmMb = residentMb();
    }
    if (kCountsGrowth)
    {
        EXPECT_LT (residentMb() - warmMb, kMaxGrowthMb);
    }
    EXPECT_TRUE (instance.audio->allFinite());
    EXPECT_FALSE (instance.host.isEditorOpen());
}

TEST (EditorWindow, TwoInstancesShowTheirOwnEditorsAtOnce)
{
    Instance a, b;
    ASSERT_TRUE (a.start());
    ASSERT_TRUE (b.start());
    // The instances differ in what an editor shows: their main volume.
    a.host.setParameter (kMainVolume, 0.25f);
    b.host.setParameter (kMainVolume, 0.75f);

    EditorWindow windowA (display(), a.host), windowB (display(), b.host, { kEditorWidth + 40, 0 });
    const auto shownA = openAndShow (windowA);
    const auto shownB = openAndShow (windowB);
    ASSERT_TRUE (shownA.isValid() && shownB.isValid());
    EXPECT_FALSE (sameStill (shownA, shownB)) << "both editors show the same instance";

    // Both stay open and drawn while either one's messages run.
    for (int i = 0; i < 20; ++i)
    {
        windowA.pump();
        windowB.pump();
        juce::Thread::sleep (10);
    }
    EXPECT_TRUE (sameStill (windowA.grab(), shownA));
    EXPECT_TRUE (sameStill (windowB.grab(), shownB));

    // Closing one leaves the other as it was.
    windowA.close();
    const auto stillB = showUntil (windowB, [&] (const juce::Image& now) { return sameStill (now, shownB); });
    EXPECT_TRUE (sameStill (stillB, shownB));
    windowB.close();
    EXPECT_TRUE (a.audio->allFinite() && b.audio->allFinite());
}

TEST (EditorWindow, ShowsTheHostsParameterChangeWhereTheControlIs)
{
    Instance instance;
    ASSERT_TRUE (instance.start());
    EditorWindow window (display(), instance.host);
    const float before = instance.host.getParameter (kMainVolume);
    const float after = before > 0.5f ? 0.2f : 0.8f;
    const auto shownBefore = openAndShow (window);
    ASSERT_TRUE (shownBefore.isValid());

    instance.host.setParameter (kMainVolume, after);
    const auto shownAfter = showUntil (window, [&] (const juce::Image& now) { return ! sameStill (now, shownBefore); });
    const auto changed = differingArea (withoutLiveParts (shownBefore), withoutLiveParts (shownAfter));
    ASSERT_FALSE (changed.isEmpty()) << "the editor did not show the host's change";
    // One control changed its look, not the whole window.
    EXPECT_LT (changed.getWidth() * changed.getHeight(), kEditorWidth * kEditorHeight / 8)
        << "changed area " << changed.toString();

    // The value back, the picture back.
    instance.host.setParameter (kMainVolume, before);
    const auto shownAgain = showUntil (window, [&] (const juce::Image& now) { return sameStill (now, shownBefore); });
    EXPECT_TRUE (sameStill (shownAgain, shownBefore));
    window.close();
}

//==============================================================================
namespace
{
// Sets an environment variable (unsets it for null) for as long as it lives.
class ScopedEnvironment
{
public:
    ScopedEnvironment (const char* n, const char* value) : name (n)
    {
        const char* now = std::getenv (name);
        had = now != nullptr;
        saved = had ? now : "";
        if (value != nullptr)
            setenv (name, value, 1);
        else
            unsetenv (name);
    }
    ~ScopedEnvironment()
    {
        if (had)
            setenv (name, saved.c_str(), 1);
        else
            unsetenv (name);
    }

private:
    const char* name;
    std::string saved;
    bool had = false;
};

// Runs krm-host with no display named, so that it starts its own server;
// without Xvfb on its PATH when asked.
test::HostRun runWithoutDisplay (const test::VstHarness& vst, const juce::StringArray& args, bool withoutXvfb = false)
{
    installLibrary();
    const ScopedEnvironment noDisplay ("DISPLAY", nullptr);
    const ScopedEnvironment path ("PATH", withoutXvfb ? "/nonexistent" : std::getenv ("PATH"));
    return vst.run (args, 120000);
}
} // namespace

TEST (EditorSnapshot, WritesWhatTheWindowShowsAndLeavesNoServerBehind)
{
    const auto vst = test::makeVstHarness();
    const auto png = vst.tempFile ("editor.png");
    const auto run = runWithoutDisplay (vst, { "snapshot", "--plugin", vst.plugin().getFullPathName(), "--rate", "96000",
                                               "--out", png.getFullPathName() });
    ASSERT_TRUE (run.ok()) << run.describe();

    const auto image = juce::ImageFileFormat::loadFrom (png);
    ASSERT_TRUE (image.isValid()) << "no PNG at " << png.getFullPathName();
    EXPECT_EQ (image.getWidth(), kEditorWidth);
    EXPECT_EQ (image.getHeight(), kEditorHeight);
    EXPECT_FALSE (isOneColour (image)) << "the snapshot shows a window the editor never drew in";

    // The server it started has gone, and with it its lock file and socket.
    const auto shown = run.out.fromFirstOccurrenceOf ("on display :", false, false).initialSectionContainingOnly ("0123456789");
    ASSERT_TRUE (shown.isNotEmpty()) << run.describe();
    EXPECT_FALSE (juce::File ("/tmp/.X" + shown + "-lock").exists());
    EXPECT_FALSE (juce::File ("/tmp/.X11-unix/X" + shown).exists());
}

TEST (EditorSnapshot, RefusesWhatItCannotShowClearly)
{
    const auto vst = test::makeVstHarness();
    const auto png = vst.tempFile ("refused.png");
    const auto notAPlugin = vst.tempFile ("not-a-plugin.so");
    ASSERT_TRUE (notAPlugin.replaceWithText ("no library"));
    const auto inMissingFolder = vst.tempFile ("missing").getChildFile ("refused.png");
    struct Case
    {
        const char* what;
        juce::StringArray args;
        juce::File out;
        int exitCode;
        const char* says;
        bool withoutXvfb = false;
    };
    const std::vector<Case> cases {
        { "a page that is none", { "--plugin", vst.plugin().getFullPathName(), "--page", "nowhere" }, png, 2, "--page must be one of: main," },
        { "a file that is no plug-in", { "--plugin", notAPlugin.getFullPathName() }, png, 1, "krm-host: " },
        { "an output in a missing folder", { "--plugin", vst.plugin().getFullPathName() }, inMissingFolder, 1, "the folder does not exist" },
        { "no display and no Xvfb", { "--plugin", vst.plugin().getFullPathName() }, png, 1, "Xvfb is not installed", true },
    };
    for (const auto& c : cases)
    {
        auto args = juce::StringArray ("snapshot");
        args.addArray (c.args);
        args.addArray ({ "--out", c.out.getFullPathName() });
        const auto run = runWithoutDisplay (vst, args, c.withoutXvfb);
        EXPECT_EQ (run.exitCode, c.exitCode) << c.what << ": " << run.describe();
        EXPECT_TRUE (run.err.contains (c.says)) << c.what << ": " << run.describe();
        EXPECT_FALSE (c.out.exists()) << c.what;
    }
}

//==============================================================================
namespace
{
// Drum pad 1 of the main panel in the editor's window: the panel lies under
// the toolbar row, the instrument section at y 267 of it and its first pad
// at (70, 250) of the section, 91 pixels square. A press near the pad's
// top edge plays loud.
constexpr juce::Point<int> kPadOneNearTop { 70 + 45, 30 + 267 + 250 + 20 };

// Runs the editor's messages for that long; the loudest sample so far.
float peakAfter (Instance& instance, EditorWindow& window, double seconds)
{
    const auto until = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;
    while (juce::Time::getMillisecondCounterHiRes() < until)
    {
        window.pump();
        juce::Thread::sleep (10);
    }
    return instance.audio->peak();
}
} // namespace

TEST (EditorWindow, AClickOnPadOneIsHeardAndNothingPlaysWithoutIt)
{
    Instance instance;
    ASSERT_TRUE (instance.start());
    EditorWindow window (display(), instance.host);
    ASSERT_TRUE (openAndShow (window).isValid());
    EXPECT_LT (peakAfter (instance, window, 1.0), 1.0e-4f) << "the stopped start-up kit is silent";
    ASSERT_TRUE (window.click (kPadOneNearTop));
    EXPECT_GT (peakAfter (instance, window, 1.0), 0.01f) << "the click on pad 1 played drum 1";
    EXPECT_TRUE (instance.audio->allFinite());
    window.close();
}
