// The GUI side's delivery of parameter changes, GUI messages and kernel
// messages to the listeners registered for their id, either at once or
// through the message thread.
//
// Registration and synchronous delivery belong to the message thread; other
// threads (library loaders) post with synchronous = false. A delivered
// message is deleted after its listeners have seen it. A listener removed
// while a delivery runs is not called by it any more.
#pragma once

#include "kernel/VJGuiMessage.h"

#include <juce_events/juce_events.h>

#include <map>

namespace VELTRUM
{
class VJParameterMessenger : public juce::MessageListener
{
public:
    // Ids from this one on carry a state change of id - kStateIdOffset.
    static constexpr int kStateIdOffset = 100000;
    // Delivery types of a posted message.
    enum DeliveryType
    {
        kParameterChange = 1,
        kGuiMessage = 2,
        kKernelMessage = 3
    };

    // Makes the framework's weak reference to this listener now, on the
    // creating thread, so that the first posts from two threads cannot race
    // to make it.
    VJParameterMessenger() { juce::WeakReference<juce::MessageListener> self (this); }
    ~VJParameterMessenger() override;

    void addKernelListener (int id, VJKernelListener* listener);
    void addParameterListener (int id, VJParameterListener* listener);
    void addGuiMessageListener (int id, VJGuiMessageListener* listener);
    // Remove every registration of the listener under the id.
    void removeKernelListener (int id, VJKernelListener* listener);
    void removeParameterListener (int id, VJParameterListener* listener);
    void removeGuiMessageListener (int id, VJGuiMessageListener* listener);
    // Forgets every listener of all three tables (a closing editor, before
    // its views go): nothing is delivered to anyone after this.
    void clear();

    // How many (id, listener) pairs the three tables hold together: a view
    // that goes leaves the count where it found it.
    std::size_t registrationCount() const noexcept
    {
        return mKernelListeners.size() + mParameterListeners.size() + mGuiMessageListeners.size();
    }

    void postParameterChange (int id, float value, bool synchronous);
    // The messenger takes the message (also when nobody listens).
    void postGuiMessage (int id, VJGuiMessage* message, bool synchronous);
    void postKernelMessage (int id, VJKernelMessage* message, bool synchronous);

    void deliverParameterChange (int id, float value);
    void deliverGuiMessage (int id, VJGuiMessage* message);
    // Deletes the message and sets the caller's pointer to null.
    void deliverKernelMessage (int id, VJKernelMessage*& message);

    void handleMessage (const juce::Message& message) override;

    // The posted record: delivery type, id, the float value's bits (type 1)
    // and the message (types 2 and 3), which it deletes if never delivered.
    class PostedMessage : public juce::Message
    {
    public:
        PostedMessage (int deliveryType, int messageId, int32_t valueBits, VJGuiMessage* message)
            : type (deliveryType), id (messageId), bits (valueBits), payload (message) {}
        ~PostedMessage() override { delete payload; }
        const int type, id;
        const int32_t bits;
        mutable VJGuiMessage* payload;
    };

private:
    template <typename Listener>
    using Table = std::multimap<int, Listener*>;

    template <typename Listener, typename Call>
    static void deliver (const Table<Listener>& table, int id, Call&& call);
    template <typename Listener>
    static void remove (Table<Listener>& table, int id, Listener* listener);

    Table<VJKernelListener> mKernelListeners;
    Table<VJParameterListener> mParameterListeners;
    Table<VJGuiMessageListener> mGuiMessageListeners;
};

} // namespace VELTRUM
