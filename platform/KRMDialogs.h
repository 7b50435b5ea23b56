// Every alert, question, choice, file chooser, pop-up menu and progress window
// of the product goes through here. On screen they are the framework's modal
// windows, run on the message thread; without a display (a headless host, a
// render farm) no window can open, so each is answered with its safe default
// (the last button, "no", no file, no menu item) and the text goes to the log.
// A test installs its own answerer with ScopedAnswerer, which sees every
// request in full and answers at once, so that no test ever blocks. A test
// that drives the built plug-in from outside cannot install one: for it the
// environment variable KRM_DIALOG_LOG (off unless set) names a file, and
// while it does no window opens and every alert, question and choice is
// appended there as "title: text" and answered with its safe default.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace VELTRUM
{
namespace platform
{
namespace dialogs
{
constexpr const char* kDialogLogVariable = "KRM_DIALOG_LOG";

enum class Kind
{
    message,     // one button; the answer is ignored
    question,    // buttons[0] is yes, buttons[1] is no
    choice,      // any number of buttons
    fileChooser, // a file or folder to open or save
    menu,        // a pop-up menu; the answer is an item id (0 = none)
};

struct Request
{
    Kind kind = Kind::message;
    juce::String title;
    juce::String text;
    juce::StringArray buttons;
    juce::MessageBoxIconType icon = juce::MessageBoxIconType::NoIcon;

    // fileChooser
    juce::File start;
    juce::String patterns; // "*.mid;*.midi", empty = any file
    bool saving = false;
    bool folder = false;

    // menu
    const juce::PopupMenu* menu = nullptr;

    // A check box under the text ("Don't ask me again"); empty for none.
    juce::String toggle;
    juce::Colour toggleColour { 0xff000000 };

    // Whose look draws it on screen (null: the one set with
    // setDefaultLookAndFeel); never used by a test answerer.
    juce::LookAndFeel* lookAndFeel = nullptr;
    // Return and Escape press the first and the last button on screen.
    bool buttonShortcuts = true;
    // The window stays above the host's other windows.
    bool keepOnTop = true;
};

struct Answer
{
    int button = -1; // index into buttons, -1 when closed without one; for a menu the item id, 0 for none
    juce::File file; // fileChooser: the file chosen, or none
    bool toggled = false; // the check box, when the request has one
};

class Answerer
{
public:
    virtual ~Answerer() = default;
    virtual Answer answer (const Request&) = 0;

    // Progress windows: a long job tells where it is. Called on the job's own
    // thread; the on-screen answerer moves its window on the message thread.
    virtual void progressBegan (int /*job*/, const juce::String& /*title*/) {}
    virtual void progressMoved (int /*job*/, double /*fraction*/, const juce::String& /*status*/) {}
    virtual void progressEnded (int /*job*/) {}
};

// Installs an answerer for its lifetime (the one before it comes back after).
class ScopedAnswerer
{
public:
    explicit ScopedAnswerer (Answerer&);
    ~ScopedAnswerer();
    ScopedAnswerer (const ScopedAnswerer&) = delete;
    ScopedAnswerer& operator= (const ScopedAnswerer&) = delete;

private:
    Answerer* previous;
};

// The request goes to the installed answerer, else on screen, else to its
// safe default. Any thread; on-screen windows run on the message thread.
Answer ask (const Request&);

void showMessage (const juce::String& title, const juce::String& text,
                  juce::MessageBoxIconType icon = juce::MessageBoxIconType::WarningIcon,
                  const juce::String& button = "OK", juce::LookAndFeel* = nullptr);
bool askYesNo (const juce::String& title, const juce::String& text,
               const juce::String& yes = "Yes", const juce::String& no = "No", juce::LookAndFeel* = nullptr);
// A notice that nobody waits for: any thread, returns at once; on screen the
// box opens when the message thread gets to it.
void tell (const juce::String& title, const juce::String& text,
           juce::MessageBoxIconType icon = juce::MessageBoxIconType::WarningIcon);
// The index of the button pressed, -1 when the window was closed without one.
int askChoice (const juce::String& title, const juce::String& text, const juce::StringArray& buttons,
               juce::LookAndFeel* = nullptr);
// The chosen file or folder, or juce::File() when cancelled.
juce::File chooseFile (const juce::String& title, const juce::File& start, const juce::String& patterns,
                       bool saving, bool folder = false);
// The chosen item's id, 0 when none was chosen.
int showMenu (const juce::PopupMenu&, const juce::String& title = {});

// A long job's progress window, for as long as the object lives.
class Progress
{
public:
    explicit Progress (const juce::String& title);
    ~Progress();
    Progress (const Progress&) = delete;
    Progress& operator= (const Progress&) = delete;

    void moved (double fraction, const juce::String& status = {});

private:
    int job;
};

// True when windows can open here (a display and a message thread).
bool canShowWindows();

// The look that draws every window whose request names none: the editor's
// layer hands in its dialog look while it lives and clears it (null, the
// framework's own) before the look goes. Message thread.
void setDefaultLookAndFeel (juce::LookAndFeel*);
juce::LookAndFeel* getDefaultLookAndFeel();
} // namespace dialogs
} // namespace platform
} // namespace VELTRUM
