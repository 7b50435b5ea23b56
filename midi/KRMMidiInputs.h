// The MIDI input multiplexer: a port can be opened only once, yet every
// plug-in instance's external clock and the controller manager want MIDI from
// the same ports. One process-wide object opens each port once, counts the
// registrations that use it and hands every message that arrives to each
// listener registered for that port, on the port's thread.
//
// Created by the first processor instance and deleted by the last; everyone
// reaches it through getInstance(). Registration runs on the message thread
// (never from inside a listener's callback); a listener hears nothing more
// once removeListener has returned, so it may be deleted then.
#pragma once

#include "midi/KRMMidiPorts.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace VELTRUM
{
class KRMMidiInputListener
{
public:
    virtual ~KRMMidiInputListener() = default;
    // On the port's thread: a whole message from the port with that id.
    virtual void handleIncomingMidiMessage (int deviceId, KRMMidiPortInput* source, const juce::MidiMessage& message) = 0;
    // On the port's thread: a piece of a system-exclusive message.
    virtual void handlePartialSysexMessage (int deviceId, KRMMidiPortInput* source, const juce::uint8* data,
                                            int numBytes) = 0;
};

class KRMMidiInputs final : private KRMMidiPortInputCallback
{
public:
    // Registrations are kept in slots, this many more each time all are used.
    static constexpr int kSlotGrowth = 8;
    // addListener's answer for the product's own virtual port, which is
    // never listened to, and for a port that is missing or does not open.
    static constexpr int kOwnPort = 0;
    static constexpr int kNotOpened = -1;

    explicit KRMMidiInputs (KRMMidiPortSystem& ports);
    ~KRMMidiInputs() override;

    // Registers the listener for the named port, opening it on first use;
    // the port's device id (> 1), kOwnPort or kNotOpened. A listener already
    // registered for that port gets its id again, and nothing changes.
    int addListener (KRMMidiInputListener* listener, const juce::String& portName);
    // Releases that registration; the port closes with its last one. An id
    // below 1 or a pair not registered is ignored.
    void removeListener (KRMMidiInputListener* listener, int deviceId);
    // Whether a port of that name is open here.
    bool isDeviceOpen (const juce::String& portName) const;
    // Whether the system lists a port of that name now (the list is read again).
    bool isMidiInputDeviceAvailable (const juce::String& portName);

    int getNumSlots() const;
    int getNumOpenDevices() const;

    // The device id after `last`: ids run 2, 3, ... and start again at 2 past
    // the largest int; 0 and -1 are never given.
    static int nextDeviceId (int last) noexcept;

    // The process-wide multiplexer, on the installed port system.
    static KRMMidiInputs* getInstance() noexcept;
    static void createInstance();
    static void deleteInstance();

private:
    struct DeviceRecord
    {
        int refCount = 0;
        int deviceId = 0;
        juce::String name;
        std::unique_ptr<KRMMidiPortInput> input;
    };
    struct Slot
    {
        KRMMidiInputListener* listener = nullptr; // null: free
        DeviceRecord* device = nullptr;
    };

    void handleIncomingMidiMessage (KRMMidiPortInput* source, const juce::MidiMessage& message) override;
    void handlePartialSysexMessage (KRMMidiPortInput* source, const juce::uint8* data, int numBytes,
                                    double timeStamp) override;
    // The system's input ports again, into the names list; under mLock.
    juce::Array<KRMMidiPortInfo> refreshPortNames();

    KRMMidiPortSystem& mPorts;
    // Held while registrations change and while a message is handed out, so
    // that no callback reaches a listener whose registration has gone. A
    // port is closed only after its record has left the lists, outside the
    // lock, so that its thread can finish a callback meanwhile.
    mutable std::mutex mLock;
    std::vector<std::unique_ptr<DeviceRecord>> mOpenDevices; // in opening order
    std::vector<Slot> mSlots;

    static std::atomic<KRMMidiInputs*> sInstance;
};
} // namespace VELTRUM
