// The seam between the loop importer and a decoder of sliced loop files
// (".rex", ".rx2", ".rcy"). Its calls and result codes are those of the
// decoding library the format's maker ships for other systems; that library
// does not exist on Linux, so the decoder this system builds reports itself
// unavailable (KRMUnavailableRexDecoder), and the importer is driven by any
// other decoder that serves the same calls.
//
// Every call returns kOk (1) on success; the library's own codes otherwise.
#pragma once

#include <cstdint>

namespace VELTRUM
{
// The file's information: 36 bytes, nine 32-bit ints.
struct KRMRexInfo
{
    int32_t channels = 0;
    int32_t sampleRate = 0;
    int32_t sliceCount = 0;
    int32_t tempo = 0;         // thousandths of a beat per minute
    int32_t originalTempo = 0; // the same, as recorded
    int32_t ppqLength = 0;     // the loop's length in ticks (kTicksPerQuarter to a quarter)
    int32_t timeSignNumerator = 0;
    int32_t timeSignDenominator = 0;
    int32_t bitDepth = 0;
};
static_assert (sizeof (KRMRexInfo) == 36, "the information record is nine ints");

struct KRMRexSliceInfo
{
    int32_t ppqPosition = 0;  // ticks from the loop's start
    int32_t sampleLength = 0; // frames at the output rate
};

class KRMRexDecoder
{
public:
    static constexpr int kOk = 1;
    static constexpr int kNoCreatorInfo = 3;
    // Codes of the library's load.
    static constexpr int kDamaged = 101;
    static constexpr int kTooOld = 102;
    static constexpr int kNotFound = 103;
    static constexpr int kTooNew = 104;
    static constexpr int kNeedsNewerSystem = 109;
    static constexpr int kTicksPerQuarter = 15360;
    static constexpr int kMaxCreatorInfoBytes = 1280;

    virtual ~KRMRexDecoder() = default;

    // The library itself.
    virtual int loadLibrary() = 0;
    virtual void unloadLibrary() = 0;
    // Runs the library's installer; 0 when nothing was installed.
    virtual int installLibrary() { return 0; }

    // One open file at a time: the whole file's bytes.
    virtual int create (const void* bytes, int64_t size) = 0;
    virtual void release() = 0;
    virtual int setOutputSampleRate (int rate) = 0;
    virtual int getInfo (KRMRexInfo& info) = 0;
    virtual int getCreatorInfo (char* buffer, int capacity) = 0;
    virtual int getSliceInfo (int slice, KRMRexSliceInfo& info) = 0;
    // `frames` samples of the slice into one float buffer per channel.
    virtual int renderSlice (int slice, int frames, float* const* channels) = 0;
};

// The decoder of this system: the decoding library exists only for other
// systems, so it is never found, and nothing is ever decoded.
class KRMUnavailableRexDecoder final : public KRMRexDecoder
{
public:
    int loadLibrary() override { return kNotFound; }
    void unloadLibrary() override {}
    int create (const void*, int64_t) override { return 0; }
    void release() override {}
    int setOutputSampleRate (int) override { return 0; }
    int getInfo (KRMRexInfo&) override { return 0; }
    int getCreatorInfo (char*, int) override { return 0; }
    int getSliceInfo (int, KRMRexSliceInfo&) override { return 0; }
    int renderSlice (int, int, float* const*) override { return 0; }
};

} // namespace VELTRUM
