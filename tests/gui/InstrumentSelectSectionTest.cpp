// The instrument select section: what a pad press does in each pad mode and
// from the controller, the half switch, the current drum moving the half,
// LEDs, select buttons and pads, the knob assignment with one knob per
// value, blinks on MIDI notes and controller LEDs, the gap strips, and its
// registrations; a snapshot with the start-up kit.
#include "MouseEvents.h"
#include "PanelInstrument.h"
#include "WidgetHub.h"
#include "gui/main/KRMInstrumentSelectButton.h"
#include "gui/main/KRMInstrumentSelectSection.h"
#include "gui/main/KRMMainPanel.h"
#include "gui/main/KRMParameterNameButton.h"
#include "gui/widgets/KRMKnobs.h"
#include "gui/widgets/KRMLookAndFeel.h"
#include "gui/widgets/KRMSharedLooks.h"
#include "support/ScriptedDialogs.h"

#include <gtest/gtest.h>

using namespace VELTRUM;
using krmtest::GuiMessageLog;
using krmtest::WidgetHub;

namespace
{
// Ids with one entry per drum are first ids: mute runs from 7 to 22 and solo from 23 to 38. The
// assignments add 16 for each knob slot, so slot 2 of drum 5 is 768 + 5 + 32 = 805.
constexpr int kSecondHalf = 2504, kPadMode = 2505, kCurrentDrum = 2497, kMute = 7, kSolo = 23, kAssign = 768,
              kControllerPad = 2506;

// The section is held by pointer so that a test can destroy and rebuild it while the hub lives on.
// The hub is declared first and so outlives it.
struct SectionFixture
{
    WidgetHub hub;
    std::unique_ptr<KRMInstrumentSelectSection> section = std::make_unique<KRMInstrumentSelectSection> (&hub, nullptr, nullptr, nullptr);
    GuiMessageLog touches { hub, 6 };

    // Acts as a change from outside and returns once it has been delivered.
    void set (int id, float value)
    {
        hub.hostChange (id, value);
        WidgetHub::pump();
    }
    // Height 45 gives velocity 64, the number expected in the touches below. The pump comes after
    // the release, so both have been handled when this returns.
    void press (int column)
    {
        krmtest::Mouse mouse (section->getPad (column));
        mouse.press ({}, { 45.0f, 45.0f });
        mouse.release();
        WidgetHub::pump();
    }
    // Keeps only id and value, in the order sent, so a surplus or repeated write fails the
    // comparison too.
    std::vector<std::pair<int, float>> writes() const
    {
        std::vector<std::pair<int, float>> v;
        for (const auto& c : hub.changes)
            v.push_back ({ c.id, c.value });
        return v;
    }
};
} // namespace

TEST (InstrumentSelectSection, PadModesPlaySelectMuteOrSoloTheDrum)
{
    struct Case
    {
        int mode;
        bool secondHalf;
        std::vector<std::vector<int>> touches;
        std::vector<std::pair<int, float>> writes; // two presses on column 3
    };
    // Two presses tell a switch from a choice: mute and solo go to 1 and back to 0, while select
    // writes the same drum twice. With the second half shown, column 3 is drum 3 + 8 = 11. Only
    // mode 0 plays notes, and it writes nothing.
    const Case cases[] = {
        { 0, false, { { 3, 64 }, { 3, 64 } }, {} },
        { 0, true, { { 11, 64 }, { 11, 64 } }, {} },
        { 1, true, {}, { { kCurrentDrum, 11.0f / 15.0f }, { kCurrentDrum, 11.0f / 15.0f } } },
        { 2, false, {}, { { kMute + 3, 1.0f }, { kMute + 3, 0.0f } } },
        { 3, true, {}, { { kSolo + 11, 1.0f }, { kSolo + 11, 0.0f } } },
    };
    for (const auto& c : cases)
    {
        SectionFixture f;
        f.set (kSecondHalf, c.secondHalf ? 1.0f : 0.0f);
        f.set (kPadMode, (float) c.mode);
        // Forgets the changes made by setting up the half and the mode, leaving those of the
        // presses.
        f.hub.forget();
        f.press (3);
        f.press (3);
        EXPECT_EQ (f.touches.sent, c.touches) << "mode " << c.mode;
        EXPECT_EQ (f.writes(), c.writes) << "mode " << c.mode;
    }
}

TEST (InstrumentSelectSection, ControllerPadsActInModesOneToThreeOnly)
{
    for (int mode : { 0, 1, 2, 3 })
    {
        SectionFixture f;
        f.set (kPadMode, (float) mode);
        f.hub.forget();
        f.set (kControllerPad + 2, 1.0f); // pressed
        // Letting go must add nothing. If it acted like a press, mute and solo would be switched
        // back and a second write would appear.
        f.set (kControllerPad + 2, 0.0f); // let go
        // Indexed by the mode; mode 0 expects no writes at all.
        const std::vector<std::pair<int, float>> expected[] = {
            {}, { { kCurrentDrum, 2.0f / 15.0f } }, { { kMute + 2, 1.0f } }, { { kSolo + 2, 1.0f } }
        };
        EXPECT_EQ (f.writes(), expected[mode]) << "mode " << mode;
        EXPECT_TRUE (f.touches.sent.empty());
    }
}

TEST (InstrumentSelectSection, HalfSwitchShowsTheOtherHalfUnlessShiftIsHeld)
{
    SectionFixture f;
    auto& half = f.section->getHalfSwitch();
    // triggerClick only posts the click, so nothing has happened until the pump.
    half.triggerClick();
    WidgetHub::pump();
    EXPECT_EQ (f.hub.values[kSecondHalf], 1.0f);
    EXPECT_FALSE (f.section->isFirstHalf());
    // Labels count from 1: column 3 of the second half is drum 11, shown as "12".
    EXPECT_EQ (f.section->getSelectButton (3).getButtonText(), "12");
    f.press (3);
    EXPECT_EQ (f.touches.sent.back(), (std::vector<int> { 11, 64 }));

    // The modifiers are global state. They are set before the click is posted and cleared only
    // after the pump, since the click is handled in between; left set, they would reach later
    // tests.
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys (juce::ModifierKeys::shiftModifier);
    half.triggerClick();
    WidgetHub::pump();
    juce::ModifierKeys::currentModifiers = {};
    // A click without Shift would have brought this back to 0.
    EXPECT_EQ (f.hub.values[kSecondHalf], 1.0f) << "Shift-click changes nothing";
    EXPECT_FALSE (f.section->isFirstHalf());
}

TEST (InstrumentSelectSection, SelectingADrumOfTheOtherHalfShowsItAndLightsItsColumn)
{
    SectionFixture f;
    // Drum 11 belongs to the half of drums 8 to 15, so the section must switch by itself and light
    // column 11 - 8 = 3.
    f.set (kCurrentDrum, 11.0f / 15.0f);
    EXPECT_FALSE (f.section->isFirstHalf());
    EXPECT_EQ (f.hub.values[kSecondHalf], 1.0f) << "the half switch acted as clicked";
    for (int c = 0; c < 8; ++c)
    {
        EXPECT_EQ (f.section->getLed (c).getToggleState(), c == 3) << c;
        EXPECT_EQ (f.section->getSelectButton (c).getToggleState(), c == 3) << c;
        EXPECT_EQ (f.section->getNameButton (c, 1).isHighlighted(), c == 3) << c;
    }
    // In select mode the pad of the current drum is the lit one.
    f.set (kCurrentDrum, 9.0f / 15.0f);
    // Drum 9 is column 1 of the half already shown, and in this mode the pads mark the current
    // drum.
    f.set (kPadMode, 1.0f);
    for (int c = 0; c < 8; ++c)
        EXPECT_EQ (f.section->getPad (c).getToggleState(), c == 1) << c;
}

TEST (InstrumentSelectSection, AValueAssignedToASecondKnobLeavesTheFirstUnassigned)
{
    SectionFixture f;
    // The value stored is the volume's id for drum 0. The knob adds its drum to it and binds 39 +
    // 5 = 44.
    f.set (kAssign + 5, 39.0f); // slot 0 of drum 6: volume
    auto& first = f.section->getKnob (5, 0);
    ASSERT_EQ (first.getParameterId(), 39 + 5);
    EXPECT_EQ (f.section->getNameButton (5, 0).getButtonText(), "Volume");
    krmtest::ScriptedDialogs answers;
    // Choice 12 stands for code 39, the same value slot 0 already holds.
    answers.then (12); // "Volume"
    f.section->getNameButton (5, 2).triggerClick();
    WidgetHub::pump();
    EXPECT_EQ (f.hub.values[kAssign + 5 + 32], 39.0f);
    // -1 means unassigned. The first knob must lose its assignment in the hub as well as its
    // parameter, motion and name, or two knobs would move one value.
    EXPECT_EQ (f.hub.values[kAssign + 5], -1.0f);
    EXPECT_EQ (f.section->getKnob (5, 2).getParameterId(), 39 + 5);
    EXPECT_EQ (f.section->getKnob (5, 2).getMotionParameterId(), 2598 + 5);
    EXPECT_EQ (first.getParameterId(), -1);
    EXPECT_EQ (first.getMotionParameterId(), -1);
    EXPECT_EQ (f.section->getNameButton (5, 0).getButtonText(), "--");
    EXPECT_FALSE (f.section->getNameButton (5, 2).isMenuOpen());
    ASSERT_EQ (answers.seen().size(), 1u);
    EXPECT_EQ (answers.seen()[0].menuItems[0], "Parameter 1") << "no kit: the macro's plain name";
}

TEST (InstrumentSelectSection, SelectionCodesBindTheirParameterMotionAndName)
{
    struct Case
    {
        int code, drum, parameter, motion, kind;
    };
    // Most codes take one step per drum, as 89 + 15 = 104. Those from 335 on take twelve: 335 + 12
    // = 347 for drum 1 and 538 + 3 * 12 = 574 for drum 3, with the motion ids moving alike. 40 is
    // a valid volume id but no code, since codes are drum 0's ids, so like -1 it binds nothing.
    for (const Case c : { Case { 191, 0, 191, 2566, 0 }, Case { 89, 15, 104, 2661, 5 }, Case { 319, 2, 321, 2744, 11 },
                          Case { 335, 1, 347, 2770, 12 }, Case { 538, 3, 574, 2997, 35 }, Case { -1, 4, -1, -1, -1 },
                          Case { 40, 4, -1, -1, -1 } })
    {
        const auto b = KRMInstrumentSelectSection::bindingOf (c.code, c.drum);
        EXPECT_EQ (b.parameter, c.parameter) << c.code;
        EXPECT_EQ (b.motion, c.motion) << c.code;
        EXPECT_EQ (b.nameKind, c.kind) << c.code;
    }
    // Choices 101 to 112 run over codes 335 to 346. The last three, 0, 13 and 113, lie just
    // outside the menu's ranges and give -1.
    for (auto [choice, code] : { std::pair { 1, 143 }, { 6, 319 }, { 7, 191 }, { 9, 73 }, { 11, 57 }, { 12, 39 },
                                 { 101, 335 }, { 112, 346 }, { 212, 538 }, { 0, -1 }, { 13, -1 }, { 113, -1 } })
        EXPECT_EQ (KRMInstrumentSelectSection::codeOfChoice (choice), code) << choice;
}

TEST (InstrumentSelectSection, NotesAndControllerLedsLightThePadsOfTheHalfShown)
{
    SectionFixture f;
    f.set (kSecondHalf, 1.0f);
    auto lit = [&] {
        std::vector<int> on;
        for (int c = 0; c < 8; ++c)
            if (f.section->getPad (c).getToggleState())
                on.push_back (c);
        return on;
    };
    // Neither a note without a pad in this half nor the end of a note may light anything.
    f.section->noteActivity (59, true);
    f.section->noteActivity (70, false);
    EXPECT_TRUE (lit().empty());
    f.section->noteActivity (70, true);
    EXPECT_EQ (lit(), (std::vector<int> { 2 }));
    // Ends the blink by hand, so the next check starts with all pads dark.
    f.section->getPad (2).timerCallback();
    EXPECT_TRUE (lit().empty());

    // One word packs the number into bits 16 to 23 and the on state into bit 24. Number 54 lights
    // column 1 of the half shown; 40 below lights the mute switch and no pad.
    const int words[] = { (54 << 16) | (1 << 24) };
    f.section->handleKernelMessage (2, words);
    EXPECT_EQ (lit(), (std::vector<int> { 1 }));
    const int mute[] = { (40 << 16) | (1 << 24) };
    f.section->handleKernelMessage (2, mute);
    EXPECT_TRUE (f.section->getMuteSwitch().getToggleState());
}

TEST (InstrumentSelectSection, GapStripsRightOfEachColumnSelectIt)
{
    // The strips repeat every 96 pixels: 148 is the first pixel of column 0's strip and 244 lies
    // in column 1's. Points left of a strip or beyond the last column give -1.
    for (auto [x, column] : { std::pair { 148, 0 }, { 147, -1 }, { 160, 0 }, { 244, 1 }, { 100, -1 }, { 10, -1 }, { 900, -1 } })
        EXPECT_EQ (KRMInstrumentSelectSection::gapColumnAt (x), column) << x;
    SectionFixture f;
    // Gives the section a size that contains the point pressed below.
    f.section->setBounds (0, 0, 890, 360);
    krmtest::Mouse mouse (*f.section);
    // 340 is 148 + 2 * 96, hence column 2, which is drum 2 in the first half.
    mouse.press ({}, { 340.0f, 200.0f }); // q = 2.85..: column 2
    mouse.release();
    EXPECT_EQ (f.writes(), (std::vector<std::pair<int, float>> { { kCurrentDrum, 2.0f / 15.0f } }));
}

TEST (InstrumentSelectSection, EveryRegistrationGoesWithTheSection)
{
    SectionFixture f;
    f.section.reset();
    // Counted with the section gone. What the fixture's own log has registered is in both counts
    // and cancels out.
    const auto after = f.hub.messenger().registrationCount();
    f.section = std::make_unique<KRMInstrumentSelectSection> (&f.hub, nullptr, nullptr, nullptr);
    EXPECT_GT (f.hub.messenger().registrationCount(), after);
    f.section.reset();
    EXPECT_EQ (f.hub.messenger().registrationCount(), after);
}

//==============================================================================
using InstrumentSelectOnInstrument = krmtest::PanelInstrument;

TEST_F (InstrumentSelectOnInstrument, SnapshotWithTheStartUpKit)
{
    KRMSharedLooks looks;
    auto* filter = processor->getFilterManager (0);
    KRMMainPanel panel (hub.get(), nullptr, nullptr, nullptr, processor->getWheelHandler(), nullptr, nullptr, filter);
    panel.setLookAndFeel (KRMLookAndFeel::getInstance());
    panel.setCurrentProject (filter->getCurrentPreset());
    auto* section = dynamic_cast<KRMInstrumentSelectSection*> (&panel.getInstrumentSelectSection());
    // The pointer cast gives null for another component, and the fatal check stops before it is
    // used.
    ASSERT_NE (section, nullptr) << "the panel holds the real section";
    for (int c = 0; c < 8; ++c)
    {
        EXPECT_NE (section->getNameLine (c, 0).getText(), "NAME") << "column " << c << " names its drum's kind";
        EXPECT_FALSE (section->getNameLine (c, 0).getText().isEmpty()) << c;
    }
    const auto image = panel.createComponentSnapshot (section->getBounds());
    // Only after the image is taken, as the panel draws with this look; it is taken off before the
    // panel is destroyed.
    panel.setLookAndFeel (nullptr);
    const auto file = juce::File (KRM_BINARY_DIR).getChildFile ("gui").getChildFile ("instrument-select.png");
    file.getParentDirectory().createDirectory();
    // A FileOutputStream on an existing file writes at its end, so an old picture has to be
    // deleted or the new one would be appended to it.
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
}
