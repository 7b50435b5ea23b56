// Work spread over the calling thread and a few others: the large reads and
// writes of the instrument's data (inflating and deflating its state, reading
// the pattern store), always off the audio thread. Each call of
// runOnThreads starts its helper threads and joins them before it returns,
// so everything the jobs wrote is seen by the caller afterwards; a JobBeside
// is joined when its owner asks.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

namespace VELTRUM
{
namespace platform
{
constexpr size_t kMaxHelperThreads = 7;

// Calls job (index, this thread's worker) for every index below count,
// spread over this thread and up to kMaxHelperThreads others; each thread's
// worker starts null and is made by the first job that needs one.
template <typename Worker, typename Job>
void runOnThreads (size_t count, Job&& job)
{
    std::atomic<size_t> next { 0 };
    auto work = [&]
    {
        std::unique_ptr<Worker> worker;
        for (size_t i = next++; i < count; i = next++)
            job (i, worker);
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

// The same for jobs that need no worker of their own.
template <typename Job>
void runOnThreads (size_t count, Job&& job)
{
    struct NoWorker {};
    runOnThreads<NoWorker> (count, [&job] (size_t i, std::unique_ptr<NoWorker>&) { job (i); });
}

// One job run beside the caller while it goes on with its own work (an
// instance's memory committed while its start-up kit is read): started on a
// thread of its own, or run at once where no thread can be had, and waited
// for by finish() or the destructor, after which everything it did is seen.
class JobBeside
{
public:
    JobBeside() = default;
    explicit JobBeside (std::function<void()> job) { start (std::move (job)); }
    ~JobBeside() { finish(); }
    JobBeside (const JobBeside&) = delete;
    JobBeside& operator= (const JobBeside&) = delete;

    void start (std::function<void()> job)
    {
        finish();
        try
        {
            mThread = std::thread (job);
        }
        catch (const std::system_error&)
        {
            job();
        }
    }
    void finish() noexcept
    {
        if (mThread.joinable())
            mThread.join();
    }
    // Started on a thread and not waited for yet.
    bool pending() const noexcept { return mThread.joinable(); }

private:
    std::thread mThread;
};
} // namespace platform
} // namespace VELTRUM
