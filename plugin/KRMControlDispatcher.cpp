// The control-event dispatcher: what a press or release of a pad or button
// does, whichever road it came by (the pads on screen, the controller's
// queue, the step sequencer's notes, host notes learned for a pad). It runs
// on the audio thread inside the block processing: it reads the value store,
// writes through setParameterFromControl and plays pads as notes into the
// kernel's real-time queue, and never waits.
#include "plugin/KRMAudioProcessor.h"

#include "kernel/KRMDrumNotes.h"
#include "plugin/KRMPatternActions.h"

#include <cmath>
#include <cstring>

namespace VELTRUM
{
namespace
{
using Id = KRMParameterIds;

constexpr int kPads = drumnotes::kDrums;
constexpr int kPadLightFirst = 53;      // controller items of pads 1-8
constexpr int kUpperPadLightFirst = 45; // + pad for pads 9-16
constexpr int kSendMidiFromPads = 2386;
constexpr int kUpperHalfShown = 2504;
constexpr int kPerformanceEffect = 1490, kFirstEffectLatch = 2382;
constexpr int kJogMode = 3180, kJogClick = 3170;
constexpr int kMasterFilterType = 5, kSlicerBypass = 110, kSlicerEffect = 111, kRollerRate = 2529;
constexpr int kExclusiveEffects = 3179;
constexpr int kFunctionValue = 3204;
constexpr int kFixedPadVelocity = 2417, kPadVelocity = 2418;
constexpr int kStepPages = 4, kStepsPerPage = 16, kSteps = 64, kBanks = 4, kPatterns = 16;
constexpr int kSourcePlayer = 0, kSourceScreen = 1, kSourceMidiManager = 2, kSourceController = 3;
// A bank button recalls the current pattern in its bank at once (0), or only
// queues the bank for the next pattern button (1).
constexpr int kBankSwitchMode = 2412;

// A note-on has a velocity; a note-on of velocity 0 is a note-off.
bool isNoteOn (int status, int data2) noexcept { return (status & 0xF0) == 0x90 && data2 > 0; }
bool isNoteOff (int status, int data2) noexcept
{
    return (status & 0xF0) == 0x80 || ((status & 0xF0) == 0x90 && data2 == 0);
}
int truncated (float v) noexcept { return std::isfinite (v) ? (int) v : 0; }
} // namespace

void KRMAudioProcessor::setFromControl (int id, float value, int letters)
{
    setParameterFromControl (id, value, (letters & kNotify) != 0, (letters & kToKernel) != 0,
                             (letters & kToController) != 0, (letters & kToHost) != 0, false, false, true, true, true);
}

void KRMAudioProcessor::handleControlEvent (int control, int status, int data1, int data2, int time, int blockStart,
                                            int source)
{
    status &= 0xFF;
    data1 &= 0xFF;
    data2 &= 0xFF;
    const bool on = isNoteOn (status, data2), off = isNoteOff (status, data2);
    auto v = [this] (int id) { return getControlParameter (id); };
    auto toggle = [&] (int id, int letters) { setFromControl (id, 1.0f - (float) truncated (v (id)), letters); };
    constexpr int NKU = kNotify | kToKernel | kToController, NKUH = NKU | kToHost;

    if (control >= Id::kMuteFirst && control < Id::kSoloFirst + kPads)
    {
        if (on)
            toggle (control, NKUH);
        return;
    }
    if (control >= Id::kPadButtonFirst && control < Id::kPadButtonFirst + kPads)
    {
        padEvent (control - Id::kPadButtonFirst, status, data2, time, blockStart, source);
        return;
    }
    if (control >= Id::kPatternButtonFirst && control < Id::kPatternButtonFirst + kPads)
    {
        patternButton (control - Id::kPatternButtonFirst, status, on, source);
        return;
    }
    if (control >= Id::kBankButtonFirst && control < Id::kBankButtonFirst + kBanks)
    {
        bankButton (control - Id::kBankButtonFirst, status, on, source);
        return;
    }

    switch (control)
    {
        case Id::kStepKey:
            // Any press, velocity 0 included (step button 0 arrives so).
            if ((status & 0xF0) == 0x90)
                stepButton (data2);
            return;
        case Id::kCurrentStepsPage:
            if (off)
                stepPage (data2);
            return;
        case kPerformanceEffect:
            if (on)
                performanceEffect (data2 - 41);
            return;
        case kJogMode:
            if (off)
                setFromControl (kJogMode, truncated (v (kJogMode)) == 2 ? 1.0f : 2.0f, NKU);
            return;
        case kJogClick:
            if (off)
                setFromControl (kJogClick, 1.0f, NKU);
            return;
        case Id::kTapTempo: setFromControl (Id::kTapTempo, 1.0f, NKU); return;
        case Id::kLengthEditState:
        case Id::kSongMode:
        case Id::kAccentMode:
        case kUpperHalfShown:
        case Id::kRecord:
            if (on)
                toggle (control, NKU);
            return;
        case Id::kCurrentDrum:
        {
            // Drums 1-8 or 9-16 by the half shown; a number beyond them is no drum.
            const int drum = data1 + (v (kUpperHalfShown) != 0.0f ? 8 : 0);
            if (on && drum < kPads)
                setFromControl (Id::kCurrentDrum, (float) drum / 15.0f, NKU);
            return;
        }
        case Id::kBarDown:
        case Id::kBarUp:
            if (on)
                setFromControl (control, 1.0f, NKU);
            return;
        case Id::kPadMode:
            if (on)
            {
                const int code = data2 == 38 ? 1 : data2 == 39 ? 3 : data2 == 40 ? 2 : 0;
                setFromControl (Id::kPadMode, truncated (v (Id::kPadMode)) == code ? 0.0f : (float) code, NKU);
            }
            else if (truncated (v (Id::kPadMode)) == 1)
                setFromControl (Id::kPadMode, 0.0f, NKU);
            return;
        case Id::kPlayState:
            if (on && data2 == 51)
                setFromControl (Id::kPlayState, 0.0f, NKU);
            else if (on && data2 == 50)
                setFromControl (Id::kPlayState, truncated (v (Id::kPlayState)) == 1 ? 2.0f : 1.0f, NKU);
            return;
        case Id::kEditMode:
            if (on)
            {
                const int e = truncated (v (Id::kEditMode));
                setFromControl (Id::kEditMode, e != 0 ? 0.0f : v (Id::kPadMode) == 1.0f ? 2.0f : 1.0f, NKU);
            }
            return;
        case Id::kLoopMode:
        case Id::kLoopMoveMode:
            if (on)
                toggle (control, NKUH);
            return;
        default: return;
    }
}

// A pattern or bank button pressed on the screen or the controller goes into
// the host's MIDI output as the note learned for it, when the pads' notes go
// there and the sequencer's do not.
void KRMAudioProcessor::recordButtonNote (int control, int status, int source)
{
    if (source != kSourceScreen && source != kSourceController)
        return;
    if (getControlParameter (kSendMidiFromPads) == 0.0f
        || getControlParameter (KRMMidiRecordManager::kSendFromSequencerParameter) != 0.0f)
        return;
    const int note = mMidiManager.getNoteOfControl (control);
    if (note >= 0)
        mKernel->recordPadNote (status, note, 64);
}

void KRMAudioProcessor::patternButton (int p, int status, bool on, int source)
{
    auto v = [this] (int id) { return getControlParameter (id); };
    constexpr int NKU = kNotify | kToKernel | kToController;
    const int q = truncated (v (Id::kQueuedBank));
    if (on)
    {
        // In the controller's copy and erase modes the press is an item of
        // the gesture; no pattern is queued.
        if (truncated (v (Id::kEditMode)) != 0)
        {
            mModeManager->handleItemPress (KRMHWModeManager::kPattern, p);
            setFromControl (Id::kQueuedPattern, -1.0f, 0);
            return;
        }
        // Song recording while stopped: the pattern goes into the song at
        // the current position, as an undoable edit the message thread makes.
        if (v (Id::kSongMode) != 0.0f && v (Id::kRecord) > 0.0f && truncated (v (Id::kPlayState)) != 1)
        {
            const int bank = v (kBankSwitchMode) == 0.0f ? truncated (v (Id::kBank)) : q;
            const int position = truncated (v (Id::kSongPosition));
            if (bank >= 0 && bank < kBanks && position >= 0 && position < kSteps)
            {
                KRMSongEntryRecord record;
                record.position = (uint8_t) position;
                record.newEntry = (uint8_t) (bank * kPatterns + p);
                record.oldEntry = getPatternStore().getSongEntry (record.position);
                int32_t words[KRMSongEntryRecord::kWords];
                record.toWords (words);
                postProductEvent (KernelCommand::kEventSongEdit, words, KRMSongEntryRecord::kWords);
            }
            return;
        }
    }
    recordButtonNote (Id::kPatternButtonFirst + p, status, source);
    if (! on)
        return;
    mKernel->sendEventToGui (KernelCommand::makeHeader (KernelCommand::kProductEvent, 11, p, q), 0, nullptr);
    setFromControl (Id::kQueuedPattern, (float) p, NKU);
}

void KRMAudioProcessor::bankButton (int b, int status, bool on, int source)
{
    auto v = [this] (int id) { return getControlParameter (id); };
    constexpr int NKU = kNotify | kToKernel | kToController;
    if (on && truncated (v (Id::kEditMode)) != 0)
    {
        // An item of the copy or erase gesture (see patternButton).
        mModeManager->handleItemPress (KRMHWModeManager::kBank, b);
        setFromControl (Id::kQueuedBank, -1.0f, 0);
        return;
    }
    recordButtonNote (Id::kBankButtonFirst + b, status, source);
    if (! on)
        return;
    if (v (kBankSwitchMode) == 0.0f)
    {
        // The bank switches at once: the queued pattern, else the current
        // one, is recalled in it.
        int r = truncated (v (Id::kQueuedPattern));
        if (r < 0)
            r = truncated (v (Id::kPattern));
        if (r >= 0 && r < kPatterns)
        {
            const int word = KernelCommand::makeHeader (KernelCommand::kProductEvent, 11, r, b);
            mKernel->sendRealtimeCommand (word);
            setFromControl (Id::kQueuedPattern, (float) r, NKU);
            mKernel->sendEventToGui (word, 0, nullptr);
        }
    }
    else
        mKernel->sendEventToGui (KernelCommand::makeHeader (KernelCommand::kProductEvent, 12, b, 0), 0, nullptr);
    setFromControl (Id::kQueuedBank, (float) b, NKU);
}

void KRMAudioProcessor::padEvent (int pad, int status, int velocity, int time, int blockStart, int source)
{
    const bool on = isNoteOn (status, velocity), off = isNoteOff (status, velocity);
    const int editMode = truncated (getControlParameter (Id::kEditMode)) & 0xFF;
    // In the controller's edit modes a pad press names the drum to erase
    // (the mode machine takes no pad while it copies); it plays nothing.
    if (source != 0 && on && editMode != 0)
    {
        mModeManager->handleItemPress (KRMHWModeManager::kPad, pad);
        return;
    }

    // The pad's note on MIDI channel 1.
    const uint8_t bytes[3] = { (uint8_t) ((status & 0xF0) | drumnotes::kChannel),
                               (uint8_t) drumnotes::noteOfDrum (pad), (uint8_t) (velocity & 0x7F) };
    auto& pending = mPadPending[(size_t) pad];
    auto& last = mPadTime[(size_t) pad];
    // A note never ends in the kernel block it started in: a release that
    // follows its press within 32 samples waits for the next flush.
    if (off && time - kBlockSize <= last && last < time)
    {
        std::memcpy (pending.bytes, bytes, 3);
        pending.numBytes = 3;
        last = time;
        return;
    }
    if (on)
    {
        std::memcpy (pending.bytes, bytes, 3);
        pending.numBytes = 3;
        last = time;
    }

    const juce::MidiMessageMetadata message (bytes, 3, time);
    const int learned = mMidiManager.getNoteOfControl (Id::kPadButtonFirst + pad);
    const int recordedNote = learned >= 0 ? learned : bytes[1];
    if (source == kSourcePlayer)
    {
        // The player's notes go to the MIDI recorder as the sequencer's
        // output, and into the kernel as controller MIDI: neither recorded
        // into the pattern nor rolled again.
        mKernel->recordPadNote (bytes[0], recordedNote, bytes[2]);
        mKernel->sendControllerMidiToKernel (bytes[0], bytes[1], bytes[2]);
    }
    else if (source == kSourceMidiManager)
    {
        sendMidiToKernel (message, time - blockStart);
        recordPadMessage (bytes[0], recordedNote, bytes[2], time);
    }
    else
    {
        if (getControlParameter (kSendMidiFromPads) != 0.0f)
            mKernel->recordPadNote (bytes[0], recordedNote, bytes[2]);
        mKernel->sendSequencerMidiToKernel (bytes[0], bytes[1], bytes[2]);
    }
    sendMidiToLearn (message);

    // The pad's light: lit while pressed, the other way round for a soloed
    // drum in solo mode and a muted one in mute mode.
    bool lit = on;
    const int padMode = truncated (getControlParameter (Id::kPadMode));
    if ((padMode == 3 && getControlParameter (Id::kSoloFirst + pad) != 0.0f)
        || (padMode == 2 && getControlParameter (Id::kMuteFirst + pad) != 0.0f))
        lit = ! lit;
    if (editMode != 0)
        return;
    const bool upper = getControlParameter (kUpperHalfShown) != 0.0f;
    if (! upper && pad < 8)
        sendControllerParameter (kPadLightFirst + pad, lit ? 1 : 0, false, true);
    else if (upper && pad >= 8)
        sendControllerParameter (kUpperPadLightFirst + pad, lit ? 1 : 0, false, true);
}

void KRMAudioProcessor::postProductEvent (int subCode, const int32_t* words, int count)
{
    // A full event reserve loses the event (and the edit it carries).
    mKernel->postEvent (KernelCommand::makeHeader (KernelCommand::kProductEvent, subCode, 0, 0),
                        count * (int) sizeof (int32_t), words);
}

void KRMAudioProcessor::stepButton (int n)
{
    auto v = [this] (int id) { return getControlParameter (id); };
    constexpr int NU = kNotify | kToController, NKU = NU | kToKernel;
    if (truncated (v (Id::kPadMode)) == 1)
    {
        // Function mode: the step buttons are the function keys.
        if (n >= 0 && n <= 7)
            setFromControl (kFunctionValue, (float) n, kNotify);
        else if (n == 8)
        {
            postProductEvent (KernelCommand::kEventStoreDrum, nullptr, 0);
            static constexpr char kSaving[] = "Saving project...";
            displayControllerText (kSaving, (int) sizeof (kSaving) - 1, true, false, false, 0, 0);
        }
        else if (n == 9 || n == 10)
        {
            const int32_t undo = n == 10 ? 1 : 0;
            postProductEvent (KernelCommand::kEventUndoRedo, &undo, 1);
        }
        return;
    }
    const float bankValue = v (Id::kBank), patternValue = v (Id::kPattern);
    if (! (bankValue >= 0.0f && bankValue < kBanks) || ! (patternValue >= 0.0f && patternValue < kPatterns))
        return;
    const auto bank = (uint8_t) bankValue, pattern = (uint8_t) patternValue;
    auto& store = getPatternStore();
    if (v (Id::kSongMode) == 0.0f && v (Id::kLengthEditState) == 0.0f)
    {
        // A step edit of the current drum, undoable: the message thread
        // makes the action from the record.
        KRMPatternEditRecord record;
        record.bank = bank;
        record.pattern = pattern;
        record.track = (uint8_t) KRMParameterIds::currentDrumFromValue (v (Id::kCurrentDrum));
        record.step = (uint8_t) ((n + truncated (v (Id::kCurrentStepsPage) * kStepsPerPage)) % kSteps);
        const int velocity = v (kFixedPadVelocity) != 0.0f ? juce::jlimit (1, 127, truncated (v (kPadVelocity) * 127.0f)) : 64;
        const bool accent = v (Id::kAccentMode) != 0.0f;
        const int old = accent ? store.getStepByte1 (bank, pattern, record.step, record.track)
                               : store.getStepOn (bank, pattern, record.step, record.track);
        record.kind = accent ? 3 : 2;
        record.oldValue = KRMPatternAction::byteValue ((uint8_t) old);
        record.newValue = KRMPatternAction::byteValue ((uint8_t) (old != 0 ? 0 : velocity));
        int32_t words[KRMPatternEditRecord::kWords];
        record.toWords (words);
        postProductEvent (KernelCommand::kEventPatternEdit, words, KRMPatternEditRecord::kWords);
        return;
    }
    if (v (Id::kSongMode) == 0.0f)
    {
        // The loop moves with the step.
        setFromControl (Id::kStepKey, (float) n, kToKernel | kToController);
        return;
    }
    // Song mode: the step names a song position; one beyond the chain, or an
    // empty entry, selects nothing.
    const int position = truncated (v (Id::kCurrentStepsPage) * kStepsPerPage + (float) n) & 0xFF;
    if (position >= kSteps)
        return;
    setFromControl (Id::kSongPosition, (float) position, NU);
    const int entry = store.getSongEntry ((uint8_t) position);
    const int entryBank = entry / kPatterns, entryPattern = entry % kPatterns;
    if (entryBank >= kBanks)
        return;
    if (v (Id::kRecord) > 0.0f && truncated (v (Id::kPlayState)) != 1)
    {
        setFromControl (Id::kQueuedBank, -1.0f, 0);
        setFromControl (Id::kQueuedPattern, -1.0f, 0);
        setFromControl (Id::kBank, (float) entryBank, NU);
        setFromControl (Id::kPattern, (float) entryPattern, NU);
    }
    else
    {
        setFromControl (Id::kQueuedBank, (float) entryBank, NU);
        setFromControl (Id::kQueuedPattern, (float) entryPattern, NKU);
    }
}

void KRMAudioProcessor::stepPage (int code)
{
    auto v = [this] (int id) { return getControlParameter (id); };
    const float bankValue = v (Id::kBank), patternValue = v (Id::kPattern);
    if (! (bankValue >= 0.0f && bankValue < kBanks) || ! (patternValue >= 0.0f && patternValue < kPatterns))
        return;
    int page = truncated (v (Id::kCurrentStepsPage));
    auto& store = getPatternStore();
    const int length = v (Id::kSongMode) > 0.0f ? store.getSongLength()
                                               : store.getPatternLength ((uint8_t) bankValue, (uint8_t) patternValue);
    const int pages = (length + kStepsPerPage - 1) / kStepsPerPage;
    if (code == 37)
        page = page < 1 ? pages - 1 : page - 1;
    else if (code == 36)
        page = page + 1 >= pages ? 0 : page + 1;
    if (page >= 0 && page < kStepPages)
        setFromControl (Id::kCurrentStepsPage, (float) page, kNotify | kToKernel | kToController);
}

void KRMAudioProcessor::performanceEffect (int k)
{
    // Filter (0), slicer (1) and roller (2); other velocities name no effect.
    if (k < 0 || k > 2)
        return;
    constexpr int NKU = kNotify | kToKernel | kToController;
    auto v = [this] (int id) { return getControlParameter (id); };
    const int latch = kFirstEffectLatch + k;
    const bool latched = v (latch) != 0.0f;
    if (latched)
        setFromControl (latch, 0.0f, NKU);
    else if (truncated (v (Id::kPadMode)) == 1)
    {
        setFromControl (latch, 1.0f, NKU);
        return;
    }
    const bool same = truncated (v (kPerformanceEffect)) == k && ! latched;
    constexpr int NKH = kNotify | kToKernel | kToHost;
    if (! same)
    {
        if (k == 0)
        {
            if (v (kFirstEffectLatch + 1) == 0.0f)
                setFromControl (kSlicerBypass, 1.0f, NKH);
            setFromControl (kMasterFilterType, v (kMasterFilterType), kToController);
            if (v (kExclusiveEffects) != 0.0f)
                setFromControl (Id::kMasterFilterBypass, 0.0f, NKH);
        }
        else if (k == 1)
        {
            if (v (kFirstEffectLatch) == 0.0f)
                setFromControl (Id::kMasterFilterBypass, 1.0f, NKH);
            setFromControl (kSlicerEffect, v (kSlicerEffect), kToController);
            if (v (kExclusiveEffects) != 0.0f)
                setFromControl (kSlicerBypass, 0.0f, NKH);
        }
        else
            setFromControl (kRollerRate, v (kRollerRate), kToController);
    }
    else if (k == 0)
    {
        // LPF, BPF, HPF, LPF ...
        int t = truncated (v (kMasterFilterType) * 2.0f) + 1;
        if (t > 2)
            t = 0;
        setFromControl (kMasterFilterType, (float) t / 2.0f, NKU | kToHost);
    }
    else if (k == 1)
    {
        // The slicer steps through the flags 1, 2, 4, 8, 16, 32 and then none.
        int f = truncated (v (kSlicerEffect) * 32.0f);
        f = f == 0 ? 1 : 2 * f;
        if (f > 32)
            f = 0;
        setFromControl (kSlicerEffect, (float) f / 32.0f, NKU | kToHost);
    }
    setFromControl (kPerformanceEffect, (float) k, kNotify | kToController | (same ? 0 : kToKernel));
}

} // namespace VELTRUM
