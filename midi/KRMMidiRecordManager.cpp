/*
 * Filters messages on the way into a ring and places them in time on the way out. In a host block
 * prepareBlock comes first, because it sets the block number and offset that pad messages are
 * stamped with; sequencer messages bring their own number, and processRecordedEvents then drains
 * the ring. Without a parameter reader every parameter reads 0, so nothing is recorded.
 */
#include "midi/KRMMidiRecordManager.h"

#include <algorithm>

namespace VELTRUM
{
namespace
{
constexpr int kRecordingHostModes[] = { 3, 4 };

uint32_t pack (int status, int data1, int data2) noexcept
{
    // Note on 0x99 with 60 and 100 packs to 0x643C99; processRecordedEvents unpacks the same
    // layout.
    return (uint32_t) (status & 0xFF) | (uint32_t) (data1 & 0x7F) << 8 | (uint32_t) (data2 & 0x7F) << 16;
}

bool isNote (int status) noexcept
{
    // Dropping the low four bits lets notes of every channel through.
    const int kind = status & 0xF0;
    return kind == 0x80 || kind == 0x90;
}

bool isPadMessage (int status) noexcept
{
    const int kind = status & 0xF0;
    return isNote (status) || kind == 0xA0 || kind == 0xD0;
}
} // namespace

//==============================================================================
bool MidiEventRing::push (int32_t block, uint32_t message) noexcept
{
    if (mFree < 2)
        return false;
    // The 8-bit indices wrap from 255 to 0 by themselves, which fits only while kWords is 256.
    mWords[mWrite++] = (uint32_t) block;
    mWords[mWrite++] = message;
    mFree -= 2;
    return true;
}

bool MidiEventRing::pop (int32_t& block, uint32_t& message) noexcept
{
    if (mFree > kCapacity - 2)
        return false;
    block = (int32_t) mWords[mRead++];
    message = mWords[mRead++];
    mFree += 2;
    return true;
}

//==============================================================================
bool KRMMidiRecordManager::inRecordingHostMode() const noexcept
{
    const float mode = parameter (kHostModeParameter);
    return std::any_of (std::begin (kRecordingHostModes), std::end (kRecordingHostModes),
                        [mode] (int m) { return mode == (float) m; });
}

void KRMMidiRecordManager::takePendingOutput() noexcept
{
    // Taking the value and leaving -1 in one step means a choice stored meanwhile by the message
    // thread is not lost.
    const int pending = mPendingOutput.exchange (-1);
    if (pending >= 0)
        mOutput = pending;
}

void KRMMidiRecordManager::prepareBlock (int transportResult, int32_t kernelBlockCounter, int firstSample) noexcept
{
    if (parameter (kSendFromSequencerParameter) == 0.0f && parameter (kSendFromPadsParameter) == 0.0f)
        return;
    mCurrentBlock = kernelBlockCounter;
    mFirstSample = firstSample;
    // Other results leave the flag alone, so it holds from the start until a stop.
    if (transportResult == kTransportStarted)
        mSequencerRunning = true;
    else if (transportResult == kTransportStopped)
        mSequencerRunning = false;
}

void KRMMidiRecordManager::recordPadMessage (int status, int data1, int data2, int sampleInHostBlock) noexcept
{
    if (parameter (kSendFromPadsParameter) == 0.0f || ! isPadMessage (status) || ! inRecordingHostMode())
        return;
    // The blocks of a host block take its messages window by window: a
    // message before the first block's start goes with the first block.
    const int32_t later = sampleInHostBlock > mFirstSample ? (sampleInHostBlock - mFirstSample) / kSamplesPerBlock : 0;
    // With mFirstSample 10, sample 80 gives (80 - 10) / 32 = 2, two blocks after mCurrentBlock;
    // the default of -1 gives 0.
    mRing.push (mCurrentBlock + later, pack (status, data1, data2)); // a full ring drops it
}

void KRMMidiRecordManager::recordSequencerMessage (int status, int note, int velocity, int32_t block) noexcept
{
    takePendingOutput();
    if (parameter (kSendFromSequencerParameter) != 0.0f && mSequencerRunning && inRecordingHostMode())
        mRing.push (block, pack (status, note, velocity));
}

void KRMMidiRecordManager::processRecordedEvents (int32_t startBlock, int firstSample, int numSamples,
                                                  juce::MidiBuffer& output) noexcept
{
    takePendingOutput();
    if (! inRecordingHostMode() || ! (mSequencerRunning || parameter (kSendFromPadsParameter) != 0.0f))
        return;
    int32_t block;
    uint32_t message;
    // Popping comes before the checks, so skipped events leave the ring too.
    while (mRing.pop (block, message))
    {
        const int status = (int) (message & 0xFF);
        if (! isNote (status) || numSamples <= 0)
            continue;
        // A kernel block may start in this host block and end in the next;
        // an event kept from an earlier host block goes first.
        const int64_t at = (int64_t) firstSample + (int64_t) (block - startBlock) * kSamplesPerBlock;
        // With firstSample 10 and startBlock 100, block 103 lands at 10 + 3 * 32 = 106, or at 99
        // if the host block has 100 samples; block 98 gives -54 and goes to 0.
        const int sample = (int) std::clamp<int64_t> (at, 0, numSamples - 1);
        const uint8_t bytes[3] = { (uint8_t) status, (uint8_t) ((message >> 8) & 0x7F),
                                   (uint8_t) ((message >> 16) & 0x7F) };
        output.addEvent (bytes, 3, sample);
    }
}
} // namespace VELTRUM
