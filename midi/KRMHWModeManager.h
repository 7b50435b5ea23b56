// The controller's multi-step editing gestures and their display texts:
// copying a pattern or a bank, erasing a pad's drum, a pattern, a bank or an
// automation lane, and editing the pattern length with the step buttons.
// Two seconds after the last display message the controller shows the
// current project's name again.
//
// The kernel drives it on the audio thread: its parameter setter calls the
// entry operations when the edit mode (3160), the length edit (2524) or a
// step key changes, and its render step calls update() once per block. An
// entry operation only asks for a state (nextState); update() takes it. The
// copy or erase itself is done by the editor on the kernel event posted here.
//
// Nothing here allocates, locks or waits: texts are formatted into a
// bounded buffer on the stack of update().
#pragma once

#include "kernel/KRMParameterIds.h"
#include "kernel/KernelServices.h"

#include <cstdint>

namespace VELTRUM
{
// What the mode machine asks of its processor.
class KRMHWModeServices
{
public:
    virtual ~KRMHWModeServices() = default;
    virtual float getParameter (int id) = 0;
    // Sets a parameter as a controller edit, sent to the kernel.
    virtual void setParameterToKernel (int id, float value) = 0;
    // Shows a text on the controller and on the screen's mirror; with
    // restartTimeout the processor restarts this machine's display timeout.
    virtual void showControllerText (const char* text, int length, bool restartTimeout) = 0;
    // The project name, plus "\nKit: " and the kit's when it differs; the
    // length written (at most capacity - 1, zero-terminated).
    virtual int getPresetDisplayText (char* buffer, int capacity) = 0;
    // Lights a controller item and mirrors it on screen.
    virtual void lightControllerItem (int item) = 0;
    virtual int getPatternLength (int bank, int pattern) = 0;
    virtual void setPatternLength (int bank, int pattern, int length) = 0;
    // Posts a kernel event: words[0] its size in bytes, words[1] its header.
    virtual void postKernelEvent (const int32_t* words, int count) = 0;
    // A kernel parameter's name, zero-terminated within capacity; its length.
    virtual int copyParameterName (int id, char* out, int capacity) = 0;
    // The wall clock in milliseconds.
    virtual int64_t nowMs() = 0;
};

class KRMHWModeManager final : public KRMHWModeManagerInterface
{
public:
    // Kinds of the items a gesture holds.
    enum ItemKind : int
    {
        kFree = 0,
        kPad = 1,        // drum 0-15
        kPattern = 2,    // 0-15 of the current bank
        kBank = 3,       // 0-3
        kAutomation = 4  // a parameter id
    };
    static constexpr int kHeldSlots = 8;
    static constexpr int kDisplayTimeoutMs = 2000;
    // A message this long after a copy or erase ends the edit mode at once.
    static constexpr int kAfterActionMs = 100;
    // Display texts are kept below what the kernel's text command carries.
    static constexpr int kTextCapacity = 120;

    // The items held, as the LED each blinks (0 none): one id per slot.
    static constexpr int kFirstHeldLedId = 3161;
    // Event 83 with sub-ids 40 (erase) and 41 (copy), as its header word.
    static constexpr int32_t kEraseEventHeader = 83 | (40 << 8);
    static constexpr int32_t kCopyEventHeader = 83 | (41 << 8);

    explicit KRMHWModeManager (KRMHWModeServices& services) noexcept;

    //--- From the kernel (KRMHWModeManagerInterface)
    void update() override;
    void setEditedPatternLength (int length) override;
    void setCopyEraseMode (int mode) override;
    void showPatternLength (bool show) override;

    //--- From the processor
    void handleItemPress (int kind, int number) noexcept;
    void restartDisplayTimeout() noexcept;

    int getState() const noexcept { return mState; }
    bool isDone() const noexcept { return mDone; }

private:
    struct Held
    {
        int kind = kFree;
        int number = -1;
    };

    void show (const char* text, bool restartTimeout);
    void freeHeld() noexcept;
    int heldCount() const noexcept;
    static int ledOf (const Held& item) noexcept;
    int currentBank();
    // Builds the copy text; whether the gesture is complete, and the item lit.
    bool buildCopyText (char* text, int capacity, int& litItem);
    void buildEraseText (char* text, int capacity);
    void postHeld (int32_t header, int slots);
    void showLength (const char* format);

    KRMHWModeServices& mServices;
    int mState = 0;
    int mNextState = 0;
    bool mDone = false;
    Held mHeld[kHeldSlots];
    int mEditedLength = -1;
    int64_t mDisplayTimeout = -1;
    int64_t mLastAction = -1;
    bool mCopyMode = false;
    int mLitItem = -1;
};

} // namespace VELTRUM
