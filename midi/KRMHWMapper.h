// The one process-wide owner of the controller connection. It binds the
// controller to one plug-in instance at a time (the last that asked),
// turns what the controller sends into that instance's controller events,
// and is the way back for the serving instance's LEDs and display lines.
//
// Threads: hardwareEvent runs on the controller input's thread (and on the
// message thread for the timers' events), bind on an instance's send thread
// or the message thread, forget on the message thread. The binding is kept
// under one lock; the connection's own operations are called outside it,
// since the input thread holds the multiplexer's lock while it delivers.
// No audio thread calls in here: an instance's audio thread asks its send
// thread to attach or detach.
#pragma once

#include "midi/KRMHWItemMapping.h"

#include <mutex>

namespace VELTRUM
{
class KRMHWMapper final : public KRMHWManagerListener
{
public:
    KRMHWMapper (KRMMidiPortSystem& ports, KRMMidiInputs& inputs, KRMHWClock& clock);
    ~KRMHWMapper() override;

    // The process-wide mapper: made by the first instance, deleted by the last.
    static KRMHWMapper* getInstance() noexcept;
    static void createInstance();
    static void deleteInstance();

    // Binds the controller to the client (null: lets it go).
    void bind (KRMHWClient* client);
    // The client is going away: it is neither served nor waited for any
    // more (an instance closed while a scan for it runs).
    void forget (KRMHWClient* client);
    bool isServing (const KRMHWClient* client) const;
    bool isConnected() const;

    void hardwareEvent (int type, int a, int b, const juce::MidiMessage* message) override;

    // The serving instance's send thread.
    bool setItemLed (int item, int value) { return mManager.setItemLed (item, value != 0); }
    bool showText (const juce::String& text, bool secondLine) { return mManager.showText (text, secondLine); }
    bool showTwoLines (const juce::String& l1, const juce::String& l2) { return mManager.showTwoLines (l1, l2); }
    bool sendFrame (int command, const uint8_t* data, int length) { return mManager.sendFrame (command, data, length); }

    KRMHWManager& getManager() noexcept { return mManager; }
    // The clock the connection and the mapping go by (the instances' send
    // threads too).
    KRMHWClock& getClock() noexcept { return mClock; }

    // Flags of the events the mapper queues for parameters of its own. The
    // connection's state goes to the kernel too: the text it shows (on the
    // controller's display as it connects) is made from what the kernel holds.
    static constexpr int kEncoderFlags = 31, kConnectionFlags = 7, kNotFoundFlags = 1;

private:
    void sendFirmwareVersion (KRMHWClient* client, int version);

    KRMHWClock& mClock;
    KRMHWManager mManager;
    KRMHWItemMapping mMapping;
    mutable std::mutex mLock;
    KRMHWClient* mPending = nullptr;
    KRMHWClient* mBound = nullptr;
    bool mConnected = false;
    int mFirmwareVersion = 0;
};

} // namespace VELTRUM
