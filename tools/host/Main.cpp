// krm-host: loads a VST 2.4 plug-in headless, shows what it offers, renders
// MIDI through it to a WAV file, and writes the demo groove.
#include "tools/host/Bench.h"
#include "tools/host/DemoGroove.h"
#include "tools/host/MidiInput.h"
#include "tools/host/Render.h"
#include "tools/host/Snapshot.h"
#include "tools/host/VstHost.h"

#include "platform/FileUtils.h"
#include "plugin/KRMEditorRequest.h"
#include "plugin/KRMExportRequest.h"
#include "plugin/KRMPatternFileRequest.h"

#include <juce_core/juce_core.h>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <map>
#include <signal.h>

using namespace VELTRUM;
using namespace VELTRUM::host;

namespace
{
// The ranges and defaults quoted here are typed by hand, while the code that enforces them sits in
// the run functions and the two tempo constants below. A changed limit or default has to be
// changed in both places. The text goes to stdout when help is asked for, and to stderr after a
// usage error.
const char* const usage =
    "Usage:\n"
    "  krm-host info   --plugin P\n"
    "  krm-host params --plugin P\n"
    "  krm-host render --plugin P [--midi F.mid] [--notes LIST] [--tempo BPM]\n"
    "                  [--seconds N | --bars N] [--rate HZ] [--block N | --blocks N,N,...]\n"
    "                  [--channels N] [--position BEATS] [--loop FROM:TO[:JUMP]] [--stopped]\n"
    "                  [--param INDEX=VALUE ...] [--param-at BEATS:INDEX=VALUE ...]\n"
    "                  [--load-chunk F] [--save-chunk F] [--midi-out F.txt] [--idle SECONDS]\n"
    "                  [--no-ready-question] --out F.wav\n"
    "  krm-host export --plugin P [--bank N] [--pattern N] [--tempo BPM] [--rate HZ] [--block N]\n"
    "                  [--param INDEX=VALUE ...] --out F.wav\n"
    "  krm-host make-demo --out F.mid\n"
    "  krm-host import-midi --plugin P --state F --midi F.mid [--bank 1-4] [--pattern 1-16]\n"
    "                  [--map kelvo|gm|addictive] --out F\n"
    "  krm-host export-midi --plugin P --state F [--bank 1-4] [--pattern 1-16] --out F.mid\n"
    "  krm-host bench  --plugin P [--seconds N] [--rate HZ] [--block N] [--tempo BPM] [--instances N]\n"
    "  krm-host snapshot --plugin P [--page NAME] [--rate HZ] --out F.png\n"
    "  krm-host editor-bench --plugin P [--opens N] [--seconds N] [--rate HZ]\n"
    "\n"
    "render:\n"
    "  --midi F.mid      a Standard MIDI File; every track is played, placed by beats at the tempo\n"
    "  --notes LIST      beat:note:velocity:length[:channel],... (beats from the start, lengths in\n"
    "                    beats, channel 1-16, default 1: the drums' channel)\n"
    "  --tempo BPM       host tempo (default: the MIDI file's first tempo, else 120)\n"
    "  --seconds/--bars  render length (default: the MIDI rounded up to whole 4/4 bars plus one bar,\n"
    "                    at most one hour, two bars without MIDI; up to 24 hours when given)\n"
    "  --rate HZ         sample rate (default 44100)\n"
    "  --block N         host block size (default 512); --blocks uses the sizes in turn\n"
    "  --channels N      outputs written to the WAV file: 2 (main pair, default) up to all of them\n"
    "  --position BEATS  transport position of the first sample (default 0); a negative one plays\n"
    "                    that many beats before the song's start, as a host's pre-roll\n"
    "  --loop FROM:TO[:JUMP]  the transport loops from beat FROM back to beat TO; JUMP says how a host\n"
    "                    gets there: split (default: a block ends at FROM), overshoot (at the next\n"
    "                    block, keeping what it ran past) or land (at the next block, on TO)\n"
    "  --stopped         the host transport is stopped (default: playing)\n"
    "  --param I=V       sets parameter I to the normalised value V (0-1) before rendering\n"
    "  --param-at B:I=V  sets parameter I to V before the block that holds beat B of the render\n"
    "                    (beats from the start, at the render's tempo), as a host's automation\n"
    "  --load-chunk F    restores the plug-in's state from F before rendering\n"
    "  --save-chunk F    saves the plug-in's state to F after rendering\n"
    "  --midi-out F.txt  writes the MIDI the plug-in sent: one line per message, sample and hex bytes\n"
    "  --idle SECONDS    waits that long (wall time, the plug-in's idle calls running) before rendering,\n"
    "                    as a host that opens a session and renders it later\n"
    "  --no-ready-question  renders without asking the plug-in whether it is ready (\"krmInstrumentReady\")\n"
    "  --out F.wav       the 32-bit float WAV file to write\n"
    "  The plug-in is told it renders offline.\n"
    "\n"
    "export:\n"
    "  asks the plug-in to render one pattern of its project into a 16-bit stereo WAV file, as its\n"
    "  export does, while this host goes on calling it (it gets silence meanwhile); --bank 1-4 and\n"
    "  --pattern 1-16 (default 1 and 1) choose the pattern, --tempo is the host's tempo the plug-in\n"
    "  may follow (default 120); the plug-in writes --out itself\n"
    "import-midi:\n"
    "  restores the saved state F (as --save-chunk writes it), imports the MIDI file into a pattern\n"
    "  (default: the state's current one) with a drum-note map (default: the state's choice; kelvo:\n"
    "  note 60 + drum, gm: General MIDI drums, addictive) and saves the state to --out (may be F)\n"
    "export-midi:\n"
    "  restores the saved state F and writes a pattern (default: the current one) as a MIDI file:\n"
    "  one track, drum d as note 60 + d on channel 10, 480 ticks per quarter note, 4/4\n"
    "\n"
    "bench:\n"
    "  creates --instances instances (default 2) one after another, timing each and measuring the\n"
    "  resident memory it adds, then plays all 16 drums (notes 60-75, channel 1) on every sixteenth\n"
    "  note for --seconds of audio (default 60) offline, and prints the CPU time per second of audio\n"
    "\n"
    "snapshot:\n"
    "  opens the plug-in's editor in an X window (on DISPLAY, or on an Xvfb of its own when DISPLAY\n"
    "  is not set), with audio running and the transport stopped, waits until the editor has drawn,\n"
    "  and writes what the window shows as a PNG file; --page asks the editor for a page first (a\n"
    "  name that is no page lists the pages)\n"
    "editor-bench:\n"
    "  opens and closes the editor --opens times (default 10), timing each open until the editor\n"
    "  has drawn, then lets the last one idle for --seconds (default 10) with audio running, and\n"
    "  prints the time to open, the resident memory the editor adds and the message thread's CPU\n";

// The exit codes scripts can rely on: 1 for work that failed, 2 for a command line that could not
// be understood. A render or export stopped by a signal returns 128 plus the signal's number
// instead, for example 130 after SIGINT.
constexpr int exitOk = 0;
constexpr int exitFailed = 1;
constexpr int exitUsage = 2;

// The host's tempo range, and the longest render, whatever gives its length.
constexpr double kMinTempo = 10.0;
// Options::number checks a typed tempo against these two limits but not its fallback, so runRender
// compares a tempo read from a MIDI file with them itself.
constexpr double kMaxTempo = 999.0;
constexpr double kMaxRenderSeconds = 24.0 * 3600.0;
// The longest render that the MIDI alone may ask for: its length is outside
// data (a 20-byte file can hold one note ten hours in), so anything longer
// must be asked for with --seconds or --bars.
constexpr double kMaxDefaultRenderSeconds = 3600.0;
// The longest wait for a plug-in to bring its instrument in before a render.
constexpr double kSettleSeconds = 20.0;

// Set by SIGINT, SIGTERM and SIGHUP: the render stops and tidies up.
std::atomic<bool> stopRequested { false };
// Which signal came, kept for the exit code. This is the type the language lets a signal handler
// write to.
volatile std::sig_atomic_t stopSignal = 0;
// An atomic that used a lock could deadlock if the signal arrived while the interrupted thread
// held it, so the build stops on a platform where that is the case.
static_assert (std::atomic<bool>::is_always_lock_free, "set from a signal handler");

// Does nothing but store two values: printing, allocating or closing the plug-in is not allowed at
// the arbitrary point where a signal interrupts the program. The loops that poll stopRequested do
// the actual stopping.
extern "C" void onStopSignal (int signal)
{
    // The number is stored before the flag, so code that has seen the flag finds the number
    // already there for its exit code.
    stopSignal = signal;
    stopRequested.store (true);
}

// Replaces the default action of ending the process at once, so a render or export gets the chance
// to finish its current step and report what became of the file. A long loop added to this tool
// must look at stopRequested itself to be stoppable.
void installStopHandlers()
{
    // The word struct is needed because a function has the same name. The empty braces zero the
    // remaining fields, so no flags such as SA_RESTART are set.
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset (&action.sa_mask);
    for (int signal : { SIGINT, SIGTERM, SIGHUP })
        sigaction (signal, &action, nullptr);
}

// Thrown when the command line itself is wrong. main catches it, prints the message followed by
// the usage text and returns exitUsage; trouble with files or the plug-in goes through fail
// instead, which prints no usage text.
struct UsageError
{
    juce::String message;
};

// The command line after the subcommand: options with values, flags, and
// repeatable options.
class Options
{
public:
    // Reads args from index first on. The three name lists are the whole set a subcommand accepts,
    // so an option that belongs to another subcommand is refused rather than ignored. Throws
    // UsageError on the first thing it cannot place.
    Options (const juce::StringArray& args, int first, const juce::StringArray& valued,
             const juce::StringArray& flagNames, const juce::StringArray& repeatable)
    {
        for (int i = first; i < args.size(); ++i)
        {
            const auto& a = args[i];
            if (flagNames.contains (a))
            {
                // Giving a flag twice is harmless, since has only asks whether it is there.
                flags.add (a);
            }
            else if (valued.contains (a) || repeatable.contains (a))
            {
                // The next argument is taken as the value whatever it looks like. That is what
                // lets "--position -4" work, and it also means that in "--out --rate" the text
                // "--rate" becomes the file name.
                if (i + 1 >= args.size())
                    throw UsageError { "Option " + a + " needs a value" };
                const auto& v = args[++i];
                // Repeatable options collect their values in command-line order, while a second
                // value for a plain option is an error, so that neither of the two is dropped
                // silently.
                if (repeatable.contains (a))
                    lists[a].add (v);
                else if (values.count (a) != 0)
                    throw UsageError { "Option " + a + " given twice" };
                else
                    values[a] = v;
            }
            else
            {
                throw UsageError { "Unknown option \"" + a + "\"" };
            }
        }
    }

    // Covers valued options and flags but not repeatable ones: has ("--param") is false even when
    // settings were given. Use list for those.
    bool has (const juce::String& name) const { return values.count (name) != 0 || flags.contains (name); }
    // An absent option and one given an empty value both come back as an empty string; has tells
    // them apart.
    juce::String get (const juce::String& name) const
    {
        auto it = values.find (name);
        return it != values.end() ? it->second : juce::String();
    }
    // The values in the order they were typed, or an empty array when the option was not given, so
    // callers can loop over it without asking first.
    juce::StringArray list (const juce::String& name) const
    {
        auto it = lists.find (name);
        return it != lists.end() ? it->second : juce::StringArray();
    }
    // For options a subcommand cannot do without. It tests only that the option was given: an
    // empty value passes, and callers that need more must check it.
    juce::String require (const juce::String& name) const
    {
        if (values.count (name) == 0)
            throw UsageError { "Missing " + name };
        return get (name);
    }

    // Returns the fallback without checking it against low and high, so a fallback that comes from
    // outside data needs its own check first.
    double number (const juce::String& name, double fallback, double low, double high) const
    {
        if (! has (name))
            return fallback;
        auto t = get (name).trim();
        const auto v = t.getDoubleValue();
        // getDoubleValue turns text that is no number into 0, which might lie inside the range, so
        // the characters are tested as well. They leave room for a sign and an exponent, as in
        // "-1.5e3", but not for words such as "nan" or "inf".
        if (t.isEmpty() || ! t.containsOnly ("0123456789.-+eE") || ! std::isfinite (v) || v < low || v > high)
            throw UsageError { name + " must be a number from " + juce::String (low) + " to " + juce::String (high) };
        return v;
    }

    // As with number, the fallback is not checked. runPatternFile relies on this: its fallback of
    // 0 lies outside the range 1 to 4 or 1 to 16 and so marks an option that was not given.
    int integer (const juce::String& name, int fallback, int low, int high) const
    {
        if (! has (name))
            return fallback;
        return parseInteger (name, get (name), low, high);
    }

    // Static because it also reads whole numbers that are only part of an option's value: one item
    // of --blocks, or the index in INDEX=VALUE. The name is used only for the error text.
    static int parseInteger (const juce::String& name, const juce::String& text, int low, int high)
    {
        auto t = text.trim();
        // Nine digits reach at most 999999999, which fits a 32-bit int, so the conversion below
        // cannot overflow. Signs are not among the accepted characters, so negative numbers are
        // refused here too.
        if (t.isEmpty() || t.length() > 9 || ! t.containsOnly ("0123456789"))
            throw UsageError { name + " must be a whole number from " + juce::String (low) + " to " + juce::String (high) };
        const auto v = t.getIntValue();
        if (v < low || v > high)
            throw UsageError { name + " must be a whole number from " + juce::String (low) + " to " + juce::String (high) };
        return v;
    }

private:
    // Keyed by the option as typed, dashes included. A name is in values or in lists according to
    // how the subcommand declared it, never in both unless it was declared as both.
    std::map<juce::String, juce::String> values;
    std::map<juce::String, juce::StringArray> lists;
    juce::StringArray flags;
};

// Results go to stdout, while errors, warnings and progress go to stderr, so the output of info or
// params can be piped without them mixed in.
void printLine (const juce::String& s)
{
    std::fputs ((s + "\n").toRawUTF8(), stdout);
}

// Returns the exit code so that a caller can report and leave in one statement, as in "return fail
// (error)".
int fail (const juce::String& message)
{
    std::fputs (("krm-host: " + message + "\n").toRawUTF8(), stderr);
    return exitFailed;
}

// A relative path is taken from the folder the tool was started in; an absolute path is used as it
// is.
juce::File fileArgument (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

// Fails early for an output that could not be written after a long render.
bool checkWritable (const juce::File& f, juce::String& error)
{
    // These tests create nothing and leave an existing file alone, so a later write can still
    // fail, for example on a full disk. The folder test comes first because an existing folder has
    // a valid parent and could pass the other two.
    if (f.isDirectory())
        error = "Cannot write \"" + f.getFullPathName() + "\": it is a folder";
    else if (! f.getParentDirectory().isDirectory())
        error = "Cannot write \"" + f.getFullPathName() + "\": the folder does not exist";
    else if (! f.getParentDirectory().hasWriteAccess() || (f.exists() && ! f.hasWriteAccess()))
        error = "Cannot write \"" + f.getFullPathName() + "\": permission denied";
    else
        return true;
    return false;
}

// Throws when --plugin is missing; otherwise false with the reason in error. open is not tried
// after a failed load. maxBlock must be the largest block the caller will process later, since it
// is what the plug-in is opened with.
bool loadPlugin (VstHost& host, const Options& options, double rate, int maxBlock, juce::String& error)
{
    host.setOffline (true); // this tool runs the plug-in as fast as it can, never against a clock
    return host.load (fileArgument (options.require ("--plugin")), error) && host.open (rate, maxBlock, error);
}

// digits is a minimum width, not a limit: hex (0x1234, 8) gives "0x00001234" and hex (0x1234, 1)
// gives "0x1234". A negative value prints as its 64-bit pattern, sixteen digits long.
juce::String hex (int64_t v, int digits)
{
    return "0x" + juce::String::toHexString ((juce::int64) v).paddedLeft ('0', digits);
}

//==============================================================================
int runInfo (const Options& options)
{
    // The rate and block size passed on below are just the usual defaults: nothing is rendered
    // here, but the plug-in has to be opened before it is asked about itself.
    VstHost host;
    juce::String error;
    if (! loadPlugin (host, options, 44100.0, 512, error))
        return fail (error);
    host.idle();

    const auto info = host.getInfo();
    juce::StringArray flags;
    if (info.isSynth())     flags.add ("synth");
    if (info.hasEditor())   flags.add ("editor");
    if (info.usesChunks())  flags.add ("chunks");
    if (info.canReplace())  flags.add ("replacing");
    // This one is read from the raw flag bits; the whole flag word is also printed in hex below,
    // so bits without a name in the list can still be seen.
    if ((info.flags & effFlagsCanDoubleReplacing) != 0) flags.add ("double");

    printLine ("Plug-in: " + fileArgument (options.get ("--plugin")).getFullPathName());
    printLine ("Name: " + info.effectName);
    printLine ("Vendor: " + info.vendor);
    printLine ("Product: " + info.product);
    printLine ("Vendor version: " + juce::String (info.vendorVersion));
    // The cast to 32 bits keeps the hex form at eight digits. Widened directly, a negative ID
    // would be printed with eight extra leading f's.
    printLine ("Unique ID: " + info.uniqueIdText() + " (" + hex ((uint32_t) info.uniqueId, 8) + ")");
    printLine ("Version: " + hex (info.version, 1));
    printLine ("VST version: " + juce::String (info.vstVersion));
    printLine ("Category: " + juce::String (info.category));
    printLine ("Inputs: " + juce::String (info.numInputs));
    printLine ("Outputs: " + juce::String (info.numOutputs));
    printLine ("Latency: " + juce::String (info.latency) + " samples");
    printLine ("Parameters: " + juce::String (info.numParams));
    printLine ("Programs: " + juce::String (info.numPrograms));
    printLine ("Flags: " + flags.joinIntoString (" ") + " (" + hex (info.flags, 1) + ")");

    // getEditorSize fills these in as the condition of the expression below, which is complete
    // before either text is put together. The flag alone does not prove an editor, hence the
    // separate line for a plug-in that sets it and then gives no size.
    int width = 0, height = 0;
    if (info.hasEditor())
        printLine (host.getEditorSize (width, height)
                       ? "Editor: " + juce::String (width) + "x" + juce::String (height)
                       : juce::String ("Editor: none (flag set, but the plug-in gave no editor)"));
    else
        printLine ("Editor: none");

    host.close();
    return exitOk;
}

// The columns are separated by tabs. The index in the first one is the number that --param and
// --param-at take, and the third column holds the 0 to 1 value they set.
int runParams (const Options& options)
{
    VstHost host;
    juce::String error;
    if (! loadPlugin (host, options, 44100.0, 512, error))
        return fail (error);
    host.idle();

    // One line per parameter: index, name, normalised value, value text, label.
    for (int i = 0; i < host.getNumParameters(); ++i)
        printLine (juce::String (i) + "\t" + host.getParameterName (i) + "\t"
                   + juce::String (host.getParameter (i), 6) + "\t" + host.getParameterDisplay (i) + "\t"
                   + host.getParameterLabel (i));
    host.close();
    return exitOk;
}

// Works without a plug-in. The groove is not attempted when the output check fails, and whichever
// of the two steps fails leaves its reason in error.
int runMakeDemo (const Options& options)
{
    const auto out = fileArgument (options.require ("--out"));
    juce::String error;
    if (! checkWritable (out, error) || ! writeDemoGroove (out, error))
        return fail (error);
    printLine ("Wrote " + out.getFullPathName());
    return exitOk;
}

// Never returns an empty list: runRender takes the largest element and dereferences it without a
// further check. Each size lies between 1 and 16384.
std::vector<int> parseBlockSizes (const Options& options)
{
    if (options.has ("--block") && options.has ("--blocks"))
        throw UsageError { "Give --block or --blocks, not both" };
    if (! options.has ("--blocks"))
        return { options.integer ("--block", 512, 1, 16384) };

    std::vector<int> sizes;
    // "64,512,1" gives three sizes. The empty item in "64,,512" is kept as a token and then
    // refused by parseInteger, so a typing slip does not silently shorten the cycle.
    auto items = juce::StringArray::fromTokens (options.get ("--blocks"), ",", "");
    for (const auto& item : items)
        sizes.push_back (Options::parseInteger ("Each of --blocks", item, 1, 16384));
    if (sizes.empty())
        throw UsageError { "--blocks needs at least one size" };
    return sizes;
}

// Without --loop the default HostLoop is returned unchanged. "8:4:land" gives from 8, to 4 and the
// jump land, so that four beats repeat; "8:4" gives the same beats with split.
HostLoop parseLoop (const Options& options)
{
    HostLoop loop;
    if (! options.has ("--loop"))
        return loop;
    const auto parts = juce::StringArray::fromTokens (options.get ("--loop"), ":", "");
    // Signs and exponents are not accepted, so loop points cannot lie before beat 0. The result is
    // written to out even when the text is refused; that does no harm because the caller then
    // throws and the half-filled loop is never returned.
    auto beat = [] (const juce::String& t, double& out) {
        const auto s = t.trim();
        out = s.getDoubleValue();
        return s.isNotEmpty() && s.containsOnly ("0123456789.") && std::isfinite (out);
    };
    const juce::String jump = parts.size() == 3 ? parts[2].trim() : juce::String ("split");
    // The number of parts is tested first, since the beat calls after it read parts 0 and 1. FROM
    // must be strictly greater than TO: equal beats would make a loop with no length.
    if ((parts.size() != 2 && parts.size() != 3) || ! beat (parts[0], loop.from) || ! beat (parts[1], loop.to)
        || ! (loop.from > loop.to) || (jump != "split" && jump != "overshoot" && jump != "land"))
        throw UsageError { "Bad --loop \"" + options.get ("--loop") + "\": expected FROM:TO[:split|overshoot|land] in beats, FROM after TO" };
    loop.jump = jump == "overshoot" ? HostLoop::Jump::overshoot : jump == "land" ? HostLoop::Jump::land : HostLoop::Jump::split;
    return loop;
}

// One line of the --midi-out file. The bytes 144, 60 and 5 sent at sample 22050 become "22050", a
// tab and "90 3C 05"; the padding keeps two digits for small values.
juce::String describeMidi (const TimedMidi& e)
{
    juce::String s (e.sample);
    s += "\t";
    for (size_t i = 0; i < e.bytes.size(); ++i)
        s += (i > 0 ? " " : "") + juce::String::toHexString (e.bytes[i]).paddedLeft ('0', 2).toUpperCase();
    return s;
}

// Works in stages, cheapest checks first: options, score and length, files, and only then the
// plug-in. After loading come the checks that need its counts of outputs and parameters, then
// state, parameters, waiting, rendering and saving. A new check that does not need the plug-in
// belongs before loadPlugin, so that a mistake shows at once.
int runRender (const Options& options)
{
    // The value is not used here; the call makes a missing --plugin an error before any file is
    // read. loadPlugin fetches it again.
    options.require ("--plugin");
    const double rate = options.number ("--rate", 44100.0, 8000.0, 384000.0);
    const auto blockSizes = parseBlockSizes (options);
    // The plug-in is opened with the largest size of the cycle, so that every block of the render
    // fits within what it was told.
    const int maxBlock = *std::max_element (blockSizes.begin(), blockSizes.end());
    const auto out = fileArgument (options.require ("--out"));
    const int channels = options.integer ("--channels", 2, 1, 1024);
    if (options.has ("--seconds") && options.has ("--bars"))
        throw UsageError { "Give --seconds or --bars, not both" };

    // Parameter settings, checked before anything is loaded.
    auto parseSetting = [] (const juce::String& option, const juce::String& p) {
        // Without a "=" the whole text is taken as the index, and the test for "=" below then
        // refuses it. The limit of 100000 is provisional: how many parameters there really are is
        // known only after loading, and the index is compared with that count further down.
        const auto index = Options::parseInteger ("The index of " + option, p.upToFirstOccurrenceOf ("=", false, false), 0, 100000);
        const auto valueText = p.fromFirstOccurrenceOf ("=", false, false).trim();
        const auto value = valueText.getDoubleValue();
        if (! p.contains ("=") || valueText.isEmpty() || ! valueText.containsOnly ("0123456789.-+eE") || value < 0.0 || value > 1.0)
            throw UsageError { "Bad " + option + " \"" + p + "\": expected INDEX=VALUE with a value from 0 to 1" };
        return std::make_pair (index, (float) value);
    };
    std::vector<std::pair<int, float>> params;
    for (const auto& p : options.list ("--param"))
        params.push_back (parseSetting ("--param", p));
    // The positions stay in beats for now, because the tempo that turns them into samples may come
    // from the MIDI file, which has not been read yet.
    std::vector<std::pair<double, std::pair<int, float>>> automation;
    for (const auto& p : options.list ("--param-at"))
    {
        // "8:3=0.5" splits at the first colon into beat 8 and the setting "3=0.5". No sign is
        // accepted, since a change cannot come before the start of the render.
        const auto beatText = p.upToFirstOccurrenceOf (":", false, false).trim();
        if (! p.contains (":") || beatText.isEmpty() || ! beatText.containsOnly ("0123456789."))
            throw UsageError { "Bad --param-at \"" + p + "\": expected BEATS:INDEX=VALUE" };
        automation.push_back ({ beatText.getDoubleValue(), parseSetting ("--param-at", p.fromFirstOccurrenceOf (":", false, false)) });
    }

    // The score.
    juce::String error;
    std::vector<ScoreEvent> score;
    double fileTempo = 0.0;
    // An unreadable MIDI file ends with exit code 1, as a failure of the data; a bad --notes list
    // is a mistake on the command line and ends with the usage text and code 2.
    if (options.has ("--midi") && ! readMidiFile (fileArgument (options.get ("--midi")), score, fileTempo, error))
        return fail (error);
    if (options.has ("--notes") && ! parseNoteList (options.get ("--notes"), score, error))
        throw UsageError { error };

    // The file's tempo is about to become the fallback of number, which does not check its
    // fallback, so it is checked here. With --tempo given, the file's tempo does not matter and
    // even an odd one is let through.
    if (! options.has ("--tempo") && fileTempo > 0.0 && (fileTempo < kMinTempo || fileTempo > kMaxTempo))
        return fail ("The MIDI file's tempo of " + juce::String ((juce::int64) std::llround (fileTempo))
                     + " BPM is outside 10-999 BPM; give --tempo");
    Transport transport;
    // An explicit --tempo wins over the file's, and 120 is used when the file gave none. This
    // single value also scales the bars, the automation and the events below, so they stay in step
    // with each other.
    transport.tempo = options.number ("--tempo", fileTempo > 0.0 ? fileTempo : 120.0, kMinTempo, kMaxTempo);
    transport.playing = ! options.has ("--stopped");
    transport.startPpq = options.number ("--position", 0.0, -1.0e6, 1.0e6);
    const HostLoop loop = parseLoop (options);

    // Bars count as four beats whatever the file says. At 120 BPM a bar lasts 4 * 60 / 120 = 2
    // seconds.
    const double secondsPerBar = 4.0 * 60.0 / transport.tempo;
    double seconds = 0.0;
    if (options.has ("--seconds"))
        seconds = options.number ("--seconds", 0.0, 0.0, kMaxRenderSeconds);
    else if (options.has ("--bars"))
        seconds = options.number ("--bars", 0.0, 0.0, 100000.0) * secondsPerBar;
    else if (score.empty())
        seconds = 2.0 * secondsPerBar;
    else
    {
        // The last event is rounded up to whole bars and one more bar is added for the sound to
        // ring out. With the last event at beat 9.5, 2.375 bars become 3, plus 1 makes 4 bars, or
        // 8 seconds at 120 BPM. The 1.0e-9 keeps an event at beat 8 that came out a hair above it
        // from costing another bar.
        seconds = (std::ceil (lastEventBeat (score, transport.tempo) / 4.0 - 1.0e-9) + 1.0) * secondsPerBar;
        // Written as "not less or equal" so that a length that is not a number is refused as well;
        // a plain "greater than" would let it through.
        if (! (seconds <= kMaxDefaultRenderSeconds))
            return fail ("The MIDI's last event would make the render last " + juce::String (seconds / 3600.0, 1)
                         + " hours; a render longer than one hour is made only when --seconds or --bars asks for it");
    }
    // Mostly for --bars, whose own limit does not know the tempo: 100000 bars at 10 BPM last 24
    // seconds each, about 667 hours in all.
    if (! (seconds <= kMaxRenderSeconds))
        return fail ("The render would last " + juce::String (seconds / 3600.0, 1)
                     + " hours; the longest render is 24 hours (give a shorter --seconds or --bars)");

    // Files read and written, checked before the render starts.
    juce::MemoryBlock chunkIn;
    if (options.has ("--load-chunk"))
    {
        // The whole state is held in memory before the plug-in is loaded, so an unreadable file is
        // reported at once, and --save-chunk may name the same file.
        const auto f = fileArgument (options.get ("--load-chunk"));
        if (! f.existsAsFile() || ! f.loadFileAsData (chunkIn))
            return fail ("Cannot read chunk file \"" + f.getFullPathName() + "\"");
    }
    // Both are written only after the render, which may take hours, so their folders are checked
    // now.
    for (const auto* name : { "--save-chunk", "--midi-out" })
        if (options.has (name) && ! checkWritable (fileArgument (options.get (name)), error))
            return fail (error);
    if (! checkWritable (out, error))
        return fail (error);

    VstHost host;
    if (! loadPlugin (host, options, rate, maxBlock, error))
        return fail (error);

    RenderSettings settings;
    settings.channels = channels;
    // The option's own limit of 1024 is only a rough one; this is where the real number of outputs
    // is known.
    if (channels > host.getNumOutputs())
        return fail ("--channels " + juce::String (channels) + ": the plug-in has only "
                     + juce::String (host.getNumOutputs()) + " outputs");
    // The largest valid index is the count minus one. All indices, those of --param-at included,
    // are checked before the first parameter is set.
    for (const auto& p : params)
        if (p.first >= host.getNumParameters())
            return fail ("--param " + juce::String (p.first) + ": the plug-in has "
                         + juce::String (host.getNumParameters()) + " parameters");
    for (const auto& a : automation)
        if (a.second.first >= host.getNumParameters())
            return fail ("--param-at " + juce::String (a.second.first) + ": the plug-in has "
                         + juce::String (host.getNumParameters()) + " parameters");

    // The state comes before the --param values. The other way round, restoring it could put back
    // the parameters that were just set.
    if (options.has ("--load-chunk"))
        host.setChunk (chunkIn);
    // Set in command-line order, so when an index is given twice the later value stands.
    for (const auto& p : params)
        host.setParameter (p.first, p.second);
    host.idle();
    if (options.has ("--idle"))
    {
        const double idleMs = 1000.0 * options.number ("--idle", 0.0, 0.0, 3600.0);
        // Calls idle about every 10 ms, roughly 200 times for "--idle 2". A stop signal ends the
        // wait early instead of leaving the user to sit out up to an hour.
        const auto until = juce::Time::getMillisecondCounterHiRes() + idleMs;
        while (juce::Time::getMillisecondCounterHiRes() < until && ! stopRequested.load())
        {
            host.idle();
            juce::Thread::sleep (10);
        }
    }
    // settle is not called at all with --no-ready-question. A plug-in that is not ready in time
    // gets a warning and is rendered anyway, so the exit code does not show it.
    if (! options.has ("--no-ready-question") && ! host.settle (kSettleSeconds))
        std::fprintf (stderr, "krm-host: the plug-in was not ready after %.0f s; rendering anyway\n", kSettleSeconds);

    // Rounded rather than cut off, since a product such as 0.1 s times the rate may come out just
    // below a whole number. 8 seconds at 44100 Hz make 352800 samples.
    settings.lengthSamples = (int64_t) std::llround (seconds * rate);
    settings.blockSizes = blockSizes;
    settings.transport = transport;
    settings.loop = loop;
    // Beats count from the start of the render, not from --position. Beat 2 at 120 BPM is one
    // second in, which is sample 48000 at 48000 Hz.
    for (const auto& a : automation)
        settings.automation.push_back ({ (int64_t) std::llround (a.first * 60.0 / transport.tempo * rate), a.second.first, a.second.second });
    // The options may come in any order on the command line, so the points are put in time order
    // here. The sort is stable so that points on the same sample keep the order in which they were
    // typed.
    std::stable_sort (settings.automation.begin(), settings.automation.end(),
                      [] (const AutomationPoint& x, const AutomationPoint& y) { return x.sample < y.sample; });
    settings.events = placeOnSamples (score, transport.tempo, rate);
    settings.wavFile = out;

    // Taken after loading and waiting, so the time reported at the end covers the render, the
    // saving of state and MIDI, and the closing of the plug-in.
    const auto started = juce::Time::getMillisecondCounterHiRes();
    auto lastReport = started;
    bool reported = false;
    // Prints at most about one line a second. The closing line at 100% is printed without waiting
    // for the second to pass, but only when an earlier line was: a render that is over within a
    // second stays silent.
    auto progress = [&] (double done) {
        const auto now = juce::Time::getMillisecondCounterHiRes();
        if (now - lastReport < 1000.0 && ! (reported && done >= 1.0))
            return;
        lastReport = now;
        reported = true;
        std::fprintf (stderr, "Rendering: %3d%% (%.1f of %.1f s)\n", (int) (done * 100.0), done * seconds, seconds);
        std::fflush (stderr);
    };

    // Points at the flag the signal handler sets, which lives as long as the program does.
    settings.stop = &stopRequested;

    RenderResult result;
    if (! render (host, settings, result, error, progress))
    {
        fail (error);
        // fail has printed the reason; its return value is left aside because a render ended by a
        // signal reports 128 plus the signal, for example 143 after SIGTERM.
        return stopRequested.load() ? 128 + (int) stopSignal : exitFailed;
    }
    host.idle();   // let the plug-in finish what the last blocks started

    // Has to come before host.close, as the state is asked of the open plug-in. It is the state as
    // it stands after the render, so changes made by --param or by the render itself can be part
    // of it.
    if (options.has ("--save-chunk"))
    {
        juce::MemoryBlock chunk;
        if (! host.getChunk (chunk))
            return fail ("The plug-in keeps no state chunk");
        if (! files::writeAtomically (fileArgument (options.get ("--save-chunk")), chunk.getData(), chunk.getSize(), error))
            return fail (error);
    }
    if (options.has ("--midi-out"))
    {
        // The file is written even when the plug-in sent nothing; it is then empty, which a script
        // can tell from a render that failed.
        juce::String text;
        for (const auto& e : result.midiOutput)
            text << describeMidi (e) << "\n";
        if (! files::writeTextAtomically (fileArgument (options.get ("--midi-out")), text, error))
            return fail (error);
    }
    host.close();

    printLine ("Wrote " + out.getFullPathName() + ": " + juce::String (settings.channels) + " channels, "
               + juce::String (result.samplesWritten) + " samples at " + juce::String (rate, 0) + " Hz ("
               + juce::String ((double) result.samplesWritten / rate, 2) + " s), " + juce::String (result.blocks)
               + " blocks, " + juce::String ((int) result.midiOutput.size()) + " MIDI messages out, in "
               + juce::String ((juce::Time::getMillisecondCounterHiRes() - started) / 1000.0, 1) + " s");
    return exitOk;
}
// The plug-in renders and writes the file itself. This function starts that with one request, then
// keeps calling the plug-in as a host would and asks for the progress until the plug-in reports
// the end.
int runExport (const Options& options)
{
    options.require ("--plugin");
    const double rate = options.number ("--rate", 44100.0, 8000.0, 384000.0);
    const int block = options.integer ("--block", 512, 1, 16384);
    const int bank = options.integer ("--bank", 1, 1, 4);
    const int pattern = options.integer ("--pattern", 1, 1, 16);
    const auto out = fileArgument (options.require ("--out"));
    juce::String error;
    if (! checkWritable (out, error))
        return fail (error);

    VstHost host;
    if (! loadPlugin (host, options, rate, block, error))
        return fail (error);
    for (const auto& p : options.list ("--param"))
    {
        // Read after loading, unlike in runRender, so that the plug-in's own parameter count can
        // serve as the limit.
        const auto index = Options::parseInteger ("The index of --param", p.upToFirstOccurrenceOf ("=", false, false), 0,
                                                  host.getNumParameters() - 1);
        const auto value = p.fromFirstOccurrenceOf ("=", false, false).trim().getDoubleValue();
        if (! p.contains ("=") || value < 0.0 || value > 1.0)
            throw UsageError { "Bad --param \"" + p + "\": expected INDEX=VALUE with a value from 0 to 1" };
        host.setParameter (index, (float) value);
    }
    host.idle();
    if (! host.settle (kSettleSeconds))
        std::fprintf (stderr, "krm-host: the plug-in was not ready after %.0f s; exporting anyway\n", kSettleSeconds);

    // A stopped transport at the host's tempo, a few blocks long, so that a
    // plug-in that follows the host's tempo has taken it.
    Transport transport;
    transport.tempo = options.number ("--tempo", 120.0, kMinTempo, kMaxTempo);
    transport.playing = false;
    host.setTransport (transport);
    // Four blocks of 512 samples are about 46 ms at 44100 Hz. They have to come before the export
    // request, or the plug-in would start it without having seen the tempo.
    for (int b = 0; b < 4; ++b)
        host.process ({}, block);

    using namespace exportrequest;
    // Kept in a variable of its own because the request passes a raw pointer into it. It lives
    // until the function returns, so the pointer stays good for the whole export and not just for
    // the call.
    auto path = out.getFullPathName();
    // Bank and pattern travel as one number counted from 0, sixteen patterns to a bank: bank 2,
    // pattern 5 gives 1 * 16 + 4 = 20. The range is 0 to 63. An answer other than 1 is taken to
    // mean that the plug-in does not know the request.
    if (host.vendorSpecific (kExportStart, (bank - 1) * 16 + (pattern - 1), (void*) path.toRawUTF8()) != 1)
        return fail ("The plug-in offers no audio export");

    // The host goes on as a host does: blocks (silent while the export runs)
    // and idle calls, until the export says it has ended.
    const auto started = juce::Time::getMillisecondCounterHiRes();
    auto lastReport = started;
    // Makes the stop request go out once, although the loop sees the signal's flag on each later
    // turn too.
    bool stopSent = false;
    int progress = 0;
    while (true)
    {
        host.process ({}, block);
        host.idle();
        progress = (int) host.vendorSpecific (kExportProgress, 0, nullptr);
        // The sign carries the outcome: plus the full scale or more means the file is finished,
        // minus the full scale or less that the export failed or was stopped. Values in between
        // keep the loop going.
        if (progress >= kProgressScale || progress <= -kProgressScale)
            break;
        if (stopRequested.load() && ! stopSent)
        {
            // The start request with index -1 asks the plug-in to stop. The loop does not end here
            // but waits for the plug-in to report its end, so that it is not closed while the
            // export is still at work.
            host.vendorSpecific (kExportStart, -1, nullptr);
            stopSent = true;
        }
        const auto now = juce::Time::getMillisecondCounterHiRes();
        if (now - lastReport >= 1000.0)
        {
            lastReport = now;
            // Divided by ten to give a percentage: a progress of 450 prints as 45%.
            std::fprintf (stderr, "Exporting: %3d%%\n", progress / 10);
            std::fflush (stderr);
        }
        // Without this pause the loop would keep a core busy with silent blocks and take time from
        // the export.
        juce::Thread::sleep (1);
    }
    host.close();
    // Decided by the plug-in's last answer and not by stopSent alone: when a stop comes too late
    // and the export finishes all the same, it counts as written and the exit code is 0.
    if (progress < 0)
    {
        fail (stopSent ? juce::String ("The export was stopped; no file was written")
                       : "The export failed; no file was written (the plug-in's log says why)");
        return stopSent ? 128 + (int) stopSignal : exitFailed;
    }
    printLine ("Wrote " + out.getFullPathName() + ": bank " + juce::String (bank) + ", pattern " + juce::String (pattern)
               + " at " + juce::String (rate, 0) + " Hz, in "
               + juce::String ((juce::Time::getMillisecondCounterHiRes() - started) / 1000.0, 1) + " s");
    return exitOk;
}

// Restores the saved state in a loaded plug-in and hands it a pattern file
// request; the plug-in's answer, with its text in `result`.
int runPatternFile (const Options& options, int command)
{
    // Carries the whole job in one structure: the command, the pattern, the map and the path go
    // in, and the plug-in's text comes back in the same structure.
    KRMPatternFileRequest request;
    request.command = command;
    // Counted from 0 for the plug-in, so "--bank 3" becomes 2. An option not given turns the
    // fallback 0 into -1, which leaves the choice to the restored state. The pattern works the
    // same way.
    request.bank = options.integer ("--bank", 0, 1, 4) - 1;
    request.pattern = options.integer ("--pattern", 0, 1, 16) - 1;
    const auto map = options.get ("--map");
    if (options.has ("--map") && map != "kelvo" && map != "gm" && map != "addictive")
        throw UsageError { "--map must be kelvo, gm or addictive" };
    // As with the bank, -1 stands for "not given" and keeps the state's own map. export-midi has
    // no --map among its options, so there it is -1 throughout.
    request.model = ! options.has ("--map") ? -1 : map == "kelvo" ? 0 : map == "gm" ? 1 : 2;

    const auto stateFile = fileArgument (options.require ("--state"));
    const auto out = fileArgument (options.require ("--out"));
    // The one path the plug-in gets: the MIDI file to read for an import, the file to write for an
    // export.
    const auto source = command == KRMPatternFileRequest::kImportMidi ? fileArgument (options.require ("--midi")) : out;
    juce::String error;
    juce::MemoryBlock state;
    if (! stateFile.existsAsFile() || ! stateFile.loadFileAsData (state))
        return fail ("Cannot read state file \"" + stateFile.getFullPathName() + "\"");
    if (! checkWritable (out, error))
        return fail (error);
    // The byte count leaves out the closing zero, so a path exactly as long as the buffer is
    // already too long. Without this test copyToUTF8 would cut the path short and the plug-in
    // would work on a different file name. Bytes are counted, not characters, as an accented
    // letter takes more than one.
    if (source.getFullPathName().getNumBytesAsUTF8() >= (size_t) KRMPatternFileRequest::kPathBytes)
        return fail ("The path \"" + source.getFullPathName() + "\" is too long");
    source.getFullPathName().copyToUTF8 (request.path, sizeof (request.path));

    VstHost host;
    if (! loadPlugin (host, options, 44100.0, 512, error))
        return fail (error);
    // The state has to be in place before the request, which works on the project the plug-in
    // holds at that moment. The result of settle is not looked at: after at most the settle time
    // the request is made anyway.
    host.setChunk (state);
    host.idle();
    host.settle (kSettleSeconds);
    // Three outcomes: 0 when the request is not known to the plug-in, 1 when it was carried out,
    // and anything else for a refusal whose reason is in the result text.
    const auto answer = host.vendorSpecific (KRMPatternFileRequest::kIndex, 0, &request);
    // strnlen keeps the read inside the buffer even if the text fills it without a closing zero.
    const auto result = juce::String::fromUTF8 (request.result, (int) strnlen (request.result, sizeof (request.result)));
    if (answer == 0)
        return fail ("The plug-in does not take pattern file requests");
    if (answer != 1)
        return fail (result);

    // An import changes only the project inside the plug-in, so the host has to fetch the state
    // and write it out. For an export the plug-in has written the file itself. As the old state
    // was read into memory at the start, --out may be the same file as --state.
    if (command == KRMPatternFileRequest::kImportMidi)
    {
        juce::MemoryBlock saved;
        if (! host.getChunk (saved))
            return fail ("The plug-in keeps no state chunk");
        if (! files::writeAtomically (out, saved.getData(), saved.getSize(), error))
            return fail (error);
        printLine ("Imported " + source.getFullPathName() + "; wrote the state to " + out.getFullPathName());
    }
    else
    {
        printLine ("Wrote " + result);
    }
    host.close();
    return exitOk;
}

// Only reads the options and prints; runPluginBench loads the plug-in and measures. No VstHost is
// made here, as one would already have loaded the library and upset the figures for the first
// instance.
int runBench (const Options& options)
{
    BenchSettings settings;
    settings.plugin = fileArgument (options.require ("--plugin"));
    settings.seconds = options.number ("--seconds", 60.0, 0.1, 3600.0);
    settings.sampleRate = options.number ("--rate", 44100.0, 8000.0, 384000.0);
    settings.blockSize = options.integer ("--block", 512, 1, 16384);
    settings.tempo = options.number ("--tempo", 120.0, kMinTempo, kMaxTempo);
    settings.instances = options.integer ("--instances", 2, 1, 64);

    BenchResult r;
    juce::String error;
    if (! runPluginBench (settings, r, error))
        return fail (error);
    printLine ("Instance creation: " + juce::String (r.firstCreationMs, 1) + " ms for the first (library loaded), "
               + juce::String (r.laterCreationMs, 1) + " ms for a later one");
    printLine ("Resident memory: " + juce::String (r.firstInstanceMb, 1) + " MB for the library and the first instance, "
               + juce::String (r.memoryPerInstanceMb, 1) + " MB per later instance");
    // Seconds of CPU per second of audio are shown as milliseconds: 0.02 prints as 20.00 ms.
    printLine ("Dense pattern, " + juce::String (settings.seconds, 1) + " s of audio at " + juce::String (settings.sampleRate, 0)
               + " Hz in blocks of " + juce::String (settings.blockSize) + ": "
               + juce::String (1000.0 * r.cpuSecondsPerAudioSecond, 2) + " ms CPU per second of audio ("
               + juce::String (r.realTimeFactor, 1) + "x real time on one core)");
    printLine ("Main pair peak: " + juce::String (r.peak, 3) + (r.finite ? "" : " (NOT FINITE)"));
    // Output that is not finite makes the command fail even though all figures were printed, so a
    // script notices it without reading the text.
    return r.finite ? exitOk : exitFailed;
}
// Built from the same table of pages the editor requests use, so the error message lists a new
// page without a change here.
juce::String editorPageNames()
{
    juce::StringArray names;
    for (const auto& page : editorrequest::kEditorPages)
        names.add (page.name);
    return names.joinIntoString (", ");
}

int runSnapshot (const Options& options)
{
    SnapshotSettings settings;
    settings.plugin = fileArgument (options.require ("--plugin"));
    settings.out = fileArgument (options.require ("--out"));
    settings.page = options.get ("--page");
    settings.sampleRate = options.number ("--rate", 44100.0, 8000.0, 384000.0);
    // Checked before an X window or the plug-in is opened. Without --page the name is empty and
    // the test is skipped; the editor is then shown as it opens.
    if (options.has ("--page") && editorrequest::viewRequestOfPage (settings.page.toRawUTF8()) < 0)
        throw UsageError { "--page must be one of: " + editorPageNames() };
    juce::String error;
    if (! checkWritable (settings.out, error))
        return fail (error);

    SnapshotResult r;
    if (! takeSnapshot (settings, r, error))
        return fail (error);
    // A picture that keeps changing, for example because something in it is animated, is still
    // written and counts as success; only this warning tells the difference.
    if (! r.settled)
        std::fputs ("krm-host: the editor's picture was still changing; wrote the last one\n", stderr);
    printLine ("Wrote " + settings.out.getFullPathName() + ": the editor, " + juce::String (r.width) + "x"
               + juce::String (r.height) + (settings.page.isNotEmpty() ? ", page " + settings.page : juce::String())
               + ", on display " + r.display + ", first drawn " + juce::String (juce::roundToInt (r.msToFirstPaint))
               + " ms after it was asked for");
    return exitOk;
}

// Checks the options and prints what the function of the same name in the host namespace measured.
int runEditorBench (const Options& options)
{
    EditorBenchSettings settings;
    settings.plugin = fileArgument (options.require ("--plugin"));
    settings.opens = options.integer ("--opens", 10, 1, 1000);
    settings.idleSeconds = options.number ("--seconds", 10.0, 0.5, 3600.0);
    settings.sampleRate = options.number ("--rate", 44100.0, 8000.0, 384000.0);

    EditorBenchResult r;
    juce::String error;
    // The host:: prefix names the measuring function and sets it apart from this one, which has
    // the same name but takes the options.
    if (! host::runEditorBench (settings, r, error))
        return fail (error);
    printLine ("Editor open: " + juce::String (r.firstOpenMs, 1) + " ms the first time, "
               + juce::String (r.laterOpenMs, 1) + " ms a later time (effEditGetRect until it has drawn)");
    printLine ("Resident memory: " + juce::String (r.residentMb, 1) + " MB added by the open editor, "
               + juce::String (r.residentAfterOpensMb, 1) + " MB still added after " + juce::String (settings.opens)
               + " opens and the last close");
    printLine ("Open idle editor: " + juce::String (r.messageCpuPercent, 2) + " % of one core on the message thread over "
               + juce::String (settings.idleSeconds, 1) + " s, " + juce::String ((juce::int64) r.audioBlocks)
               + " audio blocks rendered meanwhile" + (r.finite ? "" : " (NOT FINITE)"));
    // As with bench, audio that was not finite gives exit code 1 after the figures have been
    // printed.
    return r.finite ? exitOk : exitFailed;
}
} // namespace

// Picks the subcommand from the first argument and gives the rest to Options together with the
// names that subcommand accepts. Each run function returns the process's exit code, and a
// UsageError thrown anywhere below ends in the one handler at the bottom.
int main (int argc, char** argv)
{
    juce::StringArray args;
    // The program's own name is skipped, so args[0] is the subcommand and Options starts reading
    // at index 1.
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    if (args.isEmpty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help")
    {
        // Help that was asked for is a result and goes to stdout with code 0; a bare call without
        // arguments is a mistake and gets the same text on stderr with code 2.
        std::fputs (usage, args.isEmpty() ? stderr : stdout);
        return args.isEmpty() ? exitUsage : exitOk;
    }

    const auto command = args[0];
    // Done before any plug-in is loaded, so that a signal during loading is already remembered and
    // not lost.
    installStopHandlers();
    try
    {
        // A new option has to be added to its subcommand's list here as well as read in the run
        // function; without the entry, Options refuses it as unknown.
        if (command == "info")
            return runInfo (Options (args, 1, { "--plugin" }, {}, {}));
        if (command == "params")
            return runParams (Options (args, 1, { "--plugin" }, {}, {}));
        if (command == "make-demo")
            return runMakeDemo (Options (args, 1, { "--out" }, {}, {}));
        if (command == "import-midi")
            return runPatternFile (Options (args, 1, { "--plugin", "--state", "--midi", "--bank", "--pattern", "--map", "--out" }, {}, {}),
                                   KRMPatternFileRequest::kImportMidi);
        if (command == "export-midi")
            return runPatternFile (Options (args, 1, { "--plugin", "--state", "--bank", "--pattern", "--out" }, {}, {}),
                                   KRMPatternFileRequest::kExportMidi);
        if (command == "bench")
            return runBench (Options (args, 1, { "--plugin", "--seconds", "--rate", "--block", "--tempo", "--instances" }, {}, {}));
        if (command == "snapshot")
            return runSnapshot (Options (args, 1, { "--plugin", "--page", "--rate", "--out" }, {}, {}));
        if (command == "editor-bench")
            return runEditorBench (Options (args, 1, { "--plugin", "--opens", "--seconds", "--rate" }, {}, {}));
        if (command == "export")
            return runExport (Options (args, 1, { "--plugin", "--bank", "--pattern", "--tempo", "--rate", "--block", "--out" },
                                       {}, { "--param" }));
        if (command == "render")
            return runRender (Options (args, 1,
                                       { "--plugin", "--midi", "--notes", "--tempo", "--seconds", "--bars", "--rate",
                                         "--block", "--blocks", "--channels", "--position", "--loop", "--out",
                                         "--save-chunk", "--load-chunk", "--midi-out", "--idle" },
                                       { "--stopped", "--no-ready-question" }, { "--param", "--param-at" }));
        // Thrown inside the try block so that an unknown command gets the same message, usage text
        // and exit code as a wrong option.
        throw UsageError { "Unknown command \"" + command + "\"" };
    }
    catch (const UsageError& e)
    {
        // By the time this runs, a VstHost that was in use has been destroyed as the exception
        // left its function.
        std::fputs (("krm-host: " + e.message + "\n\n" + usage).toRawUTF8(), stderr);
        return exitUsage;
    }
}
