// Drum and kit icons: the picture lookup (names from the preset, derived
// names, the large picture, the defaults, names that try to leave the Icons
// folder), the error when nothing is found, lighting on notes, drags and
// drops of drums and kits, and the sound-designer menu of the large button.
#include "DragLog.h"
#include "GalleryRows.h"
#include "MouseEvents.h"
#include "WidgetHub.h"
#include "gui/widgets/DrumSetIcon.h"
#include "gui/widgets/KRMWidgetIds.h"
#include "platform/FileUtils.h"
#include "platform/Platform.h"
#include "presets/KRMPreset.h"
#include "presets/VeltrumFindFolder.h"
#include "support/ScriptedDialogs.h"
#include "tables/KRMArtData.h"

#include <gtest/gtest.h>

using namespace VELTRUM;
using krmtest::kCtrl;
using krmtest::Mouse;
using krmtest::WidgetHub;

namespace
{
const juce::ModifierKeys kRight { juce::ModifierKeys::rightButtonModifier };

// Writes each callback down as one string in order of arrival, so comparing the whole vector also
// catches a call that is missing, repeated or out of order.
struct Owner : KRMDrumsDroppedListener
{
    std::vector<std::string> heard;
    void drumsDropped (int target, int source, int kind) override
    {
        heard.push_back ("drums " + std::to_string (target) + " " + std::to_string (source) + " " + std::to_string (kind));
    }
    void kitDropped() override { heard.push_back ("kit"); }
    void dragStarted (bool drums) override { heard.push_back (drums ? "drag drums" : "drag kit"); }
    void drumDragEntered (bool entered, int slot) override
    {
        // The bool goes through to_string as an integer, so entering slot 9 is recorded as
        // "entered 1 9".
        heard.push_back ("entered " + std::to_string (entered) + " " + std::to_string (slot));
    }
    void kitIconDoubleClicked() override { heard.push_back ("kit double"); }
    void drumIconDoubleClicked (int slot) override { heard.push_back ("drum double " + std::to_string (slot)); }
};

// A settings home of its own whose Icons folder holds the pictures a case
// writes, and a kit preset named "Groove".
struct Icons : ::testing::Test
{
    // These members outlive the icons and buttons, which the tests create as locals and which hold
    // pointers to the hub, the kit and the owner.
    juce::File home, icons;
    WidgetHub hub;
    krmtest::ScriptedDialogs answers;
    std::unique_ptr<KRMPreset> kit;
    Owner owner;

    Icons()
    {
        // The counter gives each test of one process its own folder (icons-1, icons-2 and so on);
        // the removal below clears what an earlier process may have left under the same name.
        static int counter = 0;
        home = platform::processTempFolder().getChildFile ("icons-" + juce::String (++counter));
        platform::removeTreeNoFollow (home);
        home.createDirectory();
        // The order matters from here: the variable must point into home before the folder
        // singleton is dropped, and the singleton must be dropped before iconFolder() asks for the
        // path. Otherwise the path could still come from the previous settings home.
        setenv ("XDG_CONFIG_HOME", home.getChildFile ("config").getFullPathName().toRawUTF8(), 1);
        VeltrumFindFolder::deleteInstance();
        icons = drumicons::iconFolder();
        // The cases delete the whole icons folder, so it has to lie inside this test's own home
        // and not in a user's real settings.
        EXPECT_TRUE (icons.isAChildOf (home));
        kit = std::make_unique<KRMPreset> (nullptr, "KRMProject", ".dat", home.getChildFile ("Library"));
        // The kit's name is the first half of a derived picture name: "Groove" and the kind "SD"
        // give "Groove\SD".
        kit->setAttribute (krmattr::kKit, "Groove", false);
        hub.values[widgetids::kSoundDesigner] = 1.0f; // tooltips show the file
    }
    ~Icons() override
    {
        // Drops the singleton before its folder goes, so that the next user does not inherit paths
        // into a deleted home.
        VeltrumFindFolder::deleteInstance();
        platform::removeTreeNoFollow (home);
    }

    // A picture file at a path relative to a folder ("/" separators).
    static void writePicture (const juce::File& file, int size)
    {
        juce::Image image (juce::Image::ARGB, size, size, true);
        juce::Graphics g (image);
        g.fillAll (juce::Colours::orange);
        // The stream does not create missing folders, so names such as "Mine/Snare_32x32.png" need
        // their parent made first.
        file.getParentDirectory().createDirectory();
        // A JUCE file stream appends to a file that exists. Writing the same path twice without
        // deleting it would leave the first picture at the front.
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
    }
    void picture (const juce::String& path, int size = 32) { writePicture (icons.getChildFile (path), size); }
};
} // namespace

// Each case writes a few pictures, stores a name for the drum and reads back which file won. It
// also checks the name the icon leaves in the preset: a derived or default name replaces an empty
// one, while a refused name stays as it was.
TEST_F (Icons, TheLookupTriesTheNamedThenTheDerivedThenTheLargeThenTheDefaultPicture)
{
    struct Case
    {
        const char* name;
        juce::String stored;                 // the drum's "Drum_icon" before
        std::vector<juce::String> pictures;  // files under Icons
        juce::String found;                  // the file shown, under Icons
        juce::String storedAfter;
    };
    // Stored names use backslashes and carry no size; the files use folders and a size suffix.
    // "Mine\Snare" therefore stands for Mine/Snare_32x32.png. Where a case has two pictures, the
    // second is the one a wrong search order would show.
    const Case cases[] = {
        { "its own picture", "Mine\\Snare", { "Mine/Snare_32x32.png", "Groove/SD_32x32.png" }, "Mine/Snare_32x32.png",
          "Mine\\Snare" },
        { "no name: the kit's name and the kind", "", { "Groove/SD_32x32.png", "default/SD_32x32.png" },
          "Groove/SD_32x32.png", "Groove\\SD" },
        { "'default' anywhere in the name counts as no name", "my default look", { "Groove/SD_32x32.png" },
          "Groove/SD_32x32.png", "Groove\\SD" },
        { "only the large picture", "", { "Groove/SD_224x125.png", "default/SD_32x32.png" }, "Groove/SD_224x125.png",
          "Groove\\SD" },
        { "the kind's default", "", { "default/SD_32x32.png" }, "default/SD_32x32.png", "default\\SD" },
        { "a name that climbs out of the folder is refused", "..\\..\\outside", { "default/SD_32x32.png" },
          "default/SD_32x32.png", "..\\..\\outside" },
        { "an absolute name is refused", "/tmp/x", { "default/SD_32x32.png" }, "default/SD_32x32.png", "/tmp/x" },
    };
    // The picture the climbing name would reach, if it were followed.
    writePicture (icons.getParentDirectory().getParentDirectory().getChildFile ("outside_32x32.png"), 32);
    for (const auto& c : cases)
    {
        // Emptying the folder keeps one case's pictures from satisfying the next. The "outside"
        // picture lies two folders up and survives, so following the climbing name would really
        // find a file.
        platform::removeTreeNoFollow (icons);
        for (const auto& p : c.pictures)
            picture (p, p.contains ("224") ? 125 : 32);
        kit->setDrumAttribute (3, drumicons::kIconAttribute, c.stored, false);
        // A new icon for each case, so that no picture or name is carried over from the case
        // before.
        DrumSetIcon icon (&hub, 3, "drum 4", 0, 2, &owner, 0.5f, false);
        icon.setPreset (kit.get());
        icon.setDrumKind (2, 1.0f);
        // The tooltip holds the full path of the picture because the fixture turned sound-designer
        // mode on, which lets the test see the chosen file without comparing pixels.
        EXPECT_EQ (icon.getTooltip(), icons.getChildFile (c.found).getFullPathName()) << c.name;
        // The width stays 32 even when only the large picture, written here at 125 pixels, was
        // found.
        EXPECT_EQ (icon.getWidth(), 32) << c.name;
        EXPECT_EQ (kit->getDrumAttribute (3, drumicons::kIconAttribute), c.storedAfter) << c.name;
        // Even the refused names end at a default picture, so no error may be shown.
        EXPECT_TRUE (answers.seen().empty()) << c.name;
    }
}

TEST_F (Icons, WithoutAnyPictureTheErrorShowsAndThePreviousPicturesStay)
{
    picture ("default/BD_32x32.png");
    DrumSetIcon icon (&hub, 0, "drum 1", 0, 1, &owner, 0.5f, false);
    icon.setPreset (kit.get());
    icon.setDrumKind (1, 1.0f);
    // JUCE compares images by their shared pixel data, not by pixel values. This shows that a
    // picture was loaded, and the later comparison with "before" shows that the very same one is
    // still in use.
    ASSERT_NE (icon.getNormalImage(), juce::Image());
    const auto before = icon.getNormalImage();

    platform::removeTreeNoFollow (icons);
    // The first lookup may have stored the default's name in the preset, so it is cleared to make
    // the second one search from the beginning.
    kit->setDrumAttribute (0, drumicons::kIconAttribute, "", false);
    icon.setDrumKind (5, 1.0f);
    const auto seen = answers.seen();
    // An assertion that stops the test, because the lines below index the first dialog.
    ASSERT_EQ (seen.size(), 1u);
    EXPECT_EQ (seen[0].title, "Error");
    EXPECT_EQ (seen[0].text, "Can not find ressource files, please reinstall the application");
    EXPECT_EQ (icon.getNormalImage(), before);
}

// Slot 4 answers to note 64, that is 60 plus the slot. The icon is built with true as its last
// argument, unlike the icons of the other tests.
TEST_F (Icons, AnIconLightsWhileItsDrumsNoteSounds)
{
    DrumSetIcon icon (&hub, 4, "drum 5", 0, 2, &owner, 0.5f, true);
    struct Case
    {
        juce::MidiMessage message;
        bool lit;
    };
    // The cases run in order on one icon, so each starts from the state the last one left. A
    // note-on with velocity 0 counts as a note-off in MIDI and puts the light out; note 65 belongs
    // to the next slot and must not light it again. The uint8 casts pick the integer velocity
    // overload over the float one.
    const Case cases[] = {
        { juce::MidiMessage::noteOn (10, 64, (juce::uint8) 100), true },
        { juce::MidiMessage::noteOff (10, 64), false },
        { juce::MidiMessage::noteOn (10, 64, (juce::uint8) 90), true },
        { juce::MidiMessage::noteOn (10, 64, (juce::uint8) 0), false },
        { juce::MidiMessage::noteOn (10, 65, (juce::uint8) 100), false },
    };
    for (const auto& c : cases)
    {
        hub.midi.handleMidiMessage (c.message);
        // The toggle state is read only after the message loop has run, so the icon may update
        // itself there and not inside the MIDI call.
        WidgetHub::pump();
        EXPECT_EQ (icon.getToggleState(), c.lit) << c.message.getDescription();
    }
}

TEST_F (Icons, DrumsAndKitsAreDraggedOnlyOntoTheirOwnKind)
{
    picture ("default/BD_32x32.png");
    krmtest::DragLog log;
    juce::Component strip;
    DrumSetIcon drum (&hub, 2, "drum 3", 0, 1, &owner, 0.5f, false), kitIcon (&hub, 0, "kit", 0, 0, &owner, 0.5f, false);
    DrumSetIconDropTarget drumTarget (&hub, 9, "drum 10", 0, 1, &owner, false);
    DrumSetIconDropTarget kitTarget (&hub, 0, "kit", 0, 0, &owner, false);

    // Two drag movements follow one press, yet only one drag may start; the size check below
    // depends on it.
    Mouse mouse (drum);
    mouse.press();
    mouse.dragBy (10, 0);
    mouse.dragBy (10, 0, kCtrl);
    ASSERT_EQ (log.drags.size(), 1u);
    EXPECT_EQ (log.drags[0].description, "KRM_DRUMS");
    EXPECT_TRUE (drumTarget.isInterestedInDragSource (log.details()));
    EXPECT_FALSE (kitTarget.isInterestedInDragSource (log.details()));
    drumTarget.itemDragEnter (log.details());
    EXPECT_TRUE (drumTarget.isDragOver());
    // The drop must also end the drag-over state. The owner hears the drop but no separate
    // "entered 0".
    drumTarget.itemDropped (log.details());
    EXPECT_FALSE (drumTarget.isDragOver());
    mouse.release();

    Mouse kitMouse (kitIcon);
    kitMouse.press();
    kitMouse.dragBy (20, 0);
    kitMouse.release();
    ASSERT_EQ (log.drags.size(), 2u);
    EXPECT_EQ (log.drags[1].description, "KRM_KIT");
    EXPECT_FALSE (drumTarget.isInterestedInDragSource (log.details()));
    EXPECT_TRUE (kitTarget.isInterestedInDragSource (log.details()));
    kitTarget.itemDragEnter (log.details());
    kitTarget.itemDropped (log.details());

    // In "drums 9 2 3" the target slot comes first, then the source slot. Entering the kit target
    // leaves no line here, unlike entering the drum target.
    const std::vector<std::string> expected = { "drag drums", "entered 1 9", "drums 9 2 3", "drag kit", "kit" };
    EXPECT_EQ (owner.heard, expected);
}

TEST_F (Icons, DoubleClicksReachTheOwnerAndAReleaseCanEndThePadsNote)
{
    DrumSetIcon drum (&hub, 6, "drum 7", 0, 3, &owner, 0.5f, false), kitIcon (&hub, 0, "kit", 0, 0, &owner, 0.5f, false);
    DrumSetIconDropTarget target (&hub, 1, "drum 2", 0, 3, &owner, false);
    // The three objects have different types, so the casts give the list one pointer type. The
    // drop target is double-clicked too, and the expected list shows that it reports nothing.
    for (juce::Component* c : { (juce::Component*) &drum, (juce::Component*) &kitIcon, (juce::Component*) &target })
        Mouse (*c).doubleClick();
    EXPECT_EQ (owner.heard, (std::vector<std::string> { "drum double 6", "kit double" }));

    drum.setSendsPadRelease (true);
    Mouse (drum).click();
    // One message in total also means that the double clicks above, made before the release was
    // switched on, sent none at once.
    ASSERT_EQ (hub.messages.size(), 1u) << "sent at once, not posted";
    EXPECT_EQ (hub.messages[0].id, widgetids::kPadReleaseMessage);
    EXPECT_EQ (hub.messages[0].ints, std::vector<int> { 6 });
}

TEST_F (Icons, TheLargeButtonsMenuWorksOnlyInSoundDesignerMode)
{
    picture ("default/HT_224x125.png", 125);
    picture ("Mine/Tom_224x125.png", 125);
    DrumSetButton button (&hub, 5, "drum 6", 0, 0, kit.get(), 0, false, 0.5f, false);
    button.setDrumKind (5, 1.0f);
    EXPECT_EQ (button.getWidth(), 125) << "sized to its picture";

    struct Case
    {
        const char* name;
        float soundDesigner;
        int choice;
        juce::File chosen;
        juce::String storedAfter;
        std::vector<int> message13;
    };
    // One button goes through all the cases, so their order counts: the name set by the third case
    // must survive the refusal in the fourth and is cleared by the fifth. The choices are the
    // menu's items counted from 1.
    const Case cases[] = {
        { "not in sound-designer mode: no menu", 0.0f, 1, {}, "default\\HT", {} },
        { "Edit Patch posts 13", 1.0f, 1, {}, "default\\HT", { 5 } },
        { "Set Icon takes a picture of the folder", 1.0f, 2, icons.getChildFile ("Mine/Tom_224x125.png"), "Mine\\Tom", {} },
        { "Set Icon refuses a picture elsewhere", 1.0f, 2, home.getChildFile ("elsewhere_224x125.png"), "Mine\\Tom", {} },
        { "Unset Icon clears it", 1.0f, 3, {}, "", {} },
    };
    // The picture elsewhere really exists, so it can only be refused for its place and not because
    // it is missing.
    writePicture (home.getChildFile ("elsewhere_224x125.png"), 125);
    for (const auto& c : cases)
    {
        hub.values[widgetids::kSoundDesigner] = c.soundDesigner;
        hub.forget();
        krmtest::ScriptedDialogs menu;
        // The answers are used up in order: first the menu item, then the file for the chooser
        // that "Set Icon" opens. A further dialog would get 0.
        menu.then (c.choice);
        menu.then (0, c.chosen);
        menu.otherwise (0);
        Mouse mouse (button);
        mouse.press ({}, {}, true);
        mouse.release();
        // Checked before the loop runs, as the menu's message must arrive through the queue; the
        // pump below delivers it.
        EXPECT_TRUE (hub.messages.empty()) << c.name << ": posted, not sent at once";
        WidgetHub::pump();
        EXPECT_EQ (kit->getDrumAttribute (5, drumicons::kIconAttribute), c.storedAfter) << c.name;
        if (c.message13.empty())
            EXPECT_TRUE (hub.messages.empty()) << c.name;
        else
        {
            ASSERT_EQ (hub.messages.size(), 1u) << c.name;
            EXPECT_EQ (hub.messages[0].id, widgetids::kEditPatchMessage);
            EXPECT_EQ (hub.messages[0].ints, c.message13);
        }
        if (c.soundDesigner == 0.0f)
            EXPECT_TRUE (menu.seen().empty()) << c.name;
        else
            EXPECT_EQ (menu.seen()[0].menuItems, juce::StringArray ({ "Edit Patch", "Set Icon", "Unset Icon" }));
    }
}

// The button starts at slot 1, note 61, and moves to slot 7, note 67. The old note must leave it
// dark and the new one light it, which shows that both the old link is gone and the new one made.
TEST_F (Icons, TheLargeButtonMovesItsNoteWithItsSlot)
{
    DrumSetButton button (&hub, 1, "drum 2", 0, 0, kit.get(), 0, false, 0.5f, true);
    button.setDrumSlot (7);
    hub.midi.handleMidiMessage (juce::MidiMessage::noteOn (10, 61, (juce::uint8) 100));
    WidgetHub::pump();
    EXPECT_FALSE (button.getToggleState());
    hub.midi.handleMidiMessage (juce::MidiMessage::noteOn (10, 67, (juce::uint8) 100));
    WidgetHub::pump();
    EXPECT_TRUE (button.getToggleState());
}

// The icons' looks with the embedded kit picture in place of a library file.
static const krmtest::GalleryRow icons ("50 drum and kit icons", [] (krmtest::GalleryCells& row) {
    const auto ref = art::picture (art::kKitIcon);
    const auto image = juce::ImageCache::getFromMemory (ref.data, ref.size);
    using State = juce::Button::ButtonState;
    auto add = [&] (const char* caption, std::unique_ptr<DrumSetIcon> icon, State state, bool lit) {
        // The first false stops setImages from resizing the button, so the size is set by hand
        // below. The same image serves all three states: plain when normal, with a 20% orange tint
        // when over and a 40% white one when down.
        icon->setImages (false, true, true, image, 1.0f, {}, image, 1.0f, juce::Colour (0xFFFFA500).withAlpha (0.2f),
                         image, 1.0f, juce::Colours::white.withAlpha (0.4f), 0.5f);
        icon->setSize (32, 32);
        // The row takes ownership here, so the icon is reached through the returned reference and
        // not through the moved pointer.
        auto& added = row.add (caption, std::move (icon));
        added.setHighlighted (lit);
        added.setState (state);
    };
    add ("normal", std::make_unique<DrumSetIcon> (&row.hub(), 0, "kit", 0, 0, nullptr, 0.5f, false), State::buttonNormal, false);
    add ("over", std::make_unique<DrumSetIcon> (&row.hub(), 0, "kit", 0, 0, nullptr, 0.5f, false), State::buttonOver, false);
    add ("down", std::make_unique<DrumSetIcon> (&row.hub(), 0, "kit", 0, 0, nullptr, 0.5f, false), State::buttonDown, false);
    add ("note on", std::make_unique<DrumSetIcon> (&row.hub(), 0, "kit", 0, 0, nullptr, 0.5f, false), State::buttonNormal, true);
    auto target = std::make_unique<DrumSetIconDropTarget> (&row.hub(), 0, "kit", 0, 0, nullptr, false);
    // The plain pointer is taken before the move, as the target must be reached after the row has
    // become its owner.
    auto* t = target.get();
    add ("drag over", std::move (target), State::buttonNormal, false);
    // Sent last, after add() has set the button state, so the cell shows the drag-over look. The
    // target has no owner here, so entering it must work with a null listener.
    t->itemDragEnter ({ drumicons::kKitDrag, nullptr, {} });
});
