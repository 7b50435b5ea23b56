#include "presets/ZlibStreams.h"

#include <zlib.h>

#include <vector>

namespace VELTRUM
{
namespace zstream
{
std::unique_ptr<juce::OutputStream> makeCompressor (juce::OutputStream& dest)
{
    // Window bits 0 is the framework's zlib form with a 15-bit window.
    return std::make_unique<juce::GZIPCompressorOutputStream> (dest, 9, 0);
}

struct InflatingInputStream::State
{
    z_stream z {};
    bool initialised = false;
    std::vector<unsigned char> input = std::vector<unsigned char> (16384);
    // The last bytes handed out, indexed by position modulo its size.
    std::vector<uint8_t> history = std::vector<uint8_t> ((size_t) InflatingInputStream::kHistoryBytes);
};

InflatingInputStream::InflatingInputStream (juce::InputStream& source, int64_t maxOutputBytes)
    : mSource (source), mState (std::make_unique<State>()), mMaxOutput (maxOutputBytes)
{
    mState->initialised = inflateInit (&mState->z) == Z_OK;
    if (! mState->initialised)
        fail ("the decompressor could not be set up");
}

InflatingInputStream::~InflatingInputStream()
{
    if (mState->initialised)
        inflateEnd (&mState->z);
}

void InflatingInputStream::fail (const juce::String& why)
{
    mError = true;
    mStreamEnded = true;
    if (mErrorText.isEmpty())
        mErrorText = why;
}

bool InflatingInputStream::isExhausted() { return mStreamEnded && mPosition == mHighPosition; }

int InflatingInputStream::read (void* destBuffer, int maxBytesToRead)
{
    if (maxBytesToRead <= 0)
        return 0;
    auto* dest = static_cast<uint8_t*> (destBuffer);
    int given = 0;
    // First what a step back left to give again.
    while (mPosition < mHighPosition && given < maxBytesToRead)
        dest[given++] = mState->history[(size_t) (mPosition++ % kHistoryBytes)];
    if (given < maxBytesToRead && ! mStreamEnded)
    {
        const int fresh = inflateInto (dest + given, maxBytesToRead - given);
        for (int i = 0; i < fresh; ++i)
            mState->history[(size_t) ((mHighPosition + i) % kHistoryBytes)] = dest[given + i];
        mHighPosition += fresh;
        mPosition = mHighPosition;
        given += fresh;
    }
    return given;
}

int InflatingInputStream::inflateInto (uint8_t* dest, int maxBytesToRead)
{
    if (mHighPosition + maxBytesToRead > mMaxOutput)
        maxBytesToRead = (int) (mMaxOutput - mHighPosition);
    if (maxBytesToRead <= 0)
    {
        // At the limit the stream may still end (its last block and check
        // give no bytes); only a byte beyond it makes the data too large.
        uint8_t probe = 0;
        if (inflateSome (&probe, 1) > 0)
            fail ("the compressed data is larger than this kind of preset can hold");
        return 0;
    }
    return inflateSome (dest, maxBytesToRead);
}

int InflatingInputStream::inflateSome (uint8_t* dest, int maxBytesToRead)
{
    auto& z = mState->z;
    z.next_out = dest;
    z.avail_out = (uInt) maxBytesToRead;
    while (z.avail_out > 0 && ! mStreamEnded)
    {
        if (z.avail_in == 0)
        {
            const int got = mSource.read (mState->input.data(), (int) mState->input.size());
            if (got <= 0)
            {
                fail ("the compressed data ends early");
                break;
            }
            z.next_in = mState->input.data();
            z.avail_in = (uInt) got;
        }
        const int result = inflate (&z, Z_NO_FLUSH);
        if (result == Z_STREAM_END)
        {
            mStreamEnded = true;
            // The source was read ahead; give back what belongs to the next item.
            if (z.avail_in > 0 && ! mSource.setPosition (mSource.getPosition() - (int64_t) z.avail_in))
                fail ("the data after the compressed data cannot be reached again");
            z.avail_in = 0;
        }
        else if (result != Z_OK && ! (result == Z_BUF_ERROR && z.avail_in == 0))
        {
            fail ("the compressed data is damaged");
        }
    }
    return maxBytesToRead - (int) z.avail_out;
}

void InflatingInputStream::skipToEnd()
{
    char scratch[4096];
    while (! mStreamEnded)
        if (read (scratch, sizeof (scratch)) <= 0)
            break;
}

bool InflatingInputStream::setPosition (juce::int64 newPosition)
{
    // Back over what is still in the history, or forward by reading.
    if (newPosition < mPosition)
    {
        if (newPosition < 0 || mHighPosition - newPosition > kHistoryBytes)
            return false;
        mPosition = newPosition;
        return true;
    }
    char scratch[4096];
    while (mPosition < newPosition)
        if (read (scratch, (int) juce::jmin<int64_t> (sizeof (scratch), newPosition - mPosition)) <= 0)
            break;
    return mPosition == newPosition;
}

} // namespace zstream
} // namespace VELTRUM
