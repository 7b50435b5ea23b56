#include "presets/ZlibStreams.h"

#include "engine/dsp/VectorPath.h"
#include "platform/ParallelJobs.h"
#include "platform/Platform.h"
#include "presets/ZlibAdler.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace VELTRUM
{
namespace zstream
{
// What identifies a piece's deflated bytes: its own bytes (a piece refers to
// nothing before it), told apart by two checks (CRC-32 finds every change of
// up to 32 bits in a row, Adler-32 is independent of it), its length and
// whether it ends the stream.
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
        PieceKey key;
        std::vector<uint8_t> output;
    };
    std::mutex lock;
    std::vector<Entry> pieces; // by piece number in the stream
};

DeflateMemo::DeflateMemo() : mEntries (std::make_unique<Entries>()) {}
DeflateMemo::~DeflateMemo() = default;

size_t DeflateMemo::heldBytes() const
{
    const std::lock_guard<std::mutex> sl (mEntries->lock);
    size_t bytes = mEntries->pieces.capacity() * sizeof (Entries::Entry);
    for (const auto& entry : mEntries->pieces)
        bytes += entry.output.capacity();
    return bytes;
}

namespace
{
using platform::runOnThreads;

// A zlib stream at level 9 (memory level 8, default strategy, 15-bit window)
// whose deflate data is made in 128 KiB pieces on several threads at once. A
// 38.5 MB project image takes level 9 about half a second on one core;
// mostly-zero data keeps deflate's matcher walking long hash chains. Each piece
// refers to nothing before it (on this data that costs about 1.5 % of the
// size) and ends on a byte boundary with an empty stored block (a sync
// flush); the last one ends the stream. So every piece but the last inflates
// to 128 KiB on its own, which lets inflateWhole inflate them on several
// threads. The pieces depend only on the input's bytes, so the same input
// always gives the same stream, and input that fits in one piece gives
// exactly the bytes of a plain zlib compressor. With a memo, a piece whose
// bytes are those of the same piece of the memo's last stream takes its
// deflated bytes from there.
class ParallelDeflatingStream : public juce::OutputStream
{
public:
    // Full pieces wait until this many are pending, so that they go out together.
    static constexpr size_t kPiecesPerBatch = 128;

    ParallelDeflatingStream (juce::OutputStream& dest, size_t pieceBytes) : mDest (dest), mPieceBytes (pieceBytes)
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
        if (! mPending.empty() || size < mPieceBytes)
        {
            const size_t room = size >= mPieceBytes ? mPieceBytes - mPending.size() % mPieceBytes
                                                    : kPiecesPerBatch * mPieceBytes - mPending.size();
            const size_t take = std::min (size, room);
            mPending.insert (mPending.end(), bytes, bytes + take);
            bytes += take;
            size -= take;
            if (mPending.size() % mPieceBytes == 0 && (size > 0 || mPending.size() == kPiecesPerBatch * mPieceBytes))
                compressPending (false);
        }
        if (size >= mPieceBytes)
        {
            const size_t whole = size / mPieceBytes;
            compressPieces (bytes, whole * mPieceBytes, false);
            bytes += whole * mPieceBytes;
            size -= whole * mPieceBytes;
        }
        mPending.insert (mPending.end(), bytes, bytes + size);
        return mOk;
    }

private:
    struct Piece
    {
        const uint8_t* input = nullptr;
        PieceKey key;
        const std::vector<uint8_t>* remembered = nullptr; // the memo's bytes for it, when they fit
        std::vector<uint8_t> output;
        bool ok = false;
    };

    // One compressor per thread, reset for every piece, with room for the
    // worst a piece can deflate to.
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
        std::vector<uint8_t> room;
    };

    static void deflatePiece (Deflater& deflater, Piece& piece)
    {
        auto& z = deflater.z;
        if (! deflater.ok || deflateReset (&z) != Z_OK)
            return;
        auto& room = deflater.room;
        room.resize (deflateBound (&z, (uLong) piece.key.length) + 16);
        z.next_in = const_cast<Bytef*> (piece.input);
        z.avail_in = (uInt) piece.key.length;
        z.next_out = room.data();
        z.avail_out = (uInt) room.size();
        const int result = deflate (&z, piece.key.last ? Z_FINISH : Z_SYNC_FLUSH);
        piece.ok = (piece.key.last ? result == Z_STREAM_END : result == Z_OK) && z.avail_in == 0 && z.avail_out > 0;
        // A piece keeps only its own bytes: a memo holds every piece of a
        // state, and mostly-zero pieces deflate to a few hundred bytes of
        // their 128 KiB worst case.
        piece.output.assign (room.begin(), room.end() - (ptrdiff_t) z.avail_out);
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
            piece.key.length = std::min (mPieceBytes, length - offset);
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
        runOnThreads<Deflater> (pieces.size(), [&pieces] (size_t i, std::unique_ptr<Deflater>&) {
            auto& key = pieces[i].key;
            key.crc = crc32_z (0, pieces[i].input, key.length);
            key.adler = adler32_z (1, pieces[i].input, key.length);
        });
        for (size_t i = 0; mMemo != nullptr && i < pieces.size() && firstPiece + i < mMemo->pieces.size(); ++i)
        {
            const auto& entry = mMemo->pieces[firstPiece + i];
            if (entry.key == pieces[i].key)
            {
                pieces[i].remembered = &entry.output;
                pieces[i].ok = true;
            }
        }
        runOnThreads<Deflater> (pieces.size(), [&pieces] (size_t i, std::unique_ptr<Deflater>& deflater) {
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
                if (piece.remembered == nullptr)
                    entry.output = std::move (piece.output);
                entry.key = piece.key;
            }
        }
        mPiecesDone += pieces.size();
        if (last && mMemo != nullptr && mMemo->pieces.size() > mPiecesDone)
            mMemo->pieces.resize (mPiecesDone);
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


    juce::OutputStream& mDest;
    const size_t mPieceBytes;
    DeflateMemo::Entries* mMemo = nullptr;
    std::vector<uint8_t> mPending;
    size_t mPiecesDone = 0;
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

std::unique_ptr<juce::OutputStream> makeCompressor (juce::OutputStream& dest, size_t pieceBytes)
{
    return std::make_unique<ParallelDeflatingStream> (dest, juce::jmax<size_t> (pieceBytes, 1));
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

//==============================================================================
uint32_t adler32Of (uint32_t adler, const uint8_t* data, size_t n) noexcept
{
    // The path was chosen when the library loaded (KRM_VECTOR_PATH=sse2 keeps
    // SSE2 on any machine; the scalar path has no Adler-32 of its own).
    return vectorPath() == VectorPath::kAvx2 ? adler::runAvx2 (adler, data, n) : adler::runSse2 (adler, data, n);
}

namespace
{
const char* const kTooLarge = "the compressed data is larger than this kind of preset can hold";

// One raw inflater per thread, reset for every piece.
struct Inflater
{
    Inflater() { ok = inflateInit2 (&z, -15) == Z_OK; }
    ~Inflater()
    {
        if (ok)
            inflateEnd (&z);
    }
    z_stream z {};
    bool ok = false;
};

uInt clampToUInt (size_t n) noexcept { return (uInt) std::min<size_t> (n, std::numeric_limits<uInt>::max()); }

bool inflateInOneGo (const uint8_t* source, size_t size, image::ImageBuffer& out, int64_t maxOutput, size_t& consumed,
                     juce::String& error)
{
    z_stream z {};
    out.clear();
    if (inflateInit (&z) != Z_OK)
    {
        error = "the decompressor could not be set up";
        return false;
    }
    z.next_in = const_cast<Bytef*> (source);
    z.avail_in = clampToUInt (size);
    int result = Z_OK;
    while (error.isEmpty())
    {
        if (z.avail_out == 0)
        {
            const size_t used = (size_t) z.total_out;
            if ((int64_t) used >= maxOutput)
            {
                // At the limit the stream may still end (its last block and
                // check give no bytes); only a byte beyond it is too much.
                uint8_t probe = 0;
                z.next_out = &probe;
                z.avail_out = 1;
                result = inflate (&z, Z_NO_FLUSH);
                if (z.avail_out == 0)
                {
                    error = kTooLarge;
                    break;
                }
            }
            else
            {
                out.resize ((size_t) std::min<int64_t> (maxOutput, (int64_t) std::max<size_t> (2 * used, 1 << 20)));
                z.next_out = out.data() + used;
                z.avail_out = clampToUInt (out.size() - used);
                continue;
            }
        }
        else
        {
            result = inflate (&z, Z_NO_FLUSH);
        }
        if (result == Z_STREAM_END)
            break;
        if (result == Z_BUF_ERROR && z.avail_in == 0)
            error = "the compressed data ends early";
        else if (result != Z_OK && result != Z_BUF_ERROR)
            error = "the compressed data is damaged";
    }
    const auto produced = std::min<size_t> ((size_t) z.total_out, out.size());
    out.resize (produced);
    consumed = size - z.avail_in;
    inflateEnd (&z);
    return error.isEmpty();
}

struct PieceResult
{
    bool ok = false;
    size_t produced = 0, end = 0;
    uLong adler = 1;
};

// Where the pieces of a stream from makeCompressor start in source (after
// the stream's two header bytes). False when the stream is not made of such
// pieces, or of too few to share out.
bool findPieces (const uint8_t* source, size_t size, int64_t maxOutput, std::vector<size_t>& starts)
{
    constexpr size_t kPiece = kWrittenPieceBytes;
    if (size < 6 || (source[0] & 0x0f) != Z_DEFLATED || (source[0] >> 4) > 7 || ((source[0] << 8) | source[1]) % 31 != 0
        || (source[1] & 0x20) != 0)
        return false;
    // A piece ends with an empty stored block, whose length words are 00 00 FF FF
    // (the same bytes may also stand inside a piece: such a split fails its check).
    starts.assign (1, 2);
    for (size_t i = 2; i + 4 <= size; ++i)
        if (source[i] == 0 && source[i + 1] == 0 && source[i + 2] == 0xff && source[i + 3] == 0xff)
        {
            starts.push_back (i + 4);
            if ((int64_t) (starts.size() - 1) * (int64_t) kPiece > maxOutput)
                return false; // the limit is the one-go reader's to find
        }
    return starts.size() >= 3;
}

// Inflates piece k (of starts.size()) into dest, which has room for a whole
// piece, and checks that it is one: r.ok, with its length, its Adler-32 and,
// for the last piece, where the stream's check follows.
void inflatePiece (Inflater& inflater, const uint8_t* source, size_t size, const std::vector<size_t>& starts,
                   size_t k, uint8_t* dest, PieceResult& r)
{
    constexpr size_t kPiece = kWrittenPieceBytes;
    auto& z = inflater.z;
    r = {};
    if (! inflater.ok || inflateReset (&z) != Z_OK)
        return;
    const bool last = k + 1 == starts.size();
    const size_t inputEnd = last ? size : starts[k + 1];
    z.next_in = const_cast<Bytef*> (source + starts[k]);
    z.avail_in = clampToUInt (inputEnd - starts[k]);
    z.next_out = dest;
    z.avail_out = (uInt) kPiece;
    // Block by block, so that the inflater tells when it stopped at a
    // block boundary. Once the piece is full, what is left may only close
    // it (its end-of-block code and stored-block words): not one byte
    // may come out of that.
    uint8_t probe = 0;
    int result = Z_OK;
    while (result == Z_OK && z.avail_in > 0)
    {
        if (z.avail_out == 0)
        {
            if (z.next_out == &probe + 1)
                return;
            z.next_out = &probe;
            z.avail_out = 1;
        }
        result = inflate (&z, Z_BLOCK);
    }
    if (z.next_out == &probe + 1)
        return;
    r.produced = (size_t) z.total_out;
    if (last)
    {
        r.ok = result == Z_STREAM_END;
        r.end = inputEnd - z.avail_in;
    }
    else
    {
        // A whole piece, the stream not ended, stopped at a block boundary
        // on a byte boundary with all its input used.
        r.ok = result == Z_OK && r.produced == kPiece && z.avail_in == 0 && (z.data_type & 128) != 0
               && (z.data_type & (64 | 7)) == 0;
    }
    if (r.ok)
        r.adler = adler32Of (1, dest, r.produced);
}

// The first count bytes of piece k into dest, the rest of count cleared when
// the piece has fewer: what the piece before it reads past its own end. Not
// checked here: the piece's own inflate checks it.
void inflatePiecePrefix (Inflater& inflater, const uint8_t* source, size_t size, const std::vector<size_t>& starts,
                         size_t k, uint8_t* dest, size_t count)
{
    auto& z = inflater.z;
    size_t produced = 0;
    if (inflater.ok && inflateReset (&z) == Z_OK)
    {
        const size_t inputEnd = k + 1 == starts.size() ? size : starts[k + 1];
        z.next_in = const_cast<Bytef*> (source + starts[k]);
        z.avail_in = clampToUInt (inputEnd - starts[k]);
        z.next_out = dest;
        z.avail_out = (uInt) count;
        while (z.avail_out > 0 && inflate (&z, Z_NO_FLUSH) == Z_OK)
        {
        }
        produced = count - z.avail_out;
    }
    std::memset (dest + produced, 0, count - produced);
}
} // namespace

// What inflateWhole and forEachPiece share of a held stream.
struct PieceReader
{
    static bool isHeld (const HeldPieces& held, size_t k) noexcept { return k >= held.mFirstHeld && k < held.mEndHeld; }

    static void hold (HeldPieces& held, const uint8_t* source, size_t streamBytes, std::vector<size_t>& starts,
                      const std::vector<PieceResult>& results, size_t firstHeld, size_t endHeld, uint64_t total,
                      uint32_t storedAdler)
    {
        held.mSource.assign (source, source + streamBytes);
        held.mStarts.swap (starts);
        held.mAdlers.resize (results.size());
        for (size_t k = 0; k < results.size(); ++k)
            held.mAdlers[k] = (uint32_t) results[k].adler;
        held.mFirstHeld = firstHeld;
        held.mEndHeld = endHeld;
        held.mTotal = total;
        held.mStoredAdler = storedAdler;
    }
};

namespace
{
// The pieces of a stream from makeCompressor, each inflated on its own into
// its place in out, but for those held leaves out. False (out unspecified)
// when the stream is not made of such pieces or one of them does not check
// out: it is then inflated in one go.
bool inflatePieces (const uint8_t* source, size_t size, image::ImageBuffer& out, int64_t maxOutput, size_t& consumed,
                    HeldPieces* held)
{
    constexpr size_t kPiece = kWrittenPieceBytes;
    std::vector<size_t> starts;
    if (! findPieces (source, size, maxOutput, starts))
        return false;
    const size_t n = starts.size();
    out.resize (n * kPiece);
    std::vector<PieceResult> results (n);

    // The first piece alone when the caller may want a range held: it says
    // which from what the stream starts with.
    size_t firstOnThreads = 0, firstHeld = 0, endHeld = 0;
    if (held != nullptr && held->wanted)
    {
        Inflater inflater;
        inflatePiece (inflater, source, size, starts, 0, out.data(), results[0]);
        if (! results[0].ok)
            return false;
        firstOnThreads = 1;
        uint64_t from = 0, to = 0;
        if (held->wanted (out.data(), results[0].produced, from, to) && to > from)
        {
            // Whole pieces only, never the first or the last.
            firstHeld = (size_t) std::max<uint64_t> (1, (from + kPiece - 1) / kPiece);
            endHeld = (size_t) std::min<uint64_t> (n - 1, to / kPiece);
            if (endHeld <= firstHeld)
                firstHeld = endHeld = 0;
        }
    }
    const size_t heldCount = endHeld - firstHeld;
    runOnThreads<Inflater> (n - firstOnThreads - heldCount, [&] (size_t j, std::unique_ptr<Inflater>& inflater) {
        size_t k = firstOnThreads + j;
        if (heldCount > 0 && k >= firstHeld)
            k += heldCount;
        if (inflater == nullptr)
            inflater = std::make_unique<Inflater>();
        inflatePiece (*inflater, source, size, starts, k, out.data() + k * kPiece, results[k]);
    });

    uLong adler = 1;
    for (size_t k = 0; k < n; ++k)
    {
        if (k >= firstHeld && k < endHeld)
            continue;
        if (! results[k].ok)
            return false;
        adler = adler32_combine (adler, results[k].adler, (z_off_t) results[k].produced);
    }
    const size_t end = results.back().end;
    const uint64_t total = (uint64_t) (n - 1) * kPiece + results.back().produced;
    if (end + 4 > size || (int64_t) total > maxOutput)
        return false;
    const uLong stored = ((uLong) source[end] << 24) | ((uLong) source[end + 1] << 16) | ((uLong) source[end + 2] << 8)
                         | (uLong) source[end + 3];
    if (heldCount > 0)
        PieceReader::hold (*held, source, end + 4, starts, results, firstHeld, endHeld, total, (uint32_t) stored);
    else if (stored != adler)
        return false;
    out.resize ((size_t) total);
    consumed = end + 4;
    return true;
}
} // namespace

bool inflateWhole (const uint8_t* source, size_t size, image::ImageBuffer& out, int64_t maxOutputBytes, size_t& consumed,
                   juce::String& error, HeldPieces* held)
{
    consumed = 0;
    error.clear();
    if (held != nullptr)
        held->clear();
    if (source == nullptr || size == 0)
    {
        out.clear();
        error = "the compressed data ends early";
        return false;
    }
    if (inflatePieces (source, size, out, maxOutputBytes, consumed, held))
        return true;
    if (held != nullptr)
        held->clear();
    return inflateInOneGo (source, size, out, maxOutputBytes, consumed, error);
}

//==============================================================================
HeldPieces::HeldPieces() = default;
HeldPieces::~HeldPieces() = default;

void HeldPieces::clear()
{
    std::vector<uint8_t>().swap (mSource);
    mStarts.clear();
    mAdlers.clear();
    mFirstHeld = mEndHeld = 0;
    mTotal = 0;
    mStoredAdler = 1;
}

bool HeldPieces::forEachPiece (const image::ImageBuffer& out, uint64_t from, uint64_t to, size_t lookahead,
                               const std::function<void (uint64_t, const uint8_t*, size_t)>& use,
                               juce::String& error) const
{
    constexpr size_t kPiece = kWrittenPieceBytes;
    error.clear();
    to = std::min<uint64_t> (to, out.size());
    if (to <= from)
        return true;
    if (! holdsAny())
    {
        // All of it lies in out.
        use (from, out.data() + from, (size_t) (to - from));
        return true;
    }
    const size_t n = mStarts.size();
    const size_t first = (size_t) (from / kPiece), last = std::min<size_t> (n - 1, (size_t) ((to - 1) / kPiece));
    if (out.size() != mTotal || first > mFirstHeld || last + 1 < mEndHeld)
    {
        error = "the held pieces were not all taken";
        return false;
    }

    struct Worker
    {
        Inflater inflater;
        uint8_t* buffer = nullptr;
    };
    // One buffer per thread, from pages the system takes back afterwards.
    const size_t jobs = last - first + 1, threads = std::min (jobs, platform::kMaxHelperThreads + 1);
    const size_t stride = (kPiece + lookahead + 4095) & ~(size_t) 4095;
    platform::ScratchPages buffers (threads * stride);
    if (buffers.data() == nullptr)
    {
        error = "no memory to inflate the held pieces into";
        return false;
    }
    std::atomic<size_t> nextBuffer { 0 };
    std::vector<PieceResult> results (n);
    const uint8_t* source = mSource.data();
    const size_t size = mSource.size();
    platform::runOnThreads<Worker> (jobs, [&] (size_t j, std::unique_ptr<Worker>& worker) {
        const size_t k = first + j;
        const bool held = PieceReader::isHeld (*this, k), nextHeld = PieceReader::isHeld (*this, k + 1);
        const size_t count = k + 1 < n ? kPiece : (size_t) (mTotal - (uint64_t) k * kPiece);
        if (! held && ! nextHeld)
        {
            // The piece and what follows it are in out.
            use ((uint64_t) k * kPiece, out.data() + k * kPiece, count);
            return;
        }
        if (worker == nullptr)
        {
            worker = std::make_unique<Worker>();
            worker->buffer = buffers.data() + stride * nextBuffer++;
        }
        uint8_t* bytes = worker->buffer;
        if (held)
        {
            inflatePiece (worker->inflater, source, size, mStarts, k, bytes, results[k]);
            if (! results[k].ok)
                return;
        }
        else
        {
            std::memcpy (bytes, out.data() + k * kPiece, count);
        }
        if (k + 1 < n)
        {
            if (nextHeld)
                inflatePiecePrefix (worker->inflater, source, size, mStarts, k + 1, bytes + count, lookahead);
            else
                std::memcpy (bytes + count, out.data() + (k + 1) * kPiece,
                             (size_t) std::min<uint64_t> (lookahead, mTotal - (uint64_t) (k + 1) * kPiece));
        }
        use ((uint64_t) k * kPiece, bytes, count);
    });

    uLong adler = 1;
    for (size_t k = 0; k < n; ++k)
    {
        const bool held = PieceReader::isHeld (*this, k);
        if (held && ! results[k].ok)
        {
            error = "the compressed data is damaged";
            return false;
        }
        const uLong pieceAdler = held ? results[k].adler : mAdlers[k];
        const size_t produced = k + 1 < n ? kPiece : (size_t) (mTotal - (uint64_t) k * kPiece);
        adler = adler32_combine (adler, pieceAdler, (z_off_t) produced);
    }
    if (adler != mStoredAdler)
    {
        error = "the compressed data does not match its check";
        return false;
    }
    return true;
}

} // namespace zstream
} // namespace VELTRUM
