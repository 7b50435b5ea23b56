/*
 * Creates plug-in instances one after another, timing each creation and reading resident memory
 * after it, then plays a generated drum pattern through the first one and sums the CPU time of its
 * process calls. The pattern is built whole beforehand and sorted by sample. The render loop walks
 * it once with a running index, so it relies on that order.
 */
#include "tools/host/Bench.h"
#include "tools/host/ProcessMeasures.h"

#include <chrono>
#include <cmath>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace VELTRUM
{
namespace host
{
namespace
{
constexpr int kDrums = 16;
constexpr int kFirstDrumNote = 60; // drum d is note 60 + d on MIDI channel 1
constexpr uint8_t kNoteOn = 0x90, kNoteOff = 0x80;

double millisecondsSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
}

// Every drum on every sixteenth note, velocities varied so that the voices
// differ; each hit lasts a thirty-second note.
std::vector<TimedMidi> densePattern (int64_t lengthSamples, double tempo, double rate)
{
    std::vector<TimedMidi> events;
    // At 120 BPM and 44100 Hz a step is 44100 * 60 / 120 / 4 = 5512.5 samples. Positions are
    // multiplied out from the step number and only then rounded, so the half samples do not add up
    // to a drift.
    const double samplesPerStep = rate * 60.0 / tempo / 4.0;
    for (int64_t step = 0; (double) step * samplesPerStep < (double) lengthSamples; ++step)
    {
        const auto on = (int64_t) std::llround ((double) step * samplesPerStep);
        const auto off = (int64_t) std::llround (((double) step + 0.5) * samplesPerStep);
        for (int d = 0; d < kDrums; ++d)
        {
            // The remainder runs from 0 to 56, which keeps velocities within 70 to 126; drum 1 on
            // step 1 gets 70 + 20 = 90.
            const auto velocity = (uint8_t) (70 + (d * 7 + step * 13) % 57);
            events.push_back ({ on, { kNoteOn, (uint8_t) (kFirstDrumNote + d), velocity } });
        }
        for (int d = 0; d < kDrums; ++d)
            if (off < lengthSamples)
                events.push_back ({ off, { kNoteOff, (uint8_t) (kFirstDrumNote + d), 0 } });
    }
    std::stable_sort (events.begin(), events.end(), [] (const TimedMidi& a, const TimedMidi& b) { return a.sample < b.sample; });
    return events;
}
} // namespace

bool runPluginBench (const BenchSettings& settings, BenchResult& result, juce::String& error)
{
    result = BenchResult();
    std::vector<std::unique_ptr<VstHost>> hosts;
    const double before = residentMb();
    double previous = before;
    for (int i = 0; i < std::max (1, settings.instances); ++i)
    {
        auto host = std::make_unique<VstHost>();
        host->setOffline (true);
        const auto start = std::chrono::steady_clock::now();
        if (! host->load (settings.plugin, error) || ! host->open (settings.sampleRate, settings.blockSize, error))
            return false;
        host->idle();
        const double ms = millisecondsSince (start);
        const double now = residentMb();
        if (i == 0)
        {
            result.firstCreationMs = ms;
            result.firstInstanceMb = now - before;
        }
        else
        {
            // Reached only with i of 1 or more, so there are at least two instances and the
            // divisor is not zero; the shares add up to the mean.
            result.laterCreationMs += ms / (settings.instances - 1);
            result.memoryPerInstanceMb += (now - previous) / (settings.instances - 1);
        }
        previous = now;
        // Earlier instances stay alive while later ones are measured, or memory they gave back
        // would distort the next difference.
        hosts.push_back (std::move (host));
    }
    // The render uses the first instance alone.
    while (hosts.size() > 1)
        hosts.pop_back();
    VstHost& host = *hosts.front();

    Transport transport;
    transport.tempo = settings.tempo;
    transport.playing = true;
    host.setTransport (transport);

    const auto length = (int64_t) std::llround (settings.seconds * settings.sampleRate);
    const auto events = densePattern (length, settings.tempo, settings.sampleRate);
    std::vector<TimedMidi> blockEvents;
    size_t next = 0;
    double cpu = 0.0;
    for (int64_t done = 0; done < length;)
    {
        const int n = (int) std::min<int64_t> (settings.blockSize, length - done);
        blockEvents.clear();
        // Events are handed over with offsets from the block's start: in blocks of 512, the one at
        // sample 5513 falls in the block that begins at 5120 and gets offset 393.
        for (; next < events.size() && events[next].sample < done + n; ++next)
        {
            blockEvents.push_back (events[next]);
            blockEvents.back().sample -= done;
        }
        // The two clock readings sit tight around process(), which keeps the event copying and the
        // output scan out of the figure.
        const double t0 = threadCpuSeconds();
        host.process (blockEvents, n);
        cpu += threadCpuSeconds() - t0;
        for (int ch = 0; ch < std::min (2, host.getNumOutputs()); ++ch)
            for (int i = 0; i < n; ++i)
            {
                const float v = host.output (ch)[i];
                result.finite = result.finite && std::isfinite (v);
                result.peak = std::max (result.peak, std::abs (v));
            }
        done += n;
    }
    host.close();
    result.cpuSecondsPerAudioSecond = cpu / settings.seconds;
    result.realTimeFactor = cpu > 0.0 ? settings.seconds / cpu : 0.0;
    return true;
}

} // namespace host
} // namespace VELTRUM
