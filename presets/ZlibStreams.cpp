#include "presets/ZlibStreams.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace VELTRUM
{
namespace zstream
{
// What identifies a piece's deflated bytes: its own bytes and the bytes before
// it (its dictionary lies in the previous piece), told apart by two checks of
// each (CRC-32 finds every change of up to 32 bits in a row, Adler-32 is
// independent of it) and the lengths.
struct PieceKey
{
    uLong crc = 0, adler = 1;
    size_t length = 0;
    bool last = false;
    bool operator== (const PieceKey& o) const noexcept
    {
        return crc == o.crc && adler == o.adler && length == o.length && last == o.last;
    }
};

struct DeflateMemo::Entries
{
    struct Entry
    {
        PieceKey key, before;
        std::vector<uint8_t> output;
    };
    std::mutex lock;
    std::vector<Entry> pieces; // by piece number in the stream
};

DeflateMemo::DeflateMemo() : mEntries (std::make_unique<Entries>()) {}
DeflateMemo::~DeflateMemo() = default;

namespace
{
// A zlib stream at level 9 (memory level 8, default strategy, 15-bit window)
// whose deflate data is made in 128 KiB pieces on several threads at once. A
// 38.5 MB project image takes level 9 about half a second on one core;
// mostly-zero data keeps deflate's matcher walking long hash chains. Each piece
// is primed with the 32 KiB of input before it, so it may refer back exactly as
// a serial compressor could, and ends on a byte boundary with an empty stored
// block (a sync flush); the last one ends the stream. The pieces depend only on
// the input's bytes, so the same input always gives the same stream, and input
// that fits in one piece gives exactly the bytes of a plain zlib compressor.
// With a memo, a piece whose bytes and predecessor are those of the same piece
// of the memo's last stream takes its deflated bytes from there.
class ParallelDeflatingStream : public juce::OutputStream
{
public:
    static constexpr size_t kPieceBytes = 1 << 17;
    static constexpr size_t kDictionaryBytes = 32768;
    // Full pieces wait until this many are pending, so that they go out together.
    static constexpr size_t kPiecesPerBatch = 128;

    explicit ParallelDeflatingStream (juce::OutputStream& dest) : mDest (dest)
    {
        const uint8_t header[2] = { 0x78, 0xda }; // deflate, 32 KiB window, level 9, no dictionary
        mOk = mDest.write (header, 2);
    }

    ~ParallelDeflatingStream() override { finish(); }

    void useMemo (DeflateMemo::Entries& memo)
    {
        if (mTotalIn == 0)
            mMemo = &memo;
    }

    void flush() override { finish(); }
    juce::int64 getPosition() override { return (juce::int64) mTotalIn; }
    bool setPosition (juce::int64) override { return false; }

    bool write (const void* data, size_t size) override
    {
        if (mFinished)
            return false;
        auto* bytes = static_cast<const uint8_t*> (data);
        mTotalIn += size;
        // Small writes gather into a batch of pieces. A large one first
        // completes the pending piece; its whole pieces then go straight from
        // the caller's buffer, without a copy.
        if (! mPending.empty() || size < kPieceBytes)
        {
            const size_t room = size >= kPieceBytes ? kPieceBytes - mPending.size() % kPieceBytes
                                                    : kPiecesPerBatch * kPieceBytes - mPending.size();
            const size_t take = std::min (size, room);
            mPending.insert (mPending.end(), bytes, bytes + take);
            bytes += take;
            size -= take;
            if (mPending.size() % kPieceBytes == 0 && (size > 0 || mPending.size() == kPiecesPerBatch * kPieceBytes))
                compressPending (false);
        }
        if (size >= kPieceBytes)
        {
            const size_t whole = size / kPieceBytes;
            compressPieces (bytes, whole * kPieceBytes, false);
            bytes += whole * kPieceBytes;
            size -= whole * kPieceBytes;
        }
        mPending.insert (mPending.end(), bytes, bytes + size);
        return mOk;
    }

private:
    struct Piece
    {
        const uint8_t* input = nullptr;
        const uint8_t* dictionary = nullptr; // the kDictionaryBytes before input, or null
        PieceKey key;
        const std::vector<uint8_t>* remembered = nullptr; // the memo's bytes for it, when they fit
        std::vector<uint8_t> output;
        bool ok = false;
    };

    // One compressor per thread, reset for every piece.
    struct Deflater
    {
        Deflater() { ok = deflateInit2 (&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK; }
        ~Deflater()
        {
            if (ok)
                deflateEnd (&z);
        }
        z_stream z {};
        bool ok = false;
    };

    static void deflatePiece (Deflater& deflater, Piece& piece)
    {
        auto& z = deflater.z;
        if (! deflater.ok || deflateReset (&z) != Z_OK)
            return;
        if (piece.dictionary != nullptr && deflateSetDictionary (&z, piece.dictionary, (uInt) kDictionaryBytes) != Z_OK)
            return;
        piece.output.resize (deflateBound (&z, (uLong) piece.key.length) + 16);
        z.next_in = const_cast<Bytef*> (piece.input);
        z.avail_in = (uInt) piece.key.length;
        z.next_out = piece.output.data();
        z.avail_out = (uInt) piece.output.size();
        const int result = deflate (&z, piece.key.last ? Z_FINISH : Z_SYNC_FLUSH);
        piece.ok = (piece.key.last ? result == Z_STREAM_END : result == Z_OK) && z.avail_in == 0 && z.avail_out > 0;
        piece.output.resize (piece.output.size() - z.avail_out);
    }

    // Calls job (index, the thread's compressor or null) for every index below count,
    // spread over this thread and up to kMaxHelperThreads others.
    template <typename Job>
    static void runOnThreads (size_t count, Job&& job)
    {
        std::atomic<size_t> next { 0 };
        auto work = [&]
        {
            std::unique_ptr<Deflater> deflater; // made by the first job that needs one
            for (size_t i = next++; i < count; i = next++)
                job (i, deflater);
        };
        const size_t helpers = count > 0 ? std::min<size_t> (count - 1, kMaxHelperThreads) : 0;
        std::vector<std::thread> threads;
        threads.reserve (helpers);
        for (size_t i = 0; i < helpers; ++i)
            threads.emplace_back (work);
        work();
        for (auto& t : threads)
            t.join();
    }

    // Compresses [input, input + length) as pieces; with last, the final piece
    // (possibly empty) ends the stream.
    void compressPieces (const uint8_t* input, size_t length, bool last)
    {
        if (length == 0 && ! last)
            return;
        std::vector<Piece> pieces;
        size_t offset = 0;
        do
        {
            Piece piece;
            piece.input = input + offset;
            piece.key.length = std::min (kPieceBytes, length - offset);
            piece.dictionary = offset > 0 ? input + offset - kDictionaryBytes
                                          : (mHasDictionary ? mDictionary.data() : nullptr);
            offset += piece.key.length;
            pieces.push_back (std::move (piece));
        } while (offset < length);
        pieces.back().key.last = last;

        std::unique_lock<std::mutex> memoLock;
        if (mMemo != nullptr)
            memoLock = std::unique_lock<std::mutex> (mMemo->lock);
        // The checks first (the stream needs Adler-32 anyway), then deflate
        // what the memo does not hold.
        const size_t firstPiece = mPiecesDone;
        const PieceKey before = mLastKey;
        runOnThreads (pieces.size(), [&pieces] (size_t i, std::unique_ptr<Deflater>&) {
            auto& key = pieces[i].key;
            key.crc = crc32_z (0, pieces[i].input, key.length);
            key.adler = adler32_z (1, pieces[i].input, key.length);
        });
        for (size_t i = 0; mMemo != nullptr && i < pieces.size() && firstPiece + i < mMemo->pieces.size(); ++i)
        {
            const auto& entry = mMemo->pieces[firstPiece + i];
            if (entry.key == pieces[i].key && entry.before == (i > 0 ? pieces[i - 1].key : before))
            {
                pieces[i].remembered = &entry.output;
                pieces[i].ok = true;
            }
        }
        runOnThreads (pieces.size(), [&pieces] (size_t i, std::unique_ptr<Deflater>& deflater) {
            if (pieces[i].remembered != nullptr)
                return;
            if (deflater == nullptr)
                deflater = std::make_unique<Deflater>();
            deflatePiece (*deflater, pieces[i]);
        });

        for (size_t i = 0; i < pieces.size(); ++i)
        {
            auto& piece = pieces[i];
            const auto& bytes = piece.remembered != nullptr ? *piece.remembered : piece.output;
            mOk = mOk && piece.ok && mDest.write (bytes.data(), bytes.size());
            mAdler = adler32_combine (mAdler, piece.key.adler, (z_off_t) piece.key.length);
            if (mMemo != nullptr && piece.ok)
            {
                auto& entries = mMemo->pieces;
                if (entries.size() <= firstPiece + i)
                    entries.resize (firstPiece + i + 1);
                auto& entry = entries[firstPiece + i];
                entry.before = i > 0 ? pieces[i - 1].key : before;
                if (piece.remembered == nullptr)
                    entry.output = std::move (piece.output);
                entry.key = piece.key;
            }
        }
        mPiecesDone += pieces.size();
        mLastKey = pieces.back().key;
        if (last && mMemo != nullptr && mMemo->pieces.size() > mPiecesDone)
            mMemo->pieces.resize (mPiecesDone);
        if (length >= kDictionaryBytes)
        {
            std::memcpy (mDictionary.data(), input + length - kDictionaryBytes, kDictionaryBytes);
            mHasDictionary = true;
        }
    }

    void compressPending (bool last)
    {
        compressPieces (mPending.data(), mPending.size(), last);
        mPending.clear();
    }

    void finish()
    {
        if (mFinished)
            return;
        mFinished = true;
        compressPending (true);
        const uint8_t check[4] = { (uint8_t) (mAdler >> 24), (uint8_t) (mAdler >> 16), (uint8_t) (mAdler >> 8),
                                   (uint8_t) mAdler };
        mOk = mOk && mDest.write (check, 4);
        mDest.flush();
    }

    static constexpr size_t kMaxHelperThreads = 7;

    juce::OutputStream& mDest;
    DeflateMemo::Entries* mMemo = nullptr;
    std::vector<uint8_t> mPending;
    std::array<uint8_t, kDictionaryBytes> mDictionary {};
    bool mHasDictionary = false;
    size_t mPiecesDone = 0;
    PieceKey mLastKey;  // of the piece before the next one (length 0: none)
    uLong mAdler = 1;
    size_t mTotalIn = 0;
    bool mOk = true, mFinished = false;
};
} // namespace

void useMemo (juce::OutputStream& compressor, DeflateMemo& memo)
{
    if (auto* stream = dynamic_cast<ParallelDeflatingStream*> (&compressor))
        stream->useMemo (*memo.mEntries);
}

std::unique_ptr<juce::OutputStream> makeCompressor (juce::OutputStream& dest)
{
    return std::make_unique<ParallelDeflatingStream> (dest);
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
    auto* history = mState->history.data();
    // First what a step back left to give again.
    while (mPosition < mHighPosition && given < maxBytesToRead)
    {
        const auto at = (size_t) (mPosition % kHistoryBytes);
        const auto n = (int) juce::jmin<int64_t> (mHighPosition - mPosition, kHistoryBytes - (int64_t) at,
                                                  maxBytesToRead - given);
        std::memcpy (dest + given, history + at, (size_t) n);
        given += n;
        mPosition += n;
    }
    if (given < maxBytesToRead && ! mStreamEnded)
    {
        const int fresh = inflateInto (dest + given, maxBytesToRead - given);
        // Only the newest kHistoryBytes can ever be given again.
        const int kept = juce::jmin (fresh, kHistoryBytes);
        for (int done = 0; done < kept;)
        {
            const auto position = mHighPosition + fresh - kept + done;
            const auto at = (size_t) (position % kHistoryBytes);
            const int n = juce::jmin (kept - done, kHistoryBytes - (int) at);
            std::memcpy (history + at, dest + given + fresh - kept + done, (size_t) n);
            done += n;
        }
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
