/*
 * Both classes keep a multimap from a key to raw listener pointers, so listeners under one key are
 * called in the order they were added, and each must unregister before it is destroyed.
 */
#include "kernel/UIToUICmdSender.h"

#include <vector>

namespace VELTRUM
{
void UIToUICmdSender::addListener (uint8_t type, CmdSenderListener* listener) { mListeners.emplace (type, listener); }

void UIToUICmdSender::removeListener (uint8_t type, CmdSenderListener* listener)
{
    const auto range = mListeners.equal_range (type);
    for (auto it = range.first; it != range.second; ++it)
        if (it->second == listener)
        {
            mListeners.erase (it);
            return;
        }
}

void UIToUICmdSender::sendCommand (const Command& command)
{
    // A copy of the registrations, so that a listener may change them.
    std::vector<CmdSenderListener*> listeners;
    // Only the low byte selects: word0 0x0312 goes to the listeners of type 0x12, which still
    // receive the whole word0.
    const auto range = mListeners.equal_range ((uint8_t) (command.word0 & 0xFF));
    for (auto it = range.first; it != range.second; ++it)
        listeners.push_back (it->second);
    for (auto* l : listeners)
        l->handleCommand (command.word0, command.word1, command.word2, command.value);
}

void KRMTimer::removeListener (int id, KRMTimerListener* listener)
{
    const auto range = mListeners.equal_range (id);
    // Erasing yields the next iterator, so the walk goes on and removes duplicates too.
    for (auto it = range.first; it != range.second;)
        it = it->second == listener ? mListeners.erase (it) : std::next (it);
}

void KRMTimer::timerCallback()
{
    // Toggled before the loop so that all listeners of one tick see the same phase; the first tick
    // reports true.
    mBlink = ! mBlink;
    for (int id = 0; id <= kLastServedId; ++id)
    {
        const auto range = mListeners.equal_range (id);
        for (auto it = range.first; it != range.second; ++it)
            it->second->timerEvent (id, mBlink);
    }
}

} // namespace VELTRUM
