// The editor's content over a real instrument: the main panel between two
// screens that slide open and shut, the content's height following them, the
// hide timers, the editor-facing messages (10 from the corner buttons, 39 for
// the lower frame's picture) and the snapshot of the screens open and shut.
#include "WidgetHub.h"
#include "gui/main/KRMContentComponent.h"
#include "gui/main/KRMEditorHub.h"
#include "gui/main/KRMScreenIds.h"
#include "gui/main/KRMTopPanel.h"
#include "gui/sequencer/KRMSeqPanel.h"
#include "plugin/KRMAudioProcessor.h"
#include "presets/KRMPresetManager.h"
#include "presets/VeltrumFindFolder.h"
#include "support/GuiImageProbe.h"
#include "tests/plugin/PluginTestSupport.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

using namespace VELTRUM;

namespace
{
// With both screens open the content is 665 + 2 * 498 = 1661 pixels high, with one open 1163, and
// with both shut 665.
constexpr int kMainHeight = 665, kScreenHeight = 498;
constexpr int kPastSlideMs = KRMContentComponent::kSlideMs + 150;

// Dispatches real messages for the given time. Slides and hide timers move on only while the
// message loop runs, so between two calls a test finds the content standing still.
void runMessageLoop (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

struct Content : ::testing::Test
{
    std::unique_ptr<KRMAudioProcessor> processor;
    std::unique_ptr<KRMEditorHub> hub;
    juce::Viewport viewport;
    std::unique_ptr<KRMContentComponent> content;
    // Number of registrations with the hub alone, taken before a content adds its own; TearDown
    // expects to come back to it.
    size_t registrationsBefore = 0;
    int sizeLimitUpdates = 0;

    void SetUp() override
    {
        krmtest::useFreshSettingsFolder ("content");
        processor = krmtest::makePreparedProcessor (256);
        // A failed assertion leaves SetUp at once, but TearDown still runs, with hub and content
        // null. This is why TearDown tests the hub first.
        ASSERT_NE (processor, nullptr);
        hub = std::make_unique<KRMEditorHub> (*processor);
        registrationsBefore = hub->messenger().registrationCount();
        content = makeContent();
        content->editorSizeLimits = [this] { ++sizeLimitUpdates; };
        viewport.setSize (920, 400);
        // The false leaves ownership with the unique_ptr. At 400 pixels the viewport is lower than
        // even the shut content (665), so there is a view position to check.
        viewport.setViewedComponent (content.get(), false);
    }
    void TearDown() override
    {
        // Detaches the content while it still exists. Content, hub and processor then go in the
        // reverse order of their making, since the content holds a pointer to the hub and the hub
        // was built on the processor.
        viewport.setViewedComponent (nullptr, false);
        content.reset();
        if (hub != nullptr)
        {
            EXPECT_EQ (hub->messenger().registrationCount(), registrationsBefore) << "every registration removed";
        }
        hub.reset();
        processor.reset();
        VeltrumFindFolder::deleteInstance();
    }

    std::unique_ptr<KRMContentComponent> makeContent()
    {
        auto& p = *processor;
        return std::make_unique<KRMContentComponent> (
            hub.get(), nullptr, nullptr, p.getUIEventManager(), &p.getCmdSender(), p.getHostParameterMap(),
            p.getChunkManager(), KRMPresetManager::getInstance(), p.getFilterManager (0), p.getFilterManager (1),
            p.getKernelEventDispatcher(), nullptr, &viewport, nullptr, nullptr);
    }

    KRMScreenComponent& upper() { return content->getUpperScreen(); }
    KRMScreenComponent& lower() { return content->getLowerScreen(); }
    // The open lower screen tucks its top 20 pixels under the main panel's bottom edge: 2 + 665 -
    // 20 = 647 with the upper screen shut, 490 + 665 - 20 = 1135 with it open.
    int lowerOpenTop() { return content->getMainPanelTop() + kMainHeight - 20; }
};
} // namespace

TEST_F (Content, StartsAsTheMainPanelWithBothScreensHiddenAndTheButtonsOnItsCorners)
{
    EXPECT_EQ (content->getWidth(), 890);
    EXPECT_EQ (content->getHeight(), kMainHeight);
    EXPECT_EQ (content->getMainPanelTop(), 2);
    EXPECT_FALSE (upper().isVisible());
    EXPECT_FALSE (lower().isVisible());
    EXPECT_EQ (upper().getFramed(), &content->getSeqPanel());
    EXPECT_EQ (content->getSeqPanel().getBounds(), juce::Rectangle<int> (70, 39, 760, 420));
    EXPECT_EQ (content->getTopPanel().getBounds(), juce::Rectangle<int> (70, 50, 760, 420));
    // The flags mean upper, then left. The upper pair stands 10 pixels below the main panel's top
    // (2 + 10 = 12) and the lower pair 613 below it.
    EXPECT_EQ (content->getScreenButton (true, true).getBounds(), juce::Rectangle<int> (20, 12, 33, 33));
    EXPECT_EQ (content->getScreenButton (true, false).getBounds(), juce::Rectangle<int> (847, 12, 33, 33));
    EXPECT_EQ (content->getScreenButton (false, true).getBounds(), juce::Rectangle<int> (20, 615, 33, 33));
    EXPECT_EQ (content->getScreenButton (false, false).getBounds(), juce::Rectangle<int> (847, 615, 33, 33));
    EXPECT_EQ (content->getPatternStore(), &processor->getPatternStore());
    EXPECT_EQ (content->getCurrentPreset(), processor->getFilterManager (0)->getCurrentPreset());
}

TEST_F (Content, TheUpperScreenSlidesOpenOverOneSecondAndIsHiddenAfterItsSlideShut)
{
    content->showUpperScreen (true, screenids::kSongPage);
    EXPECT_TRUE (upper().isVisible());
    // The full height of 1163 is there at once, before the slide has moved.
    EXPECT_EQ (content->getHeight(), kMainHeight + kScreenHeight);
    // The main panel covers the screen's last 8 pixels, so its top lands on 490 and the upper
    // buttons on 500.
    EXPECT_EQ (content->getMainPanelTop(), kScreenHeight - 8);
    EXPECT_EQ (content->getScreenButton (true, false).getY(), kScreenHeight - 8 + 10);
    EXPECT_EQ (content->getSeqPanel().getShownPage(), KRMSeqPanel::kSongView);
    EXPECT_TRUE (content->getScreenButton (true, true).getToggleState());
    EXPECT_TRUE (content->getScreenButton (true, false).getToggleState());
    EXPECT_GT (upper().getY(), 0) << "it starts behind the main panel";
    runMessageLoop (kPastSlideMs);
    EXPECT_EQ (upper().getBounds(), juce::Rectangle<int> (0, 0, 890, kScreenHeight));

    // Open again on another page: only the page changes.
    content->showUpperScreen (true, screenids::kPreferencesPage);
    EXPECT_EQ (content->getHeight(), kMainHeight + kScreenHeight);
    EXPECT_EQ (content->getSeqPanel().getShownPage(), KRMSeqPanel::kPreferencesPage);

    content->showUpperScreen (false, 0);
    EXPECT_FALSE (content->getScreenButton (true, true).getToggleState());
    EXPECT_TRUE (content->isTimerRunning (0));
    content->timerCallback (0); // the hide timer's tick while the screen still slides
    EXPECT_TRUE (upper().isVisible());
    EXPECT_TRUE (content->isTimerRunning (0)) << "it ticks again a second later";
    // Exactly one: the opening, the page change and the close have not called the callback, the
    // tick by hand has.
    EXPECT_EQ (sizeLimitUpdates, 1) << "every tick updates the editor's limits";
    runMessageLoop (kPastSlideMs);
    EXPECT_EQ (upper().getY(), kScreenHeight) << "slid behind the main panel";
    // The real timer may already have ticked inside the loop. One more tick by hand gives the same
    // end either way, and is why the count below is a minimum.
    content->timerCallback (0);
    EXPECT_FALSE (upper().isVisible());
    EXPECT_EQ (content->getHeight(), kMainHeight);
    EXPECT_EQ (content->getMainPanelTop(), 2);
    EXPECT_FALSE (content->isTimerRunning (0));
    EXPECT_GE (sizeLimitUpdates, 2);
}

TEST_F (Content, TheLowerScreenShowsItsPageAfterTheSlideAndPageThreeBeforeItSlidesShut)
{
    auto& top = content->getTopPanel();
    content->showLowerScreen (true, screenids::kMixerPage);
    EXPECT_TRUE (lower().isVisible());
    EXPECT_EQ (content->getHeight(), kMainHeight + kScreenHeight);
    // Checked before the message loop has run, so the page the lower screen started with is still
    // up.
    EXPECT_TRUE (top.getStudioPage().isVisible()) << "the page waits for the slide";
    // The upper screen opens while the lower one slides: the main panel moves
    // down, and the lower screen ends its slide under the main panel's new place.
    content->showUpperScreen (true, 0);
    EXPECT_EQ (content->getHeight(), kMainHeight + 2 * kScreenHeight);
    runMessageLoop (kPastSlideMs);
    EXPECT_TRUE (top.getMixerPage().isVisible());
    // The slide began with the main panel at 2, which would put its end at 647. It has to end at
    // 1135 instead, because the panel has moved to 490 meanwhile.
    EXPECT_EQ (lower().getY(), lowerOpenTop());
    EXPECT_EQ (content->getMainPanelTop(), kScreenHeight - 8);

    // Already open: the page changes at once.
    content->showLowerScreen (true, screenids::kLibraryPage);
    EXPECT_TRUE (top.getLibraryPage().isVisible());

    // Both close; the lower screen shows the studio overview before it slides.
    content->showUpperScreen (false, 0);
    content->showLowerScreen (false, 0);
    // No message loop runs between the close and this check, so the overview is put up as the
    // slide starts, not when it ends.
    EXPECT_TRUE (top.getStudioPage().isVisible());
    EXPECT_EQ (top.getStudioViewMode(), KRMTopPanel::kNoDrums);
    EXPECT_TRUE (content->isTimerRunning (1));
    runMessageLoop (kPastSlideMs);
    content->timerCallback (0);
    content->timerCallback (1);
    EXPECT_FALSE (upper().isVisible());
    EXPECT_FALSE (lower().isVisible());
    EXPECT_EQ (content->getHeight(), kMainHeight);
    EXPECT_EQ (content->getMainPanelTop(), 2);
    EXPECT_EQ (viewport.getViewPositionY(), content->getMainPanelTop()) << "the view goes back to the main panel";
}

// The two hide timers run side by side and either may find its slide ended
// first: the view ends on the main panel in both orders.
TEST_F (Content, BothScreensClosedEndWithTheViewOnTheMainPanelWhicheverHidesFirst)
{
    for (const bool lowerFirst : { false, true })
    {
        SCOPED_TRACE (lowerFirst ? "lower hides first" : "upper hides first");
        content->showUpperScreen (true, 0);
        content->showLowerScreen (true, screenids::kMixerPage);
        runMessageLoop (kPastSlideMs);
        // Puts the view on the main panel at 490, so that it really has to move to 2 once the
        // space above is gone.
        viewport.setViewPosition (0, content->getMainPanelTop());
        content->showUpperScreen (false, 0);
        content->showLowerScreen (false, 0);
        // The test ticks the timers itself, in the order of the case.
        content->stopTimer (0);
        content->stopTimer (1);
        // With the timers stopped, both slides end here while both screens are still visible, so
        // the two ticks below decide which one is hidden first.
        runMessageLoop (kPastSlideMs);
        content->timerCallback (lowerFirst ? 1 : 0);
        content->timerCallback (lowerFirst ? 0 : 1);
        // An assertion that stops the test, because the second round starts from the state the
        // first one leaves.
        ASSERT_FALSE (upper().isVisible());
        ASSERT_FALSE (lower().isVisible());
        EXPECT_EQ (content->getMainPanelTop(), 2);
        EXPECT_EQ (viewport.getViewPositionY(), content->getMainPanelTop());
    }
}

// A screen opened again while it slides shut stays open, and a close asked of
// a hidden screen leaves it hidden and the content as it is.
TEST_F (Content, AScreenReopenedWhileItSlidesShutStaysOpenAndClosingAHiddenOneChangesNothing)
{
    struct Case
    {
        const char* what;
        bool upperScreen, reopen;
        int heightAfter;
    };
    const Case cases[] = {
        { "upper reopened", true, true, kMainHeight + kScreenHeight },
        { "lower reopened", false, true, kMainHeight + kScreenHeight },
        { "hidden upper closed", true, false, kMainHeight },
        { "hidden lower closed", false, false, kMainHeight },
    };
    for (const auto& c : cases)
    {
        // A new content for each case, so that no slide or timer of the case before is still under
        // way. TearDown's count of registrations covers these contents too.
        content.reset();
        content = makeContent();
        // Looked up after the new content is made; a reference taken earlier would point into the
        // deleted one.
        auto& screen = c.upperScreen ? upper() : lower();
        const auto show = [&] (bool open) {
            c.upperScreen ? content->showUpperScreen (open, 1) : content->showLowerScreen (open, 1);
        };
        if (c.reopen)
        {
            // The three calls follow each other without a message loop between them, so the
            // reopening comes when the slide shut has only just been asked for.
            show (true);
            show (false);
            show (true);
            runMessageLoop (kPastSlideMs);
        }
        else
        {
            show (false);
            EXPECT_FALSE (screen.isVisible()) << c.what;
        }
        // Plays a late tick of the close's hide timer. It must go by what the screen is meant to
        // be now: a reopened one stays visible at 1163 pixels, a hidden one stays hidden at 665.
        content->timerCallback (c.upperScreen ? 0 : 1);
        EXPECT_EQ (screen.isVisible(), c.reopen) << c.what;
        EXPECT_EQ (content->getHeight(), c.heightAfter) << c.what;
        if (c.reopen)
        {
            EXPECT_EQ (screen.getY(), c.upperScreen ? 0 : lowerOpenTop()) << c.what;
        }
        if (c.reopen && ! c.upperScreen)
        {
            // The close had put up the studio overview, so the page asked for by the reopening has
            // to replace it.
            EXPECT_TRUE (content->getTopPanel().getMixerPage().isVisible()) << c.what;
        }
    }
}

TEST_F (Content, TheCornerButtonsAskTheEditorToOpenOrCloseTheirScreen)
{
    krmtest::GuiMessageLog log (*hub, screenids::kScreenMessage);
    auto& upperLeft = content->getScreenButton (true, true);
    auto& lowerRight = content->getScreenButton (false, false);
    content->buttonClicked (&upperLeft);
    EXPECT_TRUE (content->getScreenButton (true, false).getToggleState()) << "the pair acts as one switch";
    content->buttonClicked (&lowerRight);
    EXPECT_TRUE (content->getScreenButton (false, true).getToggleState());
    // No editor is there to answer the requests. This call plays its part, so that the next click
    // finds the screen open and asks to shut it.
    content->showUpperScreen (true, 0);
    content->buttonClicked (&content->getScreenButton (true, false));
    // The first number is the screen, 1 for upper and 2 for lower; the second is 1 to open and 0
    // to shut.
    const std::vector<std::vector<int>> expected { { 1, 1 }, { 2, 1 }, { 1, 0 } };
    EXPECT_EQ (log.sent, expected);
}

TEST_F (Content, MessageThirtyNinePicksTheLowerFramesPictureAndTheAlternateLookPaintsASilhouette)
{
    auto& screen = lower();
    screen.setVisible (true);
    const auto shot = [&] { return screen.createComponentSnapshot (screen.getLocalBounds()); };
    // Taken with the studio page up, as it will be again for the other picture, so what differs
    // between them is the frame.
    const auto second = shot();
    content->getTopPanel().showMixerPage(); // sends 39 {1}
    EXPECT_FALSE (screen.isUsingFirstImage());
    content->getTopPanel().showStudioOverview(); // sends 39 {0}
    EXPECT_TRUE (screen.isUsingFirstImage());
    const auto first = shot();
    EXPECT_FALSE (krmtest::sameImage (first, second, first.getBounds(), {})) << "the two pictures differ";

    content->toggleAlternateLook();
    EXPECT_TRUE (screen.hasAlternateLook() && upper().hasAlternateLook());
    const auto silhouette = shot();
    // A dark pixel of the bezel turns white to light grey.
    const auto dark = first.getPixelAt (30, 30), lit = silhouette.getPixelAt (30, 30);
    EXPECT_LT (dark.getBrightness(), 0.5f);
    EXPECT_GE (lit.getRed(), 240);
    EXPECT_EQ (lit.getRed(), lit.getBlue());

    // The skin parameter reaches the frames; skin 1 has no pictures of its own.
    content->toggleAlternateLook();
    hub->broadcastParameterChange (screenids::kSkin, 1.0f, true);
    EXPECT_TRUE (screen.isSkinned());
    // (The bezel left of the framed page: the page follows the skin on its own.)
    const juce::Rectangle<int> bezel (0, 0, 70, first.getHeight());
    EXPECT_TRUE (krmtest::sameImage (shot(), first, bezel, {}));
    // Converting NaN to an integer is undefined in C++, so the value has to be caught before such
    // a cast. Skin 1 is on at this point, which makes the fall back to skin 0 visible.
    hub->broadcastParameterChange (screenids::kSkin, std::numeric_limits<float>::quiet_NaN(), true);
    EXPECT_FALSE (screen.isSkinned()) << "a value that names no skin is skin 0";
}

TEST_F (Content, SnapshotOfTheScreensShutAndOpen)
{
    // Taken first, because the same component serves for both pictures and grows from 665 to 1661
    // pixels.
    const auto shut = content->createComponentSnapshot (content->getLocalBounds());
    content->showUpperScreen (true, screenids::kSequencerPage);
    content->showLowerScreen (true, screenids::kMixerPage);
    runMessageLoop (kPastSlideMs);
    const auto open = content->createComponentSnapshot (content->getLocalBounds());
    for (auto* s : { &upper(), &lower() })
        EXPECT_GT (krmtest::maxAlpha (open.getClippedImage (s->getBounds())), 200) << s->getName();

    constexpr int kGap = 20;
    juce::Image sheet (juce::Image::ARGB, shut.getWidth() + kGap + open.getWidth(), open.getHeight(), true);
    {
        // The block ends the drawing context before the sheet is written out.
        juce::Graphics g (sheet);
        g.fillAll (juce::Colours::black);
        g.drawImageAt (shut, 0, 0);
        g.drawImageAt (open, shut.getWidth() + kGap, 0);
    }
    ASSERT_TRUE (krmtest::writeGuiPicture (sheet, "content.png"));
}
