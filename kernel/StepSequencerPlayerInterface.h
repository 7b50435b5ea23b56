// The step-sequencer player as the kernel drives it every block, seen through
// a small interface. (The drum programs are the engine's
// KernelProgramInterface, the sample server the engine's SampleServer.)
#pragma once

#include "kernel/KernelServices.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>

namespace VELTRUM
{
//==============================================================================
// What the kernel takes from the step-sequencer player (StepSequencerPlayer).
class StepSequencerPlayerInterface
{
public:
    virtual ~StepSequencerPlayerInterface() = default;

    virtual void advanceBlock (bool clockBeat, bool clockHold, int32_t processorBlockCount) = 0;
    // True when a step report is due; fills the previous step, the play
    // position and the pattern-changed flag.
    virtual bool queryStepReport (int& value, int& playPosition, int& patternChanged) = 0;
    // True on a beat; fills the sub-beat flag.
    virtual bool beatTick (int& subBeat) = 0;
    virtual int playState() const = 0; // 0 stop, 1 play, 2 pause
    virtual int currentBank() const = 0;
    virtual int currentPattern() const = 0;
    virtual void clearStepFlag() = 0;
    virtual void clearPatternChangeFlag() = 0;

    virtual void setPatternStore (KRMPatternRecallInfoReader* store) = 0;
    virtual void attachParameterHandler (ParameterReaderInterface* reader) = 0;

    // Transport, recording and the roller; a test double that only reports
    // steps and beats may leave these as they are.
    virtual void start (double /*startPosition*/) {}
    virtual void stop() {}
    virtual void pause() {}
    virtual void syncPosition (double /*quarterNotes*/) {}
    // The position holds `beatsToNextBlock` beats before the next block starts.
    virtual void syncPosition (double quarterNotes, double /*beatsToNextBlock*/) { syncPosition (quarterNotes); }
    virtual void recordNote (int /*status*/, int /*note*/, int /*velocity*/) {}
    virtual bool rollerInput (int /*status*/, int /*note*/, int /*value*/) { return false; }
    virtual bool isRollerOn() const { return false; }
    virtual void recordMotionValue (int /*id*/, float /*value*/) {}
    virtual bool hasMotionAtCurrentStep (int /*track*/, int /*lane*/) const { return false; }
    virtual void addTouchedParameter (int /*id*/) {}
    virtual void restart() {}
    virtual void togglePause() {}
    virtual void setStopAtPatternEnd (bool /*flag*/) {}
    // Queue or switch to a pattern (bank -1: the current bank).
    virtual void selectPattern (int /*pattern*/, int /*bank*/) {}
    virtual int currentStep() const { return 0; }
    // The controller's edit mode ended: forget the erase flags.
    virtual void clearEraseFlags() {}
};

} // namespace VELTRUM
