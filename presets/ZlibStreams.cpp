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

bool InflatingInputStream::isExhausted() { return mStreamEnded; }

int InflatingInputStream::read (void* destBuffer, int maxBytesToRead)
{
    if (mStreamEnded || maxBytesToRead <= 0)
        return 0;
    if (mPosition + maxBytesToRead > mMaxOutput)
        maxBytesToRead = (int) (mMaxOutput - mPosition);
    if (maxBytesToRead <= 0)
    {
        fail ("the compressed data is larger than this kind of preset can hold");
        return 0;
    }

    auto& z = mState->z;
    z.next_out = static_cast<Bytef*> (destBuffer);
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
            // The source read ahead; give back what belongs to the next item.
            if (z.avail_in > 0)
                mSource.setPosition (mSource.getPosition() - (int64_t) z.avail_in);
            z.avail_in = 0;
        }
        else if (result != Z_OK && result != Z_BUF_ERROR)
        {
            fail ("the compressed data is damaged");
        }
        else if (result == Z_BUF_ERROR && z.avail_in > 0)
        {
            fail ("the compressed data is damaged");
        }
    }
    const int produced = maxBytesToRead - (int) z.avail_out;
    mPosition += produced;
    return produced;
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
    // Only forward: the data already handed out is gone.
    if (newPosition < mPosition)
        return false;
    char scratch[4096];
    while (mPosition < newPosition && ! mStreamEnded)
        if (read (scratch, (int) juce::jmin<int64_t> (sizeof (scratch), newPosition - mPosition)) <= 0)
            break;
    return mPosition == newPosition;
}

} // namespace zstream
} // namespace VELTRUM
