// The mixer and the studio page while the start-up kit plays its own pattern
// (the transport started, as the play key starts it): the meters move with
// the kit, and two pictures half a second apart differ nowhere else.
#include "PanelInstrument.h"
#include "gui/studio/KRMMixerView.h"
#include "gui/studio/KRMStudioView.h"
#include "gui/widgets/KRMSharedLooks.h"
#include "presets/KRMPresetManager.h"
#include "support/GuiImageProbe.h"
#include "support/ScriptedDialogs.h"

#include <gtest/gtest.h>

using namespace VELTRUM;

namespace
{
constexpr int kPlayState = 2528, kShowAll = 3205;

struct PlayingKit : krmtest::PanelInstrument
{
    krmtest::ScriptedDialogs dialogs;
    KRMSharedLooks looks;

    KRMPreset* currentKit() { return dynamic_cast<KRMPreset*> (processor->getFilterManager (0)->getCurrentPreset()); }
    // The transport started as the play key starts it; the pattern heard.
    void play()
    {
        const double stopped = render (0.2);
        hub->changeParameter (VJGuiInterface::kChangeValue, kPlayState, 1.0f, true, false, false);
        ASSERT_TRUE (renderUntil ([&] { return parameter (kPlayState) == 1.0f; })) << "the kernel plays";
        const double playing = render (0.5);
        ASSERT_GT (playing, 1.0) << "the start-up kit's pattern sounds";
        ASSERT_GT (playing, 1e4 * stopped);
    }
    // Host blocks for at least `ms` of the message thread's time too, so that
    // the meters' own timer falls as it does in a host playing in real time.
    void playFor (int ms)
    {
        const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
        while (juce::Time::getMillisecondCounter() < until)
            render (kHostBlock / rate);
    }
    static juce::Image picture (juce::Component& c) { return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f); }
};
} // namespace

TEST_F (PlayingKit, TheMixersMetersMoveWithThePatternAndNothingElseDoes)
{
    KRMMixerView view (hub.get(), nullptr, nullptr, processor->getChunkManager());
    view.setSize (748, 380);
    view.setVisible (true);
    view.refresh (currentKit());
    play();
    const auto first = picture (view);
    playFor (500);
    const auto second = picture (view);

    // The strips' 38 meters, and everything else.
    juce::RectangleList<int> meters;
    float lit = 0.0f;
    for (int s = 0; s < mixer::kStripCount; ++s)
        for (bool right : { false, true })
        {
            auto& meter = view.getStrip (s).getMeter (right);
            meters.add (view.getLocalArea (&meter, meter.getLocalBounds()));
            lit = std::max (lit, meter.getLevel());
        }
    EXPECT_GT (lit, 0.3f) << "the kit's levels reach the meters";
    const auto d = krmtest::differences (first, second, meters);
    EXPECT_GT (d.inside, 20) << "the meters move";
    EXPECT_EQ (d.outside, 0);
    EXPECT_TRUE (krmtest::writeSnapshot (first, "mixer-playing"));
    EXPECT_TRUE (krmtest::writeSnapshot (second, "mixer-playing-later"));
}

// The studio page shows the kit's drums; nothing on it follows the pattern's
// levels (its flashes answer MIDI notes and pad presses), so half a second
// later it is the same picture.
TEST_F (PlayingKit, TheStudioPageStaysStillWhileThePatternPlays)
{
    KRMStudioView studio (hub.get(), nullptr, nullptr, processor->getChunkManager(), KRMPresetManager::getInstance(),
                          processor->getFilterManager (0), processor->getFilterManager (1));
    studio.setSize (748, 380);
    studio.setVisible (true);
    hub->changeParameter (VJGuiInterface::kChangeValue, kShowAll, 1.0f, false, false, false);
    studio.setShowAll (true);
    studio.setViewMode (KRMStudioView::kAll, -1);
    studio.setCurrentProject (currentKit());
    play();
    const auto first = picture (studio);
    playFor (500);
    const auto second = picture (studio);
    for (int d = 0; d < 16; ++d)
        EXPECT_TRUE (studio.getDrumView (d).isVisible()) << d;
    const auto d = krmtest::differences (first, second, {});
    EXPECT_EQ (d.outside, 0);
    EXPECT_TRUE (krmtest::writeSnapshot (first, "studio-playing"));
}
