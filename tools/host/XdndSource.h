// Files dragged from this host onto another client's window and dropped
// there, as a file manager drags them: through the X drag-and-drop protocol
// (XDND), which is what a toolkit's window listens to for drops from
// outside. The source owns the XdndSelection and offers the files as a
// text/uri-list; it tells the window that a drag has come in (XdndEnter),
// where it is (XdndPosition, in root coordinates), and drops it (XdndDrop)
// once the window has said it would take it (XdndStatus); it hands the
// files to the window when asked (SelectionRequest), and the drop is over
// when the window says so (XdndFinished). A window that refuses is told that
// the drag has left (XdndLeave).
//
// Every wait has a limit, and a window that goes away ends the drag: the
// source never hangs on a target that does not answer.
//
//     XdndSource drag ([&] { host.idle(); drainEvents(); });  // drainEvents hands each event to drag.handle
//     if (! drag.drop (display, topWindow, { 100, 200 }, { "/tmp/kick.wav" }, error)) fail (error);
#pragma once

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <functional>

struct _XDisplay;
union _XEvent;

namespace VELTRUM
{
namespace host
{
class XdndSource
{
public:
    // runTurn runs one turn of the message loops involved: the target's
    // (a plug-in's idle call) and this display's own events, which it must
    // hand to handle(). It is called over and over while a drag waits.
    explicit XdndSource (std::function<void()> runTurn);
    ~XdndSource();
    XdndSource (const XdndSource&) = delete;
    XdndSource& operator= (const XdndSource&) = delete;

    // Drags the files (absolute paths) onto the window under `at` (a point
    // of `top`, a window of the display) and drops them there. whileOver,
    // when given, runs once the window has said it would take the files and
    // before they are dropped (a target shows its drop highlight then); when
    // it answers false the drag leaves the window without a drop.
    // True when the window took the drop and said it had finished; false,
    // with the reason, when nothing under the point takes drops, the window
    // refused them, went away or did not answer within answerMs, or the
    // drag left.
    bool drop (_XDisplay* display, unsigned long top, juce::Point<int> at, const juce::StringArray& files, juce::String& error,
               const std::function<bool()>& whileOver = {}, double answerMs = kAnswerMs);

    // True when the event belonged to the drag under way (and was handled).
    bool handle (const _XEvent& event);

    // Long enough for a toolkit on a loaded machine; a target that answers
    // at all answers within a few of its message-loop turns.
    static constexpr double kAnswerMs = 10000.0;

    // The text/uri-list of the files: file URIs, escaped, each line ended
    // with CR LF.
    static juce::String uriList (const juce::StringArray& files);

private:
    struct Drag;
    bool waitFor (const std::function<bool()>& done, const char* answer, double ms, juce::String& error);
    void send (long type, long l1, long l2, long l3, long l4);
    void answerRequest (const _XEvent& event);
    void end();

    _XDisplay* display = nullptr;
    std::function<void()> runTurn;
    std::unique_ptr<Drag> drag;
};

} // namespace host
} // namespace VELTRUM
