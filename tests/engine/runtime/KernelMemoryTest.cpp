// The kernel's pools: delay blocks, long buffers, signal pools, and the rate
// classes of the globals.
#include "engine/runtime/KernelFault.h"
#include "engine/runtime/KernelGlobals.h"
#include "engine/runtime/KernelMemory.h"
#include "support/RealtimeChecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <vector>

using namespace VELTRUM;

// The globals run at the rate the host asked for (a rate class of 44.1 kHz
// at 192 kHz would play every drum 4.35 times too fast and high), with the
// nearest of the five classes (192 kHz its own) for tables kept per class; rates outside what
// the instrument plays at are refused and leave the nearest accepted one.
TEST (KernelGlobals, RunAtTheRateAskedForWithTheNearestRateClass)
{
    struct Case { double asked; int rateClass; float rate, doubled, kHz; bool accepted; };
    const Case cases[] = {
        { 44100.0, 0, 44100.0f, 88200.0f, 44.1f, true },
        { 44100.5, 0, 44100.5f, 88201.0f, 44.1005f, true },
        { 22050.0, 0, 22050.0f, 44100.0f, 22.05f, true },
        { 48000.0, 1, 48000.0f, 96000.0f, 48.0f, true },
        { 88200.0, 2, 88200.0f, 176400.0f, 88.2f, true },
        { 96000.0, 3, 96000.0f, 192000.0f, 96.0f, true },
        { 120000.0, 3, 120000.0f, 240000.0f, 120.0f, true },
        { 176400.0, 4, 176400.0f, 352800.0f, 176.4f, true },
        { 192000.0, 4, 192000.0f, 384000.0f, 192.0f, true },
        { 384000.0, 4, 192000.0f, 384000.0f, 192.0f, false },
        { 8000.0, 0, 22050.0f, 44100.0f, 22.05f, false },
        { 0.0, 0, 22050.0f, 44100.0f, 22.05f, false },
        { NAN, 0, 22050.0f, 44100.0f, 22.05f, false },
    };
    for (const auto& c : cases)
    {
        KRMKernelGlobals g;
        EXPECT_EQ (g.setSampleRate (c.asked), c.accepted) << c.asked;
        EXPECT_EQ (g.mRateAccepted, c.accepted) << c.asked;
        EXPECT_EQ (sampleRateRefusal (c.asked)[0] == '\0', c.accepted) << c.asked;
        EXPECT_EQ (g.mRateClass, c.rateClass) << c.asked;
        EXPECT_FLOAT_EQ (g.mSampleRate, c.rate) << c.asked;
        EXPECT_FLOAT_EQ (g.mDoubledRate, c.doubled) << c.asked;
        EXPECT_FLOAT_EQ (g.mRateKHz, c.kHz) << c.asked;
        EXPECT_FLOAT_EQ (g.mBlockDuration, 32.0f / c.rate) << c.asked;
        EXPECT_FLOAT_EQ (g.mMsPerSample, 1.0f / c.kHz) << c.asked;
    }
    KRMKernelGlobals g;
    g.setSampleRate (44100.0);
    EXPECT_NEAR (g.mBlocksPerSecond, 1378.125f, 1e-3f);
    EXPECT_EQ (*g.accessor4(), 16);
    EXPECT_EQ (*g.accessor3(), 1);
    EXPECT_EQ (*g.accessor1(), 0);
}

//==============================================================================
class DelayBlocks : public ::testing::Test
{
protected:
    std::unique_ptr<DelayBlockPool> pool = std::make_unique<DelayBlockPool>();
    int blockOf (const float* p) const { return (int) ((p - pool->blockAddress (0)) / DelayBlockPool::kBlockFloats); }
};

TEST_F (DelayBlocks, CountLimits)
{
    constexpr int kLast = DelayBlockPool::kBlockCount - 1;
    EXPECT_EQ (pool->allocateDelayBlocks (0), nullptr);
    EXPECT_EQ (pool->allocateDelayBlocks (kLast + 1), nullptr);
    float* all = pool->allocateDelayBlocks (kLast);
    ASSERT_NE (all, nullptr);
    EXPECT_EQ (blockOf (all), 0);
    EXPECT_EQ (pool->allocateDelayBlocks (1), nullptr) << "the last block is never handed out";
    EXPECT_EQ (pool->mapEntry (kLast), 0);
    pool->releaseDelayBlocks (all, kLast);
    EXPECT_EQ (pool->mapEntry (0), 1);
    EXPECT_EQ (pool->mapEntry (kLast - 1), 1);
}

TEST_F (DelayBlocks, FirstFitSkipsLiveRunsAndHandsARunOutAsItWasLeft)
{
    float* a = pool->allocateDelayBlocks (10);
    float* b = pool->allocateDelayBlocks (5);
    ASSERT_NE (a, nullptr);
    ASSERT_NE (b, nullptr);
    EXPECT_EQ (blockOf (b), 10);
    b[0] = 7.0f;
    a[5] = 3.0f;
    pool->releaseDelayBlocks (a, 10);

    float* c = pool->allocateDelayBlocks (12);
    ASSERT_NE (c, nullptr);
    EXPECT_EQ (blockOf (c), 15) << "does not overlap B";
    EXPECT_EQ (b[0], 7.0f);
    float* d = pool->allocateDelayBlocks (10);
    EXPECT_EQ (blockOf (d), 0) << "the freed run is reused";
    // Taking a run clears nothing (a Reverb2 takes hundreds of kilobytes in one
    // block); its user reads only what it has written since.
    EXPECT_EQ (d[5], 3.0f) << "handed out as it was left";

    // A release that does not name a block start changes nothing.
    pool->releaseDelayBlocks (d + 3, 10);
    EXPECT_EQ (pool->mapEntry (0), -1);
}

//==============================================================================
class LongBuffers : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE (table->init (nullptr)); }
    std::unique_ptr<LongBufferTable> table = std::make_unique<LongBufferTable>();

    static bool overlap (const LongBufferEntry& a, const LongBufferEntry& b)
    {
        const float* a0 = a.buffer;
        const float* b0 = b.buffer;
        return a0 < b0 + b.length && b0 < a0 + a.length;
    }
    void expectNoOverlap()
    {
        for (int i = 0; i < LongBufferTable::kEntryCount; ++i)
            for (int j = i + 1; j < LongBufferTable::kEntryCount; ++j)
            {
                const auto& a = table->entry (i);
                const auto& b = table->entry (j);
                if (a.length > 0 && b.length > 0)
                {
                    ASSERT_FALSE (overlap (a, b)) << "entries " << i << " and " << j;
                }
            }
    }
};

TEST_F (LongBuffers, StripeLayoutOfTheFirstBuffers)
{
    const uint8_t* block = table->block();
    constexpr size_t stripe = LongBufferTable::kStripeBytes;
    LongBufferHandle left, right, chorus;
    ASSERT_TRUE (acquireProgramDelayBuffer (left, LongBufferTable::kKindLong, 3, 96000, *table));
    ASSERT_TRUE (acquireProgramDelayBuffer (right, LongBufferTable::kKindLong, 3, 96000, *table));
    ASSERT_TRUE (acquireProgramDelayBuffer (chorus, LongBufferTable::kKindShort, 3, 3172, *table));
    const auto& l = table->entry (left.entry);
    EXPECT_EQ ((const uint8_t*) l.buffer, block + 3 * stripe);
    EXPECT_EQ ((const uint8_t*) table->entry (right.entry).buffer, block + 3 * stripe + 4 * LongBufferTable::kLongCapacity);
    EXPECT_EQ ((const uint8_t*) table->entry (chorus.entry).buffer, block + 3 * stripe + LongBufferTable::kShortBase);
    // Without globals the table takes the 44.1 kHz lengths; the slots hold them at 192 kHz.
    EXPECT_EQ (l.length, 96000);
    EXPECT_EQ (table->entry (chorus.entry).length, 8192);
    EXPECT_GE (LongBufferTable::kLongCapacity, (int) (96000.0 * 192000.0 / 44100.0));
    EXPECT_GE (LongBufferTable::kShortCapacity, (int) (8192.0 * 192000.0 / 44100.0));
    // Kind, program and entry; not fresh: what was not written since reads as silence.
    EXPECT_EQ (l.descriptor, 2u | (3u << 8) | ((uint32_t) left.entry << 24));
    EXPECT_EQ (table->programCount (LongBufferTable::kKindLong, 3), 2);
}

TEST_F (LongBuffers, TwoDelaysInOneProgramNeverShareMemory)
{
    // Two Delays in program 1 (four long buffers), then a Delay in program 2.
    LongBufferHandle h[6];
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE (acquireProgramDelayBuffer (h[i], LongBufferTable::kKindLong, 1, 96000, *table));
    for (int i = 4; i < 6; ++i)
        ASSERT_TRUE (acquireProgramDelayBuffer (h[i], LongBufferTable::kKindLong, 2, 96000, *table));
    // Five Chorus lines in program 1 beside them.
    LongBufferHandle s[5];
    for (auto& x : s)
        ASSERT_TRUE (acquireProgramDelayBuffer (x, LongBufferTable::kKindShort, 1, 3172, *table));
    expectNoOverlap();

    // A release out of claim order, then a new claim: the freed slot is taken
    // and no live buffer is reused.
    releaseProgramDelayBuffer (*table, h[0].entry);
    LongBufferHandle again;
    ASSERT_TRUE (acquireProgramDelayBuffer (again, LongBufferTable::kKindLong, 1, 96000, *table));
    expectNoOverlap();
    EXPECT_EQ ((const uint8_t*) table->entry (again.entry).buffer, table->block() + LongBufferTable::kStripeBytes)
        << "program 1's first long slot is free again";
}

// An instrument whose effects take more lines than their programs' own
// stripes hold: once the spares it needs are committed ahead, the audio
// thread takes every line and writes it whole without faulting a page in.
TEST_F (LongBuffers, SparesCommittedForAnInstrumentAreTakenWithoutAPageFault)
{
    constexpr int kPrograms = LongBufferTable::kProgramStripes;
    struct Case
    {
        const char* what;
        int longPerDrum, shortPerDrum, longOnTop;
    };
    const Case cases[] = {
        { "two Delays on every drum", 4, 0, 0 },
        { "two Choruses on every drum", 0, 8, 0 },
        { "two Delays and a Chorus on every drum, a Delay on a return", 4, 4, 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        table = std::make_unique<LongBufferTable>();
        ASSERT_TRUE (table->init (nullptr));
        table->commitMemory (44100.0f); // as at creation
        int longLines[kPrograms] = {}, shortLines[kPrograms] = {};
        for (int p = 0; p < kPrograms - 1; ++p)
        {
            longLines[p] = c.longPerDrum;
            shortLines[p] = c.shortPerDrum;
        }
        longLines[kPrograms - 1] = c.longOnTop;
        const int spares = LongBufferTable::spareStripesFor (longLines, shortLines);
        EXPECT_GT (spares, LongBufferTable::kSpareReserve) << "more than the reserve creation commits";
        table->commitSpares (spares);

        std::vector<LongBufferHandle> handles;
        handles.reserve (LongBufferTable::kEntryCount);
        krmtest::RealtimeScope scope;
        for (int p = 0; p < kPrograms; ++p)
            for (const auto& [kind, count] : { std::pair { LongBufferTable::kKindLong, longLines[p] },
                                               std::pair { LongBufferTable::kKindShort, shortLines[p] } })
                for (int i = 0; i < count; ++i)
                {
                    handles.emplace_back();
                    ASSERT_TRUE (acquireProgramDelayBuffer (handles.back(), kind, p, 3172, *table));
                    const auto& e = table->entry (handles.back().entry);
                    for (int k = 0; k < e.length; k += 1024)
                        e.buffer[k] = 1.0f;
                }
        EXPECT_REALTIME_SAFE (scope);
        EXPECT_NO_PAGE_FAULTS (scope);
    }
}

TEST_F (LongBuffers, EntriesRunOutWithAFault)
{
    LongBufferHandle h;
    for (int i = 0; i < 136; ++i)
        ASSERT_TRUE (acquireProgramDelayBuffer (h, LongBufferTable::kKindShort, i % 17, 3172, *table)) << i;
    const uint32_t before = KernelFault::raiseCount();
    EXPECT_FALSE (acquireProgramDelayBuffer (h, LongBufferTable::kKindShort, 0, 3172, *table));
    EXPECT_EQ (h.entry, -1);
    EXPECT_EQ (h.input, nullptr);
    EXPECT_GT (KernelFault::raiseCount(), before);
    EXPECT_EQ (KernelFault::lastCode(), 35);
    EXPECT_EQ (KernelFault::lastSubCode(), 28);

    EXPECT_FALSE (acquireProgramDelayBuffer (h, LongBufferTable::kKindShort, 17, 3172, *table));
    EXPECT_EQ (KernelFault::lastCode(), -1);
    EXPECT_EQ ((uint32_t) KernelFault::lastSubCode(), 0x9ABCDEF0u);
}

TEST_F (LongBuffers, NewBufferReadsSilenceWhereNothingWasWrittenThenDelaysAndWraps)
{
    LongBufferHandle h;
    ASSERT_TRUE (acquireProgramDelayBuffer (h, LongBufferTable::kKindShort, 0, 3172, *table));
    const int L = 8192;
    *h.delay = 100;

    // Feed a ramp: sample n has value n + 1. The effect advances its write
    // position by 32 a block; the table writes at the previous position.
    int written = 0;
    bool sawSound = false;
    for (int block = 0; block < 400; ++block)
    {
        for (int j = 0; j < 32; ++j)
            h.input[j] = (float) (written + j + 1);
        *h.writePosition = (*h.writePosition + 32) % L;
        table->transferBlock();
        written += 32;

        // The buffer comes cleared: from the first block on, the read holds what
        // was written the delay ago, and silence where nothing was written yet.
        {
            // Read position = write - delay - 2.
            const int w = *h.writePosition;
            int r = (w - 100 - 2) % L;
            if (r < 0)
                r += L;
            // buffer[k] holds sample k + 1 + L * (laps) for k < written, else 0.
            for (int j = 0; j < 64; ++j)
            {
                const int k = (r + j) % L;
                int expected = 0;
                for (int n = written - 1; n >= 0; --n)
                    if (n % L == k) { expected = n + 1; break; }
                ASSERT_EQ ((int) h.output[j], expected) << "block " << block << " j " << j;
            }
            if (r > L - 64)
                sawSound = true; // a wrapped read was checked
        }
    }
    EXPECT_TRUE (sawSound) << "a read across the end of the buffer was checked";
}

//==============================================================================
TEST (SignalPools, ExhaustionReuseAndForeignRecords)
{
    auto pools = std::make_unique<SignalPools>();
    std::set<Signal*> seen;
    Signal* last = nullptr;
    for (int i = 0; i < 320; ++i)
    {
        Signal* s = pools->allocateSignalBlock();
        ASSERT_NE (s, nullptr) << i;
        EXPECT_EQ (s->rateCode(), 8);
        EXPECT_TRUE (s->flags & Signal::kPooledBit);
        EXPECT_FALSE (s->flags & Signal::kFreeBit);
        EXPECT_EQ (s->offset, 0.5f);
        EXPECT_TRUE (seen.insert (s).second);
        last = s;
    }
    EXPECT_EQ (pools->allocateSignalBlock(), nullptr) << "the 321st";
    EXPECT_EQ (pools->audioFreeCount(), 0);

    last->values[3] = 9.0f;
    pools->releaseSignalBlock (last);
    pools->releaseSignalBlock (last); // a second release is ignored
    EXPECT_EQ (pools->audioFreeCount(), 1);
    Signal* again = pools->allocateSignalBlock();
    EXPECT_EQ (again, last) << "the released record comes back first";
    EXPECT_EQ (again->values[3], 0.0f) << "and starts silent";
    EXPECT_EQ (pools->allocateSignalBlock(), nullptr);

    // A signal that is not from a pool changes nothing.
    AudioSignal own;
    pools->releaseSignalBlock (&own);
    pools->releaseSignalBlock (nullptr);
    EXPECT_EQ (pools->audioFreeCount(), 0);

    for (int i = 0; i < 160; ++i)
    {
        Signal* s = pools->allocateSmallSignalBlock();
        ASSERT_NE (s, nullptr);
        EXPECT_EQ (s->rateCode(), 4);
    }
    EXPECT_EQ (pools->allocateSmallSignalBlock(), nullptr);
    pools->reset();
    EXPECT_EQ (pools->audioFreeCount(), 320);
    EXPECT_EQ (pools->controlFreeCount(), 160);
}
