// The kernel's one entry for a parameter change: the host-parameter map names
// up to four engine targets (module words or connection amounts), and some ids
// carry a special action of the kernel (transport, pattern selection, loop
// retiming, controller pad modes, tap tempo, effect bypass, pattern length by
// bars). Host audio thread only; nothing here allocates or locks.
#include "kernel/KRMSoftwareKernel.h"

#include "kernel/KRMParameterIds.h"
#include "kernel/KernelTiming.h"
#include "platform/Platform.h"

#include <algorithm>
#include <cmath>

namespace VELTRUM
{
using Id = KRMParameterIds::KernelId;
using Layout = PatternStoreLayout;

namespace
{
constexpr int kTopEffects = 4;
// The bypass controls of the four top effects, in slot order 66-69: master
// effect 1, master effect 2, return 1, return 2.
constexpr int kTopEffectFirstIds[kTopEffects] = { Id::kMaster1First, Id::kMaster2First, Id::kReturn1First,
                                                  Id::kReturn2First };
constexpr double kTapWindowSeconds = 6.0;
constexpr float kMinBpm = kerneltiming::kMinTempoBpm, kMaxBpm = kerneltiming::kMaxTempoBpm;
constexpr int kStepsPerPage = 16;

bool validBank (int bank) noexcept { return bank >= 0 && bank < Layout::kBanks; }
bool validPattern (int pattern) noexcept { return pattern >= 0 && pattern < Layout::kPatternsPerBank; }

// Steps per bar of a pattern: numerator × 4 / denominator beats of its timebase.
double stepsPerBar (const KRMPatternRecallInfoReader& store, int bank, int pattern) noexcept
{
    uint8_t numerator = 4, denominator = 4;
    store.getPatternTimeSignature ((uint8_t) bank, (uint8_t) pattern, numerator, denominator);
    const int den = std::max<int> (1, denominator);
    return (double) numerator * 4.0 / (double) den
           * Layout::stepsPerBeat (store.getPatternTimebase ((uint8_t) bank, (uint8_t) pattern));
}
} // namespace

int KRMSoftwareKernel::currentBank() const { return (int) parameter (Id::kBank); }
int KRMSoftwareKernel::currentPattern() const { return (int) parameter (Id::kPattern); }

// A change the kernel makes itself, with the standard flags: the GUI is told,
// the kernel's setter runs, the controller mirrors it.
void KRMSoftwareKernel::setStandard (int id, float value)
{
    if (mProcessor != nullptr)
        mProcessor->setParameterFromControl (id, value, true, true, true, false, false, false, true, true, true);
}

void KRMSoftwareKernel::setParameter (int id, float value, bool fromEdit)
{
    if (! KRMParameterIds::isValid (id) || ! std::isfinite (value))
        return;
    applyParameterTargets (id, value);
    if (performSpecialAction (id, value))
        return;

    // Any other id: a user edit clears the recorded motion of its lane; a
    // motion lane switched off brings its base value back.
    if (fromEdit && mProcessor != nullptr && mProcessor->clearMotionOfEditedParameter (id))
        return;
    if (id >= Id::kMotionEnableFirst && id <= Id::kMotionEnableLast && value == 0.0f && mProcessor != nullptr)
    {
        const int index = id - Id::kMotionEnableFirst;
        mProcessor->reapplyDrumParameter (index / KRMParameterIds::kMotionLanes, index % KRMParameterIds::kMotionLanes);
    }
}

// True when the id has a special action (done).
bool KRMSoftwareKernel::performSpecialAction (int id, float v)
{
    switch (id)
    {
        case Id::kLoopMode:
            if (v != 0.0f)
            {
                updateLoopPosition (currentBank(), currentPattern(), true);
                setStandard (Id::kAccentMode, 0.0f);
                setStandard (Id::kEditMode, 0.0f);
            }
            return true;
        case Id::kLoopDivide:
            updateLoopPosition (currentBank(), currentPattern(), true);
            return true;
        case KRMParameterIds::kCurrentDrum:
            if (mHostParameterMap != nullptr)
                mHostParameterMap->setCurrentDrum (KRMParameterIds::currentDrumFromValue (v));
            return true;
        case Id::kPadMode:
            selectPadMode ((int) v);
            return true;
        case Id::kBank:
            setStandard (Id::kQueuedBank, -1.0f);
            return true;
        case Id::kPattern:
        {
            const int bank = currentBank(), pattern = (int) v;
            reapplyChangedLanes (mControl.previousBank, mControl.previousPattern, bank, pattern);
            if (validBank (bank) && validPattern (pattern))
            {
                mControl.previousBank = bank;
                mControl.previousPattern = pattern;
            }
            return true;
        }
        case Id::kQueuedBank:
        {
            // "None" (-1) and other values outside the banks name no button.
            const int bank = (int) v;
            if (parameter (Id::kEditMode) != 0.0f && validBank (bank) && (float) bank == v && mProcessor != nullptr)
                mProcessor->handleControlEvent (KRMParameterIds::kBankButtonFirst + bank, 0x90, bank, 127, 0, 0, 0);
            return true;
        }
        case Id::kQueuedPattern:
        {
            const int pattern = (int) v;
            if (! validPattern (pattern) || (float) pattern != v)
                return true;
            if (parameter (Id::kEditMode) != 0.0f)
            {
                if (mProcessor != nullptr)
                    mProcessor->handleControlEvent (KRMParameterIds::kPatternButtonFirst + pattern, 0x90, pattern, 127,
                                                    0, 0, 0);
            }
            else
                mPlayer->selectPattern (pattern, (int) parameter (Id::kQueuedBank));
            return true;
        }
        case Id::kPlayPosition:
            if (v >= 0.0f && v < (float) Layout::kSteps && parameter (Id::kFollowMode) != 0.0f
                && ! (parameter (Id::kSongMode) > 0.0f))
            {
                const float page = std::floor (v * (1.0f / kStepsPerPage));
                if (page != parameter (Id::kCurrentStepsPage))
                    setStandard (Id::kCurrentStepsPage, page);
            }
            return true;
        case Id::kAccentMode:
            if (v != 0.0f)
            {
                setStandard (Id::kEditMode, 0.0f);
                setStandard (Id::kLoopMode, 0.0f);
            }
            return true;
        case Id::kPatternResolution:
        case Id::kPatternLength:
            updateLoopDivide (currentBank(), currentPattern(), false);
            return true;
        case Id::kLengthEditState:
            if (mGlobals.mModeManager != nullptr)
                mGlobals.mModeManager->showPatternLength (v != 0.0f);
            if (v != 0.0f)
            {
                if (mPatternReader != nullptr && validBank (mControl.previousBank) && validPattern (mControl.previousPattern))
                    mControl.editedLength = mPatternReader->getPatternLength ((uint8_t) mControl.previousBank,
                                                                              (uint8_t) mControl.previousPattern);
            }
            else
                updateLoopDivide (currentBank(), currentPattern(), false);
            return true;
        case Id::kSongMode:
            if (v != 0.0f)
                takeSongEntry ((int) parameter (Id::kSongPosition));
            return true;
        case Id::kSongPosition:
            if (parameter (Id::kSongMode) != 0.0f)
                takeSongEntry ((int) v);
            return true;
        case Id::kRecord:
            if (v != 0.0f && parameter (Id::kPlayState) == 1.0f)
                startRecordSnapshot();
            return true;
        case Id::kPlayState:
            followPlayState ((int) v);
            return true;
        case Id::kStepKey:
            if (parameter (Id::kLengthEditState) != 0.0f)
            {
                const int length = mControl.editedLength;
                const int base = length % 16 == 0 ? length - 16 : length - length % 16;
                mControl.editedLength = std::clamp (std::max (0, base) + (int) v + 1, 1, Layout::kSteps);
                if (mGlobals.mModeManager != nullptr)
                    mGlobals.mModeManager->setEditedPatternLength (mControl.editedLength);
                setStandard (Id::kLengthEditState, 0.0f);
            }
            else if (mProcessor != nullptr)
                mProcessor->handleControlEvent (Id::kStepKey, 0x90, (int) v, (int) v, 0, 0, 0); // the step in data2
            return true;
        case Id::kEditMode:
        {
            const int mode = (int) v;
            if (mode == 1)
            {
                mControl.savedPadMode = (int) parameter (Id::kPadMode);
                mControl.padModeSaved = true;
                setStandard (Id::kPadMode, 0.0f);
            }
            else if (mode == 0 && mControl.padModeSaved)
            {
                mControl.padModeSaved = false;
                setStandard (Id::kPadMode, (float) mControl.savedPadMode);
            }
            if (mGlobals.mModeManager != nullptr)
                mGlobals.mModeManager->setCopyEraseMode (mode);
            if (mode == 0)
                mPlayer->clearEraseFlags();
            return true;
        }
        case Id::kControllerFunction:
            if (parameter (Id::kDisplayBlocked) == 0.0f)
                setStandard (Id::kDisplayBlocked, 1.0f);
            return true;
        case Id::kControllerFunctionQuiet:
            return true;
        case Id::kTapTempo:
            tapTempo();
            return true;
        case Id::kAllEffectsBypass:
            setAllEffectsBypass (v);
            return true;
        case Id::kBarDown:
        case Id::kBarUp:
            changePatternBars (id == Id::kBarUp);
            return true;
        default:
            return false;
    }
}

//==============================================================================
// Transport and song

void KRMSoftwareKernel::followPlayState (int state)
{
    const bool recording = parameter (Id::kRecord) != 0.0f;
    if (state == 1)
    {
        if (recording)
            startRecordSnapshot();
        mPlayer->start (mStartPosition);
        mStartPosition = -1.0;
    }
    else if (state == 2)
    {
        if (recording)
            setStandard (Id::kRecord, 0.0f);
        mPlayer->pause();
    }
    else
    {
        if (recording)
            setStandard (Id::kRecord, 0.0f);
        mPlayer->stop();
        // Lanes that drove the engine go back to their stored values.
        reapplyChangedLanes (mControl.previousBank, mControl.previousPattern, -1, -1);
    }

    if (parameter (Id::kSongMode) == 0.0f)
        return;
    if (state == 0)
        setStandard (Id::kSongPosition, 0.0f);
    else if (state == 1)
    {
        const int next = (int) parameter (Id::kSongPosition) + 1;
        const int songLength = mPatternReader != nullptr ? mPatternReader->getSongLength() : 0;
        setStandard (Id::kSongPosition, next < songLength ? (float) next : 0.0f);
    }
}

// Song entry = bank × 16 + pattern: becomes the queued bank and pattern.
void KRMSoftwareKernel::takeSongEntry (int position)
{
    if (mPatternReader == nullptr || position < 0 || position >= Layout::kSongEntries)
        return;
    const int entry = mPatternReader->getSongEntry ((uint8_t) position);
    const int bank = entry / Layout::kPatternsPerBank, pattern = entry % Layout::kPatternsPerBank;
    if (! validBank (bank))
        return;
    setStandard (Id::kQueuedBank, (float) bank);
    setStandard (Id::kQueuedPattern, (float) pattern);
}

// Every track and lane with motion in the old pattern but none in the new one
// (none at all when the new one is -1) gets its stored base value back.
void KRMSoftwareKernel::reapplyChangedLanes (int oldBank, int oldPattern, int newBank, int newPattern)
{
    if (mPatternReader == nullptr || mProcessor == nullptr || ! validBank (oldBank) || ! validPattern (oldPattern))
        return;
    const bool haveNew = validBank (newBank) && validPattern (newPattern);
    for (int t = 0; t < Layout::kTracks; ++t)
        for (int lane = 0; lane < Layout::kLanes; ++lane)
            if (mPatternReader->trackHasLaneData ((uint8_t) oldBank, (uint8_t) oldPattern, (uint8_t) t, lane)
                && ! (haveNew
                      && mPatternReader->trackHasLaneData ((uint8_t) newBank, (uint8_t) newPattern, (uint8_t) t, lane)))
                mProcessor->reapplyDrumParameter (t, lane);
}

// The recording's undo step is built by the dispatcher from a copy of the
// store taken now.
void KRMSoftwareKernel::startRecordSnapshot()
{
    postEvent (makeHeader (KernelCommand::kProductCommand, 42, 0, 0), 0, nullptr);
    postPatternCopy();
}

//==============================================================================
// Controller pad modes: 0 normal, 1 pattern length, 2 mute, 3 solo. Mute and
// solo modes keep the other list's values aside while they run.

void KRMSoftwareKernel::selectPadMode (int mode)
{
    if (parameter (Id::kEditMode) != 0.0f && mode != 0)
        setStandard (Id::kEditMode, 0.0f);
    const int previous = mControl.padMode;
    auto& c = mControl;

    auto saveAndClear = [this] (int firstId, float* saved)
    {
        for (int d = 0; d < kDrumPrograms; ++d)
        {
            saved[d] = parameter (firstId + d);
            setStandard (firstId + d, 0.0f);
        }
    };

    if (mode == 1)
    {
        if (previous == 3)
        {
            for (int d = 0; d < kDrumPrograms; ++d)
                c.savedSolos[d] = parameter (Id::kSoloFirst + d);
            c.solosSaved = true;
        }
        else if (previous == 2)
        {
            for (int d = 0; d < kDrumPrograms; ++d)
                c.savedMutes[d] = parameter (Id::kMuteFirst + d);
            c.mutesSaved = true;
        }
        c.barCount = 0;
        if (mPatternReader != nullptr && validBank (currentBank()) && validPattern (currentPattern()))
        {
            const double perBar = stepsPerBar (*mPatternReader, currentBank(), currentPattern());
            const int length = mPatternReader->getPatternLength ((uint8_t) currentBank(), (uint8_t) currentPattern());
            c.barCount = perBar > 0.0 ? (int) (length / perBar) : 0;
        }
    }
    else if (mode == 2 || mode == 3)
    {
        // Mode 2 sets the solos aside and brings the mutes back; mode 3 the
        // other way round.
        const bool mute = mode == 2;
        const int asideFirst = mute ? Id::kSoloFirst : Id::kMuteFirst;
        const int backFirst = mute ? Id::kMuteFirst : Id::kSoloFirst;
        float* aside = mute ? c.savedSolos : c.savedMutes;
        float* back = mute ? c.savedMutes : c.savedSolos;
        bool& asideSaved = mute ? c.solosSaved : c.mutesSaved;
        bool& backSaved = mute ? c.mutesSaved : c.solosSaved;
        bool anything = false;
        for (int d = 0; d < kDrumPrograms; ++d)
        {
            if (! asideSaved && previous != mode)
            {
                aside[d] = parameter (asideFirst + d);
                anything = true;
            }
            setStandard (asideFirst + d, 0.0f);
            if (previous == 1)
            {
                // Coming back from the length mode the values still stand;
                // a saved mute is only forgotten (saved solos are kept).
                if (mute && back[d] == 1.0f)
                    back[d] = 0.0f;
            }
            else
                setStandard (backFirst + d, back[d]);
        }
        if (anything)
            asideSaved = true;
        backSaved = false;
    }
    else if (mode == 0)
    {
        if (previous == 3)
        {
            saveAndClear (Id::kSoloFirst, c.savedSolos);
            c.solosSaved = true;
        }
        else if (previous == 2)
        {
            saveAndClear (Id::kMuteFirst, c.savedMutes);
            c.mutesSaved = true;
        }
    }
    c.padMode = mode;
}

//==============================================================================
// Tap tempo: the interval since the last tap gives a tempo, averaged with
// weight 1/3; a pause of 6 s or more starts again.

void KRMSoftwareKernel::tapTempo()
{
    const int64_t now = mTickSource != nullptr ? mTickSource() : platform::highResolutionTicks();
    const double interval = mControl.tapped ? (double) (now - mControl.lastTap) / (double) platform::highResolutionTicksPerSecond()
                                            : kTapWindowSeconds;
    const bool tapsSetTempo = parameter (Id::kTapMode) == 1.0f || parameter (Id::kHostTempoFollow) == 0.0f;
    if (interval >= 0.0 && interval < kTapWindowSeconds && tapsSetTempo)
    {
        const float bpm = interval > 0.0 ? std::clamp ((float) (60.0 / interval), kMinBpm, kMaxBpm) : kMaxBpm;
        float& average = mControl.tapAverage;
        average = average > 0.0f ? (float) (average * 0.6666667f + bpm * 0.3333333333333333) : bpm;
        setStandard (Id::kBpmSpeed, (average - kMinBpm) * 0.0034482758f);
    }
    else
    {
        mControl.tapAverage = -1.0f;
        setStandard (Id::kTappedTempo, mGlobals.mTempo);
    }
    mControl.lastTap = now;
    mControl.tapped = true;
}

//==============================================================================
// All effects bypass: on bypasses every effect; off releases those whose own
// Bypass control is off.

void KRMSoftwareKernel::setAllEffectsBypass (float value)
{
    const bool all = value == 1.0f;
    for (int d = 0; d < kDrumPrograms; ++d)
    {
        const int firsts[2] = { Id::kInsert1First + Id::kEffectControls * d, Id::kInsert2First + Id::kEffectControls * d };
        for (int e = 0; e < 2; ++e)
            if (all)
                mControl.insertBypassed[d][e] = true;
            else if (parameter (firsts[e] + Id::kEffectBypassControl) == 0.0f)
                mControl.insertBypassed[d][e] = false;
    }
    for (int e = 0; e < kTopEffects; ++e)
        if (all)
            mControl.topBypassed[e] = true;
        else if (parameter (kTopEffectFirstIds[e] + Id::kEffectBypassControl) == 0.0f)
            mControl.topBypassed[e] = false;
    // The drums' inserts and the master stage's slots read these flags.
    for (int d = 0; d < kDrumPrograms; ++d)
        for (int e = 0; e < 2; ++e)
            mPrograms[d].setInsertBypassed (e, mControl.insertBypassed[d][e]);
}

//==============================================================================
// Pattern length by bars (controller, pad mode 1) or the length edit by 16.

void KRMSoftwareKernel::changePatternBars (bool up)
{
    if (parameter (Id::kPadMode) != 1.0f)
    {
        if (parameter (Id::kLengthEditState) == 0.0f)
            return;
        int& edited = mControl.editedLength;
        if (! up && edited - 16 >= 1)
            edited -= 16;
        else if (up && edited <= 48)
            edited += 16;
        if (mGlobals.mModeManager != nullptr)
            mGlobals.mModeManager->setEditedPatternLength (edited);
        return;
    }

    const int bank = currentBank(), pattern = currentPattern();
    if (mPatternReader == nullptr || ! validBank (bank) || ! validPattern (pattern))
        return;
    auto& store = *mPatternReader;
    const double perBar = stepsPerBar (store, bank, pattern);
    const int length = store.getPatternLength ((uint8_t) bank, (uint8_t) pattern);
    const int bars = perBar > 0.0 ? (int) (length / perBar) : 0;
    const int newBars = up ? bars + 1 : bars - 1;
    const int barSteps = (int) perBar;
    const int newLength = barSteps * newBars;
    if (newBars == 0 || newLength < 1 || newLength > Layout::kSteps)
        return;

    store.setPatternLength ((uint8_t) bank, (uint8_t) pattern, (uint8_t) newLength);
    if (newBars > bars)
    {
        // The new bars repeat the bars the pattern had when the length mode
        // began; a pattern shorter than one bar had none, and counts as one.
        const int storedBars = std::max (1, mControl.barCount);
        uint8_t step[Layout::kStepBytes];
        uint8_t* data = store.getPatternData();
        for (int k = std::max (0, bars); k < newBars; ++k)
        {
            const int sourceBar = k % storedBars;
            if (sourceBar == k)
                continue;
            for (int t = 0; t < Layout::kTracks; ++t)
                for (int s = 0; s < barSteps; ++s)
                {
                    sharedbytes::copyOut (data + Layout::stepOffset (bank, pattern, t, sourceBar * barSteps + s), step, sizeof (step));
                    sharedbytes::copyIn (data + Layout::stepOffset (bank, pattern, t, k * barSteps + s), step, sizeof (step));
                }
        }
    }
    setStandard (Id::kPatternLength, (float) newLength);
}

} // namespace VELTRUM
