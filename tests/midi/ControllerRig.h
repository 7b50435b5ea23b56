// What the controller tests share: a clock the test moves by hand (its
// sleeps counted, not slept) and an instance that records the controller
// events queued for it and answers parameter reads from a table.
#pragma once

#include "midi/KRMHWItemMapping.h"
#include "support/RealtimeChecks.h"

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace krmtest
{
struct ManualClock final : VELTRUM::KRMHWClock
{
    std::atomic<uint32_t> now { 100000 };
    std::atomic<int> sleeps { 0 };
    uint32_t nowMs() override { return now.load(); }
    void sleepMs (int) override { ++sleeps; }
};

struct RecordingClient final : VELTRUM::KRMHWClient
{
    struct Event
    {
        int kind, id;
        int32_t value;
        int flags;
        float asFloat() const
        {
            float f;
            std::memcpy (&f, &value, sizeof (f));
            return f;
        }
    };
    std::mutex lock;
    std::map<int, float> params;
    std::vector<Event> events;
    std::map<int, bool> litSteps; // step number of the current pattern and drum

    // The double's own lock is not the code's under test: not counted.
    float getControlParameter (int id) override
    {
        const RealtimeScope::Paused notCounted;
        std::lock_guard<std::mutex> g (lock);
        const auto it = params.find (id);
        return it == params.end() ? 0.0f : it->second;
    }
    void queueControllerEvent (int kind, int id, int32_t value, int flags) override
    {
        const RealtimeScope::Paused notCounted;
        std::lock_guard<std::mutex> g (lock);
        events.push_back ({ kind, id, value, flags });
    }
    bool isStepLit (int, int, int step, int, bool) override
    {
        const RealtimeScope::Paused notCounted;
        std::lock_guard<std::mutex> g (lock);
        const auto it = litSteps.find (step);
        return it != litSteps.end() && it->second;
    }
    void set (int id, float value)
    {
        std::lock_guard<std::mutex> g (lock);
        params[id] = value;
    }
    std::vector<Event> take()
    {
        std::lock_guard<std::mutex> g (lock);
        return std::exchange (events, {});
    }
    // The last int value queued for a parameter, or -99.
    static int lastValue (const std::vector<Event>& events, int id)
    {
        int v = -99;
        for (const auto& e : events)
            if (e.id == id && e.kind == 1)
                v = e.value;
        return v;
    }
};
} // namespace krmtest
