// The frames the hardware controller sends: every input is the bytes of one
// received system-exclusive message, read by the frame checker and by a
// connection's reader that has seen the frame before it. A refused frame
// says why; an accepted one is one of the controller's commands with a
// payload within a frame, and building it again from what was read gives
// the same bytes.
#include "fuzz/FuzzSupport.h"
#include "midi/KRMSysExFrame.h"

#include <cstring>

using namespace VELTRUM::controller;

namespace
{
std::vector<uint8_t> frameBytes (int command, const std::vector<uint8_t>& payload, int sequence)
{
    KRMSysExFrame frame;
    writeSysExFrame (frame, command, payload.data(), (int) payload.size(), 1, true, sequence);
    return std::vector<uint8_t> (frame.data, frame.data + frame.size);
}

void writeSeeds (const juce::File& folder)
{
    krmfuzz::writeSeed (folder, "ack.syx", frameBytes (kAcknowledge, { 0x00 }, 12));
    krmfuzz::writeSeed (folder, "ack-resend.syx", frameBytes (kAcknowledge, { 0xFE }, 13));
    krmfuzz::writeSeed (folder, "goodbye.syx", frameBytes (kGoodbye, {}, 0));
    krmfuzz::writeSeed (folder, "setting.syx", frameBytes (kAskSetting, { 0x05 }, 127));
    std::vector<uint8_t> event (28);
    for (size_t i = 0; i < event.size(); ++i)
        event[i] = (uint8_t) (i * 9 + 0x80);
    krmfuzz::writeSeed (folder, "event-28.syx", frameBytes (kControllerEvent, event, 40));
    krmfuzz::writeSeed (folder, "group.syx", frameBytes (kEventGroupD, { 1, 2, 3, 4, 5, 6, 7, 8 }, 41));
    krmfuzz::writeSeed (folder, "identity.syx", std::vector<uint8_t> { 0xF0, 0x7E, 0x01, 0x06, 0x02, 0x00, 0x7F, 0x7F, 0x03,
                                                                      0x00, 0x01, 0x02, 0x01, 0x02, 0x01, 0x01, 0xF7 });
}

// What a reader keeps between frames lives as long as the process does, as
// a connection's does.
FrameReader gReader;
} // namespace

KRM_FUZZ_SEEDS (writeSeeds)

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const int n = (int) std::min (size, (size_t) 4096);
    const auto checked = checkFrame (data, n);
    const auto read = gReader.read (data, n);
    KRM_FUZZ_CHECK (std::strlen (describeFrameFault (checked.fault)) > 0);
    KRM_FUZZ_CHECK (read.command == checked.command && read.sequence == checked.sequence);
    // The reader adds the sequence check and nothing else.
    KRM_FUZZ_CHECK (read.ok() == checked.ok() || (checked.ok() && read.fault == FrameFault::kSequenceGap));

    // The message tests the connection dispatches by never read beyond it.
    if (n >= 2 && data[0] == 0xF0 && data[n - 1] == 0xF7)
    {
        const auto message = juce::MidiMessage::createSysExMessage (data + 1, n - 2);
        const int version = identityFirmwareVersion (message);
        KRM_FUZZ_CHECK (identityOf (message) != Identity::kNone || version == 0);
        (void) isControllerFrame (message);
        (void) isEventGroupFrame (message);
        KRMSysExFrame copy;
        KRM_FUZZ_CHECK (copyReceivedFrame (message, copy) == (n <= FrameLayout::kBufferBytes));
    }

    if (! checked.ok())
    {
        KRM_FUZZ_CHECK (checked.fault != FrameFault::kSequenceGap);
        return 0;
    }
    KRM_FUZZ_CHECK (isReceivedCommand (checked.command));
    KRM_FUZZ_CHECK (checked.length >= 0 && checked.length <= FrameLayout::kMaxPackedData);
    KRM_FUZZ_CHECK (n == FrameLayout::packedFrameBytes (checked.length));
    KRMSysExFrame again;
    writeSysExFrame (again, checked.command, checked.payload, checked.length, data[FrameLayout::kSubAddressByte], true,
                     checked.sequence);
    KRM_FUZZ_CHECK (again.size == n && std::memcmp (again.data, data, (size_t) n) == 0);
    return 0;
}
