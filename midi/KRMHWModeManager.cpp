/*
 * Runs the copy, erase and pattern-length gestures as a small state machine. Requests such as a
 * mode change or an item press only record their data and set mNextState; update, which has to be
 * called repeatedly, then enters that state, does one step and chooses the next. Pressed items
 * gather in mHeld from the front, are described on the display and lit, and are posted to the
 * kernel as one event once the gesture is complete. mDone marks a finished gesture and blocks
 * further presses until edit mode has been ended.
 */
#include "midi/KRMHWModeManager.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace VELTRUM
{
namespace
{
using Id = KRMParameterIds;

// Appends a formatted piece to a bounded text; what does not fit is cut.
// Names that reach the texts (an automation lane's parameter name holds a
// preset's macro name) may be long.
void append (char* text, int capacity, const char* format, ...) __attribute__ ((format (printf, 3, 4)));
// Measures the text already there and writes after it, so calls can be chained on one buffer. The
// buffer must hold a terminated text on entry, which is why callers zero it first.
void append (char* text, int capacity, const char* format, ...)
{
    const int used = (int) strnlen (text, (size_t) capacity);
    if (used >= capacity - 1)
        return;
    va_list args;
    va_start (args, format);
    std::vsnprintf (text + used, (size_t) (capacity - used), format, args);
    va_end (args);
}

// The mask keeps the letter within A to D: bank 5 gives B.
char bankLetter (int bank) noexcept { return (char) ('A' + (bank & 3)); }
} // namespace

KRMHWModeManager::KRMHWModeManager (KRMHWModeServices& services) noexcept : mServices (services) {}

//==============================================================================
void KRMHWModeManager::setCopyEraseMode (int mode)
{
    // The LED parameters of the last gesture are cleared on each mode change, including the one
    // that ends it.
    for (int i = 0; i < kHeldSlots; ++i)
        mServices.setParameterToKernel (kFirstHeldLedId + i, 0.0f);
    if (mode == 1 || mode == 2)
    {
        mCopyMode = mode == 2;
        mDone = false;
        // From rest the prompt is shown; if a prompt is already waiting for its first item, state
        // 7 leads back to that wait.
        if (mState == 0)
            mNextState = 1;
        else if (mState == 2)
            mNextState = 7;
    }
    else if (mode == 0 && mState != 0)
        mNextState = 6;
}

void KRMHWModeManager::handleItemPress (int kind, int number) noexcept
{
    // The range test relies on kPad being the lowest and kAutomation the highest kind that can be
    // pressed.
    if (mDone || kind < kPad || kind > kAutomation)
        return;
    if (mCopyMode && (kind == kPad || kind == kAutomation))
        return;
    const Held item { kind, number };
    int slot = -1;
    const int count = heldCount();
    // A second bank after a pattern or a bank and a pattern replaces the
    // last bank: the target's bank is being chosen again.
    if (kind == kBank && count >= 2 && mHeld[count - 1].kind == kBank)
        slot = count - 1;
    else if (count < kHeldSlots)
        slot = count;
    if (slot >= 0)
    {
        mHeld[slot] = item;
        const int led = ledOf (item);
        if (led >= 0)
            mServices.setParameterToKernel (kFirstHeldLedId + slot, (float) led);
    }
    mNextState = mCopyMode ? 8 : 3;
}

// Showing reads the length the current pattern has now, so closing without an edit writes that
// same length back. Hiding goes to state 16, which stores a length only if one is held.
void KRMHWModeManager::showPatternLength (bool show)
{
    if (show && mState == 0)
    {
        const int bank = currentBank();
        const int pattern = (int) mServices.getParameter (Id::kPattern) & 15;
        mEditedLength = mServices.getPatternLength (bank, pattern);
        mNextState = 12;
    }
    else
        mNextState = 16;
}

// The new length is only held and displayed here; the pattern itself changes when state 16 runs.
void KRMHWModeManager::setEditedPatternLength (int length)
{
    mEditedLength = length;
    mNextState = 14;
}

// Holds the time the present text appeared, not the time it expires; -1 means no time-out is
// running.
void KRMHWModeManager::restartDisplayTimeout() noexcept { mDisplayTimeout = mServices.nowMs(); }

//==============================================================================
void KRMHWModeManager::update()
{
    mState = mNextState;
    int next = mState; // the waiting states (2, 4, 11, 13, 15) stay
    switch (mState)
    {
        case 0:
        {
            const int64_t now = mServices.nowMs();
            if (mDisplayTimeout >= 0 && now >= mDisplayTimeout + kDisplayTimeoutMs)
            {
                char text[kTextCapacity] = {};
                const int length = mServices.getPresetDisplayText (text, kTextCapacity);
                text[kTextCapacity - 1] = 0;
                // The terminator set above bounds the scan even if the returned length exceeds the
                // buffer, and a negative length counts as empty.
                mServices.showControllerText (text, (int) strnlen (text, (size_t) std::max (0, length)), false);
                // Cleared after the preset text is shown, so that it is sent once and not on each
                // later update.
                mDisplayTimeout = -1;
                if (mDone)
                {
                    mDone = false;
                    mServices.setParameterToKernel (Id::kEditMode, 0.0f);
                }
            }
            else if (mDone && mDisplayTimeout >= mLastAction + kAfterActionMs)
            {
                mDone = false;
                mServices.setParameterToKernel (Id::kEditMode, 0.0f);
            }
            next = 0;
            break;
        }
        case 1:
            show ((int) mServices.getParameter (Id::kPadMode) == 1 ? "Copy: Press\nPattern or Bank"
                                                               : "Erase: Press\nPad, Pattern or Bank",
                  true);
            next = 2;
            break;
        case 3:
        {
            char text[kTextCapacity] = {};
            buildEraseText (text, kTextCapacity);
            show (text, true);
            mLitItem = ledOf (mHeld[0]);
            if (mLitItem >= 0)
                mServices.lightControllerItem (mLitItem);
            // Closes the gesture to further presses; the items shown are posted on the next
            // update, in state 5.
            mDone = true;
            next = 5;
            break;
        }
        case 5:
            // The event is built from mHeld, so it has to be posted before the slots are freed.
            postHeld (kEraseEventHeader, 1);
            freeHeld();
            mLastAction = mServices.nowMs();
            next = 0;
            break;
        case 6:
            freeHeld();
            show (mCopyMode ? "Copy cancelled" : "Erase cancelled", true);
            // Reset only after the text above has used it to choose between the copy and erase
            // wording.
            mCopyMode = false;
            next = 0;
            break;
        case 2:
        case 4:
            // A gesture left half done gives up when its text has stood for
            // the display's time-out, as the edit button would: otherwise the
            // controller stays in edit mode with nothing on its display to
            // say so once the project name is back.
            if (mDisplayTimeout >= 0 && mServices.nowMs() >= mDisplayTimeout + kDisplayTimeoutMs)
            {
                // Stopping the time-out first makes this a single write, however long the state
                // goes on waiting.
                mDisplayTimeout = -1;
                mServices.setParameterToKernel (Id::kEditMode, 0.0f);
            }
            break;
        case 7:
            next = 2;
            break;
        case 8:
        {
            char text[kTextCapacity] = {};
            int lit = -1;
            // The text is rebuilt from all held items after each press; an incomplete sequence
            // waits in state 4 for the next one.
            const bool complete = buildCopyText (text, kTextCapacity, lit);
            show (text, true);
            mLitItem = lit;
            if (mLitItem >= 0)
                mServices.lightControllerItem (mLitItem);
            if (complete)
                mDone = true;
            next = complete ? 9 : 4;
            break;
        }
        case 9:
            postHeld (kCopyEventHeader, 4);
            freeHeld();
            mLastAction = mServices.nowMs();
            next = 0;
            break;
        case 12:
            showLength ("Pattern Length\n   %i Step(s)");
            next = 13;
            break;
        case 14:
            showLength ("Pattern Length\n   %i Step(s)");
            next = 15;
            break;
        case 16:
            // A length below 1 means nothing is being edited, so a repeated request to hide writes
            // nothing. The bank and pattern are read now, so the length goes to whichever pattern
            // is current at the end of the edit.
            if (mEditedLength >= 1)
            {
                showLength ("New Length Set\n   %i Step(s)");
                const int bank = currentBank();
                const int pattern = (int) mServices.getParameter (Id::kPattern) & 15;
                mServices.setPatternLength (bank, pattern, mEditedLength);
                mServices.setParameterToKernel (Id::kPatternLength, (float) mEditedLength);
                mEditedLength = -1;
            }
            next = 0;
            break;
        default:
            break;
    }
    // A request made while the step ran (the kernel answering a parameter
    // this step wrote) is kept over the step's own next state.
    if (mNextState == mState)
        mNextState = next;
}

//==============================================================================
void KRMHWModeManager::show (const char* text, bool restartTimeout)
{
    mServices.showControllerText (text, (int) strnlen (text, (size_t) kTextCapacity), restartTimeout);
}

// The format must contain exactly one %i, which receives mEditedLength.
void KRMHWModeManager::showLength (const char* format)
{
    char text[kTextCapacity] = {};
    std::snprintf (text, sizeof (text), format, mEditedLength);
    show (text, true);
}

void KRMHWModeManager::freeHeld() noexcept
{
    for (auto& h : mHeld)
        h = Held {};
}

// Counting stops at the first free slot, which is enough because slots are filled from the front
// and freed together.
int KRMHWModeManager::heldCount() const noexcept
{
    int n = 0;
    while (n < kHeldSlots && mHeld[n].kind != kFree)
        ++n;
    return n;
}

// Pads 1 and 9 share LED 54, as only the low three bits of a pad number count; pattern 4 gives 20
// and bank 2 gives 34. An automation item has no LED and gives -1.
int KRMHWModeManager::ledOf (const Held& item) noexcept
{
    switch (item.kind)
    {
        case kPad: return (item.number & 7) + 53;
        case kPattern: return item.number + 16;
        case kBank: return item.number + 32;
        default: return -1;
    }
}

int KRMHWModeManager::currentBank() { return (int) mServices.getParameter (Id::kBank) & 3; }

// The first word is the event's size in bytes, the second its header, then a kind and number pair
// for each slot: one slot makes 4 words and 16 bytes, four make 10 words and 40 bytes. The array
// has room for four slots at most.
void KRMHWModeManager::postHeld (int32_t header, int slots)
{
    int32_t words[2 + 2 * 4] = {};
    words[0] = (int32_t) sizeof (int32_t) * (2 + 2 * slots);
    words[1] = header;
    for (int i = 0; i < slots; ++i)
    {
        words[2 + 2 * i] = mHeld[i].kind;
        words[3 + 2 * i] = mHeld[i].number;
    }
    mServices.postKernelEvent (words, 2 + 2 * slots);
}

// Numbers are held from zero and shown from one, so pattern 2 in bank B reads "Pattern B3".
void KRMHWModeManager::buildEraseText (char* text, int capacity)
{
    append (text, capacity, "Erasing\n");
    const char bank = bankLetter (currentBank());
    for (const auto& h : mHeld)
    {
        switch (h.kind)
        {
            case kPad: append (text, capacity, "Pad %i ", h.number + 1); break;
            case kPattern: append (text, capacity, "Pattern %c%i ", bank, h.number + 1); break;
            case kBank: append (text, capacity, "Bank %c", bankLetter (h.number)); break;
            case kAutomation:
            {
                char name[kTextCapacity] = {};
                mServices.copyParameterName (h.number, name, kTextCapacity);
                // Terminated here whatever the name's length, so that append can read it as a
                // string.
                name[kTextCapacity - 1] = 0;
                append (text, capacity, "Automation %s", name);
                break;
            }
            default: break;
        }
    }
}

// Reads the held items as a source followed by a target and returns true once both are known.
// litItem follows the most recent item that fits the sequence, or stays -1 if none does.
bool KRMHWModeManager::buildCopyText (char* text, int capacity, int& litItem)
{
    const char current = bankLetter (currentBank());
    const int n = heldCount();
    // Slots beyond the held count read as free, so the tests below can look ahead; numberAt is
    // used only after the kind has matched.
    auto kindAt = [this, n] (int i) { return i < n ? mHeld[i].kind : (int) kFree; };
    auto numberAt = [this] (int i) { return mHeld[i].number; };
    char body[kTextCapacity] = {};
    bool complete = false;
    bool keepShortPrefix = false;
    litItem = -1;

    // A pattern pressed first belongs to the current bank. In bank A, patterns 0 and 4 give "A1 to
    // A5" and light item 20; a bank pressed between them names the target's bank and leaves the
    // copy incomplete until the second pattern.
    if (kindAt (0) == kPattern)
    {
        append (body, kTextCapacity, "Pattern\n%c%i", current, numberAt (0) + 1);
        litItem = numberAt (0) + 16;
        if (kindAt (1) == kPattern)
        {
            append (body, kTextCapacity, " to %c%i", current, numberAt (1) + 1);
            litItem = numberAt (1) + 16;
            complete = true;
        }
        else if (kindAt (1) == kBank)
        {
            append (body, kTextCapacity, " to %c", bankLetter (numberAt (1)));
            litItem = numberAt (1) + 32;
            if (kindAt (2) == kPattern)
            {
                append (body, kTextCapacity, "%i", numberAt (2) + 1);
                litItem = numberAt (2) + 16;
                complete = true;
                keepShortPrefix = true;
            }
        }
    }
    else if (kindAt (0) == kBank)
    {
        const char a = bankLetter (numberAt (0));
        // Two banks in a row copy the whole bank: 1 then 2 gives "B to C" and lights item 34.
        if (kindAt (1) == kBank)
        {
            append (body, kTextCapacity, "Bank\n%c to %c", a, bankLetter (numberAt (1)));
            litItem = numberAt (1) + 32;
            complete = true;
        }
        else if (kindAt (1) == kPattern)
        {
            // A pattern after a bank makes that bank the pattern's own, so this becomes a pattern
            // copy. Bank 0, pattern 0, bank 3, pattern 2 gives "A1 to D3"; without the second bank
            // the target stays in the first one.
            append (body, kTextCapacity, "Pattern\n%c%i", a, numberAt (1) + 1);
            litItem = numberAt (1) + 16;
            if (kindAt (2) == kPattern)
            {
                append (body, kTextCapacity, " to %c%i", a, numberAt (2) + 1);
                litItem = numberAt (2) + 16;
                complete = true;
            }
            else if (kindAt (2) == kBank)
            {
                append (body, kTextCapacity, " to %c", bankLetter (numberAt (2)));
                litItem = numberAt (2) + 32;
                if (kindAt (3) == kPattern)
                {
                    append (body, kTextCapacity, "%i", numberAt (3) + 1);
                    litItem = numberAt (3) + 16;
                    complete = true;
                }
            }
        }
        else
        {
            append (body, kTextCapacity, "Bank\n%c", a);
            litItem = numberAt (0) + 32;
        }
    }
    append (text, capacity, "%s%s", complete && ! keepShortPrefix ? "Copying " : "Copy ", body);
    return complete;
}

} // namespace VELTRUM
