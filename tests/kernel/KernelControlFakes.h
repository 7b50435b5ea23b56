// Test doubles for the kernel's parameter setter and control operations: a
// processor that stores every change and hands it back to the kernel's
// setParameter as the real one does, a host-parameter map with scripted
// targets and a controller mode manager that logs what it is told.
#pragma once

#include "KernelFakes.h"

#include "kernel/KRMClickSounds.h"
#include "platform/Platform.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace VELTRUM
{
namespace test
{
inline std::string change (int id, float value)
{
    char text[48];
    std::snprintf (text, sizeof (text), "%d=%g", id, (double) value);
    return text;
}

struct LoopbackProcessor final : AudioProcessorInterface
{
    FakeParameters& store;
    KRMSoftwareKernel* kernel = nullptr;
    std::vector<std::string> changes; // "id=value" in order
    std::vector<std::string> log;     // every other call
    std::vector<std::vector<int>> controls;
    bool clearsMotion = false;

    explicit LoopbackProcessor (FakeParameters& s) : store (s) {}

    void setParameterFromControl (int id, float value, bool, bool send, bool, bool, bool, bool, bool, bool,
                                  bool) override
    {
        store.values[id] = value;
        changes.push_back (change (id, value));
        if (send && kernel != nullptr)
            kernel->setParameter (id, value, false);
    }
    void handleControlEvent (int control, int status, int d1, int d2, int a, int b, int c) override
    {
        controls.push_back ({ control, status, d1, d2, a, b, c });
        playPadControl (kernel, control, status, d1, d2, c);
    }
    void signalControllerManager() override {}
    void processControllerInput() override {}
    void reloadState() override {}
    void sendControllerParameter (int id, int value, bool flush, bool post) override
    {
        log.push_back ("controller " + std::to_string (id) + " " + std::to_string (value) + " " + std::to_string (flush)
                       + " " + std::to_string (post));
    }
    void displayControllerText (const char* text, int length, bool clear, bool a, bool b, int c, int d) override
    {
        log.push_back ("display '" + std::string (text, (size_t) length) + "' " + std::to_string (clear) + " "
                       + std::to_string (a) + " " + std::to_string (b) + " " + std::to_string (c) + " " + std::to_string (d));
    }
    void showLoadedMessage (int kind) override { log.push_back ("loaded " + std::to_string (kind)); }
    void toggleControllerConnection() override { log.push_back ("toggle controller"); }
    void reapplyDrumParameter (int drum, int lane) override
    {
        log.push_back ("reapply " + std::to_string (drum) + " " + std::to_string (lane));
    }
    bool clearMotionOfEditedParameter (int id) override
    {
        if (clearsMotion)
            log.push_back ("clear motion " + std::to_string (id));
        return clearsMotion;
    }
    void clearReported (int id) noexcept override { log.push_back ("first change cleared " + std::to_string (id)); }

    std::vector<std::string> takeChanges() { return std::exchange (changes, {}); }
    std::vector<std::string> takeLog() { return std::exchange (log, {}); }
};

inline ParameterTarget moduleTarget (int program, int value, int slot, int wordIndex)
{
    ParameterTarget t;
    t.kind = ParameterTarget::kModuleParameter;
    t.program = (int16_t) program;
    t.value = (int16_t) value;
    t.moduleSlot = (int16_t) slot;
    t.parameterIndex = (int16_t) wordIndex;
    return t;
}

// Targets by id as the test names them; the top program's display is the
// target's own value with the plain kind.
struct ScriptedHostMap final : HostParameterMapInterface
{
    std::map<int, std::vector<ParameterTarget>> targets;
    std::map<int, int> mainTarget;
    std::vector<std::string> stored;
    int currentDrum = -1;

    void resolveHostParameterTargets (int id, float, ParameterTarget (&out)[kMaxParameterTargets], int& displayIndex,
                                      float&, int&) noexcept override
    {
        displayIndex = -1;
        auto it = targets.find (id);
        if (it == targets.end())
            return;
        for (size_t i = 0; i < it->second.size() && i < (size_t) kMaxParameterTargets; ++i)
            out[i] = it->second[i];
        auto m = mainTarget.find (id);
        displayIndex = m != mainTarget.end() ? m->second : 0;
    }
    void setHostParameterMapValue (int id, float converted, int kind) noexcept override
    {
        stored.push_back (change (id, converted) + " kind " + std::to_string (kind));
    }
    void setCurrentDrum (int drum) noexcept override { currentDrum = drum; }
    bool convertTargetForDisplay (const ParameterTarget& t, float& value, int& kind) noexcept override
    {
        value = t.value;
        kind = 13;
        return true;
    }
};

struct LoggingModeManager final : KRMHWModeManagerInterface
{
    std::vector<std::string> log;
    void update() override {}
    void setEditedPatternLength (int length) override { log.push_back ("edited length " + std::to_string (length)); }
    void setCopyEraseMode (int mode) override { log.push_back ("copy/erase " + std::to_string (mode)); }
    void showPatternLength (bool show) override { log.push_back (show ? "show length" : "hide length"); }
};

//==============================================================================
// A fresh kernel wired to a loopback processor over a parameter store, and the
// real pattern store. SetUp may run again to start a case afresh.
class LoopbackKernelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const juce::File resources = platform::processTempFolder().getChildFile ("kernel-control");
        juce::String error;
        ASSERT_TRUE (ClickSounds::writeClickSoundFiles (resources, error)) << error;
        setKernelResourcesFolder (resources);
        parameters = FakeParameters();
        processor.changes.clear();
        processor.log.clear();
        processor.controls.clear();
        kernel.reset (KRMSoftwareKernel::create());
        ASSERT_NE (kernel, nullptr);
        kernel->init();
        processor.kernel = kernel.get();
        kernel->setProcessorInterface (&processor);
        kernel->setParameterReader (&parameters);
        kernel->setPatternInfoReader (&store);
    }

    FakeParameters parameters;
    LoopbackProcessor processor { parameters };
    KRMPatternRecallInfoReader store;
    // Last, so that it goes first: its pattern copier may still read the store.
    KernelPtr kernel;
};

} // namespace test
} // namespace VELTRUM
