// Draggable picture buttons of a row: which drags a button starts, which
// drops it takes, the copy/swap request it sends and its half second of
// light after a drop, and note learn on the bank and pattern buttons.
#include "DragLog.h"
#include "GalleryRows.h"
#include "MouseEvents.h"
#include "WidgetHub.h"
#include "gui/widgets/KRMDraggableImageButton.h"
#include "gui/widgets/KRMWidgetIds.h"
#include "tables/KRMViewTables.h"

#include <gtest/gtest.h>

using namespace VELTRUM;
using krmtest::kCtrl;
using krmtest::Mouse;
using krmtest::WidgetHub;
using Button = KRMDraggableImageButton;

namespace
{
// A recall button's pictures: off, over, down; on, on over (pressed), on down.
template <typename Row>
KRMSwitchImages recallImages (const Row& off, const Row& over, const Row& down, const Row& on, const Row& onDown, int i)
{
    KRMSwitchImages images;
    images.slots[KRMSwitchImages::kNormal] = off[(size_t) i];
    images.slots[KRMSwitchImages::kOver] = over[(size_t) i];
    images.slots[KRMSwitchImages::kDown] = down[(size_t) i];
    images.slots[KRMSwitchImages::kNormalOn] = on[(size_t) i];
    // Five rows of pictures fill six slots: a lit button under the pointer shows the down picture
    // of the unlit one.
    images.slots[KRMSwitchImages::kOverOn] = down[(size_t) i];
    images.slots[KRMSwitchImages::kDownOn] = onDown[(size_t) i];
    return images;
}

KRMSwitchImages patternImages (int pattern)
{
    return recallImages (kPatternButtonImagesOff, kPatternButtonImagesOver, kPatternButtonImagesDown,
                         kPatternButtonImagesOn, kPatternButtonImagesOnDown, pattern);
}

KRMSwitchImages bankImages (int bank)
{
    return recallImages (kBankButtonImagesOff, kBankButtonImagesOver, kBankButtonImagesDown, kBankButtonImagesOn,
                         kBankButtonImagesOnDown, bank);
}

// A pattern recall section in small: 16 patterns and 4 banks on one parent,
// and one pattern button on a parent of its own.
struct RecallRow : ::testing::Test
{
    // Members are destroyed from the last to the first, so the buttons go before their parents,
    // and the log and the hub outlive them both.
    WidgetHub hub;
    krmtest::DragLog log;
    juce::Component section, elsewhere;
    std::vector<std::unique_ptr<Button>> patterns, banks;
    std::unique_ptr<Button> stranger;

    RecallRow()
    {
        section.setSize (600, 400);
        for (int i = 0; i < 16; ++i)
        {
            // The index counts from 0 and the label from 1, so patterns[2] is the button labelled
            // "3".
            patterns.push_back (std::make_unique<KRMPatternDraggableImageButton> (&hub, nullptr, Button::kPatterns, i,
                                                                                  juce::String (i + 1), patternImages (i)));
            section.addAndMakeVisible (*patterns.back());
        }
        for (int i = 0; i < 4; ++i)
        {
            banks.push_back (std::make_unique<KRMPatternRecallDraggableImageButton> (&hub, Button::kBanks, i,
                                                                                     juce::String::charToString ('A' + i), bankImages (i)));
            section.addAndMakeVisible (*banks.back());
        }
        // Made with the same row id, index and pictures as patterns[9], so the parent is the one
        // thing that can make a drop between the two fail.
        stranger = std::make_unique<KRMPatternDraggableImageButton> (&hub, nullptr, Button::kPatterns, 9, "10", patternImages (9));
        elsewhere.addAndMakeVisible (*stranger);
    }

    // Drags from one button and drops on another (when it wants the drag).
    bool dragOnto (Button& from, Button& onto, juce::ModifierKeys mods = {})
    {
        // Plays the drag container by hand, in its order of calls: ask the target, enter, drop.
        // The result tells whether the target wanted the drag.
        Mouse mouse (from);
        mouse.press (mods);
        // These 12 pixels pass the click distance and start the drag; the second event arrives
        // while it is under way.
        mouse.dragBy (12, 0, mods);
        mouse.dragBy (12, 0, mods);
        // Reads the last drag in the log, so the button dragged from must be enabled: without a
        // noted drag there is no last entry to read.
        const auto details = log.details();
        const bool wanted = onto.isInterestedInDragSource (details);
        if (wanted)
        {
            onto.itemDragEnter (details);
            onto.itemDropped (details);
        }
        mouse.release (mods);
        // Lets posted messages reach the hub, so that a caller can check them as soon as this
        // returns.
        WidgetHub::pump();
        return wanted;
    }
};
} // namespace

TEST_F (RecallRow, ADragStartsOnceDescribedByItsRowsIdAndCarriesAHalfAlphaPicture)
{
    Mouse mouse (*patterns[2]);
    mouse.press();
    mouse.dragBy (1, 0);
    EXPECT_TRUE (log.drags.empty()) << "still within the click distance";
    // Now 1 + 10 = 11 pixels from the press, which is enough to start the drag. The next event,
    // with Ctrl, must not start a second one.
    mouse.dragBy (10, 0);
    mouse.dragBy (10, 0, kCtrl);
    mouse.release();
    ASSERT_EQ (log.drags.size(), 1u);
    // The description is the row's id as text, 1 for the patterns, so a target can tell from it
    // which row a drag comes from.
    EXPECT_EQ (log.drags[0].description, "1");
    EXPECT_EQ (log.drags[0].source, patterns[2].get());
    EXPECT_EQ (patterns[2]->getDragKind(), Button::kSwap) << "later drag events refresh the kind from Ctrl";

    const auto& image = log.drags[0].image;
    ASSERT_EQ (image.getBounds(), patterns[2]->getLocalBounds());
    int brightest = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            brightest = std::max (brightest, (int) image.getPixelAt (x, y).getAlpha());
    // Half of 255 is 127.5, so the strongest pixel may reach 128. The lower limit rules out an
    // empty picture.
    EXPECT_GT (brightest, 100);
    EXPECT_LE (brightest, 128);

    patterns[3]->setEnabled (false);
    Mouse disabled (*patterns[3]);
    disabled.press();
    disabled.dragBy (20, 0);
    EXPECT_EQ (log.drags.size(), 1u) << "a disabled button starts no drag";
}

TEST_F (RecallRow, ADropOnASiblingPostsCopyOrSwapAndOthersSendNothing)
{
    struct Case
    {
        const char* name;
        Button* from;
        Button* onto;
        juce::ModifierKeys mods;
        // What the message carries: 2 for copy or 3 for swap, the row's id, the index dragged and
        // the index dropped on. Pattern 3 onto pattern 7 with Ctrl gives 3, 1, 2, 6. An empty list
        // means that the target refuses the drag.
        std::vector<int> sent;
    };
    // The last three cases each miss one condition for a drop: another button than the source, the
    // same row, the same parent.
    const Case cases[] = {
        { "pattern 3 onto pattern 7", patterns[2].get(), patterns[6].get(), {}, { 2, 1, 2, 6 } },
        { "the same with Ctrl held", patterns[2].get(), patterns[6].get(), kCtrl, { 3, 1, 2, 6 } },
        { "bank A onto bank D", banks[0].get(), banks[3].get(), {}, { 2, 2, 0, 3 } },
        { "onto itself", patterns[4].get(), patterns[4].get(), {}, {} },
        { "onto a bank (another row)", patterns[4].get(), banks[1].get(), {}, {} },
        { "onto a pattern of another parent", patterns[9].get(), stranger.get(), {}, {} },
    };
    for (const auto& c : cases)
    {
        // Drops the messages of the case before, so that the count below is this case's own.
        hub.forget();
        const bool wanted = dragOnto (*c.from, *c.onto, c.mods);
        EXPECT_EQ (wanted, ! c.sent.empty()) << c.name;
        if (c.sent.empty())
            EXPECT_TRUE (hub.messages.empty()) << c.name;
        else
        {
            ASSERT_EQ (hub.messages.size(), 1u) << c.name;
            EXPECT_EQ (hub.messages[0].id, widgetids::kCopySwapMessage) << c.name;
            EXPECT_EQ (hub.messages[0].ints, c.sent) << c.name;
        }
    }
}

TEST_F (RecallRow, AClickWithoutMovingIsAnOrdinaryClick)
{
    Mouse mouse (*patterns[5]);
    mouse.press();
    mouse.dragBy (1, 1);
    mouse.release();
    WidgetHub::pump();
    EXPECT_TRUE (log.drags.empty());
    EXPECT_TRUE (hub.messages.empty());
    EXPECT_FALSE (patterns[5]->isDragging());
}

TEST_F (RecallRow, TheButtonDroppedOnStaysLitForHalfASecondWhateverItShowedBefore)
{
    for (bool wasOn : { false, true })
    {
        patterns[6]->setToggleState (wasOn, juce::dontSendNotification);
        ASSERT_TRUE (dragOnto (*patterns[2], *patterns[6]));
        EXPECT_TRUE (patterns[6]->getToggleState());
        EXPECT_TRUE (patterns[6]->isTimerRunning());
        // The interval is checked and the tick then called by hand, so the test does not have to
        // wait for it.
        EXPECT_EQ (patterns[6]->getTimerInterval(), Button::kDropLitMs);
        patterns[6]->timerCallback();
        // Off even when the button was on before the drop: the end of the light does not bring
        // back the earlier state.
        EXPECT_FALSE (patterns[6]->getToggleState());
        EXPECT_FALSE (patterns[6]->isTimerRunning());
    }
}

TEST_F (RecallRow, ADragPassingOverAButtonLightsItAndLeavingPutsItOut)
{
    Mouse mouse (*patterns[0]);
    mouse.press();
    mouse.dragBy (20, 0);
    const auto details = log.details();
    patterns[1]->itemDragEnter (details);
    EXPECT_TRUE (patterns[1]->getToggleState());
    // Leaving without a drop puts the light out at once, with no timer tick needed.
    patterns[1]->itemDragExit (details);
    EXPECT_FALSE (patterns[1]->getToggleState());
    mouse.release();
}

TEST_F (RecallRow, CtrlClickLearnsTheNoteOfABankOrPatternControl)
{
    struct Case
    {
        Button* button;
        const char* bubble;
    };
    for (const auto& c : { Case { banks[2].get(), "note 2442" }, Case { patterns[3].get(), "note 2447" } })
    {
        hub.forget();
        Mouse mouse (*c.button);
        // Pressed and released on the spot; in a drag the same key picks the swap.
        mouse.press (kCtrl);
        mouse.release (kCtrl);
        ASSERT_EQ (hub.bubbles.size(), 1u) << c.bubble;
        EXPECT_EQ (hub.bubbles[0], c.bubble);
    }
}

// A static object is constructed before main runs. The function it is given fills the row with
// cells when it is called.
static const krmtest::GalleryRow recall ("40 draggable buttons", [] (krmtest::GalleryCells& row) {
    using State = juce::Button::ButtonState;
    // Hands the button over to the row, then forces its appearance: setState shows over or down
    // without a real pointer, and the toggle state is set without telling listeners.
    auto add = [&row] (const juce::String& caption, std::unique_ptr<Button> b, bool on, State s) {
        auto& added = row.add (caption, std::move (b));
        added.setToggleState (on, juce::dontSendNotification);
        added.setState (s);
    };
    add ("bank A", std::make_unique<KRMPatternRecallDraggableImageButton> (&row.hub(), Button::kBanks, 0, "A", bankImages (0)),
         false, State::buttonNormal);
    add ("bank B over", std::make_unique<KRMPatternRecallDraggableImageButton> (&row.hub(), Button::kBanks, 1, "B", bankImages (1)),
         false, State::buttonOver);
    add ("bank C on", std::make_unique<KRMPatternRecallDraggableImageButton> (&row.hub(), Button::kBanks, 2, "C", bankImages (2)),
         true, State::buttonNormal);
    add ("bank D down", std::make_unique<KRMPatternRecallDraggableImageButton> (&row.hub(), Button::kBanks, 3, "D", bankImages (3)),
         false, State::buttonDown);
    const std::pair<const char*, std::pair<bool, State>> states[] = {
        { "normal", { false, State::buttonNormal } }, { "over", { false, State::buttonOver } },
        { "down", { false, State::buttonDown } },     { "on", { true, State::buttonNormal } },
        { "on down", { true, State::buttonDown } },
    };
    int pattern = 0;
    for (const auto& [name, state] : states)
    {
        add (juce::String ("pattern ") + juce::String (pattern + 1) + " " + name,
             std::make_unique<KRMPatternDraggableImageButton> (&row.hub(), nullptr, Button::kPatterns, pattern,
                                                               juce::String (pattern + 1), patternImages (pattern)),
             state.first, state.second);
        // Steps of 3 give each state another picture: indices 0, 3, 6, 9 and 12, captioned 1, 4,
        // 7, 10 and 13. With five states the index stays below the 16 patterns; a sixth would
        // still fit at 15, a seventh would not.
        pattern += 3;
    }
});
