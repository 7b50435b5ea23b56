// The main panel: its children where the plate prints them, the help view
// moving the About button and switching the plate, the jog rings following
// the controller and choosing the browser's mode, the About panel, the swing
// menu, the silhouette look, the project handed to the sections, and a
// snapshot of the panel with the start-up kit, recording off and on.
#include "MouseEvents.h"
#include "PanelInstrument.h"
#include "WidgetHub.h"
#include "gui/main/KRMInfoButton.h"
#include "gui/main/KRMLcdScreenComponent.h"
#include "gui/main/KRMMainPanel.h"
#include "gui/main/KRMMainSection.h"
#include "gui/main/KRMRecordButton.h"
#include "gui/main/KRMSection.h"
#include "gui/main/KRMTransportSection.h"
#include "gui/main/KRMWheelModeSelectionButton.h"
#include "gui/widgets/KRMKnobs.h"
#include "gui/widgets/KRMLookAndFeel.h"
#include "gui/widgets/KRMSharedLooks.h"
#include "midi/KRMWheelHandler.h"
#include "platform/KRMDialogs.h"

#include <gtest/gtest.h>

using namespace VELTRUM;
using krmtest::WidgetHub;

namespace
{
// Most tests here build the panel on a stand-alone hub, act on it with clicks, host changes or
// messages, pump the pending work and then read the panel's state or the hub's record of writes.
// These numbers are the parameter ids used to index the hub's values and to pick out its changes.
// The hub is declared before the panel in each test, so it is destroyed after it. The last two
// tests run on the instrument fixture with its own wheel handler and preset filter, and the final
// one also writes its two snapshots to a PNG file.
constexpr int kHelpView = 3209, kJogMode = 3180, kSwingRange = 1635, kVelocityMode = 1636, kRecord = 2527;

// The caller owns the panel, while the hub, wheel and filter are passed as plain pointers and have
// to outlive it. The remaining constructor arguments are null, so a test can use only what works
// without them.
std::unique_ptr<KRMMainPanel> makePanel (VJGuiInterface* hub, KRMWheelHandler* wheel = nullptr,
                                         KRMPresetFilterManager* filter = nullptr)
{
    return std::make_unique<KRMMainPanel> (hub, nullptr, nullptr, nullptr, wheel, nullptr, nullptr, filter);
}

// A menu answerer that notes every item with its tick and picks one.
struct MenuAnswers : platform::dialogs::Answerer
{
    explicit MenuAnswers (int pick) : choice (pick) {}
    // Requests without a menu are counted and answered too, so asked covers any dialog that opens
    // while this object is in place. The items pile up over several requests.
    platform::dialogs::Answer answer (const platform::dialogs::Request& r) override
    {
        if (r.menu != nullptr)
            for (juce::PopupMenu::MenuItemIterator it (*r.menu, true); it.next();)
                if (it.getItem().itemID != 0)
                    items.push_back ({ it.getItem().text, it.getItem().isTicked });
        ++asked;
        platform::dialogs::Answer a;
        // The pick is returned as an item id, and 0 stands for a menu closed without a choice.
        a.button = choice;
        return a;
    }
    // Joins the ticked texts in menu order, so a single string checks both which items are ticked
    // and that no other is, as in "[ 1/32][Velocity mode]".
    juce::String ticked() const
    {
        juce::String t;
        for (const auto& [text, tick] : items)
            if (tick)
                t += "[" + text + "]";
        return t;
    }
    int choice, asked = 0;
    std::vector<std::pair<juce::String, bool>> items;
    // Declared last, so the counters and the list exist before this object is handed over as the
    // answerer and are still there when the scope ends.
    platform::dialogs::ScopedAnswerer scope { *this };
};
} // namespace

TEST (MainPanel, PlacesItsChildrenOverThePlatesPrintedAreas)
{
    WidgetHub hub;
    auto panel = makePanel (&hub);
    using R = juce::Rectangle<int>;
    const std::pair<juce::Component*, R> places[] = {
        { &panel->getSequencerSection(), R (0, 0, 810, 147) },
        { &panel->getInstrumentSelectSection(), R (0, 267, 890, 360) },
        { &panel->getInstrumentEditSection(), R (275, 267, 375, 70) },
        { &panel->getPatternRecallSection(), R (586, 102, 275, 230) },
        { &panel->getLivePadSection(), R (40, 167, 300, 132) },
        { &panel->getLcdScreen(), R (363, 194, 170, 41) },
        { &panel->getMainSection(), R (24, 87, 350, 62) },
        { &panel->getJogWheel(), R (687, 174, 90, 90) },
        { &panel->getInstrRing(), R (671, 150, 122, 130) },
        { &panel->getKitRing(), R (686, 172, 94, 102) },
        { &panel->getAboutButton(), R (344, 246, 200, 37) },
        { &panel->getSwingEncoder(), R (721, 42, 47, 47) },
        { &panel->getInfoButton(), R (25, 40, 20, 20) },
        { &panel->getVolumeEncoder(), R (776, 42, 47, 47) },
        { &panel->getAboutPanel(), R (0, 0, 890, 665) },
    };
    EXPECT_EQ (panel->getBounds(), R (0, 0, 890, 665));
    for (const auto& [child, bounds] : places)
        EXPECT_EQ (child->getBounds(), bounds) << child->getName();
    // Created in that order, which is also the order they are drawn in.
    for (int i = 0; i < (int) std::size (places); ++i)
        EXPECT_EQ (panel->getIndexOfChildComponent (places[i].first), i);
    EXPECT_FALSE (panel->getAboutPanel().isVisible());
    EXPECT_TRUE (panel->getInstrRing().getToggleState());
    EXPECT_FALSE (panel->getKitRing().getToggleState());
    // The live pad keeps an even fifth of the panel's height.
    panel->setSize (890, 1000);
    // A fifth of 1000 is 200, already even. For 667 it is 133, which drops to 132, the same height
    // that the table expects for 665.
    EXPECT_EQ (panel->getLivePadSection().getHeight(), 200);
    panel->setSize (890, 667);
    EXPECT_EQ (panel->getLivePadSection().getHeight(), 132);
    // These bounds are relative to the main section. They are taller than that section's own 62
    // pixels.
    EXPECT_EQ (panel->getMainSection().getTransport()->getBounds(), R (0, 0, 220, 95));
}

TEST (MainPanel, ThePlatePrintsItsRecessesUnderTheControls)
{
    WidgetHub hub;
    auto panel = makePanel (&hub);
    // With the children hidden, the snapshot holds just what the panel paints itself.
    for (auto* child : panel->getChildren())
        child->setVisible (false);
    const auto plate = panel->createComponentSnapshot (panel->getLocalBounds());
    auto brightness = [&plate] (juce::Point<int> p) { return plate.getPixelAt (p.x, p.y).getBrightness(); };
    // Just inside the display's edges the plate is recessed, as it is at its
    // centre; a little outside it is the plate again.
    for (juce::Component* c : { (juce::Component*) &panel->getLcdScreen() })
    {
        // Subtracting the panel's screen position turns the bounds into panel coordinates, which
        // are also the snapshot's pixels.
        const auto b = c->getScreenBounds() - panel->getScreenPosition();
        const auto m = b.getCentre();
        const float centre = brightness (m);
        // The right and bottom edges lie one past the last pixel, so -5 there matches +4 at the
        // left and top: for the display at x 363 and 170 wide, the columns are 367 and 528.
        const juce::Point<int> inside[] = { { b.getX() + 4, m.y }, { b.getRight() - 5, m.y }, { m.x, b.getY() + 4 },
                                            { m.x, b.getBottom() - 5 } };
        // Seven pixels out on each side, with the same correction for the right and bottom:
        // columns 356 and 539 for the display.
        const juce::Point<int> outside[] = { { b.getX() - 7, m.y }, { b.getRight() + 6, m.y }, { m.x, b.getY() - 7 },
                                             { m.x, b.getBottom() + 6 } };
        for (int i = 0; i < 4; ++i)
        {
            // The same limit of 0.04 is used both ways, so a point counts either as recess or as
            // plate, with no gap between the two.
            EXPECT_NEAR (brightness (inside[i]), centre, 0.04f) << c->getName() << " inside at " << inside[i].toString();
            EXPECT_GT (std::abs (brightness (outside[i]) - centre), 0.04f) << c->getName() << " outside at " << outside[i].toString();
        }
    }
}

TEST (MainPanel, TheHelpKeyMovesTheAboutButtonAndSwitchesThePlate)
{
    WidgetHub hub;
    auto panel = makePanel (&hub);
    const auto plain = panel->createComponentSnapshot (panel->getLocalBounds());
    // A triggered click is delivered later as a message, so nothing has happened until the pump
    // below has run.
    panel->getInfoButton().triggerClick();
    WidgetHub::pump();
    EXPECT_EQ (hub.values[kHelpView], 1.0f);
    EXPECT_EQ (panel->getAboutButton().getBounds(), juce::Rectangle<int> (380, 246, 190, 35));
    EXPECT_TRUE (panel->getInfoButton().getToggleState());
    const auto help = panel->createComponentSnapshot (panel->getLocalBounds());
    int changed = 0;
    // Looks at every second pixel in both directions, a quarter of the picture, which keeps the
    // loop short.
    for (int y = 0; y < plain.getHeight(); y += 2)
        for (int x = 0; x < plain.getWidth(); x += 2)
            changed += plain.getPixelAt (x, y) != help.getPixelAt (x, y) ? 1 : 0;
    EXPECT_GT (changed, 100) << "the plate shows its help picture";
    panel->getInfoButton().triggerClick();
    WidgetHub::pump();
    EXPECT_EQ (hub.values[kHelpView], 0.0f);
    EXPECT_EQ (panel->getAboutButton().getBounds(), juce::Rectangle<int> (344, 246, 200, 37));
    const auto back = panel->createComponentSnapshot (panel->getLocalBounds());
    EXPECT_EQ (back.getPixelAt (450, 340), plain.getPixelAt (450, 340));
}

TEST (MainPanel, TheRingsFollowTheControllersJogModeAndTheAboutPanelItsButtonAndMessage)
{
    WidgetHub hub;
    auto panel = makePanel (&hub);
    hub.forget(); // the tempo corner hands the kernel the tempo once
    struct Step
    {
        float mode;
        bool kit;
    };
    // The fraction is cut off, not rounded: 1.7 counts as 1 and lights the instrument ring, 2.9
    // counts as 2 and lights the kit ring. Modes 0 and 3 go to the kit ring as well, so one of the
    // two rings is on at each step.
    for (const auto& s : { Step { 2.0f, true }, Step { 0.0f, true }, Step { 3.0f, true }, Step { 1.7f, false },
                           Step { 2.9f, true }, Step { 1.0f, false } })
    {
        hub.hostChange (kJogMode, s.mode);
        WidgetHub::pump();
        EXPECT_EQ (panel->getKitRing().getToggleState(), s.kit) << s.mode;
        EXPECT_EQ (panel->getInstrRing().getToggleState(), ! s.kit) << s.mode;
    }
    auto showAbout = [&] { hub.sendGuiMessage (42, new VJGuiMessage (0, 0), true); };
    showAbout();
    EXPECT_TRUE (panel->getAboutPanel().isVisible());
    showAbout();
    EXPECT_TRUE (panel->getAboutPanel().isVisible()) << "42 shows, never hides";
    // The panel is open when the loop begins, so the first click hides it, the second shows it and
    // the third hides it again.
    for (bool shown : { false, true, false })
    {
        panel->getAboutButton().triggerClick();
        WidgetHub::pump();
        EXPECT_EQ (panel->getAboutPanel().isVisible(), shown) << "the About button toggles it";
    }
    // Nothing may have been written since forget(): rings that sent a change of their own while
    // following the controller would echo the host's value back to it.
    EXPECT_TRUE (hub.changes.empty());
}

TEST (MainPanel, TheSwingMenuOpensOnARightClickOnTheSwingEncoder)
{
    struct Case
    {
        float range, velocityMode;
        int choice;
        const char* ticked;
        std::vector<std::pair<int, float>> written;
    };
    // Choices 1 to 3 write the range as choice - 1, so 3 gives 2.0, and picking the range already
    // set still writes it. Choice 4 flips the velocity mode, where 0.6 counts as off: it shows no
    // tick and becomes 1.0.
    const Case cases[] = {
        { 1.0f, 0.0f, 3, "[ 1/16]", { { kSwingRange, 2.0f } } },
        { 0.0f, 0.6f, 4, "[ 1/8]", { { kVelocityMode, 1.0f } } },
        { 2.0f, 1.0f, 4, "[ 1/32][Velocity mode]", { { kVelocityMode, 0.0f } } },
        { 0.0f, 0.0f, 1, "[ 1/8]", { { kSwingRange, 0.0f } } },
        { 1.0f, 0.0f, 0, "[ 1/16]", {} }, // dismissed
    };
    for (const auto& c : cases)
    {
        WidgetHub hub;
        // Set before the panel is built, so that the panel finds these values from the start.
        hub.values[kSwingRange] = c.range;
        hub.values[kVelocityMode] = c.velocityMode;
        auto panel = makePanel (&hub);
        panel->setCurrentProject (nullptr);
        panel->setCurrentProject (nullptr); // listening twice opens one menu
        MenuAnswers answers (c.choice);
        // As the framework hands a press on the encoder to it and then to the
        // panel, which listens to it.
        auto pressOn = [&] (juce::Component& target, juce::Point<float> at, juce::ModifierKeys button) {
            krmtest::Mouse mouse (target);
            const auto e = mouse.event (at, button);
            target.mouseDown (e);
            // An event aimed at the panel itself has already reached it in the line above, and a
            // second delivery would count one press twice.
            if (&target != panel.get())
                panel->mouseDown (e);
        };
        const auto centre = panel->getSwingEncoder().getLocalBounds().getCentre().toFloat();
        pressOn (panel->getSwingEncoder(), centre, juce::ModifierKeys::leftButtonModifier);
        EXPECT_EQ (answers.asked, 0) << "a left click only turns it";
        // Drops whatever the left click wrote, so the changes collected below come from the right
        // click and the menu.
        hub.forget();
        pressOn (panel->getSwingEncoder(), centre, juce::ModifierKeys::rightButtonModifier);
        // Has to stop the test on failure, because the lines below index into the items that the
        // menu would have filled.
        ASSERT_EQ (answers.asked, 1);
        EXPECT_EQ (answers.items.size(), 4u);
        EXPECT_EQ (answers.items[0].first, " 1/8");
        EXPECT_EQ (answers.items[2].first, " 1/32");
        EXPECT_EQ (answers.ticked(), c.ticked);
        std::vector<std::pair<int, float>> written;
        for (const auto& change : hub.changes)
            if (change.id == kSwingRange || change.id == kVelocityMode)
                written.push_back ({ change.id, change.value });
        EXPECT_EQ (written, c.written) << c.choice;
        // A right-click on the panel elsewhere opens nothing.
        pressOn (*panel, { 10.0f, 600.0f }, juce::ModifierKeys::rightButtonModifier);
        EXPECT_EQ (answers.asked, 1);
    }
}

TEST (MainPanel, TheSilhouetteLookWashesThePlateAndDarkensTheDisplay)
{
    WidgetHub hub;
    auto panel = makePanel (&hub);
    // The look is a toggle, so the second call further down has to bring the plain plate back.
    panel->toggleAlternateLook();
    EXPECT_TRUE (panel->isAlternateLook());
    EXPECT_EQ (panel->getLcdScreen().getLine1().findColour (juce::Label::textColourId), juce::Colours::black.withAlpha (0.8f));
    const auto image = panel->createComponentSnapshot (panel->getLocalBounds());
    const auto plate = image.getPixelAt (100, 640); // the plate's lower left, clear of every child
    EXPECT_GE (plate.getRed(), 240);
    EXPECT_EQ (plate.getRed(), plate.getBlue()) << "a grey wash, no colour";
    panel->toggleAlternateLook();
    // A fresh snapshot is taken at the same point. The gap between 200 here and 240 above keeps
    // the two looks clearly apart.
    EXPECT_LT (panel->createComponentSnapshot (panel->getLocalBounds()).getPixelAt (100, 640).getRed(), 200);
}

TEST (MainPanel, HandsTheProjectToItsSectionsAndLeavesNoRegistrationBehind)
{
    WidgetHub hub;
    // Counted before the panel exists and compared after the inner block has destroyed it, so a
    // registration that a child forgets to remove shows up as a difference.
    const auto before = hub.messenger().registrationCount();
    {
        auto panel = makePanel (&hub);
        VeltrumPreset project (nullptr, juce::File(), "KRMProject");
        // The values are stored directly after the panel was built, with no change message, so the
        // controls can pick them up only when setCurrentProject makes them read again.
        hub.values[0] = 0.25f;
        hub.values[2] = 0.125f;
        hub.values[kRecord] = 1.0f;
        panel->setCurrentProject (&project);
        EXPECT_EQ (panel->getCurrentProject(), &project);
        // The cast gives the list one element type, which a braced list in a range loop needs.
        for (auto* s : { &panel->getSequencerSection(), &panel->getInstrumentSelectSection(), &panel->getInstrumentEditSection(),
                         &panel->getPatternRecallSection(), &panel->getLivePadSection(),
                         static_cast<KRMSection*> (&panel->getMainSection()) })
            EXPECT_EQ (s->currentProject, &project);
        EXPECT_TRUE (panel->getMainSection().getTransport()->getRecordButton()->getToggleState()) << "refreshed";
        // Both 0.25 and 0.125 are exact in binary, so going from float to double loses nothing.
        EXPECT_DOUBLE_EQ (panel->getVolumeEncoder().getValue(), 0.25);
        EXPECT_DOUBLE_EQ (panel->getSwingEncoder().getValue(), 0.125);
    }
    EXPECT_EQ (hub.messenger().registrationCount(), before);
}

//==============================================================================
using MainPanelOnInstrument = krmtest::PanelInstrument;

TEST_F (MainPanelOnInstrument, TheRingsChooseWhatTheJogDialBrowses)
{
    auto* wheel = processor->getWheelHandler();
    ASSERT_NE (wheel, nullptr);
    // The wheel handler and the filter belong to the processor, which is why the pointers are
    // taken from it and not created here.
    auto panel = makePanel (hub.get(), wheel, processor->getFilterManager (0));
    panel->getKitRing().triggerClick();
    WidgetHub::pump();
    // The kit ring sets mode 2 and the instrument ring mode 1, which agrees with how the rings
    // read the mode back in the controller test.
    EXPECT_EQ (wheel->getJogMode(), 2);
    EXPECT_TRUE (panel->getKitRing().getToggleState());
    EXPECT_FALSE (panel->getInstrRing().getToggleState());
    panel->getInstrRing().triggerClick();
    WidgetHub::pump();
    EXPECT_EQ (wheel->getJogMode(), 1);
}

TEST_F (MainPanelOnInstrument, SnapshotWithTheStartUpKitRecordingOffAndOn)
{
    // Declared before the panel, so the looks are still there when the panel is destroyed, even if
    // an assertion leaves the test early.
    KRMSharedLooks looks;
    auto* filter = processor->getFilterManager (0);
    auto panel = makePanel (hub.get(), processor->getWheelHandler(), filter);
    panel->setLookAndFeel (KRMLookAndFeel::getInstance());
    panel->setCurrentProject (filter->getCurrentPreset());
    // The display's idle text (the kit) follows a controller key's action.
    processor->queueControllerEvent (2, 2528, 0x90 | (51 << 16), 0);
    // The kit's name is taken from the preset, so the test does not depend on which kit the
    // instrument starts with.
    const auto kit = filter->getCurrentPreset()->getName();
    ASSERT_TRUE (renderUntil ([&] { return panel->getLcdScreen().getLine1().getText() == kit; }, 4000));

    auto& record = *panel->getMainSection().getTransport()->getRecordButton();
    // The button's bounds are relative to its parent, so the parent's position and then the main
    // section's are added to reach the panel's coordinates, in which the snapshots are taken.
    const auto keyArea = record.getBounds() + record.getParentComponent()->getPosition()
                         + panel->getMainSection().getPosition();
    // Has to be taken before the parameter changes, as the reference for the unlit key.
    const auto off = panel->createComponentSnapshot (panel->getLocalBounds());
    hub->changeParameter (2, kRecord, 1.0f, true, false, false);
    // Waits for both the parameter and the button: the value can arrive before the button has
    // followed it, and a snapshot in between would show the key unlit.
    ASSERT_TRUE (renderUntil ([&] { return parameter (kRecord) == 1.0f && record.getToggleState(); }));
    const auto on = panel->createComponentSnapshot (panel->getLocalBounds());
    // The panel lets go of the look once both snapshots are taken, while the holder still keeps it
    // alive.
    panel->setLookAndFeel (nullptr);

    // The key lights red: more red than before at its centre.
    const auto c = keyArea.getCentre();
    // Adding 0 turns the 8-bit channel into an int, so a failure prints a number and not a
    // character.
    EXPECT_GT (on.getPixelAt (c.x, c.y).getRed() + 0, off.getPixelAt (c.x, c.y).getRed() + 0);
    juce::Image both (juce::Image::RGB, off.getWidth() * 2, off.getHeight(), true);
    {
        // The graphics context ends with this block, so the drawing is finished before the image
        // is encoded.
        juce::Graphics g (both);
        g.drawImageAt (off, 0, 0);
        g.drawImageAt (on, off.getWidth(), 0);
    }
    const auto file = juce::File (KRM_BINARY_DIR).getChildFile ("gui").getChildFile ("main-panel.png");
    file.getParentDirectory().createDirectory();
    // An output stream on an existing file appends to it, so an older picture has to go first or
    // the new data would end up behind it.
    file.deleteFile();
    juce::FileOutputStream out (file);
    // Checked before writing, because a stream that failed to open cannot take the picture.
    ASSERT_TRUE (out.openedOk());
    juce::PNGImageFormat png;
    ASSERT_TRUE (png.writeImageToStream (both, out));
}
