// The UI event manager's parameter road, pad commands and small notices.
#include "kernel/KRMUIEventManager.h"
#include "kernel/KRMDrumNotes.h"
#include "kernel/KRMParameterIds.h"
#include "platform/KRMDialogs.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <thread>

namespace VELTRUM
{
namespace
{
constexpr int kPadCount = drumnotes::kDrums;
// These three are MIDI status bytes for the first channel.
constexpr int kNoteOn = 144;
constexpr int kNoteOff = 128;
constexpr int kPolyPressure = 160;
constexpr int kDefaultPadVelocity = 64;
constexpr int kFixedVelocityOn = 2417;   // non-zero: pads play the fixed velocity
constexpr int kFixedVelocity = 2418;     // 0..1
constexpr int kFirstDrumKind = KRMParameterIds::kDrumKindFirst;
constexpr int kHiHatClosedKind = 3;
constexpr int kHiHatOpenKind = 4;
constexpr int kPadSettleMs = 10;
// The display type of a host entry whose targets give none.
constexpr int kPlainDisplayType = 13;

// The mix ids of a drum, as offsets from the drum number, in the order the
// kernel expects them re-sent after a program reload.
constexpr int kDrumMixIds[] = { 143, 159, 175, 287, 303, 319, 191, 207, 223, 73, 89, 39, 57 };
} // namespace

// The host map may be null; host entries are then not written and parameter targets are not
// applied to the images. An empty alert function is replaced by showAlertLater, so mAlert can be
// called without a test.
KRMUIEventManager::KRMUIEventManager (AudioKernelProxy& proxy, UIEventParameterStore& store,
                                      HostParameterMapInterface* hostMap, UIEventImages& images,
                                      UIEventLibrary& library, AlertSeam alert)
    : mProxy (proxy), mStore (store), mHostMap (hostMap), mImages (images), mLibrary (library), mAlert (std::move (alert))
{
    if (! mAlert)
        mAlert = showAlertLater;
    mPendingSampleCommand.clear();
    // By default both waits simply block the calling thread for the given number of milliseconds,
    // without dispatching messages.
    runMessageLoop = [] (int ms) { std::this_thread::sleep_for (std::chrono::milliseconds (ms)); };
    sleep = runMessageLoop;
}

// The timer stops first so that no retry starts while the members are being torn down. The loader
// is told to stop before it is destroyed.
KRMUIEventManager::~KRMUIEventManager()
{
    stopTimer();
    if (mLoader != nullptr)
        mLoader->stop (1000);
    mLoader.reset();
    stopAudioExport();
}

void KRMUIEventManager::showAlertLater (const juce::String& title, const juce::String& message)
{
    // Alerts come from loader threads and from inside the reload handshake; a
    // modal loop there would stall the load or re-enter it, so the alert
    // waits for the message thread and nobody waits for the alert.
    platform::dialogs::tell (title, message);
}

// Commands built in a slot go out through here. The lock is the one that setParameter and the pad
// methods hold around their direct proxy calls, so these senders take turns.
bool KRMUIEventManager::push (const KernelCommandSlot& slot)
{
    const juce::ScopedLock sl (mLock);
    return mProxy.sendGuiCommand (slot);
}

// What the two bytes mean depends on the sub code: a note and a value for a pad touch, a track and
// a lane for a motion lane. Callers pass 0 for a byte they don't need.
bool KRMUIEventManager::sendProductCommand (int subCode, int byte2, int byte3)
{
    KernelCommandSlot slot;
    AudioKernelProxy::makeProductCommand (slot, subCode, byte2, byte3);
    return push (slot);
}

//==============================================================================
bool KRMUIEventManager::setParameter (int id, float value, bool sendToKernel, bool f0, bool keepLocal,
                                      bool f1, bool f3, bool f2, bool f4)
{
    if (id < 0 || id > 0xFFFF)
        return false;

    // The store and host entry change here only for a local edit. Sending with keepLocal false
    // leaves both alone and reaches just the kernel; sending with keepLocal true does both; not
    // sending is always local.
    if (keepLocal || ! sendToKernel)
    {
        mStore.setValue (id, value);
        refreshHostEntry (id, true);
    }
    if (keepLocal)
        mLibrary.wheelParameterChanged (id, value);

    // A local-only edit counts as done at this point, and the f flags have no effect on it.
    if (! sendToKernel)
        return true;

    // The flags arrive in the order f0, f1, f3, f2, f4 but are passed on in numeric order. Take
    // care with positional arguments when calling this method.
    const juce::ScopedLock sl (mLock);
    return mProxy.sendSetParameter (id, value, f0, f1, f2, f3, f4);
}

//==============================================================================
void KRMUIEventManager::refreshHostEntry (int id, bool applyTargets)
{
    if (mHostMap == nullptr)
        return;
    // The value comes from the store, so a caller has to store the new value before refreshing.
    const float value = mStore.getValue (id);
    ParameterTarget targets[kMaxParameterTargets];
    // These starting values describe a plain entry: the raw value with the plain display type.
    int displayIndex = 0;
    float displayValue = value;
    int displayType = kPlainDisplayType;
    mHostMap->resolveHostParameterTargets (id, value, targets, displayIndex, displayValue, displayType);
    // Conversion needs a real target to work from. An index outside the array, or one that points
    // at the end mark, leaves the display value as it was resolved.
    if (displayIndex >= 0 && displayIndex < kMaxParameterTargets && ! targets[displayIndex].endsList())
        mHostMap->convertTargetForDisplay (targets[displayIndex], displayValue, displayType);
    mHostMap->setHostParameterMapValue (id, displayValue, displayType);
    if (applyTargets)
        applyTargetsToImages (targets);
}

// Takes in a value without sending anything back to the kernel. Unlike refreshHostEntry it does no
// display conversion, and it updates the images even when it leaves the host entry alone.
void KRMUIEventManager::storeKernelValue (int id, float value)
{
    mStore.setValue (id, value);
    if (mHostMap == nullptr)
        return;
    ParameterTarget targets[kMaxParameterTargets];
    int displayIndex = 0;
    float displayValue = value;
    int displayType = kPlainDisplayType;
    mHostMap->resolveHostParameterTargets (id, value, targets, displayIndex, displayValue, displayType);
    // A value that drives nothing shown gets its plain entry here; the
    // kernel writes the others from what it plays.
    if (displayIndex < 0 || displayIndex >= kMaxParameterTargets || targets[displayIndex].endsList())
        mHostMap->setHostParameterMapValue (id, displayValue, displayType);
    applyTargetsToImages (targets);
}

void KRMUIEventManager::applyTargetsToImages (const ParameterTarget (&targets)[kMaxParameterTargets])
{
    // The list stops at its end mark, and whatever lies behind that in the array is ignored.
    // Changes made here stay in the images; nothing is sent.
    for (const auto& t : targets)
    {
        if (t.endsList())
            break;
        if (t.kind == ParameterTarget::kConnectionAmount)
        {
            // The connection from the second slot's port into the module
            // slot's port.
            const int key = connectionSortKey (t.secondModuleSlot, t.secondParameterIndex, t.moduleSlot, t.parameterIndex);
            // A target may name a connection the drum does not have, in which case it is passed
            // over.
            if (auto* c = connectionOf (t.program, key))
                c->setAmount (t.value);
        }
        else
        {
            mImages.setModuleWord (t.program, t.moduleSlot, t.parameterIndex, t.value);
        }
    }
}

//==============================================================================
int KRMUIEventManager::padVelocity()
{
    // The fixed velocity is scaled to the MIDI range and cut to a whole number: 0.5 gives 63. With
    // the switch at zero, pads play at 64.
    if (mStore.getValue (kFixedVelocityOn) != 0.0f)
        return (int) (mStore.getValue (kFixedVelocity) * 127.0f);
    return kDefaultPadVelocity;
}

// Only starts the note; triggerPad is the one that also ends it.
void KRMUIEventManager::padNoteOn (int pad)
{
    const juce::ScopedLock sl (mLock);
    mProxy.sendPadMidiToKernel (kNoteOn, drumnotes::noteOfDrum (pad), padVelocity());
}

void KRMUIEventManager::triggerPad (int pad)
{
    // Read once so that note-on and note-off carry the same velocity, even if the setting changes
    // during the wait.
    const int velocity = padVelocity();
    {
        const juce::ScopedLock sl (mLock);
        mProxy.sendPadMidiToKernel (kNoteOn, drumnotes::noteOfDrum (pad), velocity);
    }
    // The lock is released before this wait and taken again after it, so other senders are not
    // held up for 10 ms.
    sleep (kPadSettleMs);
    const juce::ScopedLock sl (mLock);
    mProxy.sendPadMidiToKernel (kNoteOff, drumnotes::noteOfDrum (pad), velocity);
}

bool KRMUIEventManager::sendPadPressure (int pad, int pressure)
{
    const juce::ScopedLock sl (mLock);
    return mProxy.sendPadMidiToKernel (kPolyPressure, drumnotes::noteOfDrum (pad), pressure);
}

bool KRMUIEventManager::sendPadTouch (int pad, int value)
{
    return sendProductCommand (KernelCommand::kSubPadTouch, drumnotes::noteOfDrum (pad), value);
}

bool KRMUIEventManager::pressPadButton (int button)
{
    // The button is treated as a pad number and turned into that pad's note. What is sent is the
    // pad release command.
    return sendProductCommand (KernelCommand::kSubPadRelease, drumnotes::noteOfDrum (button), 0);
}

bool KRMUIEventManager::sendControllerCheck()
{
    return sendProductCommand (KernelCommand::kSubControllerCheck, 0, 0);
}

bool KRMUIEventManager::sendLoadFinished (int kind)
{
    return sendProductCommand (KernelCommand::kSubLoadFinished, kind, 0);
}

bool KRMUIEventManager::sendMotionLaneChanged (int track, int lane)
{
    return sendProductCommand (KernelCommand::kSubMotionLaneChanged, track, lane);
}

bool KRMUIEventManager::sendDisplayText (const juce::String& text, bool flagA, bool flagB, int byteC, int byteD,
                                         bool force)
{
    // The controller display shows 8-bit characters.
    juce::MemoryBlock bytes;
    // Each character becomes exactly one byte, with a question mark for codes of 256 and above, so
    // the byte count equals the character count.
    for (auto c : text)
    {
        const char ch = (char) (c < 256 ? c : '?');
        bytes.append (&ch, 1);
    }
    KernelCommandSlot slot;
    // When no command can be made from the text, nothing is queued and the caller gets false.
    if (! AudioKernelProxy::makeDisplayText (slot, static_cast<const char*> (bytes.getData()), (int) bytes.getSize(),
                                             flagA, flagB, byteC, byteD, force))
        return false;
    return push (slot);
}

bool KRMUIEventManager::sendEditEnd (int id, float value)
{
    KernelCommandSlot slot;
    AudioKernelProxy::makeEditEnd (slot, id, value);
    return push (slot);
}

// The change takes the form of a preview source command, and a null pointer is passed on like any
// other.
bool KRMUIEventManager::forwardChangeToKernel (const void* pointer)
{
    KernelCommandSlot slot;
    AudioKernelProxy::makePreviewSource (slot, pointer);
    return push (slot);
}

// Pairs each closed hi-hat with an open one and returns the number of pairs. Drums are taken in
// ascending order and each gets the lowest free partner: with closed on 2 and open on 5 and 7,
// drums 2 and 5 pair up and 7 stays alone. A pair uses up two drums, so the array of half the pad
// count cannot overflow.
int KRMUIEventManager::pairHiHats (const std::function<int (int)>& kindOfDrum, uint16_t (&pairs)[kPadCount / 2])
{
    std::array<bool, kPadCount> paired {};
    int count = 0;
    for (int i = 0; i < kPadCount; ++i)
    {
        const int kind = kindOfDrum (i);
        if (paired[(size_t) i] || (kind != kHiHatClosedKind && kind != kHiHatOpenKind))
            continue;
        const int partnerKind = kind == kHiHatClosedKind ? kHiHatOpenKind : kHiHatClosedKind;
        for (int j = 0; j < kPadCount; ++j)
        {
            if (paired[(size_t) j] || j == i || kindOfDrum (j) != partnerKind)
                continue;
            // The search may begin from either kind, so the roles are sorted out before packing.
            const int closed = kind == kHiHatClosedKind ? i : j;
            const int open = kind == kHiHatClosedKind ? j : i;
            // The closed drum goes in the low byte and the open one in the high byte: closed 2
            // with open 5 gives 2 + 5 * 256 = 1282.
            pairs[count++] = (uint16_t) (closed | open << 8);
            paired[(size_t) i] = paired[(size_t) j] = true;
            break;
        }
    }
    return count;
}

bool KRMUIEventManager::sendHiHatPairs()
{
    uint16_t pairs[kPadCount / 2] = {};
    // The drum kinds come from the value store, so a changed kind must be stored before this is
    // called. The command goes out even with a count of 0.
    const int count = pairHiHats ([this] (int drum) { return (int) mStore.getValue (kFirstDrumKind + drum); }, pairs);

    KernelCommandSlot slot;
    AudioKernelProxy::makeHiHatPairs (slot, pairs, count);
    const bool pushed = push (slot);
    // The wait follows whether or not the command was accepted, and it blocks the caller.
    sleep (kPadSettleMs);
    return pushed;
}

bool KRMUIEventManager::resendDrumMixParameters (int drum)
{
    bool all = true;
    for (int offset : kDrumMixIds)
    {
        // The drum counts from 0: drum 2 starts with id 145. At 16 the first offset would reach
        // 159, which is drum 0's second id.
        const int id = drum + offset;
        // The call stands before && so that every id is sent even after one has failed. With
        // keepLocal set, each value also refreshes its host entry and is reported to the library.
        all = setParameter (id, mStore.getValue (id), true, false, true, false, false, false, true) && all;
    }
    return all;
}

} // namespace VELTRUM
