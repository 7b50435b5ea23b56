// The controller's vocabulary: which kernel parameter an encoder, pad,
// button or the touch pad changes on the bound instance, and to what value.
// Used by the mapper on the controller input's thread only.
#pragma once

#include "midi/KRMHWManager.h"

#include <cstdint>

namespace VELTRUM
{
// What the controller side asks of one plug-in instance.
class KRMHWClient
{
public:
    virtual ~KRMHWClient() = default;
    // The current value of a kernel parameter, from any thread.
    virtual float getControlParameter (int id) = 0;
    // One 4-word controller event for the audio thread (kind 0 value as
    // float bits, 1 value as int, 2 a note or button message, 3 pad
    // pressure; five notification flags).
    virtual void queueControllerEvent (int kind, int id, int32_t value, int flags) = 0;
    // While the instance blocks controller input no value is computed for it.
    virtual bool blocksControllerInput() { return false; }
    // A per-drum parameter whose motion lane plays at the current step
    // starts a relative change from the lane's value; false otherwise.
    virtual bool motionValueOf (int id, float& value)
    {
        (void) id;
        (void) value;
        return false;
    }

    //--- What the instance's LED and display side reads (its send thread
    // and its audio thread).
    // A step's trigger (or accent) flag of the current pattern store.
    virtual bool isStepLit (int bank, int pattern, int step, int drum, bool accent)
    {
        (void) bank, (void) pattern, (void) step, (void) drum, (void) accent;
        return false;
    }
    virtual int getPatternLength (int bank, int pattern)
    {
        (void) bank, (void) pattern;
        return 16;
    }
    // "name\nvalue text" of a parameter for the display, zero-terminated
    // within capacity; its length, 0 for a parameter that is not shown.
    virtual int describeParameter (int id, char* out, int capacity)
    {
        (void) id, (void) out, (void) capacity;
        return 0;
    }
};

class KRMHWItemMapping
{
public:
    // Flags of the parameter events the mapping queues itself.
    static constexpr int kToggleFlags = 5, kLoopToggleFlags = 7;
    static constexpr int kSelectorIntervalMs = 300;
    static constexpr int kLongPressMs = 1000;

    explicit KRMHWItemMapping (KRMHWClock& clock) noexcept : mClock (clock) {}

    void setClient (KRMHWClient* client) noexcept { mClient = client; }
    KRMHWClient* getClient() const noexcept { return mClient; }

    // An encoder, the jog dial or a touch axis (control change n, value v):
    // the parameter id and its new value, or -1 when nothing applies.
    int handleController (int n, int v, float& newValue);
    // A pad, button or touch note: the id the processor's dispatcher gets,
    // or -1; the velocity may be replaced (fixed pad velocity).
    int handleNote (int note, int& velocity, bool isNoteOn);

    // The parameter a macro knob's choice value names for a drum (the
    // effect controls are 12 to a drum, the rest one); -1 for none.
    static int macroTargetOf (int choice, int drum) noexcept;
    // The first of the 48 macro-knob choice parameters (knob k of drum d is
    // kMacroChoiceFirst + 16k + d).
    static constexpr int kMacroChoiceFirst = 768, kMacroChoices = 48;

    // The entry after (up) or before the current one in a drum's ring of
    // macro-knob targets.
    int stepTargetRing (int drum, int current, bool up);

private:
    float value (int id) { return mClient->getControlParameter (id); }
    void setInt (int id, int v, int flags) { mClient->queueControllerEvent (1, id, v, flags); }
    float startValue (int id);
    float relative (int id, int v);
    int handleButton (int button, bool pressed);
    int handleTwoButtons (int button, bool pressed);
    void handleTouch (int axis, int velocity, bool touched);
    int drumOffset() { return value (2504) != 0.0f ? 8 : 0; }

    KRMHWClock& mClock;
    KRMHWClient* mClient = nullptr;
    int mEffectMode = 0;
    float mTouchX = -1.0f, mTouchY = -1.0f;
    uint32_t mJogPressTime = 0;
    uint32_t mTwoButtonTime = 0;
    bool mHeld36 = false, mHeld37 = false;
    uint32_t mSelectorTime[16][3] = {};
};

} // namespace VELTRUM
