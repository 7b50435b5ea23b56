/*
 * Puts questions, choices, file choosers, menus, messages and progress windows through the dialog
 * functions and checks what comes back without a person at the screen. A ScriptedDialogs object
 * answers while it lives: each request takes the next scripted answer, or the fallback once the
 * script is empty, and is recorded in order. Such objects nest, and the innermost one answers. The
 * other tests install none and look at the defaults given without a display, or with a log file
 * named in the environment. That variable belongs to the whole process, so the test that sets it
 * must also remove it.
 */
#include "platform/KRMDialogs.h"

#include "support/ScriptedDialogs.h"

#include <gtest/gtest.h>

using namespace VELTRUM;
namespace dialogs = platform::dialogs;

TEST (Dialogs, AnInstalledAnswererSeesEachRequestWholeAndItsAnswerComesBack)
{
    krmtest::ScriptedDialogs answers;
    // For buttons the answer is an index: 0 is the first one, "Yes". For the menu further down it
    // is the item's own ID, 7, not its place in the list.
    answers.then (0);
    answers.then (2);
    answers.then (0, juce::File ("/tmp/chosen.mid"));
    answers.then (7);

    EXPECT_TRUE (dialogs::askYesNo ("Overwrite?", "The file exists."));
    EXPECT_EQ (dialogs::askChoice ("Import", "Which?", { "One", "Two", "Three" }), 2);
    EXPECT_EQ (dialogs::chooseFile ("Open", {}, "*.mid", false), juce::File ("/tmp/chosen.mid"));
    juce::PopupMenu menu;
    menu.addItem (7, "Learn");
    menu.addItem (8, "Clear");
    EXPECT_EQ (dialogs::showMenu (menu, "MIDI"), 7);
    dialogs::showMessage ("Done", "Nothing left."); // the script is empty: the fallback answers

    // Five requests for four scripted answers: the one answered by the fallback is recorded too.
    const auto seen = answers.seen();
    ASSERT_EQ (seen.size(), 5u);
    EXPECT_EQ (seen[0].kind, dialogs::Kind::question);
    EXPECT_EQ (seen[0].buttons, juce::StringArray ({ "Yes", "No" }));
    EXPECT_EQ (seen[1].buttons.size(), 3);
    EXPECT_EQ (seen[2].kind, dialogs::Kind::fileChooser);
    EXPECT_EQ (seen[3].menuItems, juce::StringArray ({ "Learn", "Clear" }));
    EXPECT_EQ (seen[4].text, "Nothing left.");
}

TEST (Dialogs, AnAnswerOutsideTheButtonsIsAClosedWindowAndTheOuterAnswererComesBack)
{
    krmtest::ScriptedDialogs outer;
    outer.otherwise (1);
    {
        krmtest::ScriptedDialogs inner;
        // Only 0 and 1 name a button here, so 5 is turned into -1.
        inner.then (5);
        EXPECT_EQ (dialogs::askChoice ("Pick", "", { "A", "B" }), -1);
        EXPECT_FALSE (dialogs::askYesNo ("Sure?", "")); // inner's fallback (-1) is not "yes"
    }
    EXPECT_EQ (dialogs::askChoice ("Pick", "", { "A", "B" }), 1);
    // Just the last request: what inner answered never reached outer.
    EXPECT_EQ (outer.seen().size(), 1u);
}

TEST (Dialogs, WithoutAWindowEveryRequestGetsItsSafeDefaultAtOnce)
{
    // With a display open these calls would put up real windows and wait for someone to answer.
    if (dialogs::canShowWindows())
        GTEST_SKIP() << "a display is open here";
    EXPECT_FALSE (dialogs::askYesNo ("Delete?", "All of it"));
    // The default is the last button, index 2 of three, so a caller should put the harmless choice
    // last.
    EXPECT_EQ (dialogs::askChoice ("Keep", "", { "Replace", "Keep both", "Cancel" }), 2);
    EXPECT_EQ (dialogs::chooseFile ("Open", {}, {}, false), juce::File());
    juce::PopupMenu menu;
    menu.addItem (3, "Item");
    EXPECT_EQ (dialogs::showMenu (menu), 0);
    dialogs::showMessage ("Note", "goes to the log");
}

TEST (Dialogs, AProgressWindowOpensMovesWithinRangeAndCloses)
{
    krmtest::ScriptedDialogs answers;
    {
        dialogs::Progress progress ("Exporting");
        EXPECT_EQ (answers.progressWindowsOpen(), 1);
        progress.moved (0.5);
        // NaN fails every comparison, so an ordinary range check can let it through. Here it has
        // to arrive as 0.0, while 3.0 is cut to 1.0.
        progress.moved (std::numeric_limits<double>::quiet_NaN());
        progress.moved (3.0);
    }
    // The window closes when progress goes out of scope, and the recorded positions can still be
    // read afterwards.
    EXPECT_EQ (answers.progressWindowsOpen(), 0);
    EXPECT_EQ (answers.progressOf(), (std::vector<double> { 0.5, 0.0, 1.0 }));
}

// A host that drives the plug-in from outside names a file for its alerts:
// each request lands there in order and is answered with its safe default,
// also where a window could open; a name that is no absolute path is none.
TEST (Dialogs, WithADialogLogNamedEveryRequestIsWrittenThereAndAnsweredWithItsDefault)
{
    // createTempFile only picks an unused name and creates nothing, so a folder can be made under
    // it.
    const auto folder = juce::File::createTempFile ("dialog-log");
    ASSERT_TRUE (folder.createDirectory());
    const auto log = folder.getChildFile ("dialogs.log");
    // Taken before the variable is set, so the comparison at the end holds with or without a
    // display.
    const bool windows = dialogs::canShowWindows();
    setenv (dialogs::kDialogLogVariable, log.getFullPathName().toRawUTF8(), 1);
    EXPECT_FALSE (dialogs::canShowWindows());
    EXPECT_FALSE (dialogs::askYesNo ("Delete?", "All of it"));
    EXPECT_EQ (dialogs::askChoice ("Keep", "Which one", { "Replace", "Cancel" }), 1);
    dialogs::tell ("Error", "Can not load file /a.wav\nReason: not a regular file");
    // An entry is the title, a colon, the text and a newline. Buttons are not written, and a
    // newline inside the text stays, so one entry can cover two lines.
    EXPECT_EQ (log.loadFileAsString(),
               "Delete?: All of it\nKeep: Which one\nError: Can not load file /a.wav\nReason: not a regular file\n");

    setenv (dialogs::kDialogLogVariable, "dialogs.log", 1);
    EXPECT_EQ (dialogs::canShowWindows(), windows);
    unsetenv (dialogs::kDialogLogVariable);
    folder.deleteRecursively();
}
