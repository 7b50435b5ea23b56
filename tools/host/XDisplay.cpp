#include "tools/host/XDisplay.h"

#include <X11/Xlib.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace VELTRUM
{
namespace host
{
namespace
{
constexpr int kStartTimeoutMs = 10000;
// The display numbers a server of our own tries, from the first on.
constexpr int kFirstOwnDisplay = 64, kOwnDisplayTries = 64;
constexpr int kStopTimeoutMs = 5000;
constexpr const char* kServer = "Xvfb";
// Deep enough for the editor's own visual; larger than any editor.
constexpr const char* kScreen = "1920x1200x24";

// The Xvfb on PATH, or an empty string when there is none.
std::string findServer()
{
    const char* path = std::getenv ("PATH");
    juce::StringArray folders;
    folders.addTokens (path != nullptr ? path : "/usr/bin:/bin", ":", "");
    for (const auto& folder : folders)
    {
        const auto candidate = juce::File::isAbsolutePath (folder) ? juce::File (folder).getChildFile (kServer) : juce::File();
        if (candidate.existsAsFile() && ::access (candidate.getFullPathName().toRawUTF8(), X_OK) == 0)
            return candidate.getFullPathName().toStdString();
    }
    return {};
}

// Reads the display number the server writes to its -displayfd pipe, waiting
// at most timeoutMs. -1 when the pipe closed without one (the server ended).
int readDisplayNumber (int fd, int timeoutMs)
{
    std::string text;
    const auto until = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (true)
    {
        const auto left = (int) (until - juce::Time::getMillisecondCounterHiRes());
        if (left <= 0)
            return -1;
        pollfd p { fd, POLLIN, 0 };
        const int ready = ::poll (&p, 1, left);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return -1;
        char c = 0;
        const auto got = ::read (fd, &c, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return -1;
        if (c == '\n')
            break;
        if (c < '0' || c > '9' || text.size() > 6)
            return -1;
        text += c;
    }
    return text.empty() ? -1 : std::atoi (text.c_str());
}
// X errors of any connection in the process, the plug-in's own included:
// a plug-in's toolkit leaves handling them to its host. Xlib's default
// handler ends the process; a host notes them and goes on (a toolkit asks
// for window-manager properties that a bare server has never heard of).
std::atomic<int> errorCount { 0 };
int noteError (Display*, XErrorEvent*)
{
    errorCount.fetch_add (1);
    return 0;
}

// Once per process and before any other Xlib call: the plug-in draws from
// its message thread on a connection of its own while this host uses its
// own, so Xlib must be made safe for threads, as hosts make it.
void prepareXlib()
{
    static const bool prepared = [] {
        XInitThreads();
        XSetErrorHandler (noteError);
        return true;
    }();
    (void) prepared;
}
} // namespace

int XDisplay::errorsSoFar() noexcept
{
    return errorCount.load();
}

XDisplay::~XDisplay()
{
    close();
}

bool XDisplay::open (juce::String& error)
{
    close();
    const char* named = std::getenv ("DISPLAY");
    if (named == nullptr || named[0] == 0)
    {
        if (! startServer (error))
            return false;
    }
    else
    {
        displayName = named;
    }

    prepareXlib();
    display = XOpenDisplay (displayName.toRawUTF8());
    if (display == nullptr)
    {
        error = "Cannot open the X display \"" + displayName + "\""
                + (ownsServer() ? juce::String (" (the Xvfb this host started)") : juce::String (" (from DISPLAY)"));
        stopServer();
        return false;
    }
    ::setenv ("DISPLAY", displayName.toRawUTF8(), 1);
    return true;
}

void XDisplay::close()
{
    if (display != nullptr)
        XCloseDisplay (display);
    display = nullptr;
    if (ownsServer())
        ::unsetenv ("DISPLAY");
    stopServer();
}

bool XDisplay::startServer (juce::String& error)
{
    const auto program = findServer();
    if (program.empty())
    {
        error = "No X display: DISPLAY is not set and Xvfb is not installed (scripts/deps installs it)";
        return false;
    }

    // A server of our own never takes a low display number: a program that
    // finds no DISPLAY falls back to :0, and must not find ours there.
    for (int number = kFirstOwnDisplay; number < kFirstOwnDisplay + kOwnDisplayTries; ++number)
    {
        if (startServerOn (program, number, error))
            return true;
        if (error.isNotEmpty())
            return false;
    }
    error = "Xvfb did not start: displays :" + juce::String (kFirstOwnDisplay) + " to :"
            + juce::String (kFirstOwnDisplay + kOwnDisplayTries - 1) + " are all taken";
    return false;
}

// Starts the server on one display number. False with an empty error when
// that display is taken (the server ends at once), so that the next is tried.
bool XDisplay::startServerOn (const std::string& program, int displayNumber, juce::String& error)
{
    error.clear();
    int pipeFds[2];
    if (::pipe2 (pipeFds, O_CLOEXEC) != 0)
    {
        error = "Cannot start Xvfb: " + juce::String (std::strerror (errno));
        return false;
    }
    // Everything the child needs is made before the fork: between fork and
    // exec only async-signal-safe calls are allowed.
    const auto fdText = std::to_string (pipeFds[1]);
    const auto displayText = ":" + std::to_string (displayNumber);
    std::vector<std::string> args { program, displayText, "-displayfd", fdText, "-screen", "0", kScreen, "-nolisten", "tcp" };
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back (a.data());
    argv.push_back (nullptr);
    const pid_t parent = ::getpid();

    const pid_t child = ::fork();
    if (child == 0)
    {
        // The server ends with this process, however it ends.
        ::prctl (PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit (126);
        ::fcntl (pipeFds[1], F_SETFD, 0); // the write end stays open in the server
        const int quiet = ::open ("/dev/null", O_RDWR);
        if (quiet >= 0)
        {
            ::dup2 (quiet, STDIN_FILENO);
            ::dup2 (quiet, STDOUT_FILENO);
            ::dup2 (quiet, STDERR_FILENO);
        }
        ::execv (argv[0], argv.data());
        ::_exit (127);
    }
    ::close (pipeFds[1]);
    if (child < 0)
    {
        ::close (pipeFds[0]);
        error = "Cannot start Xvfb: " + juce::String (std::strerror (errno));
        return false;
    }
    server = child;
    const auto started = juce::Time::getMillisecondCounterHiRes();
    const int number = readDisplayNumber (pipeFds[0], kStartTimeoutMs);
    ::close (pipeFds[0]);
    if (number < 0)
    {
        const bool timedOut = juce::Time::getMillisecondCounterHiRes() - started >= kStartTimeoutMs;
        stopServer();
        if (timedOut)
            error = "Xvfb did not start: it gave no display number within " + juce::String (kStartTimeoutMs / 1000) + " s";
        return false; // ended at once: the display is taken
    }
    displayName = ":" + juce::String (number);
    return true;
}

void XDisplay::stopServer()
{
    if (server <= 0)
        return;
    ::kill (server, SIGTERM);
    // Xvfb removes its lock file and socket as it ends; wait for that, and
    // make sure of it with SIGKILL only when it does not end in time.
    const auto until = juce::Time::getMillisecondCounterHiRes() + kStopTimeoutMs;
    int status = 0;
    while (::waitpid (server, &status, WNOHANG) == 0)
    {
        if (juce::Time::getMillisecondCounterHiRes() > until)
        {
            ::kill (server, SIGKILL);
            ::waitpid (server, &status, 0);
            break;
        }
        juce::Thread::sleep (2);
    }
    server = -1;
}

} // namespace host
} // namespace VELTRUM
