/*
 * Shows a plug-in's editor inside a plain X11 window and lets a program act on it and look at it.
 * After open() has mapped the window and handed it to the plug-in, pump() keeps things moving: it
 * gives the host its idle time and drains the X event queue, and click() and waitUntilPainted()
 * call it in their loops. Pictures come from grab(), and the free functions at the end compare
 * them, which is how the wait decides that drawing has begun and come to rest. Open and close keep
 * the window handle, where zero means that nothing is open.
 */
#include "tools/host/EditorWindow.h"

#include "plugin/KRMEditorRequest.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstring>

namespace VELTRUM
{
namespace host
{
namespace
{
// Turns the picture must stay the same for, at the least, before it counts
// as settled.
constexpr int kStillTurns = 3;
// A turn of the wait: a host's idle rate is some tens of calls a second.
constexpr int kTurnMs = 15;
constexpr double kMapTimeoutMs = 5000.0;

// The bits of one colour channel, as 8 bits, of a pixel in a TrueColor mask.
uint8_t channel (unsigned long pixel, unsigned long mask)
{
    // Without this the search for the lowest set bit below would never end.
    if (mask == 0)
        return 0;
    int shift = 0;
    while (((mask >> shift) & 1) == 0)
        ++shift;
    const auto bits = mask >> shift;
    // Scales the channel's own range to 0..255: with mask 0xf800 the shift is 11 and bits is 31,
    // so a value of 16 becomes 16 * 255 / 31 = 131.
    return (uint8_t) (((pixel >> shift) & bits) * 255 / bits);
}
} // namespace

EditorWindow::EditorWindow (XDisplay& d, VstHost& h, juce::Point<int> p)
    : display (d), host (h), position (p), drag ([this] { pump(); })
{
}

EditorWindow::~EditorWindow()
{
    close();
}

bool EditorWindow::open (juce::String& error)
{
    close();
    auto* x = display.get();
    if (x == nullptr)
    {
        error = "No X display is open";
        return false;
    }
    if (! host.getInfo().hasEditor())
    {
        error = "The plug-in has no editor";
        return false;
    }
    // Taken before the size query and the window's creation, so the time to the first paint covers
    // the whole opening.
    openedAtMs = juce::Time::getMillisecondCounterHiRes();
    if (! host.getEditorSize (width, height) || width <= 0 || height <= 0)
    {
        error = "The plug-in gave no editor size (effEditGetRect)";
        return false;
    }

    const int screen = DefaultScreen (x);
    window = XCreateSimpleWindow (x, RootWindow (x, screen), position.x, position.y, (unsigned) width, (unsigned) height, 0,
                                  BlackPixel (x, screen), BlackPixel (x, screen));
    XStoreName (x, window, "krm-host editor");
    // Must come before the mapping: the server reports MapNotify only to clients that have already
    // asked for structure events.
    XSelectInput (x, window, StructureNotifyMask);
    XMapWindow (x, window);
    // The plug-in's window goes inside a window the server has mapped.
    const auto until = juce::Time::getMillisecondCounterHiRes() + kMapTimeoutMs;
    bool mapped = false;
    while (! mapped && juce::Time::getMillisecondCounterHiRes() < until)
    {
        XEvent event;
        // Takes just this one kind of event and returns at once when there is none, so the timeout
        // holds and other events stay queued for pump().
        if (XCheckTypedWindowEvent (x, window, MapNotify, &event))
            mapped = true;
        else
            juce::Thread::sleep (1);
    }
    if (! mapped)
    {
        error = "The X server did not show the host's window";
        close();
        return false;
    }
    if (! host.openEditor ((uintptr_t) window))
    {
        error = "The plug-in opened no editor (effEditOpen)";
        close();
        return false;
    }
    XSync (x, False);
    return true;
}

void EditorWindow::close()
{
    // The plug-in's editor goes first, while its parent window still exists; destroying the parent
    // would take the child windows with it.
    host.closeEditor();
    if (window != 0 && display.get() != nullptr)
    {
        XDestroyWindow (display.get(), window);
        XSync (display.get(), False);
    }
    window = 0;
}

void EditorWindow::pump()
{
    host.idle();
    auto* x = display.get();
    if (x == nullptr)
        return;
    // This window's own events (a reparent, a configure) need no answer;
    // a drag under way answers its own.
    while (XPending (x) > 0)
    {
        XEvent event;
        XNextEvent (x, &event);
        drag.handle (event);
    }
}

// Clicks by sending synthetic button events straight to a window, without moving the real pointer.
// The point is relative to the host's window; false means that no window is open or that the point
// could not be translated.
bool EditorWindow::click (juce::Point<int> at, int holdMs)
{
    auto* x = display.get();
    if (x == nullptr || window == 0)
        return false;
    // The deepest window under the point (the plug-in's own, inside this one).
    Window target = window;
    int tx = at.x, ty = at.y;
    // Each turn asks which child of the current target holds the point and steps into it, ending
    // when there is none. The coordinates are translated anew each time, because the event must
    // carry them relative to the window that receives it.
    for (int depth = 0; depth < 16; ++depth)
    {
        Window child = 0;
        int cx = 0, cy = 0;
        if (! XTranslateCoordinates (x, window, target, at.x, at.y, &cx, &cy, &child))
            return false;
        tx = cx;
        ty = cy;
        if (child == 0)
            break;
        target = child;
    }
    int rootX = 0, rootY = 0;
    Window unused = 0;
    XTranslateCoordinates (x, window, DefaultRootWindow (x), at.x, at.y, &rootX, &rootY, &unused);
    auto send = [&] (int type, unsigned int state, long mask) {
        XEvent e;
        std::memset (&e, 0, sizeof (e));
        e.xbutton.type = type;
        e.xbutton.display = x;
        e.xbutton.window = target;
        e.xbutton.root = DefaultRootWindow (x);
        e.xbutton.time = CurrentTime;
        e.xbutton.x = tx;
        e.xbutton.y = ty;
        e.xbutton.x_root = rootX;
        e.xbutton.y_root = rootY;
        e.xbutton.state = state;
        e.xbutton.button = Button1;
        e.xbutton.same_screen = True;
        // With propagation on, the event climbs to an ancestor if no client selected this event
        // type on the target itself.
        XSendEvent (x, target, True, mask, &e);
        XFlush (x);
    };
    send (ButtonPress, 0, ButtonPressMask);
    const auto until = juce::Time::getMillisecondCounterHiRes() + holdMs;
    // The body runs at least once, so even with a hold of 0 ms the plug-in gets a turn between
    // press and release.
    do
    {
        pump();
        juce::Thread::sleep (5);
    } while (juce::Time::getMillisecondCounterHiRes() < until);
    // An X button event carries the state from just before it, so the press has no button set and
    // the release has button 1.
    send (ButtonRelease, Button1Mask, ButtonReleaseMask);
    pump();
    return true;
}

bool EditorWindow::dropFiles (juce::Point<int> at, const juce::StringArray& files, juce::String& error,
                              const std::function<bool()>& whileOver)
{
    if (display.get() == nullptr || window == 0)
    {
        error = "No editor window is open";
        return false;
    }
    return drag.drop (display.get(), window, at, files, error, whileOver);
}

juce::Image EditorWindow::grab()
{
    auto* x = display.get();
    if (x == nullptr || window == 0)
        return {};
    // Lets the server work through the requests already sent on this connection before the picture
    // is taken.
    XSync (x, False);
    XImage* pixels = XGetImage (x, window, 0, 0, (unsigned) width, (unsigned) height, AllPlanes, ZPixmap);
    if (pixels == nullptr)
        return {};
    // Left uncleared, since one of the two loops below writes every pixel.
    juce::Image image (juce::Image::ARGB, width, height, false);
    {
        const juce::Image::BitmapData out (image, juce::Image::BitmapData::writeOnly);
        const bool plain = pixels->bits_per_pixel == 32 && pixels->red_mask == 0xff0000 && pixels->green_mask == 0xff00
                           && pixels->blue_mask == 0xff && pixels->byte_order == LSBFirst;
        // The usual 24-bit TrueColor layout is JUCE's own (B, G, R, A in
        // memory) but for alpha: rows are copied and made opaque.
        for (int yy = 0; plain && yy < height; ++yy)
        {
            auto* row = reinterpret_cast<uint32_t*> (out.getLinePointer (yy));
            // Rows are copied one by one because the two images may pad their lines differently.
            std::memcpy (row, pixels->data + (size_t) yy * (size_t) pixels->bytes_per_line, (size_t) width * 4);
            for (int xx = 0; xx < width; ++xx)
                row[xx] |= 0xff000000u;
        }
        for (int yy = 0; ! plain && yy < height; ++yy)
            for (int xx = 0; xx < width; ++xx)
            {
                const auto p = XGetPixel (pixels, xx, yy);
                out.setPixelColour (xx, yy, juce::Colour (channel (p, pixels->red_mask), channel (p, pixels->green_mask),
                                                          channel (p, pixels->blue_mask)));
            }
    }
    XDestroyImage (pixels);
    return image;
}

// Polls until the editor has drawn and, if stillMs is above zero, until the picture has stopped
// changing. When time runs out after something was drawn, it still returns true with the latest
// picture, but settled stays false; callers that need a picture at rest must check that flag.
bool EditorWindow::waitUntilPainted (double maxSeconds, Shown& shown, juce::String& error, double stillMs)
{
    shown = Shown();
    const auto until = juce::Time::getMillisecondCounterHiRes() + maxSeconds * 1000.0;
    int still = 0;
    double stillSince = 0.0;
    while (juce::Time::getMillisecondCounterHiRes() < until)
    {
        pump();
        if (host.vendorSpecific (editorrequest::kEditorPainted, 0, nullptr) == 1)
        {
            auto now = grab();
            const auto at = juce::Time::getMillisecondCounterHiRes();
            // A window of a single colour counts as not drawn yet, as it may show nothing but the
            // black background set in open().
            if (now.isValid() && ! isOneColour (now))
            {
                // Has to be tested before shown.image is assigned below, since an empty image is
                // what marks the first drawing.
                if (! shown.image.isValid())
                    shown.msToFirstPaint = at - openedAtMs;
                if (shown.image.isValid() && samePixels (now, shown.image))
                    ++still;
                else
                {
                    still = 0;
                    stillSince = at;
                }
                shown.image = now;
                if (stillMs <= 0.0)
                    return true; // the first drawing is all that was asked for
                // Both conditions must hold: three matches in a row, so at least four equal grabs,
                // and stillMs passed since the first of them. A single changed pixel starts both
                // again.
                if (still >= kStillTurns && at - stillSince >= stillMs)
                {
                    shown.settled = true;
                    return true;
                }
            }
        }
        juce::Thread::sleep (kTurnMs);
    }
    if (shown.image.isValid())
        return true;
    error = "The editor drew nothing in its window within " + juce::String (maxSeconds, 1) + " s";
    return false;
}

//==============================================================================
namespace
{
// The grabs are ARGB images, 4 bytes a pixel; rows are read whole (a pixel
// at a time through Image::getPixelAt would cost a bitmap lock per pixel).
const uint32_t* row (const juce::Image::BitmapData& data, int y)
{
    return reinterpret_cast<const uint32_t*> (data.getLinePointer (y));
}

// Guards the row-wise comparisons, which use the first image's size for both and assume 4 bytes a
// pixel.
bool comparable (const juce::Image& a, const juce::Image& b)
{
    return a.isValid() && b.isValid() && a.getBounds() == b.getBounds() && a.getFormat() == juce::Image::ARGB
           && b.getFormat() == juce::Image::ARGB;
}
} // namespace

bool isOneColour (const juce::Image& image)
{
    // An invalid image has no first pixel to read and counts as blank.
    if (! image.isValid())
        return true;
    const auto argb = image.convertedToFormat (juce::Image::ARGB);
    const juce::Image::BitmapData data (argb, juce::Image::BitmapData::readOnly);
    const auto first = row (data, 0)[0];
    for (int y = 0; y < argb.getHeight(); ++y)
    {
        const auto* pixels = row (data, y);
        for (int x = 0; x < argb.getWidth(); ++x)
            if (pixels[x] != first)
                return false;
    }
    return true;
}

juce::Rectangle<int> differingArea (const juce::Image& a, const juce::Image& b)
{
    // Images that cannot be compared pixel by pixel count as different over their whole joint
    // area.
    if (! comparable (a, b))
        return a.getBounds().getUnion (b.getBounds());
    const juce::Image::BitmapData pa (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData pb (b, juce::Image::BitmapData::readOnly);
    // The bounds start inside out, so the first differing pixel sets all four; a bottom still at
    // -1 means that no row differed.
    int left = a.getWidth(), right = -1, top = a.getHeight(), bottom = -1;
    for (int y = 0; y < a.getHeight(); ++y)
    {
        const auto* ra = row (pa, y);
        const auto* rb = row (pb, y);
        if (std::memcmp (ra, rb, (size_t) a.getWidth() * 4) == 0)
            continue;
        top = std::min (top, y);
        bottom = y;
        for (int x = 0; x < a.getWidth(); ++x)
            if (ra[x] != rb[x])
            {
                left = std::min (left, x);
                right = std::max (right, x);
            }
    }
    // Both edges are inclusive, hence the + 1: differences from x = 10 to x = 14 give a width of
    // 5.
    return bottom < 0 ? juce::Rectangle<int>() : juce::Rectangle<int> (left, top, right - left + 1, bottom - top + 1);
}

// Images that differ in size, or are not both ARGB, are never the same here, and neither are two
// invalid ones.
bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (! comparable (a, b))
        return false;
    const juce::Image::BitmapData pa (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData pb (b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < a.getHeight(); ++y)
        if (std::memcmp (row (pa, y), row (pb, y), (size_t) a.getWidth() * 4) != 0)
            return false;
    return true;
}

juce::MemoryBlock pngBytes (const juce::Image& image)
{
    juce::MemoryOutputStream out;
    juce::PNGImageFormat png;
    png.writeImageToStream (image, out);
    return out.getMemoryBlock();
}

} // namespace host
} // namespace VELTRUM
