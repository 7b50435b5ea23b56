// Test doubles for what the kernel asks of the processor, the parameter
// reader and the step-sequencer player. The pattern store is the real one.
#pragma once

#include "kernel/KRMSoftwareKernel.h"
#include "kernel/KernelServices.h"

#include <map>
#include <string>
#include <vector>

namespace VELTRUM
{
namespace test
{
struct FakeParameters final : ParameterReaderInterface
{
    // The roller stands, as it does in the instrument's value store: pad
    // notes reach their drums rather than starting a roll.
    std::map<int, float> values { { 2531, 1.0f } };
    float getParameter (int id) override
    {
        auto it = values.find (id);
        return it != values.end() ? it->second : 0.0f;
    }
};

// What the processor's control dispatcher does with a pad note of the
// sequencer (control 2424 + drum): the player's notes (source 0) go to the
// MIDI recorder and back as controller MIDI, the others as pad MIDI.
inline void playPadControl (KRMSoftwareKernel* kernel, int control, int status, int note, int velocity, int source)
{
    const int pad = control - KRMParameterIds::kPadButtonFirst;
    if (kernel == nullptr || kernel->getProxy() == nullptr || pad < 0 || pad >= 16)
        return;
    if (source == 0)
    {
        kernel->recordPadNote (status, note, velocity);
        kernel->getProxy()->sendControllerMidiToKernel (status, note, velocity);
    }
    else
        kernel->getProxy()->sendSequencerMidiToKernel (status, note, velocity);
}

struct ParameterReport
{
    int id;
    float value;
    bool notify, send, mirror, host;
};

struct FakeProcessor final : AudioProcessorInterface
{
    std::vector<ParameterReport> reports;
    int beats = 0, controllerInputs = 0, reloads = 0;
    // A sample rate the fake observed when reloadState was called, to check the
    // reload comes before the globals change.
    const KernelGlobals* globals = nullptr;
    float rateAtReload = 0.0f;
    // When set, every reported value is stored here, as the processor does.
    FakeParameters* stored = nullptr;

    void setParameterFromControl (int id, float value, bool notify, bool send, bool mirror, bool host,
                                  bool, bool, bool, bool, bool) override
    {
        reports.push_back ({ id, value, notify, send, mirror, host });
        if (stored != nullptr)
            stored->values[id] = value;
    }
    void handleControlEvent (int control, int status, int d1, int d2, int a, int b, int c) override
    {
        playPadControl (kernel, control, status, d1, d2, c);
    }
    // The kernel whose sequencer notes this processor plays (none: they are only logged).
    KRMSoftwareKernel* kernel = nullptr;
    void displayControllerText (const char* text, int length, bool, bool, bool, int, int) override
    {
        displayTexts.emplace_back (text, (size_t) length);
    }
    std::vector<std::string> displayTexts;
    void signalControllerManager() override { ++beats; }
    void processControllerInput() override { ++controllerInputs; }
    void reloadState() override
    {
        ++reloads;
        if (globals != nullptr)
            rateAtReload = globals->mSampleRate;
    }
    int countOf (int id) const
    {
        int n = 0;
        for (auto& r : reports)
            n += r.id == id ? 1 : 0;
        return n;
    }
};

// A player that reports what the test tells it to, once.
struct ScriptedPlayer final : StepSequencerPlayerInterface
{
    bool beatDue = false;
    int subBeat = 0;
    bool stepDue = false;
    int position = 0;
    int patternChanged = 0;
    int state = 1;
    int bank = 2, pattern = 5;
    int advances = 0;
    int32_t lastBlockCount = -1;
    bool lastClockBeat = false;

    void advanceBlock (bool clockBeat, bool, int32_t blockCount) override
    {
        ++advances;
        lastBlockCount = blockCount;
        lastClockBeat = clockBeat;
    }
    bool queryStepReport (int&, int& pos, int& changed) override
    {
        pos = position;
        changed = patternChanged;
        const bool due = stepDue;
        stepDue = false;
        return due;
    }
    bool beatTick (int& sub) override
    {
        sub = subBeat;
        const bool due = beatDue;
        beatDue = false;
        return due;
    }
    int playState() const override { return state; }
    int currentBank() const override { return bank; }
    int currentPattern() const override { return pattern; }
    void clearStepFlag() override {}
    void clearPatternChangeFlag() override { patternChanged = 0; }
    void setPatternStore (KRMPatternRecallInfoReader*) override {}
    void attachParameterHandler (ParameterReaderInterface*) override {}
};

struct KernelDeleter
{
    void operator() (KRMSoftwareKernel* k) const { KRMSoftwareKernel::destroy (k); }
};
using KernelPtr = std::unique_ptr<KRMSoftwareKernel, KernelDeleter>;

} // namespace test
} // namespace VELTRUM
