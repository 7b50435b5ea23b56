/*
 * Drags a list of files onto a window of another X client by playing the source side of the XDND
 * protocol, with no real pointer involved. drop() runs the whole exchange and blocks: it finds the
 * target, takes the selection, then sends enter, position and drop, waiting between them in
 * waitFor(). Nothing here reads the X queue; the runTurn callback has to pass events from the same
 * connection to handle(), which records the answers in the shared Drag state that the waits test.
 * end() releases the selection and the source window, and runs on each way out of a started drag.
 */
#include "tools/host/XdndSource.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace VELTRUM
{
namespace host
{
namespace
{
// The protocol version this source speaks; a drag uses the lower of it and
// the target's. Version 3 is the oldest that carries what a drop needs.
constexpr long kVersion = 5, kOldestVersion = 3;
// Pause between two turns of waitFor(), so a wait of 2000 ms makes at most about 400 turns.
constexpr int kTurnMs = 5;
// How deep the window tree is searched for the window that takes drops.
constexpr int kMaxDepth = 16;
// A target may ask for the files at once or only at the drop; one that asks
// at once does so within a few turns, and the position is sent after the
// files are in its hands, so that it can show whether it takes them.
constexpr double kAskMs = 2000.0;

// False makes the server create a name that no client has used yet, so a missing atom does not
// come back as None.
Atom atom (Display* x, const char* name)
{
    return XInternAtom (x, name, False);
}

// The XdndAware version of a window, 0 when it takes no drops.
long awareVersion (Display* x, Window w)
{
    // One 32-bit item is asked for, but Xlib hands format 32 data back as an array of long, 8
    // bytes each on 64-bit Linux, hence the read through unsigned long. A missing property or
    // another type leaves the version at 0.
    Atom type = None;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char* data = nullptr;
    long version = 0;
    if (XGetWindowProperty (x, w, atom (x, "XdndAware"), 0, 1, False, XA_ATOM, &type, &format, &count, &left, &data)
            == Success
        && type == XA_ATOM && format == 32 && count == 1 && data != nullptr)
        version = (long) *reinterpret_cast<unsigned long*> (data);
    // Freed apart from the test above, since Xlib can return a buffer even when the type or format
    // does not match.
    if (data != nullptr)
        XFree (data);
    return version;
}

bool isUnreserved (uint8_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_'
           || c == '~' || c == '/';
}
} // namespace

// State of one drag, made by drop() and dropped by end(). handle() and answerRequest() change the
// counters and flags while drop() waits on them. finishAccepted starts as true because a target
// below version 5 sends no verdict, and its finish then counts as success.
struct XdndSource::Drag
{
    Window source = 0, target = 0;
    long version = 0;
    Atom aware = None, enter = None, position = None, status = None, leave = None, dropped = None, finished = None,
         selection = None, typeList = None, copy = None, uris = None, targets = None;
    juce::MemoryBlock offered; // the uri-list's bytes
    int statuses = 0, requests = 0;
    bool accepted = false, finishedDrop = false, finishAccepted = true, gone = false, ownsSelection = false;
};

XdndSource::XdndSource (std::function<void()> turn) : runTurn (std::move (turn)) {}

XdndSource::~XdndSource()
{
    end();
}

juce::String XdndSource::uriList (const juce::StringArray& files)
{
    juce::String list;
    for (const auto& file : files)
    {
        juce::String line ("file://");
        const std::string utf8 = file.toStdString();
        for (const auto c : utf8)
        {
            // char may be signed: without the cast, byte C3 would widen to a negative int and
            // print as "ffffffc3" instead of "C3".
            const auto byte = (uint8_t) c;
            if (isUnreserved (byte))
                line << (char) byte;
            else
                line << "%" << juce::String::toHexString ((int) byte).paddedLeft ('0', 2).toUpperCase();
        }
        list << line << "\r\n";
    }
    return list;
}

// The point is relative to top. Each wait has its own limit, so answerMs = 3000 allows up to about
// 2 + 3 + 3 s, plus the time whileOver takes. whileOver runs once, after the target has accepted;
// returning false cancels the drag.
bool XdndSource::drop (Display* x, unsigned long top, juce::Point<int> at, const juce::StringArray& files,
                       juce::String& error, const std::function<bool()>& whileOver, double answerMs)
{
    // Must come before display is replaced: end() has to clean up on the connection the old drag
    // was made on.
    end();
    display = x;
    if (x == nullptr || top == 0)
    {
        error = "No window to drag onto";
        return false;
    }
    if (files.isEmpty())
    {
        error = "No files to drag";
        return false;
    }
    for (const auto& file : files)
        if (! juce::File::isAbsolutePath (file))
        {
            error = "A dragged file needs an absolute path: \"" + file + "\"";
            return false;
        }

    const Window root = DefaultRootWindow (x);
    drag = std::make_unique<Drag>();
    auto& d = *drag;
    const std::pair<Atom Drag::*, const char*> names[] = {
        { &Drag::aware, "XdndAware" },       { &Drag::enter, "XdndEnter" },         { &Drag::position, "XdndPosition" },
        { &Drag::status, "XdndStatus" },     { &Drag::leave, "XdndLeave" },         { &Drag::dropped, "XdndDrop" },
        { &Drag::finished, "XdndFinished" }, { &Drag::selection, "XdndSelection" }, { &Drag::typeList, "XdndTypeList" },
        { &Drag::copy, "XdndActionCopy" },   { &Drag::uris, "text/uri-list" },      { &Drag::targets, "TARGETS" },
    };
    for (const auto& [member, name] : names)
        d.*member = atom (x, name);
    const auto list = uriList (files);
    d.offered.append (list.toRawUTF8(), list.getNumBytesAsUTF8());

    // The window that takes drops: the outermost one under the point with
    // XdndAware (a toolkit marks its own top window, here the plug-in's
    // window inside the host's).
    int rootX = 0, rootY = 0;
    // Only the root position is used from this call, since XdndPosition carries root coordinates;
    // the walk below finds the children itself.
    Window child = 0;
    if (! XTranslateCoordinates (x, (Window) top, root, at.x, at.y, &rootX, &rootY, &child))
    {
        error = "The window to drag onto is on another screen";
        end();
        return false;
    }
    Window w = (Window) top;
    long targetVersion = 0;
    // Starts at top itself and goes one level down per round. Translating the point into w also
    // yields the mapped child of w under it, or 0 when there is none, which ends the search.
    for (int depth = 0; depth < kMaxDepth && w != 0; ++depth)
    {
        targetVersion = awareVersion (x, w);
        if (targetVersion > 0)
        {
            d.target = w;
            break;
        }
        int cx = 0, cy = 0;
        Window next = 0;
        if (! XTranslateCoordinates (x, (Window) top, w, at.x, at.y, &cx, &cy, &next))
            break;
        w = next;
    }
    if (d.target == 0)
    {
        error = "Nothing under " + at.toString() + " takes drops (no window there has XdndAware)";
        end();
        return false;
    }
    if (targetVersion < kOldestVersion)
    {
        error = "The window under " + at.toString() + " speaks drag-and-drop version " + juce::String (targetVersion)
                + "; version " + juce::String (kOldestVersion) + " or later is needed";
        end();
        return false;
    }
    d.version = std::min (targetVersion, kVersion);

    // An input-only window of our own is the source: the target's answers
    // come to it, and to this connection, which created it.
    XSetWindowAttributes attributes {};
    // Depth and border width must be 0 for an InputOnly window, or the server refuses it. It is
    // never mapped, so nothing appears on screen.
    d.source = XCreateWindow (x, root, -10, -10, 1, 1, 0, 0, InputOnly, CopyFromParent, 0, &attributes);
    XChangeProperty (x, d.source, d.typeList, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*> (&d.uris), 1);
    XSetSelectionOwner (x, d.selection, d.source, CurrentTime);
    // XSetSelectionOwner reports no failure, so the owner is asked for. The target fetches the
    // files through this selection, and without it no drop could deliver them.
    if (XGetSelectionOwner (x, d.selection) != d.source)
    {
        error = "Another client holds the drag selection (XdndSelection)";
        end();
        return false;
    }
    d.ownsSelection = true;
    // A target that goes away mid-drag ends it.
    XSelectInput (x, d.target, StructureNotifyMask);
    // The round trip makes sure the server has handled the setup before the first message goes
    // out; False keeps the events already queued.
    XSync (x, False);

    // The version goes in the top byte: 5 gives 0x05000000. Bit 0 stays clear, which tells the
    // target that the types are all in this message, here just the uri-list.
    send (d.enter, d.version << 24, (long) d.uris, None, None);
    // Running out of time is no failure here, so the message is thrown away. The wait also stops
    // when the target is destroyed, which is why gone is tested next.
    juce::String ignored;
    // The target may not ask until the drop.
    waitFor ([&] { return d.requests > 0; }, "", std::min (kAskMs, answerMs), ignored);
    if (d.gone)
    {
        error = "The window under " + at.toString() + " went away during the drag";
        end();
        return false;
    }

    // Only a status that arrives after this count answers the position; an earlier one must not
    // end the wait.
    const int before = d.statuses;
    // x fills the high 16 bits and y the low ones: (100, 50) gives 0x00640032. The mask keeps the
    // sign bits of a negative y out of x.
    send (d.position, 0, ((long) rootX << 16) | (rootY & 0xffff), CurrentTime, (long) d.copy);
    if (! waitFor ([&] { return d.statuses > before; }, "XdndStatus", answerMs, error))
    {
        end();
        return false;
    }
    if (! d.accepted)
    {
        send (d.leave, 0, 0, 0, 0);
        error = "The window under " + at.toString() + " refused the files (its XdndStatus does not accept them)";
        end();
        return false;
    }
    // gone is read after the callback has run, so a window destroyed meanwhile gets no leave
    // message and is reported by the next test.
    if (whileOver && ! whileOver() && ! d.gone)
    {
        send (d.leave, 0, 0, 0, 0);
        error = "The drag left the window without a drop";
        end();
        return false;
    }
    if (d.gone)
    {
        error = "The window under " + at.toString() + " went away during the drag";
        end();
        return false;
    }

    // The source window and selection must last until the finish arrives, because the target may
    // fetch the files only now, through answerRequest().
    send (d.dropped, 0, CurrentTime, 0, 0);
    if (! waitFor ([&] { return d.finishedDrop; }, "XdndFinished", answerMs, error))
    {
        end();
        return false;
    }
    // Copied first, since end() destroys the Drag that d refers to.
    const bool ok = d.finishAccepted;
    if (! ok)
        error = "The window under " + at.toString() + " did not take the dropped files (its XdndFinished says so)";
    end();
    return ok;
}

// Needs a live drag. done() is tested before gone and the clock, so an answer that came in the
// last turn still counts. error is set only when this returns false.
bool XdndSource::waitFor (const std::function<bool()>& done, const char* answer, double ms, juce::String& error)
{
    const auto until = juce::Time::getMillisecondCounterHiRes() + ms;
    while (! done())
    {
        if (drag->gone)
        {
            error = "The window went away during the drag";
            return false;
        }
        if (juce::Time::getMillisecondCounterHiRes() > until)
        {
            error = "The window never answered the drag (" + juce::String (answer) + ") within "
                    + juce::String (ms / 1000.0, 1) + " s";
            return false;
        }
        if (runTurn)
            runTurn();
        juce::Thread::sleep (kTurnMs);
    }
    return true;
}

// Fills data.l[1] to data.l[4]; data.l[0] always names the source window, where the target sends
// its answers. Once the target is gone this does nothing.
void XdndSource::send (long type, long l1, long l2, long l3, long l4)
{
    auto& d = *drag;
    if (d.gone)
        return;
    XEvent e;
    std::memset (&e, 0, sizeof (e));
    e.xclient.type = ClientMessage;
    e.xclient.display = display;
    e.xclient.window = d.target;
    e.xclient.message_type = (Atom) type;
    e.xclient.format = 32;
    e.xclient.data.l[0] = (long) d.source;
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    // No event mask: the event goes to the client that made the window.
    XSendEvent (display, d.target, False, NoEventMask, &e);
    XFlush (display);
}

// True means the event belonged to this drag and was used up; false leaves it to the caller. It
// only records what happened or answers a request, and drop() acts on it at its next test.
bool XdndSource::handle (const XEvent& event)
{
    if (drag == nullptr)
        return false;
    auto& d = *drag;
    switch (event.type)
    {
        case ClientMessage:
        {
            const auto& m = event.xclient;
            // The target puts its own window in data.l[0], so a late answer from another window is
            // not taken for this drag's.
            if (m.window != d.source || m.format != 32 || (Window) m.data.l[0] != d.target)
                return false;
            if (m.message_type == d.status)
            {
                ++d.statuses;
                // Bit 0 is the verdict: 3 accepts, 2 does not. Each new status replaces the one
                // before.
                d.accepted = (m.data.l[1] & 1) != 0;
                return true;
            }
            if (m.message_type == d.finished)
            {
                d.finishedDrop = true;
                // Before version 5 a finish carries no verdict.
                if (d.version >= 5)
                    d.finishAccepted = (m.data.l[1] & 1) != 0;
                return true;
            }
            return false;
        }
        case SelectionRequest:
            if (event.xselectionrequest.owner != d.source || event.xselectionrequest.selection != d.selection)
                return false;
            answerRequest (event);
            return true;
        case SelectionClear:
            if (event.xselectionclear.window != d.source)
                return false;
            // Another client has taken the selection, so end() must not clear it.
            d.ownsSelection = false;
            return true;
        case DestroyNotify:
            if (event.xdestroywindow.window != d.target)
                return false;
            d.gone = true;
            return true;
        default:
            return false;
    }
}

// Writes the data into the requestor's property first and sends the notify after it, because the
// requestor reads the property when the notify arrives.
void XdndSource::answerRequest (const XEvent& event)
{
    auto& d = *drag;
    const auto& request = event.xselectionrequest;
    XEvent reply;
    std::memset (&reply, 0, sizeof (reply));
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = display;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.time = request.time;
    reply.xselection.property = None; // what cannot be given is refused
    // An old client names no property: the target's name is used for it.
    const Atom property = request.property != None ? request.property : request.target;
    if (request.target == d.uris)
    {
        XChangeProperty (display, request.requestor, property, d.uris, 8, PropModeReplace,
                         static_cast<const unsigned char*> (d.offered.getData()), (int) d.offered.getSize());
        reply.xselection.property = property;
        // Counts only deliveries of the files. A TARGETS query leaves it alone, so the wait after
        // the enter message does not end before the target has them.
        ++d.requests;
    }
    else if (request.target == d.targets)
    {
        Atom offered[] = { d.targets, d.uris };
        XChangeProperty (display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                         reinterpret_cast<unsigned char*> (offered), 2);
        reply.xselection.property = property;
    }
    // Sent for a refused request too, with property None, or the requestor would be left waiting.
    XSendEvent (display, request.requestor, False, NoEventMask, &reply);
    XFlush (display);
}

// Does nothing without a drag, so it can be called repeatedly. References to the Drag are invalid
// afterwards.
void XdndSource::end()
{
    if (drag == nullptr)
        return;
    auto& d = *drag;
    if (display != nullptr)
    {
        // The server is asked as well as the flag, because a SelectionClear may still sit unread
        // in the queue and a new owner must keep its selection.
        if (d.ownsSelection && XGetSelectionOwner (display, d.selection) == d.source)
            XSetSelectionOwner (display, d.selection, None, CurrentTime);
        // Takes back the event mask set in drop(); a destroyed window is skipped, as it would only
        // raise an X error.
        if (d.target != 0 && ! d.gone)
            XSelectInput (display, d.target, NoEventMask);
        if (d.source != 0)
            XDestroyWindow (display, d.source);
        XSync (display, False);
    }
    drag.reset();
}

} // namespace host
} // namespace VELTRUM
