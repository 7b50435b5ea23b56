// The lower screen's panel: one page visible at a time, the drum buttons of
// the studio page and the studio mode they choose, the kernel's half and
// all-drums parameters mirrored on the buttons, the GUI messages that open a
// page, and the snapshot of the panel.
#include "WidgetHub.h"
#include "gui/main/KRMScreenIds.h"
#include "gui/main/KRMTopPanel.h"
#include "support/GuiImageProbe.h"

#include <gtest/gtest.h>

#include <functional>

using namespace VELTRUM;
using TP = KRMTopPanel;

namespace
{
// Members are built in the order written, and that order matters: hub, registration count, panel,
// then the log. Tests act through click or sendMessage, which both pump, and then read the panel,
// hub.changes and frames.
struct TopPanel : ::testing::Test
{
    krmtest::WidgetHub hub;
    size_t registrationsBefore = hub.messenger().registrationCount();
    std::unique_ptr<KRMTopPanel> panel = std::make_unique<KRMTopPanel> (&hub, nullptr, nullptr, nullptr, nullptr,
                                                                         nullptr, nullptr, nullptr);
    // Built after the panel, so it records nothing the panel might send while being constructed.
    krmtest::GuiMessageLog frames { hub, screenids::kLowerFrameMessage };

    // Destroys the panel while the hub still lives, then compares counts: whatever the panel
    // registered must be gone, and the one extra belongs to frames, which goes only with the
    // fixture.
    void TearDown() override
    {
        panel.reset();
        EXPECT_EQ (hub.messenger().registrationCount(), registrationsBefore + 1) << "only the log's registration is left";
    }

    VJSwitchButton& button (int i) { return panel->getButton (i); }
    void click (int i)
    {
        // triggerClick only posts the click, so without the pump the button would not have acted
        // yet when a test looks at it.
        button (i).triggerClick();
        krmtest::WidgetHub::pump();
    }
    // 1-8, 9-16, All as a string of three 0/1.
    std::string drumButtons()
    {
        // Relies on the three drum button ids being consecutive, so "010" means that only 9-16 is
        // lit.
        std::string s;
        for (int i = TP::kFirstHalf; i <= TP::kAllDrums; ++i)
            s += button (i).getToggleState() ? '1' : '0';
        return s;
    }
    juce::Component* shownPage()
    {
        for (auto* p : { &panel->getStudioPage(), &panel->getMixerPage(), &panel->getLibraryPage() })
            if (p->isVisible())
                return p;
        return nullptr;
    }
    void sendMessage (int id, int drum = -1)
    {
        // Drum 0 is a valid payload, so only a negative number means none: the default -1 sends a
        // message without ints.
        auto* m = new VJGuiMessage (drum >= 0 ? 1 : 0, 0);
        if (drum >= 0)
            m->ints[0] = drum;
        hub.sendGuiMessage (id, m, true);
        krmtest::WidgetHub::pump();
    }
    // Filters hub.changes by id and keeps the order of writing. An empty result means no write
    // since the changes were last forgotten, which several cases expect.
    std::vector<float> valuesSentTo (int id)
    {
        std::vector<float> v;
        for (const auto& c : hub.changes)
            if (c.id == id)
                v.push_back (c.value);
        return v;
    }
};
} // namespace

TEST_F (TopPanel, StartsOnTheStudioPageWithNoDrumsAndItsButtonsAlongTheBottom)
{
    EXPECT_EQ (shownPage(), &panel->getStudioPage());
    EXPECT_EQ (panel->getStudioViewMode(), TP::kNoDrums);
    EXPECT_EQ (drumButtons(), "000");
    EXPECT_TRUE (button (TP::kStudio).getToggleState());
    // Each button is 70 wide in steps of 72, which leaves a gap of 2 within a group of three. The
    // last one ends at 690 + 70 = 760, the width the snapshot test gives the panel.
    const int x[TP::kButtonCount] = { 0, 72, 144, 546, 618, 690 };
    for (int i = 0; i < TP::kButtonCount; ++i)
    {
        EXPECT_EQ (button (i).getBounds(), juce::Rectangle<int> (x[i], 384, 70, 33)) << "button " << i;
        EXPECT_TRUE (button (i).isVisible()) << "button " << i;
    }
    EXPECT_EQ (panel->getStudioPage().getBounds(), juce::Rectangle<int> (6, 2, 748, 380));
    EXPECT_EQ (panel->getMixerPage().getBounds(), juce::Rectangle<int> (6, 2, 744, 380));
    EXPECT_TRUE (panel->keyPressed (juce::KeyPress ('a'), panel.get())) << "every key press is consumed";
}

TEST_F (TopPanel, PageButtonsShowOnePageAndTellTheFrameWhichPictureItWears)
{
    // Lights 1-8 first, so that "100" below can tell kept states from the default "000".
    click (TP::kFirstHalf);
    struct Step
    {
        int buttonIndex;
        juce::Component* page;
        bool drumButtonsShown;
        int frame;
    };
    const Step steps[] = {
        { TP::kMixer, &panel->getMixerPage(), false, 1 },
        { TP::kLibrary, &panel->getLibraryPage(), false, 1 },
        { TP::kStudio, &panel->getStudioPage(), true, 0 },
        { TP::kStudio, &panel->getStudioPage(), true, 0 }, // the lit one again
    };
    for (const auto& s : steps)
    {
        // Emptied before each step, so the comparison below proves exactly one message per click,
        // even when the page is already open.
        frames.sent.clear();
        click (s.buttonIndex);
        EXPECT_EQ (shownPage(), s.page) << "button " << s.buttonIndex;
        for (int i = TP::kFirstHalf; i <= TP::kAllDrums; ++i)
            EXPECT_EQ (button (i).isVisible(), s.drumButtonsShown) << "button " << s.buttonIndex;
        EXPECT_EQ (frames.sent, (std::vector<std::vector<int>> { { s.frame } })) << "button " << s.buttonIndex;
        EXPECT_EQ (drumButtons(), "100") << "hidden drum buttons keep their states";
    }
}

TEST_F (TopPanel, TheDrumButtonsChooseTheStudioModeAndWriteTheHalfAndAllDrumsParameters)
{
    struct Case
    {
        const char* what;
        std::function<void (TopPanel&)> before;
        int clicked;
        int mode;
        const char* buttons;
        std::vector<float> half, all; // values written to 2504 and 3205 by the click
    };
    // A half writes both parameters: 9-16 writes 1 to the half and 0 to all-drums. All writes only
    // all-drums and leaves the half alone. An open edit view stays open, so the mode becomes
    // kHalfEdit or kAllEdit. A second click on the lit button goes back to kNoDrums and writes
    // nothing.
    const Case cases[] = {
        { "1-8 from no drums", {}, TP::kFirstHalf, TP::kHalf, "100", { 0.0f }, { 0.0f } },
        { "9-16 with the edit view open", [] (TopPanel& t) { t.panel->showStudioEditPage(); t.hub.forget(); },
          TP::kSecondHalf, TP::kHalfEdit, "010", { 1.0f }, { 0.0f } },
        { "All from a half", [] (TopPanel& t) { t.click (TP::kFirstHalf); t.hub.forget(); }, TP::kAllDrums, TP::kAll,
          "001", {}, { 1.0f } },
        { "All with the edit view open", [] (TopPanel& t) { t.panel->showStudioEditPage(); t.hub.forget(); },
          TP::kAllDrums, TP::kAllEdit, "001", {}, { 1.0f } },
        { "the lit 9-16 again", [] (TopPanel& t) { t.click (TP::kSecondHalf); t.hub.forget(); }, TP::kSecondHalf,
          TP::kNoDrums, "000", {}, {} },
    };
    for (const auto& c : cases)
    {
        // The mode and the lit buttons live in the panel, so each case needs a new one to start
        // from kNoDrums and "000".
        panel = std::make_unique<KRMTopPanel> (&hub, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        // Opening the edit view reads the half and all-drums values from here, so nothing stored
        // by earlier cases may remain.
        hub.values.clear();
        hub.forget();
        if (c.before)
            c.before (*this);
        click (c.clicked); // the pump brings the written values back
        EXPECT_EQ (panel->getStudioViewMode(), c.mode) << c.what;
        EXPECT_EQ (drumButtons(), c.buttons) << c.what << ": the echoes leave the buttons as the click set them";
        EXPECT_EQ (valuesSentTo (screenids::kDrumHalf), c.half) << c.what;
        EXPECT_EQ (valuesSentTo (screenids::kAllDrumsShown), c.all) << c.what;
        EXPECT_EQ (shownPage(), &panel->getStudioPage()) << c.what;
    }
}

TEST_F (TopPanel, TheButtonsFollowTheHalfAndAllDrumsParametersFromElsewhere)
{
    struct Case
    {
        const char* what;
        std::function<void (TopPanel&)> before;
        int id;
        float value;
        const char* buttons;
        int studioMode; // a half or all-drums change the panel passes on leaves the studio on a half
    };
    constexpr int kHalf = TP::kHalf, kAll = TP::kAll, kNone = TP::kNoDrums;
    // A changed half moves the light only while a half is lit: 1.0 turns "100" into "010" but
    // leaves "001" and "000" alone. All-drums on lights All, yet the studio mode stays kHalf.
    // All-drums off returns to the half stored in the hub; the last case puts 1.0 there without
    // announcing it, so "010" shows that the panel looks it up.
    const Case cases[] = {
        { "half 9-16 while a half is shown", [] (TopPanel& t) { t.click (TP::kFirstHalf); }, screenids::kDrumHalf,
          1.0f, "010", kHalf },
        { "half while All is lit", [] (TopPanel& t) { t.click (TP::kAllDrums); }, screenids::kDrumHalf, 1.0f, "001", kAll },
        { "half while no drum is shown", {}, screenids::kDrumHalf, 1.0f, "000", kNone },
        { "all drums on", [] (TopPanel& t) { t.click (TP::kFirstHalf); }, screenids::kAllDrumsShown, 1.0f, "001", kHalf },
        { "all drums off with half 9-16", [] (TopPanel& t) { t.click (TP::kAllDrums); t.hub.values[screenids::kDrumHalf] = 1.0f; },
          screenids::kAllDrumsShown, 0.0f, "010", kHalf },
    };
    for (const auto& c : cases)
    {
        panel = std::make_unique<KRMTopPanel> (&hub, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        hub.values.clear();
        if (c.before)
            c.before (*this);
        hub.hostChange (c.id, c.value);
        krmtest::WidgetHub::pump();
        EXPECT_EQ (drumButtons(), c.buttons) << c.what;
        EXPECT_EQ (panel->getStudioViewMode(), c.studioMode) << c.what;
    }
}

TEST_F (TopPanel, MessagesAndTheContentsPageOperationsOpenTheirPage)
{
    struct Case
    {
        const char* what;
        std::function<void (TopPanel&)> act;
        juce::Component* page;
        int mode; // -1: as it was
        const char* buttons;
        std::vector<std::vector<int>> frames;
    };
    auto* studio = &panel->getStudioPage();
    // The cases run in order on one panel and build on each other. Message 11 leaves the library
    // page, so the frame gets 0; the next two cases are already on the studio page and send no
    // frame message. The mixer page case goes from "010" to "000": showMixerPage clears the drum
    // buttons, whereas a click on the mixer button keeps them.
    const Case cases[] = {
        { "message 32", [] (TopPanel& t) { t.sendMessage (screenids::kMixerPageMessage); }, &panel->getMixerPage(), -1, "000", { { 1 } } },
        { "message 12", [] (TopPanel& t) { t.sendMessage (screenids::kLibraryPageMessage); }, &panel->getLibraryPage(), -1, "000", { { 1 } } },
        { "message 11 on the library page", [] (TopPanel& t) { t.sendMessage (screenids::kStudioDrumMessage, 7); }, studio,
          TP::kHalfEdit, "100", { { 0 } } },
        { "message 11 with all drums shown", [] (TopPanel& t) {
              // Written straight into the hub with no change message, so the panel has to read it
              // when message 11 arrives.
              t.hub.values[screenids::kAllDrumsShown] = 1.0f;
              t.sendMessage (screenids::kStudioDrumMessage, 3);
          }, studio, TP::kAllEdit, "001", {} },
        { "studio edit page on the studio page", [] (TopPanel& t) {
              // All-drums is still 1 from the case before. Opening the edit page here shows a half
              // and writes 0 to all-drums, the single write checked after the loop.
              t.hub.values[screenids::kDrumHalf] = 1.0f;
              t.panel->showStudioEditPage();
          }, studio, TP::kHalfEdit, "010", {} },
        { "mixer page", [] (TopPanel& t) { t.panel->showMixerPage(); }, &panel->getMixerPage(), -1, "000", { { 1 } } },
        { "library page", [] (TopPanel& t) { t.panel->showLibraryPage(); }, &panel->getLibraryPage(), -1, "000", { { 1 } } },
        { "studio overview", [] (TopPanel& t) { t.panel->showStudioOverview(); }, studio, TP::kNoDrums, "000", { { 0 } } },
    };
    for (const auto& c : cases)
    {
        frames.sent.clear();
        c.act (*this);
        EXPECT_EQ (shownPage(), c.page) << c.what;
        if (c.mode >= 0)
        {
            EXPECT_EQ (panel->getStudioViewMode(), c.mode) << c.what;
        }
        EXPECT_EQ (drumButtons(), c.buttons) << c.what;
        EXPECT_EQ (frames.sent, c.frames) << c.what;
    }
    EXPECT_EQ (valuesSentTo (screenids::kAllDrumsShown), std::vector<float> { 0.0f }) << "the studio edit page shows one half";
}

TEST_F (TopPanel, SnapshotOfTheStudioAndMixerPages)
{
    // Large enough for the button row, which reaches x = 760 and y = 384 + 33 = 417.
    panel->setSize (760, 420);
    click (TP::kSecondHalf);
    const auto studio = panel->createComponentSnapshot (panel->getLocalBounds());
    click (TP::kMixer);
    const auto mixer = panel->createComponentSnapshot (panel->getLocalBounds());
    // Only the studio picture is checked, because the drum buttons are hidden on the mixer page. A
    // peak alpha above 200 of 255 means something nearly opaque was drawn there.
    for (int i = 0; i < TP::kButtonCount; ++i)
        EXPECT_GT (krmtest::maxAlpha (studio.getClippedImage (button (i).getBounds())), 200) << "button " << i;
    EXPECT_FALSE (krmtest::sameImage (studio, mixer, studio.getBounds(), {}));

    constexpr int kGap = 20;
    juce::Image sheet (juce::Image::ARGB, 2 * studio.getWidth() + kGap, studio.getHeight(), true);
    {
        juce::Graphics g (sheet);
        g.fillAll (juce::Colours::black);
        g.drawImageAt (studio, 0, 0);
        g.drawImageAt (mixer, studio.getWidth() + kGap, 0);
    }
    ASSERT_TRUE (krmtest::writeGuiPicture (sheet, "top-panel.png"));
}
