/*
 * Packs commands into fixed-size slots of 32-bit words and pushes them onto one of three queues.
 * The encoders write a byte count into word 0, a header of one code and three argument bytes into
 * word 1, and the payload from word 2 on. The send methods build and push in one step; the make
 * methods only fill the caller's slot, which then goes through a sender that takes a finished
 * slot. Payload data is copied into the slot, so the caller's buffer is free afterwards, but
 * sample-load and preview slots carry raw addresses whose objects must still exist when the slot
 * is read.
 */
#include "kernel/AudioKernelProxy.h"

#include "engine/model/ProgramLayout.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstring>

namespace VELTRUM
{
using namespace KernelCommand;

namespace
{
// The count includes the header: a command without payload has length 4, one with a single full
// payload word has 8.
void setLength (KernelCommandSlot& slot, int bytesAfterWord0) noexcept
{
    slot.words[kLengthWord] = bytesAfterWord0;
}

void setHeader (KernelCommandSlot& slot, uint32_t header) noexcept
{
    slot.words[kHeaderWord] = (int32_t) header;
}
} // namespace

AudioKernelProxy::AudioKernelProxy() = default;

AudioKernelProxy::~AudioKernelProxy()
{
    // A sample load the kernel never took still owns its file's stream:
    // it goes with the queue. Nothing renders any more, so the queue is
    // drained here.
    KernelCommandSlot slot;
    // The stored address comes back as a bare void pointer, so the sender must have passed a
    // juce::InputStream pointer to makeLoadSample. A pointer to a derived class could differ from
    // it and would then be deleted through the wrong address.
    while (mGuiQueue.pop (slot))
        if (auto* stream = static_cast<juce::InputStream*> (sampleStreamOf (slot)))
            delete stream;
}

void* AudioKernelProxy::sampleStreamOf (const KernelCommandSlot& slot) noexcept
{
    // Length, code and subcode must all match before words 4 and 5 count as an address; otherwise
    // the destructor could delete ordinary payload data as if it were a stream. The mask drops the
    // top bit of the subcode byte.
    const auto header = (uint32_t) slot.words[kHeaderWord];
    if (slot.words[kLengthWord] != kLoadSampleLength || headerCode (header) != kProductCommand
        || (headerByte (header, 1) & 0x7F) != kSubLoadSample)
        return nullptr;
    return pointerFromWords (slot.words[4], slot.words[5]);
}

bool AudioKernelProxy::makeSlot (KernelCommandSlot& slot, uint32_t header, int byteCount, const void* payload)
{
    slot.clear();
    // The header's 4 bytes count against the limit, which is why byteCount is compared with the
    // maximum less 4. Zero bytes with a null payload is valid and gives a header-only command.
    if (byteCount < 0 || byteCount > kMaxPayloadBytes - 4 || (byteCount > 0 && payload == nullptr))
        return false;
    setLength (slot, byteCount + 4);
    setHeader (slot, header);
    // The slot was cleared above, so a payload that ends inside a word leaves the rest zero: 5
    // bytes fill word 2 and one byte of word 3.
    if (byteCount > 0)
        std::memcpy (&slot.words[kFirstPayloadWord], payload, (size_t) byteCount);
    return true;
}

// Cannot fail, so the callers ignore this result and return that of the push. The code argument
// tells the reader which source the message came from.
bool AudioKernelProxy::buildMidi (KernelCommandSlot& slot, int code, int status, int data1, int data2)
{
    slot.clear();
    setLength (slot, 4);
    setHeader (slot, makeHeader (code, status, data1, data2));
    return true;
}

//==============================================================================
bool AudioKernelProxy::sendSetParameter (int id, float value, bool f0, bool f1, bool f2, bool f3, bool f4)
{
    // The id travels in two header bytes, low byte first, hence the upper limit. Id 3184 goes out
    // as 112 and 12, since 12 * 256 + 112 = 3184.
    if (id < 0 || id > 65535)
        return false;
    // Each flag has its own bit in the last header byte: f0 and f2 together give 5.
    const int flags = (f0 ? 1 : 0) | (f1 ? 2 : 0) | (f2 ? 4 : 0) | (f3 ? 8 : 0) | (f4 ? 16 : 0);
    KernelCommandSlot slot;
    setLength (slot, 8);
    setHeader (slot, makeHeader (kSetParameter | kLongFlag, id & 0xFF, (id >> 8) & 0xFF, flags));
    slot.words[2] = floatBits (value);
    return mGuiQueue.push (slot);
}

bool AudioKernelProxy::sendConnectionAmount (int program, int connection, int16_t value)
{
    KernelCommandSlot slot;
    setLength (slot, 6);
    setHeader (slot, makeHeader (kConnectionAmount | kLongFlag, program, 0, connection));
    // The step through uint16_t stops sign extension: -1 is stored as 0x0000FFFF. The length of 6
    // is the header plus these two bytes.
    slot.words[2] = (int32_t) (uint16_t) value; // only the low 16 bits travel
    return mGuiQueue.push (slot);
}

bool AudioKernelProxy::sendConnectionMode (int program, int connection, int16_t mode)
{
    KernelCommandSlot slot;
    setLength (slot, 6);
    setHeader (slot, makeHeader (kConnectionMode | kLongFlag, program, 0, connection));
    slot.words[2] = (int32_t) (uint16_t) mode;
    return mGuiQueue.push (slot);
}

bool AudioKernelProxy::sendAddConnection (int program, int connection, const int32_t* record)
{
    if (record == nullptr)
        return false;
    KernelCommandSlot slot;
    // The 4 header bytes plus the 16 bytes of the record.
    setLength (slot, 20);
    setHeader (slot, makeHeader (kAddConnection | kLongFlag, program, 0, connection));
    for (int i = 0; i < 4; ++i)
        slot.words[2 + i] = record[i];
    return mGuiQueue.push (slot);
}

bool AudioKernelProxy::sendRemoveConnection (int program, int connection)
{
    KernelCommandSlot slot;
    setLength (slot, 4);
    setHeader (slot, makeHeader (kRemoveConnection, program, 0, connection));
    return mGuiQueue.push (slot);
}

bool AudioKernelProxy::sendProgramStop (int program)
{
    KernelCommandSlot slot;
    setLength (slot, 4);
    // The program is kept to 7 bits and the top bit is always set, so program 3 is sent as 131.
    // sendProgramStart uses the same form.
    setHeader (slot, makeHeader (kProgramStop, (program & 0x7F) | 0x80, 0, 0));
    return mGuiQueue.push (slot);
}

bool AudioKernelProxy::sendProgramStart (int program)
{
    KernelCommandSlot slot;
    setLength (slot, 4);
    setHeader (slot, makeHeader (kProgramStart, (program & 0x7F) | 0x80, 0, 0));
    return mGuiQueue.push (slot);
}

bool AudioKernelProxy::sendModuleSlotNotice (int program, int slotIndex)
{
    const int section = moduleSectionOfSlot (slotIndex);
    const int type = getSlotModuleType (slotIndex);
    // A negative section or type marks a slot index outside the layout, and nothing is pushed.
    if (section < 0 || type < 0)
        return false;
    KernelCommandSlot slot;
    setLength (slot, 8);
    setHeader (slot, makeHeader (kModuleSlotNotice, program, section, type));
    slot.words[2] = moduleInstanceOfSlot (slotIndex);
    return mGuiQueue.push (slot);
}

bool AudioKernelProxy::sendModuleWords (int program, int slotIndex, const char* indices, const int32_t* values)
{
    int n = 0;
    uint32_t packed = 0;
    // The index list ends at the first zero byte or after four entries, so index 0 itself cannot
    // be sent. The list 5, 9, 0 gives n = 2 and packed = 0x0905. The cast to uint8_t keeps a
    // negative char from setting the bits of its neighbours.
    if (indices != nullptr)
        while (n < 4 && indices[n] != 0)
        {
            packed |= (uint32_t) (uint8_t) indices[n] << (8 * n);
            ++n;
        }
    if (n > 0 && values == nullptr)
        return false;

    KernelCommandSlot slot;
    // Header, packed indices and n values: two values give 16 bytes. An empty or null list is
    // still sent, with length 8.
    setLength (slot, 4 * n + 8);
    setHeader (slot, makeHeader (kModuleWords | kLongFlag, program, slotIndex, n));
    slot.words[2] = (int32_t) packed;
    for (int i = 0; i < n; ++i)
        slot.words[3 + i] = values[i];
    return mGuiQueue.push (slot);
}

bool AudioKernelProxy::sendModuleData (int type, int section, int program, int instance,
                                       const int16_t* data, int byteCount, bool copyOnly)
{
    // Bytes are counted in whole 16-bit values. With fewer than 2 bytes there is nothing to send
    // and the call succeeds; null data with a real count fails.
    const int valueCount = byteCount >= 2 ? byteCount / 2 : 0;
    if (valueCount == 0 || data == nullptr)
        return valueCount == 0;

    // Rounds up, so a partial chunk gets its own slot. A full chunk holds 58 values: 100 values
    // make two chunks of 58 and 42, with lengths 124 and 92.
    const int chunks = (valueCount + kModuleDataChunkValues - 1) / kModuleDataChunkValues;
    const int code = (copyOnly ? kModuleDataCopy : kModuleData) | kLongFlag;
    bool allSent = true;

    for (int r = 0; r < chunks; ++r)
    {
        const int first = r * kModuleDataChunkValues;
        const int count = std::min (kModuleDataChunkValues, valueCount - first);
        const bool last = (r == chunks - 1);

        KernelCommandSlot slot;
        // 124 for a full chunk; the parser reads the length back from the
        // value count, so an odd trailing byte is never announced.
        setLength (slot, 2 * count + 8);
        setHeader (slot, makeHeader (code, program, section, type));
        // This second header-shaped word places the chunk: instance, value count plus 4, a flag on
        // the last chunk, and the chunk number from 0.
        slot.words[2] = (int32_t) makeHeader (instance, count + 4, last ? 1 : 0, r);
        for (int v = 0; v < count; ++v)
        {
            const uint32_t half = (uint16_t) data[first + v];
            // Two values share a word, the even one in the low half: 1 and -2 become 0xFFFE0001.
            // The OR needs a zero-filled slot, which is why each round declares a new one.
            slot.words[3 + v / 2] |= (int32_t) (half << (16 * (v % 2)));
        }
        // A chunk that cannot be pushed is dropped; the following ones are still tried.
        if (! mGuiQueue.push (slot))
            allSent = false;
    }
    // False means at least one chunk was lost, though others may already be in the queue.
    return allSent;
}

bool AudioKernelProxy::sendPadMidiToKernel (int status, int data1, int data2)
{
    KernelCommandSlot slot;
    buildMidi (slot, kPadMidi, status, data1, data2);
    return mGuiQueue.push (slot);
}

bool AudioKernelProxy::sendGuiCommand (const KernelCommandSlot& slot)
{
    return mGuiQueue.push (slot);
}

//==============================================================================
bool AudioKernelProxy::sendHostMidiToKernel (int status, int data1, int data2)
{
    KernelCommandSlot slot;
    buildMidi (slot, kHostMidi, status, data1, data2);
    return mRealtimeQueue.push (slot);
}

bool AudioKernelProxy::sendSequencerMidiToKernel (int status, int data1, int data2)
{
    KernelCommandSlot slot;
    // Carries the same code as sendPadMidiToKernel; only the queue differs.
    buildMidi (slot, kPadMidi, status, data1, data2);
    return mRealtimeQueue.push (slot);
}

bool AudioKernelProxy::sendControllerMidiToKernel (int status, int data1, int data2)
{
    KernelCommandSlot slot;
    buildMidi (slot, kControllerMidi, status, data1, data2);
    return mRealtimeQueue.push (slot);
}

bool AudioKernelProxy::sendRealtimeCommand (int header, int byteCount, const void* payload)
{
    KernelCommandSlot slot;
    // A command that cannot be built is never pushed, so false covers both a bad payload and a
    // refused push.
    if (! makeSlot (slot, (uint32_t) header, byteCount, payload))
        return false;
    return mRealtimeQueue.push (slot);
}

//==============================================================================
bool AudioKernelProxy::sendMidiToGui (int status, int data1, int data2)
{
    KernelCommandSlot slot;
    buildMidi (slot, kHostMidi, status, data1, data2);
    return mEventQueue.push (slot);
}

bool AudioKernelProxy::sendEventToGui (int header, int byteCount, const void* payload)
{
    KernelCommandSlot slot;
    if (! makeSlot (slot, (uint32_t) header, byteCount, payload))
        return false;
    return mEventQueue.push (slot);
}

bool AudioKernelProxy::sendShortEventToGui (int a, int b, int c)
{
    KernelCommandSlot slot;
    setLength (slot, 4);
    // The first argument lands in the byte that makeProductCommand uses for its subcode, here
    // without the 7-bit mask.
    setHeader (slot, makeHeader (kProductCommand, a, b, c));
    return mEventQueue.push (slot);
}

bool AudioKernelProxy::sendEvent (const KernelCommandSlot& slot)
{
    return mEventQueue.push (slot);
}

bool AudioKernelProxy::popEvent (KernelCommandSlot& out)
{
    return mEventQueue.pop (out);
}

//==============================================================================
void AudioKernelProxy::makeProductCommand (KernelCommandSlot& slot, int subCode, int byte2, int byte3)
{
    slot.clear();
    setLength (slot, 4);
    setHeader (slot, makeHeader (kProductCommand, subCode & 0x7F, byte2, byte3));
}

bool AudioKernelProxy::makeDisplayText (KernelCommandSlot& slot, const char* text, int textLength,
                                        bool flagA, bool flagB, int byteC, int byteD, bool force)
{
    slot.clear();
    if (textLength < 0 || (textLength > 0 && text == nullptr))
        return false;
    // Rounds the text up to whole words: 5 characters take 8 bytes, and total becomes 16 with the
    // header and the flag word. The limit is checked against the padded size.
    const int padded = (textLength + 3) & ~3;
    if (padded >= kDisplayTextLimit)
        return false;

    const int total = padded + 8;
    setLength (slot, total);
    setHeader (slot, makeHeader (kProductCommand | kLongFlag, kSubDisplayText, total & 0xFF, (total >> 8) & 0xFF));
    slot.words[2] = (int32_t) makeHeader ((flagA ? 1 : 0) | (force ? 2 : 0), flagB ? 1 : 0, byteC, byteD);
    // Characters go in low byte first, so "abcd" fills word 3 as 0x64636261. Padding bytes stay
    // zero from the clear, but a text whose length is a multiple of 4 has no terminating zero
    // within the announced length.
    for (int i = 0; i < textLength; ++i)
        slot.words[3 + i / 4] |= (int32_t) ((uint32_t) (uint8_t) text[i] << (8 * (i % 4)));
    return true;
}

// Only fills the slot. Once it is pushed, the destructor deletes the stream if the slot is still
// queued; if the push fails, the slot is in no queue and the stream remains the caller's to
// release.
void AudioKernelProxy::makeLoadSample (KernelCommandSlot& slot, int drum, int index1, int index2, int index3,
                                       int64_t fileSize, const void* stream, const void* listener)
{
    slot.clear();
    setLength (slot, kLoadSampleLength);
    setHeader (slot, makeHeader (kProductCommand | kLongFlag, kSubLoadSample, kLoadSampleLength, 0));
    slot.words[2] = (int32_t) makeHeader (drum, index1, index2, index3);
    // A size of zero or less is sent as 0. Otherwise the low 32 bits go, which hold any size below
    // 4 GiB whole.
    slot.words[3] = (int32_t) (uint32_t) (fileSize > 0 ? (uint64_t) fileSize & 0xFFFFFFFFu : 0u);
    // sampleStreamOf reads the stream back from these two words, so both places must change
    // together.
    pointerToWords (stream, slot.words[4], slot.words[5]);
    pointerToWords (listener, slot.words[6], slot.words[7]);
}

// Passes the bare address and takes no ownership: the destructor's drain deletes streams of
// sample-load slots only.
void AudioKernelProxy::makePreviewSource (KernelCommandSlot& slot, const void* source)
{
    slot.clear();
    setLength (slot, kPreviewSourceLength);
    setHeader (slot, makeHeader (kProductCommand | kLongFlag, kSubPreviewSource, kPreviewSourceLength, 0));
    pointerToWords (source, slot.words[2], slot.words[3]);
}

bool AudioKernelProxy::makeHiHatPairs (KernelCommandSlot& slot, const uint16_t* pairs, int count)
{
    slot.clear();
    // Length and header take two words of the slot, and each pair takes one of the rest. A count
    // of 0 is valid and gives a header-only command.
    if (count < 0 || count > kSlotWords - 2 || (count > 0 && pairs == nullptr))
        return false;
    setLength (slot, 4 + 4 * count);
    setHeader (slot, makeHeader (kProductCommand, kSubHiHatPairs, count & 0xFF, (count >> 8) & 0xFF));
    for (int i = 0; i < count; ++i)
        slot.words[2 + i] = pairs[i];
    return true;
}

// The id gets a whole payload word here, so it is not split into header bytes as in
// sendSetParameter and needs no range check.
void AudioKernelProxy::makeEditEnd (KernelCommandSlot& slot, int parameterId, float value)
{
    slot.clear();
    setLength (slot, kEditEndLength);
    setHeader (slot, makeHeader (kProductCommand | kLongFlag, kSubEditEnd, kEditEndLength, 0));
    slot.words[2] = parameterId;
    slot.words[3] = floatBits (value);
}

} // namespace VELTRUM
