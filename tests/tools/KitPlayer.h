// Plays a stored kit through a real kernel, as a kit load does: the project's
// top blocks and each drum program's blocks and connections go through the
// command proxy, the parameter values reach the kernel through its parameter
// reader, and the hi-hat pairs follow the drums' kinds. A hit is a pad note;
// the recorded main pair is measured by the functions below.
//
// A kernel-level harness, on purpose: the kit tests measure every drum of
// every kit without a processor's start-up, push and message loop. The
// processor's own push of the start-up kit is tested through the processor
// (StartupKitTest) and through a host (StartupKitVstTest).
#pragma once

#include "kernel/ProgramCommands.h"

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
    // The share of the energy in the first window below about 150 Hz (two one-pole low passes).
    double lowShare (double fromMs, double toMs) const
    {
        const double c = 1.0 - std::exp (-2.0 * M_PI * 150.0 / sampleRate);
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

class KitPlayer
{
public:
    KitPlayer() : wired ("kit-player") {}

    bool ready() const { return wired.kernel != nullptr; }

    // Sends the whole stored kit to the kernel; the drums' kinds and
    // generators come from the preset's drum attributes.
    void load (KRMPresetChunkManager& chunk, const KRMPreset& preset)
    {
        auto* handler = chunk.getParameterHandler();
        ASSERT_NE (handler, nullptr);
        for (int id = 0; id < KRMParameterIds::kCount; ++id)
            wired.parameters.values[id] = handler->getParameter (id);
        for (int d = 0; d < KRMPreset::kNumDrums; ++d)
        {
            const auto generator = preset.getDrumAttribute (d, krmattr::kGenerator);
            wired.parameters.values[KRMParameterIds::kDrumKindFirst + d] = (float) preset.getDrumAttribute (d, "Drum").getIntValue();
            wired.parameters.values[KRMParameterIds::kGeneratorFirst + d] =
                generator == krmattr::kSample ? 3.0f : generator == krmattr::kPhysicalModel ? 2.0f : 1.0f;
        }

        auto& project = chunk.getProjectPreset();
        for (int slot = kFirstTopSectionSlot; slot < kProgramSlotCount; ++slot)
            if (slot != kSlotTopFakeDestination && project.getModuleBlock (slot) != nullptr)
                send (0, project.getModuleBlock (slot));
        // The master filter's bypass is no word of its block: a load sets it from
        // the kit's value, as here.
        wired.kernel->applyModuleParameter (0, kSlotMasterFilter, 11,
                                            handler->getParameter (KRMParameterIds::kMasterFilterBypass) >= 0.5f ? 1 : 0,
                                            nullptr, nullptr);
        render (2);

        for (int d = 0; d < KRMPresetChunkManager::kNumPrograms; ++d)
            loadProgram (*chunk.getProgramPreset (d + 1), d);
        sendHiHatPairs();
        render (4);
    }

    // Hands every sample file of the kit's sample drums to the kernel's
    // sample loader, as the UI event manager does, and waits for the loads;
    // `resolve` turns (drum, slot) into the file's path. Returns the count.
    int loadSamples (const KRMPreset& preset, const std::function<juce::String (int, int)>& resolve)
    {
        int sent = 0;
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
                    render (1);
                ++sent;
            }
        }
        for (int i = 0; i < 4000 && mSampleListener.total() < sent; ++i)
        {
            render (1);
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        EXPECT_EQ (mSampleListener.loaded.load(), sent);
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

    void render (int blocks) { wired.render (blocks); }

    WiredKernel wired;

private:
    krmtest::CountingListener mSampleListener;

    void send (int program, const int16_t* block)
    {
        for (int tries = 0; ! sendModuleBlock (*wired.kernel->getProxy(), program, block); ++tries)
        {
            ASSERT_LT (tries, 100) << "the kernel's command queue does not drain";
            render (1);
        }
    }

    void renderUntil (int drum, int lifeState)
    {
        for (int i = 0; i < 100 && wired.kernel->commandParser().programLifeState (drum) != lifeState; ++i)
            render (1);
        ASSERT_EQ (wired.kernel->commandParser().programLifeState (drum), lifeState) << "drum " << drum;
    }

    void loadProgram (KRMProgramPreset& program, int d)
    {
        auto& proxy = *wired.kernel->getProxy();
        ASSERT_TRUE (proxy.sendProgramStop (d + 1));
        renderUntil (d, KRMCommandParser::kLifeWaitLoaded);
        for (int slot = 0; slot < kDrumProgramSlotCount; ++slot)
        {
            if (slot == kSlotConnections || slot == kSlotFakeSource || slot == kSlotFakeDestination
                || slot == kSlotFloatingCoords)
                continue;
            int length = 0;
            const int16_t* block = program.getModuleBlock (slot, length);
            if (block == nullptr || length <= 0 || (slot < kFirstProgramSectionSlot && block[3] == -1))
                continue;
            send (d + 1, block);
        }
        ASSERT_TRUE (sendConnectionBlock (proxy, d + 1, program.getConnectionList(), program.getNumConnections()));
        render (1);
        // The module-data command keeps word 4 of the block it overwrites: the header's play mode.
        int length = 0;
        wired.kernel->drumProgram (d).manager().getSlotBlock (kSlotProgramHeader)[4] =
            program.getModuleBlock (kSlotProgramHeader, length)[4];
        ASSERT_TRUE (proxy.sendProgramStart (d + 1));
        renderUntil (d, KRMCommandParser::kLifeRunning);
    }

    // Closed hats (kind 3) paired with open hats (kind 4), as the UI event manager pairs them.
    void sendHiHatPairs()
    {
        std::vector<uint16_t> pairs;
        std::vector<bool> paired (16, false);
        auto kind = [this] (int d) { return (int) wired.parameters.values[KRMParameterIds::kDrumKindFirst + d]; };
        for (int i = 0; i < 16; ++i)
            for (int j = 0; j < 16 && kind (i) == 3 && ! paired[(size_t) i]; ++j)
                if (kind (j) == 4 && ! paired[(size_t) j])
                {
                    pairs.push_back ((uint16_t) (i | j << 8));
                    paired[(size_t) i] = paired[(size_t) j] = true;
                }
        KernelCommandSlot slot;
        ASSERT_TRUE (AudioKernelProxy::makeHiHatPairs (slot, pairs.data(), (int) pairs.size()));
        ASSERT_TRUE (wired.kernel->getProxy()->sendGuiCommand (slot));
    }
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
