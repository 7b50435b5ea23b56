/*
 * Drives the plug-in block by block on a thread that the constructor starts and stop() ends by
 * raising a flag and joining. In between, the loop publishes its block count, loudest sample and
 * finiteness through atomics, which other threads may read while it runs.
 */
#include "tools/host/AudioRunner.h"

#include <chrono>
#include <cmath>

namespace VELTRUM
{
namespace host
{
AudioRunner::AudioRunner (VstHost& h, int size) : host (h), blockSize (juce::jlimit (1, h.getMaxBlockSize(), size))
{
    thread = std::thread ([this] { run(); });
}

AudioRunner::~AudioRunner()
{
    stop();
}

void AudioRunner::stop()
{
    quit.store (true);
    if (thread.joinable())
        thread.join();
}

void AudioRunner::run()
{
    using Clock = std::chrono::steady_clock;
    const auto blockLength = std::chrono::duration<double> ((double) blockSize / host.getSampleRate());
    const std::vector<TimedMidi> none;
    auto next = Clock::now();
    while (! quit.load())
    {
        host.process (none, blockSize);
        float peak = loudest.load();
        bool ok = true;
        for (int c = 0; c < host.getNumOutputs(); ++c)
            for (int i = 0; i < blockSize; ++i)
            {
                const float v = host.output (c)[i];
                ok = ok && std::isfinite (v);
                // A NaN compares false here and leaves the peak as it was; only the finite flag
                // records it.
                peak = std::max (peak, std::fabs (v));
            }
        loudest.store (peak);
        if (! ok)
            finite.store (false);
        blocks.fetch_add (1);
        // Counted from the last deadline, not from now, so rendering time does not stretch the
        // period.
        next += std::chrono::duration_cast<Clock::duration> (blockLength);
        // A late block is not made up for by a burst: the pace starts again.
        if (next < Clock::now())
            next = Clock::now();
        std::this_thread::sleep_until (next);
    }
}

} // namespace host
} // namespace VELTRUM
