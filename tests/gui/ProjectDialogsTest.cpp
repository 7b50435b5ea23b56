// The save-as and delete dialogs on a real instrument and library, checked
// on disk: a good name saves a user copy that becomes current; a bad or
// clashing name is refused with a message and writes nothing; a delete
// removes only a user project inside the user library, with or without its
// samples' folder, and never a factory preset or a file outside the library.
#include "ToolbarFixture.h"
#include "gui/main/KRMDeletePanel.h"
#include "gui/main/KRMSaveAsPanel.h"


#include <unistd.h>

using namespace VELTRUM;

namespace
{
// Each test drives a dialog object directly and reads the outcome back from three places: the
// files under userFolder(), the project list of KRMPresetManager, and the message boxes that
// answers has recorded. Saving goes on after a dialog's confirm() has returned, so the tests wait
// with runUntil before they look at the disk or load another project.
class ProjectDialogs : public krmtest::ToolbarFixture
{
protected:
    ProjectDialogs() : ToolbarFixture ("dialogs") {}

    juce::File userFolder() const { return library.getChildFile ("User"); }
    // A project lives in a folder of its own name, so "Taken" is User/Taken/Taken.dat. Pass the
    // stored name here, not the typed one: "  Padded  " is found under "Padded".
    juce::File projectFile (const juce::String& name) const
    {
        return userFolder().getChildFile (name).getChildFile (name + ".dat");
    }

    // A user copy of the current project saved through the dialog; true
    // once it is on disk and current.
    bool saveAs (const juce::String& typed, const juce::String& stored)
    {
        KRMSaveAsPanel dialog (hub.get(), filter, processor->getProjectOperations());
        dialog.getNameEditor().setText (typed, false);
        if (! dialog.confirm())
            return false;
        // A true confirm() is not yet a finished save. The file, the current name and idle() are
        // waited for together, so a caller can load the next project without running into this
        // save. The dialog stays alive until the wait ends.
        return runUntil ([&] { return projectFile (stored).existsAsFile() && currentName() == stored && idle(); });
    }

    // Everything under the user folder: paths and sizes.
    juce::StringArray userTree() const
    {
        juce::StringArray tree;
        for (const auto& f : userFolder().findChildFiles (juce::File::findFilesAndDirectories, true))
            tree.add (f.getRelativePathFrom (userFolder()) + " " + juce::String (f.getSize()));
        // The order in which a directory is walked is not fixed, so the list is sorted to make two
        // calls comparable. It holds names and sizes but no contents; a rewrite of equal length
        // would not show here.
        tree.sort (false);
        return tree;
    }

    // Keeps plain messages and leaves out the other kinds of dialog, so that a test can count
    // messages before and after a confirm() and read the text of the last one.
    std::vector<juce::String> messagesSeen() const
    {
        std::vector<juce::String> texts;
        for (const auto& s : answers.seen())
            if (s.kind == platform::dialogs::Kind::message)
                texts.push_back (s.text);
        return texts;
    }

    // Finds the first listed project of exactly this name. The result is nullptr when none is
    // listed, and also when the entry is not a KRMPreset, because the cast then fails. After a
    // delete, look the name up again instead of using the earlier pointer.
    KRMPreset* indexed (const juce::String& name)
    {
        for (auto* p : KRMPresetManager::getInstance()->getPresets())
            if (p->getName() == name)
                return dynamic_cast<KRMPreset*> (p);
        return nullptr;
    }
};
} // namespace

TEST_F (ProjectDialogs, SaveAsTakesAGoodNameAndRefusesABadOrClashingOneWithAMessage)
{
    // Saved before the table runs, so that the cases "Taken" and "Tak?en" have something to clash
    // with.
    ASSERT_TRUE (saveAs ("Taken", "Taken"));
    juce::MemoryBlock taken;
    ASSERT_TRUE (projectFile ("Taken").loadFileAsData (taken));
    // This folder holds no project, just a text file. It shows that a name is refused because a
    // folder has it, even with no project behind it.
    ASSERT_TRUE (userFolder().getChildFile ("Stray").createDirectory());
    ASSERT_TRUE (userFolder().getChildFile ("Stray/notes.txt").replaceWithText ("not a project"));
    // The save made "Taken" current. The refusal cases below compare the current name with this
    // kit's, so it has to be loaded again first.
    loadFromMenuByName (factory::kAnalogKit.name);

    struct Case
    {
        const char* name;
        juce::String typed;
        // Also chooses the branch in the loop: an empty value means that confirm() must refuse,
        // and then message must be set.
        juce::String stored;  // empty: refused
        const char* message;  // part of the refusal's text
    };
    // 300 characters of one byte each; the name is cut to its first 128 and accepted.
    const juce::String longAscii = juce::String::repeatedString ("a", 300);
    // 120 characters of three UTF-8 bytes each, 360 bytes in all. The count is below the cut at
    // 128 characters, so nothing is shortened, yet it is more than the 255 bytes common file
    // systems allow for a name.
    const juce::String longWide = juce::String::repeatedString (juce::CharPointer_UTF8 ("\xe6\xbc\xa2"), 120);
    // Forbidden characters are dropped before the clash is looked for. "Hers/His: \"2\"?" loses
    // its slash, colon, quotes and question mark and becomes "HersHis 2"; "Tak?en" becomes "Taken"
    // and is refused for that reason.
    const Case cases[] = {
        { "a good name", "My Song", "My Song", nullptr },
        { "blanks around it", "  Padded  ", "Padded", nullptr },
        { "characters a file name cannot hold", "Hers/His: \"2\"?", "HersHis 2", nullptr },
        { "a long name, cut to what a file name holds", longAscii, longAscii.substring (0, 128), nullptr },
        { "empty", "", "", "Please type a name" },
        { "only blanks", "   ", "", "Please type a name" },
        { "only dots", "..", "", "cannot be the name" },
        { "a user project's name", "Taken", "", "exists already" },
        { "a user project's name once stored", "Tak?en", "", "exists already" },
        { "a folder of the user library", "Stray", "", "exists already" },
        { "too many bytes for a file name", longWide, "", "too long" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Taken anew for each case, because the accepted cases before it have added folders of
        // their own.
        const auto before = userTree();
        const auto messages = messagesSeen().size();
        KRMSaveAsPanel dialog (hub.get(), filter, processor->getProjectOperations());
        // The dialog must be showing before confirm(), or the visibility checks below would say
        // nothing about whether it closed itself.
        editor.addAndMakeVisible (dialog);
        dialog.getNameEditor().setText (c.typed, false);
        const bool saved = dialog.confirm();
        if (c.stored.isNotEmpty())
        {
            ASSERT_TRUE (saved);
            EXPECT_FALSE (dialog.isVisible());
            EXPECT_TRUE (runUntil ([&] { return projectFile (c.stored).existsAsFile() && currentName() == c.stored && idle(); }))
                << "now " << currentName();
            EXPECT_EQ (messagesSeen().size(), messages);
            // Puts the factory kit back as the current project, so the next case starts from the
            // same state whatever this one saved.
            loadFromMenuByName (factory::kAnalogKit.name);
        }
        else
        {
            EXPECT_FALSE (saved);
            EXPECT_TRUE (dialog.isVisible()) << "the dialog stays open";
            // An assertion that stops the test, so back() on the next line is not called on an
            // empty list.
            ASSERT_EQ (messagesSeen().size(), messages + 1);
            EXPECT_TRUE (messagesSeen().back().contains (c.message)) << messagesSeen().back();
            // Lets pending work run first. A write that was merely put off would otherwise come
            // after the comparison and go unseen.
            runFor (50);
            EXPECT_EQ (userTree(), before) << "nothing written";
            EXPECT_EQ (currentName(), factory::kAnalogKit.name);
        }
    }
    // The tree compares sizes alone, so the project's bytes are compared here, after both clashing
    // cases have been refused.
    juce::MemoryBlock takenAfter;
    ASSERT_TRUE (projectFile ("Taken").loadFileAsData (takenAfter));
    EXPECT_TRUE (takenAfter == taken) << "the user project of that name is untouched";
    EXPECT_EQ (userFolder().getChildFile ("Stray/notes.txt").loadFileAsString(), "not a project");
}

// Follows one dialog from its first texts through a style choice to a saved project, then opens
// new dialogs on that project to see which style they start with.
TEST_F (ProjectDialogs, SaveAsStartsFromAUniqueNameAndTheProjectsStyle)
{
    KRMSaveAsPanel first (hub.get(), filter, processor->getProjectOperations());
    EXPECT_EQ (first.getHeader().getText(), juce::String ("Project: ") + factory::kAnalogKit.name);
    EXPECT_EQ (first.getNameEditor().getText(), juce::String (factory::kAnalogKit.name) + "_2")
        << "the current project's own name is taken";
    EXPECT_EQ (first.getStyleButton().getButtonText(), filter->getCurrentPreset()->getAttribute ("Style"));
    juce::StringArray styles;
    // The menu is built but not shown, so its entries and their order can be read without anyone
    // answering it.
    const auto styleMenu = first.buildStyleMenu();
    for (juce::PopupMenu::MenuItemIterator it (styleMenu); it.next();)
        styles.add (it.getItem().text);
    EXPECT_EQ (styles, juce::StringArray ({ "Rock", "Pop", "House", "Electro", "Jazz", "Hip Hop", "Latin", "Dub", "R'n'B",
                                            "Creative & FXs" }));
    const auto shown = first.getStyleButton().getButtonText();
    // 0 is the result a JUCE popup menu gives when it is dismissed, so real choices count from 1.
    first.takeStyleChoice (0);
    EXPECT_EQ (first.getStyleButton().getButtonText(), shown) << "a dismissed menu changes nothing";
    // The fifth entry of the list above: Rock 1, Pop 2, House 3, Electro 4, Jazz 5.
    first.takeStyleChoice (5);
    first.getNameEditor().setText ("Jazzy", false);
    ASSERT_TRUE (first.confirm());
    ASSERT_TRUE (runUntil ([&] { return currentName() == "Jazzy" && idle(); }));
    EXPECT_EQ (filter->getCurrentPreset()->getAttribute ("Style"), "Jazz");
    // The chosen style is stored under two attributes, and both must follow the choice.
    EXPECT_EQ (filter->getCurrentPreset()->getAttribute ("Background"), "Jazz");

    KRMSaveAsPanel second (hub.get(), filter, processor->getProjectOperations());
    EXPECT_EQ (second.getStyleButton().getButtonText(), "Jazz");
    // An empty style and one that the menu does not offer both leave the button with its neutral
    // text "Style".
    for (const char* style : { "", "Polka" })
    {
        // Changed on the current project before the dialog is made, since the dialog takes its
        // style from there when constructed.
        filter->getCurrentPreset()->setAttribute ("Style", style, false);
        KRMSaveAsPanel unlisted (hub.get(), filter, processor->getProjectOperations());
        EXPECT_EQ (unlisted.getStyleButton().getButtonText(), "Style") << style;
    }
    // The name goes straight into the editor, and after this call with false the cancel button is
    // hidden.
    second.setProjectName ("Other", false);
    EXPECT_EQ (second.getNameEditor().getText(), "Other");
    EXPECT_FALSE (second.getCancelButton().isVisible());
}

TEST_F (ProjectDialogs, DeleteRemovesAUserProjectWithOrWithoutItsSampleFolder)
{
    // A user copy of the sample kit keeps its samples in the library.
    loadFromMenuByName (factory::kSampleKit.name);
    // Both copies are saved while the sample kit or a copy of it is current, which gives them
    // stored samples. "No Samples" comes from the other kit and has none.
    ASSERT_TRUE (saveAs ("Keeps Samples", "Keeps Samples"));
    ASSERT_TRUE (saveAs ("Drops Samples", "Drops Samples"));
    loadFromMenuByName (factory::kAnalogKit.name);
    ASSERT_TRUE (saveAs ("No Samples", "No Samples"));
    // Makes a factory kit current, so that none of the three projects deleted below is the one in
    // use.
    loadFromMenuByName (factory::kAnalogKit.name);

    struct Case
    {
        const char* name;
        bool toggle;
        // Whether the whole project folder must be gone afterwards, or just its .dat file.
        bool folderGoes;
    };
    // The first two differ in the toggle, which decides whether the folder goes. The third has no
    // stored samples: the toggle is hidden, and the folder goes although the toggle is off.
    for (const auto& c : { Case { "Keeps Samples", false, false }, Case { "Drops Samples", true, true },
                           Case { "No Samples", false, true } })
    {
        SCOPED_TRACE (c.name);
        auto* project = indexed (c.name);
        ASSERT_NE (project, nullptr);
        const auto folder = projectFile (c.name).getParentDirectory();
        // Puts a file into the folder, also for the project without samples. The folder is then
        // not empty, so it can only vanish if its contents are deleted with it.
        ASSERT_TRUE (folder.getChildFile ("Audio/kept.wav").create());
        KRMDeletePanel dialog (filter, &editor);
        dialog.setBounds (20, 225, 180, 120);
        // No notification is sent, so the warning checked after setProject() does not owe its
        // state to the toggle's callback.
        dialog.getSamplesToggle().setToggleState (true, juce::dontSendNotification);
        dialog.setProject (project, c.name, project->hasStoredSamples());
        EXPECT_EQ (dialog.getQuestion().getText(), juce::String ("Delete\n \"") + c.name + "\" project?");
        EXPECT_EQ (dialog.getSamplesToggle().isVisible(), project->hasStoredSamples());
        EXPECT_EQ (dialog.getWarning().isVisible(), project->hasStoredSamples());
        // The synchronous notification runs the listeners before it returns, so the warning can be
        // checked at once. For "Keeps Samples" it disappears; for "Drops Samples" it stays.
        dialog.getSamplesToggle().setToggleState (c.toggle, juce::sendNotificationSync);
        EXPECT_EQ (dialog.getWarning().isVisible(), c.toggle && project->hasStoredSamples());
        ASSERT_TRUE (dialog.confirm());
        EXPECT_TRUE (dialog.wasConfirmed());
        // The dialog lets go of the project once it is deleted and keeps no pointer to it.
        EXPECT_EQ (dialog.getProject(), nullptr);
        EXPECT_FALSE (projectFile (c.name).exists());
        // "Keeps Samples" loses its .dat but keeps the folder with Audio/kept.wav; the other two
        // lose the folder as well.
        EXPECT_EQ (folder.isDirectory(), ! c.folderGoes);
        EXPECT_EQ (indexed (c.name), nullptr);
    }
    // Deleting copies of the sample kit must leave the kit they were made from in place.
    EXPECT_TRUE (library.getChildFile (juce::String ("Factory/") + factory::kSampleKit.name).isDirectory());
}

TEST_F (ProjectDialogs, DeleteNeverTouchesAFactoryPresetOrAFileOutsideTheUserLibrary)
{
    ASSERT_TRUE (saveAs ("Elsewhere", "Elsewhere"));
    ASSERT_TRUE (saveAs ("Linked", "Linked"));
    loadFromMenuByName (factory::kAnalogKit.name);
    const auto outside = home.getChildFile ("outside");
    ASSERT_TRUE (outside.createDirectory());
    // A project whose stored file lies outside the library.
    const auto stray = outside.getChildFile ("Elsewhere.dat");
    ASSERT_TRUE (projectFile ("Elsewhere").copyFileTo (stray));
    // Only the listed project is pointed at the outside file; the copy under User/Elsewhere stays
    // on disk. The refusal therefore has to come from the file the project names, not from its own
    // name.
    indexed ("Elsewhere")->setFile (stray);
    // One whose folder in the user library is a link that leads out of it.
    const auto linkedTarget = outside.getChildFile ("linked");
    ASSERT_TRUE (linkedTarget.createDirectory());
    ASSERT_TRUE (projectFile ("Linked").copyFileTo (linkedTarget.getChildFile ("Linked.dat")));
    // The real folder must go first, because symlink() fails when something already exists at the
    // link's path.
    ASSERT_TRUE (projectFile ("Linked").getParentDirectory().deleteRecursively());
    // The project's path still reads as User/Linked/Linked.dat, but it resolves to a file outside.
    // Comparing path texts alone would take it for a project inside the user library.
    ASSERT_EQ (symlink (linkedTarget.getFullPathName().toRawUTF8(),
                        userFolder().getChildFile ("Linked").getFullPathName().toRawUTF8()), 0);

    struct Case
    {
        const char* name;
        // The file that a wrong delete would hit; it is checked after each attempt.
        juce::File mustStay;
    };
    const auto factoryKit = library.getChildFile (juce::String ("Factory/") + factory::kAnalogKit.name + "/"
                                                  + factory::kAnalogKit.name + ".dat");
    const Case cases[] = {
        { factory::kAnalogKit.name, factoryKit },
        { "Elsewhere", stray },
        { "Linked", linkedTarget.getChildFile ("Linked.dat") },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // One pointer serves both rounds of the inner loop, which works because neither attempt
        // may remove the project.
        auto* project = indexed (c.name);
        ASSERT_NE (project, nullptr);
        // Off asks for the project file alone, on for the folder with its samples. Both ways must
        // be refused.
        for (bool toggle : { false, true })
        {
            const auto messages = messagesSeen().size();
            KRMDeletePanel dialog (filter, &editor);
            // Passes true for all three projects whether or not they have samples, so the dialog
            // offers the folder delete for each.
            dialog.setProject (project, c.name, true);
            dialog.getSamplesToggle().setToggleState (toggle, juce::dontSendNotification);
            EXPECT_FALSE (dialog.confirm());
            // wasConfirmed() tells that the user agreed, while the result of confirm() tells
            // whether a project was deleted. A refused delete is where the two differ.
            EXPECT_TRUE (dialog.wasConfirmed());
            EXPECT_EQ (messagesSeen().size(), messages + 1);
            EXPECT_TRUE (c.mustStay.existsAsFile()) << c.mustStay.getFullPathName();
            EXPECT_EQ (indexed (c.name), project) << "still listed";
        }
    }
    EXPECT_TRUE (outside.getChildFile ("Elsewhere.dat").existsAsFile());
}

TEST_F (ProjectDialogs, DeleteWithNoProjectOnlyConfirmsAndCancelKeepsTheProject)
{
    // Neither a project nor an editor is given. confirm() must cope with both being null: it
    // deletes nothing and returns false, yet still counts as confirmed and closes the dialog.
    KRMDeletePanel empty (filter, nullptr);
    empty.setVisible (true);
    EXPECT_FALSE (empty.wasConfirmed());
    EXPECT_FALSE (empty.confirm());
    EXPECT_TRUE (empty.wasConfirmed());
    EXPECT_FALSE (empty.isVisible());

    ASSERT_TRUE (saveAs ("Kept", "Kept"));
    KRMDeletePanel dialog (filter, nullptr);
    dialog.setProject (indexed ("Kept"), "Kept", false);
    EXPECT_FALSE (dialog.getSamplesToggle().isVisible());
    // Shown first, so that finding it hidden later is the cancel button's doing.
    dialog.setVisible (true);
    // triggerClick() posts the click instead of running it, so messages have to be handled before
    // the checks.
    dialog.getCancelButton().triggerClick();
    runFor (20);
    EXPECT_FALSE (dialog.isVisible());
    EXPECT_FALSE (dialog.wasConfirmed());
    // Unlike a completed delete, cancelling leaves the dialog's project set, so wasConfirmed() is
    // what tells the two apart.
    EXPECT_NE (dialog.getProject(), nullptr);
    EXPECT_TRUE (projectFile ("Kept").existsAsFile());
}

TEST_F (ProjectDialogs, EachDialogsSnapshotIsWritten)
{
    KRMSaveAsPanel saveAs (hub.get(), filter, processor->getProjectOperations());
    saveAs.setBounds (KRMToolbar::kSaveAsBounds);
    KRMDeletePanel del (filter, nullptr);
    del.setBounds (20, 225, 180, 120);
    // A name without a project is enough for drawing. confirm() is not called here, so nothing can
    // be deleted.
    del.setProject (nullptr, "My Song", true);
    // Sent with a notification, so that the warning is brought up to date before the picture is
    // taken.
    del.getSamplesToggle().setToggleState (true, juce::sendNotificationSync);
    for (auto [component, file] : { std::pair<juce::Component*, const char*> { &saveAs, "save-as-dialog.png" },
                                    std::pair<juce::Component*, const char*> { &del, "delete-dialog.png" } })
    {
        const auto image = component->createComponentSnapshot (component->getLocalBounds(), false);
        // The middle of the 180 by 120 delete dialog. Some opacity there shows that the dialog
        // painted its body and did not leave an empty picture.
        EXPECT_GT (image.getPixelAt (90, 60).getAlpha(), 0) << file;
        EXPECT_TRUE (writeSnapshot (image, file));
    }
}
