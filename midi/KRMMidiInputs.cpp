#include "midi/KRMMidiInputs.h"

#include "tables/KRMGlobalRegistries.h"

#include <climits>

namespace VELTRUM
{
namespace
{
// Process-wide, so that a port opened again after its multiplexer was
// rebuilt never gets an id a listener may still hold.
std::atomic<int> sLastDeviceId { 1 };

int takeDeviceId() noexcept
{
    int last = sLastDeviceId.load();
    while (! sLastDeviceId.compare_exchange_weak (last, KRMMidiInputs::nextDeviceId (last)))
    {
    }
    return KRMMidiInputs::nextDeviceId (last);
}
} // namespace

std::atomic<KRMMidiInputs*> KRMMidiInputs::sInstance { nullptr };

int KRMMidiInputs::nextDeviceId (int last) noexcept
{
    // 1 is never given either: the clock selector answers 1 for "no change".
    return last < 1 || last == INT_MAX ? 2 : last + 1;
}

KRMMidiInputs::KRMMidiInputs (KRMMidiPortSystem& ports) : mPorts (ports), mSlots ((size_t) kSlotGrowth)
{
    reportMidiSystemOnce (mPorts);
}

KRMMidiInputs::~KRMMidiInputs()
{
    std::vector<std::unique_ptr<DeviceRecord>> closing;
    {
        std::lock_guard<std::mutex> lock (mLock);
        // Listeners are expected to have gone; none is called from here on.
        for (auto& s : mSlots)
            s = {};
        closing.swap (mOpenDevices);
    }
    closing.clear(); // closes the ports, outside the lock
}

juce::Array<KRMMidiPortInfo> KRMMidiInputs::refreshPortNames()
{
    auto ports = mPorts.getInputs();
    gMidiInputDeviceNames.clearQuick();
    for (const auto& p : ports)
        gMidiInputDeviceNames.add (p.name);
    return ports;
}

int KRMMidiInputs::addListener (KRMMidiInputListener* listener, const juce::String& portName)
{
    if (listener == nullptr || portName == ownVirtualPortName (1))
        return listener == nullptr ? kNotOpened : kOwnPort;

    std::unique_lock<std::mutex> lock (mLock);
    Slot* free = nullptr;
    for (auto& s : mSlots)
    {
        if (s.listener == listener && s.device != nullptr && s.device->name == portName)
            return s.device->deviceId;
        if (s.listener == nullptr && free == nullptr)
            free = &s;
    }

    DeviceRecord* record = nullptr;
    for (const auto& d : mOpenDevices)
        if (d->name == portName)
        {
            record = d.get();
            break;
        }

    std::unique_ptr<DeviceRecord> unused;
    if (record == nullptr)
    {
        // The port's index in the names list is its index in the system's list.
        const auto ports = refreshPortNames();
        const int index = gMidiInputDeviceNames.indexOf (portName);
        if (index < 0)
            return kNotOpened;
        const auto identifier = ports[index].identifier;

        // The port opens and starts outside the lock: the system's own lock
        // may be held by a port thread that waits for ours in a callback.
        lock.unlock();
        auto input = mPorts.openInput (identifier, *this);
        if (input == nullptr)
            return kNotOpened;
        input->start();
        auto fresh = std::make_unique<DeviceRecord>();
        fresh->deviceId = takeDeviceId();
        fresh->name = portName;
        fresh->input = std::move (input);
        lock.lock();

        // The slots may have changed meanwhile: look again, and take a record
        // of that name that another registration opened meanwhile.
        free = nullptr;
        for (auto& s : mSlots)
            if (s.listener == nullptr)
            {
                free = &s;
                break;
            }
        for (const auto& d : mOpenDevices)
            if (d->name == portName)
                record = d.get();
        if (record == nullptr)
        {
            record = fresh.get();
            mOpenDevices.push_back (std::move (fresh));
        }
        else
            unused = std::move (fresh);
    }

    if (free == nullptr)
    {
        const size_t old = mSlots.size();
        mSlots.resize (old + (size_t) kSlotGrowth);
        free = &mSlots[old];
    }
    ++record->refCount;
    free->listener = listener;
    free->device = record;
    const int id = record->deviceId;
    lock.unlock();
    unused.reset(); // closes a port opened twice, outside the lock
    return id;
}

void KRMMidiInputs::removeListener (KRMMidiInputListener* listener, int deviceId)
{
    if (deviceId < 1 || listener == nullptr)
        return;
    std::unique_ptr<DeviceRecord> closing;
    {
        std::lock_guard<std::mutex> lock (mLock);
        for (auto& s : mSlots)
        {
            if (s.listener != listener || s.device == nullptr || s.device->deviceId != deviceId)
                continue;
            auto* record = s.device;
            s = {};
            if (--record->refCount == 0)
            {
                for (auto it = mOpenDevices.begin(); it != mOpenDevices.end(); ++it)
                    if (it->get() == record)
                    {
                        closing = std::move (*it);
                        mOpenDevices.erase (it);
                        break;
                    }
            }
            break; // only the first matching registration
        }
    }
    closing.reset(); // closes the port, outside the lock
}

bool KRMMidiInputs::isDeviceOpen (const juce::String& portName) const
{
    std::lock_guard<std::mutex> lock (mLock);
    for (const auto& d : mOpenDevices)
        if (d->name == portName)
            return true;
    return false;
}

bool KRMMidiInputs::isMidiInputDeviceAvailable (const juce::String& portName)
{
    std::lock_guard<std::mutex> lock (mLock);
    refreshPortNames();
    return gMidiInputDeviceNames.contains (portName);
}

int KRMMidiInputs::getNumSlots() const
{
    std::lock_guard<std::mutex> lock (mLock);
    return (int) mSlots.size();
}

int KRMMidiInputs::getNumOpenDevices() const
{
    std::lock_guard<std::mutex> lock (mLock);
    return (int) mOpenDevices.size();
}

void KRMMidiInputs::handleIncomingMidiMessage (KRMMidiPortInput* source, const juce::MidiMessage& message)
{
    std::lock_guard<std::mutex> lock (mLock);
    for (const auto& s : mSlots)
        if (s.listener != nullptr && s.device->input.get() == source)
            s.listener->handleIncomingMidiMessage (s.device->deviceId, source, message);
}

void KRMMidiInputs::handlePartialSysexMessage (KRMMidiPortInput* source, const juce::uint8* data, int numBytes,
                                               double)
{
    std::lock_guard<std::mutex> lock (mLock);
    for (const auto& s : mSlots)
        if (s.listener != nullptr && s.device->input.get() == source)
            s.listener->handlePartialSysexMessage (s.device->deviceId, source, data, numBytes);
}

KRMMidiInputs* KRMMidiInputs::getInstance() noexcept { return sInstance.load (std::memory_order_acquire); }

void KRMMidiInputs::createInstance()
{
    if (sInstance.load() == nullptr)
        sInstance.store (new KRMMidiInputs (midiPortSystem()), std::memory_order_release);
}

void KRMMidiInputs::deleteInstance() { delete sInstance.exchange (nullptr); }
} // namespace VELTRUM
