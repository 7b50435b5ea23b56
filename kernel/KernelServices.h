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

    // The product commands and the kernel's parameter setter call these; a
    // processor without a controller or motion lanes may leave them empty.
    // Queues (value id, value) for the hardware controller.
    virtual void sendControllerParameter (int /*valueId*/, int /*value*/, bool /*flush*/, bool /*post*/) {}
    // Shows up to 128 characters on the controller's display.
    virtual void displayControllerText (const char* /*text*/, int /*length*/, bool /*clear*/, bool /*flagA*/,
                                        bool /*flagB*/, int /*byteA*/, int /*byteB*/) {}
    // "Project", "Kit", "Drum", "Seq", "Pattern" or "Bank" (kinds 1-6) + " Loaded".
    virtual void showLoadedMessage (int /*kind*/) {}
    virtual void toggleControllerConnection() {}
    // Re-applies the stored value of the parameter behind motion lane (drum, lane).
    virtual void reapplyDrumParameter (int /*drum*/, int /*lane*/) {}
    // A user edit of a drum parameter whose motion lane is enabled clears its
    // recorded motion; false when the id is no such parameter.
    virtual bool clearMotionOfEditedParameter (int /*id*/) { return false; }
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

// One engine value that a parameter change drives: a parameter of one module
// slot of one program (kind 0), or the modulation amount of the connection
// between two module endpoints of a drum program (kind 1). A cleared target
// has -1 in every field but the kind; the first target whose program, slot
// or parameter index is negative ends a list.
struct ParameterTarget
{
    static constexpr uint8_t kModuleParameter = 0;
    static constexpr uint8_t kConnectionAmount = 1;

    uint8_t kind = kModuleParameter;
    int16_t program = -1;          // 0 top program, 1-16 drum programs
    int16_t value = -1;            // module value, full scale 16256
    int16_t moduleSlot = -1;       // 0-75
    int16_t parameterIndex = -1;
    int16_t secondModuleSlot = -1; // connection targets only
    int16_t secondParameterIndex = -1;

    bool endsList() const noexcept { return program < 0 || moduleSlot < 0 || parameterIndex < 0; }
};

constexpr int kMaxParameterTargets = 4;

// The module blocks a resolution of targets reads (a drum's macro table, an
// effect slot's type, a sample oscillator's layer counts).
class ModuleBlockSource
{
public:
    virtual ~ModuleBlockSource() = default;
    // The whole parameter block (header words, then the parameters) of a
    // program's slot (0 the top program, 1-16 a drum) and how many of its
    // words may be read; null when there is none.
    virtual const int16_t* getModuleBlock (int program, int slot, int& lengthWords) noexcept = 0;
};

// The processor's host-parameter map as the kernel's setParameter uses it.
// The kernel's calls run on the audio thread: arithmetic and reads of its
// own blocks in place, no allocation and no lock.
class HostParameterMapInterface
{
public:
    virtual ~HostParameterMapInterface() = default;

    // Fills up to four targets (the caller passes them cleared) and the
    // display index: the target whose converted value becomes the id's
    // display entry, or -1 when the map has decided the display itself (then
    // displayValue and displayType hold it).
    virtual void resolveHostParameterTargets (int id, float value, ParameterTarget (&targets)[kMaxParameterTargets],
                                              int& displayIndex, float& displayValue, int& displayType) noexcept = 0;
    // The same against the blocks given: the kernel resolves against its own
    // copy of every program's blocks (what it plays, changed only on its own
    // thread and in the order of its commands), never against the images
    // the message thread edits. A map that reads no blocks resolves as above.
    virtual void resolveKernelParameterTargets (ModuleBlockSource& blocks, int id, float value,
                                                ParameterTarget (&targets)[kMaxParameterTargets], int& displayIndex,
                                                float& displayValue, int& displayType) noexcept
    {
        juce::ignoreUnused (blocks);
        resolveHostParameterTargets (id, value, targets, displayIndex, displayValue, displayType);
    }
    virtual void setHostParameterMapValue (int id, float displayValue, int displayType) noexcept = 0;
    // The drum (0-15) that the mirror ids 2498-2503 resolve to; any other
    // number is ignored.
    virtual void setCurrentDrum (int drum) noexcept = 0;
    // The display value and type a module-parameter target converts to, by
    // its module type's converter over the module's stored values; false when
    // it has none.
    virtual bool convertTargetForDisplay (const ParameterTarget& target, float& displayValue, int& displayType) noexcept = 0;
};

//==============================================================================
// The resources folder that holds "Audio/ClickHigh.aif" and "Audio/ClickLow.aif":
// the child "Resources" of the maker's settings folder unless a caller (the
// folder finder, a test) has named another.
juce::File kernelResourcesFolder();
void setKernelResourcesFolder (const juce::File& folder);

} // namespace VELTRUM
