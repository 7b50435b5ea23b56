// A dialog answerer for tests: it records every request and answers from a
// script (button indices, files), falling back to a fixed answer, so that a
// test drives questions, choosers and menus without any window opening.
#pragma once

#include "platform/KRMDialogs.h"

#include <deque>
#include <mutex>
#include <vector>

namespace krmtest
{
class ScriptedDialogs : public VELTRUM::platform::dialogs::Answerer
{
public:
    struct Seen
    {
        VELTRUM::platform::dialogs::Kind kind;
        juce::String title, text;
        juce::StringArray buttons;
        juce::StringArray menuItems; // the texts of a menu's items, in order
    };

    ScriptedDialogs() : scope (*this) {}

    // toggled: the answer's check box ("Don't show this message again").
    void then (int button, juce::File file = {}, bool toggled = false)
    {
        std::lock_guard<std::mutex> lock (mutex);
        script.push_back ({ button, file, toggled });
    }
    void otherwise (int button) { fallback.button = button; }

    std::vector<Seen> seen() const
    {
        std::lock_guard<std::mutex> lock (mutex);
        return requests;
    }
    std::vector<double> progressOf() const
    {
        std::lock_guard<std::mutex> lock (mutex);
        return progress;
    }
    int progressWindowsOpen() const
    {
        std::lock_guard<std::mutex> lock (mutex);
        return open;
    }

    VELTRUM::platform::dialogs::Answer answer (const VELTRUM::platform::dialogs::Request& request) override
    {
        std::lock_guard<std::mutex> lock (mutex);
        Seen seenRequest { request.kind, request.title, request.text, request.buttons, {} };
        if (request.menu != nullptr)
            for (juce::PopupMenu::MenuItemIterator it (*request.menu, true); it.next();)
                seenRequest.menuItems.add (it.getItem().text);
        requests.push_back (seenRequest);
        if (script.empty())
            return fallback;
        auto next = script.front();
        script.pop_front();
        return next;
    }
    void progressBegan (int, const juce::String&) override
    {
        std::lock_guard<std::mutex> lock (mutex);
        ++open;
    }
    void progressMoved (int, double fraction, const juce::String&) override
    {
        std::lock_guard<std::mutex> lock (mutex);
        progress.push_back (fraction);
    }
    void progressEnded (int) override
    {
        std::lock_guard<std::mutex> lock (mutex);
        --open;
    }

private:
    mutable std::mutex mutex;
    std::deque<VELTRUM::platform::dialogs::Answer> script;
    VELTRUM::platform::dialogs::Answer fallback;
    std::vector<Seen> requests;
    std::vector<double> progress;
    int open = 0;
    VELTRUM::platform::dialogs::ScopedAnswerer scope;
};
} // namespace krmtest

