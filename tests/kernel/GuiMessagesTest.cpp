// GUI message objects, the parameter messenger's listener tables and
// delivery, the GUI-to-GUI command sender and the blink timer.
#include "kernel/UIToUICmdSender.h"
#include "kernel/VJGuiInterface.h"
#include "kernel/VJParameterMessenger.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace VELTRUM
{
namespace
{
// Runs the JUCE message loop on the calling thread for about ms milliseconds. Posted messages are
// delivered inside this call, so a test can check their effects as soon as it returns.
void pumpFor (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

// Counts the messages alive, to see that delivery frees each one once.
struct CountedMessage final : VJGuiMessage
{
    // Shared by all tests in the program and never reset, so a message left undeleted in one test
    // would also upset the counts in the next one.
    static inline int alive = 0;
    CountedMessage (int ints, int floats) : VJGuiMessage (ints, floats) { ++alive; }
    ~CountedMessage() override { --alive; }
};

// One class serves all three listener kinds and writes to a log it only refers to. Several
// listeners can share that log, which makes the order of calls between them visible; the vector
// must outlive them.
struct Listener final : VJParameterListener, VJGuiMessageListener, VJKernelListener
{
    explicit Listener (std::string n, std::vector<std::string>& l) : name (std::move (n)), log (l) {}
    void parameterChanged (int id, float v) override { log.push_back (name + " changed " + std::to_string (id) + " " + std::to_string (v)); }
    void parameterStateChanged (int id, float) override { log.push_back (name + " state " + std::to_string (id)); }
    void handleGuiMessage (int id, VJGuiMessage* m) override
    {
        // Reads the first int unchecked, so a message sent to this listener needs at least one.
        // The entry is written before onCall runs, so a callback that changes the registrations
        // cannot hide the call that triggered it.
        log.push_back (name + " gui " + std::to_string (id) + " " + std::to_string (m->ints[0]));
        if (onCall)
            onCall();
    }
    // Word 0 is the event's header, so words[1] is the first payload word.
    void handleKernelMessage (int id, const int* words) override { log.push_back (name + " kernel " + std::to_string (id) + " " + std::to_string (words[1])); }
    std::string name;
    std::vector<std::string>& log;
    std::function<void()> onCall;
};

// Returns a raw pointer that the caller hands to postGuiMessage, which takes ownership. The tests
// confirm the deletion through CountedMessage::alive instead of deleting the message themselves.
VJGuiMessage* guiMessage (int value)
{
    auto* m = new CountedMessage (1, 0);
    m->ints[0] = value;
    return m;
}
} // namespace

TEST (GuiMessages, ArraysHaveTheLengthsGivenAndKernelMessagesKeepTheEventsWords)
{
    VJGuiMessage none (0, 0);
    EXPECT_EQ (none.ints, nullptr);
    EXPECT_EQ (none.floats, nullptr);
    VJGuiMessageWithMultipleString texts (2, 3, { "a", "b" });
    EXPECT_EQ (texts.intCount, 2);
    EXPECT_EQ (texts.floatCount, 3);
    EXPECT_EQ (texts.strings.size(), 2);

    // A 20-byte event counted with word 0: five words from the header on.
    int32_t slot[33] = { 20, 0x2253, 40, 0x3F000000, 1, 77 };
    // Word 0 holds 20 bytes, and 20 / 4 gives the five words 0x2253 to 77. The header is one of
    // them, so the payload has indices 0 to 3 and index 4 lies past its end.
    VJKernelMessage m (slot);
    EXPECT_EQ (m.intCount, 5);
    EXPECT_EQ (m.floatCount, 0);
    // The header 0x2253 has the low byte 0x53, which is 83, and the next byte 0x22, which is 34.
    EXPECT_EQ (m.eventId(), 83);
    EXPECT_EQ (m.headerByte (1), 34);
    EXPECT_EQ (m.payloadWord (0), 40);
    // The payload word is reinterpreted, not converted: the bits 0x3F000000 are 0.5 as an IEEE
    // float.
    EXPECT_EQ (m.payloadFloat (1), 0.5f);
    EXPECT_EQ (m.payloadWord (2), 1);
    EXPECT_EQ (m.payloadWord (4), 0) << "past the event";

    // 132 bytes would make 33 words, but only 32 follow word 0 in the slot, so the count stops at
    // 32.
    int32_t longest[33] = { 132 };
    EXPECT_EQ (VJKernelMessage (longest).intCount, 32);
}

TEST (GuiMessages, DeliveryReachesExactlyTheRegisteredListenersAtOnceOrPosted)
{
    std::vector<std::string> log;
    Listener a ("a", log), b ("b", log);
    VJParameterMessenger messenger;
    messenger.addGuiMessageListener (7, &a);
    messenger.addGuiMessageListener (7, &b);
    messenger.addGuiMessageListener (8, &b);
    messenger.addParameterListener (5, &a);
    messenger.addKernelListener (46, &b);

    // With true as the last argument the listeners run before the call returns, in the order they
    // were registered, and the message is already freed afterwards.
    messenger.postGuiMessage (7, guiMessage (1), true);
    EXPECT_EQ (log, (std::vector<std::string> { "a gui 7 1", "b gui 7 1" }));
    EXPECT_EQ (CountedMessage::alive, 0);

    log.clear();
    messenger.postGuiMessage (8, guiMessage (2), false);
    messenger.postParameterChange (5, 0.5f, false);
    // An id raised by 100000 reaches the listeners of the plain id through parameterStateChanged:
    // 100005 is logged as "state 5", while 5 itself gives only "changed 5".
    messenger.postParameterChange (100005, 0.25f, false);
    // The 8 bytes cover the header and one payload word. The header carries 83 in its low byte and
    // 46 in the next; the payload is 9.
    int32_t slot[33] = { 8, 83 | (46 << 8), 9 };
    messenger.postKernelMessage (46, new VJKernelMessage (slot), false);
    EXPECT_TRUE (log.empty()) << "posted messages wait for the message loop";
    pumpFor (50);
    EXPECT_EQ (log, (std::vector<std::string> { "b gui 8 2", "a changed 5 0.500000", "a state 5", "b kernel 46 9" }));
    EXPECT_EQ (CountedMessage::alive, 0);

    log.clear();
    messenger.postGuiMessage (9, guiMessage (3), true);
    EXPECT_TRUE (log.empty());
    EXPECT_EQ (CountedMessage::alive, 0) << "a message nobody listens to is still deleted";

    VJKernelMessage* kernelMessage = new VJKernelMessage (slot);
    // The pointer is taken by reference and set to null, so the caller is not left with the
    // address of a delivered message.
    messenger.deliverKernelMessage (46, kernelMessage);
    EXPECT_EQ (kernelMessage, nullptr);
}

TEST (GuiMessages, DuplicateRegistrationsAreCalledTwiceAndRemovedTogether)
{
    std::vector<std::string> log;
    Listener a ("a", log);
    VJParameterMessenger messenger;
    messenger.addParameterListener (3, &a);
    messenger.addParameterListener (3, &a);
    messenger.postParameterChange (3, 1.0f, true);
    EXPECT_EQ (log.size(), 2u);
    // A single call takes out both entries. The log therefore stays at the two lines of the first
    // delivery when the parameter changes again.
    messenger.removeParameterListener (3, &a);
    messenger.removeParameterListener (3, &a); // nothing left: no effect
    messenger.postParameterChange (3, 1.0f, true);
    EXPECT_EQ (log.size(), 2u);
}

TEST (GuiMessages, AListenerRemovedDuringDeliveryIsNotCalled)
{
    std::vector<std::string> log;
    Listener a ("a", log), b ("b", log), c ("c", log);
    VJParameterMessenger messenger;
    for (auto* l : { &a, &b, &c })
        messenger.addGuiMessageListener (4, l);
    // The list for id 4 is now a, b, c, c. Without the removal made by a, the log would end with
    // two lines from c.
    messenger.addGuiMessageListener (4, &c);
    // a removes c (both registrations) before c's turn.
    a.onCall = [&] { messenger.removeGuiMessageListener (4, &c); };
    messenger.postGuiMessage (4, guiMessage (5), true);
    EXPECT_EQ (log, (std::vector<std::string> { "a gui 4 5", "b gui 4 5" }));

    // A posted message finds the tables as they are when it is delivered.
    log.clear();
    a.onCall = nullptr;
    messenger.postGuiMessage (4, guiMessage (6), false);
    // Removed after posting but before the loop runs, so b misses the message although it was
    // registered when the message was queued.
    messenger.removeGuiMessageListener (4, &b);
    pumpFor (50);
    EXPECT_EQ (log, (std::vector<std::string> { "a gui 4 6" }));
}

TEST (GuiMessages, TheEditorHubPostsItsSelectionMessage)
{
    struct Hub final : VJGuiInterface
    {
        KernelEventMidiManager* getMidiManager() override { return nullptr; }
    } hub;
    struct Selection final : VJGuiMessageListener
    {
        std::vector<std::pair<int, int>> seen;
        void handleGuiMessage (int, VJGuiMessage* m) override
        {
            // An entry is kept only for a message of the string type with no strings and exactly
            // two ints. A message of another shape would show up as a missing pair in seen.
            auto* s = dynamic_cast<VJGuiMessageWithMultipleString*> (m);
            if (s != nullptr && s->strings.isEmpty() && s->intCount == 2)
                seen.emplace_back (s->ints[0], s->ints[1]);
        }
    } listener;
    hub.addGuiMessageListener (34, &listener);
    hub.postMessage34 (3, 9);
    // The reset goes out under the same id 34 and is told apart only by its two values of -1.
    hub.postMessage34Reset();
    pumpFor (50);
    EXPECT_EQ (listener.seen, (std::vector<std::pair<int, int>> { { 3, 9 }, { -1, -1 } }));
}

TEST (GuiMessages, TheCommandSenderRemovesOnlyTheFirstOfTwoRegistrations)
{
    struct Receiver final : CmdSenderListener
    {
        std::vector<int> words;
        void handleCommand (uint16_t w0, uint16_t w1, uint16_t, float) override { words.push_back (w0 | (w1 << 16)); }
    } r, other;
    UIToUICmdSender sender;
    sender.addListener (5, &r);
    sender.addListener (5, &r);
    sender.addListener (6, &other);
    sender.sendCommand ({ 0x0105, 2, 0, 0.0f }); // type 5 (low byte)
    EXPECT_EQ (r.words.size(), 2u);
    EXPECT_TRUE (other.words.empty());
    // Here one registration of r survives, unlike in the parameter messenger. The next command
    // adds one word to the two already stored, which makes three.
    sender.removeListener (5, &r);
    sender.sendCommand ({ 0x0005, 3, 0, 0.0f });
    EXPECT_EQ (r.words.size(), 3u);
}

TEST (GuiMessages, TheBlinkTimerTogglesAndServesIdsUpTo68)
{
    struct Blinker final : KRMTimerListener
    {
        std::vector<std::pair<int, bool>> ticks;
        void timerEvent (int id, bool on) override { ticks.emplace_back (id, on); }
    } l68, l69;
    KRMTimer timer (500);
    EXPECT_FALSE (timer.isTimerRunning()) << "made, not started";
    timer.addListener (68, &l68);
    timer.addListener (69, &l69);
    // The callback is called by hand, so the test need not wait for the interval. The first call
    // turns the blink on and the second turns it off again.
    timer.timerCallback();
    timer.timerCallback();
    EXPECT_FALSE (timer.blinkOn());
    EXPECT_EQ (l68.ticks, (std::vector<std::pair<int, bool>> { { 68, true }, { 68, false } }));
    EXPECT_TRUE (l69.ticks.empty());
}

} // namespace VELTRUM
