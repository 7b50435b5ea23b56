// The processor's small services for the controller display and the drum
// parameters: texts for the display (mirrored on the editor's screen), and
// the arithmetic of the per-drum parameter ids (which drum and kind an id is,
// where its motion flag and motion value live) with the motion switches.
// Any thread that changes a parameter may call them; none allocates.
#include "plugin/KRMAudioProcessor.h"
#include "kernel/KRMSoftwareKernel.h"
#include "plugin/KRMKernelAdapter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace VELTRUM
{
namespace
{
using Id = KRMParameterIds;
constexpr int kDrums = 16;
constexpr int kMirrorFirst = 2498; // views of the current drum: volume, pan, cutoff, resonance, sends
constexpr int kMirrorKinds[6] = { 2, 3, 0, 1, 4, 5 };
constexpr int kFirstInsertKind = 12, kFirstSecondInsertKind = 24, kEffectControls = Id::kEffectControls;
constexpr int kMaxLoadedText = 32;
constexpr int kMaxDisplayText = 120; // what one kernel event carries

bool inBlock (int id, int first, int count) noexcept { return id >= first && id < first + count; }
} // namespace

bool KRMAudioProcessor::isDrumParameter (int id) noexcept
{
    return (id >= 39 && id <= 54) || (id >= 57 && id <= 104) || (id >= 143 && id <= 222) || (id >= 287 && id <= 718)
           || (id >= kMirrorFirst && id < kMirrorFirst + 6);
}

bool KRMAudioProcessor::decodeDrumParameter (int id, int& flagId, int& valueId, int& drum, int& kind)
{
    int d = -1, k = -1, value = id;
    if (inBlock (id, Id::kInsert1First, kDrums * kEffectControls))
    {
        d = (id - Id::kInsert1First) / kEffectControls;
        k = kFirstInsertKind + (id - Id::kInsert1First) % kEffectControls;
    }
    else if (inBlock (id, Id::kInsert2First, kDrums * kEffectControls))
    {
        d = (id - Id::kInsert2First) / kEffectControls;
        k = kFirstSecondInsertKind + (id - Id::kInsert2First) % kEffectControls;
    }
    else if (inBlock (id, kMirrorFirst, 6))
    {
        // The drum the current-drum parameter names.
        const float current = getControlParameter (Id::kCurrentDrum);
        d = std::isfinite (current) ? ((int) (current * 15.0f + 0.5f)) % 256 : -1;
        k = kMirrorKinds[id - kMirrorFirst];
        value = Id::motionValueId (d, k);
    }
    else
        for (int lane = 0; lane < kFirstInsertKind; ++lane)
            if (const int base = Id::motionLaneBaseId (0, lane); inBlock (id, base, kDrums))
            {
                d = id - base;
                k = lane;
                // The resonance keeps its own id as its value; the others
                // name their motion value.
                value = lane == 1 ? id : Id::motionValueId (d, lane);
                break;
            }
    // Not a drum parameter (or a current drum beyond the 16): nothing is decoded.
    if (d < 0 || d >= kDrums || k < 0 || value < 0)
        return false;
    flagId = Id::motionLaneEnableId (d, k);
    valueId = value;
    drum = d;
    kind = k;
    return true;
}

bool KRMAudioProcessor::isMotionEnabled (int id)
{
    int flag = 0, value = 0, drum = 0, kind = 0;
    return decodeDrumParameter (id, flag, value, drum, kind) && getControlParameter (flag) != 0.0f;
}

void KRMAudioProcessor::setMotionEnabled (int id, bool on)
{
    int flag = 0, value = 0, drum = 0, kind = 0;
    if (! decodeDrumParameter (id, flag, value, drum, kind))
        return;
    const float target = on ? 1.0f : 0.0f;
    if (getControlParameter (flag) != target)
        setParameterFromControl (flag, target, true, true, false, false, false, false, true, true, true);
}

void KRMAudioProcessor::clearMotion (int id)
{
    int flag = 0, value = 0, drum = 0, kind = 0;
    if (! decodeDrumParameter (id, flag, value, drum, kind) || getControlParameter (flag) == 0.0f)
        return;
    // The sequencer hears of the touch on the thread that drives the kernel.
    if (mKernelAdapter != nullptr && juce::Thread::getCurrentThreadId() == mAudioThread.load (std::memory_order_acquire))
        mKernelAdapter->kernel().noteParameterTouched (flag);
    setParameterFromControl (flag, 0.0f, true, true, false, false, false, false, true, true, true);
}

int KRMAudioProcessor::getCurrentPatternLength()
{
    const float bank = getControlParameter (Id::kBank), pattern = getControlParameter (Id::kPattern);
    if (! (bank >= 0.0f && bank < 4.0f) || ! (pattern >= 0.0f && pattern < 16.0f) || mChunkManager == nullptr)
        return 0;
    return getPatternStore().getPatternLength ((uint8_t) bank, (uint8_t) pattern);
}

//==============================================================================
bool KRMAudioProcessor::isControllerDisplayParameter (int id) noexcept
{
    // Filter bypass, mutes and solos, the slicer's switches and the drums'
    // routing are shown by their lights, not on the display.
    return ! ((id >= 6 && id <= 38) || id == 110 || (id >= 112 && id <= 142) || (id >= 239 && id <= 286));
}

void KRMAudioProcessor::displayControllerText (const char* text, int length, bool postToGui, bool restartTimeout,
                                               bool force, int line, int flag)
{
    if (text == nullptr || length <= 0 || mKernel == nullptr)
        return;
    // While the controller's own text holds the display, only forced texts go.
    if (! force && getControlParameter (Id::kDisplayBlocked) != 0.0f)
        return;
    length = std::min (length, kMaxDisplayText);
    if (restartTimeout)
        mModeManager->restartDisplayTimeout();
    if (mControllerManager != nullptr)
    {
        // The display queue takes the text up to its end.
        char terminated[kMaxDisplayText + 1];
        std::memcpy (terminated, text, (size_t) length);
        terminated[length] = 0;
        mControllerManager->queueDisplayText (terminated, line, flag);
    }
    if (postToGui)
        mKernel->sendEventToGui (kControllerDisplayEvent | (length << 16), length, text);
}

void KRMAudioProcessor::showLoadedMessage (int kind)
{
    static constexpr const char* kNames[] = { "Project", "Kit", "Drum", "Seq", "Pattern", "Bank" };
    if (kind < 1 || kind > 6)
        return;
    // A project brings a whole new state: the controller shows all of it again.
    if (kind == 1 && mControllerManager != nullptr)
        mControllerManager->requestFullRefresh();
    char text[kMaxLoadedText + 1] = {};
    const int length = std::snprintf (text, sizeof (text), "%s Loaded", kNames[kind - 1]);
    displayControllerText (text, std::clamp (length, 0, kMaxLoadedText), true, true, false, 0, 0);
}

} // namespace VELTRUM
