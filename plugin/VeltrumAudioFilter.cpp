/*
 * Runs the kernel inside a host's audio processor. The kernel renders in fixed blocks of
 * kBlockSize while the host may ask for any number of samples, so processBlock() keeps the surplus
 * of the last kernel block and plays it first on the next call. MIDI is handed over in windows
 * matching those blocks, before the block it belongs to is rendered. initialise() has to create
 * the kernel first; until then the output is silent and MIDI and transport calls do nothing. A
 * folder finder is shared by the instances in the process and lives from the first to the last.
 */
#include "plugin/VeltrumAudioFilter.h"

#include "engine/runtime/KernelGlobals.h"
#include "platform/Platform.h"
#include "plugin/KRMProcessWide.h"
#include "presets/VeltrumFindFolder.h"

#include <algorithm>
#include <cstring>

namespace VELTRUM
{
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

namespace
{
int sInstanceCount = 0; // guarded by processWideLock()
} // namespace

std::mutex& processWideLock()
{
    // A local static is created on first use, even when several threads arrive together, so it
    // does not depend on the start-up order of other globals.
    static std::mutex lock;
    return lock;
}

int VeltrumAudioFilter::getInstanceCount()
{
    std::lock_guard<std::mutex> lock (processWideLock());
    return sInstanceCount;
}

//==============================================================================
VeltrumAudioFilter::VeltrumAudioFilter (const BusesProperties& buses, int numParameters)
    : juce::AudioProcessor (buses), mNumParameters (numParameters)
{
    {
        std::lock_guard<std::mutex> lock (processWideLock());
        // The number is the count of live instances including this one: with two alive, the next
        // gets 3. Counting and creating the shared finder happen under one lock, so a second
        // instance cannot pass before the finder exists.
        mInstanceNumber = ++sInstanceCount;
        if (sInstanceCount == 1)
            VeltrumFindFolder::createInstance();
    }
    resetPositionInfo (120.0);
    mCarry = 0;
}

VeltrumAudioFilter::~VeltrumAudioFilter()
{
    if (mKernel != nullptr)
    {
        mKernel->shutdown();
        mKernel.reset();
    }
    // Needs the shared finder for its path, so it must come before the deletion below.
    mMidiManager.saveMapping (VeltrumFindFolder::getInstance()->getMidiPrefsFile());

    std::lock_guard<std::mutex> lock (processWideLock());
    // Tested before the decrement, so 1 means this is the last instance. The lock is held over
    // both steps, which keeps a new instance from starting in between.
    if (sInstanceCount == 1)
        VeltrumFindFolder::deleteInstance();
    --sInstanceCount;
}

void VeltrumAudioFilter::resetPositionInfo (double bpm)
{
    mPositionInfo = {};
    mPositionInfo.setBpm (bpm);
    mPositionInfo.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
    mPositionInfo.setTimeInSeconds (0.0);
    mPositionInfo.setTimeInSamples (0);
    mPositionInfo.setPpqPosition (0.0);
    mPositionInfo.setPpqPositionOfLastBarStart (0.0);
    mPositionInfo.setEditOriginTime (0.0);
    mPositionInfo.setIsPlaying (false);
    mPositionInfo.setIsRecording (false);
    // Makes updateTransport() take the next host position even if it equals these defaults.
    mHavePosition = false;
}

//==============================================================================
bool VeltrumAudioFilter::initialise()
{
    if (! mMidiManager.loadMapping (VeltrumFindFolder::getInstance()->getMidiPrefsFile()))
        loadDefaultMidiMapping();

    mKernel = createKernel();
    // The failure is passed to the caller, and the other methods test the pointer before using the
    // kernel.
    if (mKernel == nullptr)
        return false;

    // The kernel's effect memory is committed while the subclass goes on
    // with its own set-up; it calls finishInit() at the end of it.
    mKernel->beginInit();
    return true;
}

void VeltrumAudioFilter::onEditorDeleted()
{
    if (mKernel != nullptr)
        mKernel->setEditorOpen (false);
}

void VeltrumAudioFilter::prepareToPlay (double sampleRate, int estimatedBlockSize)
{
    // The channel layout stays as it is (the framework's play-config call would
    // switch off every bus but the first); only rate and block size are kept.
    setRateAndBufferSizeDetails (sampleRate, estimatedBlockSize);
    if (mKernel != nullptr)
        mKernel->setSampleRate (sampleRate);
    // An empty text means there is nothing to report. Otherwise the reason is only logged and
    // preparation goes on.
    if (const char* refusal = sampleRateRefusal (sampleRate); refusal[0] != '\0')
        juce::Logger::writeToLog ("At " + juce::String (sampleRate, 1) + " Hz " + refusal);
    // Drops samples rendered before this call, perhaps at another rate.
    mCarry = 0;
}

//==============================================================================
void VeltrumAudioFilter::dispatchMidiWindow (const juce::MidiBuffer& midi, int start, int end)
{
    // Pad releases held back from the last kernel block go first.
    flushPendingNoteOffs (start);
    // Handles events from start up to but not including end. An event exactly at end is left for
    // the next window, so adjoining windows deliver each event once and in order.
    for (auto it = midi.findNextSamplePosition (start); it != midi.cend(); ++it)
    {
        const auto message = *it;
        if (message.samplePosition >= end)
            break;
        handleMidiEvent (message, message.samplePosition, start);
    }
}

void VeltrumAudioFilter::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedNoDenormals noDenormals; // FTZ and DAZ while we render

    const auto t0 = platform::highResolutionTicks();
    const int n = buffer.getNumSamples();
    // The smallest of the three counts, so neither the host's buffer nor the fixed kernel arrays
    // are overrun.
    const int C = std::min ({ getTotalNumOutputChannels(), buffer.getNumChannels(), (int) kMaxOutputs });

    if (n > 0 && mKernel != nullptr)
    {
        int remaining = n;
        bool render = true;
        int out = 0;

        // Surplus from the previous call goes out first. If it covers the whole request, no kernel
        // block is rendered: with 28 samples left and 20 wanted, 20 are copied and 8 remain.
        if (mCarry > 0)
        {
            int take = (int) mCarry;
            if (n > (int) mCarry)
                remaining = n - (int) mCarry;
            else
            {
                render = false;
                take = n;
            }
            // The unplayed samples sit at the end of the carry buffer, so reading starts mCarry
            // samples before its end.
            for (int c = 0; c < C; ++c)
                std::memcpy (buffer.getWritePointer (c), &mCarryBuffer[c][kBlockSize - mCarry], sizeof (float) * (size_t) take);
            out += take;
        }

        if (render)
        {
            // Rounded up to whole blocks. If kBlockSize were 64 and 100 samples were due, 2 blocks
            // would be rendered: 64 samples, then 36 for the host and 28 carried over.
            const int blocks = remaining / kBlockSize + (remaining % kBlockSize != 0 ? 1 : 0);
            // The sound for this stretch is already rendered, so its events go to the kernel ahead
            // of the next block.
            if (out > 0)
                dispatchMidiWindow (midi, 0, out);

            float scratch[kMaxOutputs][kBlockSize];
            // All blocks but the last fit the host's buffer completely; the last is rendered into
            // the carry buffer instead.
            for (int b = 0; b < blocks - 1; ++b)
            {
                dispatchMidiWindow (midi, out, out + kBlockSize);
                mKernel->render (C, &scratch[0][0], kBlockSize);
                for (int c = 0; c < C; ++c)
                    std::memcpy (buffer.getWritePointer (c, out), scratch[c], sizeof (float) * kBlockSize);
                out += kBlockSize;
            }

            dispatchMidiWindow (midi, out, out + kBlockSize);
            std::memset (mCarryBuffer, 0, sizeof (float) * kBlockSize * (size_t) C);
            // Set before the copy below, which uses it to find how many samples still belong to
            // this call. It is 0 when the blocks fit exactly.
            mCarry = (uint32_t) (blocks * kBlockSize - remaining);
            mKernel->render (C, &mCarryBuffer[0][0], kBlockSize);
            for (int c = 0; c < C; ++c)
                std::memcpy (buffer.getWritePointer (c, out), mCarryBuffer[c], sizeof (float) * (size_t) (kBlockSize - (int) mCarry));
        }
        else
        {
            // Nothing is rendered in this call, but its events must still be passed on, since the
            // buffer is cleared below.
            dispatchMidiWindow (midi, 0, n);
            mCarry -= (uint32_t) n;
        }
    }
    else if (n > 0)
    {
        buffer.clear();
    }

    // Input events are consumed, never passed through.
    midi.clear();

    // Counts calls, not samples, so the message goes out once in kActiveSensingPeriod calls. It is
    // added after the clear above, which would otherwise remove it.
    mActiveSensingCounter = (mActiveSensingCounter + 1) % kActiveSensingPeriod;
    if (mActiveSensingCounter == 0)
    {
        const uint8_t activeSensing = 0xFE;
        midi.addEvent (&activeSensing, 1, 0);
    }

    // A block of no samples leaves the load as it was.
    const double sampleRate = getSampleRate();
    if (n > 0 && sampleRate > 0.0)
    {
        const auto t1 = platform::highResolutionTicks();
        const float seconds = (float) platform::ticksToSeconds (t1 - t0);
        // Load is the render time as a percentage of the time the block lasts. For 480 samples at
        // 48000 Hz, 100 blocks pass per second, so 0.0022 s of work is 22 percent. With a previous
        // value of 10 the smoothed result is 8 + 4.4, stored as 12.
        const float blocksPerSecond = (float) (sampleRate / n);
        const float load = 100.0f * seconds * blocksPerSecond;
        mCpuLoad.store ((int) (0.8f * (float) mCpuLoad.load (std::memory_order_relaxed) + 0.2f * load), std::memory_order_relaxed);
    }
}

//==============================================================================
void VeltrumAudioFilter::sendMidiToKernel (const juce::MidiMessageMetadata& message, int)
{
    if (mKernel == nullptr || message.numBytes < 1)
        return;
    const auto* d = message.data;
    const int status = d[0];
    // Short messages are valid; bytes that are not there read as 0.
    const int data1 = message.numBytes > 1 ? d[1] : 0;
    const int data2 = message.numBytes > 2 ? d[2] : 0;

    if (status >= 0x80 && status <= 0x9F)
        mKernel->sendHostMidiToKernel (status, data1, data2);
    else if (status >= 0xE0 && status <= 0xEF)
        mKernel->handleHostPitchWheel (status, data1, data2);
    else if (status >= 0xB0 && status <= 0xBF)
    {
        // All sound off and all notes off release every drum on the
        // message's channel in the kernel.
        if (data1 == 120 || data1 == 123)
            mKernel->sendHostMidiToKernel (status, data1, data2);
        // Controller 123 does both steps, while 120 stops at the kernel message above.
        if (data1 == 123)
            mKernel->handleAllNotesOff();
    }
    else if (status == 0xFA)
    {
        // Start stops whatever is running and plays from position 0. Continue, below, passes -1.0
        // instead of a position.
        mKernel->stop (true);
        mKernel->play (0.0);
    }
    else if (status == 0xFB)
        mKernel->play (-1.0);
    else if (status == 0xFC)
        mKernel->stop (false);
}

void VeltrumAudioFilter::sendMidiToLearn (const juce::MidiMessageMetadata& message)
{
    // Messages for the GUI are dropped while no editor is open.
    if (mKernel == nullptr || message.numBytes < 1 || ! mKernel->isEditorOpen())
        return;
    const auto* d = message.data;
    mKernel->sendMidiToGui (d[0], message.numBytes > 1 ? d[1] : 0, message.numBytes > 2 ? d[2] : 0);
}

int VeltrumAudioFilter::updateTransport()
{
    if (mKernel == nullptr)
        return 0;

    juce::Optional<juce::AudioPlayHead::PositionInfo> position;
    if (auto* playHead = getPlayHead())
        position = playHead->getPosition();

    if (position.hasValue())
    {
        // An unchanged position is skipped, except for the first one after a reset.
        if (! (mHavePosition && *position == mPositionInfo))
        {
            const double q = position->getPpqPosition().orFallback (0.0);
            const bool playing = position->getIsPlaying();
            // Only a change of the playing state starts or stops the kernel. Going from stopped to
            // playing at 8.0 calls play (8.0); a later 8.5 while still playing only updates the
            // position. The comparison needs the old state, so it must come before the new one is
            // stored.
            if (playing && ! mPositionInfo.getIsPlaying())
                mKernel->play (q);
            else if (! playing && mPositionInfo.getIsPlaying())
                mKernel->stop (false);

            mPositionInfo = *position;
            mHavePosition = true;
            mKernel->setHostPosition (q);
        }
    }
    else
    {
        // Without a host position the stored state becomes stopped at the kernel's own tempo. A
        // host that later reports playing is then seen as a fresh start.
        resetPositionInfo ((double) mKernel->getTempo());
    }

    // Runs on each call, also for an unchanged position. If the host gives no tempo, the kernel
    // gets its own value back.
    mKernel->setTempo ((float) mPositionInfo.getBpm().orFallback ((double) mKernel->getTempo()));
    return 0;
}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE

} // namespace VELTRUM
