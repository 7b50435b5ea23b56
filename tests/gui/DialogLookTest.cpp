// The dialog look and the two alert functions: questions and notices go
// through the dialog seam with the dialog look, and the look's own geometry
// (push buttons, file rows, the browser layout, the folder-tab window).
#include "gui/widgets/KRMDialogLookAndFeel.h"
#include "gui/widgets/KRMLookAndFeel.h"
#include "gui/widgets/KRMSharedLooks.h"
#include "platform/KRMDialogs.h"
#include "support/GuiImageProbe.h"
#include "support/ScriptedDialogs.h"

#include <gtest/gtest.h>

using namespace VELTRUM;
using krmtest::paintImage;

namespace
{
namespace dialogs = platform::dialogs;

// Notes the look each request would be drawn with, then answers.
struct LookRecorder : dialogs::Answerer
{
    // One entry for each request, in the order asked; the same index in the three lists belongs to
    // the same request.
    std::vector<juce::LookAndFeel*> looks;
    std::vector<bool> shortcuts, onTop;
    int button = 0;
    dialogs::Answer answer (const dialogs::Request& r) override
    {
        looks.push_back (r.lookAndFeel);
        shortcuts.push_back (r.buttonShortcuts);
        onTop.push_back (r.keepOnTop);
        dialogs::Answer a;
        a.button = button;
        return a;
    }
};

// Members are made in the order written, so the shared looks exist before the dialog look is
// fetched and stay until the test is over.
struct DialogLook : ::testing::Test
{
    KRMSharedLooks looks;
    KRMDialogLookAndFeel& look = *KRMDialogLookAndFeel::getInstance();
};
} // namespace

TEST_F (DialogLook, OkCancelIsTrueOnlyForTheFirstButtonAndEmptyTextsShowOkAndCancel)
{
    struct Case
    {
        const char* ok;
        const char* cancel;
        int answer;
        bool result;
        const char* shown[2];
    };
    // Each empty text falls back on its own: "Replace" with an empty second text shows "Replace"
    // and "Cancel". Index 0 gives true, while 1 and -1 both give false.
    const Case cases[] = {
        { "", "", 0, true, { "Ok", "Cancel" } },
        { "", "", 1, false, { "Ok", "Cancel" } },
        { "Replace", "Keep", 0, true, { "Replace", "Keep" } },
        { "Replace", "", -1, false, { "Replace", "Cancel" } }, // the window closed without a button
    };
    for (const auto& c : cases)
    {
        // A new script for each round, so that seen() holds this case's single request and nothing
        // from the rounds before.
        krmtest::ScriptedDialogs answers;
        answers.then (c.answer);
        EXPECT_EQ (showOkCancelBox (juce::MessageBoxIconType::WarningIcon, "Warning", "Sure?", c.ok, c.cancel), c.result)
            << c.ok << "/" << c.answer;
        const auto seen = answers.seen();
        ASSERT_EQ (seen.size(), 1u);
        EXPECT_EQ (seen[0].kind, dialogs::Kind::question);
        EXPECT_EQ (seen[0].title, "Warning");
        EXPECT_EQ (seen[0].text, "Sure?");
        EXPECT_EQ (seen[0].buttons, juce::StringArray (c.shown[0], c.shown[1]));
    }

    krmtest::ScriptedDialogs answers;
    showMessageBox (juce::MessageBoxIconType::NoIcon, "Error", "Can not find ressource files, please reinstall the application");
    ASSERT_EQ (answers.seen().size(), 1u);
    EXPECT_EQ (answers.seen()[0].kind, dialogs::Kind::message);
    EXPECT_EQ (answers.seen()[0].buttons, juce::StringArray ("Ok"));
}

TEST_F (DialogLook, AlertsAreDrawnByTheDialogLookWithoutShortcutsOrStayingOnTop)
{
    LookRecorder recorder;
    {
        // The recorder answers as long as this scope lives; the block ends it before the lists are
        // read.
        dialogs::ScopedAnswerer scope (recorder);
        showOkCancelBox (juce::MessageBoxIconType::QuestionIcon, "Q", "?");
        showMessageBox (juce::MessageBoxIconType::InfoIcon, "N", ".");
    }
    ASSERT_EQ (recorder.looks.size(), 2u);
    for (size_t i = 0; i < 2; ++i)
    {
        EXPECT_EQ (recorder.looks[i], &look);
        EXPECT_FALSE (recorder.shortcuts[i]);
        EXPECT_FALSE (recorder.onTop[i]);
    }
    // Every other request of the program gets the dialog look as its default.
    EXPECT_EQ (dialogs::getDefaultLookAndFeel(), &look);
}

TEST (DialogLookHeadless, WithoutAnyoneToAskTheQuestionIsNoAndTheNoticeReturns)
{
    // With a display the calls below could open real windows and wait for somebody to press a
    // button.
    if (dialogs::canShowWindows())
        GTEST_SKIP() << "a display is open here";
    KRMSharedLooks looks;
    // An answer nobody gave counts as no, so code that asks before deleting does not go ahead.
    EXPECT_FALSE (showOkCancelBox (juce::MessageBoxIconType::WarningIcon, "Warning", "Delete?", "Delete", ""));
    showMessageBox (juce::MessageBoxIconType::NoIcon, "Error", "text");
}

TEST_F (DialogLook, AShortPushButtonTakesThePictureHeightAndThePictureCoversItsWidth)
{
    juce::TextButton button ("Save");
    button.setSize (120, 24);
    // The canvas has the picture's 31 pixels although the button is 24 high: drawing the
    // background itself resizes the button, which the height check below shows.
    const auto image = paintImage (120, 31, [&] (juce::Graphics& g) {
        look.drawButtonBackground (g, button, juce::Colours::red, false, false);
    });
    EXPECT_EQ (button.getHeight(), 31);
    EXPECT_EQ (button.getWidth(), 120);
    const auto lit = krmtest::litColumns (image, { 0, 0, 120, 31 }, 10);
    EXPECT_LE (lit.first, 2);
    EXPECT_GE (lit.last, 117) << "the right cap reaches the right edge";
}

TEST_F (DialogLook, FileRowsShowSizeAndDateFromWidth451AndNeverForFolders)
{
    juce::TimeSliceThread thread ("dir");
    juce::DirectoryContentsList contents (nullptr, thread);
    juce::FileListComponent list (contents);
    struct Case
    {
        int width;
        bool directory, columns;
    };
    // 450 and 451 are the two sides of the limit. The folder at 451 is wide enough and still gets
    // neither column.
    const Case cases[] = { { 450, false, false }, { 451, false, true }, { 451, true, false }, { 600, false, true } };
    for (const auto& c : cases)
    {
        const auto image = paintImage (c.width, 20, [&] (juce::Graphics& g) {
            look.drawFileBrowserRow (g, c.width, 20, {}, "a", nullptr, "12 KB", "1 Jan 2026", c.directory, false, 0, list);
        });
        // The size and date go right-aligned into the last 30 % of the row.
        const int s = juce::roundToInt (c.width * 0.7f);
        EXPECT_EQ (! krmtest::litColumns (image, { s, 0, c.width - s, 20 }).empty(), c.columns) << c.width << " " << c.directory;
        // The name is looked for in every case, so an empty right part cannot come from a row that
        // drew nothing at all.
        EXPECT_FALSE (krmtest::litColumns (image, { 32, 0, 20, 20 }).empty()) << "the name";
    }
}

TEST_F (DialogLook, OpenBrowsersHideTheNameBoxAndSaveBrowsersKeepItInReach)
{
    struct Case
    {
        int flags;
        // 5008 is 8 + 5000: the box keeps its size and height but lies far outside the 500 pixel
        // wide browser.
        int nameX;
    };
    const Case cases[] = {
        { juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles, 5008 },
        { juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles, 8 },
    };
    for (const auto& c : cases)
    {
        juce::FileBrowserComponent browser (c.flags, juce::File::getSpecialLocation (juce::File::tempDirectory), nullptr, nullptr);
        browser.setLookAndFeel (&look);
        browser.setSize (500, 400);
        juce::ComboBox path;
        juce::TextEditor name;
        std::unique_ptr<juce::Button> up (look.createFileBrowserGoUpButton());
        juce::TimeSliceThread thread ("dir");
        juce::DirectoryContentsList contents (nullptr, thread);
        juce::FileListComponent list (contents);
        look.layoutFileBrowserComponent (browser, &list, nullptr, &path, &name, up.get());
        // The path box ends at 8 + 443 = 451 and the button starts at 457, six pixels on. Below
        // them the list ends at 32 + 338 = 370, four pixels above the name box.
        EXPECT_EQ (path.getBounds(), juce::Rectangle<int> (8, 6, 500 - 35 - 22, 22));
        EXPECT_EQ (up->getBounds(), juce::Rectangle<int> (500 - 35 - 8, 0, 35, 31));
        EXPECT_EQ (list.getBounds(), juce::Rectangle<int> (8, 32, 484, 338));
        EXPECT_EQ (name.getBounds(), juce::Rectangle<int> (c.nameX, 374, 434, 22));
        browser.setLookAndFeel (nullptr);
    }
}

TEST_F (DialogLook, AWindowsTitleTabRunsAlongTheTopAndMeetsTheBodyTwentyPixelsLater)
{
    // A name 60 pixels wide with the close button's room: the tab's top edge
    // runs to x 90 and reaches the body's edge (y 18) at x 110.
    const auto body = KRMDialogLookAndFeel::windowBodyPath (400.0f, 200.0f, 80.0f);
    struct Case
    {
        float x, y;
        bool inside;
    };
    // The pairs of points lie on either side of an edge. At x 100 the slope from (90, 0) to (110,
    // 18) is about halfway down, so y 2 is still outside; at x 111 the edge is at 18, between 17.5
    // and 18.5.
    const Case cases[] = {
        { 50.0f, 0.5f, true },  { 89.5f, 0.5f, true },   { 100.0f, 2.0f, false }, { 109.0f, 16.0f, false },
        { 111.0f, 17.5f, false }, { 111.0f, 18.5f, true }, { 300.0f, 10.0f, false }, { 300.0f, 19.0f, true },
        { 2.0f, 2.0f, false }, // the rounded corner
    };
    for (const auto& c : cases)
        EXPECT_EQ (body.contains (c.x, c.y), c.inside) << c.x << ", " << c.y;

    // The last false keeps both windows off the desktop, so the test needs no display.
    juce::DocumentWindow plain ("Edit", juce::Colours::black, 0, false);
    juce::DocumentWindow closable ("Edit", juce::Colours::black, 0, false);
    // Set before the button is asked for, because a DocumentWindow has its title bar buttons made
    // by its look.
    closable.setLookAndFeel (&look);
    closable.setTitleBarButtonsRequired (juce::DocumentWindow::closeButton, false);
    ASSERT_NE (closable.getCloseButton(), nullptr);
    const float nameWidth = KRMLookAndFeel::getInstance()->textFont (15.0f).getStringWidthFloat ("Edit");
    EXPECT_FLOAT_EQ (KRMDialogLookAndFeel::titleTabWidth (plain), nameWidth);
    // The close button adds 20 pixels, the same room that makes 80 out of the 60 pixel name above.
    EXPECT_FLOAT_EQ (KRMDialogLookAndFeel::titleTabWidth (closable), nameWidth + 20.0f);
    // The look made the close button, so the button goes first and the look is taken off after it.
    closable.setTitleBarButtonsRequired (0, false);
    closable.setLookAndFeel (nullptr);
}
