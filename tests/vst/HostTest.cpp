// The built plug-in as a host sees it: its entry point and scan data, renders
// through krm-host, the host's errors, state chunks and the shipped demo groove.
#include "support/VstHarness.h"

#include "platform/Platform.h"

#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>
#include <algorithm>
#include <functional>
#include <set>
#include <vector>

using VELTRUM::test::makeVstHarness;

namespace
{
// Climbs two levels from the test data folder, so KRM_TEST_DATA_DIR must name a folder exactly two
// below the root of the tree. Moving the data folder to another depth breaks each path built from
// here.
juce::File sourceTree()
{
    return juce::File (KRM_TEST_DATA_DIR).getParentDirectory().getParentDirectory();
}

// Only builds the path and checks nothing; a test that needs the file to be there must assert that
// itself.
juce::File demoGroove()
{
    return sourceTree().getChildFile ("demo/demo-groove.mid");
}

// A file that cannot be read gives an empty vector and a recorded failure, not an exception. Two
// unreadable files would therefore compare equal, but the test has already failed by then.
std::vector<uint8_t> bytesOf (const juce::File& f)
{
    juce::MemoryBlock data;
    EXPECT_TRUE (f.loadFileAsData (data)) << f.getFullPathName();
    const auto* p = static_cast<const uint8_t*> (data.getData());
    // An empty block can hand out a null pointer, which must not go into the range constructor.
    return p != nullptr ? std::vector<uint8_t> (p, p + data.getSize()) : std::vector<uint8_t>();
}

// The harness is a temporary and is gone before the caller uses the path, so this relies on the
// file outliving the harness that named it. A second call with the same name replaces the text.
juce::File writeFile (const juce::String& name, const juce::String& text)
{
    auto f = makeVstHarness().tempFile (name);
    EXPECT_TRUE (f.replaceWithText (text));
    return f;
}

// A one-track MIDI file at 96 ticks per quarter: a tempo meta (microseconds per
// quarter) and one note starting at the given tick.
juce::File writeMidi (const juce::String& name, int microsecondsPerQuarter, int noteTick)
{
    juce::MidiMessageSequence track;
    auto tempo = juce::MidiMessage::tempoMetaEvent (microsecondsPerQuarter);
    tempo.setTimeStamp (0);
    track.addEvent (tempo);
    // addEvent adds its second argument to the message's own time stamp, which is 0 here, so the
    // note starts at noteTick. It ends 48 ticks later, half a quarter note.
    track.addEvent (juce::MidiMessage::noteOn (10, 36, (juce::uint8) 100), noteTick);
    track.addEvent (juce::MidiMessage::noteOff (10, 36), noteTick + 48);
    juce::MidiFile midi;
    // With 96 ticks per quarter, a tick falls at tick / 96 * microsecondsPerQuarter / 1,000,000
    // seconds. Tick 6704640 at 500000 is 69840 quarters, or 34920 s, which is 9.7 hours.
    midi.setTicksPerQuarterNote (96);
    midi.addTrack (track);
    auto f = makeVstHarness().tempFile (name);
    // FileOutputStream appends to a file that exists, so a leftover from an earlier run would stay
    // in front of the new header.
    f.deleteFile();
    juce::FileOutputStream out (f);
    // The stream is flushed and closed when it goes out of scope, before the caller can hand the
    // path to the host.
    EXPECT_TRUE (out.openedOk() && midi.writeTo (out, 1));
    return f;
}
} // namespace

//==============================================================================
TEST (VstScan, LibraryExportsTheEntryPoint)
{
    VELTRUM::platform::DynamicLibrary library;
    juce::String error;
    // Stops here on failure, with the loader's message, since a symbol lookup means nothing
    // without a loaded library.
    ASSERT_TRUE (library.open (KRM_VST_PATH, error)) << error;
    EXPECT_NE (library.findSymbol ("VSTPluginMain"), nullptr);
}

TEST (VstScan, ShowsTheInstrumentsIdentityAndLayout)
{
    const auto info = makeVstHarness().info();
    ASSERT_FALSE (info.empty()) << "krm-host info failed";

    // The text and the number are the same four bytes: V is 0x56, e is 0x65, K is 0x4b and o is
    // 0x6f. Hosts find a plug-in again by this ID when they open a saved project, so a change
    // would orphan existing sessions.
    EXPECT_EQ (info.at ("Unique ID"), "VeKo (0x56654b6f)");
    EXPECT_EQ (info.at ("Version"), "0x10000");
    EXPECT_EQ (info.at ("VST version"), "2400");
    EXPECT_EQ (info.at ("Inputs"), "2");
    // The render case with all outputs and the TooManyChannels error case hold the same number;
    // change all three together.
    EXPECT_EQ (info.at ("Outputs"), "34");

    // Cuts off whatever follows the first bracket and splits the rest at white space, so the
    // checks below match whole words and not parts of a longer flag name.
    const auto flags = juce::StringArray::fromTokens (info.at ("Flags").upToFirstOccurrenceOf ("(", false, false), true);
    EXPECT_TRUE (flags.contains ("synth"));
    EXPECT_TRUE (flags.contains ("chunks"));
    EXPECT_TRUE (flags.contains ("replacing"));

    // After effOpen the editor flag says whether the processor has an editor;
    // when it is set, asking for the editor's size must give a real window.
    const auto editor = info.at ("Editor");
    if (flags.contains ("editor"))
    {
        // Must hold before the numbers are read: getIntValue gives 0 for text without leading
        // digits, which would hide what the host really printed. A size such as "800x600" passes
        // and splits into 800 and 600.
        ASSERT_TRUE (editor.containsOnly ("0123456789x") && editor.contains ("x")) << editor;
        EXPECT_GT (editor.upToFirstOccurrenceOf ("x", false, false).getIntValue(), 0);
        EXPECT_GT (editor.fromFirstOccurrenceOf ("x", false, false).getIntValue(), 0);
    }
    else
    {
        EXPECT_EQ (editor, "none");
    }
}

TEST (VstScan, ListsEveryParameterWithANameAndAValueInRange)
{
    const auto vst = makeVstHarness();
    // The count comes from the info output and the list from a separate query, so the test also
    // checks that the two agree.
    const auto count = vst.info().at ("Parameters").getIntValue();
    const auto params = vst.params();

    // Must stop the test on a mismatch, because the loop indexes the list by the reported count
    // and would run past its end if the list were shorter.
    ASSERT_EQ ((int) params.size(), count);
    for (int i = 0; i < count; ++i)
    {
        // The position in the list has to equal the index, which rules out gaps, duplicates and a
        // changed order.
        EXPECT_EQ (params[(size_t) i].index, i);
        EXPECT_TRUE (params[(size_t) i].name.isNotEmpty()) << "parameter " << i;
        EXPECT_GE (params[(size_t) i].value, 0.0f) << "parameter " << i;
        EXPECT_LE (params[(size_t) i].value, 1.0f) << "parameter " << i;
    }
}

//==============================================================================
struct RenderCase
{
    // Becomes the last part of the test's name, so it has to be unique in the list and made of
    // letters, digits and underscores.
    const char* name;
    // Holds only the options that matter to the case. Unlike the error cases it names neither
    // plug-in nor output file, which is left to the harness's render().
    juce::StringArray args;
    int channels;
    double rate;
    // The exact length per channel, rate times seconds: 48000 * 0.5 = 24000, or 44100 * 0.1 =
    // 4410. Block sizes must not change it.
    int samples;
};

// GoogleTest finds this by argument type, so it has to stay in the namespace of RenderCase;
// without it a failure would show the struct as raw bytes.
void PrintTo (const RenderCase& c, std::ostream* os)
{
    *os << c.name;
}

class VstRender : public ::testing::TestWithParam<RenderCase>
{
};

TEST_P (VstRender, WritesTheRightLengthAndChannelsOfFiniteSamples)
{
    const auto& c = GetParam();
    const auto r = makeVstHarness().render (c.args);

    // Both assertions come first because the audio below is only meaningful after a successful run
    // whose WAV could be read back.
    ASSERT_TRUE (r.run.ok()) << r.run.describe();
    ASSERT_TRUE (r.wavRead);
    EXPECT_EQ (r.audio.getNumChannels(), c.channels);
    EXPECT_EQ (r.audio.getNumSamples(), c.samples);
    // An exact comparison is fine here, as whole-number rates have an exact double value.
    EXPECT_EQ (r.sampleRate, c.rate);
    EXPECT_TRUE (VELTRUM::test::allFinite (r.audio));
}

// GoogleTest builds this list while it registers the tests, before one of them runs, so
// late-asked.mid is written even when its case is filtered out. The lengths follow from the tempo:
// two bars at 90 BPM are 8 beats of 2/3 s, and 16/3 s * 44100 = 235200 samples; the demo's 4 s
// plus a 2 s bar give 6 * 44100 = 264600.
INSTANTIATE_TEST_SUITE_P (
    Cases, VstRender,
    ::testing::Values (
        RenderCase { "MainPairOneSecond", { "--seconds", "1" }, 2, 44100.0, 44100 },
        RenderCase { "AllOutputsUnevenBlocks",
                     { "--channels", "34", "--blocks", "1,31,33,7,4096", "--rate", "48000", "--seconds", "0.5",
                       "--notes", "0:60:100:0.25,0.5:61:80:0.25,0.75:75:127:0.1" },
                     34, 48000.0, 24000 },
        RenderCase { "SingleSampleBlocks", { "--block", "1", "--seconds", "0.1", "--notes", "0:62:90:0.05" }, 2, 44100.0, 4410 },
        // Two bars of 4/4 at 90 BPM: 16/3 s.
        RenderCase { "BarsAtTheTempo", { "--bars", "2", "--tempo", "90", "--stopped" }, 2, 44100.0, 235200 },
        // A file whose only note lies 9.7 hours in, rendered for the second that --seconds asks for.
        RenderCase { "LongMidiFileForTheSecondsAskedFor",
                     { "--midi", writeMidi ("late-asked.mid", 500000, 6704640).getFullPathName(), "--seconds", "1" },
                     2, 44100.0, 44100 },
        // The demo's two bars at its own 120 BPM, rounded up to whole bars plus one bar: 6 s.
        RenderCase { "DemoGrooveDefaultLength", { "--midi", demoGroove().getFullPathName() }, 2, 44100.0, 264600 }),
    [] (const ::testing::TestParamInfo<RenderCase>& i) { return std::string (i.param.name); });

//==============================================================================
struct ErrorCase
{
    const char* name;
    // A function and not a finished list, because the output path is known only inside the running
    // test. Input files that a case needs are also written only then.
    std::function<juce::StringArray (const juce::File& out)> args;
    // In these cases 2 means that an option's text was rejected, and 1 that the command line could
    // be read but a file, the plug-in or the requested render was refused.
    int exitCode;
    // Looked for as a part of the error output, so a case can leave out text that varies, such as
    // a temporary path.
    const char* message;
};

void PrintTo (const ErrorCase& c, std::ostream* os)
{
    *os << c.name;
}

class VstHostErrors : public ::testing::TestWithParam<ErrorCase>
{
};

// Each bad input stops the host before it renders, with a message that names
// the problem, and leaves an existing output file as it was.
TEST_P (VstHostErrors, StopWithAClearMessageAndKeepTheOldOutput)
{
    const auto& c = GetParam();
    const auto vst = makeVstHarness();
    const auto out = vst.tempFile ("kept.wav");
    ASSERT_TRUE (out.replaceWithText ("old contents"));

    // Uses run() and not render(), since each case brings its whole command line, including its
    // own plug-in path.
    const auto r = vst.run (c.args (out), 120000);

    EXPECT_EQ (r.exitCode, c.exitCode) << r.describe();
    EXPECT_FALSE (r.crashed) << r.describe();
    EXPECT_TRUE (r.err.contains (c.message)) << r.describe();
    // Fails if the host opens or truncates the output before it has finished checking its input.
    EXPECT_EQ (out.loadFileAsString(), "old contents");
}

INSTANTIATE_TEST_SUITE_P (
    Cases, VstHostErrors,
    ::testing::Values (
        ErrorCase { "MissingPlugin",
                    [] (const juce::File& out) {
                        return juce::StringArray { "render", "--plugin", "/nonexistent/KRMVst.so", "--out", out.getFullPathName() };
                    },
                    1, "Plug-in not found: /nonexistent/KRMVst.so" },
        ErrorCase { "PluginThatIsNoLibrary",
                    [] (const juce::File& out) {
                        // The file exists, so the host gets past its "not found" check and has to
                        // report the failed load instead.
                        return juce::StringArray { "render", "--plugin", writeFile ("fake.so", "not a library").getFullPathName(),
                                                   "--out", out.getFullPathName() };
                    },
                    1, "Cannot load" },
        ErrorCase { "BadMidiFile",
                    [] (const juce::File& out) {
                        // The text starts with MThd, the tag that opens a real MIDI file, so a
                        // look at the first four bytes is not enough to reject it.
                        return juce::StringArray { "render", "--plugin", KRM_VST_PATH, "--out", out.getFullPathName(), "--midi",
                                                   writeFile ("bad.mid", "MThd this is no MIDI file").getFullPathName() };
                    },
                    1, "Not a valid MIDI file" },
        ErrorCase { "MissingMidiFile",
                    [] (const juce::File& out) {
                        return juce::StringArray { "render", "--plugin", KRM_VST_PATH, "--out", out.getFullPathName(),
                                                   "--midi", "/nonexistent/groove.mid" };
                    },
                    1, "MIDI file not found" },
        ErrorCase { "MissingChunkFile",
                    [] (const juce::File& out) {
                        return juce::StringArray { "render", "--plugin", KRM_VST_PATH, "--out", out.getFullPathName(),
                                                   "--load-chunk", "/nonexistent/state.chunk" };
                    },
                    1, "Cannot read chunk file" },
        // A folder below a regular file cannot exist, whoever runs the test.
        ErrorCase { "UnwritableWav",
                    [] (const juce::File& out) {
                        return juce::StringArray { "render", "--plugin", KRM_VST_PATH,
                                                   "--out", out.getChildFile ("x.wav").getFullPathName() };
                    },
                    1, "Cannot write" },
        ErrorCase { "UnwritableChunk",
                    [] (const juce::File& out) {
                        // The WAV path is good here and only the chunk path is bad, so the host
                        // has to notice the second before it replaces the first.
                        return juce::StringArray { "render", "--plugin", KRM_VST_PATH, "--out", out.getFullPathName(),
                                                   "--save-chunk", out.getChildFile ("state.chunk").getFullPathName() };
                    },
                    1, "Cannot write" },
        ErrorCase { "BadNoteList",
                    [] (const juce::File& out) {
                        // The first note is valid and the second has note number 200, above MIDI's
                        // limit of 127. The message must quote the bad entry alone, not the whole
                        // list.
                        return juce::StringArray { "render", "--plugin", KRM_VST_PATH, "--out", out.getFullPathName(),
                                                   "--notes", "0:60:100:0.5,1:200:100:0.5" };
                    },
                    2, "Bad note \"1:200:100:0.5\"" },
        ErrorCase { "TooManyChannels",
                    [] (const juce::File& out) {
                        return juce::StringArray { "render", "--plugin", KRM_VST_PATH, "--out", out.getFullPathName(),
                                                   "--channels", "35" };
                    },
                    1, "only 34 outputs" },
        // 1 microsecond per quarter note would be 60,000,000 BPM.
        ErrorCase { "MidiFileTempoOutOfRange",
                    [] (const juce::File& out) {
                        return juce::StringArray { "render", "--plugin", KRM_VST_PATH, "--out", out.getFullPathName(),
                                                   "--midi", writeMidi ("fast.mid", 1, 0).getFullPathName() };
                    },
                    1, "tempo of 60000000 BPM is outside 10-999 BPM" },
        // One note at the largest tick a file can hold: 16 days at 120 BPM.
        ErrorCase { "MidiFileTooLongToRender",
                    [] (const juce::File& out) {
                        // 0x0fffff00 is 268435200 ticks, or 2796200 quarters and 1398100 s. The
                        // note-off 48 ticks later still fits below 0x0fffffff, the most a MIDI
                        // variable-length time can hold.
                        return juce::StringArray { "render", "--plugin", KRM_VST_PATH, "--out", out.getFullPathName(),
                                                   "--midi", writeMidi ("far.mid", 500000, 0x0fffff00).getFullPathName() };
                    },
                    1, "a render longer than one hour is made only when --seconds or --bars asks for it" },
        // One note 9.7 hours in, in a file of a few bytes: 12 GB of audio unless asked for.
        ErrorCase { "MidiFileLongerThanAnHour",
                    [] (const juce::File& out) {
                        // The same music as in LongMidiFileForTheSecondsAskedFor, which renders
                        // because --seconds is given; only the missing option makes this one an
                        // error.
                        return juce::StringArray { "render", "--plugin", KRM_VST_PATH, "--out", out.getFullPathName(),
                                                   "--midi", writeMidi ("late.mid", 500000, 6704640).getFullPathName() };
                    },
                    1, "would make the render last 9.7 hours; a render longer than one hour is made only when --seconds or --bars asks for it" },
        ErrorCase { "BarsTooLongToRender",
                    [] (const juce::File& out) {
                        // 100000 bars of 4 beats at 6 s each are 2,400,000 s, about 667 hours. The
                        // length is asked for explicitly, so the one-hour rule does not apply and
                        // the 24-hour limit has to catch it.
                        return juce::StringArray { "render", "--plugin", KRM_VST_PATH, "--out", out.getFullPathName(),
                                                   "--bars", "100000", "--tempo", "10" };
                    },
                    1, "the longest render is 24 hours" },
        ErrorCase { "LoopBackwards",
                    [] (const juce::File& out) {
                        return juce::StringArray { "render", "--plugin", KRM_VST_PATH, "--out", out.getFullPathName(),
                                                   "--loop", "4:8" };
                    },
                    2, "Bad --loop \"4:8\"" },
        ErrorCase { "AutomationWithoutABeat",
                    [] (const juce::File& out) {
                        return juce::StringArray { "render", "--plugin", KRM_VST_PATH, "--out", out.getFullPathName(),
                                                   "--param-at", "2=0.5" };
                    },
                    2, "Bad --param-at \"2=0.5\"" },
        ErrorCase { "UnknownOption",
                    [] (const juce::File& out) {
                        return juce::StringArray { "render", "--plugin", KRM_VST_PATH, "--out", out.getFullPathName(), "--loud" };
                    },
                    2, "Unknown option \"--loud\"" }),
    [] (const ::testing::TestParamInfo<ErrorCase>& i) { return std::string (i.param.name); });

// Ctrl-C during a render stops it, leaves no partial output beside the old file
// and keeps the old file as it was.
TEST (VstHostInterrupt, StopsAndLeavesNoPartialOutput)
{
    const auto vst = makeVstHarness();
    // A folder of its own, so that the listing at the end shows nothing but what this render left
    // behind.
    const auto folder = vst.tempFile ("interrupted");
    ASSERT_TRUE (folder.createDirectory());
    const auto out = folder.getChildFile ("long.wav");
    ASSERT_TRUE (out.replaceWithText ("old contents"));

    // An hour of audio keeps the host busy long enough for the interrupt to land in the middle of
    // the render.
    const auto r = vst.run ({ "render", "--plugin", KRM_VST_PATH, "--out", out.getFullPathName(), "--seconds", "3600" },
                            120000, "Rendering:");

    EXPECT_FALSE (r.timedOut) << r.describe();
    EXPECT_FALSE (r.crashed) << "the host must stop by itself and tidy up: " << r.describe();
    // 130 is 128 plus 2, the number of SIGINT, as shells report it. Together with the crash check
    // it shows that the host caught the signal and exited by itself.
    EXPECT_EQ (r.exitCode, 130) << r.describe();
    EXPECT_TRUE (r.err.contains ("interrupted")) << r.describe();
    EXPECT_EQ (out.loadFileAsString(), "old contents");
    // Listed twice, without and with hidden files, so that a partial output under a hidden name is
    // caught too. The one entry expected in both is long.wav.
    const auto left = folder.findChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, false, "*");
    const auto all = folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*");
    EXPECT_EQ (left.size(), 1);
    EXPECT_EQ (all.size(), 1) << "a partial output is left: " << (all.size() > 1 ? all[1].getFullPathName() : juce::String());
}

//==============================================================================
TEST (VstChunk, SavedStateLoadsBackUnchanged)
{
    const auto vst = makeVstHarness();
    const auto first = vst.tempFile ("first.chunk");
    const auto second = vst.tempFile ("second.chunk");

    // The state is saved by a run that also plays the groove, so the chunk comes from a plug-in
    // that has processed notes.
    const auto save = vst.render ({ "--save-chunk", first.getFullPathName(), "--midi", demoGroove().getFullPathName() });
    ASSERT_TRUE (save.ok()) << save.run.describe();
    ASSERT_TRUE (first.existsAsFile());

    // Renders zero seconds, so that no playing comes between loading the state and saving it
    // again.
    const auto load = vst.render ({ "--load-chunk", first.getFullPathName(), "--save-chunk", second.getFullPathName(),
                                    "--seconds", "0" });
    ASSERT_TRUE (load.ok()) << load.run.describe();

    // Compares bytes, so the state must also be written the same way each time, with nothing in it
    // that varies between runs.
    EXPECT_EQ (bytesOf (first), bytesOf (second));
}

//==============================================================================
TEST (VstDemoGroove, ShippedFileIsWhatTheHostWrites)
{
    const auto vst = makeVstHarness();
    // Written to a temporary file, so the test never touches the shipped one.
    const auto written = vst.tempFile ("demo.mid");
    const auto r = vst.run ({ "make-demo", "--out", written.getFullPathName() });
    ASSERT_TRUE (r.ok()) << r.describe();

    ASSERT_TRUE (demoGroove().existsAsFile()) << demoGroove().getFullPathName();
    EXPECT_EQ (bytesOf (demoGroove()), bytesOf (written))
        << "demo/demo-groove.mid is out of date: run krm-host make-demo --out demo/demo-groove.mid";
}

TEST (VstDemoGroove, PlaysTheDrumNotesOnChannelOneForTwoBars)
{
    juce::FileInputStream in (demoGroove());
    ASSERT_TRUE (in.openedOk());
    juce::MidiFile midi;
    ASSERT_TRUE (midi.readFrom (in));
    // A positive time format is ticks per quarter note. The limits at the end are worked out with
    // 480, so another value has to stop the test here.
    ASSERT_EQ (midi.getTimeFormat(), 480);

    juce::MidiMessageSequence tempos;
    midi.findAllTempoEvents (tempos);
    ASSERT_EQ (tempos.getNumEvents(), 1);
    // 0.5 s per quarter is 120 BPM. The DemoGrooveDefaultLength render case relies on this tempo
    // for its 6 s.
    EXPECT_DOUBLE_EQ (tempos.getEventPointer (0)->message.getTempoSecondsPerQuarterNote(), 0.5);

    std::set<int> drums;
    double lastTick = 0.0;
    for (int t = 0; t < midi.getNumTracks(); ++t)
        for (const auto* e : *midi.getTrack (t))
        {
            const auto& m = e->message;
            if (m.isMetaEvent())
                continue;
            // After the meta events are skipped only notes may remain; a controller or program
            // change in the file would fail here.
            ASSERT_TRUE (m.isNoteOnOrOff());
            EXPECT_EQ (m.getChannel(), 1);
            // Notes 60 to 75 are the 16 drums, so subtracting 60 below gives a drum index from 0
            // to 15.
            EXPECT_GE (m.getNoteNumber(), 60);
            EXPECT_LE (m.getNoteNumber(), 75);
            if (m.isNoteOn())
                drums.insert (m.getNoteNumber() - 60);
            // Note-offs count as well, so this ends up as the tick where the last note ends. Time
            // stamps are still in ticks, as nothing has converted them to seconds.
            lastTick = std::max (lastTick, m.getTimeStamp());
        }

    // Two bars of four quarters are 2 * 4 * 480 = 3840 ticks. The next check wants more than 1920,
    // so the groove must reach into its second bar and not just fill the first.
    EXPECT_LE (lastTick, 2 * 4 * 480.0);
    EXPECT_GT (lastTick, 4 * 480.0);
    EXPECT_GE (drums.size(), 12u);   // most of the kit, not one drum over and over
}
