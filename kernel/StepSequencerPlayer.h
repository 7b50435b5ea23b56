// The step-sequencer player: plays the pattern store in time with the
// kernel's 32-sample blocks. Once per block the kernel calls advanceBlock;
// the player moves its position in beats by one block at the current tempo,
// starts steps, fires the drum notes of each step (velocity, accent,
// micro-position, repeats), plays and records motion lanes, rolls held pads
// and switches patterns at pattern boundaries. Notes and parameter changes go
// back to the kernel as sequencer events; the player never touches audio,
// allocates nothing and takes no lock.
//
// Time model: the nominal position is the host's (or the player's own) beat
// position at the start of each block. Shuffle bends it into the musical
// position through a fixed map per pair of swing subdivisions: the first
// subdivision of a pair is stretched, the second compressed by as much, so
// every pair ends on time and every step keeps its order. Step n's grid point
// lies n / stepsPerBeat musical beats after the pattern start and its window
// runs from half a step before to half a step after it; a note's time is a
// musical position inside its step's window.
//
// A block plays the events whose time lies within half a block of its start,
// so each note goes to the kernel in the block whose start is nearest to it;
// the kernel's note latency (KernelTiming.h), which the processor reports to
// the host, is the same for every note. A relocation or a start takes the
// pattern position from the new position alone.
//
// The motion lanes and the pad roller live in StepSequencerMotion.cpp.
#pragma once

#include "kernel/KRMParameterIds.h"
#include "kernel/KRMPatternRecallInfoReader.h"
#include "kernel/KernelServices.h"
#include "kernel/StepSequencerPlayerInterface.h"

#include <cmath>
#include <cstdint>

namespace VELTRUM
{
struct KernelGlobals;

namespace sequencertime
{
inline double fraction (double x) noexcept { return x - std::floor (x); }
// A step number wrapped into 0 .. length - 1.
inline int wrapStep (int step, int length) noexcept
{
    step %= length;
    return step < 0 ? step + length : step;
}
} // namespace sequencertime

// What the player asks of the kernel.
class StepSequencerKernel
{
public:
    virtual ~StepSequencerKernel() = default;
    // A note (byte 0 = 92, status, note, velocity) or a parameter change
    // (byte 0 = 12, bytes 1-2 the id, the value as the float).
    virtual void sendSequencerEvent (uint32_t word, float value) = 0;
    virtual void setParameterThroughProcessor (int id, float value, bool notify, bool mirror, bool hostReport,
                                               bool handedOn, bool reportable) = 0;
    virtual void updateLoopDivide (int bank, int pattern, bool quiet) = 0;
    // The external MIDI clock's tempo in BPM; 0 until a valid interval exists.
    virtual float externalClockTempo() = 0;
    // The top program's shuffle amount, 0..1.
    virtual float shuffleAmount() = 0;
};

class StepSequencerPlayer final : public StepSequencerPlayerInterface
{
public:
    static constexpr int kTracks = PatternStoreLayout::kTracks;
    static constexpr int kLanes = PatternStoreLayout::kLanes;
    static constexpr int kMaxTouched = 576;
    static constexpr int kMaxHits = PatternStoreLayout::kMaxRepeat + 1;
    static constexpr int kNoteBlocks = 31; // a note lasts 31 blocks
    static constexpr double kNoStartPosition = -1.0; // a start that continues

    // Kernel parameter ids the player reads and writes.
    enum ParameterId : int
    {
        kLoopMode = KRMParameterIds::kLoopMode,
        kLoopDivide = KRMParameterIds::kLoopDivide,
        kLoopMoveMode = KRMParameterIds::kLoopMoveMode,
        kLoopPosition = KRMParameterIds::kLoopPosition,
        kSwingSubdivisions = 1635,
        kSwingVelocity = 1636,
        kMotionEnableFirst = KRMParameterIds::kMotionEnableFirst, // + 39 × drum + lane (lanes 0-38)
        kImmediateSwitch = 2376,
        kQuantizeRecord = 2381,
        kMotionFromCurrentStep = 2385,
        kRollerRamp = 2414,
        kCurrentDrum = KRMParameterIds::kCurrentDrum,
        kBank = KRMParameterIds::kBank,
        kPattern = KRMParameterIds::kPattern,
        kLoopDivisor = KRMParameterIds::kLoopDivisor,
        kSongMode = KRMParameterIds::kSongMode,
        kRecord = KRMParameterIds::kRecord,
        kPlayState = KRMParameterIds::kPlayState,
        kRollerRate = 2529,
        kRollerAlternate = 2530,
        kRollerOff = 2531,
        kDrivenLanesFirst = 2534, // + drum
        kParam1ModeFirst = 2550,  // + drum
        kHostKind = KRMParameterIds::kTapMode,
        kEraseMode = KRMParameterIds::kEditMode,
        kTempoNudge = 3203,
        kExternalClock = 3210,
        kParameterCount = KRMParameterIds::kCount
    };
    static constexpr int kMotionEnablesPerDrum = 39;

    // Sequencer event words.
    static constexpr uint32_t kNoteEvent = 92;
    static constexpr uint32_t kParameterEvent = 12;

    StepSequencerPlayer (KernelGlobals& globals, StepSequencerKernel& kernel);

    //--------------------------------------------------------------------------
    // StepSequencerPlayerInterface
    void advanceBlock (bool clockBeat, bool clockHold, int32_t processorBlockCount) noexcept override;
    bool queryStepReport (int& previousStep, int& step, int& patternSwitch) noexcept override;
    bool beatTick (int& patternStartBeat) noexcept override;
    int playState() const override { return mPlayState; }
    int currentBank() const override { return mBank; }
    int currentPattern() const override { return mPattern; }
    void clearStepFlag() override {}
    void clearPatternChangeFlag() override { mPatternSwitched = false; }
    void setPatternStore (KRMPatternRecallInfoReader* store) override;
    void attachParameterHandler (ParameterReaderInterface* handler) override;

    void start (double startPosition) noexcept override;
    void stop() noexcept override;
    void pause() noexcept override;
    void syncPosition (double quarterNotes) noexcept override { syncPosition (quarterNotes, 0.0); }
    // The host's position x holds `beatsToNextBlock` beats before the start of
    // the next block (the processor's kernel blocks need not start with the
    // host's block).
    void syncPosition (double x, double beatsToNextBlock) noexcept override;
    void recordNote (int status, int note, int velocity) noexcept override;
    bool rollerInput (int status, int note, int value) noexcept override;
    bool isRollerOn() const noexcept override { return mRollerOn; }
    void recordMotionValue (int id, float value) noexcept override;
    bool hasMotionAtCurrentStep (int track, int lane) const noexcept override;
    void addTouchedParameter (int id) noexcept override;
    void restart() noexcept override;
    void togglePause() noexcept override;
    void setStopAtPatternEnd (bool flag) noexcept override;

    //--------------------------------------------------------------------------
    void selectPattern (int pattern, int bank) noexcept override;
    void clearEraseFlags() noexcept override;

    // State the kernel and tests look at.
    int currentStep() const noexcept override { return mCurrentStep; }
    int playedStep() const noexcept { return mPlayedStep; }
    int length() const noexcept { return mLength; }
    // The musical position up to which events have been played.
    double position() const noexcept { return mPosition; }
    // The nominal position at the start of the next block.
    double nominalPosition() const noexcept { return mNominalPosition; }
    double stepsPerBeat() const noexcept { return mStepsPerBeat; }
    // The tempo the last block played at (host, own or external clock), bpm.
    double playedTempo() const noexcept { return 60.0 / (double) mSecondsPerBeat; }
    int blocksPerStep() const noexcept { return mBlocksPerStep; }
    int blockCounter() const noexcept { return mBlockCounter; }
    int pendingPattern() const noexcept { return mPendingPattern; }
    bool stoppedAtEnd() const noexcept { return mStoppedAtEnd; }
    int motionSubdivisions() const noexcept { return mMotionSubdivisions; }
    // The lanes whose motion drives drum d's motion parameters (64-bit: lanes
    // 32-35 keep bits of their own).
    uint64_t drivenLanes (int drum) const noexcept { return mDrivenLanes[drum & 15]; }
    float rollInterval() const noexcept { return mRollInterval; }

    // Kernel parameter id of motion lane L of drum d.
    static int motionParameterId (int lane, int drum) noexcept;

    // Shuffle: the nominal position of a musical one and back, for a shuffle
    // amount (0..1), swing subdivisions per beat and steps per beat.
    struct SwingMap
    {
        double stretch = 0.0; // how much longer the first subdivision of a pair is (0: no shuffle)
        double pair = 1.0;    // beats of a pair of subdivisions

        static SwingMap make (double amount, int subdivisionsPerBeat, double stepsPerBeat) noexcept;
        double nominalOf (double musical) const noexcept;
        double musicalOf (double nominal) const noexcept;
        // The second subdivision of a pair: the one that shuffle delays.
        bool isOffSubdivision (double musical) const noexcept;
    };

private:
    struct TrackRecord
    {
        uint8_t accent = 0, velocity = 0, repeatCount = 0, spare = 0;
        // Musical positions of the step's hits, in order; hitCount of them.
        double hitTimes[kMaxHits] = { -1, -1, -1, -1, -1, -1, -1, -1, -1, -1 };
        uint8_t hitCount = 0;
        uint8_t nextHit = 0;
        // The step whose motion was sent ahead of the grid for an early hit
        // (-1: none); playback of the step before it stands aside meanwhile.
        int motionAheadStep = -1;
        // Pad roller: hit times in steps from the pattern start.
        bool rollActive = false;
        bool firstHitPending = false;
        uint8_t rollVelocity = 0;
        double nextRollHit = 0.0;
        double firstRollHit = 0.0;
        // Alternating rolls swing each pad on its own: the next interval.
        float rollSwing = 4.0f;
    };

    struct MotionRecording
    {
        uint8_t lastStep = 0, lastPoint = 0;
        float lastValue = 0.0f;
        bool active = false;
    };

    float parameter (int id) const noexcept;
    void followTracks() noexcept;
    void readPatternHeader (int& length, double& stepsPerBeat) const noexcept;
    uint8_t* trackStep (int track, int step) const noexcept;
    void applyTempo (float bpm) noexcept;
    void updateSwing() noexcept;
    double gridOf (int step) const noexcept { return mPatternStart + step / mStepsPerBeat; }
    double stepsFromPatternStart (double musical) const noexcept { return (musical - mPatternStart) * mStepsPerBeat; }

    void beginRestart() noexcept;
    void relocate (double musical) noexcept;
    void playSpan (double from, double to) noexcept;
    void nextStep() noexcept;
    bool beginPass() noexcept;
    void switchPendingPattern() noexcept;
    void startStep() noexcept;
    void applyLoop() noexcept;
    void scheduleHits() noexcept;
    void fireHits (double until) noexcept;
    void shiftGates() noexcept;
    void releaseGates() noexcept;
    void resetHits (TrackRecord& track) noexcept;
    void sendNote (int track, bool on, int velocity) noexcept;
    void sendParameter (int id, float value) noexcept;
    bool externalClock() const noexcept { return parameter (kExternalClock) != 0.0f; }

    // Motion lanes and roller (StepSequencerMotion.cpp).
    void playMotion (double from, double to) noexcept;
    void playTrackMotion (int track, int source, int next, int point, int update) noexcept;
    void playStepMotionAhead (int track) noexcept;
    int motionSourceBase() const noexcept;
    void setLaneDriven (int track, int lane, bool driven) noexcept;
    void rollerTick() noexcept;
    void startRoll (int track, int velocity) noexcept;
    double rollPositionInSteps() const noexcept;
    double firstRollHitAfter (double rollSteps) const noexcept;
    bool rollPassed (double hit) const noexcept;

    KernelGlobals& mGlobals;
    StepSequencerKernel& mKernel;
    KRMPatternRecallInfoReader* mStore = nullptr;
    ParameterReaderInterface* mParameters = nullptr;

    uint8_t* mTracks = nullptr; // track 0, step 0 of the current pattern
    int mPlayState = 0;         // 0 stopped, 1 playing, 2 paused
    int mLength = 16;
    float mSecondsPerBeat = 0.5f;
    int mCurrentStep = -2;
    double mStepsPerBeat = 4.0;
    bool mRestartPending = true;
    int mPreviousStep = 0;
    bool mStartFlag = true;
    int mPlayedStep = 0, mLoopWasOn = 0, mLoopStart = 0;
    int mMotionSubdivisions = 1;
    int mTouched[kMaxTouched] = {};
    int mTouchedCount = 0;
    uint8_t mBank = 0, mPattern = 0, mPendingBank = 255, mPendingPattern = 255;
    bool mPatternSwitched = false;
    TrackRecord mTrackRecords[kTracks];
    // Musical position played up to; the grid point of step 0 of this pass.
    double mPosition = 0.0, mPatternStart = 0.0, mLastBeatStep = 0.0;
    int mBlockCounter = 0, mBlocksPerStep = 0;
    double mLastSyncPosition = -1.0;
    float mVelocityFactor = 1.0f;
    bool mEraseFlags[kTracks] = {};
    // Nominal position at the start of the next block, and the beats of a block.
    double mNominalPosition = 0.0, mBlockBeats = 0.0;
    bool mStopAtPatternEnd = false, mStoppedAtEnd = false, mForceBeat = true;
    uint32_t mGates[kTracks] = {};
    bool mRampActive = false;
    float mTempoFactorShown = 1.0f;
    SwingMap mSwing;
    // A start or a relocation waits for the next block: it lands at this
    // nominal position.
    bool mRelocatePending = true;
    double mLanding = 0.0;
    // Musical position of the last landing; nothing before it is played.
    double mLandedAt = 0.0;
    // The current step's grid point passed in this block (the step report).
    bool mGridPassed = false;
    // Musical position of what the kernel's output is playing at the start
    // of this block (the metronome's beats).
    double mHeardPosition = 0.0;

    // Motion
    MotionRecording mRecording[kTracks][kLanes];
    uint64_t mDrivenLanes[kTracks] = {};

    // Roller
    bool mRollerOn = false;
    float mRollInterval = 4.0f;
    bool mAlternate = false;
    int mRollStep = 0;
    int mRollSubStep = 0;
    double mRollPosition = 0.0, mRollNominal = 0.0;
    double mRollSteps = 0.0, mLastRollSteps = 0.0;
};

} // namespace VELTRUM
