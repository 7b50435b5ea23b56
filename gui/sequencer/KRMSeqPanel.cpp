/*
 * Keeps three pages stacked in one area and shows the one whose tab was chosen. A tab click
 * arrives in buttonClicked and a direct request in showPage; both end in makeOnlyVisible, which
 * sets the visibility of every page. The tabs' lit state and the pages' visibility are separate,
 * so each path has to change both.
 */
#include "gui/sequencer/KRMSeqPanel.h"

#include "gui/main/KRMPreferencesPanel.h"
#include "gui/main/KRMScreenIds.h"
#include "gui/main/KRMStandInFrame.h"
#include "tables/KRMImageCatalog.h"

namespace VELTRUM
{
namespace
{
// Tabs sharing this id under one parent are exclusive: lighting one puts the others out.
constexpr int kTabGroup = 1;
constexpr int kTabStride = 72; // tab 2 sits one tab and a gap right of tab 1

// STAND-IN(frame): KRMSequencerView and KRMSongView are not built yet; their
// pages are frames of the size of the area they fill.
std::unique_ptr<juce::Component> makePage (int page, VJGuiInterface* gui)
{
    if (page == KRMSeqPanel::kPreferencesPage)
    {
        auto preferences = std::make_unique<KRMPreferencesPanel> (gui);
        preferences->setSize (746, 380);
        return preferences;
    }
    // Only indices 0 and 1 reach this table, as the preferences page has returned above.
    const char* names[] = { "KRMSequencerView", "KRMSongView" };
    return std::make_unique<KRMStandInFrame> (names[page], 746, 380);
}
} // namespace

KRMSeqPanel::KRMSeqPanel (VJGuiInterface* guiInterface, KRMTimer*, void*, KRMPatternRecallInfoReader*,
                          KRMPresetManager*, KRMPresetFilterManager*)
    : gui (guiInterface)
{
    // The pages must exist before a tab can send a click, because makeOnlyVisible dereferences all
    // of them.
    for (int p = 0; p < kPageCount; ++p)
    {
        pages[(size_t) p] = makePage (p, gui);
        addChildComponent (*pages[(size_t) p]);
    }
    for (int p = 0; p < kPageCount; ++p)
    {
        auto& tab = tabs[(size_t) p];
        tab = std::make_unique<VJSwitchButton> (gui, -1, KRMSwitchImages::ofFiveStates (art::kSequencerTab, p));
        tab->setRadioGroupId (kTabGroup);
        tab->addListener (this);
        addAndMakeVisible (*tab);
    }
    if (gui != nullptr)
        gui->addGuiMessageListener (screenids::kMotionMenuMessage, this);
    // The notification matters: it runs buttonClicked, which makes the first page visible. The
    // tab's listener is already attached by now.
    tabs[kSequencerView]->setToggleState (true, juce::sendNotification);
}

KRMSeqPanel::~KRMSeqPanel()
{
    // The interface holds a plain pointer to this panel, so it must be told before the panel goes.
    if (gui != nullptr)
        gui->removeGuiMessageListener (screenids::kMotionMenuMessage, this);
}

void KRMSeqPanel::setCurrentProject (VeltrumPreset*)
{
    // STAND-IN: the sequencer and song views take the project once they are built.
}

int KRMSeqPanel::getShownPage() const
{
    for (int p = 0; p < kPageCount; ++p)
        if (pages[(size_t) p]->isVisible())
            return p;
    return -1;
}

void KRMSeqPanel::showPage (int page)
{
    // Lit without notification, since the page is switched directly on the next line. The page
    // must be 0 to 2; the index is not checked.
    tabs[(size_t) page]->setToggleState (true, juce::dontSendNotification);
    makeOnlyVisible (page);
}

void KRMSeqPanel::makeOnlyVisible (int page)
{
    for (int p = 0; p < kPageCount; ++p)
        pages[(size_t) p]->setVisible (p == page);
}

void KRMSeqPanel::buttonClicked (juce::Button* button)
{
    for (int p = 0; p < kPageCount; ++p)
        if (button == tabs[(size_t) p].get())
            makeOnlyVisible (p);
}

void KRMSeqPanel::handleGuiMessage (int id, VJGuiMessage* message)
{
    // "Edit motion" from a knob's menu brings the sequencer view to front.
    if (id == screenids::kMotionMenuMessage && message != nullptr && message->intCount > 0 && message->ints[0] == 0)
        tabs[kSequencerView]->setToggleState (true, juce::sendNotification);
}

void KRMSeqPanel::resized()
{
    // At 760 x 420 the pages get 746 x 380 at x 7, and the tabs start at y 385, five pixels below
    // them. The preferences tab is set against the right edge by its own width.
    const int w = getWidth(), h = getHeight();
    for (auto& page : pages)
        page->setBounds (7, 0, w - 14, h - 40);
    tabs[kSequencerView]->setTopLeftPosition (0, h - 35);
    tabs[kSongView]->setTopLeftPosition (kTabStride, h - 35);
    tabs[kPreferencesPage]->setTopLeftPosition (w - tabs[kPreferencesPage]->getWidth(), h - 35);
}
} // namespace VELTRUM
