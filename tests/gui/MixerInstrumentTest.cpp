// The mixer page on a real instrument: a fader, the master fader, a pan knob,
// mute and solo moved with the mouse reach the kernel and the host's values
// and change what the instrument renders; the host's automation moves every
// kind of control on the strips; the meters
// follow the kernel's own level events and fall to rest; and the snapshots of
// the page with the kit playing differ, half a second apart, only where the
// meters are.
#include "MouseEvents.h"
#include "gui/main/KRMEditorHub.h"
#include "gui/studio/KRMMixerView.h"
#include "gui/studio/KRMStudioView.h"
#include "presets/KRMPresetManager.h"
#include "gui/widgets/KRMKnobs.h"
#include "gui/widgets/KRMSharedLooks.h"
#include "plugin/KRMAudioProcessor.h"
#include "presets/VeltrumFindFolder.h"
#include "presets/KRMProgramPreset.h"
#include "support/DrumPatch.h"
#include "support/GuiImageProbe.h"
#include "support/RealtimeChecks.h"
#include "support/ScriptedDialogs.h"
#include "tests/plugin/PluginTestSupport.h"

#include <gtest/gtest.h>

using namespace VELTRUM;

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

namespace
{
constexpr int kBlock = 256;
constexpr double kRate = 48000.0;
constexpr int kSoundingDrums = 4;

struct Energy
{
    double left = 0.0, right = 0.0;
    double total() const { return left + right; }
};

struct MixerOnInstrument : ::testing::Test
{
    // Every question the instrument asks (no library here) is answered
    // without a window, whether or not a display is reachable.
    krmtest::ScriptedDialogs dialogs;
    std::unique_ptr<KRMAudioProcessor> processor;
    std::unique_ptr<KRMEditorHub> hub;
    std::unique_ptr<KRMSharedLooks> looks;
    std::unique_ptr<KRMMixerView> view;
    juce::AudioBuffer<float> buffer { 34, kBlock };
    juce::MidiBuffer midi;

    void SetUp() override
    {
        krmtest::useFreshSettingsFolder ("mixer-instrument");
        processor = krmtest::makePreparedProcessor (kBlock);
        ASSERT_NE (processor, nullptr);
        processor->prepareToPlay (kRate, kBlock);
        // A kit whose first four drums sound.
        for (int d = 0; d < kSoundingDrums; ++d)
            krmtest::patchAnalogDrumImage (*processor->getChunkManager()->getProgramPreset (d + 1));
        processor->pushInstrumentToKernel();
        ASSERT_TRUE (krmtest::runHostUntil (*processor, kBlock, [&] { return processor->isInstrumentInKernel(); }, 10000));
        midi.ensureSize (4096);
        looks = std::make_unique<KRMSharedLooks>();
        hub = std::make_unique<KRMEditorHub> (*processor);
        view = std::make_unique<KRMMixerView> (hub.get(), nullptr, nullptr, processor->getChunkManager());
        view->setSize (748, 380);
        // Dry drums: the sends feed the returns whatever the drum's fader
        // and mute say, so they would blur what the strip's controls do.
        for (int d = 0; d < kSoundingDrums; ++d)
            for (int send : { mixer::kSend1First, mixer::kSend2First })
                hub->changeParameter (VJGuiInterface::kChangeValue, send + d, 0.0f, true, false, false);
        view->refresh (nullptr);
    }
    void TearDown() override
    {
        view.reset();
        hub.reset();
        looks.reset();
        processor.reset();
        VeltrumFindFolder::deleteInstance();
    }

    // One host block on this thread, counted as the audio thread's work.
    void renderBlock (int note = -1, bool off = false)
    {
        midi.clear();
        if (note >= 0)
            midi.addEvent (off ? juce::MidiMessage::noteOff (1, note) : juce::MidiMessage::noteOn (1, note, (juce::uint8) 110), 0);
        buffer.clear(); // the inputs: silence
        krmtest::RealtimeScope scope;
        processor->processBlock (buffer, midi);
        EXPECT_REALTIME_SAFE (scope);
    }
    // The main pair's energy over a hit of drum d (note 60 + d), after the
    // message loop has carried the editor's changes to the kernel.
    // A drum of -1 plays nothing: the instrument's own floor over the same time.
    Energy hit (int drum)
    {
        settle();
        Energy e;
        for (int b = 0; b < 40; ++b)
        {
            renderBlock (drum >= 0 && (b == 0 || b == 8) ? 60 + drum : -1, b == 8);
            for (int i = 0; i < kBlock; ++i)
            {
                e.left += (double) buffer.getSample (0, i) * buffer.getSample (0, i);
                e.right += (double) buffer.getSample (1, i) * buffer.getSample (1, i);
            }
        }
        for (int b = 0; b < 400; ++b)
            renderBlock(); // let the tail die before the next hit
        return e;
    }
    void settle()
    {
        for (int i = 0; i < 5; ++i)
        {
            renderBlock();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        }
    }
    // The kit plays: a drum of the first four on every twelfth block.
    void play (int ms)
    {
        const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
        int block = 0;
        while (juce::Time::getMillisecondCounter() < until)
        {
            renderBlock (block % 12 == 0 ? 60 + (block / 12) % kSoundingDrums : -1);
            ++block;
            juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
        }
    }
    static void writePng (const juce::String& name, const juce::Image& image)
    {
        const auto folder = juce::File (KRM_BINARY_DIR).getChildFile ("gui");
        folder.createDirectory();
        auto file = folder.getChildFile (name);
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        juce::PNGImageFormat png;
        ASSERT_TRUE (png.writeImageToStream (image, out));
    }
    bool hostSees (int id, float value)
    {
        return krmtest::runHostUntil (*processor, kBlock, [&] { return std::abs (processor->getParameter (id) - value) < 0.01f; }, 3000);
    }
};
} // namespace

TEST_F (MixerOnInstrument, MuteAndSoloClickedOnTheStripsSilenceTheirDrumsInTheRender)
{
    const double floor = hit (-1).total();
    const double drum0 = hit (0).total(), drum1 = hit (1).total();
    ASSERT_GT (drum0, 1000.0 * floor) << "drum 1 must sound before mute can silence it";
    ASSERT_GT (drum1, 1000.0 * floor);
    // Nothing of a silenced drum passes the strip: its hit adds nothing to the floor.
    const auto silent = [&] (double e) { return e <= floor; };

    krmtest::Mouse (view->getDrumStrip (0).getMuteButton()).click();
    ASSERT_TRUE (hostSees (7, 1.0f));
    const Energy muted = hit (0);
    EXPECT_TRUE (silent (muted.total())) << "mute silences its drum: " << muted.left << " " << muted.right;
    EXPECT_GT (hit (1).total(), drum1 * 0.5) << "and only its drum";
    krmtest::Mouse (view->getDrumStrip (0).getMuteButton()).click();
    ASSERT_TRUE (hostSees (7, 0.0f));

    krmtest::Mouse (view->getDrumStrip (1).getSoloButton()).click();
    ASSERT_TRUE (hostSees (23 + 1, 1.0f));
    for (int d : { 0, 2, 3 })
        EXPECT_TRUE (silent (hit (d).total())) << "solo leaves only its drum: drum " << d + 1;
    EXPECT_GT (hit (1).total(), drum1 * 0.5);
}

TEST_F (MixerOnInstrument, AFaderAndAPanKnobDraggedOnTheStripChangeTheRenderAndTheHostsValues)
{
    const double floor = hit (-1).total();
    const Energy before = hit (0);
    ASSERT_GT (before.total(), 1000.0 * floor);

    auto& fader = view->getDrumStrip (0).getFader();
    fader.setBounds (fader.getBounds()); // placed by the strip
    krmtest::Mouse drag (fader);
    drag.press();
    drag.dragBy (0, 400); // past the bottom: the fader's minimum
    drag.release();
    EXPECT_EQ (fader.getValue(), 0.0);
    ASSERT_TRUE (hostSees (39, 0.0f));
    EXPECT_LE (hit (0).total(), floor) << "the fader at its foot silences the drum";

    drag.press();
    drag.dragBy (0, -400);
    drag.release();
    ASSERT_TRUE (hostSees (39, 1.0f));

    auto& pan = *view->getDrumStrip (0).getPanKnob();
    krmtest::Mouse turn (pan);
    turn.press();
    turn.dragBy (0, 400); // full left
    turn.release();
    ASSERT_TRUE (hostSees (57, 0.0f));
    const Energy left = hit (0);
    EXPECT_GT (left.left, 0.0);
    EXPECT_LT (left.right, left.left * 0.05) << "panned hard left, the right channel is all but silent";
}

TEST_F (MixerOnInstrument, TheHostsAutomationMovesTheFader)
{
    auto& fader = view->getDrumStrip (2).getFader();
    for (float value : { 0.2f, 0.9f })
    {
        processor->setParameter (39 + 2, value);
        EXPECT_TRUE (krmtest::runHostUntil (*processor, kBlock, [&] { return std::abs (fader.getValue() - value) < 0.002; }, 3000))
            << value << ": the fader shows " << fader.getValue();
    }
}

// Every kind of control on the strips follows the host's automation: the
// return and master faders, a drum's pan and send knobs, its mute and solo.
TEST_F (MixerOnInstrument, TheHostsAutomationMovesEveryKindOfStripControl)
{
    auto& drum = view->getDrumStrip (2);
    struct Case
    {
        const char* what;
        int id;
        juce::Slider* slider;
        juce::Button* button;
    };
    const Case cases[] = {
        { "return 1 fader", mixer::kVolumeFirst + mixer::kReturn1, &view->getStrip (mixer::kReturn1).getFader(), nullptr },
        { "return 2 fader", mixer::kVolumeFirst + mixer::kReturn2, &view->getStrip (mixer::kReturn2).getFader(), nullptr },
        { "master fader", mixer::kMasterVolume, &view->getStrip (mixer::kMaster).getFader(), nullptr },
        { "pan", mixer::kPanFirst + 2, drum.getPanKnob(), nullptr },
        { "send 1", mixer::kSend1First + 2, &drum.getSendKnob (0), nullptr },
        { "send 2", mixer::kSend2First + 2, &drum.getSendKnob (1), nullptr },
        { "mute", 7 + 2, nullptr, &drum.getMuteButton() },
        { "solo", 23 + 2, nullptr, &drum.getSoloButton() },
    };
    for (const auto& c : cases)
        for (float value : { 1.0f, 0.0f, 0.3f, 0.6f })
        {
            if (c.button != nullptr && value != 1.0f && value != 0.0f)
                continue; // a switch is on or off
            processor->setParameter (c.id, value);
            auto shown = [&] {
                if (c.button != nullptr)
                    return c.button->getToggleState() == (value != 0.0f);
                // A knob's position reads through its own scale (a send's is skewed).
                auto* knob = dynamic_cast<KRMBKnob*> (c.slider);
                const double shownValue = knob != nullptr ? knob->toParameter (knob->getValue()) : c.slider->getValue();
                return std::abs (shownValue - value) < 0.002;
            };
            EXPECT_TRUE (krmtest::runHostUntil (*processor, kBlock, shown, 3000)) << c.what << " at " << value;
        }
}

// The master fader dragged to its foot silences the whole kit; back up, it sounds.
TEST_F (MixerOnInstrument, TheMasterFaderDraggedToItsFootSilencesTheKit)
{
    const double floor = hit (-1).total();
    const double before = hit (1).total();
    ASSERT_GT (before, 1000.0 * floor) << "drum 2 must sound first";
    auto& fader = view->getStrip (mixer::kMaster).getFader();
    krmtest::Mouse drag (fader);
    drag.press();
    drag.dragBy (0, 400);
    drag.release();
    ASSERT_TRUE (hostSees (mixer::kMasterVolume, 0.0f));
    for (int b = 0; b < 200; ++b)
        renderBlock(); // the master gain glides down
    EXPECT_LT (hit (1).total(), before * 1e-6) << "the master at its foot";
    drag.press();
    drag.dragBy (0, -400);
    drag.release();
    ASSERT_TRUE (hostSees (mixer::kMasterVolume, 1.0f));
    for (int b = 0; b < 200; ++b)
        renderBlock();
    EXPECT_GT (hit (1).total(), before * 0.5);
}

TEST_F (MixerOnInstrument, TheMetersFollowTheKernelsLevelsAndFallToRest)
{
    auto& meter = view->getDrumStrip (0).getMeter (false);
    auto& master = view->getStrip (mixer::kMaster).getMeter (false);
    renderBlock (60);
    EXPECT_TRUE (krmtest::runHostUntil (*processor, kBlock, [&] { return meter.getLevel() > 0.3f && master.getLevel() > 0.3f; }, 3000))
        << "drum 1 " << meter.getLevel() << ", master " << master.getLevel();
    EXPECT_LT (view->getDrumStrip (5).getMeter (false).getLevel(), 0.05f) << "a drum that did not play";
    renderBlock (60, true);
    // Silence from here on: the meters fall a tenth each 50 ms tick.
    EXPECT_TRUE (krmtest::runHostUntil (*processor, kBlock, [&] { return meter.getLevel() == 0.0f && master.getLevel() == 0.0f; }, 4000));
}

TEST_F (MixerOnInstrument, SnapshotsHalfASecondApartDifferOnlyInTheMeters)
{
    play (400);
    const auto first = view->createComponentSnapshot (view->getLocalBounds(), true, 1.0f);
    play (500);
    const auto second = view->createComponentSnapshot (view->getLocalBounds(), true, 1.0f);

    // Where the meters are, and everything else.
    juce::RectangleList<int> meters;
    for (int s = 0; s < mixer::kStripCount; ++s)
        for (bool right : { false, true })
            meters.add (view->getLocalArea (&view->getStrip (s).getMeter (right), view->getStrip (s).getMeter (right).getLocalBounds()));
    const auto d = krmtest::differences (first, second, meters);
    // How far the meters moved depends on how many of their ticks the loaded
    // machine ran in between: that they moved is what counts.
    EXPECT_GT (d.inside, 0);
    EXPECT_EQ (d.outside, 0);

    writePng ("mixer.png", first);
    writePng ("mixer-later.png", second);
}

TEST_F (MixerOnInstrument, TheStudioPageShowsTheKitsDrumsAndFlashesThePlayedOnes)
{
    view.reset();
    KRMStudioView studio (hub.get(), nullptr, nullptr, processor->getChunkManager(), KRMPresetManager::getInstance(),
                          processor->getFilterManager (0), processor->getFilterManager (1));
    studio.setSize (748, 380);
    studio.setVisible (true);
    hub->changeParameter (VJGuiInterface::kChangeValue, 3205, 1.0f, false, false, false);
    studio.setShowAll (true);
    studio.setViewMode (KRMStudioView::kAll, -1);
    studio.setCurrentProject (dynamic_cast<KRMPreset*> (processor->getFilterManager (0)->getCurrentPreset()));
    play (300);
    const auto all = studio.createComponentSnapshot (studio.getLocalBounds(), true, 1.0f);
    for (int d = 0; d < 16; ++d)
        EXPECT_TRUE (studio.getDrumView (d).isVisible()) << d;
    writePng ("studio.png", all);

    // A pad hit flashes its drum where no strip stands: on the empty page
    // with the pad grid.
    studio.setViewMode (KRMStudioView::kEmpty, -1);
    dialogs.then (KRMStudioView::kPadGridBackground);
    studio.mouseDown (krmtest::Mouse (studio).event ({ 30.0f, 50.0f }, juce::ModifierKeys::rightButtonModifier));
    ASSERT_EQ (studio.getBackground(), KRMStudioView::kPadGridBackground);
    auto* hit = new VJGuiMessage (2, 0);
    hit->ints[0] = 2;
    hit->ints[1] = 100;
    hub->sendGuiMessage (6, hit, true);
    EXPECT_EQ (studio.getFlashLevel (2), 1.0f);
    writePng ("studio-empty.png", studio.createComponentSnapshot (studio.getLocalBounds(), true, 1.0f));
}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE
