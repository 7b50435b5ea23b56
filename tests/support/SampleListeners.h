// What the sample tests hand the loader as listeners and streams, to see what
// it reports and releases, and a wait for the loader thread.
#pragma once

#include "engine/samples/SampleLoader.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace krmtest
{
// Counts what the loader reports.
struct CountingListener final : VELTRUM::SampleLoaderListener
{
    std::atomic<int> loaded { 0 }, failed { 0 };
    void sampleLoaded() override { ++loaded; }
    void sampleFailed() override { ++failed; }
    int total() const { return loaded.load() + failed.load(); }
};

// Holds the loader thread inside its report until released.
struct BlockingListener final : VELTRUM::SampleLoaderListener
{
    juce::WaitableEvent entered, release;
    void sampleLoaded() override
    {
        entered.signal();
        release.wait (5000);
    }
};

// A file stream that counts its release.
struct CountedFileStream final : juce::FileInputStream
{
    CountedFileStream (const juce::File& f, std::atomic<int>& released) : juce::FileInputStream (f), mReleased (released) {}
    ~CountedFileStream() override { ++mReleased; }
    std::atomic<int>& mReleased;
};

// Polls until the condition holds; false after ms milliseconds.
template <typename Condition>
bool waitFor (Condition condition, int ms = 5000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (ms);
    while (! condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    return true;
}
} // namespace krmtest
