/*
 * Plays a whole MIDI system in memory. Sending as a device puts a copy of the message into the
 * queue of each started input port open on it, and the port's own thread takes it from there to
 * the callback; a virtual output feeds the same path, while a plain output adds to its device's
 * record. One lock guards the device list and each input has another for its queue. Where both are
 * held the system's is taken first, and a port's thread holds neither while its callback runs, so
 * a callback may send again.
 */
#include "midi/KRMInProcessMidiPorts.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <thread>

namespace VELTRUM
{
//==============================================================================
// An open input port: its own thread hands the queued messages to the callback.
class KRMInProcessMidiPorts::Input final : public KRMMidiPortInput
{
public:
    Input (KRMInProcessMidiPorts& owner, KRMMidiPortInfo info, KRMMidiPortInputCallback& callback)
        : mOwner (owner), mInfo (std::move (info)), mCallback (callback), mThread ([this] { run(); })
    {
    }
    // Must not run on the port's own thread, so not from inside its callback: the join would wait
    // for itself. The port leaves the device's list before the thread is told to quit, so no
    // sender can reach the queue once it goes.
    ~Input() override
    {
        mOwner.inputClosed (this);
        {
            std::lock_guard<std::mutex> lock (mQueueLock);
            mQuit = true;
        }
        mWake.notify_all();
        mThread.join();
    }
    void start() override
    {
        std::lock_guard<std::mutex> lock (mQueueLock);
        mStarted = true;
    }
    // Turns away new messages only: those already queued still go to the callback.
    void stop() override
    {
        std::lock_guard<std::mutex> lock (mQueueLock);
        mStarted = false;
    }
    KRMMidiPortInfo getInfo() const override { return mInfo; }

    // A stopped port drops what arrives, as a device's does.
    void enqueue (const juce::MidiMessage& message)
    {
        {
            std::lock_guard<std::mutex> lock (mQueueLock);
            if (! mStarted)
                return;
            mQueue.push_back (message);
        }
        mWake.notify_all();
    }
    // Idle takes both conditions: the thread removes a message before it calls the callback, so an
    // empty queue may still have its last message under way.
    bool waitUntilIdle (int timeoutMs)
    {
        std::unique_lock<std::mutex> lock (mQueueLock);
        return mIdle.wait_for (lock, std::chrono::milliseconds (timeoutMs),
                               [this] { return mQueue.empty() && ! mDelivering; });
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> lock (mQueueLock);
        for (;;)
        {
            mWake.wait (lock, [this] { return mQuit || ! mQueue.empty(); });
            // Quitting comes before the queue: with three messages waiting when the port closes,
            // none of the three is delivered.
            if (mQuit)
                return;
            const auto message = mQueue.front();
            mQueue.pop_front();
            mDelivering = true;
            lock.unlock();
            mCallback.handleIncomingMidiMessage (this, message);
            lock.lock();
            mDelivering = false;
            mIdle.notify_all();
        }
    }

    KRMInProcessMidiPorts& mOwner;
    const KRMMidiPortInfo mInfo;
    KRMMidiPortInputCallback& mCallback;
    std::mutex mQueueLock;
    std::condition_variable mWake, mIdle;
    std::deque<juce::MidiMessage> mQueue;
    bool mStarted = false, mQuit = false, mDelivering = false;
    std::thread mThread; // last: starts once the rest is built
};

//==============================================================================
class KRMInProcessMidiPorts::Output final : public KRMMidiPortOutput
{
public:
    Output (KRMInProcessMidiPorts& owner, KRMMidiPortInfo info, bool isVirtual)
        : mOwner (owner), mInfo (std::move (info)), mVirtual (isVirtual)
    {
    }
    ~Output() override
    {
        if (mVirtual)
            mOwner.virtualOutputClosed (mInfo.identifier);
    }
    void sendMessageNow (const juce::MidiMessage& message) override
    {
        if (mVirtual)
            mOwner.sendFromDevice (mInfo.identifier, message);
        else
            mOwner.outputSent (mInfo.identifier, message);
    }
    KRMMidiPortInfo getInfo() const override { return mInfo; }

private:
    KRMInProcessMidiPorts& mOwner;
    const KRMMidiPortInfo mInfo;
    const bool mVirtual;
};

//==============================================================================
// Every port opened through the system closes before it goes.
KRMInProcessMidiPorts::~KRMInProcessMidiPorts() = default;

// Finds removed devices too, so callers that care test the flag themselves. Each device has its
// own allocation, so the pointer stays good when the list grows.
KRMInProcessMidiPorts::Device* KRMInProcessMidiPorts::find (const juce::String& identifier) const
{
    for (const auto& d : mDevices)
        if (d->info.identifier == identifier)
            return d.get();
    return nullptr;
}

// Listing and opening look at this flag, sending does not: ports already open go on as before.
void KRMInProcessMidiPorts::setAvailable (bool available)
{
    std::lock_guard<std::mutex> lock (mLock);
    mAvailable = available;
}

// One identifier is one device: added as input and then as output, it is a single entry in both
// lists, under the name it got first. Adding a removed device brings it back with its record and
// its open ports, which hear messages again.
void KRMInProcessMidiPorts::addDevice (const KRMMidiPortInfo& info, bool asInput)
{
    std::lock_guard<std::mutex> lock (mLock);
    auto* d = find (info.identifier);
    if (d == nullptr)
    {
        mDevices.push_back (std::make_unique<Device>());
        d = mDevices.back().get();
        d->info = info;
    }
    (asInput ? d->listedAsInput : d->listedAsOutput) = true;
    d->removed = false;
}

void KRMInProcessMidiPorts::addInputDevice (const KRMMidiPortInfo& info) { addDevice (info, true); }
void KRMInProcessMidiPorts::addOutputDevice (const KRMMidiPortInfo& info) { addDevice (info, false); }

void KRMInProcessMidiPorts::removeDevice (const juce::String& identifier)
{
    std::lock_guard<std::mutex> lock (mLock);
    if (auto* d = find (identifier))
        d->removed = true;
}

// True means that a port is open on the device, not that it was started: a stopped one counts too,
// though it drops the message.
bool KRMInProcessMidiPorts::sendFromDevice (const juce::String& identifier, const juce::MidiMessage& message)
{
    auto stamped = message;
    // Zero counts as no time stamp. The counter is in milliseconds: 2500 becomes 2.5 seconds.
    // Stamped once, so that all ports get the same time.
    if (stamped.getTimeStamp() == 0.0)
        stamped.setTimeStamp (juce::Time::getMillisecondCounterHiRes() * 0.001);

    // Queued under the system's lock, so that a port that is closing is
    // either still in the list (and takes the message) or already out of it.
    std::lock_guard<std::mutex> lock (mLock);
    auto* d = find (identifier);
    if (d == nullptr || d->removed || d->openInputs.empty())
        return false;
    for (auto* input : d->openInputs)
        input->enqueue (stamped);
    return true;
}

// Waits on a copy of the list, without the system's lock, since a callback that sends or opens
// something needs that lock to finish. The time starts anew for each port. With no open ports, or
// an unknown device, the answer is true at once.
bool KRMInProcessMidiPorts::waitUntilDelivered (const juce::String& identifier, int timeoutMs)
{
    std::vector<Input*> inputs;
    {
        std::lock_guard<std::mutex> lock (mLock);
        if (auto* d = find (identifier))
            inputs = d->openInputs;
    }
    // The caller keeps the ports open while it waits for them.
    for (auto* input : inputs)
        if (! input->waitUntilIdle (timeoutMs))
            return false;
    return true;
}

int KRMInProcessMidiPorts::getOpenCount (const juce::String& identifier) const
{
    std::lock_guard<std::mutex> lock (mLock);
    const auto* d = find (identifier);
    return d != nullptr ? (int) d->openInputs.size() : 0;
}

// Closing does not lower this: a port opened, closed and opened again gives 2 here and 1 in
// getOpenCount.
int KRMInProcessMidiPorts::getOpenedTotal (const juce::String& identifier) const
{
    std::lock_guard<std::mutex> lock (mLock);
    const auto* d = find (identifier);
    return d != nullptr ? d->openedTotal : 0;
}

std::vector<juce::MidiMessage> KRMInProcessMidiPorts::getSentTo (const juce::String& identifier) const
{
    std::lock_guard<std::mutex> lock (mLock);
    const auto* d = find (identifier);
    return d != nullptr ? d->sent : std::vector<juce::MidiMessage>();
}

bool KRMInProcessMidiPorts::isAvailable()
{
    std::lock_guard<std::mutex> lock (mLock);
    return mAvailable;
}

juce::Array<KRMMidiPortInfo> KRMInProcessMidiPorts::getInputs()
{
    std::lock_guard<std::mutex> lock (mLock);
    juce::Array<KRMMidiPortInfo> result;
    if (mAvailable)
        for (const auto& d : mDevices)
            if (d->listedAsInput && ! d->removed)
                result.add (d->info);
    return result;
}

juce::Array<KRMMidiPortInfo> KRMInProcessMidiPorts::getOutputs()
{
    std::lock_guard<std::mutex> lock (mLock);
    juce::Array<KRMMidiPortInfo> result;
    if (mAvailable)
        for (const auto& d : mDevices)
            if (d->listedAsOutput && ! d->removed)
                result.add (d->info);
    return result;
}

std::unique_ptr<KRMMidiPortInput> KRMInProcessMidiPorts::openInput (const juce::String& identifier,
                                                                    KRMMidiPortInputCallback& callback)
{
    KRMMidiPortInfo info;
    {
        std::lock_guard<std::mutex> lock (mLock);
        auto* d = find (identifier);
        if (! mAvailable || d == nullptr || d->removed || ! d->listedAsInput)
            return nullptr;
        info = d->info;
    }
    auto input = std::make_unique<Input> (*this, info, callback);
    std::lock_guard<std::mutex> lock (mLock);
    // Not null even though the lock was let go: the identifier was found above, and devices are
    // marked as removed but never erased.
    auto* d = find (identifier);
    // From here on messages reach the port, which drops them until start() is called.
    d->openInputs.push_back (input.get());
    ++d->openedTotal;
    return input;
}

std::unique_ptr<KRMMidiPortOutput> KRMInProcessMidiPorts::openOutput (const juce::String& identifier)
{
    std::lock_guard<std::mutex> lock (mLock);
    auto* d = find (identifier);
    if (! mAvailable || d == nullptr || d->removed || ! d->listedAsOutput)
        return nullptr;
    return std::make_unique<Output> (*this, d->info, false);
}

std::unique_ptr<KRMMidiPortOutput> KRMInProcessMidiPorts::createVirtualOutput (const juce::String& name)
{
    std::lock_guard<std::mutex> lock (mLock);
    if (! mAvailable)
        return nullptr;
    mDevices.push_back (std::make_unique<Device>());
    auto* d = mDevices.back().get();
    // The number only goes up, so two ports with the same name get different identifiers (the
    // first is virtual-1) and a closed port's is not given again.
    d->info = { "virtual-" + juce::String (++mVirtualCount), name };
    d->listedAsInput = true; // others read what it is sent
    return std::make_unique<Output> (*this, d->info, true);
}

void KRMInProcessMidiPorts::outputSent (const juce::String& identifier, const juce::MidiMessage& message)
{
    std::lock_guard<std::mutex> lock (mLock);
    if (auto* d = find (identifier))
        d->sent.push_back (message);
}

// Taking the system's lock also waits for a send under way, which may be using this pointer.
void KRMInProcessMidiPorts::inputClosed (Input* input)
{
    std::lock_guard<std::mutex> lock (mLock);
    for (const auto& d : mDevices)
    {
        auto& open = d->openInputs;
        open.erase (std::remove (open.begin(), open.end(), input), open.end());
    }
}

// Others may still have inputs open on the port, so its entry stays and only goes from the lists.
void KRMInProcessMidiPorts::virtualOutputClosed (const juce::String& identifier)
{
    std::lock_guard<std::mutex> lock (mLock);
    if (auto* d = find (identifier))
        d->removed = true;
}
} // namespace VELTRUM
