// A program-side model of the hardware controller on the in-process port
// system: one input device (what the controller sends) and one output
// device (what it is sent), as the real one shows up among the system's
// ports. The code under test reaches it through the same port seam it uses
// on the system's devices.
//
// pump() reads what was sent to the controller since the last call and
// answers as the device does: the identity probe with its identity reply,
// firmware frames with an acknowledgement, the setting question with its
// setting. Asked to enter its update mode (command 0) it acknowledges and
// restarts with its update-mode identity; there it keeps the firmware blocks
// it acknowledges with status 0, once each (a block sent again after a lost
// acknowledgement carries the number of the last one kept). A script of
// answers plays a faulty link: acknowledgements dropped, blocks refused, or
// silence from some block on. It records every LED state and display line it is sent, and the
// frames it refused. The send operations play the user: encoders, buttons,
// pads, the jog dial and the touch pad. unplug() takes both devices off the
// system (it hears and answers nothing), plugIn() puts them back.
//
// Header only: the midi suite links it with krm_midi.
#pragma once

#include "midi/KRMInProcessMidiPorts.h"
#include "midi/KRMSysExFrame.h"

#include <array>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace krmtest
{
class ControllerSimulator
{
public:
    using Identity = VELTRUM::controller::Identity;

    ControllerSimulator (VELTRUM::KRMInProcessMidiPorts& ports, const juce::String& name = "Pad Controller",
                         Identity identity = Identity::kNormal, uint32_t firmware = 0x00070201)
        : mPorts (ports), mIn { "ctrl-in-" + name, name }, mOut { "ctrl-out-" + name, name }, mIdentity (identity),
          mFirmware (firmware)
    {
        plugIn();
    }

    const VELTRUM::KRMMidiPortInfo& inputPort() const { return mIn; }   // the controller sends here
    const VELTRUM::KRMMidiPortInfo& outputPort() const { return mOut; } // the controller is sent this

    void plugIn()
    {
        skipSent(); // what was sent while unplugged never arrived
        mPorts.addInputDevice (mIn);
        mPorts.addOutputDevice (mOut);
        mPlugged = true;
    }
    void unplug()
    {
        mPorts.removeDevice (mIn.identifier);
        mPorts.removeDevice (mOut.identifier);
        mPlugged = false;
    }
    bool isPlugged() const { return mPlugged; }
    // The controller restarts in another mode (answers the next probe so).
    void setIdentity (Identity identity) { mIdentity = identity; }
    // 0 accepts firmware frames; 0xFF or 0xFE asks for the block again.
    void setAcknowledgeStatus (uint8_t status) { mAckStatus = status; }

    // How the next firmware frames are answered, one entry each in the order
    // they come; once the script is used up, with the acknowledgement status.
    enum class Answer
    {
        kAccept,  // status 0
        kRefuse,  // status FF: send it again
        kRefuseFE,
        kEmpty,   // an acknowledgement without a status byte
        kDrop     // received, but the acknowledgement is lost
    };
    void scriptAnswers (std::vector<Answer> answers) { mScript.assign (answers.begin(), answers.end()); }
    // From the given data block on (0 = the first), firmware frames get no answer.
    void silentFromBlock (int block) { mSilentFromBlock = block; }
    void speakAgain() { mSilentFromBlock = -1; }
    // The identity the device restarts with when told to enter its update
    // mode (a device whose update firmware does not start comes back normal).
    void setRestartIdentity (Identity identity) { mRestartIdentity = identity; }

    struct UpdateFrame
    {
        int command, sequence, length;
        bool answered;
    };
    // Every firmware frame received, in order.
    const std::vector<UpdateFrame>& updateFrames() const { return mUpdateFrames; }
    // The firmware blocks kept, joined.
    const std::vector<uint8_t>& firmware() const { return mFirmwareKept; }
    // The end of the firmware was acknowledged with status 0.
    bool firmwareEnded() const { return mFirmwareEnded; }
    Identity identity() const { return mIdentity; }

    //==========================================================================
    // Answers everything sent since the last call; the number of messages read.
    int pump()
    {
        const auto sent = mPorts.getSentTo (mOut.identifier);
        int read = 0;
        for (; mConsumed < sent.size(); ++mConsumed, ++read)
            if (mPlugged)
                receive (sent[mConsumed]);
        return read;
    }

    //==========================================================================
    // The user's side (false while unplugged or while nothing listens). Encoders and the jog dial move relative to 64.
    bool turnEncoder (int controller, int steps)
    {
        return send (juce::MidiMessage::controllerEvent (1, controller, juce::jlimit (0, 127, 64 + steps)));
    }
    bool pressButton (int button) { return send (juce::MidiMessage (0x90, VELTRUM::controller::kButtonNote, button & 0x7F)); }
    bool releaseButton (int button) { return send (juce::MidiMessage (0x80, VELTRUM::controller::kButtonNote, button & 0x7F)); }
    bool hitPad (int pad, int velocity) { return send (juce::MidiMessage (0x90, pad & 7, velocity & 0x7F)); }
    bool releasePad (int pad) { return send (juce::MidiMessage (0x80, pad & 7, 0)); }
    bool padPressure (int pad, int pressure)
    {
        return send (juce::MidiMessage::aftertouchChange (1, pad & 7, pressure & 0x7F));
    }
    // The touch pad: axis note 64 (x) or 65 (y), touched at a position and moved.
    bool touch (int axis, int value) { return send (juce::MidiMessage (0x90, axis, value & 0x7F)); }
    bool untouch (int axis) { return send (juce::MidiMessage (0x80, axis, 0)); }
    bool moveTouch (int axis, int value) { return send (juce::MidiMessage::controllerEvent (1, axis, value & 0x7F)); }
    bool sendGoodbye() { return sendFrame (VELTRUM::controller::kGoodbye, nullptr, 0); }
    bool sendFrame (int command, const uint8_t* payload, int length)
    {
        VELTRUM::controller::KRMSysExFrame frame;
        VELTRUM::controller::writeSysExFrame (frame, command, payload, length, 1, true, mSequence);
        mSequence = (mSequence + 1) % VELTRUM::controller::FrameLayout::kSequenceModulo;
        return send (juce::MidiMessage (frame.data, frame.size));
    }
    bool send (const juce::MidiMessage& message) { return mPlugged && mPorts.sendFromDevice (mIn.identifier, message); }

    //==========================================================================
    // What the controller shows.
    bool led (int item) const { return item >= 0 && item < 128 && mLeds[(size_t) item]; }
    int ledMessages() const { return mLedMessages; }
    std::string displayLine (int line) const { return mLines[(size_t) (line == 2 ? 1 : 0)]; }
    const std::vector<std::string>& displayHistory() const { return mDisplayHistory; }
    int identityRequests() const { return mIdentityRequests; }
    bool saidGoodbye() const { return mGoodbyes > 0; }
    int goodbyes() const { return mGoodbyes; }
    int setting() const { return mSetting; }
    const std::vector<VELTRUM::controller::FrameFault>& refusedFrames() const { return mRefused; }
    const std::vector<int>& frameCommands() const { return mCommands; }

private:
    void skipSent() { mConsumed = mPorts.getSentTo (mOut.identifier).size(); }

    void receive (const juce::MidiMessage& m)
    {
        using namespace VELTRUM::controller;
        if (m.isSysEx())
        {
            const auto* d = m.getSysExData();
            const int n = m.getSysExDataSize();
            if (n == 4 && d[0] == 0x7E && d[2] == 0x06 && d[3] == 0x01)
            {
                ++mIdentityRequests;
                answerIdentity();
                return;
            }
            // Frames of the plug-in carry its own count; the device does not
            // check it (acknowledgements repeat it instead).
            const auto frame = checkSentFrame (m);
            if (! frame.ok())
            {
                mRefused.push_back (frame.fault);
                return;
            }
            mCommands.push_back (frame.command);
            takeFrame (frame);
            return;
        }
        // By the status byte: item 0 travels as velocity 0, which a note
        // test would take for a note off.
        const auto* raw = m.getRawData();
        const int status = raw[0] & 0xF0;
        if (m.getRawDataSize() == 3 && (status == 0x90 || status == 0x80) && raw[1] == kLedNote)
        {
            ++mLedMessages;
            mLeds[(size_t) (raw[2] & 0x7F)] = status == 0x90;
        }
    }

    // The plug-in's frames use commands the controller does not send, so
    // they are checked here by their form alone.
    struct SentFrame
    {
        VELTRUM::controller::FrameFault fault = VELTRUM::controller::FrameFault::kShort;
        int command = -1, sequence = -1, length = 0;
        uint8_t payload[VELTRUM::controller::FrameLayout::kMaxPackedData] = {};
        bool ok() const { return fault == VELTRUM::controller::FrameFault::kNone; }
    };
    static SentFrame checkSentFrame (const juce::MidiMessage& m)
    {
        using namespace VELTRUM::controller;
        SentFrame r;
        KRMSysExFrame frame;
        if (! copyReceivedFrame (m, frame) || ! isControllerFrame (m) || frame.size < FrameLayout::plainFrameBytes (0))
        {
            r.fault = FrameFault::kNotOurs;
            return r;
        }
        r.command = frame.data[FrameLayout::kCommandByte];
        r.sequence = frame.data[FrameLayout::kSequenceByte];
        r.length = frame.data[FrameLayout::kLengthByte];
        const bool plain = r.command <= kFirmwareEnd;
        if (plain)
        {
            r.fault = frame.size == FrameLayout::plainFrameBytes (r.length) && r.length <= FrameLayout::kMaxPackedData
                          ? FrameFault::kNone
                          : FrameFault::kLengthMismatch;
            if (r.ok())
                std::memcpy (r.payload, frame.data + FrameLayout::kPayloadByte, (size_t) r.length);
            return r;
        }
        if (r.length > FrameLayout::kMaxPackedData || frame.size != FrameLayout::packedFrameBytes (r.length))
        {
            r.fault = FrameFault::kLengthMismatch;
            return r;
        }
        const int result = unpackFramePayload (frame, r.payload, r.length, FrameLayout::kPayloadByte,
                                               frame.size - FrameLayout::packedFrameBytes (0));
        r.fault = result == 0 ? FrameFault::kNone : FrameFault::kBadChecksum;
        return r;
    }

    void takeFrame (const SentFrame& f)
    {
        using namespace VELTRUM::controller;
        switch (f.command)
        {
            case kDisplayLine1:
            case kDisplayLine2:
            {
                std::string line (reinterpret_cast<const char*> (f.payload), (size_t) f.length);
                mLines[(size_t) (f.command == kDisplayLine1 ? 0 : 1)] = line;
                mDisplayHistory.push_back (std::string (f.command == kDisplayLine1 ? "1:" : "2:") + line);
                break;
            }
            case kGoodbye: ++mGoodbyes; break;
            case kAskSetting:
            {
                const uint8_t value = (uint8_t) mSetting;
                sendFrame (kAskSetting, &value, 1);
                break;
            }
            case kSetSetting:
                if (f.length >= 1)
                    mSetting = f.payload[0];
                break;
            case kEnterUpdateMode:
            case kFirmwareStart:
            case kFirmwareBlock:
            case kFirmwareEnd: takeFirmwareFrame (f); break;
            default: break;
        }
    }

    void takeFirmwareFrame (const SentFrame& f)
    {
        using namespace VELTRUM::controller;
        if (f.command == kFirmwareStart)
            mBlocksSeen = 0;
        const bool silent = (f.command == kFirmwareBlock || f.command == kFirmwareEnd) && mSilentFromBlock >= 0
                            && mBlocksSeen >= mSilentFromBlock;
        uint8_t status = mAckStatus;
        bool drop = silent, empty = false;
        if (! silent && ! mScript.empty())
        {
            const auto a = mScript.front();
            mScript.pop_front();
            status = a == Answer::kRefuse ? 0xFF : a == Answer::kRefuseFE ? 0xFE : 0x00;
            drop = a == Answer::kDrop;
            empty = a == Answer::kEmpty;
        }
        mUpdateFrames.push_back ({ f.command, f.sequence, f.length, ! drop });
        const bool accepted = ! empty && status == 0;
        if (accepted && f.command == kFirmwareBlock && f.sequence != mLastKeptBlock)
        {
            // A block sent again after a lost acknowledgement is kept once.
            mFirmwareKept.insert (mFirmwareKept.end(), f.payload, f.payload + f.length);
            mLastKeptBlock = f.sequence;
            ++mBlocksSeen;
        }
        if (f.command == kFirmwareStart && accepted)
        {
            mFirmwareKept.clear();
            mLastKeptBlock = -1;
            mFirmwareEnded = false;
        }
        if (f.command == kFirmwareEnd && accepted)
            mFirmwareEnded = true;
        if (drop)
            return;
        // The acknowledgement repeats the frame's number.
        KRMSysExFrame ack;
        writeSysExFrame (ack, kAcknowledge, &status, empty ? 0 : 1, 1, true, f.sequence);
        send (juce::MidiMessage (ack.data, ack.size));
        // Told to enter its update mode, the device restarts in it.
        if (f.command == kEnterUpdateMode && accepted)
            mIdentity = mRestartIdentity;
    }

    void answerIdentity()
    {
        const uint8_t member = mIdentity == Identity::kMidiController ? 0x04
                               : mIdentity == Identity::kUpdateMode   ? 0x03
                                                                      : 0x02;
        const uint8_t reply[] = { 0xF0, 0x7E, 0x10, 0x06, 0x02, 0x00, 0x7F, 0x7F, 0x03, 0x00, 0x01, member,
                                  (uint8_t) (mFirmware & 0x7F), (uint8_t) ((mFirmware >> 8) & 0x7F),
                                  (uint8_t) ((mFirmware >> 16) & 0x7F), (uint8_t) ((mFirmware >> 24) & 0x7F), 0xF7 };
        send (juce::MidiMessage (reply, (int) sizeof (reply)));
    }

    VELTRUM::KRMInProcessMidiPorts& mPorts;
    const VELTRUM::KRMMidiPortInfo mIn, mOut;
    Identity mIdentity;
    uint32_t mFirmware;
    uint8_t mAckStatus = 0;
    bool mPlugged = false;
    size_t mConsumed = 0;
    int mSequence = 0;

    std::array<bool, 128> mLeds {};
    int mLedMessages = 0;
    std::array<std::string, 2> mLines;
    std::vector<std::string> mDisplayHistory;
    int mIdentityRequests = 0, mGoodbyes = 0, mSetting = 0;
    std::vector<VELTRUM::controller::FrameFault> mRefused;
    std::vector<int> mCommands;

    std::deque<Answer> mScript;
    Identity mRestartIdentity = Identity::kUpdateMode;
    int mSilentFromBlock = -1, mBlocksSeen = 0, mLastKeptBlock = -1;
    std::vector<UpdateFrame> mUpdateFrames;
    std::vector<uint8_t> mFirmwareKept;
    bool mFirmwareEnded = false;
};
} // namespace krmtest
