/*
 * Passes the processor's calls to the kernel by two routes. Rendering, transport, tempo and direct
 * parameter sets are plain calls on the kernel, while MIDI, GUI events, display text and queued
 * parameters go through its command proxy, which is fetched on each call and may be null. A queued
 * send answers false when it was not taken; host MIDI and queued parameters also count that
 * refusal. Those counters, together with the kernel's own event counts, make up the report that is
 * logged just before the kernel is destroyed.
 */
#include "plugin/KRMKernelAdapter.h"

#include "kernel/AudioKernelProxy.h"
#include "kernel/KRMSoftwareKernel.h"

#include <cstring>

namespace VELTRUM
{
std::unique_ptr<KRMKernelAdapter> KRMKernelAdapter::create()
{
    // The kernel comes as a raw pointer and must go back through KRMSoftwareKernel::destroy, never
    // through delete.
    auto* kernel = KRMSoftwareKernel::create();
    if (kernel == nullptr)
        return nullptr;
    // The constructor is private, so std::make_unique could not reach it.
    return std::unique_ptr<KRMKernelAdapter> (new KRMKernelAdapter (kernel));
}

// Takes over the kernel. It must not be null, since the methods use mKernel without checking it;
// create() sees to that.
KRMKernelAdapter::KRMKernelAdapter (KRMSoftwareKernel* kernel) : mKernel (kernel) {}

KRMKernelAdapter::~KRMKernelAdapter()
{
    // The report reads the kernel's event counters, so it has to be built before destroy.
    const auto report = lostTrafficReport();
    if (report.isNotEmpty())
        juce::Logger::writeToLog (report);
    KRMSoftwareKernel::destroy (mKernel);
}

juce::String KRMKernelAdapter::lostTrafficReport() const
{
    const auto midi = mRefusedHostMidi.load(), parameters = mRefusedParameters.load();
    // Events refused by the reserve, dropped by a full event queue, or still
    // waiting for a flush that will not come.
    const auto events = mKernel->refusedEventCount() + mKernel->droppedEventCount() + (uint32_t) mKernel->reservedEventCount();
    // An empty string tells the destructor to log nothing.
    if (midi == 0 && parameters == 0 && events == 0)
        return {};
    return "Kelvo Ostrovan: the kernel lost " + juce::String (midi) + " host MIDI message(s), " + juce::String (parameters)
           + " parameter change(s) and " + juce::String (events) + " event(s) for the GUI";
}

void KRMKernelAdapter::init() { mKernel->init(); }
void KRMKernelAdapter::beginInit() { mKernel->beginInit(); }
void KRMKernelAdapter::finishInit() { mKernel->finishInit(); }

bool KRMKernelAdapter::loadInstrument (const KernelCommandSlot* slots, int count, const float* values, int valueCount,
                                       SampleBatch* samples) noexcept
{
    // A false result does not stop the load: samples and values still go in, and the caller learns
    // of it only from the return value.
    const bool whole = mKernel->loadInstrument (slots, count);
    // The programs' loads cleared every sample registration: the kit's own
    // samples go in with them, so no block plays one without the other.
    if (samples != nullptr)
        mKernel->installSamples (*samples);
    // The index is the parameter id, so values must hold valueCount floats starting from id 0.
    // With a count of 0 the pointer is not read.
    for (int id = 0; id < valueCount; ++id)
        mKernel->setParameter (id, values[id], false);
    // Nothing has played yet: the first note plays as every later one will.
    if (mBlocks.load (std::memory_order_relaxed) == 0)
        mKernel->settleOutputStage();
    return whole;
}

void KRMKernelAdapter::setSampleRate (double rate)
{
    mKernel->setSampleRate (rate);
    // Uses the rate the kernel reports back, not the one asked for. At 48000 this gives 48000 / 32
    // / 1000 = 1.5 blocks per millisecond.
    mBlocksPerMs.store ((double) mKernel->getSampleRate() / 32.0 / 1000.0, std::memory_order_relaxed);
}

void KRMKernelAdapter::render (int numOutputs, float* outputs, int numSamples)
{
    mKernel->render (0, nullptr, numOutputs, outputs, numSamples);
    // Counts calls, not samples, so it matches mBlocksPerMs only when each call renders 32
    // samples. The first call also ends the settling that loadInstrument does before anything has
    // played.
    mBlocks.fetch_add (1, std::memory_order_relaxed);
}

// The 14-bit wheel as -1..1; the kernel takes it and it is not heard.
void KRMKernelAdapter::handleHostPitchWheel (int, int data1, int data2)
{
    // data2 holds the upper seven bits. 64 and 0 give 8192, hence 0.0; 0 and 0 give -1.0; 127 and
    // 127 give 8191 / 8192, just under 1.0.
    mKernel->pitchWheel ((float) (((data2 & 0x7F) << 7 | (data1 & 0x7F)) - 8192) / 8192.0f);
}

void KRMKernelAdapter::play (double quarterNotePosition) { mKernel->play (quarterNotePosition); }
void KRMKernelAdapter::stop (bool full) { mKernel->stop (full); }
void KRMKernelAdapter::setHostPosition (double quarterNotePosition) { mKernel->syncPosition (quarterNotePosition); }
void KRMKernelAdapter::setHostPosition (double quarterNotePosition, double beatsToNextBlock)
{
    mKernel->syncPosition (quarterNotePosition, beatsToNextBlock);
}
void KRMKernelAdapter::setTempo (float bpm) { mKernel->setTempo (bpm); }
float KRMKernelAdapter::getTempo() const { return mKernel->getTempo(); }

void KRMKernelAdapter::setEditorOpen (bool open)
{
    // Keeps a copy here so that isEditorOpen answers without asking the kernel.
    mEditorOpen.store (open);
    mKernel->setEditorOpen (open);
}

bool KRMKernelAdapter::isEditorOpen() const { return mEditorOpen.load(); }

bool KRMKernelAdapter::sendHostMidiToKernel (int status, int data1, int data2)
{
    auto* proxy = mKernel->getProxy();
    if (proxy != nullptr && proxy->sendHostMidiToKernel (status, data1, data2))
        return true;
    // Reached both without a proxy and when the proxy refuses, so either case shows up in the
    // final report.
    mRefusedHostMidi.fetch_add (1, std::memory_order_relaxed);
    return false;
}

// Unlike host MIDI, a refusal here is not counted; the return value is its only trace. The same
// holds for controller MIDI and the GUI sends below.
bool KRMKernelAdapter::sendSequencerMidiToKernel (int status, int data1, int data2)
{
    auto* proxy = mKernel->getProxy();
    return proxy != nullptr && proxy->sendSequencerMidiToKernel (status, data1, data2);
}

bool KRMKernelAdapter::sendControllerMidiToKernel (int status, int data1, int data2)
{
    auto* proxy = mKernel->getProxy();
    return proxy != nullptr && proxy->sendControllerMidiToKernel (status, data1, data2);
}

void KRMKernelAdapter::recordPadNote (int status, int note, int velocity) { mKernel->recordPadNote (status, note, velocity); }

bool KRMKernelAdapter::isSequencerPlaying() const { return mKernel->isSequencerPlaying(); }

void KRMKernelAdapter::setExternalClock (bool barRestart, bool secondFlag, float tempo)
{
    mKernel->setExternalClockFlags (barRestart, secondFlag);
    mKernel->setExternalClockTempo (tempo);
}

bool KRMKernelAdapter::sendRealtimeCommand (int header)
{
    auto* proxy = mKernel->getProxy();
    // The command is its header alone: zero payload bytes and no pointer.
    return proxy != nullptr && proxy->sendRealtimeCommand (header, 0, nullptr);
}

bool KRMKernelAdapter::sendEventToGui (int header, int byteCount, const void* payload)
{
    auto* proxy = mKernel->getProxy();
    return proxy != nullptr && proxy->sendEventToGui (header, byteCount, payload);
}

bool KRMKernelAdapter::sendShortEventToGui (int a, int b, int c)
{
    auto* proxy = mKernel->getProxy();
    return proxy != nullptr && proxy->sendShortEventToGui (a, b, c);
}

bool KRMKernelAdapter::sendMidiToGui (int status, int data1, int data2)
{
    auto* proxy = mKernel->getProxy();
    return proxy != nullptr && proxy->sendMidiToGui (status, data1, data2);
}

bool KRMKernelAdapter::sendDisplayText (const juce::String& text)
{
    // Command 83/3 with the flags (1, 0, 0, 0), as the controller display takes it.
    auto* proxy = mKernel->getProxy();
    if (proxy == nullptr)
        return false;
    KernelCommandSlot slot;
    const auto* utf8 = text.toRawUTF8();
    // The length is in UTF-8 bytes, not characters, so one accented letter can count as two. If
    // the slot cannot be built, nothing is sent.
    if (! AudioKernelProxy::makeDisplayText (slot, utf8, (int) std::strlen (utf8), true, false, 0, 0))
        return false;
    return proxy->sendGuiCommand (slot);
}

void KRMKernelAdapter::setParameter (int id, float value, bool kernelFlag) { mKernel->setParameter (id, value, kernelFlag); }

bool KRMKernelAdapter::queueParameter (int id, float value, bool notifyGui, bool updateController)
{
    // Command 12 through the GUI queue: flag bit 2 notifies the GUI, bit 0 the
    // controller, bit 3 is handed on to the kernel's setter, bit 4 reports the
    // first change; the host, which sent the value, is not told again.
    auto* proxy = mKernel->getProxy();
    // The proxy takes updateController before notifyGui, the reverse of this method's own order.
    // Both are bools, so the compiler would not notice a swap.
    if (proxy != nullptr && proxy->sendSetParameter (id, value, updateController, false, notifyGui, true, true))
        return true;
    mRefusedParameters.fetch_add (1, std::memory_order_relaxed);
    return false;
}

void KRMKernelAdapter::recordMotionValue (int id, float value) { mKernel->recordMotionValue (id, value); }

bool KRMKernelAdapter::postEvent (uint32_t header, int byteCount, const void* payload)
{
    // Goes to the kernel itself, not through the proxy as sendEventToGui does.
    return mKernel->postEvent (header, byteCount, payload);
}

void KRMKernelAdapter::setHostBlockCount (int count) { mKernel->setHostBlockCount (count); }

} // namespace VELTRUM
