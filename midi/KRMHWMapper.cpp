/*
 * Binds one plug-in client at a time to the hardware connection and translates what arrives into
 * queued controller events for it. A client that asks before the hardware is there waits in
 * mPending; identification moves it to mBound, and a scan that finds nothing drops it. Controls,
 * notes and pressure then go to mBound alone. One lock covers these raw pointers, so a client has
 * to be forgotten before it is destroyed.
 */
#include "midi/KRMHWMapper.h"

#include "kernel/KRMParameterIds.h"

#include <cstring>

namespace VELTRUM
{
namespace
{
constexpr int kConnectedId = 3172;      // 0 none, 1 connected, 2 MIDI-controller mode
constexpr int kFirmwareFirstId = 3173;  // four bytes, the low one first
constexpr int kSettingId = 3185;

std::atomic<KRMHWMapper*> gInstance { nullptr };

// A float travels in the event's integer field, so its bits are copied unchanged: 1.0f becomes
// 0x3F800000, not 1.
int32_t floatBits (float v) noexcept
{
    int32_t bits = 0;
    std::memcpy (&bits, &v, sizeof (bits));
    return bits;
}
} // namespace

KRMHWMapper::KRMHWMapper (KRMMidiPortSystem& ports, KRMMidiInputs& inputs, KRMHWClock& clock)
    : mClock (clock), mManager (ports, inputs, clock), mMapping (clock)
{
    mManager.addListener (this);
}

KRMHWMapper::~KRMHWMapper()
{
    // The controller's own items beyond the panel's go dark.
    for (int item = 99; item <= 106; ++item)
        mManager.setItemLed (item, false);
    mManager.removeListener (this);
}

KRMHWMapper* KRMHWMapper::getInstance() noexcept { return gInstance.load(); }

void KRMHWMapper::createInstance()
{
    // Without the input multiplexer no mapper is made and getInstance stays null, so callers must
    // allow for that.
    if (gInstance.load() != nullptr || KRMMidiInputs::getInstance() == nullptr)
        return;
    static KRMHWClock clock;
    gInstance = new KRMHWMapper (midiPortSystem(), *KRMMidiInputs::getInstance(), clock);
}

// The pointer is cleared before the destructor runs, so getInstance already gives null while the
// mapper is being torn down; with no mapper this deletes null, which does nothing.
void KRMHWMapper::deleteInstance() { delete gInstance.exchange (nullptr); }

//==============================================================================
void KRMHWMapper::sendFirmwareVersion (KRMHWClient* client, int version)
{
    // One byte per parameter: version 0x01020304 puts 4 in 3173, 3 in 3174, 2 in 3175 and 1 in
    // 3176.
    for (int i = 0; i < 4; ++i)
        client->queueControllerEvent (1, kFirmwareFirstId + i, (version >> (8 * i)) & 0xFF, 0);
}

void KRMHWMapper::bind (KRMHWClient* client)
{
    enum class Then { kNothing, kScan, kDisconnect } then = Then::kNothing;
    {
        std::lock_guard<std::mutex> lock (mLock);
        if (! mConnected)
        {
            mBound = nullptr;
            mMapping.setClient (nullptr);
            // Only the latest request waits: a second bind before the hardware answers replaces
            // the first.
            mPending = client;
            then = Then::kScan;
        }
        else if (client == nullptr)
        {
            mFirmwareVersion = 0;
            if (mBound != nullptr)
                sendFirmwareVersion (mBound, 0);
            mBound = nullptr;
            mMapping.setClient (nullptr);
            // The connection is closed below: the next instance to ask
            // finds the controller again rather than binding to a closed port.
            mConnected = false;
            then = Then::kDisconnect;
        }
        else if (client != mBound)
        {
            if (mBound != nullptr)
            {
                mBound->queueControllerEvent (1, kConnectedId, 0, 3);
                sendFirmwareVersion (mBound, 0);
            }
            mBound = client;
            mMapping.setClient (client);
            client->queueControllerEvent (1, kConnectedId, 1, 3);
            sendFirmwareVersion (client, mFirmwareVersion);
        }
    }
    if (then == Then::kScan)
        mManager.scheduleReconnect();
    else if (then == Then::kDisconnect)
        mManager.disconnect (true, false);
}

void KRMHWMapper::forget (KRMHWClient* client)
{
    bool wasServed = false;
    {
        std::lock_guard<std::mutex> lock (mLock);
        if (mPending == client)
            mPending = nullptr;
        if (mBound == client && client != nullptr)
        {
            mBound = nullptr;
            mMapping.setClient (nullptr);
            // Read before mConnected is cleared, so a client whose connection was already released
            // causes no second disconnect.
            wasServed = mConnected;
            mConnected = false;
        }
    }
    if (wasServed)
        mManager.disconnect (true, false);
}

bool KRMHWMapper::isServing (const KRMHWClient* client) const
{
    std::lock_guard<std::mutex> lock (mLock);
    return client != nullptr && mBound == client;
}

bool KRMHWMapper::isConnected() const
{
    std::lock_guard<std::mutex> lock (mLock);
    return mConnected;
}

//==============================================================================
void KRMHWMapper::hardwareEvent (int type, int a, int b, const juce::MidiMessage* message)
{
    // Held for the whole event, so forget cannot return while its client is being handed
    // something, and a forgotten client gets nothing more from here unless it binds again.
    std::lock_guard<std::mutex> lock (mLock);
    switch (type)
    {
        case KRMHWManager::kIdentified:
        case KRMHWManager::kIdentifiedMidiMode:
            mConnected = true;
            // With nobody waiting this binds null: the hardware still counts as connected, and the
            // next bind takes it over at once with the version kept below.
            mBound = mPending;
            mMapping.setClient (mBound);
            mPending = nullptr;
            mFirmwareVersion = b;
            if (mBound != nullptr)
            {
                sendFirmwareVersion (mBound, b);
                mBound->queueControllerEvent (1, kConnectedId, type == KRMHWManager::kIdentifiedMidiMode ? 2 : 1,
                                              kConnectionFlags);
            }
            break;
        case KRMHWManager::kReleased:
            // The client stays in mBound, but its next bind finds mConnected false and starts a
            // new search.
            mConnected = false;
            if (mBound != nullptr)
                mBound->queueControllerEvent (1, kConnectedId, 0, kConnectionFlags);
            break;
        case KRMHWManager::kControlChange:
        {
            float value = 0.0f;
            const int id = mMapping.handleController (a, b, value);
            if (id >= 0 && mBound != nullptr)
                mBound->queueControllerEvent (0, id, floatBits (value), kEncoderFlags);
            break;
        }
        case KRMHWManager::kNote:
            if (mBound != nullptr && message != nullptr)
            {
                int velocity = b;
                const bool on = message->isNoteOn();
                const int id = mMapping.handleNote (a, velocity, on);
                if (id >= 0)
                {
                    const int status = message->getRawData()[0];
                    // Packed as status, note, velocity from the low byte up: a note on with status
                    // 0x90, note 60 and velocity 100 gives 0x643C90.
                    mBound->queueControllerEvent (2, id, status | (a << 8) | ((velocity & 0x7F) << 16), 0);
                }
            }
            break;
        case KRMHWManager::kPressure:
            if (mBound != nullptr)
            {
                // A non-zero parameter 2504 moves the pads up by eight, so pad 3 reports as 11;
                // results outside 0 to 15 are dropped.
                const int pad = a + (mBound->getControlParameter (2504) != 0.0f ? 8 : 0);
                if (pad >= 0 && pad <= 15)
                    mBound->queueControllerEvent (3, pad, b, 0);
            }
            break;
        case KRMHWManager::kNotFound:
            if (mPending != nullptr)
                mPending->queueControllerEvent (1, kConnectedId, 0, kNotFoundFlags);
            mPending = nullptr;
            break;
        case KRMHWManager::kSettingFrame:
            if (mBound != nullptr && message != nullptr)
            {
                const auto frame = controller::checkFrame (message->getRawData(), message->getRawDataSize());
                // The payload byte is read as signed: 0xFF is sent on as -1.
                if (frame.ok() && frame.length >= 1)
                    mBound->queueControllerEvent (1, kSettingId, (int) (int8_t) frame.payload[0], kNotFoundFlags);
            }
            break;
        default:
            break;
    }
}

} // namespace VELTRUM
