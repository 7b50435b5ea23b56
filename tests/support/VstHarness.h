// Plug-in-level test harness: drives the built KRMVst through the krm-host
// binary, as a real host would load it, in a child process (a crash or a hang
// of the plug-in fails the test instead of taking the test run down).
//
// Use from tests/vst/ (test_vst gets KRM_VST_PATH and KRM_HOST_PATH):
//
//     auto vst = VELTRUM::test::makeVstHarness();
//
//     // Render: the harness adds --plugin, --out and --midi-out; pass any other
//     // render option of krm-host (--notes, --midi, --tempo, --seconds, --bars,
//     // --rate, --block, --blocks, --channels, --position, --loop, --stopped,
//     // --param I=V, --param-at B:I=V, --load-chunk, --save-chunk).
//     auto r = vst.render ({ "--notes", "0:60:100:0.5", "--seconds", "1", "--channels", "34" });
//     ASSERT_TRUE (r.ok()) << r.run.describe();
//     r.audio        // juce::AudioBuffer<float>, channels x samples as written
//     r.sampleRate
//     r.midiOut      // MIDI the plug-in sent: sample positions from the first sample
//
//     // Scan and parameters:
//     auto info = vst.info();            // "Unique ID" -> "VeKo (0x56654b6f)", "Outputs" -> "34", ...
//     auto params = vst.params();        // index, name, normalised value, text, label
//
//     // Anything else: run krm-host with exactly these arguments.
//     auto run = vst.run ({ "render", "--plugin", "/missing.so", "--out", "x.wav" });
//     run.exitCode, run.out (stdout), run.err (stderr)
//
//     // Files of a test go here (removed at the end of the test run):
//     auto f = vst.tempFile ("state.chunk");
//
// krm-host runs with XDG_CONFIG_HOME and XDG_DATA_HOME in this run's temporary
// folder (one settings folder shared by the run's renders), unless the test has
// already pointed them somewhere inside that folder itself; the plug-in never
// touches the user's own settings.
//
// Only krm_platform, krm_juce and POSIX are used, so this can sit in the
// support library every test executable links.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>
#include <cstdint>
#include <map>
#include <vector>

namespace VELTRUM
{
namespace test
{
// The outcome of one run of krm-host.
struct HostRun
{
    int exitCode = -1;        // the process's exit status; 128 + signal when it was killed or crashed
    bool crashed = false;     // ended by a signal
    bool timedOut = false;    // killed after the timeout
    juce::String out, err;    // what it wrote to stdout and stderr

    bool ok() const noexcept { return exitCode == 0 && ! crashed && ! timedOut; }
    // For test messages: the exit status and both outputs.
    juce::String describe() const;
};

// One message the plug-in sent to the host.
struct MidiOutEvent
{
    int64_t sample = 0;
    std::vector<uint8_t> bytes;
};

// One host parameter as krm-host params lists it.
struct ParamRow
{
    int index = 0;
    juce::String name;
    float value = 0.0f;
    juce::String text, label;
};

// The outcome of a render: the run, and the WAV file and MIDI output read back.
struct RenderOutput
{
    HostRun run;
    bool wavRead = false;
    juce::AudioBuffer<float> audio;
    double sampleRate = 0.0;
    std::vector<MidiOutEvent> midiOut;

    bool ok() const noexcept { return run.ok() && wavRead; }
};

class VstHarness
{
public:
    VstHarness (juce::File hostBinary, juce::File plugin);

    const juce::File& hostBinary() const noexcept { return host; }
    const juce::File& plugin() const noexcept { return pluginFile; }

    // Runs krm-host with these arguments; killed after timeoutMs. With
    // interruptOnError it gets SIGINT (as from Ctrl-C) once its stderr holds that text.
    HostRun run (const juce::StringArray& args, int timeoutMs = 300000, const juce::String& interruptOnError = {}) const;

    // `krm-host info` as key/value pairs ("Outputs" -> "34"); empty when it failed.
    std::map<juce::String, juce::String> info() const;

    // `krm-host params`; empty when it failed.
    std::vector<ParamRow> params() const;

    // `krm-host render` with these extra arguments, to a WAV file and a MIDI
    // output list in the temporary folder, both read back (and then deleted).
    RenderOutput render (const juce::StringArray& renderArgs, int timeoutMs = 300000) const;

    // A new file name (not created) in this run's temporary folder.
    juce::File tempFile (const juce::String& name) const;

private:
    juce::File host, pluginFile;
};

// Reads a WAV file whole. False when it is missing or unreadable.
bool readWavFile (const juce::File& file, juce::AudioBuffer<float>& audio, double& sampleRate);

// True when every sample is a finite number.
bool allFinite (const juce::AudioBuffer<float>& audio);

// Parses krm-host's MIDI output list ("sample<TAB>hex bytes" per line).
std::vector<MidiOutEvent> parseMidiOutList (const juce::String& text);

#if defined(KRM_VST_PATH) && defined(KRM_HOST_PATH)
// The harness on the KRMVst and krm-host of this build.
inline VstHarness makeVstHarness()
{
    return VstHarness (juce::File (KRM_HOST_PATH), juce::File (KRM_VST_PATH));
}
#endif

} // namespace test
} // namespace VELTRUM
