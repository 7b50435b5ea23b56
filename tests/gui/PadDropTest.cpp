// Sound files dropped on a drum pad of a running instrument: a WAV file
// becomes the drum's sample and undo brings back what the drum played
// before; a file the sample loader refuses (no audio inside, a directory, a
// pipe, a header that claims more than the file holds) is refused with the
// loader's reason and changes nothing, also not the undo history. A press
// on pad 1 plays drum 1 through the editor, at 48 kHz.
#include "PanelInstrument.h"
#include "gui/main/KRMEditorMessages.h"
#include "gui/main/KRMInstrumentButton.h"
#include "gui/main/KRMInstrumentSelectSection.h"
#include "engine/samples/SampleServer.h"
#include "kernel/KRMSoftwareKernel.h"
#include "plugin/KRMKernelAdapter.h"
#include "MouseEvents.h"
#include "presets/KRMPreset.h"
#include "support/SampleFiles.h"
#include "support/ScriptedDialogs.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

using namespace VELTRUM;

namespace
{
constexpr int kDrum = 4, kGenerator = 2480 + kDrum, kSampleGenerator = 3;

class PadDrop : public krmtest::PanelInstrument
{
public:
    void SetUp() override
    {
        PanelInstrument::SetUp();
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("pads-drop-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
        ASSERT_TRUE (folder.createDirectory());
        messages = std::make_unique<KRMEditorMessages> (*hub, *processor, KRMEditorMessages::EditorViews {});
        pad = std::make_unique<KRMInstrumentButton> (hub.get(), nullptr, kDrum);
    }
    void TearDown() override
    {
        pad.reset();
        messages.reset();
        PanelInstrument::TearDown();
        folder.deleteRecursively();
    }

    KRMPreset* kit() { return dynamic_cast<KRMPreset*> (processor->getFilterManager (0)->getCurrentPreset()); }
    juce::String samplePath() { return kit() != nullptr ? kit()->getDrumAttribute (kDrum, "SAMPLE_PATH_0") : juce::String(); }

    // The kernel's sample loader reads a file on its own thread after the
    // kit names it: the drum plays the file once its first layer holds it.
    bool kernelHoldsTone (int channels)
    {
        auto* adapter = dynamic_cast<VELTRUM::KRMKernelAdapter*> (processor->getKernel());
        if (adapter == nullptr || adapter->kernel().sampleServer() == nullptr)
            return false;
        const auto* data = adapter->kernel().sampleServer()->loader().slot (kDrum, 0, 0, 0).data();
        return data != nullptr && data->channels == channels && data->frames > 4000;
    }

    // Drops the file on the pad and lets the editor and the instrument take it.
    void drop (const juce::File& file)
    {
        pad->filesDropped ({ file.getFullPathName() }, 40, 40);
        render (0.2);
    }

    // The main pair's energy of a press on the drum's pad in the instrument
    // select section, from the press to a while after the release.
    double press (KRMInstrumentSelectSection& section)
    {
        krmtest::Mouse mouse (section.getPad (kDrum));
        mouse.press ({}, { 45.0f, 20.0f });
        double energy = render (0.2);
        mouse.release();
        energy += render (0.3);
        return energy;
    }

    juce::File folder;
    std::unique_ptr<KRMEditorMessages> messages;
    std::unique_ptr<KRMInstrumentButton> pad;
};

// A writer that comes and goes for up to two seconds, so that a reader
// caught waiting on a pipe is let go (and the test fails) instead of
// waiting for ever.
class PipeRelease
{
public:
    explicit PipeRelease (const juce::File& pipe)
        : mThread ([this, path = pipe.getFullPathName().toStdString()] {
              for (int i = 0; i < 200 && ! mStop; ++i)
              {
                  const int fd = ::open (path.c_str(), O_WRONLY | O_NONBLOCK);
                  if (fd >= 0)
                      ::close (fd);
                  std::this_thread::sleep_for (std::chrono::milliseconds (10));
              }
          })
    {
    }
    ~PipeRelease()
    {
        mStop = true;
        mThread.join();
    }

private:
    std::atomic<bool> mStop { false };
    std::thread mThread;
};

juce::MemoryBlock toneWav (int channels = 1)
{
    krmtest::SampleFileContent content;
    content.samples.assign ((size_t) channels, krmtest::tone (4410, 440.0, 44100.0, 0.5f));
    return krmtest::wavBytes (content);
}
} // namespace

TEST_F (PadDrop, AWavFileBecomesTheDrumsSampleAndUndoBringsTheOldSoundBack)
{
    krmtest::ScriptedDialogs answers;
    KRMInstrumentSelectSection section (hub.get(), nullptr, nullptr, processor->getFilterManager (0));
    section.refresh();
    render (0.3);
    const double before = press (section);
    ASSERT_GT (before, 1.0) << "the drum sounds before the drop";
    const float generatorBefore = parameter (kGenerator);
    const auto pathBefore = samplePath();
    const auto file = krmtest::writeSampleFile (folder, "kick.wav", toneWav());
    drop (file);
    ASSERT_TRUE (renderUntil ([&] { return parameter (kGenerator) == (float) kSampleGenerator; }));
    EXPECT_EQ (samplePath(), file.getFullPathName());
    ASSERT_TRUE (renderUntil ([&] { return kernelHoldsTone (1); })) << "the kernel reads the file";
    EXPECT_TRUE (processor->getUndoManager().canUndo());
    EXPECT_TRUE (answers.seen().empty()) << answers.seen()[0].text;
    // The analog drum's tail and the returns' echoes of the first press fade
    // for seconds: what is left of them is the floor the press must clear.
    render (0.3);
    const double quiet = render (0.5);
    const double sample = press (section);
    EXPECT_GT (sample, 1.0) << "the dropped sample sounds";
    EXPECT_LT (quiet, sample * 1e-2) << "and it is the press that plays it";

    processor->getUndoManager().undo();
    ASSERT_TRUE (renderUntil ([&] { return parameter (kGenerator) == generatorBefore && samplePath() == pathBefore; }))
        << "generator " << parameter (kGenerator) << " path " << samplePath();
    render (0.3);
    // The analog voice runs free, so two presses never match to the sample;
    // its level is far above the short tone's.
    EXPECT_GT (press (section), before * 0.3) << "the old sound is back";
}

// The editor's older load message, asked to make the drum a sample drum,
// turns an analog drum into a sample that sounds as well; a stereo one here.
TEST_F (PadDrop, TheLoadMessageTurnsAnAnalogDrumIntoASampleThatSounds)
{
    KRMInstrumentSelectSection section (hub.get(), nullptr, nullptr, processor->getFilterManager (0));
    section.refresh();
    ASSERT_NE (parameter (kGenerator), (float) kSampleGenerator);
    const auto file = krmtest::writeSampleFile (folder, "tone.wav", toneWav (2));
    auto* m = new VJGuiMessageWithFile (4, 0, file);
    m->ints[0] = kDrum;
    m->ints[1] = 0; // the layer
    m->ints[2] = 1; // the drum becomes a sample drum
    m->ints[3] = 1; // and the kit names the file
    hub->sendGuiMessage (KRMEditorMessages::kLoadSample, m, false);
    ASSERT_TRUE (renderUntil ([&] { return samplePath() == file.getFullPathName(); }));
    ASSERT_TRUE (renderUntil ([&] { return kernelHoldsTone (2); })) << "the kernel reads the file";
    render (0.3);
    const double quiet = render (0.3);
    const double sample = press (section);
    EXPECT_GT (sample, 1.0) << "the sample sounds";
    EXPECT_LT (quiet, sample * 1e-2) << "and it is the press that plays it";
}

TEST_F (PadDrop, FilesTheLoaderRefusesChangeNothing)
{
    const auto cases = krmtest::refusedSampleFiles (toneWav());
    for (const auto& c : cases)
    {
        krmtest::ScriptedDialogs answers;
        const float generatorBefore = parameter (kGenerator);
        const auto pathBefore = samplePath();
        const bool couldUndo = processor->getUndoManager().canUndo();
        const auto file = c.make (folder);
        std::unique_ptr<PipeRelease> release;
        if (file.getFileName() == "pipe.wav")
            release = std::make_unique<PipeRelease> (file);
        drop (file);
        release.reset();
        EXPECT_EQ (parameter (kGenerator), generatorBefore) << c.what;
        EXPECT_EQ (samplePath(), pathBefore) << c.what;
        EXPECT_EQ (processor->getUndoManager().canUndo(), couldUndo) << c.what;
        const auto seen = answers.seen();
        ASSERT_EQ (seen.size(), 1u) << c.what;
        EXPECT_TRUE (seen[0].text.startsWith ("Can not load file " + file.getFullPathName())) << seen[0].text;
        EXPECT_TRUE (seen[0].text.contains (c.reason)) << seen[0].text;
    }
}

TEST_F (PadDrop, APressOnPadOneIsHeardAndNothingWithoutIt)
{
    KRMInstrumentSelectSection section (hub.get(), nullptr, nullptr, processor->getFilterManager (0));
    section.refresh();
    render (0.3);
    const double quiet = render (0.3);
    auto& pad = section.getPad (0);
    krmtest::Mouse mouse (pad);
    mouse.press ({}, { 45.0f, 20.0f });
    const double pressed = render (0.3);
    mouse.release();
    render (0.3);
    EXPECT_GT (pressed, 1.0) << "the drum sounds";
    EXPECT_LT (quiet, pressed * 1e-6) << "and nothing plays without the press";
}
