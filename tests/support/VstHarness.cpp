/*
 * Builds command lines for the plug-in host binary, runs each in a child process and turns what it
 * leaves behind into values a test can check. The info, params and render calls all go through
 * run, which puts the host's path first and hands over to runProcess. That function spawns the
 * child with a redirected environment, polls it until exit or timeout, and reads its two output
 * files back. The typed calls parse their results only when the run succeeded, so a failed run
 * yields empty containers rather than half-read data. Names for scratch files come from static
 * atomic counters, which keeps separate harness objects from colliding.
 */
#include "support/VstHarness.h"

#include "platform/Platform.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace VELTRUM
{
namespace test
{
namespace
{
// The result of createDirectory is not looked at here: a folder that could not be made shows up in
// runProcess, when opening the output files fails.
juce::File harnessFolder()
{
    auto folder = platform::processTempFolder().getChildFile ("vst-harness");
    folder.createDirectory();
    return folder;
}

// The environment of a child: ours, with the settings and data folders moved
// into this run's temporary folder unless a test has put them there already,
// so the plug-in never reads or writes the user's own preferences.
std::vector<std::string> childEnvironment()
{
    const auto root = platform::processTempFolder();
    std::vector<std::string> env;
    // Copied as strings because entries are removed and added below, which must not touch this
    // process's own environment.
    for (char** e = environ; e != nullptr && *e != nullptr; ++e)
        env.emplace_back (*e);

    for (const auto& [name, sub] : { std::pair<const char*, const char*> { "XDG_CONFIG_HOME", "vst-config" },
                                     std::pair<const char*, const char*> { "XDG_DATA_HOME", "vst-data" } })
    {
        const char* current = std::getenv (name);
        // The absolute-path test comes first because juce::File expects an absolute path. The
        // temporary folder itself does not count as its own child, so a variable naming it exactly
        // is still redirected.
        if (current != nullptr && juce::File::isAbsolutePath (current) && juce::File (current).isAChildOf (root))
            continue;

        const auto folder = root.getChildFile (sub);
        folder.createDirectory();
        // The equals sign belongs to the prefix, so a longer variable name that merely begins the
        // same way is kept.
        const auto prefix = std::string (name) + "=";
        // Old entries go before the new one is added; with two entries of one name, the child's
        // lookup could find the old one.
        env.erase (std::remove_if (env.begin(), env.end(),
                                   [&] (const std::string& v) { return v.compare (0, prefix.size(), prefix) == 0; }),
                   env.end());
        env.push_back (prefix + folder.getFullPathName().toStdString());
    }
    return env;
}

// Runs argv[0] with its output going to two files (no pipes to fill up while
// the child runs), and waits for it at most timeoutMs.
HostRun runProcess (const juce::StringArray& argv, int timeoutMs, const juce::String& interruptOnError)
{
    HostRun result;
    const auto folder = harnessFolder();
    static std::atomic<int> runs { 0 };
    const auto run = juce::String (++runs);
    const auto outFile = folder.getNonexistentChildFile ("stdout-" + run, ".txt");
    const auto errFile = folder.getNonexistentChildFile ("stderr-" + run, ".txt");

    // Close-on-exec keeps these descriptors out of the child, while the copies made on 1 and 2 by
    // the dup2 actions stay open there.
    const int outFd = ::open (outFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int errFd = ::open (errFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (outFd < 0 || errFd < 0)
    {
        if (outFd >= 0) ::close (outFd);
        if (errFd >= 0) ::close (errFd);
        result.err = "cannot create the output files in " + folder.getFullPathName();
        return result;
    }

    // All strings are stored before a pointer is taken, since a growing vector would move them and
    // leave the pointers dangling. The same holds for the environment below.
    std::vector<std::string> storage;
    for (const auto& a : argv)
        storage.push_back (a.toStdString());
    std::vector<char*> args;
    for (auto& s : storage)
        args.push_back (s.data());
    args.push_back (nullptr);

    auto envStorage = childEnvironment();
    std::vector<char*> envp;
    for (auto& s : envStorage)
        envp.push_back (s.data());
    envp.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, outFd, 1);
    posix_spawn_file_actions_adddup2 (&actions, errFd, 2);

    pid_t pid = 0;
    // posix_spawn takes args[0] as a path and does not search PATH. It returns its error number
    // directly, which is why strerror gets that value and not errno.
    const int spawned = posix_spawn (&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy (&actions);
    ::close (outFd);
    ::close (errFd);

    if (spawned != 0)
    {
        result.err = "cannot start " + argv[0] + ": " + juce::String (std::strerror (spawned));
        outFile.deleteFile();
        errFile.deleteFile();
        return result;
    }

    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    int status = 0;
    bool interrupted = false;
    for (;;)
    {
        // WNOHANG returns 0 while the child still runs, which leaves the loop free to watch stderr
        // and the clock.
        const auto done = waitpid (pid, &status, WNOHANG);
        if (done == pid)
            break;
        // The whole file is read again on each pass, but only if a text was given and only until
        // the signal is sent. The deadline goes on applying afterwards.
        if (! interrupted && interruptOnError.isNotEmpty() && errFile.loadFileAsString().contains (interruptOnError))
        {
            ::kill (pid, SIGINT); // as Ctrl-C in a terminal would
            interrupted = true;
        }
        if (done < 0 && errno != EINTR)
        {
            // A negative status skips both decoding branches below, so exitCode keeps its initial
            // -1 and ok() is false.
            status = -1;
            break;
        }
        if (juce::Time::getMillisecondCounterHiRes() > deadline)
        {
            ::kill (pid, SIGKILL);
            // The blocking wait after the kill reaps the child, so no zombie is left; a wait
            // broken off by a signal is repeated.
            while (waitpid (pid, &status, 0) < 0 && errno == EINTR) {}
            result.timedOut = true;
            break;
        }
        juce::Thread::sleep (5);
    }

    if (status >= 0 && WIFEXITED (status))
    {
        result.exitCode = WEXITSTATUS (status);
    }
    else if (status >= 0 && WIFSIGNALED (status))
    {
        // A timeout kill is not reported as a crash: SIGKILL is 9, giving exit code 137 with
        // timedOut set. A segmentation fault, signal 11, gives 139 with crashed set.
        result.crashed = ! result.timedOut;
        result.exitCode = 128 + WTERMSIG (status);
    }

    result.out = outFile.loadFileAsString();
    result.err = errFile.loadFileAsString();
    outFile.deleteFile();
    errFile.deleteFile();
    return result;
}
} // namespace

juce::String HostRun::describe() const
{
    juce::String s = "exit " + juce::String (exitCode);
    if (crashed)
        s << " (crashed)";
    if (timedOut)
        s << " (timed out)";
    s << "\n--- stdout ---\n" << out << "\n--- stderr ---\n" << err;
    return s;
}

//==============================================================================
VstHarness::VstHarness (juce::File hostBinary, juce::File plugin)
    : host (std::move (hostBinary)), pluginFile (std::move (plugin))
{
}

HostRun VstHarness::run (const juce::StringArray& args, int timeoutMs, const juce::String& interruptOnError) const
{
    juce::StringArray argv;
    argv.add (host.getFullPathName());
    argv.addArray (args);
    return runProcess (argv, timeoutMs, interruptOnError);
}

std::map<juce::String, juce::String> VstHarness::info() const
{
    std::map<juce::String, juce::String> result;
    const auto r = run ({ "info", "--plugin", pluginFile.getFullPathName() });
    if (! r.ok())
        return result;
    // Split at the first colon and space, so a value may hold another. Lines without one are
    // skipped, and a repeated key keeps its last value.
    for (const auto& line : juce::StringArray::fromLines (r.out))
        if (line.contains (": "))
            result[line.upToFirstOccurrenceOf (": ", false, false)] = line.fromFirstOccurrenceOf (": ", false, false);
    return result;
}

std::vector<ParamRow> VstHarness::params() const
{
    std::vector<ParamRow> rows;
    const auto r = run ({ "params", "--plugin", pluginFile.getFullPathName() });
    if (! r.ok())
        return rows;
    for (const auto& line : juce::StringArray::fromLines (r.out))
    {
        // The empty quote set makes quotation marks in a name ordinary characters. Empty fields
        // are kept, so a parameter without a label still has five fields if its tab is there.
        auto fields = juce::StringArray::fromTokens (line, "\t", "");
        if (fields.size() < 5)
            continue;
        rows.push_back ({ fields[0].getIntValue(), fields[1], fields[2].getFloatValue(), fields[3], fields[4] });
    }
    return rows;
}

RenderOutput VstHarness::render (const juce::StringArray& renderArgs, int timeoutMs) const
{
    RenderOutput result;
    const auto wav = tempFile ("render.wav");
    const auto midi = tempFile ("midi-out.txt");

    juce::StringArray args { "render", "--plugin", pluginFile.getFullPathName(), "--out", wav.getFullPathName(),
                             "--midi-out", midi.getFullPathName() };
    args.addArray (renderArgs);
    result.run = run (args, timeoutMs);

    // After a failed run the files are not read: audio stays empty and wavRead false. They are
    // deleted either way.
    if (result.run.ok())
    {
        result.wavRead = readWavFile (wav, result.audio, result.sampleRate);
        result.midiOut = parseMidiOutList (midi.loadFileAsString());
    }
    wav.deleteFile();
    midi.deleteFile();
    return result;
}

juce::File VstHarness::tempFile (const juce::String& name) const
{
    // A number of its own per call, so names handed out but not yet written
    // never meet.
    static std::atomic<int> counter { 0 };
    const auto legal = juce::File::createLegalFileName (name);
    // A dot at position 0 is not taken as the start of an extension. "state.chunk" becomes
    // "state-7.chunk" on the seventh call, while ".chunk" would become ".chunk-7".
    const auto dot = legal.lastIndexOfChar ('.');
    const auto stem = (dot > 0 ? legal.substring (0, dot) : legal) + "-" + juce::String (++counter);
    return harnessFolder().getNonexistentChildFile (stem, dot > 0 ? legal.substring (dot) : juce::String());
}

//==============================================================================
bool readWavFile (const juce::File& file, juce::AudioBuffer<float>& audio, double& sampleRate)
{
    juce::WavAudioFormat wav;
    // The reader owns the stream; the true makes the format delete it when no reader can be made.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file), true));
    // AudioBuffer counts samples in int, so a longer file is refused before the casts below. The
    // caller's buffer and rate are untouched on this return.
    if (reader == nullptr || reader->lengthInSamples > std::numeric_limits<int>::max())
        return false;

    audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    sampleRate = reader->sampleRate;
    return reader->read (&audio, 0, (int) reader->lengthInSamples, 0, true, true);
}

bool allFinite (const juce::AudioBuffer<float>& audio)
{
    for (int c = 0; c < audio.getNumChannels(); ++c)
    {
        const auto* d = audio.getReadPointer (c);
        for (int i = 0; i < audio.getNumSamples(); ++i)
            if (! std::isfinite (d[i]))
                return false;
    }
    return true;
}

std::vector<MidiOutEvent> parseMidiOutList (const juce::String& text)
{
    std::vector<MidiOutEvent> events;
    for (const auto& line : juce::StringArray::fromLines (text))
    {
        if (! line.contains ("\t"))
            continue;
        MidiOutEvent e;
        e.sample = line.upToFirstOccurrenceOf ("\t", false, false).getLargeIntValue();
        // "4410<TAB>90 3c 64" gives sample 4410 and the bytes 0x90, 0x3c, 0x64. Empty tokens from
        // doubled spaces are dropped, as they would otherwise read as zero bytes.
        for (const auto& b : juce::StringArray::fromTokens (line.fromFirstOccurrenceOf ("\t", false, false), " ", ""))
            if (b.isNotEmpty())
                e.bytes.push_back ((uint8_t) b.getHexValue32());
        events.push_back (std::move (e));
    }
    return events;
}

} // namespace test
} // namespace VELTRUM
