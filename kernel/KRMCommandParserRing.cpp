// The parsed-command ring: the parser's words (pending until their command is
// whole) and the voice allocator's commands wait there for the executor, which
// empties it after the output stage.
#include "kernel/KRMCommandParser.h"

namespace VELTRUM
{
// Stores the word as pending: popCommandWord tests mRingCommitted alone, so the word stays out of
// its reach until commitCommandRing counts it in.
int KRMCommandParser::pushCommandWord (int32_t word) noexcept
{
    if (mRingFree <= 0)
        return -1;
    mRingCells[mRingWriteIndex] = word;
    mRingWriteIndex = (mRingWriteIndex + 1) & kRingMask;
    --mRingFree;
    ++mRingPending;
    return 0;
}

int KRMCommandParser::writeCommandRing (const int32_t* words, int n) noexcept
{
    // Checking room for the whole batch first makes the write all or nothing: with 3 free cells
    // and n = 4, no word is stored.
    if (n < 0 || mRingFree < n)
        return -1;
    for (int i = 0; i < n; ++i)
        pushCommandWord (words[i]);
    return 0;
}

int KRMCommandParser::popCommandWord (int32_t& out) noexcept
{
    if (mRingCommitted <= 0)
    {
        out = 0;
        return -1;
    }
    out = mRingCells[mRingReadIndex];
    mRingReadIndex = (mRingReadIndex + 1) & kRingMask;
    ++mRingFree;
    --mRingCommitted;
    return 0;
}

int KRMCommandParser::readCommandRing (int32_t* out, int n) noexcept
{
    int read = 0;
    for (; read < n; ++read)
        if (popCommandWord (out[read]) != 0)
            break;
    for (int i = read; i < n; ++i)
        out[i] = 0;
    return read;
}

void KRMCommandParser::commitCommandRing() noexcept
{
    mRingCommittedWriteIndex = mRingWriteIndex;
    mRingCommitted += mRingPending;
    mRingPending = 0;
}

// The commit covers every pending word, not just these n, so no half-parsed command may be pending
// when this is called.
bool KRMCommandParser::writeVoiceCommand (const int32_t* words, int n) noexcept
{
    if (writeCommandRing (words, n) != 0)
        return false;
    commitCommandRing();
    return true;
}

void KRMCommandParser::rollBackCommandRing() noexcept
{
    // The cells themselves need no clearing: moving the index back lets the next push overwrite
    // them, and committed words stay untouched.
    mRingWriteIndex = mRingCommittedWriteIndex;
    mRingFree += mRingPending;
    mRingPending = 0;
}

} // namespace VELTRUM
