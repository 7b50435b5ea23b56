/*
 * Turns controller messages into parameter changes on the bound instance. handleController returns
 * an id with its new value, while handleNote returns an id for the dispatcher or queues events
 * itself. Encoder values are relative, with 64 as no change and the distance from it as the step;
 * the touch axes are absolute. Two held buttons, a long press and a touch need state that lasts
 * between messages, so presses and releases have to arrive in order. Parameter values are read
 * from the client for each message.
 */
#include "midi/KRMHWItemMapping.h"

#include "kernel/KRMEffectSlotTables.h"
#include "kernel/KRMParameterIds.h"

#include <algorithm>
#include <cmath>

namespace VELTRUM
{
namespace
{
// NaN and infinity become 0, because std::clamp would pass a NaN through.
float clamp01 (float v) noexcept { return std::isfinite (v) ? std::clamp (v, 0.0f, 1.0f) : 0.0f; }

// The macro-knob choices, by the value a choice parameter holds: the drum's
// six macros, cutoff, resonance, the sends, panning and volume; then each
// insert effect that has controls, its header first.
constexpr int kFixedTargets[] = { 143, 159, 175, 287, 303, 319, 191, 207, 73, 89, 57, 39 };
constexpr int kFirstTarget = 143;
constexpr int kInsert1Header = 346, kInsert2Header = 538;
constexpr int kInsert1Type = 836, kInsert2Type = 852; // + drum; stored as type - 22
constexpr int kEffectTypeOffset = 22;
// Choice values that name an effect control are per drum by 12.
constexpr int kFirstEffectChoice = 335, kLastEffectChoice = 539;
} // namespace

int KRMHWItemMapping::stepTargetRing (int drum, int current, bool up)
{
    // Sized for the worst case, both inserts with a header and all kEffectControls controls; the
    // std::min below keeps n within it.
    int ring[sizeof (kFixedTargets) / sizeof (int) + 2 * (1 + KRMParameterIds::kEffectControls)];
    int n = 0;
    for (int t : kFixedTargets)
        ring[n++] = t;
    const struct
    {
        int typeId, header, firstControl;
    } inserts[] = { { kInsert1Type, kInsert1Header, KRMParameterIds::kInsert1First },
                    { kInsert2Type, kInsert2Header, KRMParameterIds::kInsert2First } };
    for (const auto& insert : inserts)
    {
        // The stored type is 22 below the effect's own number: a stored 3 means type 25. An effect
        // without controls adds not even its header, so the knob cannot land on it.
        const int type = (int) value (insert.typeId + drum) + kEffectTypeOffset;
        const int controls = std::min (fxControlCount (type), (int) KRMParameterIds::kEffectControls);
        if (controls <= 0)
            continue;
        ring[n++] = insert.header;
        for (int i = 0; i < controls; ++i)
            if (isFxControlContinuous (type, i))
                ring[n++] = insert.firstControl + i;
    }
    // The current target can be missing from the ring, for instance after the insert effect was
    // changed; the knob then starts over at the first one.
    const auto* at = std::find (ring, ring + n, current);
    if (at == ring + n)
        return kFirstTarget;
    const int i = (int) (at - ring);
    // Adding n before the - 1 keeps the index from going negative. With the 12 fixed targets
    // alone, down from 143 wraps to 39 and up from 39 to 143.
    return up ? ring[(i + 1) % n] : ring[(i + n - 1) % n];
}

float KRMHWItemMapping::startValue (int id)
{
    float v = 0.0f;
    return mClient->motionValueOf (id, v) ? v : value (id);
}

float KRMHWItemMapping::relative (int id, int v) { return clamp01 (startValue (id) + (float) (v - 64) / 127.0f); }

int KRMHWItemMapping::macroTargetOf (int choice, int drum) noexcept
{
    if (choice < 0 || drum < 0 || drum > 15)
        return -1;
    // For drum 2, choice 143 gives 145, while effect choice 346 gives 346 + 24 = 370.
    const int target = (choice >= kFirstEffectChoice && choice <= kLastEffectChoice) ? choice + 12 * drum : choice + drum;
    return KRMParameterIds::isValid (target) ? target : -1;
}

int KRMHWItemMapping::handleController (int n, int v, float& newValue)
{
    if (mClient == nullptr || mClient->blocksControllerInput())
        return -1;
    const float delta = (float) (v - 64) / 127.0f;
    if (n >= 0 && n <= 23)
    {
        // Three knobs per drum: n = 7 is knob 1 of drum 2 and reads choice 768 + 16 + 2 = 786, or
        // 794 with the drum offset of 8.
        const int knob = n % 3, drum = n / 3 + drumOffset();
        const int choice = kMacroChoiceFirst + 16 * knob + drum;
        // In this pad mode the knob picks its target instead of moving it: the choice parameter
        // itself is returned, with the new target id as its value.
        if ((int) value (KRMParameterIds::kPadMode) == 1)
        {
            if (v == 64)
                return -1;
            const uint32_t now = mClock.nowMs();
            uint32_t& last = mSelectorTime[drum][knob];
            // Refused turns do not restart the wait, so steady turning keeps stepping. The
            // unsigned subtraction stays right when the clock wraps.
            if (last != 0 && now - last < (uint32_t) kSelectorIntervalMs)
                return -1;
            // 0 means never turned, so a clock reading of 0 is stored as 1.
            last = now == 0 ? 1 : now;
            newValue = (float) stepTargetRing (drum, (int) value (choice), v > 64);
            return choice;
        }
        const int target = macroTargetOf ((int) value (choice), drum);
        if (target < 0) // no target assigned: the knob does nothing
            return -1;
        newValue = relative (target, v);
        return target;
    }
    switch (n)
    {
        case 24: newValue = relative (2498, v); return 2498;
        case 25: newValue = relative (2499, v); return 2499;
        case 26:
        case 27:
        {
            // The sends move on a curve: finer near zero.
            const int id = n == 26 ? 2503 : 2502;
            // The parameter holds x to the power 0.3. It is turned back into x, moved there and
            // raised again: from 0, v 65 gives (1/127)^0.3, about 0.23; from 1, v 63 gives about
            // 0.998.
            const float x = std::pow (clamp01 (startValue (id)), 1.0f / 0.3f);
            newValue = clamp01 (std::pow (clamp01 (x + delta), 0.3f));
            return id;
        }
        case 28: newValue = relative (2501, v); return 2501;
        case 29: newValue = relative (2500, v); return 2500;
        case 30: newValue = value (KRMParameterIds::kControllerFunction) + (float) (v - 64); return 3169;
        case 31: newValue = relative (KRMParameterIds::kMainVolume, v); return KRMParameterIds::kMainVolume;
        case 32: newValue = std::clamp (value (2) + delta / 2.0f, 0.0f, 0.5f); return 2;
        case 33:
        {
            float length = value (KRMParameterIds::kPatternLength);
            int m = (int) value (KRMParameterIds::kLoopDivide) * (int) value (KRMParameterIds::kLoopDivisor);
            // o becomes half the pattern, halved m more times: length 16 and m = 2 give 8, 4, 2.
            // The limit of 32 bounds the work for a large m.
            float o = length / 2.0f;
            for (int halvings = 0; m > 0 && halvings < 32; --m, ++halvings)
                o /= 2.0f;
            if (! (length > 0.0f) || ! (o > 0.0f))
                return -1; // no loop to place in an empty pattern
            // length becomes the number of steps over the whole travel. With length 16 and o = 2,
            // the first mode has 16 - 2 = 14 steps, the other moves by whole loops, 16 / 2 - 1 =
            // 7, so one detent is 1/14 or 1/7 of the position.
            if (value (KRMParameterIds::kLoopMoveMode) > 0.0f)
                length -= o;
            else
            {
                length /= o;
                if (length > 1.0f)
                    length -= 1.0f;
            }
            if (! (length > 0.0f))
                return -1;
            newValue = clamp01 ((value (KRMParameterIds::kLoopPosition) * length + (float) (v - 64)) / length);
            return KRMParameterIds::kLoopPosition;
        }
        case 34:
        {
            const float divisor = value (KRMParameterIds::kLoopDivisor);
            if (! (divisor > 0.0f))
                return -1;
            newValue = clamp01 (value (KRMParameterIds::kLoopDivide) + (float) (v - 64) / divisor);
            return KRMParameterIds::kLoopDivide;
        }
        case 35:
            // The tempo cannot be turned while the host's is followed, unless the tap mode is 1.
            if (value (KRMParameterIds::kTapMode) != 1.0f && value (KRMParameterIds::kHostTempoFollow) != 0.0f)
                return -1;
            if ((int) value (KRMParameterIds::kPadMode) == 1)
            {
                newValue = value (3203) + (float) (v - 64) / 3000.0f;
                return 3203;
            }
            newValue = clamp01 (value (KRMParameterIds::kBpmSpeed) + (float) (v - 64) / 3000.0f);
            return KRMParameterIds::kBpmSpeed;
        case 64:
        case 65:
        {
            // 3179 is the flag handleTouch queues at the start and end of a two-axis touch; while
            // it is 0, axis movements are ignored.
            if (value (3179) == 0.0f)
                return -1;
            const float a = (float) v / 127.0f;
            mEffectMode = (int) value (1490);
            if (mEffectMode == 0)
            {
                newValue = a;
                return n == 64 ? KRMParameterIds::kMasterFilterCutoff : 4;
            }
            if (mEffectMode == 1)
            {
                if (n == 65)
                    mTouchY = 1.0f - a;
                else
                    mTouchX = (a < 0.25f ? 0.0f : a <= 0.75f ? 0.5f : 1.0f) * 0.4f;
                // X falls into three steps, 0, 0.2 and 0.4, and Y above 0.5 mirrors them to 1, 0.8
                // and 0.6. The limits matter because handleTouch can leave a raw 0-1 position or
                // -1 in mTouchX.
                const float g = std::min (std::max (mTouchX, 0.0f), 0.4f);
                newValue = mTouchY > 0.5f ? 1.0f - g : g;
                return 109;
            }
            if (n == 64)
            {
                // Four zones give 1, 2, 4 and 8; full scale would be a fifth zone, hence the limit
                // of 3.
                const int k = std::min ((int) (4.0f * a), 3);
                newValue = (float) (1 << k);
                return 2529;
            }
            newValue = 1.0f - a;
            return 2530;
        }
        default:
            return -1;
    }
}

//==============================================================================
int KRMHWItemMapping::handleNote (int note, int& velocity, bool isNoteOn)
{
    if (mClient == nullptr || mClient->blocksControllerInput())
        return -1;
    if (note >= 0 && note < 8)
    {
        const int pad = note + drumOffset();
        if (value (2417) != 0.0f)
            velocity = std::clamp ((int) (value (2418) * 127.0f), 0, 127);
        switch ((int) value (KRMParameterIds::kPadMode))
        {
            case 3: return KRMParameterIds::kSoloFirst + pad;
            case 2: return KRMParameterIds::kMuteFirst + pad;
            case 1: return KRMParameterIds::kCurrentDrum;
            default: return 2424 + pad;
        }
    }
    // This one note carries the buttons; its velocity is the button number.
    if (note == controller::kButtonNote)
        return handleButton (velocity, isNoteOn);
    // The touch works through queued events alone, so the dispatcher gets -1.
    if (note == 64 || note == 65)
        handleTouch (note, velocity, isNoteOn);
    return -1;
}

int KRMHWItemMapping::handleButton (int button, bool pressed)
{
    auto toggle = [this] (int id, int flags) { setInt (id, value (id) != 0.0f ? 0 : 1, flags); };
    const bool selectMode = (int) value (KRMParameterIds::kPadMode) == 1;
    if (button >= 0 && button <= 15)
        return KRMParameterIds::kStepKey;
    if (button >= 16 && button <= 31)
        return button + 2428;
    if (button >= 32 && button <= 35)
        return button + 2408;
    switch (button)
    {
        case 36:
        case 37: return handleTwoButtons (button, pressed);
        case 38:
        case 39:
        case 40: return KRMParameterIds::kPadMode;
        case 41:
        case 42:
        case 43: return 1490;
        case 44: return 2504;
        case 45: return KRMParameterIds::kSongMode;
        case 46: return KRMParameterIds::kLoopMode;
        case 47: return KRMParameterIds::kAccentMode;
        case 48: return KRMParameterIds::kEditMode;
        case 49:
            if (! pressed)
                return -1;
            if (selectMode)
            {
                toggle (2532, kToggleFlags); // metronome
                return -1;
            }
            return KRMParameterIds::kTapTempo;
        case 50:
        case 51: return KRMParameterIds::kPlayState;
        case 52:
            if (! pressed)
                return -1;
            if (selectMode)
            {
                toggle (2381, kToggleFlags); // quantised recording
                return -1;
            }
            return KRMParameterIds::kRecord;
        case 53:
        {
            const uint32_t now = mClock.nowMs();
            if (pressed)
            {
                mJogPressTime = now == 0 ? 1 : now;
                setInt (3181, (int) (now & 0x7FFFFFFF), 0);
                return -1;
            }
            if (mJogPressTime == 0)
                return -1; // a release without its press
            setInt (3181, 0, 0);
            const bool longPress = now - mJogPressTime >= (uint32_t) kLongPressMs;
            mJogPressTime = 0;
            return longPress ? 3180 : KRMParameterIds::kControllerFunctionQuiet;
        }
        case 54: return KRMParameterIds::kLoopMoveMode;
        default: return -1;
    }
}

// The first button down acts at once as a bar button; pressing the second starts the timing of the
// pair. The first release settles the outcome and clears both flags, so the release of the other
// button finds nothing held and does nothing.
int KRMHWItemMapping::handleTwoButtons (int button, bool pressed)
{
    const uint32_t now = mClock.nowMs();
    if (pressed)
    {
        bool& mine = button == 37 ? mHeld37 : mHeld36;
        const bool other = button == 37 ? mHeld36 : mHeld37;
        mine = true;
        if (! other)
            return button == 37 ? KRMParameterIds::kBarDown : KRMParameterIds::kBarUp;
        mTwoButtonTime = now == 0 ? 1 : now;
        return -1;
    }
    const bool both = mHeld36 && mHeld37;
    const bool wasHeld = button == 37 ? mHeld37 : mHeld36;
    mHeld36 = mHeld37 = false;
    if (both)
    {
        // A pair held for less than 1000 ms toggles follow mode, a longer one the length edit
        // state.
        if (mTwoButtonTime == 0 || now - mTwoButtonTime < (uint32_t) kLongPressMs)
        {
            setInt (KRMParameterIds::kFollowMode, value (KRMParameterIds::kFollowMode) != 0.0f ? 0 : 1, kToggleFlags);
            return KRMParameterIds::kFollowMode;
        }
        mTwoButtonTime = 0;
        setInt (KRMParameterIds::kLengthEditState, value (KRMParameterIds::kLengthEditState) != 0.0f ? 0 : 1,
                kLoopToggleFlags);
        return -1;
    }
    if (wasHeld && value (KRMParameterIds::kLengthEditState) == 0.0f)
    {
        setInt (button == 37 ? KRMParameterIds::kBarDown : KRMParameterIds::kBarUp, 0, kToggleFlags);
        return KRMParameterIds::kCurrentStepsPage;
    }
    return -1;
}

void KRMHWItemMapping::handleTouch (int axis, int velocity, bool touched)
{
    // -1 marks an axis that is not touched, so a touch exists only while both are 0 or more.
    const bool bothBefore = mTouchX >= 0.0f && mTouchY >= 0.0f;
    if (touched)
    {
        if (axis == 64)
            mTouchX = (float) velocity / 127.0f;
        else
            mTouchY = 1.0f - (float) velocity / 127.0f;
        // Returns while one axis is missing, and also when both were down already, so the start
        // below runs once per touch.
        if (bothBefore || mTouchX < 0.0f || mTouchY < 0.0f)
            return;
        // The touch begins with the second axis.
        mEffectMode = (int) value (1490);
        setInt (3179, 1, 3);
        if (value (2382 + std::clamp (mEffectMode, 0, 2)) != 0.0f)
            return; // the effect is latched
        if (mEffectMode == 0)
        {
            if (axis == 64)
                setInt (5, (int) value (5), 8);
            setInt (KRMParameterIds::kMasterFilterBypass, 0, 10);
        }
        else if (mEffectMode == 1)
        {
            if (axis == 64)
                setInt (111, (int) value (111), 8);
            setInt (110, 0, 10);
        }
        else
            setInt (2531, 0, 2);
        return;
    }
    // An axis that has no partner started nothing, so only its own mark is cleared.
    if (! bothBefore)
    {
        (axis == 64 ? mTouchX : mTouchY) = -1.0f;
        return;
    }
    // The first axis to lift ends the touch. Both are cleared, so the second release takes the
    // early return above.
    mTouchX = mTouchY = -1.0f;
    setInt (3179, 0, 3);
    if (axis == 64 && value (2382 + std::clamp (mEffectMode, 0, 2)) != 0.0f)
        return;
    if (mEffectMode == 0)
        setInt (KRMParameterIds::kMasterFilterBypass, 1, 10);
    else if (mEffectMode == 1)
        setInt (110, 1, 10);
    else
        setInt (2531, 1, 2);
}

} // namespace VELTRUM
