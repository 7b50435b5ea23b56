#include "tools/host/Snapshot.h"

#include "platform/FileUtils.h"
#include "plugin/KRMEditorRequest.h"
#include "tools/host/AudioRunner.h"
#include "tools/host/EditorWindow.h"
#include "tools/host/ProcessMeasures.h"

#include <cstdio>
#include <memory>

namespace VELTRUM
{
namespace host
{
namespace
{
// The longest wait for the plug-in to bring its instrument in before the
// editor opens (the editor then shows the kit it plays).
constexpr double kSettleSeconds = 20.0;
// How long the picture must stand still after a page was asked for: the
// editor's screens slide for a second once they have started, and starting
// takes a frame or two of its animation.
constexpr double kPageStillMs = 400.0;
// Idle calls a host makes while an editor is open: about 60 a second.
constexpr int kIdleMs = 16;

// The plug-in loaded and playing as in a host, on an open display: audio
// runs on its own thread, paced as a sound card would, with the transport
// stopped (the instrument sits still, so what it shows sits still too).
struct RunningPlugin
{
    XDisplay display;
    VstHost host;
    std::unique_ptr<AudioRunner> audio;

    bool start (const juce::File& plugin, double rate, int block, juce::String& error)
    {
        if (! display.open (error))
            return false;
        if (! host.load (plugin, error) || ! host.open (rate, block, error))
            return false;
        Transport stopped;
        stopped.playing = false;
        host.setTransport (stopped);
        host.idle();
        if (! host.settle (kSettleSeconds))
            std::fprintf (stderr, "krm-host: the plug-in was not ready after %.0f s; opening its editor anyway\n", kSettleSeconds);
        audio = std::make_unique<AudioRunner> (host, block);
        return true;
    }

    // The audio thread ends before the plug-in does.
    ~RunningPlugin()
    {
        host.closeEditor();
        audio.reset();
        host.close();
    }
};

// Runs the open editor's message loop for the given wall time.
void idleFor (EditorWindow& window, double ms)
{
    const auto until = juce::Time::getMillisecondCounterHiRes() + ms;
    while (juce::Time::getMillisecondCounterHiRes() < until)
    {
        window.pump();
        juce::Thread::sleep (kIdleMs);
    }
}
} // namespace

bool takeSnapshot (const SnapshotSettings& settings, SnapshotResult& result, juce::String& error)
{
    result = SnapshotResult();
    if (settings.page.isNotEmpty() && editorrequest::viewRequestOfPage (settings.page.toRawUTF8()) < 0)
    {
        error = "No page \"" + settings.page + "\"";
        return false;
    }

    RunningPlugin running;
    if (! running.start (settings.plugin, settings.sampleRate, settings.blockSize, error))
        return false;
    result.display = running.display.name();

    EditorWindow window (running.display, running.host);
    if (! window.open (error))
        return false;
    if (settings.page.isNotEmpty())
    {
        // The editor asks for its page once it has been drawn as it opens.
        EditorWindow::Shown opened;
        if (! window.waitUntilPainted (settings.maxWaitSeconds, opened, error))
            return false;
        const auto answer = running.host.vendorSpecific (editorrequest::kEditorPage, 0, (void*) settings.page.toRawUTF8());
        if (answer != 1)
        {
            error = "The editor does not take page requests (asked for \"" + settings.page + "\")";
            return false;
        }
    }

    EditorWindow::Shown shown;
    if (! window.waitUntilPainted (settings.maxWaitSeconds, shown, error,
                                   settings.page.isNotEmpty() ? kPageStillMs : EditorWindow::kStillMs))
        return false;
    result.width = shown.image.getWidth();
    result.height = shown.image.getHeight();
    result.msToFirstPaint = shown.msToFirstPaint;
    result.settled = shown.settled;
    window.close();

    const auto png = pngBytes (shown.image);
    return files::writeAtomically (settings.out, png.getData(), png.getSize(), error);
}

bool runEditorBench (const EditorBenchSettings& settings, EditorBenchResult& result, juce::String& error)
{
    result = EditorBenchResult();
    RunningPlugin running;
    if (! running.start (settings.plugin, settings.sampleRate, settings.blockSize, error))
        return false;

    EditorWindow window (running.display, running.host);
    const double before = residentMb();
    const int opens = std::max (1, settings.opens);
    for (int i = 0; i < opens; ++i)
    {
        EditorWindow::Shown shown;
        if (! window.open (error) || ! window.waitUntilPainted (20.0, shown, error))
            return false;
        if (i == 0)
            result.firstOpenMs = shown.msToFirstPaint;
        else
            result.laterOpenMs += shown.msToFirstPaint / (opens - 1);
        // The last open stays for the memory and CPU figures.
        if (i + 1 < opens)
            window.close();
    }

    // Settled: the editor's timers have started and its first repaints are done.
    idleFor (window, 1000.0);
    result.residentMb = residentMb() - before;

    const auto blocksBefore = running.audio->blocksRendered();
    const double cpuBefore = threadCpuSeconds();
    const double wallBefore = juce::Time::getMillisecondCounterHiRes();
    idleFor (window, settings.idleSeconds * 1000.0);
    const double wallSeconds = (juce::Time::getMillisecondCounterHiRes() - wallBefore) / 1000.0;
    result.messageCpuPercent = 100.0 * (threadCpuSeconds() - cpuBefore) / wallSeconds;
    result.audioBlocks = running.audio->blocksRendered() - blocksBefore;

    window.close();
    idleFor (window, 200.0);
    result.residentAfterOpensMb = residentMb() - before;
    result.finite = running.audio->allFinite();
    return true;
}

} // namespace host
} // namespace VELTRUM
