// Sample files dragged from outside onto drum pad 5 of the built plug-in's
// editor in krm-host's real window (an Xvfb of the test's own when there is
// no DISPLAY), as a file manager drags them: a WAV file becomes what drum 5
// plays, and the host's state from before the drop brings the old sound
// back; a file the sample loader refuses (text named .wav, a directory, a
// pipe, a header claiming more than the file holds) is refused with the
// loader's message and changes neither the sound nor the state. The test
// process is the host: its thread runs the editor's messages and renders
// the blocks between them, at 48 kHz.
#include "kernel/KRMDrumNotes.h"
#include "platform/KRMDialogs.h"
#include "platform/Platform.h"
#include "support/SampleFiles.h"
#include "support/SignalMeasures.h"
#include "tables/KRMPanelLayout.h"
#include "tests/vst/EditedStates.h"
#include "tests/vst/EditorDisplay.h"
#include "tools/host/AudioRunner.h"
#include "tools/host/EditorWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

using namespace VELTRUM;
using namespace VELTRUM::host;

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 256;
constexpr int kDrum = 4; // pad 5
constexpr int kToolbarHeight = 30;
constexpr double kWaitSeconds = 20.0;
// The dropped file: a steady tone far above the analog drum's body, at a
// rate other than the host's.
constexpr double kToneHz = 1500.0, kFileRate = 44100.0;
// The spectrum of a hit: its first samples, a power of two.
constexpr size_t kSpectrumLength = 8192;

// The middle of pad `pad` (0-7) in the editor's window: the main panel lies
// under the toolbar row.
juce::Point<int> padCentre (int pad)
{
    return { layout::kColumnX0 + layout::kPadOffsetX + layout::kColumnStep * pad + layout::kPadBox / 2,
             kToolbarHeight + layout::kInstrumentSectionTop + layout::kPadY + layout::kPadBox / 2 };
}

// Pad `pad`'s box in the editor's window.
juce::Rectangle<int> padBox (int pad)
{
    const auto centre = padCentre (pad);
    return { centre.x - layout::kPadBox / 2, centre.y - layout::kPadBox / 2, layout::kPadBox, layout::kPadBox };
}

bool samePad (const juce::Image& a, const juce::Image& b, int pad)
{
    return a.isValid() && b.isValid() && samePixels (a.getClippedImage (padBox (pad)).createCopy(), b.getClippedImage (padBox (pad)).createCopy());
}

// The frequency of the largest spectral peak of a hit (DC and the lowest
// bins left out).
double peakHz (const std::vector<float>& hit)
{
    std::vector<float> head (hit.begin(), hit.begin() + (long) std::min (hit.size(), kSpectrumLength));
    head.resize (kSpectrumLength, 0.0f);
    const auto spectrum = dsptest::magnitudeSpectrum (head);
    size_t best = 4;
    for (size_t k = best; k < spectrum.size(); ++k)
        if (spectrum[k] > spectrum[best])
            best = k;
    return (double) best * kRate / (double) kSpectrumLength;
}

// A few bins either side.
constexpr double kPeakSlackHz = 3.0 * kRate / (double) kSpectrumLength;

bool isTheTone (const std::vector<float>& hit)
{
    return dsptest::rms (hit) > 1.0e-3 && std::fabs (peakHz (hit) - kToneHz) < kPeakSlackHz;
}

// The analog drum runs free: two hits never match sample for sample, but
// its level and its spectral peak stay its own.
::testing::AssertionResult sameDrum (const std::vector<float>& hit, const std::vector<float>& before)
{
    const double level = dsptest::rms (hit), levelBefore = dsptest::rms (before);
    if (std::fabs (level - levelBefore) < 0.5 * levelBefore && std::fabs (peakHz (hit) - peakHz (before)) < kPeakSlackHz)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "level " << level << " (before " << levelBefore << "), peak at " << peakHz (hit)
                                         << " Hz (before " << peakHz (before) << " Hz)";
}

juce::MemoryBlock toneWav()
{
    krmtest::SampleFileContent content;
    content.rate = kFileRate;
    content.samples = { krmtest::tone ((int) kFileRate / 2, kToneHz, kFileRate, 0.5f) };
    return krmtest::wavBytes (content);
}

// The built plug-in in a host with its editor open; the test's thread runs
// the editor's messages and renders the blocks.
class PadDropWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        test::installEditorLibrary();
        ASSERT_NE (test::editorDisplay().get(), nullptr);
        folder = platform::processTempFolder().getChildFile ("pad-drops");
        folder.deleteRecursively();
        ASSERT_TRUE (folder.createDirectory());
        // Alerts go to a file instead of a window the test would have to close.
        dialogLog = folder.getChildFile ("dialogs.log");
        setenv (platform::dialogs::kDialogLogVariable, dialogLog.getFullPathName().toRawUTF8(), 1);

        juce::String error;
        ASSERT_TRUE (host.load (juce::File (KRM_VST_PATH), error) && host.open (kRate, kBlock, error)) << error;
        Transport stopped;
        stopped.playing = false;
        host.setTransport (stopped);
        ASSERT_TRUE (host.settle (kWaitSeconds));
        window = std::make_unique<EditorWindow> (test::editorDisplay(), host);
        // The editor opens while a host's audio thread runs, as in a host;
        // then this thread renders, so that what is measured is known.
        {
            AudioRunner audio (host, kBlock);
            EditorWindow::Shown shown;
            ASSERT_TRUE (window->open (error) && window->waitUntilPainted (kWaitSeconds, shown, error)) << error;
        }
    }

    void TearDown() override
    {
        window.reset();
        host.close();
        unsetenv (platform::dialogs::kDialogLogVariable);
        folder.deleteRecursively();
    }

    void renderBlock (const std::vector<TimedMidi>& events = {})
    {
        host.process (events, kBlock);
        for (int i = 0; i < kBlock; ++i)
        {
            const float v = host.output (0)[i] + host.output (1)[i];
            finite = finite && std::isfinite (v);
        }
        window->pump();
    }

    // Turns of the message loop with a block each until done() holds.
    bool until (const std::function<bool()>& done)
    {
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + kWaitSeconds * 1000.0;
        while (! done())
        {
            if (juce::Time::getMillisecondCounterHiRes() > deadline)
                return false;
            renderBlock();
        }
        return true;
    }

    // Drum 5 struck by the host's MIDI; its main pair (summed) for that
    // long from the note on, after its earlier hits have died away.
    std::vector<float> hit (double seconds = 0.3)
    {
        for (int b = 0; b < (int) (0.5 * kRate / kBlock); ++b)
            renderBlock();
        const int note = drumnotes::noteOfDrum (kDrum);
        std::vector<float> out;
        const int blocks = (int) std::ceil (seconds * kRate / kBlock);
        for (int b = 0; b < blocks; ++b)
        {
            std::vector<TimedMidi> events;
            if (b == 0)
                events.push_back ({ 0, { 0x90, (uint8_t) note, 110 } });
            if (b == blocks / 2)
                events.push_back ({ 0, { 0x80, (uint8_t) note, 0 } });
            renderBlock (events);
            for (int i = 0; i < kBlock; ++i)
                out.push_back (host.output (0)[i] + host.output (1)[i]);
        }
        return out;
    }

    juce::MemoryBlock state()
    {
        juce::MemoryBlock chunk;
        EXPECT_TRUE (host.getChunk (chunk));
        return chunk;
    }

    juce::String alerts() { return dialogLog.existsAsFile() ? dialogLog.loadFileAsString() : juce::String(); }

    VstHost host;
    std::unique_ptr<EditorWindow> window;
    juce::File folder, dialogLog;
    bool finite = true;
};
} // namespace

TEST_F (PadDropWindow, AWavDroppedOnPadFiveBecomesWhatDrumFivePlaysAndTheHostsStateBringsTheOldSoundBack)
{
    // While a sound file is over the pad, before anything has played (a
    // blink of the pad for a hit would end the highlight), the pad lights
    // to say it takes the file, and goes out when the drag leaves.
    const auto atRest = window->grab();
    const auto file = krmtest::writeSampleFile (folder, "tone.wav", toneWav());
    juce::String error;
    juce::Image over;
    const auto showsOver = [&] {
        until ([&] { over = window->grab(); return ! samePad (over, atRest, kDrum); });
        const auto picture = juce::File (KRM_BINARY_DIR).getChildFile ("gui").getChildFile ("pad-drop-highlight.png");
        const auto png = pngBytes (over);
        EXPECT_TRUE (picture.getParentDirectory().createDirectory() && picture.replaceWithData (png.getData(), png.getSize()));
        return false;
    };
    EXPECT_FALSE (window->dropFiles (padCentre (kDrum), { file.getFullPathName() }, error, showsOver));
    EXPECT_FALSE (samePad (over, atRest, kDrum)) << "the pad shows no highlight while the file is over it";
    EXPECT_TRUE (until ([&] { return samePad (window->grab(), atRest, kDrum); })) << "the highlight stays after the drag left";

    const auto before = hit();
    ASSERT_GT (dsptest::rms (before), 1.0e-3) << "drum 5 sounds before the drop";
    ASSERT_FALSE (isTheTone (before)) << "its peak is at " << peakHz (before) << " Hz";
    const auto stateBefore = state();
    ASSERT_TRUE (window->dropFiles (padCentre (kDrum), { file.getFullPathName() }, error)) << error;
    // The kit names the file at once; the kernel's sample loader reads it on
    // its own thread after that: the drum plays the tone once it holds it.
    ASSERT_TRUE (until ([&] { return test::stateNames (state(), file.getFullPathName()); })) << "the kit never named the file";
    std::vector<float> after;
    ASSERT_TRUE (until ([&] { after = hit(); return isTheTone (after); }))
        << "drum 5 does not play the tone: its peak is at " << peakHz (after) << " Hz";
    EXPECT_GT (dsptest::rms (after), 1.0e-2) << "the dropped sample sounds";
    EXPECT_TRUE (alerts().isEmpty()) << alerts();

    // A host's undo of the edit: the state it kept from before the drop.
    host.setChunk (stateBefore);
    std::vector<float> again;
    EXPECT_TRUE (until ([&] { again = hit(); return (bool) sameDrum (again, before); }))
        << "the old sound is not back: " << sameDrum (again, before).message();
    EXPECT_FALSE (test::stateNames (state(), file.getFullPathName()));
    EXPECT_TRUE (finite);
}

TEST_F (PadDropWindow, FilesTheLoaderRefusesAreRefusedWithItsMessageAndChangeNothing)
{
    const auto cases = krmtest::refusedSampleFiles (toneWav());
    const auto before = hit();
    ASSERT_GT (dsptest::rms (before), 1.0e-3) << "drum 5 sounds before the drops";
    const auto stateBefore = state();
    for (const auto& c : cases)
    {
        const auto file = c.make (folder);
        const auto said = "Error: Can not load file " + file.getFullPathName() + "\nReason: ";
        juce::String error;
        ASSERT_TRUE (window->dropFiles (padCentre (kDrum), { file.getFullPathName() }, error)) << c.what << ": " << error;
        ASSERT_TRUE (until ([&] { return alerts().contains (said); })) << c.what << ": " << alerts();
        EXPECT_TRUE (alerts().fromFirstOccurrenceOf (said, false, false).startsWith (c.reason)) << alerts();
        EXPECT_TRUE (sameDrum (hit(), before)) << c.what;
        EXPECT_EQ (state(), stateBefore) << c.what << " changed the state";
    }
    EXPECT_TRUE (finite);
}
