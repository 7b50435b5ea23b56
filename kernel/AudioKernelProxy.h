// The three command rings between the GUI, the host audio thread, the kernel
// and the kernel event dispatcher, with the encoders that build every command
// slot. Each encoder builds one zero-filled slot, pushes it and returns the
// push result: false means the queue was full or the command held the free
// word, and the command is dropped. No encoder waits or retries.
#pragma once

#include "engine/runtime/KRMCommandMessages.h"
#include "kernel/VKCommandQueue.h"

#include <cstdint>

namespace VELTRUM
{
class AudioKernelProxy
{
public:
    static constexpr int kRealtimeQueueSlots = 512;
    static constexpr int kGuiQueueSlots = 1024;
    static constexpr int kEventQueueSlots = 4096;

    AudioKernelProxy();
    virtual ~AudioKernelProxy();

    AudioKernelProxy (const AudioKernelProxy&) = delete;
    AudioKernelProxy& operator= (const AudioKernelProxy&) = delete;

    VKCommandQueue& realtimeQueue() noexcept { return mRealtimeQueue; }
    VKCommandQueue& guiQueue() noexcept { return mGuiQueue; }
    VKCommandQueue& eventQueue() noexcept { return mEventQueue; }

    //==========================================================================
    // GUI queue
    bool sendSetParameter (int id, float value, bool f0, bool f1, bool f2, bool f3, bool f4);
    bool sendConnectionAmount (int program, int connection, int16_t value);
    bool sendConnectionMode (int program, int connection, int16_t mode);
    // record: the 16-byte stored connection record (4 words).
    bool sendAddConnection (int program, int connection, const int32_t* record);
    bool sendRemoveConnection (int program, int connection);
    bool sendProgramStop (int program);
    bool sendProgramStart (int program);
    // Section, type and instance come from the program layout; false for a
    // slot outside it.
    bool sendModuleSlotNotice (int program, int slot);
    bool sendModuleWords (int program, int slot, const char* indices, const int32_t* values);
    bool sendModuleData (int type, int section, int program, int instance,
                         const int16_t* data, int byteCount, bool copyOnly);
    bool sendPadMidiToKernel (int status, int data1, int data2);
    bool sendGuiCommand (const KernelCommandSlot& slot);

    //==========================================================================
    // Real-time queue (host audio thread only)
    bool sendHostMidiToKernel (int status, int data1, int data2);
    bool sendSequencerMidiToKernel (int status, int data1, int data2);
    bool sendControllerMidiToKernel (int status, int data1, int data2);
    bool sendRealtimeCommand (int header, int byteCount, const void* payload);

    //==========================================================================
    // Event queue
    bool sendMidiToGui (int status, int data1, int data2);
    bool sendEventToGui (int header, int byteCount, const void* payload);
    bool sendShortEventToGui (int a, int b, int c);
    bool sendEvent (const KernelCommandSlot& slot);
    bool popEvent (KernelCommandSlot& out);

    //==========================================================================
    // Builders of the slots of command 83 (pushed by their senders with
    // sendGuiCommand or, for 83/11, sendRealtimeCommand). Each returns false,
    // leaving the slot cleared, when the command cannot be built.
    static void makeProductCommand (KernelCommandSlot& slot, int subCode, int byte2, int byte3);
    // With force the text goes to the controller display even while it is
    // held (parameter 3184), as the jog dial's own texts must.
    static bool makeDisplayText (KernelCommandSlot& slot, const char* text, int textLength,
                                 bool flagA, bool flagB, int byteC, int byteD, bool force = false);
    // The stream a sample-load slot hands the kernel (nullptr for any other slot).
    static void* sampleStreamOf (const KernelCommandSlot& slot) noexcept;
    static void makeLoadSample (KernelCommandSlot& slot, int drum, int index1, int index2, int index3,
                                int64_t fileSize, const void* stream, const void* listener);
    static void makePreviewSource (KernelCommandSlot& slot, const void* source);
    static bool makeHiHatPairs (KernelCommandSlot& slot, const uint16_t* pairs, int count);
    static void makeEditEnd (KernelCommandSlot& slot, int parameterId, float value);

    // Builds a slot from a header and a payload of byteCount bytes; false when
    // the payload does not fit (more than 124 bytes) or byteCount is negative.
    static bool makeSlot (KernelCommandSlot& slot, uint32_t header, int byteCount, const void* payload);

private:
    static bool buildMidi (KernelCommandSlot& slot, int code, int status, int data1, int data2);

    VKCommandQueue mRealtimeQueue { kRealtimeQueueSlots };
    VKCommandQueue mGuiQueue { kGuiQueueSlots };
    VKCommandQueue mEventQueue { kEventQueueSlots };
};

} // namespace VELTRUM
