// The unit of data between modules: a small header and 1, 4 or 32 floats by
// its rate code. The kernel's signal pools hand out the 32-value (audio) and
// 4-value (control) kinds; the kernel's own route and click buffers are audio
// signals built the same way.
#pragma once

#include <cstdint>

namespace VELTRUM
{
struct Signal
{
    static constexpr uint32_t kRefCountMask = 0xFFFFu;
    static constexpr int kRateShift = 16;
    static constexpr uint32_t kRateMask = 0xFu << kRateShift;
    static constexpr uint32_t kFreeBit = 1u << 20;
    static constexpr uint32_t kPooledBit = 1u << 21;

    static constexpr int kRateScalar = 0;
    static constexpr int kRateControl = 4;
    static constexpr int kRateAudio = 8;

    int16_t nextFree = -1;
    int16_t index = -1;
    uint32_t flags = 0;
    float offset = 0.5f;
    float* values = nullptr; // points at the signal's own storage

    int rateCode() const noexcept { return (int) ((flags & kRateMask) >> kRateShift); }
    int valueCount() const noexcept
    {
        const int rate = rateCode();
        return rate == kRateAudio ? 32 : rate == kRateControl ? 4 : 1;
    }

    Signal (const Signal&) = delete;
    Signal& operator= (const Signal&) = delete;

protected:
    Signal (float* storage, int rate) noexcept : flags ((uint32_t) rate << kRateShift), values (storage) {}
};

struct AudioSignal : Signal
{
    AudioSignal() noexcept : Signal (storage, kRateAudio) {}
    alignas (16) float storage[32] = {};
};

struct ControlSignal : Signal
{
    ControlSignal() noexcept : Signal (storage, kRateControl) {}
    alignas (16) float storage[4] = {};
};

struct ScalarSignal : Signal
{
    ScalarSignal() noexcept : Signal (storage, kRateScalar) {}
    float storage[1] = {};
};

// Sets every value of the signal by its rate code; any other code is a kernel
// fault (4660/9029) and leaves the signal untouched.
void fillSignal (Signal& signal, float value) noexcept;

} // namespace VELTRUM
