// The built plug-in on the real VST path, loaded into this test process the
// way a host loads it: an audio thread renders 32-sample blocks at each of
// several rates while a dense pattern plays, and this thread, as the host's
// message thread, does what a host or a user does meanwhile. Everything the plug-in does on
// the audio thread is counted (the plug-in library calls this executable's
// counting allocation, lock, wait, system call and copy entry points); the
// host's own work between the plug-in's calls is not.
//
// In process rather than through krm-host in a child: the counters live in
// the test executable, and the plug-in is called through the same VST entry
// points (processReplacing through JUCE's wrapper, effProcessEvents, the chunk
// and parameter calls) that krm-host and any other host use.
//
// Edits that only the editor reaches (an effect slot's type, a drum copied
// over another, a sample file loaded into a drum) come as host states: a
// processor made in this process takes the kit's state, makes the edit
// through its own UI event manager or images, and writes its state, which
// the plug-in then restores while it plays. On the audio thread that is the
// same hand-over an edit in the editor makes: the whole instrument taken in
// one block.
#include "engine/model/ModuleTypes.h"
#include "kernel/KRMDrumNotes.h"
#include "platform/Platform.h"
#include "support/RealtimeChecks.h"
#include "support/VstHarness.h"
#include "tests/vst/EditedStates.h"
#include "tools/factory/FactoryLibrary.h"
#include "tools/host/VstHost.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <sys/mman.h>

using namespace VELTRUM;
using krmtest::RealtimeCounts;
using krmtest::RealtimeScope;

namespace
{
constexpr int kBlock = 32;
constexpr int kDrums = 16;
// A pattern cycle: a drum struck every fourth block, each drum in turn.
constexpr int kBlocksPerStrike = 4;
constexpr int kCycleBlocks = kDrums * kBlocksPerStrike;

// What the audio thread saw while one action ran.
struct PhaseResult
{
    RealtimeCounts counts;
    double longestBlockMs = 0.0;
    int64_t blocks = 0;
    float peak = 0.0f;
    bool finite = true;
};

// The factory kits as a host keeps them: each kit's host state, saved by
// krm-host from the plug-in started with that kit as its start-up preset.
struct KitState
{
    const char* name;
    juce::MemoryBlock state;
};

void preferStartUpKit (const juce::File& root, const char* id)
{
    const auto bytes = factory::preferredListBytes (id);
    root.getChildFile (factory::kPreferredListFile).replaceWithData (bytes.getData(), bytes.getSize());
}

std::vector<KitState> writeFactoryKitStates (test::VstHarness& vst, juce::String& error)
{
    const auto home = platform::processTempFolder().getChildFile ("realtime-vst-home");
    home.getChildFile ("data").createDirectory();
    setenv ("XDG_CONFIG_HOME", home.getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_DATA_HOME", home.getChildFile ("data").getFullPathName().toRawUTF8(), 1);
    const auto root = factory::defaultLibraryRoot();
    if (! factory::installFactoryLibrary (root, error))
        return {};

    std::vector<KitState> kits;
    // The analog kit last: the actions after the kit loads play it.
    for (const auto& kit : { factory::kPhysicalKit, factory::kSampleKit, factory::kAnalogKit })
    {
        preferStartUpKit (root, kit.id);
        const auto file = vst.tempFile (juce::String (kit.id) + ".chunk");
        const auto run = vst.render ({ "--seconds", "0.1", "--channels", "2", "--save-chunk", file.getFullPathName() });
        juce::MemoryBlock state;
        if (! run.ok() || ! file.loadFileAsData (state) || state.getSize() == 0)
        {
            error = juce::String ("no host state for ") + kit.name + ": " + run.run.describe();
            return {};
        }
        kits.push_back ({ kit.name, std::move (state) });
    }
    // The in-process plug-in starts with the analog kit.
    preferStartUpKit (root, factory::kAnalogKit.id);
    return kits;
}

using test::SlotType;

std::vector<SlotType> everyInsert (int type)
{
    std::vector<SlotType> slots;
    for (int drum = 1; drum <= kDrums; ++drum)
        for (int effect = 0; effect < 2; ++effect)
            slots.push_back ({ drum, effect, type });
    return slots;
}

// Three states that, played one after another from the analog kit (a Plate
// on return 1, a Delay on return 2), switch every slot to every time effect
// it offers: inserts to Chorus and Delay, returns to Delay, Plate and Reverb2,
// the master pair to Plate and Reverb2. (The plain Reverb is offered by no
// slot.) Every slot changes type from one state to the next.
struct EffectRow
{
    const char* name;
    std::vector<SlotType> slots;
};
std::vector<EffectRow> effectSwitchRows()
{
    auto inserts = [] (int type, std::vector<SlotType> project) {
        auto slots = everyInsert (type);
        slots.insert (slots.end(), project.begin(), project.end());
        return slots;
    };
    return {
        { "every insert to Chorus, returns Delay and Plate, master Reverb2 and Plate",
          inserts (kModuleChorus, { { 0, 2, kModuleDelay }, { 0, 3, kModulePlateReverb }, { 0, 0, kModuleReverb2 }, { 0, 1, kModulePlateReverb } }) },
        { "every insert to Delay, returns Plate and Reverb2, master Plate and Reverb2",
          inserts (kModuleDelay, { { 0, 2, kModulePlateReverb }, { 0, 3, kModuleReverb2 }, { 0, 0, kModulePlateReverb }, { 0, 1, kModuleReverb2 } }) },
        { "returns to Reverb2 and Delay", { { 0, 2, kModuleReverb2 }, { 0, 3, kModuleDelay } } },
    };
}

// The first sample file of the installed kit's folders.
juce::File firstSampleFile()
{
    const auto files = factory::defaultLibraryRoot().findChildFiles (juce::File::findFiles, true, "*.wav");
    return files.isEmpty() ? juce::File() : files.getFirst();
}

// The host states the actions restore beyond the factory kits.
struct EditedStates
{
    std::vector<std::pair<juce::String, juce::MemoryBlock>> effectSwitches;
    juce::MemoryBlock drumCopied, sampleLoaded;
};

EditedStates writeEditedStates (const test::VstHarness& vst, const KitState& analog, juce::String& error)
{
    EditedStates states;
    int n = 0;
    for (const auto& row : effectSwitchRows())
    {
        auto state = test::stateWithEffectTypes (vst, analog.state, "effects-" + juce::String (n++), row.slots);
        if (state.getSize() == 0)
            error = juce::String ("no state for ") + row.name;
        states.effectSwitches.push_back ({ juce::String ("effect switch: ") + row.name, std::move (state) });
    }
    states.drumCopied = test::stateWithDrumCopied (vst, analog.state, "drum-copy", 1, 2);
    const auto sample = firstSampleFile();
    states.sampleLoaded = test::stateWithSampleLoaded (vst, analog.state, "sample-load", 1, sample);
    if (! sample.existsAsFile() || states.drumCopied.getSize() == 0 || states.sampleLoaded.getSize() == 0)
        error << " no state with a copied drum or a loaded sample (sample file " << sample.getFullPathName() << ")";
    return states;
}

// The plug-in rendering on its own audio thread; phases are switched from
// the message thread, each collecting its own counts.
class AudioThread
{
public:
    explicit AudioThread (host::VstHost& h) : host (h)
    {
        // The pattern's events, made before the render so that the audio
        // thread's loop builds nothing.
        for (int b = 0; b < kCycleBlocks; ++b)
        {
            const int drum = (b / kBlocksPerStrike) % kDrums;
            const auto note = (uint8_t) drumnotes::noteOfDrum (drum);
            if (b % kBlocksPerStrike == 0)
                pattern[(size_t) b].push_back ({ 3, { 0x90, note, 110 } });
            else if (b % kBlocksPerStrike == 2)
                pattern[(size_t) b].push_back ({ 5, { 0x80, note, 0 } });
        }
        host.setHostWorkHooks ({ &RealtimeScope::pauseThisThread, &RealtimeScope::resumeThisThread });
        thread = std::thread ([this] { run(); });
    }

    ~AudioThread()
    {
        quit.store (true);
        thread.join();
        host.setHostWorkHooks ({});
    }

    // Ends the phase running now and starts phase `next`; returns what the
    // ended phase saw once the audio thread has taken the switch.
    PhaseResult switchTo (int next)
    {
        const int previous = phase.load();
        phase.store (next);
        while (taken.load() != next)
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        return results[(size_t) previous];
    }

    // Blocks rendered so far.
    int64_t blocksRendered() const noexcept { return rendered.load(); }

    static constexpr int kMaxPhases = 32;

private:
    void run()
    {
        RealtimeScope scope;
        RealtimeScope::pauseThisThread();
        int current = phase.load();
        PhaseResult now;
        for (int64_t block = 0; ! quit.load(); ++block)
        {
            if (const int wanted = phase.load(); wanted != current)
            {
                now.counts = scope.counts();
                results[(size_t) current] = now;
                now = PhaseResult();
                scope.reset();
                current = wanted;
                taken.store (wanted);
            }
            const auto start = std::chrono::steady_clock::now();
            host.process (pattern[(size_t) (block % kCycleBlocks)], kBlock);
            const auto took = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
            RealtimeScope::pauseThisThread();
            now.longestBlockMs = std::max (now.longestBlockMs, took);
            ++now.blocks;
            for (int c = 0; c < host.getNumOutputs(); ++c)
                for (int i = 0; i < kBlock; ++i)
                {
                    const float v = host.output (c)[i];
                    now.finite = now.finite && std::isfinite (v);
                    now.peak = std::max (now.peak, std::fabs (v));
                }
            rendered.store (block + 1);
        }
    }

    host::VstHost& host;
    std::array<std::vector<host::TimedMidi>, kCycleBlocks> pattern;
    std::array<PhaseResult, kMaxPhases> results {};
    std::atomic<int> phase { 0 }, taken { 0 };
    std::atomic<bool> quit { false };
    std::atomic<int64_t> rendered { 0 };
    std::thread thread;
};

// Keeps the message thread turning (the plug-in's timers and message calls
// run on it) while the audio thread renders `blocks` more blocks.
void idleWhileRendering (host::VstHost& host, const AudioThread& audio, int64_t blocks)
{
    const auto until = audio.blocksRendered() + blocks;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);
    while (audio.blocksRendered() < until && std::chrono::steady_clock::now() < deadline)
    {
        host.idle();
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
}
// Locks the code of the plug-in and of the libraries it runs in memory, as
// audio hosts do: on a machine short of memory the system drops code pages
// that are not locked and faults them back in on their next use, on the
// audio thread too, whatever the plug-in does. Best effort (a limit on locked
// memory may refuse some); returns the bytes left unlocked.
size_t lockCodePages()
{
    size_t unlocked = 0;
    juce::StringArray lines;
    lines.addLines (juce::File ("/proc/self/maps").loadFileAsString());
    for (const auto& line : lines)
    {
        const auto fields = juce::StringArray::fromTokens (line, " ", "");
        // Executable mappings of files, and the vDSO (no other page of code can be locked).
        if (fields.size() < 6 || ! fields[1].containsChar ('x') || ! (fields[5].startsWith ("/") || fields[5] == "[vdso]"))
            continue;
        const auto range = juce::StringArray::fromTokens (fields[0], "-", "");
        const auto start = (uintptr_t) range[0].getHexValue64();
        const auto end = (uintptr_t) range[1].getHexValue64();
        if (end > start && mlock ((const void*) start, end - start) != 0)
            unlocked += end - start;
    }
    return unlocked;
}

// The host's parameter index of a name; -1 when it has none.
int parameterIndexOf (host::VstHost& host, const juce::String& name)
{
    for (int p = 0; p < host.getNumParameters(); ++p)
        if (host.getParameterName (p) == name)
            return p;
    return -1;
}

// The factory kits and the edited states, written once for every rate.
struct HostStates
{
    std::vector<KitState> kits;
    EditedStates edited;
    juce::String error;
};

const HostStates& hostStates (test::VstHarness& vst)
{
    static const HostStates states = [&vst] {
        HostStates s;
        s.kits = writeFactoryKitStates (vst, s.error);
        if (s.kits.size() == 3)
            s.edited = writeEditedStates (vst, s.kits.back(), s.error);
        return s;
    }();
    return states;
}
} // namespace

class RealtimeVst : public ::testing::TestWithParam<double>
{
};

TEST_P (RealtimeVst, NoActionMakesTheAudioThreadAllocateLockWaitCallTheSystemFaultOrCopyMegabytes)
{
    const double rate = GetParam();
    auto vst = test::makeVstHarness();
    const auto& states = hostStates (vst);
    ASSERT_EQ (states.kits.size(), 3u) << states.error;
    ASSERT_TRUE (states.error.isEmpty()) << states.error;
    const auto& kits = states.kits;
    const auto& edited = states.edited;

    juce::String error;
    host::VstHost host;
    ASSERT_TRUE (host.load (vst.plugin(), error)) << error;
    if (const size_t unlocked = lockCodePages())
        std::printf ("NOTE: %zu bytes of code could not be locked in memory; a page fault may come from the system\n", unlocked);
    ASSERT_TRUE (host.open (rate, kBlock, error)) << error;
    ASSERT_TRUE (host.settle (20.0));
    host.setTransport ({ 132.0, true, 0.0 });
    ASSERT_GE (host.getNumOutputs(), 34);
    const int slicerBypass = parameterIndexOf (host, "Slicer Bypass");
    ASSERT_GE (slicerBypass, 0);

    // Blocks per phase: a quarter of a second of audio after the action,
    // which a state handed over at a block boundary has long reached.
    const int64_t settleBlocks = (int64_t) (0.25 * rate / kBlock);

    struct Action
    {
        juce::String name;
        std::function<void()> run;
        int64_t blocks;
    };
    std::vector<Action> actions;
    auto restore = [&host] (const juce::MemoryBlock& state) { return [&host, &state] { host.setChunk (state); }; };
    actions.push_back ({ "the pattern playing", [] {}, settleBlocks });
    for (const auto& kit : kits)
        actions.push_back ({ juce::String ("kit load: ") + kit.name, restore (kit.state), settleBlocks });
    // From the analog kit, which the kit loads leave playing.
    for (const auto& [name, state] : edited.effectSwitches)
        actions.push_back ({ name, restore (state), settleBlocks });
    actions.push_back ({ "kit load: back to the analog kit", restore (kits.back().state), settleBlocks });
    actions.push_back ({ "drum copy: drum 1 over drum 2", restore (edited.drumCopied), settleBlocks });
    actions.push_back ({ "sample load: a file into drum 1", restore (edited.sampleLoaded), settleBlocks });
    // The slicer on for a whole bar (its capture full), then off.
    const int64_t barBlocks = (int64_t) (4 * 60.0 / 132.0 * rate / kBlock) + 1;
    actions.push_back ({ "slicer on", [&host, slicerBypass] { host.setParameter (slicerBypass, 0.0f); }, barBlocks });
    actions.push_back ({ "slicer off", [&host, slicerBypass] { host.setParameter (slicerBypass, 1.0f); }, settleBlocks });
    actions.push_back ({ "state save", [&host] {
                            juce::MemoryBlock saved;
                            for (int i = 0; i < 4; ++i)
                                host.getChunk (saved);
                        }, settleBlocks });
    actions.push_back ({ "state restore", [&host] {
                            juce::MemoryBlock saved;
                            if (host.getChunk (saved))
                                host.setChunk (saved);
                        }, settleBlocks });
    actions.push_back ({ "parameter sweep", [&host] {
                            for (const float v : { 0.0f, 1.0f, 0.5f })
                                for (int p = 0; p < host.getNumParameters(); ++p)
                                {
                                    const float was = host.getParameter (p);
                                    host.setParameter (p, v);
                                    host.setParameter (p, was);
                                }
                        }, settleBlocks });
    ASSERT_LT ((int) actions.size(), AudioThread::kMaxPhases);

    AudioThread audio (host);
    // Warm-up: every drum struck a few times, every voice and buffer used once.
    idleWhileRendering (host, audio, 4 * kCycleBlocks + settleBlocks);

    std::vector<PhaseResult> seen;
    for (size_t a = 0; a < actions.size(); ++a)
    {
        audio.switchTo ((int) a + 1);
        actions[a].run();
        idleWhileRendering (host, audio, actions[a].blocks);
        seen.push_back (audio.switchTo (AudioThread::kMaxPhases - 1));
        // The kit each load left is the one the next action plays.
        audio.switchTo (0);
        idleWhileRendering (host, audio, kCycleBlocks);
    }

    for (size_t a = 0; a < actions.size(); ++a)
    {
        const auto& r = seen[a];
        SCOPED_TRACE (actions[a].name.toStdString());
        EXPECT_GT (r.blocks, 0);
        EXPECT_TRUE (r.finite);
        EXPECT_LT (r.peak, 8.0f) << "no runaway level";
        EXPECT_GT (r.peak, 0.01f) << "the pattern sounds";
        if (RealtimeScope::counting())
        {
            EXPECT_TRUE (r.counts.none()) << actions[a].name << ": " << r.counts.describe();
        }
        // The longest block is a figure for bench/README.md, not a limit here.
        std::printf ("[ realtime ] %6.0f Hz  %-90s longest block %.3f ms over %lld blocks, peak %.3f; %s\n", rate,
                     actions[a].name.toRawUTF8(), r.longestBlockMs, (long long) r.blocks, (double) r.peak,
                     r.counts.describe().c_str());
    }
    // A block the wrapper renders silent because its callback lock was taken
    // elsewhere: none while nothing but the pattern plays.
    if (RealtimeScope::counting())
    {
        EXPECT_EQ (seen[0].counts.missedTryLocks, 0) << "the pattern playing: " << seen[0].counts.describe();
    }
}

INSTANTIATE_TEST_SUITE_P (Rates, RealtimeVst, ::testing::Values (44100.0, 48000.0, 96000.0, 192000.0),
                          [] (const ::testing::TestParamInfo<double>& info) {
                              return std::to_string ((int) info.param) + "Hz";
                          });
