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

StepSequencerPlayer::StepSequencerPlayer (KernelGlobals& globals, StepSequencerKernel& kernel)
    : mGlobals (globals), mKernel (kernel)
{
}

float StepSequencerPlayer::parameter (int id) const noexcept
{
    return mParameters != nullptr ? mParameters->getParameter (id) : 0.0f;
}

void StepSequencerPlayer::sendNote (int track, bool on, int velocity) noexcept
{
    const uint32_t status = on ? 0x90u : 0x80u;
    const uint32_t word = kNoteEvent | status << 8 | (uint32_t) drumnotes::noteOfDrum (track) << 16
                          | (uint32_t) (on ? std::clamp (velocity, 0, 127) : 0) << 24;
    mKernel.sendSequencerEvent (word, 0.0f);
}

void StepSequencerPlayer::sendParameter (int id, float value) noexcept
{
    mKernel.sendSequencerEvent (kParameterEvent | (uint32_t) (id & 0xFFFF) << 8, value);
}

//==============================================================================
// Wiring

void StepSequencerPlayer::setPatternStore (KRMPatternRecallInfoReader* store)
{
    mStore = store;
    followTracks();
}

void StepSequencerPlayer::attachParameterHandler (ParameterReaderInterface* handler)
{
    mParameters = handler;
    if (handler == nullptr)
        return;
    const int bank = (int) parameter (kBank), pattern = (int) parameter (kPattern);
    if (bank >= 0 && bank < Layout::kBanks)
        mBank = (uint8_t) bank;
    if (pattern >= 0 && pattern < Layout::kPatternsPerBank)
        mPattern = (uint8_t) pattern;
    followTracks();
}

void StepSequencerPlayer::followTracks() noexcept
{
    mTracks = mStore != nullptr ? mStore->stepAt (mBank, mPattern, 0, 0) : nullptr;
}

uint8_t* StepSequencerPlayer::trackStep (int track, int step) const noexcept
{
    return mTracks + (size_t) track * Layout::kTrackBytes + (size_t) step * Layout::kStepBytes;
}

void StepSequencerPlayer::readPatternHeader (int& length, double& stepsPerBeat) const noexcept
{
    // The store's readers clamp stored headers; an edit in flight may still
    // hold anything, and the player divides by the length.
    length = std::clamp<int> (mStore->getPatternLength (mBank, mPattern), 1, Layout::kSteps);
    stepsPerBeat = Layout::stepsPerBeat (mStore->getPatternTimebase (mBank, mPattern));
}

//==============================================================================
// Transport

void StepSequencerPlayer::start (double) noexcept
{
    applyTempo (mGlobals.mTempo);
    if (mStore != nullptr)
    {
        int length = 0;
        readPatternHeader (length, mStepsPerBeat);
    }
    mPlayState = 1;
}

void StepSequencerPlayer::stop() noexcept
{
    mPlayState = 0;
    mStartFlag = mRestartPending = mForceBeat = true;
    mStoppedAtEnd = false;
    releaseGates();
}

void StepSequencerPlayer::restart() noexcept
{
    mRestartPending = mStartFlag = mForceBeat = true;
    mStoppedAtEnd = false;
}

void StepSequencerPlayer::pause() noexcept
{
    mPlayState = 2;
    releaseGates();
}

void StepSequencerPlayer::togglePause() noexcept
{
    if (mPlayState == 1)
        pause();
    else
        mPlayState = 1;
}

void StepSequencerPlayer::setStopAtPatternEnd (bool flag) noexcept
{
    mStopAtPatternEnd = flag;
    mStoppedAtEnd = false;
}

void StepSequencerPlayer::clearEraseFlags() noexcept
{
    for (bool& f : mEraseFlags)
        f = false;
}

void StepSequencerPlayer::addTouchedParameter (int id) noexcept
{
    if (mTouchedCount < kMaxTouched)
        mTouched[mTouchedCount++] = id;
}

void StepSequencerPlayer::selectPattern (int pattern, int bank) noexcept
{
    // Only patterns of the store: "none" (-1, 255) and larger numbers would
    // address outside it.
    if (pattern < 0 || pattern >= Layout::kPatternsPerBank)
        return;
    const bool bankGiven = bank >= 0 && bank < Layout::kBanks;
    if (mPlayState != 0 && (parameter (kSongMode) != 0.0f || parameter (kImmediateSwitch) == 0.0f))
    {
        mPendingPattern = (uint8_t) pattern;
        mPendingBank = bankGiven ? (uint8_t) bank : 255;
        return;
    }
    if (bankGiven)
    {
        mBank = (uint8_t) bank;
        mKernel.setParameterThroughProcessor (kBank, (float) bank, true, true, false, false, false);
    }
    mPattern = (uint8_t) pattern;
    mKernel.setParameterThroughProcessor (kPattern, (float) pattern, true, true, false, false, false);
    followTracks();
    if (mStore != nullptr)
        readPatternHeader (mLength, mStepsPerBeat);
    mPatternSwitched = mStepChanged = true;
    mPendingPattern = mPendingBank = 255;
}

void StepSequencerPlayer::syncPosition (double x) noexcept
{
    if (x == 0.0 && mPosition != 0.0)
    {
        if (mPlayState != 1)
            stop();
        else
            restart();
    }
    if (x == mLastSyncPosition || mPlayState != 1 || x < 0.0)
        return;
    mLastSyncPosition = x;
    if (externalClock() || mKernel.shuffleAmount() == 0.0f || mNominalPosition == mNextPosition)
        mNextPosition = x;
    else if (x != 0.0)
        mNextPosition += x - mNominalPosition;
    else
        mNominalPosition = mNextPosition = 0.0;
    mNominalPosition = x;
    if (mPatternStart > mNextPosition)
        mPatternStart = mNextPosition - (double) ((int) mNextPosition % mLength);
    mPositionJumped = true;
}

//==============================================================================
// Tempo and shuffle

void StepSequencerPlayer::applyTempo (float bpm) noexcept
{
    float factor = parameter (kTempoNudge);
    if (parameter (kHostKind) == 1.0f && externalClock())
        factor = 1.0f;
    // A tempo or nudge of 0 would make a beat endless: keep the last tempo.
    if (! (bpm > 0.0f) || ! std::isfinite (bpm) || ! (factor > 0.0f))
        return;
    mSecondsPerBeat = 60.0f / (bpm * factor);
    const float shown = 1.0f - 0.8f * (1.0f - factor);
    mTempoFactorShown = shown;
    if (shown != factor && (mBlockCounter == 1 || mPlayState != 1))
        mKernel.setParameterThroughProcessor (kTempoNudge, shown, true, true, false, false, false);
}

double StepSequencerPlayer::swingOffset (double T, double b) noexcept
{
    const double amount = mKernel.shuffleAmount();
    if (externalClock() || amount == 0.0)
    {
        mVelocityFactor = 1.0f;
        return 0.0;
    }
    const double f = std::pow (2.0, (double) parameter (kSwingSubdivisions) + 1.0);
    double m = T * amount * 0.9;
    if ((int) mStepsPerBeat == 3)
        m *= 0.5;
    const double phase = (mPosition - std::floor (mPosition)) * f;
    const bool odd = ((int64_t) phase & 1) != 0;
    double offset = m;
    if (odd)
    {
        offset = -m;
        const double D = mGlobals.mBlockDuration;
        const double nominalEnd = mNominalPosition + (D / T) * b;
        if ((nominalEnd - std::floor (nominalEnd)) * f != phase && nominalEnd > mPosition)
            offset = D / (mStepsPerBeat * (nominalEnd - mPosition)) - T;
    }
    mVelocityFactor = (offset < 0.0 && parameter (kSwingVelocity) > 0.0f) ? 0.75f : 1.0f;
    return offset;
}

//==============================================================================
// Block advance

void StepSequencerPlayer::advanceBlock (bool clockBeat, bool clockHold, int32_t) noexcept
{
    if (mStore == nullptr || mParameters == nullptr || mStoppedAtEnd)
        return;

    if (mRestartPending)
    {
        mStepChanged = true;
        mPreviousStep = mLoopWasOn != 0 ? mPlayedStep : mCurrentStep;
        mPlayedStep = mCurrentStep = 0;
        mPosition = mNominalPosition = mPatternStart = 0.0;
        if (mPendingPattern < 128)
        {
            mPattern = mPendingPattern;
            mPendingPattern = 255;
        }
        if (mPendingBank < 128)
        {
            mBank = mPendingBank;
            mPendingBank = 255;
        }
        followTracks();
    }

    const bool external = externalClock();
    float bpm = mGlobals.mTempo;
    if (external)
    {
        // The clock's tempo counts only once it has seen a valid interval.
        const float clock = mKernel.externalClockTempo();
        if (clock > 0.0f && std::isfinite (clock))
            bpm = std::clamp (clock, 10.0f, 300.0f);
    }
    applyTempo (bpm);

    if (mPlayState != 1)
    {
        shiftGates();
        rollerTick();
        mRestartPending = false;
        return;
    }

    const double b = 1.0 / mStepsPerBeat;
    const double T = (double) mSecondsPerBeat * b;
    const double D = mGlobals.mBlockDuration;
    const double s = mPositionJumped ? 0.0 : swingOffset (T, b);
    mStepDuration = T + s;
    const double delta = (D / mStepDuration) * b;

    const double N = mPosition == std::floor (mPosition) ? mPosition + 1.0 : std::ceil (mPosition);
    if (! mPositionJumped)
    {
        if (! external)
            mNextPosition = mPosition + delta;
        else if (clockBeat)
            mNextPosition = N;
        else
            mNextPosition = mPosition + delta < N ? mPosition + delta : N - 1.0e-9;
        mNominalPosition += (D / T) * b;
    }
    else if (external && clockBeat)
        mNextPosition = clockHold ? mPosition : N;
    if (external && mNextPosition < mPosition)
        mNextPosition = mPosition;
    mPositionJumped = false;

    // Motion points are updated about every 0.2 s of a step, at least once.
    mMotionSubdivisions = std::max (1, (int) (T / (double) 0.2f));

    if (std::floor (mPosition * mStepsPerBeat) != std::floor (mNextPosition * mStepsPerBeat) && mCurrentStep == 0)
    {
        int length = 0;
        readPatternHeader (length, mStepsPerBeat);
        mPatternStart = mPosition - 0.5 / mStepsPerBeat;
    }

    const double I = mPosition * mStepsPerBeat + 0.5;
    const double K = mNextPosition * mStepsPerBeat + 0.5;
    mStepJumped = mStepJumped || std::floor (I) < std::floor (K);
    mStepChanged = mStepJumped || mPreviousStep != mCurrentStep - 1;

    if (mStepChanged)
    {
        mStepJumped = false;
        mPosition = mNextPosition;
        mCurrentStep = wrapStep ((int) (K - mPatternStart * mStepsPerBeat), mLength);
        // Only a return to step 0 ends the pass: the first step after a
        // start is step 0 too, and an export must play it.
        if (mStopAtPatternEnd && mCurrentStep == 0 && ! mStartFlag)
        {
            mStoppedAtEnd = true;
            releaseGates();
            mRestartPending = false;
            return;
        }
        mStepDuration = T + s;
        startStep (mStepDuration / D);
    }

    playMotion ((I - 0.5) - std::floor (I - 0.5), (K - 0.5) - std::floor (K - 0.5));

    fireHits();
    ++mBlockCounter;
    mPosition = mNextPosition;
    mGlobals.mNominalPosition = mNominalPosition;
    rollerTick();

    mRestartPending = false;
    mStartFlag = false;
}

void StepSequencerPlayer::startStep (double X) noexcept
{
    mBlocksPerStep = (int) X;
    mBlockCounter = mStartFlag ? (int) (X / 2.0) : 0;

    if (mCurrentStep == 0)
    {
        // Parameters touched during the last pass return to 1.0.
        for (int i = 0; i < mTouchedCount; ++i)
            if (mTouched[i] >= 0 && mTouched[i] < kParameterCount)
                mKernel.setParameterThroughProcessor (mTouched[i], 1.0f, true, true, false, false, false);
        mTouchedCount = 0;

        if (mPendingPattern >= 128)
        {
            mPatternSwitched = false;
            const int bank = (int) parameter (kBank), pattern = (int) parameter (kPattern);
            if (bank >= 0 && bank < Layout::kBanks)
                mBank = (uint8_t) bank;
            if (pattern >= 0 && pattern < Layout::kPatternsPerBank)
                mPattern = (uint8_t) pattern;
        }
        else
        {
            double switchPoint = mPatternStart + (double) mLength / mStepsPerBeat;
            if (mPatternStart == 0.0)
                switchPoint -= 0.5 / mStepsPerBeat;
            if (! (switchPoint > mPosition))
            {
                mPattern = mPendingPattern;
                if (mPendingBank < 128)
                    mBank = mPendingBank;
                mPendingPattern = mPendingBank = 255;
                mPatternSwitched = true;
                mKernel.updateLoopDivide (mBank, mPattern, false);
            }
        }
        followTracks();
    }

    int length = 0;
    double newStepsPerBeat = 0.0;
    readPatternHeader (length, newStepsPerBeat);
    if (newStepsPerBeat != mStepsPerBeat)
    {
        // The first half of the window runs at the old rate, the second at the new.
        mBlocksPerStep = (int) (X / 2.0 + X * mStepsPerBeat / (2.0 * newStepsPerBeat));
        mBlockCounter = mStartFlag ? mBlocksPerStep / 2 : 0;
    }
    mLength = length;
    mPreviousStep = mCurrentStep - 1;

    for (int t = 0; t < kTracks; ++t)
    {
        resetHits (mTrackRecords[t]);
        if (mEraseFlags[t])
            mStore->clearStep (mBank, mPattern, (uint8_t) t, (uint8_t) mCurrentStep);
    }

    applyLoop();
    scheduleHits();
}

void StepSequencerPlayer::applyLoop() noexcept
{
    const int divisor = std::max (1, (int) parameter (kLoopDivisor));
    double size = (double) (mLength / 2);
    for (double f = (double) parameter (kLoopDivide) * divisor; f > 0.0; f -= 1.0)
        size *= 0.5;
    mPlayedStep = mCurrentStep;
    const float loopMode = parameter (kLoopMode);
    if (loopMode != 0.0f)
    {
        double start = 0.0;
        if (parameter (kLoopMoveMode) > 0.0f)
            start = (mLength - size) * parameter (kLoopPosition);
        else
        {
            double r = size > 0.0 ? mLength / size : 1.0;
            if (r > 1.0)
                r -= 1.0;
            start = size * r * parameter (kLoopPosition);
        }
        mLoopStart = wrapStep ((int) start, mLength);
        const int loopSize = std::max (1, (int) size);
        const int offset = wrapStep (mCurrentStep - mLoopStart, mLength) % loopSize;
        mPlayedStep = wrapStep (mLoopStart + offset, mLength);
    }
    mLoopWasOn = (int) loopMode;
}

void StepSequencerPlayer::resetHits (TrackRecord& track) noexcept
{
    track.accent = track.velocity = track.repeatCount = track.spare = 0;
    for (double& h : track.hitTimes)
        h = -1.0;
    track.nextHit = 0;
}

void StepSequencerPlayer::scheduleHits() noexcept
{
    const int X = mBlocksPerStep;
    for (int t = 0; t < kTracks; ++t)
    {
        TrackRecord& track = mTrackRecords[t];
        const uint8_t* step = trackStep (t, mPlayedStep);
        const int velocity = (int) (KRMPatternRecallInfoReader::stepByte (step, Layout::kTrig) * mVelocityFactor);
        track.velocity = (uint8_t) velocity;
        track.accent = KRMPatternRecallInfoReader::stepByte (step, Layout::kAccent) != 0 ? 1 : 0;
        if (velocity == 0)
            continue;

        const int enables = kMotionEnableFirst + kMotionEnablesPerDrum * t;
        int first = (int) (KRMPatternRecallInfoReader::stepByte (step, Layout::kPosition) / 255.0 * X);
        if (first == 0)
            first = 1;
        if (first == X)
            first = X - 1;
        if (parameter (enables + Layout::kLanePosition) == 0.0f || (mStartFlag && first < X * 0.5))
            first = (int) (X * 0.5);

        int count = parameter (enables + Layout::kLaneRepeat) != 0.0f
                        ? KRMPatternRecallInfoReader::stepByte (step, Layout::kRepeat)
                        : 0;
        count = std::min (count, Layout::kMaxRepeat); // the hit table holds ten hits
        track.repeatCount = (uint8_t) count;
        const int spacing = (X - first) / (count + 1);
        for (int j = 0; j <= count; ++j)
            track.hitTimes[j] = first + j * spacing;
        track.nextHit = 0;
    }
}

void StepSequencerPlayer::shiftGates() noexcept
{
    for (int t = 0; t < kTracks; ++t)
    {
        if (mGates[t] == 0)
            continue;
        mGates[t] <<= 1;
        if (mGates[t] == (1u << kNoteBlocks))
        {
            mGates[t] = 0;
            sendNote (t, false, 0);
        }
    }
}

void StepSequencerPlayer::releaseGates() noexcept
{
    // A stop must not leave a note hanging.
    for (int t = 0; t < kTracks; ++t)
        if (mGates[t] != 0)
        {
            mGates[t] = 0;
            sendNote (t, false, 0);
        }
}

void StepSequencerPlayer::fireHits() noexcept
{
    shiftGates();
    for (int t = 0; t < kTracks; ++t)
    {
        TrackRecord& track = mTrackRecords[t];
        if ((track.velocity == 0 && track.accent == 0) || track.nextHit > track.repeatCount)
            continue;
        if ((int) track.hitTimes[track.nextHit] != mBlockCounter)
            continue;
        mGates[t] = 0;
        sendNote (t, true, track.accent != 0 ? 127 : track.velocity);
        mGates[t] = 1;
        ++track.nextHit;
    }
}

//==============================================================================
// Reports

bool StepSequencerPlayer::queryStepReport (int& previousStep, int& step, int& patternSwitch) noexcept
{
    const bool loopOn = mLoopWasOn != 0;
    previousStep = loopOn ? mPlayedStep - 1 : mPreviousStep;
    step = loopOn ? mPlayedStep : std::max (0, mCurrentStep);
    const bool due = mBlocksPerStep / 2 == mBlockCounter && mPosition > 0.0;
    patternSwitch = (due && mCurrentStep == 0 && mPatternSwitched) ? 1 : 0;
    return due;
}

bool StepSequencerPlayer::beatTick (int& patternStartBeat) noexcept
{
    const double p = fraction (mPosition * mStepsPerBeat);
    int step = mCurrentStep - (p >= 0.5 ? 1 : 0);
    if (step < 0)
        step += mLength;
    double s = step;
    if (mStepsPerBeat < 1.0 && p > 0.5)
        s += 0.5;
    patternStartBeat = 0;
    bool beat = false;
    if (s != mLastBeatStep || (mForceBeat && mCurrentStep == 0 && mPlayState == 1))
    {
        if (mStepsPerBeat >= 1.0)
        {
            beat = (int) s % (int) mStepsPerBeat == 0;
            mLastBeatStep = (int) s;
        }
        else
        {
            beat = true;
            patternStartBeat = s == 0.0 ? 1 : 0;
            mLastBeatStep = s;
        }
    }
    if (mPlayState == 1)
        mForceBeat = false;
    return beat;
}

//==============================================================================
// Live recording

void StepSequencerPlayer::recordNote (int status, int note, int velocity) noexcept
{
    if (mCurrentStep < 0 || mStore == nullptr)
        return;
    const int track = drumnotes::drumOfNote (note);
    if (track < 0 || track >= kTracks)
        return;
    const int kind = status & 0xF0;
    const bool on = kind == 0x90 && velocity > 0;
    const bool off = kind == 0x80 || (kind == 0x90 && velocity == 0);
    const bool erase = parameter (kEraseMode) == 1.0f;
    if (on)
    {
        if (erase)
        {
            mEraseFlags[track] = true;
            return;
        }
        const uint8_t position = parameter (kQuantizeRecord) != 0.0f
                                     ? Layout::kPositionOnGrid
                                     : (uint8_t) ((int) (fraction (mPosition * mStepsPerBeat) * 255.0) + 128);
        resetHits (mTrackRecords[track]);
        mStore->setStepOnAndPosition (mBank, mPattern, (uint8_t) mCurrentStep, (uint8_t) track,
                                      (uint8_t) std::clamp (velocity, 0, 127), position);
    }
    else if (off && erase)
        mEraseFlags[track] = false;
}

} // namespace VELTRUM
