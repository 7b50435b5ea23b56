// The X display a host shows a plug-in's editor on: the one DISPLAY names,
// or, when DISPLAY is unset or empty, an Xvfb server of this process's own.
// The server takes a free display number itself (-displayfd), listens on no
// TCP port, is told to end when this process ends (even by a crash), and is
// stopped and waited for when the XDisplay goes, so that neither a process
// nor its lock file stays behind.
//
// DISPLAY is set to the display's name once it is open: a plug-in opens its
// own connection from it, so open the display before loading the plug-in.
#pragma once

#include <string>

#include <juce_core/juce_core.h>
#include <sys/types.h>

struct _XDisplay;

namespace VELTRUM
{
namespace host
{
class XDisplay
{
public:
    XDisplay() = default;
    ~XDisplay();
    XDisplay (const XDisplay&) = delete;
    XDisplay& operator= (const XDisplay&) = delete;

    // False, with the reason in error: the display named by DISPLAY cannot
    // be opened, or none is named and Xvfb is missing or does not start.
    bool open (juce::String& error);
    void close();

    _XDisplay* get() const noexcept { return display; }
    const juce::String& name() const noexcept { return displayName; }
    // True when the display is an Xvfb this object started.
    bool ownsServer() const noexcept { return server > 0; }
    pid_t serverProcess() const noexcept { return server; }

    // X protocol errors the process's connections have had since the first
    // display opened (they are noted, not fatal, as in other hosts).
    static int errorsSoFar() noexcept;

private:
    bool startServer (juce::String& error);
    bool startServerOn (const std::string& program, int displayNumber, juce::String& error);
    void stopServer();

    _XDisplay* display = nullptr;
    juce::String displayName;
    pid_t server = -1;
};

} // namespace host
} // namespace VELTRUM
