// Voice timing: one block of voice assignment for a note-on and its
// note-off, and building and tearing down a program whose voice has 20
// modules (the program, one voice started on it, the voice released, the
// program unloaded).
#include "tests/support/VoiceRig.h"

#include <benchmark/benchmark.h>

#include <memory>

using namespace VELTRUM;

namespace
{
struct VoiceBench : krmtest::VoiceRig
{
    // Throws away the command words that voice assignment queued, so that no iteration starts with
    // the words of an earlier one. A return of 0 means that a word was delivered; any other result
    // ends the loop.
    void drain()
    {
        int32_t word = 0;
        while (commands.popCommandWord (word) == 0)
            benchmark::DoNotOptimize (word);
    }

    // Keyboard, nine oscillators, four filters, four envelopes and two VCAs.
    void patchTwentyModules (Program& program)
    {
        ConnectionManager& m = program.manager();
        for (int i = 0; i < 9; ++i)
        {
            m.addConnection (3, kSlotKeyboard, 1, 0, 1 + i, 0, 16256, 0, 0);
            // Oscillators in slots 1 to 9 are dealt over filter slots 10 to 13 in turn: slots 1, 5
            // and 9 feed filter 10, while 2 and 6 feed filter 11.
            m.addConnection (1, 1 + i, 0, 0, 10 + i % 4, 0, 16256, 0, 0);
        }
        for (int j = 0; j < 4; ++j)
        {
            // Filters alternate between the two VCAs. With the keyboard this makes 1 + 9 + 4 + 4 +
            // 2 = 20 modules.
            m.addConnection (1, 10 + j, 0, 0, kSlotFirstVca + j % 2, 0, 16256, 0, 0);
            m.addConnection (0, kSlotFirstEnvelope + j, 0, 0, 10 + j, 1, 16256, 0, 0);
        }
    }
};
} // namespace

static void BM_VoiceAssignmentNoteOnAndOff (benchmark::State& state)
{
    auto bench = std::make_unique<VoiceBench>();
    for (int p = 0; p < 16; ++p)
        bench->programs[p].buildModules();
    int note = 0;
    for (auto _ : state)
    {
        const int p = note & 15;
        Program& program = bench->programs[p];
        // Program and key come from the same counter, so each program keeps one key: counts 9 and
        // 25 both give program 9 and key 61.
        program.noteOnOff (60 + (note & 7), 100, true);
        // Assigning between the two events makes the note-on and the note-off separate passes
        // instead of one pass that sees both.
        program.assignVoices();
        program.noteOnOff (60 + (note & 7), 0, false);
        program.assignVoices();
        bench->drain();
        // Retire the released voices as the end of a block does.
        for (auto& e : bench->voices.table.entries)
            if (e.state == VoiceEntry::kReleased)
                e.state = VoiceEntry::kIdle;
        // No audio is rendered here that could bring a voice to its end, hence the forced idle
        // state just before this call.
        releaseFinishedVoices (bench->voices, nullptr);
        ++note;
    }
    // Two items an iteration: one note-on and one note-off.
    state.SetItemsProcessed (state.iterations() * 2);
}
BENCHMARK (BM_VoiceAssignmentNoteOnAndOff);

static void BM_VoiceStealingWithAllVoicesBusy (benchmark::State& state)
{
    auto bench = std::make_unique<VoiceBench>();
    for (int p = 0; p < 16; ++p)
        bench->programs[p].buildModules();
    int note = 0;
    for (auto _ : state)
    {
        Program& program = bench->programs[note & 15];
        // No note-off is ever sent, so voices stay held. Program 0 cycles through keys 40, 56 and
        // 72, and returns to 40 at count 48.
        program.noteOnOff (40 + (note % 48), 100, true);
        program.assignVoices();
        bench->drain();
        ++note;
    }
    state.SetItemsProcessed (state.iterations());
}
BENCHMARK (BM_VoiceStealingWithAllVoicesBusy);

static void BM_BuildAndTearDownTwentyModuleProgram (benchmark::State& state)
{
    auto bench = std::make_unique<VoiceBench>();
    if (! bench->ready)
    {
        state.SkipWithError ("no pools");
        return;
    }
    Program& program = bench->programs[0];
    Voice& voice = bench->voices.voices[0];
    for (auto _ : state)
    {
        // Unloading ends each iteration, so the patch is entered again before the modules are
        // built and the voice is started on them.
        bench->patchTwentyModules (program);
        program.buildModules();
        startVoice (bench->voices, voice, program, 60, 100, 0, false, false);
        benchmark::DoNotOptimize (voice.modules[0]);
        // The voice is released before its program is unloaded, because its modules were built
        // from that program.
        releaseVoice (bench->voices, voice, 1);
        program.unload();
    }
    state.counters["voice modules"] = 20;
}
BENCHMARK (BM_BuildAndTearDownTwentyModuleProgram);
