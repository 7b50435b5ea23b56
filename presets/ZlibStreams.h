// zlib streams (RFC 1950) as the stored files and the host state carry them:
// written at level 9 (memory level 8, window 15, so the stream starts 78 DA),
// and read by a reader that stops exactly at the end of the stream, so that
// whatever follows it in the same source can still be read.
#pragma once

#include "presets/KRMImageBytes.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <vector>

namespace VELTRUM
{
namespace zstream
{
// The compressor's pieces: every one but the last inflates to this many bytes.
constexpr size_t kWrittenPieceBytes = 1 << 17;

// A compressor in front of dest (not owned). flush() ends the stream; the
// destructor ends it when nobody did. Large input is deflated in pieces on
// several threads; the stream is one ordinary zlib stream all the same.
// Pieces of another size than kWrittenPieceBytes suit a stream that is not
// inflated piece by piece: its input is small, so smaller pieces spread it
// over the threads.
std::unique_ptr<juce::OutputStream> makeCompressor (juce::OutputStream& dest, size_t pieceBytes = kWrittenPieceBytes);

// Pieces for the host state's outer layer: the deflated data section it
// carries cannot shrink and moves after an edit, so all of it after the edit
// is deflated again, which these spread over the threads. Only the inner
// image is inflated piece by piece.
constexpr size_t kHostStatePieceBytes = 1 << 14;

// Remembers the deflated pieces of the last stream written with it, so that a
// writer that sends nearly the same data again (the instrument's state, which
// hosts ask for over and over) deflates only the pieces that changed. One
// memo serves one writer; it is safe to use from any thread.
class DeflateMemo
{
public:
    DeflateMemo();
    ~DeflateMemo();
    // The memory the remembered pieces take.
    size_t heldBytes() const;
    struct Entries;

private:
    friend void useMemo (juce::OutputStream&, DeflateMemo&);
    std::unique_ptr<Entries> mEntries;
    JUCE_DECLARE_NON_COPYABLE (DeflateMemo)
};

// Lets a compressor from makeCompressor use the memo, when nothing has been
// written to it yet; any other stream is left alone.
void useMemo (juce::OutputStream& compressor, DeflateMemo& memo);

// Reads one zlib stream from the source (not owned). At the end of the zlib
// stream the source is put back to the first byte after it: files and memory
// seek, and this stream itself can step back over the last 16 KiB it handed
// out, so a zlib stream nested in another one is read exactly too. Damaged
// data ends the stream early and sets hadError; the reader never reads more
// than maxOutputBytes.
class InflatingInputStream : public juce::InputStream
{
public:
    InflatingInputStream (juce::InputStream& source, int64_t maxOutputBytes);
    ~InflatingInputStream() override;

    bool hadError() const noexcept { return mError; }
    const juce::String& getError() const noexcept { return mErrorText; }
    // True once the end of the zlib stream has been reached.
    bool reachedEnd() const noexcept { return mStreamEnded; }
    // Reads (and throws away) the rest of the zlib stream, so the source stands
    // just after it.
    void skipToEnd();

    juce::int64 getTotalLength() override { return -1; }
    bool isExhausted() override;
    // How far back setPosition can step.
    static constexpr int kHistoryBytes = 16384;
    int read (void* destBuffer, int maxBytesToRead) override;
    juce::int64 getPosition() override { return mPosition; }
    bool setPosition (juce::int64 newPosition) override;

private:
    struct State;
    void fail (const juce::String& why);
    int inflateInto (uint8_t* dest, int maxBytes);
    int inflateSome (uint8_t* dest, int maxBytes);

    juce::InputStream& mSource;
    std::unique_ptr<State> mState;
    int64_t mPosition = 0;      // what the reader has been given
    int64_t mHighPosition = 0;  // what has been inflated
    int64_t mMaxOutput;
    bool mStreamEnded = false, mError = false;
    juce::String mErrorText;
};

// Whole pieces of a stream from makeCompressor that inflateWhole leaves out
// of its output, so that a large range the caller reads once (a project's
// pattern store) is never held whole: the caller takes it piece by piece
// with forEachPiece, each piece inflated into a buffer of its thread's own.
// The stream's check needs those pieces too, so until forEachPiece has
// returned true the stream is not known to be sound.
class HeldPieces
{
public:
    HeldPieces();
    ~HeldPieces();

    // Asked once the stream's first piece is out (its first produced bytes):
    // the range [from, to) of the output the caller would rather take piece
    // by piece, or false for none. Only the whole pieces inside it are held.
    std::function<bool (const uint8_t* first, size_t produced, uint64_t& from, uint64_t& to)> wanted;

    // Whether the last inflateWhole held any piece.
    bool holdsAny() const noexcept { return mEndHeld > mFirstHeld; }

    // Hands every piece of out that overlaps [from, to) to use, on several
    // threads and in no order: the piece's offset in the output, its bytes
    // and their count, with the output's next lookahead bytes readable after
    // them (fewer at its end). A held piece is inflated for it; any other is
    // read where inflateWhole put it. Then checks the whole stream. False,
    // with the reason, when a held piece does not inflate as a piece of its
    // own or the stream's check fails: use may have been given such a piece's
    // bytes by then.
    bool forEachPiece (const image::ImageBuffer& out, uint64_t from, uint64_t to, size_t lookahead,
                       const std::function<void (uint64_t offset, const uint8_t* bytes, size_t count)>& use,
                       juce::String& error) const;

    // Holds nothing again (and lets the stream's copy go).
    void clear();

private:
    friend struct PieceReader;
    std::vector<uint8_t> mSource;   // the compressed stream, while pieces are held
    std::vector<size_t> mStarts;    // where each piece starts in it
    std::vector<uint32_t> mAdlers;  // each piece's check; a held piece's is made by forEachPiece
    size_t mFirstHeld = 0, mEndHeld = 0;
    uint64_t mTotal = 0;            // the output's length
    uint32_t mStoredAdler = 1;      // the stream's own check
};

// Inflates one zlib stream that lies whole in memory at source (size bytes,
// which may go on past the stream) into out, at most maxOutputBytes of it. A
// stream made by makeCompressor is inflated piece by piece on several threads
// straight into out; any other, or one whose pieces do not check out, is
// inflated in one go. consumed tells where the stream ended. False, with the
// reason, when the stream is damaged, cut short or larger than the limit: out
// then holds what came out before that. With held, the pieces its wanted
// range covers are left out of out (out keeps its full length; those bytes
// are not written) and the stream's check waits for held's forEachPiece;
// held holds nothing when the stream is not made of such pieces.
bool inflateWhole (const uint8_t* source, size_t size, image::ImageBuffer& out, int64_t maxOutputBytes,
                   size_t& consumed, juce::String& error, HeldPieces* held = nullptr);

// The Adler-32 check (RFC 1950) of n bytes at data, continued from adler (1
// to start): what zlib's adler32 gives, thirty-two bytes at a time on a
// processor with AVX2, else sixteen.
uint32_t adler32Of (uint32_t adler, const uint8_t* data, size_t n) noexcept;

} // namespace zstream
} // namespace VELTRUM
