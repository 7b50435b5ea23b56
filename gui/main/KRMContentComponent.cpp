/*
 * Stacks the two sliding screens around the main panel and keeps the content's height in step with
 * them. A button click only sends a request; showUpperScreen() and showLowerScreen() do the
 * opening and closing. Opening makes a screen visible, starts its slide and grows the content,
 * while closing slides it back and leaves the hiding and shrinking to a timer. The layout goes by
 * visibility, which outlasts the open flags during a closing slide. The end of a slide comes back
 * through changeListenerCallback(), which lays out again and shows a page that was waiting.
 */
#include "gui/main/KRMContentComponent.h"

#include "gui/main/KRMMainPanel.h"
#include "gui/main/KRMOpenClosePanelButton.h"

#include "gui/main/KRMScreenIds.h"
#include "gui/main/KRMStandInFrame.h"
#include "gui/main/KRMTopPanel.h"
#include "gui/sequencer/KRMSeqPanel.h"
#include "gui/widgets/KRMArtImage.h"
#include "plugin/KRMPresetChunkManager.h"
#include "presets/KRMPresetFilterManager.h"
#include "tables/KRMImageCatalog.h"

namespace VELTRUM
{
namespace
{
// Where the two screens hold their panels, draw their pictures and how large
// they are.
const juce::Rectangle<int> kUpperFramed { 70, 39, 760, 420 }, kLowerFramed { 70, 50, 760, 420 };
const juce::Point<int> kUpperPictureAt { 11, 10 }, kLowerPictureAt { 11, 0 };
constexpr int kScreenWidth = 900, kScreenHeight = 498;
// The open/close buttons sit on the main panel's corners.
constexpr int kButtonLeftX = 20, kButtonRightX = 847, kUpperButtonDy = 10, kLowerButtonDy = 613;
// The screens tuck under the main panel's edges.
constexpr int kUpperOverlap = 8, kLowerOverlap = 20, kTopWithoutUpper = 2;

std::unique_ptr<KRMMainPanel> makeMainPanel (VJGuiInterface* gui, KRMTimer* timer, KRMPatternRecallInfoReader* store,
                                             KRMWheelHandler* wheel, KRMPresetChunkManager* chunks,
                                             KRMPresetManager* presets, KRMPresetFilterManager* filters)
{
    return std::make_unique<KRMMainPanel> (gui, timer, nullptr, store, wheel, chunks, presets, filters);
}

std::unique_ptr<juce::Button> makeOpenClosePanelButton (bool inverted)
{
    return std::make_unique<KRMOpenClosePanelButton> (inverted);
}
} // namespace

KRMContentComponent::KRMContentComponent (VJGuiInterface* gui, void* ctx, AudioKernelProxy*,
                                          KRMUIEventManager* uiEvents, UIToUICmdSender* commandSender,
                                          HostParameterMap*, KRMPresetChunkManager* chunks,
                                          KRMPresetManager* presets, KRMPresetFilterManager* filters,
                                          KRMPresetFilterManager* secondFilters, KRMKernelEventDispatcher* dispatcher,
                                          KRMTimer* processorTimer, juce::Viewport* editorViewport, KRMWheelHandler* wheelHandler, void*)
    : timer (processorTimer), guiCommandSender (commandSender), uiEventManager (uiEvents),
      kernelEventDispatcher (dispatcher), chunkManager (chunks), presetManager (presets), filterManager (filters),
      context (ctx), guiInterface (gui), viewport (editorViewport)
{
    // Stays null without a filter manager; refresh() at the end hands it to the panels either way.
    currentPreset = filterManager != nullptr ? filterManager->getCurrentPreset() : nullptr;
    auto* store = getPatternStore();

    auto top = std::make_unique<KRMTopPanel> (gui, timer, nullptr, chunkManager, presetManager, filterManager,
                                              secondFilters, store);
    // The plain pointer is taken before the panel moves into its screen, which owns it from then
    // on. It is valid only as long as that screen lives.
    topPanel = top.get();
    auto seq = std::make_unique<KRMSeqPanel> (gui, timer, nullptr, store, presetManager, filterManager);
    seqPanel = seq.get();

    const auto upperPicture = art::picture (art::kScreenUpper);
    upperScreen = std::make_unique<KRMScreenComponent> (
        gui, std::move (seq), kUpperFramed.getX(), kUpperFramed.getY(), kUpperFramed.getWidth(),
        kUpperFramed.getHeight(), upperPicture.data, upperPicture.size, kUpperPictureAt.x, kUpperPictureAt.y,
        kScreenWidth, kScreenHeight);
    // The lower screen gets two pictures; handleGuiMessage() switches between them.
    const auto lowerFirst = art::picture (art::kScreenLower, 0, 0), lowerSecond = art::picture (art::kScreenLower, 0, 1);
    lowerScreen = std::make_unique<KRMScreenComponent> (
        gui, std::move (top), kLowerFramed.getX(), kLowerFramed.getY(), kLowerFramed.getWidth(),
        kLowerFramed.getHeight(), lowerFirst.data, lowerFirst.size, kLowerPictureAt.x, kLowerPictureAt.y,
        kScreenWidth, kScreenHeight, lowerSecond.data, lowerSecond.size);
    // Both screens start hidden, matching the open flags, which start false. They are added before
    // the main panel, so it is drawn in front of them and covers their overlapping edges and the
    // start of each slide.
    addChildComponent (*upperScreen);
    addChildComponent (*lowerScreen);

    mainPanel = makeMainPanel (gui, timer, store, wheelHandler, chunkManager, presetManager, filterManager);
    addAndMakeVisible (*mainPanel);

    // Added after the main panel, so that the buttons lie in front of it and receive the clicks.
    upperButtonLeft = makeOpenClosePanelButton (true);
    upperButtonRight = makeOpenClosePanelButton (true);
    lowerButtonLeft = makeOpenClosePanelButton (false);
    lowerButtonRight = makeOpenClosePanelButton (false);
    for (auto* b : { upperButtonLeft.get(), upperButtonRight.get(), lowerButtonLeft.get(), lowerButtonRight.get() })
    {
        addAndMakeVisible (*b);
        b->addListener (this);
    }
    animator.addChangeListener (this);
    if (guiInterface != nullptr)
        guiInterface->addGuiMessageListener (screenids::kLowerFrameMessage, this);
    // setSize() calls resized() at once, and that uses the main panel, both screens and all four
    // buttons, so it has to come after they are made.
    setSize (mainPanel->getWidth(), mainPanel->getHeight());
    refresh (currentPreset);
}

KRMContentComponent::~KRMContentComponent()
{
    if (guiInterface != nullptr)
        guiInterface->removeGuiMessageListener (screenids::kLowerFrameMessage, this);
    // The listener goes before the slides are cancelled, so the cancelling cannot call back into
    // an object that is being taken apart. The false leaves the screens where they are instead of
    // moving them to their targets.
    animator.removeChangeListener (this);
    animator.cancelAllAnimations (false);
    stopTimer (kUpperHide);
    stopTimer (kLowerHide);
    mainPanel.reset();
    // These point into the panels owned by the screens, so they are cleared before the screens go.
    seqPanel = nullptr;
    topPanel = nullptr;
    upperScreen.reset();
    lowerScreen.reset();
    upperButtonLeft.reset();
    lowerButtonLeft.reset();
    upperButtonRight.reset();
    lowerButtonRight.reset();
}

//==============================================================================
void KRMContentComponent::showUpperScreen (bool open, int page)
{
    auto& screen = *upperScreen;
    const int w = getWidth();
    int h = getHeight();
    if (open)
    {
        // A screen opened again while it slides shut stays open.
        stopTimer (kUpperHide);
        upperOpen = true;
        // Only a hidden screen adds its height. One that is open or still sliding shut is already
        // counted in the content, and adding it again would leave a gap that hideScreen() never
        // takes back. A new slide starts at y = 498 for a screen 498 high and ends at 0, coming up
        // from behind the main panel.
        if (! screen.isVisible())
        {
            h += screen.getHeight();
            screen.setTopLeftPosition (0, screen.getHeight());
        }
        screen.setVisible (true);
        if (page == screenids::kSequencerPage)
            seqPanel->showSequencerView();
        else if (page == screenids::kSongPage)
            seqPanel->showSongView();
        else if (page == screenids::kPreferencesPage)
            seqPanel->showPreferencesView();
        // The slide starts before the content grows, so the layout leaves
        // the moving screen alone.
        slide (screen, 0);
        setSize (w, h);
    }
    else if (screen.isVisible()) // a hidden screen is not slid: the slide would show it
    {
        upperOpen = false;
        slide (screen, screen.getHeight());
        // The screen has to stay visible while it slides back, so hiding it and shrinking the
        // content wait for timerCallback().
        startTimer (kUpperHide, kHideDelayMs);
    }
    setPairState (true, open);
}

void KRMContentComponent::showLowerScreen (bool open, int page)
{
    auto& screen = *lowerScreen;
    const int w = getWidth(), h = getHeight();
    // The lower screen's place behind the main panel, where its slide starts and ends: y = 0 with
    // the upper screen hidden, or 498 below an upper screen of that height.
    const int tucked = upperScreen->isVisible() ? upperScreen->getHeight() : 0;
    if (open)
    {
        // A screen already open needs no slide, so the page changes at once; the buttons keep
        // their state.
        if (screen.isVisible() && lowerOpen)
            return showTopPanelPage (page);
        // Reopened while it slides shut: it slides back and the content,
        // which has not shrunk yet, keeps its height.
        const bool closing = screen.isVisible();
        stopTimer (kLowerHide);
        lowerOpen = true;
        if (! closing)
            screen.setTopLeftPosition (0, tucked);
        screen.setVisible (true);
        // The target is worked out before the content grows. The slide also has to be running by
        // then, or resized() would put the screen at its final place at once.
        slide (screen, lowerScreenTop());
        if (! closing)
            setSize (w, h + screen.getHeight());
        // Kept until the slide has ended; changeListenerCallback() then shows it.
        pendingPage = page;
    }
    else if (screen.isVisible()) // as for the upper screen
    {
        lowerOpen = false;
        // Drops a page still waiting from an opening that was cut short; otherwise the end of the
        // closing slide would bring it up.
        pendingPage = -1;
        topPanel->showStudioOverview();
        slide (screen, tucked);
        startTimer (kLowerHide, kHideDelayMs);
    }
    setPairState (false, open);
}

// The three panels get the same pointer, which may be null, so they cannot show different
// projects.
void KRMContentComponent::refresh (VeltrumPreset* preset)
{
    currentPreset = preset;
    setMainPanelProject (preset);
    seqPanel->setCurrentProject (preset);
    topPanel->setCurrentProject (preset);
}

int KRMContentComponent::getMainPanelTop() const
{
    return mainPanel->getY();
}

KRMPatternRecallInfoReader* KRMContentComponent::getPatternStore() const
{
    // The store belongs to the chunk manager, yet without a preset manager the result is null as
    // well.
    return presetManager != nullptr && chunkManager != nullptr ? &chunkManager->getPatternStore() : nullptr;
}

void KRMContentComponent::toggleAlternateLook()
{
    toggleMainPanelAlternateLook();
    lowerScreen->toggleAlternateLook();
    upperScreen->toggleAlternateLook();
}

juce::Button& KRMContentComponent::getScreenButton (bool upper, bool left)
{
    return upper ? (left ? *upperButtonLeft : *upperButtonRight) : (left ? *lowerButtonLeft : *lowerButtonRight);
}

//==============================================================================
void KRMContentComponent::handleGuiMessage (int id, VJGuiMessage* message)
{
    // The first value is read below, so a message without any integers is dropped here.
    if (id != screenids::kLowerFrameMessage || message == nullptr || message->intCount < 1)
        return;
    lowerScreen->setUseFirstImage (message->ints[0] == 0);
}

void KRMContentComponent::buttonClicked (juce::Button* button)
{
    const bool upper = button == upperButtonLeft.get() || button == upperButtonRight.get();
    // The left button stands for its pair, because setPairState() gives both the same state.
    const bool newState = ! (upper ? *upperButtonLeft : *lowerButtonLeft).getToggleState();
    setPairState (upper, newState);
    if (guiInterface == nullptr)
        return;
    auto* message = new VJGuiMessage (2, 0);
    message->ints[0] = upper ? screenids::kUpperScreen : screenids::kLowerScreen;
    // The request goes by what is on screen, not by the toggle state: 1 for a hidden screen, 0 for
    // a visible one, including one that is still sliding shut.
    message->ints[1] = (upper ? *upperScreen : *lowerScreen).isVisible() ? 0 : 1;
    guiInterface->sendGuiMessage (screenids::kScreenMessage, message, true);
}

void KRMContentComponent::timerCallback (int timerId)
{
    auto& screen = timerId == kUpperHide ? *upperScreen : *lowerScreen;
    const bool open = timerId == kUpperHide ? upperOpen : lowerOpen;
    // While the slide still runs the timer is left going, so the check comes again after another
    // kHideDelayMs. Timer and slide both last 1000 ms, and either may finish first.
    if (! animator.isAnimating (&screen))
    {
        stopTimer (timerId);
        // A screen opened again since it was closed stays.
        if (screen.isVisible() && ! open)
        {
            // Read before the content shrinks: the viewport clamps its view then.
            const int mainTopBefore = getMainPanelTop();
            const int viewYBefore = viewport != nullptr ? viewport->getViewPositionY() : 0;
            // This moves the main panel before it returns, so getMainPanelTop() gives the new
            // position from here on.
            hideScreen (screen);
            if (viewport != nullptr)
            {
                if (timerId == kLowerHide)
                {
                    viewport->setViewPosition (0, 0);
                    // With the lower screen gone the view goes to the top of the main panel: y = 2
                    // without the upper screen, 490 with one 498 high.
                    viewport->setViewPosition (0, getMainPanelTop());
                }
                else
                {
                    // The main panel moved up with the upper screen gone: the
                    // view moves with it, so the panel stays where the user saw
                    // it, whichever screen finished its slide first.
                    const int y = viewYBefore - (mainTopBefore - getMainPanelTop());
                    viewport->setViewPosition (0, juce::jmax (0, y));
                }
            }
        }
    }
    updateEditorSizeLimits();
}

void KRMContentComponent::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // A slide has ended: an open screen whose place moved while it slid (the
    // other screen opened or closed meanwhile) goes to where it belongs now.
    resized();
    // The animator also reports the start of a slide, and the upper screen's slides arrive here
    // too, so the page waits until the lower screen itself is at rest.
    if (pendingPage < 0 || animator.isAnimating (lowerScreen.get()))
        return;
    const int page = pendingPage;
    pendingPage = -1;
    showTopPanelPage (page);
}

void KRMContentComponent::resized()
{
    // The main panel and its buttons hang on this one offset, so they move together when the upper
    // screen appears or goes.
    const int a = topOffset();
    mainPanel->setTopLeftPosition (0, a);
    upperButtonLeft->setTopLeftPosition (kButtonLeftX, a + kUpperButtonDy);
    upperButtonRight->setTopLeftPosition (kButtonRightX, a + kUpperButtonDy);
    lowerButtonLeft->setTopLeftPosition (kButtonLeftX, a + kLowerButtonDy);
    lowerButtonRight->setTopLeftPosition (kButtonRightX, a + kLowerButtonDy);
    // An open screen that is not sliding follows the main panel.
    if (upperOpen && ! animator.isAnimating (upperScreen.get()))
        upperScreen->setBounds (0, 0, getWidth(), upperScreen->getHeight());
    if (lowerOpen && ! animator.isAnimating (lowerScreen.get()))
        lowerScreen->setBounds (0, lowerScreenTop(), getWidth(), lowerScreen->getHeight());
}

//==============================================================================
int KRMContentComponent::topOffset() const
{
    // Goes by visibility and not by upperOpen, so the main panel keeps its place until a closing
    // screen is really hidden. A screen 498 high puts it at 490, overlapping by 8.
    return upperScreen->isVisible() ? upperScreen->getHeight() - kUpperOverlap : kTopWithoutUpper;
}

int KRMContentComponent::lowerScreenTop() const
{
    // A main panel 700 high puts the lower screen at 2 + 700 - 20 = 682, or at 490 + 700 - 20 =
    // 1170 below an upper screen 498 high.
    return topOffset() + mainPanel->getHeight() - kLowerOverlap;
}

// No notification is sent, since a notified change would come back through buttonClicked(), flip
// the pair again and send another request.
void KRMContentComponent::setPairState (bool upper, bool open)
{
    (upper ? upperButtonLeft : lowerButtonLeft)->setToggleState (open, juce::dontSendNotification);
    (upper ? upperButtonRight : lowerButtonRight)->setToggleState (open, juce::dontSendNotification);
}

void KRMContentComponent::slide (KRMScreenComponent& screen, int y)
{
    // The component itself moves, not a proxy image of it, and equal start and end speeds of 1.0
    // keep the motion even. A second call for a screen that is still moving redirects it from
    // where it is, which is how a reopened screen turns round.
    animator.animateComponent (&screen, { 0, y, getWidth(), screen.getHeight() }, 1.0f, kSlideMs, false, 1.0, 1.0);
}

void KRMContentComponent::showTopPanelPage (int page)
{
    switch (page)
    {
        case screenids::kStudioEditPage: topPanel->showStudioEditPage(); break;
        case screenids::kMixerPage: topPanel->showMixerPage(); break;
        case screenids::kLibraryPage: topPanel->showLibraryPage(); break;
        case screenids::kStudioOverviewPage: topPanel->showStudioOverview(); break;
        // An unknown page leaves the top panel on the page it shows.
        default: break;
    }
}

void KRMContentComponent::hideScreen (KRMScreenComponent& screen)
{
    // Hidden first, because setSize() runs resized() and that reads visibility through
    // topOffset(). In the other order the main panel would be laid out as if the upper screen were
    // still there. The height taken off is the one added on opening.
    screen.setVisible (false);
    setSize (getWidth(), getHeight() - screen.getHeight());
}

void KRMContentComponent::updateEditorSizeLimits()
{
    // The editor sets the hook when it makes the content.
    if (editorSizeLimits)
        editorSizeLimits();
}

void KRMContentComponent::setMainPanelProject (VeltrumPreset* preset) { mainPanel->setCurrentProject (preset); }
void KRMContentComponent::toggleMainPanelAlternateLook() { mainPanel->toggleAlternateLook(); }
} // namespace VELTRUM
