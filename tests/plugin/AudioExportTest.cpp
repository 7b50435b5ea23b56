// The audio export: a pattern rendered into a WAV file on the exporter's
// thread while the host's blocks get silence, at the pattern's length, with
// the current pattern and the host's processing given back afterwards; and a
// stopped or failed export that leaves no file and lets the instrument play on.
#include "PluginTestSupport.h"

#include "engine/model/ModuleTypes.h"
#include "kernel/KRMUIEventManager.h"
#include "platform/Platform.h"
#include "plugin/KRMAudioExporter.h"
#include "plugin/KRMAudioProcessor.h"
#include "presets/VeltrumFindFolder.h"
#include "support/DrumPatch.h"
#include "support/RealtimeChecks.h"
#include "support/ScriptedDialogs.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

using namespace VELTRUM;

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

namespace
{
constexpr int kProgress = KRMAudioExporter::kProgressParameter;

struct WavFile
{
    bool read = false;
    juce::AudioBuffer<float> audio;
    double rate = 0.0;
    unsigned int bits = 0;
};

WavFile readWav (const juce::File& file)
{
    WavFile w;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file), true));
    if (reader == nullptr)
        return w;
    w.audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    w.read = reader->read (&w.audio, 0, (int) reader->lengthInSamples, 0, true, true);
    w.rate = reader->sampleRate;
    w.bits = reader->bitsPerSample;
    return w;
}

float peakOf (const juce::AudioBuffer<float>& b)
{
    float peak = 0.0f;
    for (int c = 0; c < b.getNumChannels(); ++c)
        peak = std::max (peak, b.getMagnitude (c, 0, b.getNumSamples()));
    return peak;
}

// A stream that takes `room` bytes and then refuses every write (a full disk).
class FullDiskStream final : public juce::OutputStream
{
public:
    explicit FullDiskStream (std::unique_ptr<juce::OutputStream> inner, int64_t room) : mInner (std::move (inner)), mRoom (room) {}
    void flush() override { mInner->flush(); }
    bool setPosition (juce::int64 p) override { return mInner->setPosition (p); }
    juce::int64 getPosition() override { return mInner->getPosition(); }
    bool write (const void* data, size_t n) override
    {
        if (mInner->getPosition() + (int64_t) n > mRoom)
            return false;
        return mInner->write (data, n);
    }

private:
    std::unique_ptr<juce::OutputStream> mInner;
    int64_t mRoom;
};

class AudioExport : public ::testing::Test
{
protected:
    void SetUp() override
    {
        home = krmtest::useFreshSettingsFolder ("audio-export");
        folder = home.getChildFile ("out");
        ASSERT_TRUE (folder.createDirectory());
    }
    void TearDown() override
    {
        processor.reset();
        VeltrumFindFolder::deleteInstance();
        platform::removeTreeNoFollow (home);
    }

    void makeProcessor (double rate)
    {
        processor.reset (KRMAudioProcessor::createInstrumentProcessor (false));
        ASSERT_NE (processor, nullptr);
        processor->prepareToPlay (rate, 512);
        manager = processor->getUIEventManager();
        ASSERT_NE (manager, nullptr);
        // Drum 1 sounds, into a delay on the master whose echoes outlast
        // the pre-roll unless the export starts it afresh.
        krmtest::patchAnalogDrumImage (*processor->getChunkManager()->getProgramPreset (1));
        ASSERT_TRUE (manager->setEffectType (0, 0, true, true, kModuleDelay));
        processor->pushInstrumentToKernel();
        ASSERT_TRUE (krmtest::runHostUntil (*processor, 512, [this] { return processor->isInstrumentInKernel(); }, 10000));
    }

    // A pattern of the kick on every beat: `steps` steps at the timebase.
    void writePattern (int bank, int pattern, int steps, int timebase)
    {
        auto& store = processor->getPatternStore();
        store.setPatternLength ((uint8_t) bank, (uint8_t) pattern, (uint8_t) steps);
        store.setPatternTimebase ((uint8_t) bank, (uint8_t) pattern, (uint8_t) timebase);
        const int perBeat = std::max (1, (int) PatternStoreLayout::stepsPerBeat (timebase));
        for (int s = 0; s < steps; s += perBeat)
            store.setStepOn ((uint8_t) bank, (uint8_t) pattern, (uint8_t) s, 0, 110);
    }

    void set (int id, float v)
    {
        processor->setParameterFromControl (id, v, true, true, false, false, false, true, false, true, false);
    }

    // A host block as the plug-in's wrapper runs it: under the callback lock,
    // and skipped while processing is suspended.
    void hostBlock()
    {
        const juce::ScopedLock host (processor->getCallbackLock());
        if (processor->isSuspended())
        {
            buffer.clear();
            return;
        }
        audioBlock();
    }
    // The processor's own block, called straight.
    void audioBlock()
    {
        juce::MidiBuffer midi;
        processor->processBlock (buffer, midi);
    }

    // Host blocks and the message loop until the export has ended.
    bool waitForEnd (int timeoutMs = 120000)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
        while (std::chrono::steady_clock::now() < until)
        {
            hostBlock();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
            // The render shows its end before it hands the instrument back
            // to the host: done once both are so.
            const float p = processor->getControlParameter (kProgress);
            if ((p == 1.0f || p == -1.0f) && ! processor->isExporting())
                return true;
        }
        return false;
    }

    // The main pair's peak over host blocks in which the kick is played.
    float playsOn()
    {
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 110), 0);
        processor->processBlock (buffer, midi);
        float peak = peakOf (buffer);
        for (int b = 0; b < 20; ++b)
        {
            juce::MidiBuffer off;
            if (b == 10)
                off.addEvent (juce::MidiMessage::noteOff (1, 60), 0);
            processor->processBlock (buffer, off);
            peak = std::max (peak, peakOf (buffer));
        }
        return peak;
    }

    juce::File home, folder;
    std::unique_ptr<KRMAudioProcessor> processor;
    KRMUIEventManager* manager = nullptr;
    juce::AudioBuffer<float> buffer { 34, 512 };
    krmtest::ScriptedDialogs dialogs;
};
} // namespace

TEST_F (AudioExport, APatternIsWrittenAtItsLengthAndTheHostGetsEverythingBack)
{
    const struct
    {
        double rate;
        int bank, pattern, steps, timebase;
        bool secondPass;
    } cases[] = {
        { 44100.0, 0, 0, 16, 5, false },
        { 96000.0, 1, 3, 16, 5, true },
        { 48000.0, 3, 15, 12, 4, false },
        { 192000.0, 2, 7, 8, 3, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.rate) + " Hz, bank " + juce::String (c.bank) + " pattern " + juce::String (c.pattern));
        makeProcessor (c.rate);
        writePattern (c.bank, c.pattern, c.steps, c.timebase);
        set (2514, 1.0f);
        set (2515, 2.0f);
        set (KRMAudioExporter::kSecondPassParameter, c.secondPass ? 1.0f : 0.0f);
        for (int b = 0; b < 4; ++b)
            hostBlock();

        const auto file = folder.getChildFile ("export.wav");
        manager->startAudioExport (file.getFullPathName(), c.bank, c.pattern);
        ASSERT_TRUE (waitForEnd());
        EXPECT_EQ (processor->getControlParameter (kProgress), 1.0f);

        const double tempo = (double) processor->getKernel()->getTempo();
        const auto total = (int64_t) (c.steps * 60.0 / (tempo * PatternStoreLayout::stepsPerBeat (c.timebase)) * c.rate);
        const auto wav = readWav (file);
        ASSERT_TRUE (wav.read);
        EXPECT_EQ (wav.rate, c.rate);
        EXPECT_EQ (wav.bits, 16u);
        EXPECT_EQ (wav.audio.getNumChannels(), 2);
        EXPECT_EQ ((int64_t) wav.audio.getNumSamples(), c.secondPass ? 2 * total : total);
        // The kick on the first beat is in the file from its start.
        EXPECT_GT (peakOf (wav.audio), 0.01f);
        const int firstBeatEnd = (int) (0.05 * c.rate);
        float firstBeat = 0.0f;
        for (int i = 0; i < firstBeatEnd; ++i)
            firstBeat = std::max (firstBeat, std::abs (wav.audio.getSample (0, i)));
        EXPECT_GT (firstBeat, 0.01f);

        // The current pattern is back, and the host's blocks play again.
        EXPECT_EQ (processor->getControlParameter (2514), 1.0f);
        EXPECT_EQ (processor->getControlParameter (2515), 2.0f);
        EXPECT_FALSE (processor->isSuspended());
        EXPECT_GT (playsOn(), 0.01f);
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, "*"), 1);
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles, ".*"), 0) << "no temporary file is left";

        // What the host played (its echoes still going round the delay once
        // the drum itself has died away) does not reach a second export:
        // the same pattern gives the same bytes.
        for (int b = 0; b < (int) (2.0 * c.rate / 512); ++b)
            hostBlock();
        const auto again = folder.getChildFile ("again.wav");
        manager->startAudioExport (again.getFullPathName(), c.bank, c.pattern);
        ASSERT_TRUE (waitForEnd());
        juce::MemoryBlock first, second;
        ASSERT_TRUE (file.loadFileAsData (first) && again.loadFileAsData (second));
        size_t firstDifference = 0;
        while (firstDifference < std::min (first.getSize(), second.getSize())
               && first[firstDifference] == second[firstDifference])
            ++firstDifference;
        EXPECT_TRUE (first == second) << "the second export differs from the first at byte " << firstDifference
                                      << " of " << first.getSize();
        file.deleteFile();
        again.deleteFile();
        processor.reset();
    }
}

TEST_F (AudioExport, HostBlocksDuringAnExportAreSilentAndWaitForNothingAndAStopLeavesNoFile)
{
    makeProcessor (96000.0);
    // 64 steps at half a step per beat: over a minute of audio.
    writePattern (0, 0, 64, 0);
    hostBlock();

    const auto file = folder.getChildFile ("long.wav");
    ASSERT_TRUE (file.replaceWithText ("an older export"));
    manager->startAudioExport (file.getFullPathName(), 0, 0);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (30);
    while (! (processor->getControlParameter (kProgress) > 0.3f) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    ASSERT_TRUE (processor->isExporting());

    for (int b = 0; b < 8; ++b)
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 0.5f, buffer.getNumSamples());
        krmtest::RealtimeScope scope;
        audioBlock();
        EXPECT_REALTIME_SAFE (scope);
        EXPECT_EQ (peakOf (buffer), 0.0f) << "a host block during the export is silent";
    }

    // A kit that changes meanwhile waits for the host's first block after
    // the export: the export's thread drives the kernel until then.
    processor->pushInstrumentToKernel();
    EXPECT_FALSE (processor->isInstrumentInKernel());

    // A stop (the bank -1 request) ends it at once: no file but the old one.
    manager->startAudioExport ({}, -1, -1);
    EXPECT_FALSE (processor->isExporting());
    EXPECT_EQ (processor->getControlParameter (kProgress), -1.0f);
    EXPECT_EQ (file.loadFileAsString(), "an older export");
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles, "*"), 1) << "no part of the new file is left";
    EXPECT_GT (playsOn(), 0.01f) << "the instrument plays on";
    EXPECT_TRUE (processor->isInstrumentInKernel());
}

// The instrument closed while an export renders: the export ends before
// anything it drives goes (the sanitizer stage sees a member destroyed
// under it), and no part of the file is left.
TEST_F (AudioExport, ClosingTheInstrumentDuringAnExportEndsItFirstAndLeavesNoFile)
{
    makeProcessor (48000.0);
    writePattern (0, 0, 64, 0);
    hostBlock();

    const auto file = folder.getChildFile ("closed-during.wav");
    manager->startAudioExport (file.getFullPathName(), 0, 0);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (30);
    while (! (processor->getControlParameter (kProgress) > 0.05f) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    ASSERT_TRUE (processor->isExporting());

    processor.reset();
    EXPECT_FALSE (file.exists());
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles, "*"), 0) << "no part of the file is left";
}

TEST_F (AudioExport, AFileThatCannotBeWrittenIsReportedAndLeavesNoFile)
{
    makeProcessor (48000.0);
    writePattern (0, 0, 16, 5);
    hostBlock();

    const struct
    {
        const char* what;
        juce::File target;
        int64_t room; // bytes the disk takes; -1: the stream cannot be opened
        const char* message;
    } cases[] = {
        { "full disk", folder.getChildFile ("full.wav"), 20000, "Can not write file:\n" },
        { "full at the header", folder.getChildFile ("header.wav"), 10, "Can not write file:\n" },
        { "no folder", folder.getChildFile ("missing").getChildFile ("x.wav"), 0, "Can not open file:\n" },
        { "cannot open", folder.getChildFile ("closed.wav"), -1, "Can not open file:\n" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        KRMExportJob job;
        job.openStream = [&c] (const juce::File& f) -> std::unique_ptr<juce::OutputStream> {
            if (c.room < 0)
                return nullptr;
            return std::make_unique<FullDiskStream> (KRMAudioExporter::openFileStream (f), c.room);
        };
        const auto before = dialogs.seen().size();
        bool written = true;
        std::thread exporter ([&] { written = processor->renderPatternToFile (c.target.getFullPathName(), 0, 0, job); });
        exporter.join();
        EXPECT_FALSE (written);
        EXPECT_TRUE (job.error.startsWith (c.message)) << job.error;
        EXPECT_TRUE (job.error.contains (c.target.getFullPathName()));
        EXPECT_FALSE (c.target.exists());
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles, "*"), 0);

        // The message box shows the reason.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        const auto seen = dialogs.seen();
        ASSERT_GT (seen.size(), before);
        EXPECT_EQ (seen.back().title, "Error");
        EXPECT_EQ (seen.back().text, job.error);

        EXPECT_FALSE (processor->isSuspended());
        EXPECT_FALSE (processor->isExporting());
        EXPECT_GT (playsOn(), 0.01f) << "the instrument plays on";
    }
}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE
