// A hub for widget tests: it keeps parameter values and properties, records
// every change, bubble and GUI message a widget sends, and echoes a notified
// change to the parameter listeners the way the editor does (posted, never
// during the write). pump() runs the message loop so the echoes arrive.
#pragma once

#include "kernel/VJGuiInterface.h"
#include "midi/VeltrumMidiManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <string>
#include <vector>

namespace krmtest
{
class WidgetHub : public VELTRUM::VJGuiInterface, private VELTRUM::VJGuiMessageListener
{
public:
    struct Change
    {
        int kind, id;
        float value;
        bool notify, flagA, flagB;
    };
    struct Message
    {
        int id;
        std::vector<int> ints;
    };

    WidgetHub()
    {
        for (int id : { 13, 17, 21, 31 })
            addGuiMessageListener (id, this);
    }
    ~WidgetHub() override
    {
        for (int id : { 13, 17, 21, 31 })
            removeGuiMessageListener (id, this);
    }

    std::map<int, float> values;
    std::map<juce::String, juce::String> properties;
    std::map<int, bool> motionEnabled;
    std::vector<Change> changes;
    std::vector<Message> messages;
    std::vector<std::string> bubbles; // "param 12", "hide", "cc 12", "note 2442"
    VELTRUM::VeltrumMidiManager midi;

    float getParameter (int id) override { return values.count (id) != 0 ? values[id] : 0.0f; }
    void changeParameter (int kind, int id, float value, bool notify, bool a, bool b) override
    {
        changes.push_back ({ kind, id, value, notify, a, b });
        values[id] = value;
        if (notify)
            broadcastParameterChange (id, value, false);
    }
    juce::String getParameterName (int id) override { return "Parameter " + juce::String (id); }
    juce::String getParameterText (int id) override { return juce::String (getParameter (id), 3); }
    juce::String getProperty (const juce::String& key, const juce::String& fallback) override
    {
        auto it = properties.find (key);
        return it != properties.end() ? it->second : fallback;
    }
    int getIntProperty (const juce::String& key, int fallback) override
    {
        auto it = properties.find (key);
        return it != properties.end() ? it->second.getIntValue() : fallback;
    }
    bool isMotionEnabled (int id) override { return motionEnabled[id]; }
    VELTRUM::KernelEventMidiManager* getMidiManager() override { return &midi; }

    void showParameterBubble (int id, juce::Component*) override { bubbles.push_back ("param " + std::to_string (id)); }
    void hideParameterBubble() override { bubbles.push_back ("hide"); }
    void showMidiCCBubble (int id, juce::Component*) override { bubbles.push_back ("cc " + std::to_string (id)); }
    void showMidiNoteBubble (int id, juce::Component*) override { bubbles.push_back ("note " + std::to_string (id)); }

    /** A change as the host or the kernel makes it: posted to the listeners. */
    void hostChange (int id, float value)
    {
        values[id] = value;
        broadcastParameterChange (id, value, false);
    }

    /** Runs the message loop until the posted deliveries are done. */
    static void pump() { juce::MessageManager::getInstance()->runDispatchLoopUntil (20); }

    /** The values sent with one kind of change, in order. */
    std::vector<float> sent (int kind) const
    {
        std::vector<float> v;
        for (const auto& c : changes)
            if (c.kind == kind)
                v.push_back (c.value);
        return v;
    }
    void forget()
    {
        changes.clear();
        messages.clear();
        bubbles.clear();
    }

private:
    void handleGuiMessage (int id, VELTRUM::VJGuiMessage* m) override
    {
        messages.push_back ({ id, std::vector<int> (m->ints, m->ints + m->intCount) });
    }
};

// Records every GUI message of one id that a hub delivers, with its ints.
class GuiMessageLog : private VELTRUM::VJGuiMessageListener
{
public:
    GuiMessageLog (VELTRUM::VJGuiInterface& hub, int messageId) : mHub (hub), mId (messageId)
    {
        mHub.addGuiMessageListener (mId, this);
    }
    ~GuiMessageLog() override { mHub.removeGuiMessageListener (mId, this); }

    std::vector<std::vector<int>> sent;

private:
    void handleGuiMessage (int, VELTRUM::VJGuiMessage* m) override { sent.emplace_back (m->ints, m->ints + m->intCount); }

    VELTRUM::VJGuiInterface& mHub;
    const int mId;
};
} // namespace krmtest
