// The preferences page on a real instrument: every row writes its preference
// and shows what the parameter holds, the values are kept for the next
// instance, the fixed pad velocity row follows its switch, the "Send Midi"
// texts follow the host kind, and moving the library never loses a file.
#include "gui/main/KRMEditorHub.h"
#include "gui/main/KRMPreferencesPanel.h"
#include "gui/widgets/KRMBooleanPropertyComponent.h"
#include "gui/widgets/KRMChoicePropertyComponent.h"
#include "gui/widgets/KRMLibraryPathPropertyComponent.h"
#include "gui/widgets/KRMLookAndFeel.h"
#include "gui/widgets/KRMSharedLooks.h"
#include "gui/widgets/KRMSliderPropertyComponent.h"
#include "kernel/KRMUIEventManager.h"
#include "plugin/KRMAudioProcessor.h"
#include "presets/VeltrumFindFolder.h"
#include "support/GuiImageProbe.h"
#include "support/ScriptedDialogs.h"
#include "tests/plugin/PluginTestSupport.h"

#include <gtest/gtest.h>

#include <set>

using namespace VELTRUM;

// Silences deprecated-declaration warnings down to the matching end macro on the last line. The
// pair pushes and pops the compiler's diagnostic state, so neither may be removed alone.
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

namespace
{
// Gives each test a fresh settings folder and, on top of it, a processor, a hub and a page. open()
// and close() are separate from SetUp() and TearDown() so that a test can restart the instrument
// on the same folder.
struct PreferencesPage : ::testing::Test
{
    juce::File home, library;
    std::unique_ptr<KRMAudioProcessor> processor;
    std::unique_ptr<KRMEditorHub> hub;
    std::unique_ptr<KRMPreferencesPanel> page;

    void SetUp() override
    {
        // The settings folder is set before open() makes the processor, because the processor
        // keeps its preferences in a file and must start without those of an earlier test.
        home = krmtest::useFreshSettingsFolder ("preferences-page");
        library = home.getChildFile ("Library");
        ASSERT_TRUE (library.getChildFile ("User").createDirectory());
        open();
    }
    void open()
    {
        processor = krmtest::makePreparedProcessor (256);
        ASSERT_NE (processor, nullptr);
        ASSERT_TRUE (VeltrumFindFolder::getInstance()->setLibraryFolder (library.getFullPathName()));
        hub = std::make_unique<KRMEditorHub> (*processor);
        makePage();
    }
    void makePage()
    {
        // The new page is complete before the assignment destroys the old one. References obtained
        // from row() before this call dangle afterwards and have to be fetched again.
        page = std::make_unique<KRMPreferencesPanel> (hub.get());
        page->setSize (743, 420);
        pump();
    }
    void close()
    {
        // Users go before what they use: the page holds the hub's pointer and the hub was built
        // over the processor. Resetting an empty pointer does nothing, so this also works after a
        // SetUp() that stopped early.
        page.reset();
        hub.reset();
        processor.reset();
    }
    void TearDown() override
    {
        close();
        // The singleton goes after the processor and page, so that the instance pointed at this
        // test's library does not outlive the test.
        VeltrumFindFolder::deleteInstance();
    }
    // Runs the message loop for 20 ms so that posted updates reach the rows before a test looks at
    // them.
    static void pump() { juce::MessageManager::getInstance()->runDispatchLoopUntil (20); }
    void store (int id, float value)
    {
        // Sets the parameter through the processor's event manager, not through a row or the hub.
        // Tests call makePage() afterwards, so that the rows take the value while they are being
        // built.
        processor->getUIEventManager()->setParameter (id, value, false, false, true, false, true, false, true);
    }
    template <typename Row>
    Row& row (const char* label)
    {
        // The cast checks two things at once: that a row with this label exists and that it is of
        // the expected kind.
        auto* r = dynamic_cast<Row*> (page->getPreferences().findRow (label));
        EXPECT_NE (r, nullptr) << label;
        return *r;
    }
    // The text of a row's own button (on/off rows, the library path).
    juce::String buttonText (const char* label)
    {
        auto* r = page->getPreferences().findRow (label);
        // Looks at direct children only and takes the first button; a row without one gives an
        // empty string.
        for (auto* child : r->getChildren())
            if (auto* b = dynamic_cast<juce::Button*> (child))
                return b->getButtonText();
        return {};
    }
};

// What a user does to a row, and the value it leaves in the parameter.
struct Edit
{
    const char* label;
    int id;
    // Receives the row as its base type. The helpers cast it by reference, so a row of the wrong
    // kind throws std::bad_cast instead of passing unnoticed.
    std::function<void (juce::PropertyComponent&)> act;
    float expected;
};
} // namespace

TEST_F (PreferencesPage, EveryRowWritesItsPreferenceAndTheValuesAreKept)
{
    // Toggles whatever the row shows, so the expected value in the table is the opposite of the
    // preference's starting value: 1 for a switch that starts off, 0 for one that starts on.
    const auto flip = [] (juce::PropertyComponent& r) {
        auto& b = dynamic_cast<KRMBooleanPropertyComponent&> (r);
        b.setState (! b.getState());
    };
    // Returns a closure holding the index, so that each table entry carries its own choice. The
    // parameter receives the index itself: choose (16) leaves 16.0.
    const auto choose = [] (int i) {
        return [i] (juce::PropertyComponent& r) { dynamic_cast<KRMChoicePropertyComponent&> (r).setIndex (i); };
    };
    const auto slide = [] (double v) {
        return [v] (juce::PropertyComponent& r) { dynamic_cast<KRMSliderPropertyComponent&> (r).getSlider().setValue (v); };
    };
    // The entries run in order on one page. "Enable default pad velocity" precedes "Default Pad
    // Velocity", so the velocity row is enabled by the time its slider moves; 127 on that slider
    // is 1.0 in the parameter.
    const Edit edits[] = {
        { "Switch pattern instantaneously", 2376, flip, 1.0f },
        { "Follow current step", 2378, flip, 0.0f },
        { "Quantize Record", 2381, flip, 0.0f },
        { "Auto-Start Song", 2410, flip, 0.0f },
        { "Click Output", 2402, choose (16), 16.0f },
        { "Auto Roll Velocity", 2414, flip, 1.0f },
        { "Next Bank/Pattern switch mode", 2412, choose (1), 1.0f },
        { "Automation loop free", 2385, flip, 1.0f },
        { "Save a copy of audio samples in library", 2379, choose (0), 0.0f },
        { "Dial loading modes", 2419, choose (1), 1.0f },
        { "Pattern Drag&Drop Export mode in Library", 2411, choose (0), 0.0f },
        { "Wav export size", 2413, choose (1), 1.0f },
        { "Choose Drum map model for Midi Pattern Import", 2380, choose (2), 2.0f },
        { "Choose Midi Drum map model for Pads ", 2416, choose (2), 2.0f },
        { "Enable default pad velocity", 2417, flip, 1.0f },
        { "Default Pad Velocity", 2418, slide (127.0), 1.0f },
        { "Send Midi from Sequencer", 2377, flip, 1.0f },
        { "Send Midi from Pads", 2386, flip, 1.0f },
    };
    for (const auto& e : edits)
    {
        SCOPED_TRACE (e.label);
        auto* r = page->getPreferences().findRow (e.label);
        ASSERT_NE (r, nullptr);
        e.act (*r);
        pump();
        EXPECT_FLOAT_EQ (hub->getParameter (e.id), e.expected);
    }

    // The processor keeps them in its preference file for the next instance.
    close();
    // The same folder is used again, so the values can only come from what the first instance
    // kept. close() has to come first, or the new processor would be built while the old one still
    // lived.
    open();
    for (const auto& e : edits)
        EXPECT_FLOAT_EQ (hub->getParameter (e.id), e.expected) << e.label;
}

TEST_F (PreferencesPage, RowsShowWhatTheirParametersHold)
{
    // These values fit no row exactly and pin down the reading: 2.7 gives index 2, not the rounded
    // 3; -1 is off; 0.25 is already on; and velocity 1.0 shows as 127.
    store (2402, 2.7f);
    store (2376, -1.0f);
    store (2378, 0.25f);
    store (2418, 1.0f);
    makePage();
    EXPECT_EQ (row<KRMChoicePropertyComponent> ("Click Output").getIndex(), 2);
    EXPECT_FALSE (row<KRMBooleanPropertyComponent> ("Switch pattern instantaneously").getState());
    EXPECT_TRUE (row<KRMBooleanPropertyComponent> ("Follow current step").getState());
    EXPECT_EQ (row<KRMSliderPropertyComponent> ("Default Pad Velocity").getSlider().getValue(), 127.0);

    // A change made elsewhere reaches the row.
    hub->changeParameter (VJGuiInterface::kChangeValue, 2402, 5.0f, true, false, false);
    pump();
    EXPECT_EQ (row<KRMChoicePropertyComponent> ("Click Output").getIndex(), 5);
}

TEST_F (PreferencesPage, TheFixedVelocityRowFollowsItsSwitch)
{
    // Built enabled; the switch's own write-back (0, posted) then reaches it.
    page = std::make_unique<KRMPreferencesPanel> (hub.get());
    // The page was built without makePage(), whose pump would deliver the write-back before the
    // enabled state could be checked.
    auto& velocity = *page->getPreferences().findRow ("Default Pad Velocity");
    EXPECT_TRUE (velocity.isEnabled());
    pump();
    EXPECT_FALSE (velocity.isEnabled());
    auto& on = row<KRMBooleanPropertyComponent> ("Enable default pad velocity");
    // The switch is off already; setting it off again must leave the velocity row disabled.
    on.setState (false);
    pump();
    EXPECT_FALSE (velocity.isEnabled());
    on.setState (true);
    pump();
    EXPECT_TRUE (velocity.isEnabled());
}

TEST_F (PreferencesPage, TheSendMidiRowsNameTheirPortUnderTheVirtualPortHost)
{
    EXPECT_EQ (buttonText ("Send Midi from Pads"), "No");
    store (KRMPreferencesComp::kHostKind, 2.0f);
    store (KRMPreferencesComp::kMidiOutPort, 1.0f);
    makePage();
    const juce::String missing = "\"IAC Driver Kelvo1 Midi OUT\" BUT THE PORT DOESN'T EXIST ####";
    // Port value 1 becomes "Kelvo1" in the name. The warning appears only where no such port
    // exists, so this line depends on the machine having none.
    EXPECT_EQ (buttonText ("Send Midi from Pads"), "No: #### WOULD USE " + missing);
    // Called directly with port 3 and the flag true, this gives the texts without the warning,
    // whatever ports the machine has.
    EXPECT_EQ (KRMPreferencesComp::sendMidiTexts (2, 3, true),
               juce::StringArray ({ "Yes: Uses \"IAC Driver Kelvo3 Midi OUT\" to record the Midi",
                                    "No: Uses \"IAC Driver Kelvo3 Midi OUT\" to record the Midi" }));
    row<KRMBooleanPropertyComponent> ("Send Midi from Sequencer").setState (true);
    EXPECT_EQ (hub->getParameter (2377), 1.0f) << "the row still writes its preference";
}

TEST_F (PreferencesPage, MovingTheLibraryNeverLosesAFile)
{
    const auto write = [] (const juce::File& f, const char* text) {
        ASSERT_TRUE (f.getParentDirectory().createDirectory());
        ASSERT_TRUE (f.replaceWithText (text));
    };
    write (library.getChildFile ("User").getChildFile ("Kit").getChildFile ("Kit.dat"), "kit");
    write (library.getChildFile ("Factory.dat"), "factory");
    auto& path = row<KRMLibraryPathPropertyComponent> ("Library Path");
    EXPECT_EQ (path.getShownPath(), library.getFullPathName());
    // Holds a file with the same relative name as one in the library, so moving there would
    // overwrite it.
    const auto occupied = home.getChildFile ("Occupied");
    write (occupied.getChildFile ("Factory.dat"), "someone else's");

    struct Case
    {
        const char* what;
        juce::File chosen;
        int answer; // to "Move Library?"
        bool moves;
    };
    // The case that moves comes last. The refusals are laid out around the original library:
    // "Inside" lies below it and home is its parent, which would no longer hold once the library
    // was elsewhere.
    const Case cases[] = {
        { "no folder chosen", juce::File(), 0, false },
        { "cancelled", home.getChildFile ("Elsewhere"), 1, false },
        { "inside the library", library.getChildFile ("User").getChildFile ("Inside"), 0, false },
        { "holding the library", home, 0, false },
        { "a file would be overwritten", occupied, 0, false },
        { "a new folder", home.getChildFile ("Moved"), 0, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto before = VeltrumFindFolder::getInstance()->getLibraryFolder();
        krmtest::ScriptedDialogs answers;
        // Answers are scripted in the order the dialogs open: first the folder chooser, then the
        // question whether to move, where 0 goes ahead and 1 cancels.
        answers.then (0, c.chosen);
        answers.then (c.answer);
        path.chooseNewFolder();
        const auto now = VeltrumFindFolder::getInstance()->getLibraryFolder();
        EXPECT_EQ (now, c.moves ? c.chosen : before);
        EXPECT_EQ (path.getShownPath(), now.getFullPathName());
        // Nothing of the old library goes, and nothing already at the target.
        EXPECT_EQ (library.getChildFile ("User/Kit/Kit.dat").loadFileAsString(), "kit");
        EXPECT_EQ (library.getChildFile ("Factory.dat").loadFileAsString(), "factory");
        EXPECT_EQ (occupied.getChildFile ("Factory.dat").loadFileAsString(), "someone else's");
        if (c.moves)
        {
            EXPECT_EQ (c.chosen.getChildFile ("User/Kit/Kit.dat").loadFileAsString(), "kit");
            EXPECT_EQ (c.chosen.getChildFile ("Factory.dat").loadFileAsString(), "factory");
        }
        else if (c.chosen != juce::File() && c.answer == 0)
        {
            const auto seen = answers.seen();
            // The error has to be the third dialog, after the chooser and the question. The size
            // is tested first so that seen[2] is not read when fewer were shown.
            EXPECT_TRUE (seen.size() == 3u && seen[2].title == "Error") << "a refusal says why";
        }
    }
}

TEST_F (PreferencesPage, ThePagePaintsAndItsPictureIsWritten)
{
    KRMSharedLooks looks;
    page->setLookAndFeel (KRMLookAndFeel::getInstance());
    pump();
    const auto snapshot = page->createComponentSnapshot (page->getLocalBounds(), true, 1.0f);
    // Rows paint their pictures and texts: far more than one colour.
    std::set<juce::uint32> colours;
    // Every third pixel each way is enough: on a page of 743 by 420 that is 248 by 140 samples.
    for (int y = 0; y < snapshot.getHeight(); y += 3)
        for (int x = 0; x < snapshot.getWidth(); x += 3)
            colours.insert (snapshot.getPixelAt (x, y).getARGB());
    EXPECT_GT (colours.size(), 20u);
    EXPECT_TRUE (krmtest::writeSnapshot (snapshot, "preferences"));
    // The page lives until TearDown() but looks ends with this test, so the page must let go of
    // the look and feel here.
    page->setLookAndFeel (nullptr);
}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE
