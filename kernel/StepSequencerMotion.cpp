// The player's motion lanes (playback and recording) and its pad roller.
#include "kernel/StepSequencerPlayer.h"

#include "engine/runtime/KernelGlobals.h"
#include "kernel/KRMDrumNotes.h"

#include <algorithm>
#include <cmath>

namespace VELTRUM
{
using Layout = PatternStoreLayout;
using sequencertime::fraction;
using sequencertime::wrapStep;

namespace
{

// Lanes 0-11: the drum parameter each automates (id = base + drum).
constexpr int kLaneDrumParameter[12] = { 191, 207, 39, 57, 73, 89, 143, 159, 175, 287, 303, 319 };
// Lanes 12-35: the two insert effects' 12 parameters (id = base + 12 × drum + q).
constexpr int kInsertParameterBase[2] = { 335, 527 };
constexpr int kInsertMotionBase[2] = { 2758, 2950 };
constexpr int kDrumMotionBase = 2566; // lanes 0-11: 2566 + 16 × lane + drum
constexpr int kEffectParameters = 12;
constexpr int kParam1Lane = 6;
// The current drum's mirrors 2498-2503 and the lanes they record into.
constexpr int kMirrorFirst = 2498;
constexpr int kMirrorLanes[6] = { 2, 3, 0, 1, 4, 5 };

// Lane and track of a drum parameter id; false for ids without a lane.
bool laneOfParameter (int id, int& lane, int& track) noexcept
{
    for (int l = 0; l < 12; ++l)
        if (id >= kLaneDrumParameter[l] && id < kLaneDrumParameter[l] + 16)
        {
            lane = l;
            track = id - kLaneDrumParameter[l];
            return true;
        }
    for (int e = 0; e < 2; ++e)
        if (id >= kInsertParameterBase[e] && id < kInsertParameterBase[e] + 16 * kEffectParameters)
        {
            const int offset = id - kInsertParameterBase[e];
            lane = 12 + kEffectParameters * e + offset % kEffectParameters;
            track = offset / kEffectParameters;
            return true;
        }
    return false;
}

} // namespace

int StepSequencerPlayer::motionParameterId (int lane, int drum) noexcept
{
    if (lane < 12)
        return kDrumMotionBase + 16 * lane + drum;
    const int effect = (lane - 12) / kEffectParameters;
    return kInsertMotionBase[effect] + (lane - 12) % kEffectParameters + kEffectParameters * drum;
}

//==============================================================================
// Playback

void StepSequencerPlayer::setLaneDriven (int track, int lane, bool driven) noexcept
{
    const uint64_t bit = uint64_t (1) << lane;
    const uint64_t before = mDrivenLanes[track];
    const uint64_t after = driven ? (before | bit) : (before & ~bit);
    if (after == before)
        return;
    mDrivenLanes[track] = after;
    // The set is reported as an integer value; the player keeps all 36 bits.
    sendParameter (kDrivenLanesFirst + track, (float) after);
}

int StepSequencerPlayer::motionSourceBase() const noexcept
{
    return parameter (kMotionFromCurrentStep) > 0.0f ? mCurrentStep : mPlayedStep;
}

void StepSequencerPlayer::playMotion (double from, double to) noexcept
{
    // Updates come at 4 × n marks per step; the points belong to the step
    // whose grid point the position has passed (before the current step's
    // grid point that is the step before it).
    const int n = mMotionSubdivisions;
    const double stepsAtEnd = stepsFromPatternStart (to);
    if (! mStartFlag && std::floor (stepsFromPatternStart (from) * 4 * n) == std::floor (stepsAtEnd * 4 * n))
        return;

    const double phase = fraction (stepsAtEnd);
    const int update = (int) (phase * 4 * n) % n;
    const int point = std::min ((int) (phase * 4), Layout::kPointsPerStep - 1);
    const int behind = mCurrentStep - (int) std::floor (stepsAtEnd); // 1 before the grid point, else 0
    const int source = wrapStep (motionSourceBase() - behind, mLength);
    const int next = (source + 1) % mLength;

    for (int t = 0; t < kTracks; ++t)
    {
        TrackRecord& track = mTrackRecords[t];
        if (track.motionAheadStep >= 0)
        {
            // This step's motion went ahead with an early hit: the step
            // before it no longer plays on this track.
            if (behind != 0)
                continue;
            track.motionAheadStep = -1;
        }
        playTrackMotion (t, source, next, point, update);
    }
}

void StepSequencerPlayer::playStepMotionAhead (int track) noexcept
{
    const int source = motionSourceBase();
    playTrackMotion (track, source, (source + 1) % mLength, 0, 0);
    mTrackRecords[track].motionAheadStep = source;
}

void StepSequencerPlayer::playTrackMotion (int t, int source, int next, int g, int c) noexcept
{
    const uint8_t* step = trackStep (t, source);
    const uint64_t mask = KRMPatternRecallInfoReader::stepMask (step);
    if (mask == 0)
        return;
    const int enables = kMotionEnableFirst + kMotionEnablesPerDrum * t;
    const double weight = (double) c / mMotionSubdivisions;
    for (int lane = 0; lane < kLanes; ++lane)
    {
        MotionRecording& rec = mRecording[t][lane];
        if (rec.active)
        {
            // A recording pass ends once the play position has moved on
            // more than four points without a new value.
            const int moved = g + 4 * source - 4 * rec.lastStep - rec.lastPoint;
            rec.active = moved >= 1 && moved <= 4;
            continue;
        }
        if (((mask >> lane) & 1u) == 0)
            continue;
        if (parameter (enables + lane) == 0.0f)
        {
            setLaneDriven (t, lane, false);
            continue;
        }
        const float w = KRMPatternRecallInfoReader::stepPoint (step, lane, g);
        if (w == Layout::kNoPoint)
            continue;
        const float v = g < Layout::kPointsPerStep - 1 ? KRMPatternRecallInfoReader::stepPoint (step, lane, g + 1)
                                                       : KRMPatternRecallInfoReader::stepPoint (trackStep (t, next), lane, 0);
        if (v == Layout::kNoPoint && c != 0)
            continue;
        setLaneDriven (t, lane, true);
        const double value = v == Layout::kNoPoint ? (double) w : w * (1.0 - weight) + v * weight;
        sendParameter (motionParameterId (lane, t), (float) value);
    }
}

bool StepSequencerPlayer::hasMotionAtCurrentStep (int track, int lane) const noexcept
{
    if (mTracks == nullptr || mCurrentStep < 0 || track < 0 || track >= kTracks || lane < 0 || lane >= kLanes)
        return false;
    return (KRMPatternRecallInfoReader::stepMask (trackStep (track, mCurrentStep)) >> lane) & 1u;
}

//==============================================================================
// Recording

void StepSequencerPlayer::recordMotionValue (int id, float value) noexcept
{
    if (mStore == nullptr || mPlayedStep < 0)
        return;
    int lane = -1, track = -1;
    if (id >= kMirrorFirst && id < kMirrorFirst + 6)
    {
        lane = kMirrorLanes[id - kMirrorFirst];
        track = (int) (parameter (kCurrentDrum) * 15.0f + 0.5f);
    }
    else if (! laneOfParameter (id, lane, track))
        return;
    if (track < 0 || track >= kTracks)
        return;

    // The point belongs to the step whose grid point the position has passed:
    // in the second half of a window that is the step before the played one,
    // as playback reads it.
    const double f = fraction (stepsFromPatternStart (mPosition));
    int point = std::min ((int) (f * 4), Layout::kPointsPerStep - 1);
    const float param1Mode = parameter (kParam1ModeFirst + track);
    if (lane == kParam1Lane && (param1Mode == 1.0f || param1Mode == 2.0f))
        point = 0;
    const int step = wrapStep (f >= 0.5 ? mPlayedStep - 1 : mPlayedStep, mLength);

    mStore->setLanePoint (mBank, mPattern, (uint8_t) track, (uint8_t) step, lane, (uint8_t) point, value);
    const uint64_t bit = uint64_t (1) << lane;
    mStore->updateMotionMask (mBank, mPattern, (uint8_t) track, (uint8_t) step, bit, value);

    MotionRecording& rec = mRecording[track][lane];
    if (rec.active)
    {
        // Points skipped since the last value of this pass are cleared.
        const int total = mLength * Layout::kPointsPerStep;
        const int from = rec.lastStep * Layout::kPointsPerStep + rec.lastPoint;
        const int to = step * Layout::kPointsPerStep + point;
        for (int i = (from + 1) % total; i != to && i != from; i = (i + 1) % total)
        {
            const uint8_t s = (uint8_t) (i / Layout::kPointsPerStep);
            const uint8_t k = (uint8_t) (i % Layout::kPointsPerStep);
            mStore->setLanePoint (mBank, mPattern, (uint8_t) track, s, lane, k, Layout::kNoPoint);
            mStore->updateMotionMask (mBank, mPattern, (uint8_t) track, s, bit, Layout::kNoPoint);
        }
    }
    rec.lastPoint = (uint8_t) point;
    rec.lastStep = (uint8_t) step;
    rec.lastValue = value;
    rec.active = true;
}

//==============================================================================
// Pad roller

double StepSequencerPlayer::rollPositionInSteps() const noexcept
{
    return mRollSteps;
}

double StepSequencerPlayer::firstRollHitAfter (double rollSteps) const noexcept
{
    double interval = mRollInterval;
    while (interval > 1.0)
        interval *= 0.5;
    double hit = (std::floor (rollSteps / interval) + 1.0) * interval;
    if (hit >= mLength)
        hit -= mLength;
    return hit;
}

bool StepSequencerPlayer::rollPassed (double hit) const noexcept
{
    const double now = mRollSteps;
    const double before = mLastRollSteps;
    if (now >= before)
        return hit > before && hit <= now;
    return hit > before || hit <= now; // the roll position wrapped at the pattern end
}

void StepSequencerPlayer::startRoll (int track, int velocity) noexcept
{
    TrackRecord& rec = mTrackRecords[track];
    if (parameter (kRollerRamp) != 0.0f)
    {
        mRampActive = true;
        velocity = 5;
    }
    rec.rollVelocity = (uint8_t) std::clamp (velocity, 0, 127);
    rec.firstHitPending = true;
    rec.firstRollHit = firstRollHitAfter (rollPositionInSteps());
    rec.nextRollHit = rec.firstRollHit;
    rec.rollSwing = mRollInterval;
}

bool StepSequencerPlayer::rollerInput (int status, int note, int value) noexcept
{
    const int track = drumnotes::drumOfNote (note);
    if (track < 0 || track >= kTracks)
        return false;
    TrackRecord& rec = mTrackRecords[track];
    const int kind = status & 0xF0;
    if (kind == 0xA0 || kind == 0xD0)
    {
        if ((! mRampActive || parameter (kRollerRamp) == 0.0f) && rec.rollActive)
            rec.rollVelocity = (uint8_t) std::clamp (value, 0, 127);
        return false;
    }
    if (kind == 0x80 || (kind == 0x90 && value == 0))
    {
        rec.rollActive = false;
        return false;
    }
    if (kind != 0x90)
        return false;
    const bool wasRolling = rec.rollActive;
    rec.rollActive = true;
    if (! wasRolling && mRollerOn)
        startRoll (track, value);
    return ! wasRolling && mRollerOn;
}

void StepSequencerPlayer::rollerTick() noexcept
{
    mRollerOn = parameter (kRollerOff) == 0.0f;
    if (! mRollerOn || mTracks == nullptr)
        return;

    // A rate of 0 would give an endless interval: at most one hit per 64 steps.
    const double rate = std::max ((double) parameter (kRollerRate), mStepsPerBeat / Layout::kSteps);
    const float interval = (float) (mStepsPerBeat / rate);
    mAlternate = parameter (kRollerAlternate) < 0.5f;

    // The roll position in steps from the pattern start: the play position
    // while the sequencer plays, the roller's own clock while it stands.
    mLastRollSteps = mRollSteps;
    if (mPlayState == 1)
    {
        mRollPosition = mPosition;
        const double steps = stepsFromPatternStart (mPosition);
        mRollSteps = steps - std::floor (steps / mLength) * mLength;
    }
    else
    {
        const double before = std::floor (mRollPosition * mStepsPerBeat);
        mRollNominal += (double) mGlobals.mBlockDuration / (double) mSecondsPerBeat;
        mRollPosition = mSwing.musicalOf (mRollNominal);
        if (std::floor (mRollPosition * mStepsPerBeat) != before)
            mRollStep = (mRollStep + 1) % mLength;
        mRollStep %= mLength;
        mRollSteps = mRollStep + fraction (mRollPosition * mStepsPerBeat);
    }
    mRollStep = (int) mRollSteps;
    mRollSubStep = (int) (fraction (mRollSteps) * 64.0);
    const double now = mRollSteps;

    if (interval != mRollInterval)
    {
        mRollInterval = interval;
        for (auto& rec : mTrackRecords)
        {
            if (rec.rollActive && ! rec.firstHitPending)
            {
                const double k = std::floor ((now - rec.firstRollHit) / interval);
                rec.nextRollHit = std::fmod (rec.firstRollHit + k * interval + mLength, (double) mLength);
            }
            rec.rollSwing = interval;
        }
    }

    // Every held pad keeps its own roll: one waiting for its first hit holds
    // up no other.
    for (int t = 0; t < kTracks; ++t)
    {
        TrackRecord& rec = mTrackRecords[t];
        if (! rec.rollActive)
            continue;
        if (rec.firstHitPending)
        {
            if (rollPassed (rec.firstRollHit))
            {
                resetHits (rec);
                sendNote (t, true, rec.rollVelocity);
                mGates[t] = 1;
                rec.firstHitPending = false;
                rec.nextRollHit = rec.firstRollHit;
            }
            continue;
        }
        double nextTime = rec.nextRollHit + (mAlternate ? rec.rollSwing : mRollInterval);
        if (nextTime >= mLength)
            nextTime -= mLength;
        if (! rollPassed (nextTime))
            continue;
        int velocity = rec.rollVelocity;
        if (mRampActive && parameter (kRollerRamp) != 0.0f)
        {
            int grown = rec.rollVelocity + (int) (mRollInterval * 4.0f);
            if (grown > 127)
            {
                grown = 127;
                mRampActive = false;
            }
            rec.rollVelocity = (uint8_t) grown;
            velocity = std::min (127, (int) (grown + std::exp (grown / 127.0)));
        }
        rec.nextRollHit = nextTime;
        resetHits (rec);
        sendNote (t, true, velocity);
        mGates[t] = 1;
        if (mAlternate)
            rec.rollSwing = rec.rollSwing == 0.25f * mRollInterval ? 0.75f * mRollInterval : 0.25f * mRollInterval;
    }
}

} // namespace VELTRUM
