// The upper screen's page area: exactly one page shown, following the tab
// that is on, the content's page choice and the knob menus' "Edit motion".
#include "WidgetHub.h"
#include "gui/main/KRMScreenIds.h"
#include "gui/sequencer/KRMSeqPanel.h"

#include <gtest/gtest.h>

using namespace VELTRUM;

namespace
{
// Sends what a knob's menu would send. The first value is the action: in the steps below 0 asks to
// edit the motion and 1 just switches it. The message is made with new and handed to the hub, so
// it is not deleted here.
void sendMotionMenu (krmtest::WidgetHub& hub, int action)
{
    auto* m = new VJGuiMessage (3, 0);
    m->ints[0] = action;
    m->ints[1] = 39;
    m->ints[2] = 0;
    hub.sendGuiMessage (screenids::kMotionMenuMessage, m, true);
}
} // namespace

TEST (SeqPanel, ShowsThePageOfTheTabThatIsOnAndEditMotionBringsTheSequencerBack)
{
    krmtest::WidgetHub hub;
    // Compared again after the inner block has destroyed the panel, so a listener left registered
    // shows up as a higher count.
    const auto before = hub.messenger().registrationCount();
    {
        KRMSeqPanel panel (&hub, nullptr, nullptr, nullptr, nullptr, nullptr);
        panel.setSize (760, 420);
        EXPECT_EQ (panel.getShownPage(), KRMSeqPanel::kSequencerView);
        EXPECT_TRUE (panel.getTab (KRMSeqPanel::kSequencerView).getToggleState());
        EXPECT_EQ (panel.getTab (KRMSeqPanel::kPreferencesPage).getBounds(), juce::Rectangle<int> (690, 385, 70, 33));

        struct Step
        {
            const char* what;
            std::function<void()> act;
            int shown;
        };
        // The steps build on each other, so keep their order. The song page must survive a second
        // click on its tab and the motion switch before "edit motion" has a page to leave. Tab
        // clicks are posted, hence the pump.
        const Step steps[] = {
            { "song tab clicked", [&] { panel.getTab (KRMSeqPanel::kSongView).triggerClick(); krmtest::WidgetHub::pump(); }, KRMSeqPanel::kSongView },
            { "the lit tab clicked again", [&] { panel.getTab (KRMSeqPanel::kSongView).triggerClick(); krmtest::WidgetHub::pump(); }, KRMSeqPanel::kSongView },
            { "motion switched from a menu", [&] { sendMotionMenu (hub, 1); }, KRMSeqPanel::kSongView },
            { "edit motion from a menu", [&] { sendMotionMenu (hub, 0); }, KRMSeqPanel::kSequencerView },
            { "preferences asked by the content", [&] { panel.showPreferencesView(); }, KRMSeqPanel::kPreferencesPage },
            { "song asked by the content", [&] { panel.showSongView(); }, KRMSeqPanel::kSongView },
        };
        for (const auto& s : steps)
        {
            s.act();
            EXPECT_EQ (panel.getShownPage(), s.shown) << s.what;
            // Goes through all the tabs, not just the expected one, so a second lit tab fails too.
            for (int p = 0; p < KRMSeqPanel::kPageCount; ++p)
                EXPECT_EQ (panel.getTab (p).getToggleState(), p == s.shown) << s.what << ", tab " << p;
        }
    }
    EXPECT_EQ (hub.messenger().registrationCount(), before);
}
