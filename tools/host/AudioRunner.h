// A host's audio thread: renders empty blocks through the plug-in at the
// pace of real time (one block per block's length of wall time) from its
// own thread while the caller, as the host's message thread, does something
// else (opens the editor, for one). The host must be open and stay open
// while this runs.
#pragma once

#include "tools/host/VstHost.h"

#include <atomic>
#include <thread>

namespace VELTRUM
{
namespace host
{
class AudioRunner
{
public:
    AudioRunner (VstHost& host, int blockSize);
    ~AudioRunner();
    AudioRunner (const AudioRunner&) = delete;
    AudioRunner& operator= (const AudioRunner&) = delete;

    // Ends the thread; safe to call twice.
    void stop();

    int64_t blocksRendered() const noexcept { return blocks.load(); }
    // False once a block held a sample that is not a finite number.
    bool allFinite() const noexcept { return finite.load(); }
    // The loudest sample of every output so far.
    float peak() const noexcept { return loudest.load(); }

private:
    void run();

    VstHost& host;
    const int blockSize;
    std::atomic<bool> quit { false };
    std::atomic<int64_t> blocks { 0 };
    std::atomic<bool> finite { true };
    std::atomic<float> loudest { 0.0f };
    std::thread thread;
};

} // namespace host
} // namespace VELTRUM
