// A plug-in's editor in a real X window, as a Linux host shows it: the host
// asks for the editor's size (effEditGetRect), makes a top-level window of
// that size, maps it, and hands it to the plug-in (effEditOpen), which puts
// its own window inside; the calling thread then runs the editor's messages
// (effEditIdle) for as long as it is open. The window's pixels are read back
// from the X server (XGetImage), so a grab shows what the window shows.
//
//     XDisplay display;                 // before the plug-in is loaded
//     display.open (error);
//     ... host.load, host.open ...
//     EditorWindow window (display, host);
//     window.open (error);
//     EditorWindow::Shown shown;
//     window.waitUntilPainted (10.0, shown, error);   // shown.image, shown.msToFirstPaint
//     window.close();                   // also done by the destructor
#pragma once

#include "tools/host/VstHost.h"
#include "tools/host/XDisplay.h"
#include "tools/host/XdndSource.h"

#include <juce_graphics/juce_graphics.h>

namespace VELTRUM
{
namespace host
{
class EditorWindow
{
public:
    // The window's top-left corner on the screen: windows shown at once are
    // placed apart, since what another window covers cannot be read back.
    EditorWindow (XDisplay& display, VstHost& host, juce::Point<int> position = {});
    ~EditorWindow();
    EditorWindow (const EditorWindow&) = delete;
    EditorWindow& operator= (const EditorWindow&) = delete;

    // False, with the reason: the plug-in has no editor, gave no size, or
    // the window could not be made.
    bool open (juce::String& error);
    void close();
    bool isOpen() const noexcept { return window != 0; }

    int getWidth() const noexcept { return width; }
    int getHeight() const noexcept { return height; }

    // One turn of the host's message loop: the plug-in's idle call, and this
    // window's own X events.
    void pump();

    // The window's pixels as the X server holds them now (opaque ARGB).
    juce::Image grab();

    // A left-button click at a point of the window, as the server would
    // deliver a user's: press and release go to the deepest window under
    // the point, with the message loop run for holdMs between them. False
    // when no window is open.
    bool click (juce::Point<int> at, int holdMs = 50);

    // Files dragged from the host onto a point of the window and dropped
    // there, as from a file manager (the X drag-and-drop protocol, see
    // XdndSource), with the message loop run while the editor answers.
    // whileOver runs while the drag is over the point, before the drop; its
    // false takes the drag away without a drop. True when the editor took
    // the drop; false with the reason (no window open, nothing there takes
    // drops, refused, no answer in time, taken away). The editor may act on
    // the files a turn or more of its message loop later.
    bool dropFiles (juce::Point<int> at, const juce::StringArray& files, juce::String& error,
                    const std::function<bool()>& whileOver = {});

    struct Shown
    {
        juce::Image image;
        double msToFirstPaint = 0.0; // from open() until the editor had first drawn its window
        bool settled = false;        // the picture stood still before the wait ended
    };
    // Runs the message loop until the editor says it has drawn what it had
    // to draw, the window no longer shows one plain colour, and the picture
    // has stood still for stillMs (and over a few turns). False when the
    // editor never drew in maxSeconds; a picture that never stood still
    // (something animates) is still given, with settled false. A wait after
    // asking the editor for a change gives a longer stillMs, so that the
    // picture from before the change has begun is not taken for the result;
    // a stillMs of 0 waits for the first drawing only.
    bool waitUntilPainted (double maxSeconds, Shown& shown, juce::String& error, double stillMs = kStillMs);

    // How long a picture must stand still to count as settled: a few of the
    // editor's repaint frames.
    static constexpr double kStillMs = 60.0;

private:
    XDisplay& display;
    VstHost& host;
    juce::Point<int> position;
    unsigned long window = 0;
    int width = 0, height = 0;
    XdndSource drag;
    double openedAtMs = 0.0;
};

// True when every pixel of the image has the same colour.
bool isOneColour (const juce::Image& image);
// True when both images (ARGB) have the same size and pixels.
bool samePixels (const juce::Image& a, const juce::Image& b);
// The smallest rectangle holding every pixel in which a and b (ARGB, of one
// size) differ; empty when they are the same, the whole of both when they
// cannot be compared.
juce::Rectangle<int> differingArea (const juce::Image& a, const juce::Image& b);
// The image as PNG bytes.
juce::MemoryBlock pngBytes (const juce::Image& image);

} // namespace host
} // namespace VELTRUM
