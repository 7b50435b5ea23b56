// The About overlay: its version lines with and without a controller, a
// click anywhere on it (picture or not) hiding it where the main panel's
// About button and message show it, and a snapshot with its texts written.
#include "MouseEvents.h"
#include "WidgetHub.h"
#include "gui/main/KRMAboutPanel.h"
#include "gui/main/KRMMainPanel.h"
#include "gui/widgets/KRMLookAndFeel.h"
#include "gui/widgets/KRMSharedLooks.h"
#include "support/GuiImageProbe.h"

#include <gtest/gtest.h>

#include <regex>

using namespace VELTRUM;
using krmtest::WidgetHub;

namespace
{
constexpr int kConnected = 3172, kVersion = 3173;

KRMAboutPanel& aboutOf (KRMMainPanel& panel) { return dynamic_cast<KRMAboutPanel&> (panel.getAboutPanel()); }
} // namespace

TEST (AboutPanel, TheVersionLinesNameTheControllerOnlyWhileOneIsConnected)
{
    struct Case
    {
        float connected;
        float version[4];
        const char* controllerLine; // null: none
    };
    const Case cases[] = {
        { 1.0f, { 1, 2, 3, 260 }, "Controller Version: 1.2.3.4" },
        { 1.0f, { 1, 1, 2, 7 }, "Controller Version: 1.1.2.7" },
        { 0.0f, { 1, 2, 3, 4 }, nullptr },
        { 2.0f, { 1, 2, 3, 4 }, nullptr }, // in MIDI-controller mode
    };
    for (const auto& c : cases)
    {
        WidgetHub hub;
        hub.values[kConnected] = c.connected;
        for (int i = 0; i < 4; ++i)
            hub.values[kVersion + i] = c.version[i];
        const auto text = KRMAboutPanel::versionText (&hub).toStdString();
        const std::string controller = c.controllerLine != nullptr ? std::string ("\n") + c.controllerLine : "";
        const std::regex expected ("Kelvo Ostrovan 1\\.0 \\(R33385MP\\) (64|32) bit" + controller
                                   + "\nBuild date: [A-Z][a-z]{2} [ 123][0-9] [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}\n");
        EXPECT_TRUE (std::regex_match (text, expected)) << c.connected << ": " << text;
    }
    EXPECT_EQ (KRMAboutPanel::versionText (nullptr).upToFirstOccurrenceOf ("\n", false, false),
               "Kelvo Ostrovan 1.0 (R33385MP) 64 bit")
        << "without a hub there is no controller line";
}

TEST (AboutPanel, AClickAnywhereOnItHidesItAndThePanelShowsItAgain)
{
    WidgetHub hub;
    KRMMainPanel panel (&hub, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    panel.setVisible (true);
    hub.forget(); // the tempo corner hands the kernel the tempo once
    auto& about = aboutOf (panel);
    EXPECT_EQ (about.getBounds(), panel.getLocalBounds());
    EXPECT_EQ (about.getImage().getBounds(), juce::Rectangle<int> (0, 0, 542, 360));
    EXPECT_EQ (about.imageOrigin(), juce::Point<int> ((890 - 542) / 2, (665 - 360) / 2));
    const auto onPicture = about.imageOrigin() + juce::Point<int> (100, 100);
    const juce::Point<int> offPicture { 5, 5 };
    for (auto at : { onPicture, offPicture })
    {
        panel.getAboutButton().triggerClick();
        WidgetHub::pump();
        ASSERT_TRUE (about.isVisible());
        // Over every control of the plate, it is the overlay that takes the click.
        EXPECT_EQ (panel.getComponentAt (at), &about) << at.toString();
        krmtest::Mouse (about).click();
        EXPECT_FALSE (about.isVisible()) << at.toString();
    }
    hub.sendGuiMessage (42, new VJGuiMessage (0, 0), true);
    EXPECT_TRUE (about.isVisible());
    EXPECT_TRUE (hub.changes.empty()) << "showing and hiding writes nothing";
}

TEST (AboutPanel, SnapshotWithItsTexts)
{
    KRMSharedLooks looks;
    WidgetHub hub;
    hub.values[kConnected] = 1.0f;
    for (int i = 0; i < 4; ++i)
        hub.values[kVersion + i] = (float) (i + 1);
    KRMAboutPanel about (&hub);
    about.setLookAndFeel (KRMLookAndFeel::getInstance());
    const auto snapshot = about.createComponentSnapshot (about.getLocalBounds());
    about.setLookAndFeel (nullptr);
    const auto& picture = about.getImage();
    // Written over the picture: pixels of both boxes differ from the bare
    // picture (white version lines, pale blue credits).
    auto changed = [&] (juce::Rectangle<int> box) {
        int n = 0;
        for (int y = box.getY(); y < box.getBottom(); ++y)
            for (int x = box.getX(); x < box.getRight(); ++x)
                n += snapshot.getPixelAt (x, y) != picture.getPixelAt (x, y) ? 1 : 0;
        return n;
    };
    EXPECT_GT (changed ({ 10, 50, 300, 50 }), 400) << "the version lines";
    EXPECT_GT (changed ({ 12, 110, 518, 226 }), 1500) << "the credits";
    EXPECT_EQ (changed ({ 320, 50, 200, 40 }), 0) << "nothing beside the version lines";
    EXPECT_TRUE (KRMAboutPanel::creditsText().contains ("SIL Open Font License 1.1"));
    EXPECT_TRUE (KRMAboutPanel::creditsText().contains ("DejaVu fonts licence"));
    ASSERT_TRUE (krmtest::writeSnapshot (snapshot, "about-panel"));
}
