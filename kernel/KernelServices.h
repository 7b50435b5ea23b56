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

// One engine target of a parameter change: a word of a module's parameter
// block or the amount of a connection. Up to four per parameter id.
class ParameterTarget
{
public:
    static constexpr int kMaxTargets = 4;
    enum Kind : uint8_t
    {
        kModuleParameter = 0,
        kConnectionAmount = 1
    };

    ParameterTarget() noexcept { clear(); }
    ParameterTarget (Kind kind, int program, int value, int slot, int index, int secondSlot = -1,
                     int secondIndex = -1) noexcept
        : mKind (kind), mProgram ((int16_t) program), mValue ((int16_t) value), mModuleSlot ((int16_t) slot),
          mParameterIndex ((int16_t) index), mSecondModuleSlot ((int16_t) secondSlot),
          mSecondParameterIndex ((int16_t) secondIndex)
    {
    }

    // Kind 0 and every other field -1.
    void clear() noexcept
    {
        mKind = kModuleParameter;
        mProgram = mValue = mModuleSlot = mParameterIndex = mSecondModuleSlot = mSecondParameterIndex = -1;
    }
    bool isModuleParameter() const noexcept { return mKind == kModuleParameter; }
    // 0 = top program, 1-16 = drum program.
    int getProgram() const noexcept { return mProgram; }
    // Full scale 16256.
    int getValue() const noexcept { return mValue; }
    // The module slot; for a connection its source slot.
    int getModuleSlot() const noexcept { return mModuleSlot; }
    // The block word; for a connection the source output.
    int getParameterIndex() const noexcept { return mParameterIndex; }
    // For a connection: the destination slot and input; -1 otherwise.
    int getSecondModuleSlot() const noexcept { return mSecondModuleSlot; }
    int getSecondParameterIndex() const noexcept { return mSecondParameterIndex; }

private:
    Kind mKind;
    int16_t mProgram, mValue, mModuleSlot, mParameterIndex, mSecondModuleSlot, mSecondParameterIndex;
};

// The processor's host-parameter map (used by the kernel's setParameter).
// Called on the audio thread: no allocation, no lock.
class HostParameterMapInterface
{
public:
    virtual ~HostParameterMapInterface() = default;
    // Fills up to four targets of (id, value), leaving the unused ones
    // cleared; the index of the main target, -1 when there is none.
    virtual int resolveHostParameterTargets (int id, float value, ParameterTarget* targets) = 0;
    // Keeps the converted value and display kind of id for its value text.
    virtual void setHostParameterMapValue (int id, float convertedValue, int displayKind) = 0;
    // The current drum (0-15), written for id 2497.
    virtual void setCurrentDrum (int drum) = 0;
};

//==============================================================================
// The resources folder that holds "Audio/ClickHigh.aif" and "Audio/ClickLow.aif":
// the child "Resources" of the maker's settings folder unless a caller (the
// folder finder, a test) has named another.
juce::File kernelResourcesFolder();
void setKernelResourcesFolder (const juce::File& folder);

} // namespace VELTRUM
