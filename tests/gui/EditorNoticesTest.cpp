// The editor's notices on a real instrument: the typed codes count only when
// typed from an empty buffer within the pause, sound-designer mode is kept in
// its settings file (a damaged file reads as off and never stops anything),
// the controller's connection states and firmware check, and the MIDI-port
// warning that stays away once its box was ticked.
#include "gui/main/KRMEditorHub.h"
#include "gui/main/KRMEditorNotices.h"
#include "kernel/KRMUIEventManager.h"
#include "plugin/KRMAudioProcessor.h"
#include "presets/VeltrumFindFolder.h"
#include "support/ScriptedDialogs.h"
#include "tests/plugin/PluginTestSupport.h"

#include <gtest/gtest.h>

using namespace VELTRUM;

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

namespace
{
// Every test gets its own processor, hub and notices object. The four view hooks are bound to
// plain members, so what the notices would do on screen lands in popup, warnOnHide and
// alternateLooks. Since popup also answers connectionState, a test sets the state the notices see
// by assigning it.
struct EditorNotices : ::testing::Test
{
    std::unique_ptr<KRMAudioProcessor> processor;
    std::unique_ptr<KRMEditorHub> hub;
    std::unique_ptr<KRMEditorNotices> notices;
    int popup = KRMEditorNotices::kHidden;
    bool warnOnHide = false;
    int alternateLooks = 0;

    void SetUp() override
    {
        krmtest::useFreshSettingsFolder ("editor-notices");
        processor = krmtest::makePreparedProcessor (256);
        // A failure here leaves SetUp early and GoogleTest skips the test body, but TearDown still
        // runs; its resets are harmless on pointers that were never filled.
        ASSERT_NE (processor, nullptr);
        hub = std::make_unique<KRMEditorHub> (*processor);
        KRMEditorNotices::EditorViews v;
        v.showConnectionState = [this] (int state) { popup = state; };
        v.connectionState = [this] { return popup; };
        v.warnWhenConnectionHides = [this] { warnOnHide = true; };
        v.toggleAlternateLook = [this] { ++alternateLooks; };
        notices = std::make_unique<KRMEditorNotices> (*hub, *processor, std::move (v));
    }
    void TearDown() override
    {
        // Taken down in the reverse order of construction: the notices were built on the hub and
        // the processor, the hub on the processor. The folder singleton goes last, so that the
        // next test starts with a new one.
        notices.reset();
        hub.reset();
        processor.reset();
        VeltrumFindFolder::deleteInstance();
    }

    // Sets a parameter such as the host kind or a firmware number through the UI event manager.
    // The notices look these up when something happens, so a test stores first and then delivers
    // the answer or asks for the warning.
    void store (int id, float value)
    {
        processor->getUIEventManager()->setParameter (id, value, false, false, true, false, true, false, true);
    }
    // Sends one key press per character and expects each to be taken, also when the text is no
    // valid code. No message loop runs between the keys; a test calls pause() when it wants the
    // buffer to empty.
    void type (const juce::String& text)
    {
        for (auto c : text)
            EXPECT_TRUE (notices->keyPressed (juce::KeyPress ((int) c, 0, c)));
    }
    // Longer than the typed-code pause: the buffer empties.
    static void pause() { juce::MessageManager::getInstance()->runDispatchLoopUntil (KRMEditorNotices::kTypedCodePauseMs + 150); }
    // Looked up on each call, not kept, because TearDown deletes the singleton that knows the
    // path.
    static juce::File settingsFile() { return VeltrumFindFolder::getInstance()->getPresetEditPrefsFile(); }
    // The controller's answer, as the kernel reports it.
    void controllerConnected (float value) { hub->messenger().deliverParameterChange (KRMEditorNotices::kControllerConnected, value); }
};
} // namespace

TEST_F (EditorNotices, SoundDesignerModeTogglesOnlyWhenItsCodeIsTypedFromAnEmptyBuffer)
{
    // Lives through both switches, so seen() holds both info boxes in the order they came.
    krmtest::ScriptedDialogs answers;
    // The leading x makes the buffer "xmirt", which ends in the code but does not equal it; a
    // match on the end of the buffer would switch the mode here.
    type ("xmirt");
    EXPECT_FALSE (settingsFile().exists()) << "a code after another key is no code";
    EXPECT_EQ (notices->getTypedCodes(), "xmirt");
    pause();
    EXPECT_TRUE (notices->getTypedCodes().isEmpty());

    type ("mirt");
    // The file's existence follows the mode: switching on writes it, switching off deletes it.
    EXPECT_TRUE (settingsFile().existsAsFile());
    EXPECT_EQ (KRMEditorNotices::readSoundDesignerMode(), 1.0f);
    EXPECT_EQ (hub->getParameter (KRMEditorNotices::kSoundDesigner), 0.0f) << "the next editor reads the file";
    // Empties the buffer again, so that the second "mirt" also starts from nothing and can be
    // recognised.
    pause();
    type ("mirt");
    EXPECT_FALSE (settingsFile().exists());
    EXPECT_EQ (KRMEditorNotices::readSoundDesignerMode(), 0.0f);

    const auto seen = answers.seen();
    ASSERT_EQ (seen.size(), 2u);
    EXPECT_EQ (seen[0].title, "Info");
    EXPECT_EQ (seen[0].text, "You have enabled sound designer mode.\nYou need to restart Kelvo before using it.");
    EXPECT_EQ (seen[1].text, "You have disabled sound designer mode.\nYou need to restart Kelvo before using it.");
}

TEST_F (EditorNotices, ADamagedSettingsFileReadsAsOffAndIsReplacedWhenTheModeIsSwitchedOn)
{
    // Text that is no XML, a file of length zero, a value that is no number, a number other than 0
    // and 1, and a file cut off inside its tag. The 7 shows that being readable is not enough to
    // switch the mode on.
    const char* damaged[] = {
        "not a settings file",
        "",
        "<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"preset edit\" val=\"yes\"/></PROPERTIES>",
        "<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"preset edit\" val=\"7\"/></PROPERTIES>",
        "<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"preset edit\" val=\"1",
    };
    for (const char* text : damaged)
    {
        SCOPED_TRACE (text);
        krmtest::ScriptedDialogs answers;
        // replaceWithText() writes through a temporary file next to the target, so the folder has
        // to be there first.
        settingsFile().getParentDirectory().createDirectory();
        ASSERT_TRUE (settingsFile().replaceWithText (text));
        EXPECT_EQ (KRMEditorNotices::readSoundDesignerMode(), 0.0f);
        // The notices object, and with it the typed buffer, lives across the rounds; without the
        // pause this round's code would follow the last round's keys.
        pause();
        // A file exists at this point, yet the code must switch on and not off: the toggle goes by
        // the mode as read, not by whether there is a file.
        type ("mirt");
        EXPECT_EQ (KRMEditorNotices::readSoundDesignerMode(), 1.0f) << "the code writes a whole file";
        ASSERT_EQ (answers.seen().size(), 1u);
        EXPECT_TRUE (answers.seen()[0].text.startsWith ("You have enabled"));
        settingsFile().deleteFile();
    }
}

TEST_F (EditorNotices, TheOtherCodesSwitchTheSkinAndTheLookAndNeedSoundDesignerModeForTheReport)
{
    krmtest::ScriptedDialogs answers;
    // Read and not assumed, because the second typing has to bring back this very value while the
    // first has to lead to 1.
    const float skin = hub->getParameter (KRMEditorNotices::kSkin);
    type ("felnirav");
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (hub->getParameter (KRMEditorNotices::kSkin), 1.0f);
    pause();
    type ("felnirav");
    pause();
    EXPECT_EQ (hub->getParameter (KRMEditorNotices::kSkin), skin);

    type ("dentolume");
    EXPECT_EQ (alternateLooks, 1);
    pause();
    type ("tovelin"); // sound-designer mode off: nothing, and the keys are still taken
    EXPECT_TRUE (answers.seen().empty());
}

TEST_F (EditorNotices, FirmwareBelowOneOneTwoIsOutdated)
{
    struct Case
    {
        int major, minor, patch;
        bool outdated;
    };
    // Major decides first, then minor, then patch. 1.2.0 passes although its patch 0 is below 2,
    // and 1.0.9 is outdated although its patch 9 is above it; comparing the three numbers
    // separately would get both wrong.
    const Case cases[] = { { 1, 1, 2, false }, { 1, 2, 0, false }, { 2, 0, 0, false }, { 1, 1, 1, true },
                           { 1, 0, 9, true },  { 0, 9, 9, true },  { 1, 1, 0, true } };
    for (const auto& c : cases)
        EXPECT_EQ (KRMEditorNotices::isFirmwareOutdated (c.major, c.minor, c.patch), c.outdated)
            << c.major << "." << c.minor << "." << c.patch;
}

TEST_F (EditorNotices, AConnectedOutdatedControllerGetsTheWarningOfItsHost)
{
    struct Case
    {
        float hostKind;
        int major, minor, patch;
        platform::dialogs::Kind kind; // of the box, when one shows
        bool shown;
    };
    // Host kind 1, the standalone application, gets a question; kind 3 gets a plain message. The
    // last row has the lowest firmware that is still accepted, so no box may show.
    const Case cases[] = { { 3.0f, 1, 1, 1, platform::dialogs::Kind::message, true },
                           { 1.0f, 1, 0, 9, platform::dialogs::Kind::question, true },
                           { 3.0f, 1, 1, 2, platform::dialogs::Kind::message, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.hostKind);
        krmtest::ScriptedDialogs answers;
        answers.otherwise (1); // "Cancel": no update starts
        // The four values must be in place before the connection is reported, because the check
        // runs on that answer.
        store (KRMEditorNotices::kHostKind, c.hostKind);
        store (KRMEditorNotices::kFirmwareMajor, (float) c.major);
        store (KRMEditorNotices::kFirmwareMinor, (float) c.minor);
        store (KRMEditorNotices::kFirmwarePatch, (float) c.patch);
        popup = KRMEditorNotices::kConnecting;
        controllerConnected (1.0f);
        EXPECT_EQ (popup, KRMEditorNotices::kSucceeded);
        const auto seen = answers.seen();
        ASSERT_EQ (seen.size(), c.shown ? 1u : 0u);
        if (c.shown)
        {
            EXPECT_EQ (seen[0].kind, c.kind);
            EXPECT_EQ (seen[0].title, "Warning");
            EXPECT_TRUE (seen[0].text.startsWith ("Your Kelvo Controller is not up to date"));
        }
    }
}

TEST_F (EditorNotices, TheConnectionPopupFollowsTheControllersAnswers)
{
    krmtest::ScriptedDialogs answers;
    popup = KRMEditorNotices::kHidden;
    notices->toggleControllerConnection();
    EXPECT_EQ (popup, KRMEditorNotices::kConnecting);
    controllerConnected (0.0f);
    EXPECT_EQ (popup, KRMEditorNotices::kFailed);
    EXPECT_TRUE (warnOnHide) << "a failed connection warns about the MIDI ports once the popup hides";

    // The hook can only set this flag, so it is cleared by hand before the next step.
    warnOnHide = false;
    // The same answer 0 now means something else: while connecting it was a failure, after a
    // success it is a disconnect, and no port warning is due. The state of the popup decides
    // between the two.
    popup = KRMEditorNotices::kSucceeded;
    controllerConnected (0.0f);
    EXPECT_EQ (popup, KRMEditorNotices::kDisconnecting);
    EXPECT_FALSE (warnOnHide);

    popup = KRMEditorNotices::kHidden;
    controllerConnected (2.0f);
    ASSERT_EQ (answers.seen().size(), 1u);
    EXPECT_EQ (answers.seen()[0].title, "Switch to Kelvo Mode");
}

TEST_F (EditorNotices, TheMidiPortWarningStaysAwayOnceTickedAndInTheStandaloneApplication)
{
    store (KRMEditorNotices::kHostKind, 1.0f);
    {
        krmtest::ScriptedDialogs answers;
        notices->showMidiPortWarning();
        EXPECT_TRUE (answers.seen().empty()) << "never in the standalone application";
    }
    store (KRMEditorNotices::kHostKind, 3.0f);
    {
        krmtest::ScriptedDialogs answers;
        answers.then (0); // closed without the tick
        notices->showMidiPortWarning();
        // The second call still shows the box, because the first was closed without the tick. This
        // time the tick is set, so the third call stays silent: two boxes for three calls.
        answers.then (0, {}, true);
        notices->showMidiPortWarning();
        notices->showMidiPortWarning();
        ASSERT_EQ (answers.seen().size(), 2u);
        EXPECT_EQ (answers.seen()[0].title, "Warning: MIDI Ports");
        EXPECT_EQ (answers.seen()[0].buttons, juce::StringArray ({ "Ok" }));
    }
    // The tick is remembered as a parameter and not inside the notices object.
    EXPECT_EQ (hub->getParameter (KRMEditorNotices::kMidiPortWarningOff), 1.0f);
}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE
