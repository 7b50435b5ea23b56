/*
 * Fills in a Request and has it answered by the installed answerer, by a modal window or by a
 * fixed default, in that order of preference. The blocking helpers all go through ask, which hops
 * to the message thread for the window and waits there for the Answer. Notices and progress
 * windows take their own path: they post work to the message thread and return without waiting for
 * it. Shared state is the answerer pointer behind its lock, the atomic default look and job
 * counter, and the map of progress windows, which belongs to the message thread and has no lock.
 */
#include "platform/KRMDialogs.h"

#include <atomic>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

namespace VELTRUM
{
namespace platform
{
namespace dialogs
{
namespace
{
// Guards the pointer gAnswerer, not the calls made through it.
std::mutex gAnswererLock;
Answerer* gAnswerer = nullptr;
std::atomic<int> gNextJob { 1 };
std::atomic<juce::LookAndFeel*> gDefaultLook { nullptr };

// A look named in the request wins over the default one; null from both leaves the framework's own
// look in place.
juce::LookAndFeel* lookOf (const Request& request)
{
    return request.lookAndFeel != nullptr ? request.lookAndFeel : gDefaultLook.load();
}

// The lock is released before the caller uses the pointer, so an answerer may itself call ask
// without deadlocking. It has to outlive the calls that are still running in it.
Answerer* installed()
{
    std::lock_guard<std::mutex> lock (gAnswererLock);
    return gAnswerer;
}

// Runs fn on the message thread and hands back its result. The caller blocks until fn is done, so
// it must not hold a lock that the message thread may be waiting for. With no message manager, or
// when already on its thread, fn runs right here.
template <typename Fn>
auto onMessageThread (Fn&& fn) -> decltype (fn())
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm == nullptr || mm->isThisTheMessageThread())
        return fn();

    using Result = decltype (fn());
    // The framework's call takes a plain function and one void pointer, so the callable and the
    // room for its result travel together in this struct. It can live on the stack because the
    // call below returns only when the message thread is finished with it. The result starts
    // value-initialised, so its type needs a default constructor.
    struct Call
    {
        Fn* fn;
        Result result {};
    } call { &fn, {} };
    mm->callFunctionOnMessageThread ([] (void* p) -> void* {
        auto* c = static_cast<Call*> (p);
        c->result = (*c->fn)();
        return nullptr;
    }, &call);
    return call.result;
}

// The file KRM_DIALOG_LOG names (an absolute path), or none.
juce::File dialogLog()
{
    // The variable is read anew on each call. A relative value such as "dialogs.txt" counts as
    // none, because it would depend on the current folder.
    const char* path = std::getenv (kDialogLogVariable);
    return path != nullptr && juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
}

// Appends the request to the dialog log; false when none is named.
bool writeToDialogLog (const juce::String& title, const juce::String& text)
{
    const auto log = dialogLog();
    if (log == juce::File())
        return false;
    // One lock for the whole process, so that lines from different threads do not mix.
    static std::mutex writing; // loader threads tell as well
    std::lock_guard<std::mutex> lock (writing);
    log.appendText (title + ": " + text + "\n", false, false, "\n");
    return true;
}

// What a request comes to when nobody can be asked: the last button of a
// question or choice (its "no" or "cancel"), no file, no menu item.
Answer safeDefault (const Request& request)
{
    // The answer starts with button -1 and no file, which already suits a message and a file
    // chooser. For a question with two buttons the index becomes 1, its "no"; an empty button list
    // gives -1.
    Answer answer;
    if (request.kind == Kind::question || request.kind == Kind::choice)
        answer.button = request.buttons.size() - 1;
    if (request.kind == Kind::menu)
        answer.button = 0;
    // The dialog log takes the text when one is named; otherwise it goes to the framework's
    // logger, so a request answered unseen still leaves a trace.
    if (writeToDialogLog (request.title, request.text))
        return answer;
    juce::Logger::writeToLog ("No window can open here; \"" + request.title + "\" answered with its default"
                              + (request.text.isNotEmpty() ? ": " + request.text : juce::String()));
    return answer;
}

Answer onScreen (const Request& request)
{
    // Capturing the request by reference is fine here, since onMessageThread does not return
    // before the lambda has ended.
    return onMessageThread ([&request] {
        Answer answer;
        switch (request.kind)
        {
            case Kind::message:
            case Kind::question:
            case Kind::choice:
            {
                juce::AlertWindow window (request.title, request.text, request.icon);
                if (auto* look = lookOf (request))
                    window.setLookAndFeel (look);
                if (! request.keepOnTop)
                    window.setAlwaysOnTop (false);
                // The toggle is declared after the window and so is destroyed before it. The
                // window does not own it, which is why it is taken out again below once the loop
                // has ended.
                juce::ToggleButton toggle (request.toggle);
                if (request.toggle.isNotEmpty())
                {
                    // The window lays out a custom component by the size it already has, so the
                    // size must be set before it is added.
                    toggle.setSize (200, 20);
                    toggle.setColour (juce::ToggleButton::textColourId, request.toggleColour);
                    window.addCustomComponent (&toggle);
                }
                // An empty button list still gets one "OK", so that there is a button to close the
                // window with.
                const auto count = juce::jmax (1, request.buttons.size());
                // Buttons return i + 1, which leaves 0 free to mean closed without a button.
                // Return goes to the first and Escape to the last; a single button gets both.
                for (int i = 0; i < count; ++i)
                    window.addButton (request.buttons.isEmpty() ? juce::String ("OK") : request.buttons[i], i + 1,
                                      request.buttonShortcuts && i == 0 ? juce::KeyPress (juce::KeyPress::returnKey)
                                                                        : juce::KeyPress(),
                                      request.buttonShortcuts && i == count - 1
                                          ? juce::KeyPress (juce::KeyPress::escapeKey)
                                          : juce::KeyPress());
                const int result = window.runModalLoop();
                // Back from the window's numbering to an index: result 2 is button 1. Result 0
                // becomes button 0 for a message and the last button otherwise, so closing a
                // yes/no question counts as "no".
                answer.button = result > 0 ? result - 1 : (request.kind == Kind::message ? 0 : count - 1);
                answer.toggled = toggle.getToggleState();
                if (request.toggle.isNotEmpty())
                    window.removeCustomComponent (0);
                window.setLookAndFeel (nullptr);
                break;
            }
            case Kind::fileChooser:
            {
                juce::FileChooser chooser (request.title, request.start, request.patterns);
                // The folder flag is looked at first, so saving has no effect together with it.
                // The true passed when saving asks for a warning before an existing file is
                // overwritten.
                const bool chosen = request.folder ? chooser.browseForDirectory()
                                  : request.saving ? chooser.browseForFileToSave (true)
                                                   : chooser.browseForFileToOpen();
                if (chosen)
                    answer.file = chooser.getResult();
                answer.button = chosen ? 0 : -1;
                break;
            }
            case Kind::menu:
                if (request.menu != nullptr)
                {
                    // A copy, because the request holds the menu as const and setting the look
                    // changes it.
                    juce::PopupMenu menu (*request.menu);
                    if (auto* look = lookOf (request))
                        menu.setLookAndFeel (look);
                    answer.button = menu.show();
                }
                break;
        }
        return answer;
    });
}

// The on-screen progress windows, one per job, owned on the message thread.
struct ProgressWindow
{
    // The progress bar keeps a reference to this value. It is declared before the window so that
    // it is destroyed after it, and must stay at one address while the window exists.
    double fraction = 0.0;
    std::unique_ptr<juce::AlertWindow> window;
};

// Touched on the message thread only, which is what makes it work without a lock.
std::map<int, std::unique_ptr<ProgressWindow>>& progressWindows()
{
    static std::map<int, std::unique_ptr<ProgressWindow>> windows;
    return windows;
}
} // namespace

ScopedAnswerer::ScopedAnswerer (Answerer& answerer)
{
    std::lock_guard<std::mutex> lock (gAnswererLock);
    // Remembering the one before lets scopes nest: with A installed and then B, ending B brings A
    // back. They must therefore end in the reverse order of their creation.
    previous = gAnswerer;
    gAnswerer = &answerer;
}

ScopedAnswerer::~ScopedAnswerer()
{
    std::lock_guard<std::mutex> lock (gAnswererLock);
    gAnswerer = previous;
}

bool canShowWindows()
{
    // A named dialog log counts as no windows, even where a display exists. It is tested before
    // the hop below, so in that case the message thread is never waited for.
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr || dialogLog() != juce::File())
        return false;
    return onMessageThread ([] { return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr; });
}

// Besides storing the look for later windows, this changes the progress windows already open, so
// it has to run on the message thread, where their map lives.
void setDefaultLookAndFeel (juce::LookAndFeel* look)
{
    gDefaultLook = look;
    // A progress window may outlive the look it opened with.
    for (auto& entry : progressWindows())
        entry.second->window->setLookAndFeel (look);
}

juce::LookAndFeel* getDefaultLookAndFeel() { return gDefaultLook.load(); }

Answer ask (const Request& request)
{
    if (auto* answerer = installed())
        return answerer->answer (request);
    if (! canShowWindows())
        return safeDefault (request);
    return onScreen (request);
}

void showMessage (const juce::String& title, const juce::String& text, juce::MessageBoxIconType icon,
                  const juce::String& button, juce::LookAndFeel* lookAndFeel)
{
    Request request;
    request.kind = Kind::message;
    request.title = title;
    request.text = text;
    request.icon = icon;
    request.buttons.add (button);
    request.lookAndFeel = lookAndFeel;
    ask (request);
}

bool askYesNo (const juce::String& title, const juce::String& text, const juce::String& yes, const juce::String& no,
               juce::LookAndFeel* lookAndFeel)
{
    Request request;
    request.kind = Kind::question;
    request.title = title;
    request.text = text;
    request.icon = juce::MessageBoxIconType::QuestionIcon;
    request.buttons.add (yes);
    request.buttons.add (no);
    request.lookAndFeel = lookAndFeel;
    // Only the first button is a yes; the last button, -1 and the default answer all come out as
    // false.
    return ask (request).button == 0;
}

void tell (const juce::String& title, const juce::String& text, juce::MessageBoxIconType icon)
{
    if (auto* answerer = installed())
    {
        Request request;
        request.kind = Kind::message;
        request.title = title;
        request.text = text;
        request.icon = icon;
        request.buttons.add ("OK");
        answerer->answer (request);
        return;
    }
    if (writeToDialogLog (title, text))
        return;
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
    {
        juce::Logger::writeToLog (title + ": " + text);
        return;
    }
    // The strings are captured by value because tell has returned by the time this runs. The
    // answerer and the display are checked here, on the message thread: an answerer may have been
    // installed meanwhile, and then the text is logged rather than shown.
    juce::MessageManager::callAsync ([title, text, icon] {
        if (installed() == nullptr && juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr)
            juce::AlertWindow::showMessageBoxAsync (icon, title, text, "OK");
        else
            juce::Logger::writeToLog (title + ": " + text);
    });
}

int askChoice (const juce::String& title, const juce::String& text, const juce::StringArray& buttons,
               juce::LookAndFeel* lookAndFeel)
{
    Request request;
    request.kind = Kind::choice;
    request.title = title;
    request.text = text;
    request.icon = juce::MessageBoxIconType::QuestionIcon;
    request.buttons = buttons;
    request.lookAndFeel = lookAndFeel;
    const int button = ask (request).button;
    // Anything outside the caller's own list becomes -1. With an empty list the window shows a
    // lone "OK" that gives 0, and 0 < 0 fails, so the caller gets -1.
    return button >= 0 && button < buttons.size() ? button : -1;
}

juce::File chooseFile (const juce::String& title, const juce::File& start, const juce::String& patterns, bool saving,
                       bool folder)
{
    Request request;
    request.kind = Kind::fileChooser;
    request.title = title;
    request.start = start;
    request.patterns = patterns;
    request.saving = saving;
    request.folder = folder;
    return ask (request).file;
}

int showMenu (const juce::PopupMenu& menu, const juce::String& title)
{
    Request request;
    request.kind = Kind::menu;
    request.title = title;
    request.menu = &menu;
    return ask (request).button;
}

Progress::Progress (const juce::String& title) : job (gNextJob++)
{
    if (auto* answerer = installed())
    {
        answerer->progressBegan (job, title);
        return;
    }
    if (! canShowWindows())
        return;
    // The lambdas capture the id, not this, since the Progress may be gone before they run.
    const int id = job;
    juce::MessageManager::callAsync ([id, title] {
        auto entry = std::make_unique<ProgressWindow>();
        entry->window = std::make_unique<juce::AlertWindow> (title, juce::String(), juce::MessageBoxIconType::NoIcon);
        if (auto* look = gDefaultLook.load())
            entry->window->setLookAndFeel (look);
        entry->window->addProgressBarComponent (entry->fraction);
        // Unlike runModalLoop this returns at once, so the message thread stays free to move the
        // bar.
        entry->window->enterModalState (false);
        entry->window->setVisible (true);
        // Moving the pointer into the map leaves the ProgressWindow where it is on the heap, so
        // the bar's reference to its fraction stays valid.
        progressWindows()[id] = std::move (entry);
    });
}

Progress::~Progress()
{
    if (auto* answerer = installed())
    {
        answerer->progressEnded (job);
        return;
    }
    const int id = job;
    // The window must go on the message thread. Erasing an id that never got a window does
    // nothing.
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        juce::MessageManager::callAsync ([id] { progressWindows().erase (id); });
}

void Progress::moved (double fraction, const juce::String& status)
{
    // NaN and both infinities become 0 before the clamp, as NaN would pass through comparisons;
    // 1.7 becomes 1.
    fraction = juce::jlimit (0.0, 1.0, std::isfinite (fraction) ? fraction : 0.0);
    if (auto* answerer = installed())
    {
        answerer->progressMoved (job, fraction, status);
        return;
    }
    const int id = job;
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        juce::MessageManager::callAsync ([id, fraction, status] {
            // There may be no entry, for instance where the constructor found that no window can
            // open; the move is then dropped.
            auto found = progressWindows().find (id);
            if (found == progressWindows().end())
                return;
            found->second->fraction = fraction;
            // An empty status leaves the last message standing.
            if (status.isNotEmpty())
                found->second->window->setMessage (status);
        });
}
} // namespace dialogs
} // namespace platform
} // namespace VELTRUM
