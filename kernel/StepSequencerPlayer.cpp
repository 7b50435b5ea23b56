#include "kernel/StepSequencerPlayer.h"

#include "engine/runtime/KernelGlobals.h"
#include "kernel/KRMDrumNotes.h"
#include "kernel/KernelTiming.h"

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
    if (mStore != nullptr)
        mStore->announcePlayed (mBank, mPattern);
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

void StepSequencerPlayer::start (double startPosition) noexcept
{
    applyTempo (mGlobals.mTempo);
    if (mStore != nullptr)
    {
        int length = 0;
        readPatternHeader (length, mStepsPerBeat);
    }
    // A start at a position lands there; without one (-1) the player goes on
    // where it stands (or, after a stop, from the beginning). A start just
    // before the beginning (a host's pre-roll reaching it, a MIDI Start) runs
    // from there and plays from the beginning on.
    if (startPosition > kNoStartPosition && std::isfinite (startPosition))
    {
        mNominalPosition = startPosition;
        mLanding = std::max (0.0, startPosition);
        mRelocatePending = true;
        mLastSyncPosition = -1.0;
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
        // Its pages are made ready for recording before it plays.
        if (mStore != nullptr)
            mStore->announcePlayed (bankGiven ? bank : mBank, pattern);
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
    mPatternSwitched = true;
    mPendingPattern = mPendingBank = 255;
    // The new pattern takes over at the position reached, on its own grid.
    if (mPlayState == 1 && ! mRelocatePending)
    {
        mLanding = mSwing.nominalOf (mPosition);
        mRelocatePending = true;
    }
}

void StepSequencerPlayer::syncPosition (double x, double beatsToNextBlock) noexcept
{
    if (x == 0.0 && (mPosition != 0.0 || mNominalPosition != 0.0))
    {
        if (mPlayState != 1)
            stop();
        else
            restart();
    }
    if (x == mLastSyncPosition || mPlayState != 1 || ! (x >= 0.0) || ! std::isfinite (x))
        return;
    mLastSyncPosition = x;
    const double next = x + (std::isfinite (beatsToNextBlock) ? std::max (0.0, beatsToNextBlock) : 0.0);

    // A host that plays on gives the position this player expects, give or
    // take rounding: follow it exactly and play on. Anything else is a
    // relocation. An external clock's ticks jitter by far more than a block.
    const double blockBeats = (double) mGlobals.mBlockDuration / (double) mSecondsPerBeat;
    const double tolerance = externalClock() ? 0.25 : 0.25 * blockBeats;
    if (! mRelocatePending && ! mRestartPending && std::fabs (next - mNominalPosition) <= tolerance)
    {
        mNominalPosition = next;
        return;
    }
    mNominalPosition = next;
    mLanding = x;
    mRelocatePending = true;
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

StepSequencerPlayer::SwingMap StepSequencerPlayer::SwingMap::make (double amount, int subdivisionsPerBeat,
                                                                   double stepsPerBeat) noexcept
{
    SwingMap map;
    if (! (amount > 0.0) || subdivisionsPerBeat < 1)
        return map; // also a NaN amount: no shuffle
    map.stretch = 0.9 * std::min (amount, 1.0);
    if ((int) stepsPerBeat == 3)
        map.stretch *= 0.5;
    map.pair = 2.0 / subdivisionsPerBeat;
    return map;
}

namespace
{
// A position mapped within its pair of subdivisions, the pair counted in
// halves (0..2); the map's value is in halves too.
template <typename Local>
double withinPair (double x, double pair, Local local) noexcept
{
    const double half = 0.5 * pair;
    const double start = std::floor (x / pair) * pair;
    return start + local ((x - start) / half) * half;
}
} // namespace

// Within a pair the first subdivision lasts (1 + stretch) halves, the second
// (1 - stretch): the pair ends on time, and with stretch below 1 the map
// keeps every position's order.
double StepSequencerPlayer::SwingMap::nominalOf (double musical) const noexcept
{
    if (stretch == 0.0)
        return musical;
    const double k = stretch;
    return withinPair (musical, pair, [k] (double v) { return v <= 1.0 ? v * (1.0 + k) : (1.0 + k) + (v - 1.0) * (1.0 - k); });
}

double StepSequencerPlayer::SwingMap::musicalOf (double nominal) const noexcept
{
    if (stretch == 0.0)
        return nominal;
    const double k = stretch;
    return withinPair (nominal, pair, [k] (double w) { return w <= 1.0 + k ? w / (1.0 + k) : 1.0 + (w - 1.0 - k) / (1.0 - k); });
}

bool StepSequencerPlayer::SwingMap::isOffSubdivision (double musical) const noexcept
{
    if (stretch == 0.0)
        return false;
    const double start = std::floor (musical / pair) * pair;
    return musical - start >= 0.5 * pair;
}

void StepSequencerPlayer::updateSwing() noexcept
{
    if (externalClock())
    {
        mSwing = SwingMap();
        return;
    }
    const int exponent = std::clamp ((int) parameter (kSwingSubdivisions), 0, 4);
    mSwing = SwingMap::make ((double) mKernel.shuffleAmount(), 1 << (exponent + 1), mStepsPerBeat);
}

//==============================================================================
// Block advance

void StepSequencerPlayer::advanceBlock (bool clockBeat, bool clockHold, int32_t) noexcept
{
    if (mStore == nullptr || mParameters == nullptr || mStoppedAtEnd)
        return;

    if (mRestartPending)
        beginRestart();

    const bool external = externalClock();
    float bpm = mGlobals.mTempo;
    if (external)
    {
        // The clock's tempo counts only once it has seen a valid interval.
        const float clock = mKernel.externalClockTempo();
        if (clock > 0.0f && std::isfinite (clock))
            bpm = std::clamp (clock, kerneltiming::kMinTempoBpm, kerneltiming::kMaxTempoBpm);
    }
    applyTempo (bpm);
    updateSwing();

    if (mPlayState != 1)
    {
        shiftGates();
        rollerTick();
        mRestartPending = false;
        return;
    }

    const double delta = (double) mGlobals.mBlockDuration / (double) mSecondsPerBeat;
    mBlockBeats = delta;
    const double n0 = mNominalPosition;
    double n1 = n0 + delta;
    // The events nearest this block's start: they sound, one note latency
    // later, at the block start closest to their time.
    double reach = n0 + 0.5 * delta;
    if (external)
    {
        // Without a clock beat the position stays below the next whole beat;
        // a clock beat moves it there (a held clock keeps it).
        const double N = n0 == std::floor (n0) ? n0 + 1.0 : std::ceil (n0);
        if (clockBeat)
            n1 = clockHold ? n0 : N;
        else
        {
            n1 = std::min (n1, N - 1.0e-9);
            reach = std::min (reach, N - 1.0e-9);
        }
    }

    // Motion points are updated about every 0.2 s of a step, at least once.
    const double stepSeconds = (double) mSecondsPerBeat / mStepsPerBeat;
    mMotionSubdivisions = std::max (1, (int) (stepSeconds / (double) 0.2f));

    mGridPassed = false;
    shiftGates();
    double from = mPosition;
    if (mRelocatePending)
    {
        mRelocatePending = false;
        from = mSwing.musicalOf (mLanding);
        relocate (from);
    }
    const double to = std::max (from, mSwing.musicalOf (reach));
    playSpan (from, to);
    if (mStoppedAtEnd)
    {
        mRestartPending = false;
        return;
    }

    mPosition = to;
    mNominalPosition = n1;
    ++mBlockCounter;
    rollerTick();

    // What the kernel's output plays at the start of this block: the notes
    // sent a note latency ago.
    const double heard = n0 - kerneltiming::kNoteLatencyBlocks * delta;
    mHeardPosition = mSwing.musicalOf (heard + 0.5 * delta);
    mGlobals.mNominalPosition = heard;

    mRestartPending = false;
    mStartFlag = false;
}

void StepSequencerPlayer::beginRestart() noexcept
{
    mPreviousStep = mLoopWasOn != 0 ? mPlayedStep : mCurrentStep;
    mPlayedStep = mCurrentStep = 0;
    mPosition = mPatternStart = 0.0;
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
    if (! mRelocatePending)
    {
        mNominalPosition = mLanding = 0.0;
        mRelocatePending = true;
    }
}

void StepSequencerPlayer::relocate (double musical) noexcept
{
    // The pattern start is the last pattern boundary at or before the landing
    // on the grid counted from position 0, the step the one whose window
    // holds it: nothing of the time before the landing carries over.
    int length = 0;
    readPatternHeader (length, mStepsPerBeat);
    mLength = length;
    const double steps = std::floor (musical * mStepsPerBeat + 0.5);
    const double pass = std::floor (steps / length);
    mPatternStart = pass * length / mStepsPerBeat;
    mCurrentStep = (int) (steps - pass * length);
    mLandedAt = musical;
    mStartFlag = true;
    mLastBeatStep = -1.0;
    for (auto& track : mTrackRecords)
        track.motionAheadStep = -1;
    startStep();
}

void StepSequencerPlayer::playSpan (double from, double to) noexcept
{
    // A block's span holds the rest of the current step's window and, at
    // most tempi, the start of the next one; the bound only guards against
    // a span of absurd length.
    double segment = from;
    for (int guard = 0; guard <= 2 * Layout::kSteps; ++guard)
    {
        const double grid = gridOf (mCurrentStep);
        const double nextWindow = grid + 0.5 / mStepsPerBeat;
        const double end = std::min (to, nextWindow);
        playMotion (segment, end);
        if (grid >= segment && grid < end)
            mGridPassed = true;
        fireHits (end);
        if (! (nextWindow < to))
            return;
        segment = nextWindow;
        nextStep();
        if (mStoppedAtEnd)
            return;
    }
}

void StepSequencerPlayer::nextStep() noexcept
{
    mStartFlag = false;
    int length = 0;
    double stepsPerBeat = 0.0;
    readPatternHeader (length, stepsPerBeat);
    ++mCurrentStep;
    if (mCurrentStep >= mLength || mCurrentStep >= length)
    {
        // The pass ends where its next step's grid point would have been.
        mPatternStart = gridOf (mCurrentStep);
        mCurrentStep = 0;
        // Only a return to step 0 ends an export's pass: the landing step is
        // not reached through here.
        if (mStopAtPatternEnd)
        {
            mStoppedAtEnd = true;
            releaseGates();
            return;
        }
    }
    startStep();
}

void StepSequencerPlayer::switchPendingPattern() noexcept
{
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
        // A queued pattern takes over at the pattern start.
        mPattern = mPendingPattern;
        if (mPendingBank < 128)
            mBank = mPendingBank;
        mPendingPattern = mPendingBank = 255;
        mPatternSwitched = true;
        mKernel.updateLoopDivide (mBank, mPattern, false);
    }
    followTracks();
}

void StepSequencerPlayer::startStep() noexcept
{
    mBlockCounter = 0;
    if (mCurrentStep == 0)
    {
        // Parameters touched during the last pass return to 1.0.
        for (int i = 0; i < mTouchedCount; ++i)
            if (mTouched[i] >= 0 && mTouched[i] < kParameterCount)
                mKernel.setParameterThroughProcessor (mTouched[i], 1.0f, true, true, false, false, false);
        mTouchedCount = 0;
        switchPendingPattern();
    }

    // A pattern's timebase counts from its start; the pattern start stays the
    // grid point of step 0 whatever the timebase.
    int length = 0;
    double stepsPerBeat = 0.0;
    readPatternHeader (length, stepsPerBeat);
    if (mCurrentStep == 0)
        mStepsPerBeat = stepsPerBeat;
    mLength = length;
    mPreviousStep = mCurrentStep - 1;
    const double window = 1.0 / mStepsPerBeat;
    mBlocksPerStep = mBlockBeats > 0.0 ? (int) (window / mBlockBeats) : 0;

    // Notes of the shuffled (second) subdivision of a pair may be softer.
    mVelocityFactor = mSwing.isOffSubdivision (gridOf (mCurrentStep)) && parameter (kSwingVelocity) > 0.0f ? 0.75f : 1.0f;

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
    track.hitCount = track.nextHit = 0;
}

void StepSequencerPlayer::scheduleHits() noexcept
{
    // A hit's place in the window: the position byte, 128 on the grid point
    // (the window's middle), each unit 1/255 of a step; kept a block inside
    // the window so that it never meets the next step's hits.
    const double window = 1.0 / mStepsPerBeat;
    const double windowStart = gridOf (mCurrentStep) - 0.5 * window;
    const double blocks = mBlockBeats > 0.0 ? window / mBlockBeats : 0.0;
    const double edge = blocks >= 2.0 ? 1.0 / blocks : 0.5;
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
        const int positionByte = KRMPatternRecallInfoReader::stepByte (step, Layout::kPosition);
        double first = std::clamp (0.5 + (positionByte - (int) Layout::kPositionOnGrid) / 255.0, edge, 1.0 - edge);
        // Early hits of the first step after a start play on its grid point.
        if (parameter (enables + Layout::kLanePosition) == 0.0f || (mStartFlag && first < 0.5))
            first = 0.5;

        int count = parameter (enables + Layout::kLaneRepeat) != 0.0f
                        ? KRMPatternRecallInfoReader::stepByte (step, Layout::kRepeat)
                        : 0;
        count = std::min (count, Layout::kMaxRepeat); // the hit table holds ten hits
        track.repeatCount = (uint8_t) count;
        const double spacing = (1.0 - first) / (count + 1);
        int n = 0;
        for (int j = 0; j <= count; ++j)
        {
            const double time = windowStart + (first + j * spacing) * window;
            // After a start or a relocation nothing from before it plays.
            if (mStartFlag && time < mLandedAt)
                continue;
            track.hitTimes[n++] = time;
        }
        track.hitCount = (uint8_t) n;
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

void StepSequencerPlayer::fireHits (double until) noexcept
{
    const double grid = gridOf (mCurrentStep);
    for (int t = 0; t < kTracks; ++t)
    {
        TrackRecord& track = mTrackRecords[t];
        if (track.velocity == 0 && track.accent == 0)
            continue;
        while (track.nextHit < track.hitCount && track.hitTimes[track.nextHit] < until)
        {
            // A hit before the grid point starts with its own step's motion,
            // not the step before's.
            if (track.nextHit == 0 && track.hitTimes[0] < grid)
                playStepMotionAhead (t);
            mGates[t] = 0;
            sendNote (t, true, track.accent != 0 ? 127 : track.velocity);
            mGates[t] = 1;
            ++track.nextHit;
        }
    }
}

//==============================================================================
// Reports

bool StepSequencerPlayer::queryStepReport (int& previousStep, int& step, int& patternSwitch) noexcept
{
    const bool loopOn = mLoopWasOn != 0;
    previousStep = loopOn ? mPlayedStep - 1 : mPreviousStep;
    step = loopOn ? mPlayedStep : std::max (0, mCurrentStep);
    // Once per step, in the block that plays its grid point.
    const bool due = mGridPassed && mPosition > 0.0;
    patternSwitch = (due && mCurrentStep == 0 && mPatternSwitched) ? 1 : 0;
    return due;
}

bool StepSequencerPlayer::beatTick (int& patternStartBeat) noexcept
{
    // The beats of what is heard, so that a click sounds with the notes of
    // its beat; nothing before a start or relocation has been heard yet.
    patternStartBeat = 0;
    if (mPlayState != 1 || mHeardPosition < mLandedAt)
        return false;
    double steps = stepsFromPatternStart (mHeardPosition);
    if (steps < 0.0)
        steps += mLength; // the end of the pass before
    const double p = fraction (steps);
    double s = std::floor (steps);
    if (mStepsPerBeat < 1.0 && p > 0.5)
        s += 0.5;
    bool beat = false;
    if (s != mLastBeatStep || (mForceBeat && s == 0.0))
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
                                     : (uint8_t) ((int) (fraction (stepsFromPatternStart (mPosition)) * 255.0) + 128);
        resetHits (mTrackRecords[track]);
        mStore->setStepOnAndPosition (mBank, mPattern, (uint8_t) mCurrentStep, (uint8_t) track,
                                      (uint8_t) std::clamp (velocity, 0, 127), position);
    }
    else if (off && erase)
        mEraseFlags[track] = false;
}

} // namespace VELTRUM
