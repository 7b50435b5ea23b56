// What the kernel asks of the subsystems around it: the processor, its
// parameter reader, the controller mode manager, the MIDI
// record manager and the host-parameter map. Each is a small interface that
// the owning subsystem implements; the kernel holds them by pointer and calls
// them from the audio thread.
#pragma once

#include "kernel/KRMPatternRecallInfoReader.h"

#include <juce_core/juce_core.h>

#include <cstdint>

namespace VELTRUM
{
// The processor as the kernel sees it.
class AudioProcessorInterface
{
public:
    virtual ~AudioProcessorInterface() = default;

    // The nine flags, in this order: notify the GUI, send to the kernel's
    // setParameter, mirror to the controller, report the first change to the
    // host (ids below 767), record as motion, force the GUI notification,
    // allow routing to the controller's edit mode, a flag handed on to the
    // kernel's setParameter, report the first change of a reported parameter.
    virtual void setParameterFromControl (int id, float value, bool notifyGui, bool sendToKernel,
                                          bool mirrorToController, bool reportToHost, bool recordMotion,
                                          bool forceGuiNotification, bool allowControllerRouting,
                                          bool handedOnFlag, bool reportFirstChange) = 0;
    // The control dispatcher of the pads and controller buttons.
    virtual void handleControlEvent (int control, int status, int data1, int data2, int a, int b, int c) = 0;
    // Every sequencer beat: the controller message manager's beat flag.
    virtual void signalControllerManager() = 0;
    // Once per block before the kernel's own render: pending controller input.
    virtual void processControllerInput() = 0;
    // The sample rate changed: suspend, re-apply the whole state, resume.
    virtual void reloadState() = 0;
    // An edit of the id ended: its next change is reported again.
    virtual void clearReported (int /*id*/) noexcept {}
};

// The current value of any kernel parameter id (the UI event manager).
class ParameterReaderInterface
{
public:
    virtual ~ParameterReaderInterface() = default;
    virtual float getParameter (int id) = 0;
};

// The controller mode state machine.
class KRMHWModeManagerInterface
{
public:
    virtual ~KRMHWModeManagerInterface() = default;
    virtual void update() = 0;
    virtual void setEditedPatternLength (int length) = 0;
    virtual void setCopyEraseMode (int mode) = 0;
    virtual void showPatternLength (bool show) = 0;
};

// Records the MIDI that the sequencer or the pads produce while recording is on.
class KRMMidiRecordManagerInterface
{
public:
    virtual ~KRMMidiRecordManagerInterface() = default;
    virtual void recordKernelMessage (int status, int note, int velocity, int32_t blockCounter) = 0;
};

// The processor's host-parameter map (used by the kernel's setParameter).
class HostParameterMapInterface
{
public:
    virtual ~HostParameterMapInterface() = default;
};

//==============================================================================
// The resources folder that holds "Audio/ClickHigh.aif" and "Audio/ClickLow.aif":
// the child "Resources" of the maker's settings folder unless a caller (the
// folder finder, a test) has named another.
juce::File kernelResourcesFolder();
void setKernelResourcesFolder (const juce::File& folder);

} // namespace VELTRUM
