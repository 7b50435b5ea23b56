// Plays a stored kit through a real kernel, loaded as KitLoader loads it. A
// hit is a pad note; the recorded main pair is measured by the functions below.
//
// A kernel-level harness, on purpose: the kit tests measure every drum of
// every kit without a processor's start-up, push and message loop. The
// processor's own push of the start-up kit is tested through the processor
// (StartupKitTest) and through a host (StartupKitVstTest).
#pragma once

#include "KitLoader.h"

#include "engine/model/ProgramLayout.h"
#include "kernel/KRMDrumNotes.h"
#include "kernel/KRMParameterIds.h"
#include "plugin/HostParameterMap.h"
#include "plugin/KRMParameterHandler.h"
#include "plugin/KRMPresetChunkManager.h"
#include "support/RealtimeChecks.h"
#include "support/SampleListeners.h"

#include <chrono>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace VELTRUM
{
namespace test
{
// The pad note that plays drum d.
inline int padNoteOfDrum (int drum) { return drumnotes::noteOfDrum (drum); }

// A mono recording of the main pair at 44.1 kHz.
struct Recording
{
    std::vector<float> samples;
    double sampleRate = 44100.0;

    float peak() const
    {
        float p = 0.0f;
        for (float v : samples)
            p = std::max (p, std::abs (v));
        return p;
    }
    bool finite() const
    {
        for (float v : samples)
            if (! std::isfinite (v))
                return false;
        return true;
    }
    // RMS of a window in milliseconds.
    double rms (double fromMs, double toMs) const
    {
        const size_t a = (size_t) (fromMs * sampleRate / 1000.0), b = std::min (samples.size(), (size_t) (toMs * sampleRate / 1000.0));
        double sum = 0.0;
        for (size_t i = a; i < b; ++i)
            sum += (double) samples[i] * samples[i];
        return b > a ? std::sqrt (sum / (double) (b - a)) : 0.0;
    }
    // Milliseconds after the loudest 10 ms window until the level falls 40 dB below it.
    double decayMs() const
    {
        const double window = 10.0;
        double loudest = 0.0, at = 0.0;
        const double length = 1000.0 * (double) samples.size() / sampleRate;
        for (double t = 0.0; t + window <= length; t += window)
            if (rms (t, t + window) > loudest)
            {
                loudest = rms (t, t + window);
                at = t;
            }
        for (double t = at; t + window <= length; t += window)
            if (rms (t, t + window) < loudest * 0.01)
                return t - at;
        return length - at;
    }
    // The share of the energy in the window below about `hertz` (two one-pole low passes).
    double lowShare (double fromMs, double toMs, double hertz = 150.0) const
    {
        const double c = 1.0 - std::exp (-2.0 * M_PI * hertz / sampleRate);
        double s1 = 0.0, s2 = 0.0, low = 0.0, all = 0.0;
        const size_t a = (size_t) (fromMs * sampleRate / 1000.0), b = std::min (samples.size(), (size_t) (toMs * sampleRate / 1000.0));
        for (size_t i = 0; i < b; ++i)
        {
            s1 += c * (samples[i] - s1);
            s2 += c * (s1 - s2);
            if (i >= a)
            {
                low += s2 * s2;
                all += (double) samples[i] * samples[i];
            }
        }
        return all > 0.0 ? low / all : 0.0;
    }
    // The magnitude of one frequency over a window (Hann-weighted).
    double magnitudeAt (double hertz, double fromMs, double toMs) const
    {
        const size_t a = (size_t) (fromMs * sampleRate / 1000.0), b = std::min (samples.size(), (size_t) (toMs * sampleRate / 1000.0));
        double re = 0.0, im = 0.0;
        const double n = (double) (b - a);
        for (size_t i = a; i < b; ++i)
        {
            const double k = (double) (i - a);
            const double w = 0.5 - 0.5 * std::cos (2.0 * M_PI * k / n);
            const double phase = 2.0 * M_PI * hertz * k / sampleRate;
            re += w * samples[i] * std::cos (phase);
            im += w * samples[i] * std::sin (phase);
        }
        return b > a ? std::sqrt (re * re + im * im) / n : 0.0;
    }
    // The strongest frequency between lowHz and highHz over a window, in 1 Hz steps.
    double strongestHertz (double lowHz, double highHz, double fromMs, double toMs) const
    {
        double best = 0.0, at = lowHz;
        for (double f = lowHz; f <= highHz; f += 1.0)
        {
            const double m = magnitudeAt (f, fromMs, toMs);
            if (m > best)
            {
                best = m;
                at = f;
            }
        }
        return at;
    }
    // Zero crossings per second over a window: a rough brightness.
    double crossingsPerSecond (double fromMs, double toMs) const
    {
        const size_t a = (size_t) (fromMs * sampleRate / 1000.0), b = std::min (samples.size(), (size_t) (toMs * sampleRate / 1000.0));
        int n = 0;
        for (size_t i = a + 1; i < b; ++i)
            if ((samples[i - 1] < 0.0f) != (samples[i] < 0.0f))
                ++n;
        return b > a ? n * sampleRate / (double) (b - a) : 0.0;
    }
};

class KitPlayer : public KitLoader
{
public:
    KitPlayer() : KitLoader ("kit-player") {}

    // Sends the whole stored kit to the kernel (see KitLoader::load).
    void load (KRMPresetChunkManager& chunk, const KRMPreset& preset)
    {
        const auto problem = KitLoader::load (chunk, preset);
        ASSERT_TRUE (problem.empty()) << problem;
    }

    // Hands every sample file of the kit's sample drums to the kernel's
    // sample loader, as the UI event manager does, and waits for the loads;
    // `resolve` turns (drum, slot) into the file's path. Returns the count.
    // The kernel takes the loads over while it renders, so the wait renders
    // as many blocks as the loader thread happens to need. Given `settleBlocks`,
    // it renders on until that many have passed, so that what follows starts
    // at the same point of the kit's free-running state every time.
    int loadSamples (const KRMPreset& preset, const std::function<juce::String (int, int)>& resolve, int settleBlocks = 0)
    {
        int sent = 0;
        loadBlocks = 0;
        const auto renderOne = [this] { render (1); ++loadBlocks; };
        for (int d = 0; d < KRMPreset::kNumDrums; ++d)
        {
            if (preset.getDrumAttribute (d, krmattr::kGenerator) != krmattr::kSample)
                continue;
            for (int slot = 0; slot < krmattr::kNumSlots; ++slot)
            {
                const juce::File file (resolve (d, slot));
                if (resolve (d, slot).isEmpty() || ! file.existsAsFile())
                    continue;
                KernelCommandSlot command;
                AudioKernelProxy::makeLoadSample (command, d, slot, 0, 0, file.getSize(), new juce::FileInputStream (file),
                                                  &mSampleListener);
                while (! wired.kernel->getProxy()->sendGuiCommand (command))
                    renderOne();
                ++sent;
            }
        }
        for (int i = 0; i < 4000 && mSampleListener.total() < sent; ++i)
        {
            renderOne();
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        EXPECT_EQ (mSampleListener.loaded.load(), sent);
        while (loadBlocks < settleBlocks)
            renderOne();
        return sent;
    }

    // Plays drum d and records the main pair for a while.
    Recording hit (int drum, int velocity, double milliseconds)
    {
        EXPECT_TRUE (wired.kernel->getProxy()->sendPadMidiToKernel (0x90, padNoteOfDrum (drum), velocity));
        return record (milliseconds);
    }

    // The render takes no lock and allocates nothing while the kit plays.
    Recording record (double milliseconds)
    {
        Recording r;
        const int blocks = (int) std::ceil (milliseconds * 44.1 / 32.0);
        r.samples.reserve ((size_t) blocks * 32);
        krmtest::RealtimeScope scope;
        for (int b = 0; b < blocks; ++b)
        {
            render (1);
            for (int j = 0; j < 32; ++j)
                r.samples.push_back (0.5f * (wired.output[(size_t) j] + wired.output[(size_t) (32 + j)]));
        }
        EXPECT_REALTIME_SAFE (scope);
        return r;
    }

    void release (int drum) { EXPECT_TRUE (wired.kernel->getProxy()->sendPadMidiToKernel (0x80, padNoteOfDrum (drum), 0)); }

    // Blocks the last loadSamples rendered.
    int loadBlocks = 0;

private:
    krmtest::CountingListener mSampleListener;
};

// The main values whose module targets differ from the words of the blocks
// they write: at a load the values go to the kernel after the blocks, so
// each of these would change the instrument from what its images say.
inline std::vector<int> valuesAgainstTheirBlocks (KRMPresetChunkManager& chunk, KRMParameterHandler& handler)
{
    KRMChunkManagerAccess access (chunk);
    HostParameterMap map (nullptr);
    map.setChunkManager (&access);
    std::vector<int> ids;
    for (int id = 0; id < KRMPresetChunkManager::kNumMainParameters; ++id)
        if (! map.valueAgreesWithBlocks (id, handler.getParameter (id)))
            ids.push_back (id);
    map.setChunkManager (nullptr);
    return ids;
}

inline std::string listed (const std::vector<int>& ids)
{
    std::string s;
    for (size_t i = 0; i < ids.size() && i < 20; ++i)
        s += std::to_string (ids[i]) + " ";
    return s;
}

} // namespace test
} // namespace VELTRUM
