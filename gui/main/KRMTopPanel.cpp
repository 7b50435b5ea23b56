/*
 * Keeps one of three pages showing, with the page buttons as the switch: turning one on with
 * notification makes buttonClicked show its page, show or hide the drum buttons and tell the lower
 * frame. The drum choice lives in two parameters, kDrumHalf and kAllDrumsShown, while the studio
 * view holds the mode. A click writes the parameters, and a parameter change sets the view and the
 * buttons. The drum buttons are set without notification, so following a parameter does not run
 * buttonClicked and write it again. Pages and buttons must exist before the first toggle or
 * resize, because the handlers dereference them.
 */
#include "gui/main/KRMTopPanel.h"

#include "gui/main/KRMScreenIds.h"
#include "gui/main/KRMStandInFrame.h"
#include "gui/studio/KRMMixerView.h"
#include "gui/studio/KRMStudioView.h"
#include "presets/KRMPreset.h"
#include "presets/KRMPresetFilterManager.h"
#include "tables/KRMImageCatalog.h"

namespace VELTRUM
{
namespace
{
// JUCE reads radio group 0 as "no group", so the id has to be nonzero.
constexpr int kPageGroup = 1;
// Left edges in ButtonIndex order, 72 apart within each set of three. A button added to the enum
// needs an entry here, or its x would be 0.
constexpr int kButtonX[KRMTopPanel::kButtonCount] = { 0, 72, 144, 546, 618, 690 };

// The kernel's half parameter names the second half for any value above 0.
bool namesSecondHalf (float value) { return value > 0.0f; }

std::unique_ptr<juce::Component> makeStudioPage (VJGuiInterface* gui, KRMTimer* timer, void* context,
                                                 KRMPresetChunkManager* chunks, KRMPresetManager* presets,
                                                 KRMPresetFilterManager* filterA, KRMPresetFilterManager* filterB)
{
    return std::make_unique<KRMStudioView> (gui, timer, context, chunks, presets, filterA, filterB);
}

std::unique_ptr<juce::Component> makeMixerPage (VJGuiInterface* gui, KRMTimer*, void* context,
                                                KRMPresetChunkManager* chunks)
{
    return std::make_unique<KRMMixerView> (gui, context, nullptr, chunks);
}

// STAND-IN: KRMLibraryAllView, the library page (nobody this wave).
std::unique_ptr<juce::Component> makeLibraryPage (VJGuiInterface*, KRMPresetFilterManager*, void*)
{
    // The size resized() gives this page in a 760 x 420 panel: 760 - 16 by 420 - 40.
    return std::make_unique<KRMStandInFrame> ("KRMLibraryAllView", 744, 380);
}

// STAND-IN: KRMLibraryView, the older library page the panel makes and never
// shows (nobody this wave).
std::unique_ptr<juce::Component> makeSpareLibraryView (VJGuiInterface*, KRMPresetFilterManager*)
{
    return std::make_unique<juce::Component> ("KRMLibraryView");
}

// The cast is unchecked, so the page passed in has to be the one makeStudioPage built.
KRMStudioView& studioOf (juce::Component& page) { return static_cast<KRMStudioView&> (page); }
} // namespace

KRMTopPanel::KRMTopPanel (VJGuiInterface* guiInterface, KRMTimer* timer, void* context,
                          KRMPresetChunkManager* chunks, KRMPresetManager* presets, KRMPresetFilterManager* a,
                          KRMPresetFilterManager* b, void* libraryContext)
    : chunkManager (chunks), presetManager (presets), filterManagerA (a), filterManagerB (b), gui (guiInterface)
{
    currentProject = filterManagerA != nullptr ? filterManagerA->getCurrentPreset() : nullptr;
    if (gui != nullptr)
    {
        for (int id : { screenids::kStudioDrumMessage, screenids::kLibraryPageMessage, screenids::kMixerPageMessage })
            gui->addGuiMessageListener (id, this);
        gui->addParameterListener (screenids::kDrumHalf, this);
        gui->addParameterListener (screenids::kAllDrumsShown, this);
    }
    mixerPage = makeMixerPage (gui, timer, context, chunkManager);
    addChildComponent (*mixerPage);
    spareLibraryView = makeSpareLibraryView (gui, filterManagerA);
    libraryPage = makeLibraryPage (gui, filterManagerA, libraryContext);
    addChildComponent (*libraryPage);
    studioPage = makeStudioPage (gui, timer, context, chunkManager, presetManager, filterManagerA, filterManagerB);
    addChildComponent (*studioPage);

    for (int i = 0; i < kButtonCount; ++i)
    {
        // Only the page buttons join the radio group. The drum buttons may all be off at once, so
        // setDrumButtons keeps them exclusive instead.
        auto& button = buttons[(size_t) i];
        button = std::make_unique<VJSwitchButton> (gui, -1, KRMSwitchImages::ofFiveStates (art::kTopPanelTab, i));
        addAndMakeVisible (*button);
        button->addListener (this);
        if (i <= kLibrary)
            button->setRadioGroupId (kPageGroup);
    }
    // The pages were added hidden; this notified toggle runs buttonClicked, which makes the studio
    // page visible.
    buttons[kStudio]->setToggleState (true, juce::sendNotification);
    buttons[kFirstHalf]->setToggleState (false, juce::dontSendNotification);
    // The two-argument keyPressed belongs to KeyListener, so it runs only because the panel
    // registers as its own listener.
    addKeyListener (this);
    // Comes last because setSize calls resized(), which places every page and button.
    setSize (760, 420);
}

// The listeners come off before anything is deleted, since a late callback would reach buttons and
// pages already gone. The ids removed here must match those added in the constructor.
KRMTopPanel::~KRMTopPanel()
{
    removeKeyListener (this);
    if (gui != nullptr)
    {
        for (int id : { screenids::kStudioDrumMessage, screenids::kLibraryPageMessage, screenids::kMixerPageMessage })
            gui->removeGuiMessageListener (id, this);
        gui->removeParameterListener (screenids::kDrumHalf, this);
        gui->removeParameterListener (screenids::kAllDrumsShown, this);
    }
    for (auto& button : buttons)
        button.reset();
    mixerPage.reset();
    libraryPage.reset();
    studioPage.reset();
    spareLibraryView.reset();
}

//==============================================================================
void KRMTopPanel::showStudioEditPage()
{
    buttons[kStudio]->setToggleState (true, juce::sendNotification);
    // All-drums is cleared because kHalfEdit shows one half; the final call then lights whichever
    // half kDrumHalf names.
    changeParameter (screenids::kAllDrumsShown, 0.0f);
    setStudioViewMode (kHalfEdit, -1);
    drumButtonsFromParameters (false);
}

void KRMTopPanel::showMixerPage()
{
    buttons[kMixer]->setToggleState (true, juce::sendNotification);
    // Toggling a button that is already on sends no click, so the page is also shown directly.
    showOnly (mixerPage.get());
    setDrumButtons (false, false, false);
}

void KRMTopPanel::showLibraryPage()
{
    buttons[kLibrary]->setToggleState (true, juce::sendNotification);
    showOnly (libraryPage.get());
    setDrumButtons (false, false, false);
}

void KRMTopPanel::showStudioOverview()
{
    // Both drum parameters keep their values here, so the chosen half is still known when drums
    // are shown again.
    buttons[kStudio]->setToggleState (true, juce::sendNotification);
    setStudioViewMode (kNoDrums, -1);
    setDrumButtons (false, false, false);
}

// The panel keeps the raw pointer and never deletes the preset.
void KRMTopPanel::setCurrentProject (VeltrumPreset* preset)
{
    currentProject = preset;
    passProjectToPages();
}

//==============================================================================
void KRMTopPanel::buttonClicked (juce::Button* button)
{
    const bool on = button->getToggleState();
    if (button == buttons[kStudio].get() || button == buttons[kMixer].get() || button == buttons[kLibrary].get())
    {
        // Turning one page button on turns the previous one off, and that one clicks too. Its call
        // arrives with on false and ends here, so only the newly lit page acts.
        if (! on)
            return;
        const bool studio = button == buttons[kStudio].get();
        showOnly (studio ? studioPage.get() : button == buttons[kMixer].get() ? mixerPage.get() : libraryPage.get());
        for (int i = kFirstHalf; i <= kAllDrums; ++i)
            buttons[(size_t) i]->setVisible (studio);
        if (gui != nullptr)
        {
            // The message carries 0 for the studio page and 1 for the mixer or library.
            auto* message = new VJGuiMessage (1, 0);
            message->ints[0] = studio ? 0 : 1;
            gui->sendGuiMessage (screenids::kLowerFrameMessage, message, true);
        }
        return;
    }

    // The old mode is read before the view is changed, so an open drum edit view stays open: from
    // kHalfEdit (2) the All button leads to kAllEdit (4), from kHalf (1) to kAll (3).
    const int mode = getStudioViewMode();
    const bool editOpen = mode == kHalfEdit || mode == kAllEdit;
    // A drum button switched off matches neither branch below, so the view goes to kNoDrums and
    // the parameters stay as they were.
    int newMode = kNoDrums;
    if (on && button == buttons[kAllDrums].get())
    {
        setStudioSecondHalf (false);
        setStudioShowAll (true);
        changeParameter (screenids::kAllDrumsShown, 1.0f);
        setDrumButtons (false, false, true);
        newMode = editOpen ? kAllEdit : kAll;
    }
    else if (on)
    {
        const bool second = button == buttons[kSecondHalf].get();
        setStudioSecondHalf (second);
        setStudioShowAll (false);
        // All-drums is cleared before the half is written, because parameterChanged ignores the
        // half while all-drums is above 0.
        changeParameter (screenids::kAllDrumsShown, 0.0f);
        changeParameter (screenids::kDrumHalf, second ? 1.0f : 0.0f);
        setDrumButtons (! second, second, false);
        newMode = editOpen ? kHalfEdit : kHalf;
    }
    setStudioViewMode (newMode, -1);
}

void KRMTopPanel::parameterChanged (int id, float value)
{
    if (id == screenids::kDrumHalf)
    {
        // While all drums are shown, the half (the controller may move it)
        // changes nothing on screen; nor does it while no drum is shown.
        if (gui == nullptr || gui->getParameter (screenids::kAllDrumsShown) > 0.0f || getStudioViewMode() == kNoDrums)
            return;
        const bool second = namesSecondHalf (value);
        setStudioSecondHalf (second);
        setDrumButtons (! second, second, false);
    }
    else if (id == screenids::kAllDrumsShown)
    {
        setStudioShowAll (value > 0.0f);
        drumButtonsFromParameters (value != 0.0f);
    }
}

void KRMTopPanel::handleGuiMessage (int id, VJGuiMessage* message)
{
    if (id == screenids::kStudioDrumMessage)
    {
        // A message without an int, or with a drum outside 0 to 15, becomes -1, meaning no
        // particular drum: 15 passes through, 16 turns into -1.
        const int drum = message != nullptr && message->intCount > 0 ? message->ints[0] : -1;
        const bool allShown = gui != nullptr && gui->getParameter (screenids::kAllDrumsShown) > 0.0f;
        // Brings the studio page and its drum buttons into view first; the mode set next decides
        // what the page shows.
        buttons[kStudio]->setToggleState (true, juce::sendNotification);
        setStudioViewMode (allShown ? kAllEdit : kHalfEdit, drum >= 0 && drum < 16 ? drum : -1);
        drumButtonsFromParameters (allShown);
    }
    else if (id == screenids::kLibraryPageMessage)
        buttons[kLibrary]->setToggleState (true, juce::sendNotification);
    else if (id == screenids::kMixerPageMessage)
        buttons[kMixer]->setToggleState (true, juce::sendNotification);
}

void KRMTopPanel::resized()
{
    const int w = getWidth(), h = getHeight();
    // The bottom 40 pixels are left for the buttons: at 760 x 420 the studio page is 748 x 380 and
    // ends at y 382, and the buttons start at y 384.
    studioPage->setBounds (6, 2, w - 12, h - 40);
    mixerPage->setBounds (6, 2, w - 16, h - 40);
    libraryPage->setBounds (6, 2, w - 16, h - 40);
    for (int i = 0; i < kButtonCount; ++i)
        buttons[(size_t) i]->setTopLeftPosition (kButtonX[i], h - 36);
}

bool KRMTopPanel::keyPressed (const juce::KeyPress&, juce::Component*)
{
    return true; // no key press travels further up the tree
}

//==============================================================================
void KRMTopPanel::showOnly (juce::Component* page)
{
    // The argument must be one of the three pages; any other pointer would hide them all.
    for (auto* p : { studioPage.get(), mixerPage.get(), libraryPage.get() })
        p->setVisible (p == page);
}

void KRMTopPanel::setDrumButtons (bool firstHalf, bool secondHalf, bool all)
{
    // At most one argument should be true, as nothing here enforces it. Without notification these
    // calls cannot re-enter buttonClicked.
    buttons[kFirstHalf]->setToggleState (firstHalf, juce::dontSendNotification);
    buttons[kSecondHalf]->setToggleState (secondHalf, juce::dontSendNotification);
    buttons[kAllDrums]->setToggleState (all, juce::dontSendNotification);
}

void KRMTopPanel::drumButtonsFromParameters (bool allShown)
{
    // With kDrumHalf at 1 and allShown false, only the second-half button lights; with allShown
    // true the half is ignored. Without a gui the first half counts as chosen.
    const bool second = gui != nullptr && namesSecondHalf (gui->getParameter (screenids::kDrumHalf));
    setDrumButtons (! allShown && ! second, ! allShown && second, allShown);
}

void KRMTopPanel::changeParameter (int id, float value)
{
    if (gui != nullptr)
        gui->changeParameter (VJGuiInterface::kChangeValue, id, value, true, false, false);
}

//==============================================================================
// The studio view's operations.
int KRMTopPanel::getStudioViewMode() const { return studioOf (*studioPage).getViewMode(); }

void KRMTopPanel::setStudioViewMode (int mode, int drum) { studioOf (*studioPage).setViewMode (mode, drum); }

void KRMTopPanel::setStudioSecondHalf (bool on) { studioOf (*studioPage).setSecondHalf (on); }

void KRMTopPanel::setStudioShowAll (bool on) { studioOf (*studioPage).setShowAll (on); }

void KRMTopPanel::passProjectToPages()
{
    // The cast yields null when there is no project or it is not a KRMPreset, and the studio view
    // is then handed null.
    studioOf (*studioPage).setCurrentProject (dynamic_cast<KRMPreset*> (currentProject));
}
} // namespace VELTRUM
