// The host's drag source against a window of another X client that answers
// the drag as told: one that takes the files gets them as file URIs (or is
// told the drag has left, when it is taken away); one that refuses is told
// the drag has left and gets no drop; one that speaks
// too old a protocol, never answers, goes away mid-drag or takes no drops at
// all ends the drag with the reason, within the answer limit, never a hang.
#include "tests/vst/EditorDisplay.h"
#include "tools/host/XdndSource.h"

// Before Xlib, whose None and Bool are macros.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstring>
#include <vector>

using namespace VELTRUM;
using namespace VELTRUM::host;

namespace
{
enum class Target
{
    takes,       // asks for the files at the position, accepts, finishes with a yes
    saysNo,      // accepts the position but finishes the drop with a no
    refuses,     // answers the position without accepting
    silent,      // never answers
    vanishes,    // destroys its window when the drag comes in
    oldProtocol, // marks itself with version 2
    notAware,    // takes no drops
};

// A window of a connection of its own that plays the target's part.
class FakeTarget
{
public:
    FakeTarget (const juce::String& displayName, Target t) : mode (t)
    {
        x = XOpenDisplay (displayName.toRawUTF8());
        if (x == nullptr)
            return;
        window = XCreateSimpleWindow (x, DefaultRootWindow (x), 0, 0, 200, 200, 0, 0, 0);
        if (mode != Target::notAware)
        {
            Atom version = mode == Target::oldProtocol ? 2 : 5;
            XChangeProperty (x, window, atom ("XdndAware"), XA_ATOM, 32, PropModeReplace,
                             reinterpret_cast<unsigned char*> (&version), 1);
        }
        XSync (x, False);
    }
    ~FakeTarget()
    {
        if (x == nullptr)
            return;
        if (window != 0)
            XDestroyWindow (x, window);
        XCloseDisplay (x);
    }

    // One turn of this client's message loop.
    void turn()
    {
        while (x != nullptr && XPending (x) > 0)
        {
            XEvent e;
            XNextEvent (x, &e);
            if (e.type == SelectionNotify && e.xselection.property != None)
                readFiles (e.xselection.property);
            if (e.type != ClientMessage || window == 0)
                continue;
            const auto& m = e.xclient;
            const Window source = (Window) m.data.l[0];
            char* name = XGetAtomName (x, m.message_type);
            heard.add (name);
            XFree (name);
            if (m.message_type == atom ("XdndEnter") && mode == Target::vanishes)
            {
                XDestroyWindow (x, window);
                window = 0;
                XSync (x, False);
            }
            else if (m.message_type == atom ("XdndPosition") && mode != Target::silent)
            {
                if (mode != Target::refuses)
                    XConvertSelection (x, atom ("XdndSelection"), atom ("text/uri-list"), atom ("DROPPED"), window,
                                       CurrentTime);
                answer (source, "XdndStatus", mode == Target::refuses ? 0 : 1);
            }
            else if (m.message_type == atom ("XdndDrop"))
                answer (source, "XdndFinished", mode == Target::takes ? 1 : 0);
        }
    }

    Display* x = nullptr;
    Window window = 0;
    juce::StringArray heard; // the drag's messages, in order
    juce::String files;      // the list the source handed over

private:
    Atom atom (const char* name) { return XInternAtom (x, name, False); }

    void answer (Window source, const char* type, long yes)
    {
        XEvent e;
        std::memset (&e, 0, sizeof (e));
        e.xclient.type = ClientMessage;
        e.xclient.window = source;
        e.xclient.message_type = atom (type);
        e.xclient.format = 32;
        e.xclient.data.l[0] = (long) window;
        e.xclient.data.l[1] = yes;
        e.xclient.data.l[4] = (long) atom ("XdndActionCopy");
        XSendEvent (x, source, False, NoEventMask, &e);
        XFlush (x);
    }

    void readFiles (Atom property)
    {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, left = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty (x, window, property, 0, 65536, True, AnyPropertyType, &type, &format, &count, &left, &data)
                == Success
            && data != nullptr)
            files = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) count);
        if (data != nullptr)
            XFree (data);
    }

    Target mode;
};
} // namespace

TEST (XdndSource, EachAnswerOfTheTargetEndsTheDragAsItShould)
{
    auto& display = test::editorDisplay();
    ASSERT_NE (display.get(), nullptr);
    struct Case
    {
        Target target;
        bool dropped;
        const char* says; // in the error
        juce::StringArray heard;
        bool takenAway = false; // the drag leaves while over the window
    };
    const Case cases[] = {
        { Target::takes, true, "", { "XdndEnter", "XdndPosition", "XdndDrop" } },
        { Target::takes, false, "left the window without a drop", { "XdndEnter", "XdndPosition", "XdndLeave" }, true },
        { Target::saysNo, false, "did not take the dropped files", { "XdndEnter", "XdndPosition", "XdndDrop" } },
        { Target::refuses, false, "refused the files", { "XdndEnter", "XdndPosition", "XdndLeave" } },
        { Target::silent, false, "never answered the drag (XdndStatus)", { "XdndEnter", "XdndPosition" } },
        { Target::vanishes, false, "went away", { "XdndEnter" } },
        { Target::oldProtocol, false, "version 2", {} },
        { Target::notAware, false, "takes drops", {} },
    };
    const juce::StringArray files { "/tmp/a kick+snare.wav", juce::String (juce::CharPointer_UTF8 ("/tmp/\xc3\xa9t\xc3\xa9.wav")) };
    for (const auto& c : cases)
    {
        const auto what = "target " + std::to_string ((int) c.target);
        FakeTarget target (display.name(), c.target);
        ASSERT_NE (target.x, nullptr);
        XdndSource* source = nullptr;
        XdndSource drag ([&] {
            target.turn();
            while (XPending (display.get()) > 0)
            {
                XEvent e;
                XNextEvent (display.get(), &e);
                source->handle (e);
            }
        });
        source = &drag;
        juce::String error;
        const bool dropped = drag.drop (display.get(), target.window, { 50, 50 }, files, error,
                                        [&] { return ! c.takenAway; }, 500.0);
        target.turn();
        EXPECT_EQ (dropped, c.dropped) << what << ": " << error;
        EXPECT_TRUE (error.contains (c.says)) << what << ": " << error;
        EXPECT_EQ (target.heard, c.heard) << what << ": " << target.heard.joinIntoString (" ");
        if (c.target == Target::takes && ! c.takenAway)
        {
            EXPECT_EQ (target.files, "file:///tmp/a%20kick%2Bsnare.wav\r\nfile:///tmp/%C3%A9t%C3%A9.wav\r\n");
        }
    }
}
