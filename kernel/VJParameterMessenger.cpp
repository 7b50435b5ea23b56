/*
 * Routes parameter changes, GUI messages and kernel messages through three listener tables keyed
 * by id. Each post function either calls its deliver function at once or wraps its arguments in a
 * PostedMessage, which JUCE hands to handleMessage on the message thread, where the same deliver
 * function runs. Ownership of a message follows that path, from caller to record to deliver
 * function, which deletes it after the last call. Listeners are looked up at delivery, so
 * registrations changed after posting count.
 */
#include "kernel/VJParameterMessenger.h"

#include <cstring>
#include <vector>

namespace VELTRUM
{
VJParameterMessenger::~VJParameterMessenger() = default;

template <typename Listener, typename Call>
void VJParameterMessenger::deliver (const Table<Listener>& table, int id, Call&& call)
{
    // The listeners of this moment, in the order they were added; each is
    // looked up again before its call, so that one removed by an earlier
    // listener of this delivery is not called.
    std::vector<Listener*> listeners;
    const auto range = table.equal_range (id);
    for (auto it = range.first; it != range.second; ++it)
        listeners.push_back (it->second);

    for (size_t i = 0; i < listeners.size(); ++i)
    {
        // The i-th call of a listener registered n times needs n registrations left.
        size_t seen = 0, left = 0;
        // For a listener registered twice, the second round has seen = 1. With both registrations
        // in place left is 2 and it is called again; if its first call removed them, left is 0 and
        // it is skipped.
        for (size_t j = 0; j < i; ++j)
            seen += listeners[j] == listeners[i] ? 1 : 0;
        // Looked up afresh each round, because the previous call may have erased entries and
        // invalidated older iterators.
        const auto now = table.equal_range (id);
        for (auto it = now.first; it != now.second; ++it)
            left += it->second == listeners[i] ? 1 : 0;
        // Until this test passes the pointer is only compared, not dereferenced, so a listener
        // unregistered and destroyed by an earlier one is not touched.
        if (left > seen)
            call (listeners[i]);
    }
}

template <typename Listener>
void VJParameterMessenger::remove (Table<Listener>& table, int id, Listener* listener)
{
    const auto range = table.equal_range (id);
    for (auto it = range.first; it != range.second;)
        it = it->second == listener ? table.erase (it) : std::next (it);
}

void VJParameterMessenger::addKernelListener (int id, VJKernelListener* l) { mKernelListeners.emplace (id, l); }
void VJParameterMessenger::addParameterListener (int id, VJParameterListener* l) { mParameterListeners.emplace (id, l); }
void VJParameterMessenger::addGuiMessageListener (int id, VJGuiMessageListener* l) { mGuiMessageListeners.emplace (id, l); }
void VJParameterMessenger::removeKernelListener (int id, VJKernelListener* l) { remove (mKernelListeners, id, l); }
void VJParameterMessenger::removeParameterListener (int id, VJParameterListener* l) { remove (mParameterListeners, id, l); }
void VJParameterMessenger::removeGuiMessageListener (int id, VJGuiMessageListener* l) { remove (mGuiMessageListeners, id, l); }

// Messages still queued find no listener later and are just deleted; a delivery under way stops
// calling, since left becomes 0.
void VJParameterMessenger::clear()
{
    mKernelListeners.clear();
    mParameterListeners.clear();
    mGuiMessageListeners.clear();
}

void VJParameterMessenger::postParameterChange (int id, float value, bool synchronous)
{
    if (synchronous)
        return deliverParameterChange (id, value);
    // The record has one integer value field, so the float travels as its raw bits and
    // handleMessage copies them back unchanged.
    int32_t bits = 0;
    std::memcpy (&bits, &value, sizeof (bits));
    postMessage (new PostedMessage (kParameterChange, id, bits, nullptr));
}

void VJParameterMessenger::postGuiMessage (int id, VJGuiMessage* message, bool synchronous)
{
    if (synchronous)
        return deliverGuiMessage (id, message);
    postMessage (new PostedMessage (kGuiMessage, id, 0, message));
}

void VJParameterMessenger::postKernelMessage (int id, VJKernelMessage* message, bool synchronous)
{
    if (synchronous)
        return deliverKernelMessage (id, message);
    postMessage (new PostedMessage (kKernelMessage, id, 0, message));
}

void VJParameterMessenger::deliverParameterChange (int id, float value)
{
    // Id 100007 reaches the listeners of id 7 as parameterStateChanged (7, value); 99999 is still
    // an ordinary parameter id.
    if (id >= kStateIdOffset)
    {
        const int reduced = id - kStateIdOffset;
        deliver (mParameterListeners, reduced, [&] (VJParameterListener* l) { l->parameterStateChanged (reduced, value); });
        return;
    }
    deliver (mParameterListeners, id, [&] (VJParameterListener* l) { l->parameterChanged (id, value); });
}

void VJParameterMessenger::deliverGuiMessage (int id, VJGuiMessage* message)
{
    deliver (mGuiMessageListeners, id, [&] (VJGuiMessageListener* l) { l->handleGuiMessage (id, message); });
    delete message;
}

void VJParameterMessenger::deliverKernelMessage (int id, VJKernelMessage*& message)
{
    // Null for a null message or one without words, so listeners must check. The words die with
    // the message below and must be copied to be kept.
    const int* words = message != nullptr ? message->ints : nullptr;
    deliver (mKernelListeners, id, [&] (VJKernelListener* l) { l->handleKernelMessage (id, words); });
    delete message;
    message = nullptr;
}

void VJParameterMessenger::handleMessage (const juce::Message& message)
{
    const auto* posted = dynamic_cast<const PostedMessage*> (&message);
    if (posted == nullptr)
        return;
    switch (posted->type)
    {
        case kParameterChange:
        {
            float value = 0.0f;
            std::memcpy (&value, &posted->bits, sizeof (value));
            deliverParameterChange (posted->id, value);
            break;
        }
        case kGuiMessage:
        {
            // Detached from the record before delivery, so that its destructor does not delete the
            // message a second time.
            auto* payload = posted->payload;
            posted->payload = nullptr;
            deliverGuiMessage (posted->id, payload);
            break;
        }
        case kKernelMessage:
        {
            // A null payload fails this cast as well, so a null kernel message that was posted
            // reaches no listener.
            auto* payload = dynamic_cast<VJKernelMessage*> (posted->payload);
            if (payload == nullptr)
                break; // the record keeps and frees whatever it holds
            posted->payload = nullptr;
            deliverKernelMessage (posted->id, payload);
            break;
        }
        default:
            break;
    }
}

} // namespace VELTRUM
