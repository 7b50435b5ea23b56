// The mute/solo handler over the 16 drums and the other channels, the text
// editor that moves to the desktop while focused, the close button and the
// library's name functions.
#include "GalleryRows.h"
#include "MouseEvents.h"
#include "WidgetHub.h"
#include "gui/widgets/HackedTextEditor1.h"
#include "gui/widgets/KRMCloseButton.h"
#include "gui/widgets/KRMLibraryNames.h"
#include "gui/widgets/KRMMuteSoloButtonHandler.h"

#include <gtest/gtest.h>

using namespace VELTRUM;

namespace
{
// A channel view as the mixer strips are: the handler's buttons, placed.
struct Strip : KRMMuteSoloButtonHandler
{
    // The buttons exist on every channel the tests use, also on those where they stay hidden, so
    // mute() and solo() can dereference them without a check.
    Strip (VJGuiInterface* gui, int channel) : KRMMuteSoloButtonHandler (gui, (juce::uint8) channel, nullptr, nullptr)
    {
        setSize (40, 20);
        mMuteButton->setTopLeftPosition (0, 0);
        mSoloButton->setTopLeftPosition (20, 0);
    }
    KRMMuteSoloButton& mute() { return *mMuteButton; }
    KRMMuteSoloButton& solo() { return *mSoloButton; }
};

// Stands in for the mixer page. The strips are owned by the vector, while mHandlers only points at
// them, with the drum number as the index.
struct SixteenStrips : KRMMuteSoloButtonHandlerOwner
{
    explicit SixteenStrips (VJGuiInterface* gui) : KRMMuteSoloButtonHandlerOwner (gui, nullptr, nullptr)
    {
        for (int i = 0; i < KRMMuteSoloButtonHandler::kDrumCount; ++i)
        {
            strips.push_back (std::make_unique<Strip> (gui, i));
            mHandlers[i] = strips.back().get();
        }
    }
    std::vector<std::unique_ptr<Strip>> strips;
    // Clears only the owner's entry. The strip itself lives on in the vector, so a test can still
    // look at its buttons afterwards.
    void drop (int i) { mHandlers[i] = nullptr; }
};
} // namespace

TEST (MuteSolo, EachDrumsButtonsShowAndWriteThatDrumsMuteAndSolo)
{
    krmtest::WidgetHub hub;
    struct Case
    {
        int channel;
        bool shown;
        int muteId, soloId;
    };
    std::vector<Case> cases;
    // Mutes take ids 7 to 22 and solos 23 to 38, so drum 15 has 22 and 38. The two ranges touch,
    // which is why a channel past the drums must get -1 and not a computed id.
    for (int d = 0; d < 16; ++d)
        cases.push_back ({ d, true, 7 + d, 23 + d });
    // Returns and master: buttons that never show and write nothing (7 + 16
    // would be drum 1's solo, 23 + 16 drum 1's volume).
    cases.push_back ({ 16, false, -1, -1 });
    cases.push_back ({ 18, false, -1, -1 });
    for (const auto& c : cases)
    {
        Strip strip (&hub, c.channel);
        EXPECT_EQ (strip.mute().isVisible(), c.shown) << c.channel;
        EXPECT_EQ (strip.solo().isVisible(), c.shown) << c.channel;
        EXPECT_EQ (strip.mute().getButtonText(), "M");
        EXPECT_EQ (strip.solo().getButtonText(), "S");
        EXPECT_EQ (strip.mute().getParameterId(), c.muteId) << c.channel;
        EXPECT_EQ (strip.solo().getParameterId(), c.soloId) << c.channel;

        hub.forget();
        strip.setVisible (true);
        strip.mute().setVisible (true); // a click as if it could be reached
        strip.solo().setVisible (true);
        // The mouse events go straight to the button's handlers, so the click works without a
        // window on the screen.
        krmtest::Mouse (strip.mute()).click();
        krmtest::Mouse (strip.solo()).click();
        std::vector<std::pair<int, float>> written;
        for (const auto& change : hub.changes)
            written.push_back ({ change.id, change.value });
        if (c.muteId < 0)
            EXPECT_TRUE (written.empty()) << c.channel;
        else
            EXPECT_EQ (written, (std::vector<std::pair<int, float>> { { c.muteId, 1.0f }, { c.soloId, 1.0f } })) << c.channel;
        // Holds for the returns and the master too: their buttons change state but have no
        // parameter to write to.
        EXPECT_TRUE (strip.mute().getToggleState()) << "clicking toggles";
    }
    // The strips are gone by now; anything the clicks left queued runs while the hub still exists.
    krmtest::WidgetHub::pump();
}

TEST (MuteSolo, RefreshingSetsEveryPresentHandlerFromTheKernelAndSkipsTheMissingOne)
{
    krmtest::WidgetHub hub;
    SixteenStrips view (&hub);
    // Any value but zero counts as on, hence 0.5, 0.25 and 0.001 among them; a threshold at one
    // half would fail for drums 5 and 15.
    const float values[] = { 0.0f, 1.0f, 0.5f, 1.0f, 0.0f, 0.25f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.001f };
    for (int d = 0; d < 16; ++d)
    {
        hub.values[7 + d] = values[d];
        // Solo gets the same values in reverse, so that mute and solo cannot be mixed up
        // unnoticed: drum 0 has mute 0.0 and solo 0.001, which means off and on.
        hub.values[23 + d] = values[15 - d];
    }
    // The opposite of what the kernel holds for drum 3, mute 1.0 and solo 0.0. A refresh that
    // reached this strip in spite of its cleared entry would flip both buttons.
    view.strips[3]->setMuteButtonState (false);
    view.strips[3]->setSoloButtonState (true);
    view.drop (3);
    // Drops whatever the preparation recorded, so the last check counts only what the refresh
    // itself writes.
    hub.forget();
    view.updateMuteSoloButtons (nullptr);
    for (int d = 0; d < 16; ++d)
    {
        if (d == 3)
        {
            EXPECT_FALSE (view.strips[3]->mute().getToggleState()) << "entry 3 skipped";
            EXPECT_TRUE (view.strips[3]->solo().getToggleState());
            continue;
        }
        EXPECT_EQ (view.strips[(size_t) d]->mute().getToggleState(), values[d] != 0.0f) << d;
        EXPECT_EQ (view.strips[(size_t) d]->solo().getToggleState(), values[15 - d] != 0.0f) << d;
    }
    EXPECT_TRUE (hub.changes.empty()) << "refreshing writes nothing back";
}

//==============================================================================
namespace
{
// The editor with its desktop steps recorded instead of opening a window.
struct WatchedEditor : HackedTextEditor1
{
    WatchedEditor() : HackedTextEditor1 ("name", 0) {}
    bool onDesktop = false;
    int moves = 0, leaves = 0;
    bool isOnTheDesktop() const override { return onDesktop; }
    void moveToDesktop() override
    {
        // As the framework's desktop move does: the editor leaves its parent.
        if (auto* parent = getParentComponent())
            parent->removeChildComponent (this);
        onDesktop = true;
        ++moves;
    }
    // Does not put the editor back into a parent. The focus test below expects the view as parent
    // again, so that part is left to HackedTextEditor1 itself.
    void leaveDesktop() override
    {
        onDesktop = false;
        ++leaves;
    }
};
} // namespace

TEST (HackedTextEditor, MovesToTheDesktopWhileFocusedAndBackWithItsBounds)
{
    juce::Component view;
    view.setSize (300, 200);
    WatchedEditor editor;
    view.addAndMakeVisible (editor);
    editor.setBounds (20, 30, 100, 20);

    // The focus handlers are called directly, since real keyboard focus would need a window on the
    // screen.
    editor.focusGained (juce::Component::focusChangedByMouseClick);
    EXPECT_EQ (editor.moves, 1);
    EXPECT_EQ (editor.getParentComponent(), nullptr);
    // The editor has no parent at this point. If this second gain were handled like the first, the
    // view and bounds to return to could be overwritten.
    editor.focusGained (juce::Component::focusChangedByMouseClick);
    EXPECT_EQ (editor.moves, 1) << "a second gain on the desktop changes nothing";

    editor.setBounds (400, 500, 100, 20); // where the desktop put it
    // Losing focus must bring back the bounds from before the move, (20, 30), and not the desktop
    // position set just above.
    editor.focusLost (juce::Component::focusChangedByMouseClick);
    EXPECT_EQ (editor.getParentComponent(), &view);
    EXPECT_EQ (editor.getBounds(), juce::Rectangle<int> (20, 30, 100, 20));
    view.removeChildComponent (&editor);
}

TEST (HackedTextEditor, AViewClosingWhileItIsFocusedTakesItOffTheDesktopAndIsNeverTouchedAgain)
{
    // Declared before the view and so independent of its lifetime: the editor has to outlive the
    // view for the late focusLost below.
    WatchedEditor editor;
    auto view = std::make_unique<juce::Component>();
    view->addAndMakeVisible (editor);
    editor.focusGained (juce::Component::focusChangedByMouseClick);
    ASSERT_TRUE (editor.onDesktop);
    // The editor is no longer a child of the view here, so the view's ordinary clean-up of its
    // children does not reach it. It has to learn of the deletion in another way and leave the
    // desktop by itself.
    view.reset();
    EXPECT_FALSE (editor.onDesktop) << "no stray window";
    EXPECT_EQ (editor.leaves, 1);
    // A focus loss that comes after the view is gone must not try to return there; the editor
    // simply stays without a parent.
    editor.focusLost (juce::Component::focusChangedByMouseClick);
    EXPECT_EQ (editor.getParentComponent(), nullptr);
}

TEST (SmallParts, TheCloseButtonAndTheLibraryNames)
{
    KRMCloseButton close (juce::Colours::orange);
    EXPECT_EQ (close.getName(), "CloseButton");
    // Nobody has set a size, so the button brings its 10 by 10 with it from the constructor.
    EXPECT_EQ (close.getBounds(), juce::Rectangle<int> (0, 0, 10, 10));
    EXPECT_TRUE (close.isRegisteredForShortcut (juce::KeyPress (juce::KeyPress::escapeKey)));

    EXPECT_EQ (getPresetFileExtension(), ".krm");
    EXPECT_EQ (getUserFolderName(), "User");
    EXPECT_EQ (getPresetFileWildcard(), "*.krm");

    // Outside the hosts that pass keys on, the editor moves itself.
    std::unique_ptr<juce::TextEditor> editor (createTextEditor ("name"));
    // The factory returns a plain juce::TextEditor pointer, so the cast is what shows which kind
    // was made.
    EXPECT_NE (dynamic_cast<HackedTextEditor1*> (editor.get()), nullptr);
}

// A static object, so the row is set up before main runs and no test has to call it.
static const krmtest::GalleryRow muteSoloRow ("76 mute and solo", [] (krmtest::GalleryCells& row) {
    for (bool on : { false, true })
    {
        // Drum 0 is used because a channel past the drums would hide both buttons and leave the
        // cell empty. The row takes ownership of the strip and hands back a reference, through
        // which its state is set.
        auto& strip = row.add (on ? "on" : "off", std::make_unique<Strip> (&row.hub(), 0));
        strip.setMuteButtonState (on);
        strip.setSoloButtonState (on);
    }
    row.add ("close", std::make_unique<KRMCloseButton> (juce::Colour (0xFF7AACDE)));
});
