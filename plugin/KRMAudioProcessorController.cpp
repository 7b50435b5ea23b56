// The processor's side of the hardware controller: what the process-wide
// mapper, this instance's message manager (LEDs, display, send thread) and
// its mode machine ask of it, and the feedback of parameter changes onto
// the controller.
//
// Threads: the mapper reads values and queues events on the controller
// input's thread; the message manager's display texts are described on its
// send thread; everything else runs on the audio thread inside the kernel's
// block and neither allocates, locks nor waits.
#include "plugin/KRMAudioProcessor.h"

#include "kernel/KRMSoftwareKernel.h"
#include "plugin/KRMKernelAdapter.h"

#include <algorithm>
#include <bitset>
#include <cstring>

namespace VELTRUM
{
namespace
{
using Id = KRMParameterIds;

constexpr int kConnectedId = 3172;
constexpr int kBanks = 4, kPatterns = 16, kSteps = 64, kDrums = 16;
constexpr int kDisplayWidth = KRMHWManager::kDisplayWidth;

// Which ids have a name to show on the controller's display, from the one
// name table (read once, off the audio thread: building a name allocates).
const std::bitset<parameters::kNumIds>& namedIds()
{
    static const auto named = [] {
        std::bitset<parameters::kNumIds> bits;
        for (int id = 0; id < parameters::kNumIds; ++id)
            bits[(size_t) id] = Id::name (id).isNotEmpty();
        return bits;
    }();
    return named;
}

bool inStore (int bank, int pattern) noexcept
{
    return bank >= 0 && bank < kBanks && pattern >= 0 && pattern < kPatterns;
}

// A target's name without the drum label's one or two words in front
// ("BD 1 Volume" is "Volume"), each dropped only when something follows it.
juce::String withoutDrumLabel (juce::String name)
{
    for (int word = 0; word < 2; ++word)
    {
        const int space = name.indexOfChar (' ');
        if (space < 0 || name.substring (space + 1).trim().isEmpty())
            break;
        name = name.substring (space + 1).trimStart();
    }
    return name;
}

int copyText (const juce::String& text, char* out, int capacity)
{
    if (out == nullptr || capacity <= 0)
        return 0;
    return std::max (0, (int) text.copyToUTF8 (out, (size_t) capacity) - 1);
}
} // namespace

//==============================================================================
void KRMAudioProcessor::controllerFeedback (int id, float value) noexcept
{
    if (mControllerManager == nullptr)
        return;
    // The LED bookkeeping and its rings belong to the thread that drives the
    // kernel; a change from any other thread (a host automating from a
    // thread of its own) has the controller read every state again.
    if (juce::Thread::getCurrentThreadId() != mAudioThread.load (std::memory_order_acquire))
    {
        mControllerManager->requestFullRefresh();
        return;
    }
    mControllerManager->parameterChanged (id, value);
    // The parameter's name and value go to the display unless the
    // controller's own text holds it; the idle text follows 2 s later.
    if (getControlParameter (Id::kDisplayBlocked) != 0.0f || ! isControllerDisplayParameter (id)
        || ! namedIds()[(size_t) id])
        return;
    mControllerManager->queueDisplayValue (id);
    mModeManager->restartDisplayTimeout();
}

void KRMAudioProcessor::sendControllerParameter (int item, int value, bool postToGui, bool flush)
{
    // The send thread looks at its rings every turn: nothing wakes it from here.
    juce::ignoreUnused (flush);
    if (mControllerManager != nullptr)
        mControllerManager->queueItemValue (item, value);
    if (postToGui && mKernel != nullptr)
        mKernel->sendEventToGui (kControllerItemEvent | ((item & 0xFF) << 16) | ((value & 0xFF) << 24), 0, nullptr);
}

void KRMAudioProcessor::toggleControllerConnection()
{
    if (mControllerManager == nullptr || mControllerManager->isControllerScanRunning())
        return;
    if (getControlParameter (kConnectedId) != 0.0f)
    {
        mControllerManager->requestDetach();
        setParameterFromControl (kConnectedId, 0.0f, false, false, false, false, false, false, true, true, true);
    }
    else
        mControllerManager->requestAttach();
}

void KRMAudioProcessor::signalControllerManager()
{
    if (mControllerManager != nullptr)
        mControllerManager->pulseBeatLed();
}

//==============================================================================
void KRMAudioProcessor::publishControllerNames()
{
    (void) namedIds();
    if (mHostParameterMap == nullptr)
        return;
    char name[32];
    for (int id = 0; id < kNamedForController; ++id)
        if (isDrumParameter (id))
        {
            const int length = copyText (mHostParameterMap->getParameterName (id), name, (int) sizeof (name));
            mControllerNames[(size_t) id].publish (name, length);
        }
}

void KRMAudioProcessor::publishPresetDisplayText()
{
    publishControllerNames();
    char text[decltype (mPresetText)::kCapacity] = {};
    int length = 0;
    if (mFilterManager != nullptr && mFilterManager->hasCurrentPreset())
        if (auto* preset = mFilterManager->getCurrentPreset())
        {
            auto shown = preset->getDisplayName();
            const auto kit = preset->getAttribute (krmattr::kKit);
            if (kit.isNotEmpty() && kit != shown)
                shown << "\nKit: " << kit;
            length = copyText (shown, text, (int) sizeof (text));
        }
    mPresetText.publish (text, length);
}

int KRMAudioProcessor::getPresetDisplayText (char* buffer, int capacity) { return mPresetText.read (buffer, capacity); }

//==============================================================================
bool KRMAudioProcessor::motionValueOf (int id, float& value)
{
    int flag = 0, valueId = 0, drum = 0, kind = 0;
    if (mKernelAdapter == nullptr || ! decodeDrumParameter (id, flag, valueId, drum, kind)
        || getControlParameter (flag) == 0.0f || ! mKernelAdapter->kernel().hasMotionAtCurrentStep (valueId, drum, kind))
        return false;
    value = getControlParameter (valueId);
    return true;
}

bool KRMAudioProcessor::isStepLit (int bank, int pattern, int step, int drum, bool accent)
{
    if (! inStore (bank, pattern) || step < 0 || step >= kSteps || drum < 0 || drum >= kDrums || mChunkManager == nullptr)
        return false;
    auto& store = getPatternStore();
    const auto b = (uint8_t) bank, p = (uint8_t) pattern, s = (uint8_t) step, t = (uint8_t) drum;
    return (accent ? store.getStepByte1 (b, p, s, t) : store.getStepOn (b, p, s, t)) != 0;
}

int KRMAudioProcessor::getPatternLength (int bank, int pattern)
{
    if (! inStore (bank, pattern) || mChunkManager == nullptr)
        return 0;
    return getPatternStore().getPatternLength ((uint8_t) bank, (uint8_t) pattern);
}

void KRMAudioProcessor::setPatternLength (int bank, int pattern, int length)
{
    if (inStore (bank, pattern) && mChunkManager != nullptr && length >= 1 && length <= kSteps)
        getPatternStore().setPatternLength ((uint8_t) bank, (uint8_t) pattern, (uint8_t) length);
}

int KRMAudioProcessor::describeParameter (int id, char* out, int capacity)
{
    // The send thread's: names and texts are built here, off the audio thread.
    if (mHostParameterMap == nullptr || ! KRMParameterIds::isValid (id))
        return 0;
    auto nameOf = [this] (int i) { return mHostParameterMap->getParameterName (i); };
    auto textOf = [this] (int i) { return mHostParameterMap->getParameterText (i); };
    const auto name = nameOf (id);
    if (name.isEmpty())
        return 0;
    juce::String text;
    if (id == 3 || id == 4)
        // The master filter's cutoff and resonance go together.
        text = nameOf (3) + ": " + textOf (3) + "\n" + nameOf (4) + ": " + textOf (4);
    else if (id == Id::kCurrentStepsPage)
    {
        // The step pages are not shown while the steps are function keys or
        // an edit gesture runs.
        if ((int) getControlParameter (Id::kPadMode) == 1 || getControlParameter (Id::kEditMode) != 0.0f)
            return 0;
        text = name + "\n" + textOf (id);
    }
    else if (id >= KRMHWItemMapping::kMacroChoiceFirst
             && id < KRMHWItemMapping::kMacroChoiceFirst + KRMHWItemMapping::kMacroChoices)
    {
        // A macro knob's choice shows the parameter it now turns.
        const int drum = (id - KRMHWItemMapping::kMacroChoiceFirst) % kDrums;
        const int target = KRMHWItemMapping::macroTargetOf ((int) getControlParameter (id), drum);
        text = name + "\n"
               + (target >= 0 ? withoutDrumLabel (nameOf (target)) : juce::String()).paddedRight (' ', kDisplayWidth);
    }
    else
        text = name + "\n" + textOf (id);
    return copyText (text, out, capacity);
}

//==============================================================================
void KRMAudioProcessor::setParameterToKernel (int id, float value)
{
    setParameterFromControl (id, value, true, true, true, false, false, false, false, true, true);
}

void KRMAudioProcessor::showControllerText (const char* text, int length, bool restartTimeout)
{
    displayControllerText (text, length, true, restartTimeout, false, 0, 0);
}

void KRMAudioProcessor::lightControllerItem (int item) { sendControllerParameter (item, 1, true, false); }

void KRMAudioProcessor::postKernelEvent (const int32_t* words, int count)
{
    // words[0] is the event's size, words[1] its header, the payload follows.
    if (mKernel != nullptr && words != nullptr && count >= 2)
        mKernel->postEvent ((uint32_t) words[1], (count - 2) * (int) sizeof (int32_t), words + 2);
}

int KRMAudioProcessor::copyParameterName (int id, char* out, int capacity)
{
    // The audio thread's: the names published with the instrument. A view
    // of the current drum names that drum's own parameter.
    if (const int own = Id::drumIdOfMirror (id, Id::currentDrumFromValue (getControlParameter (Id::kCurrentDrum)));
        own >= 0)
        id = own;
    if (id < 0 || id >= kNamedForController)
    {
        if (out != nullptr && capacity > 0)
            out[0] = 0;
        return 0;
    }
    return mControllerNames[(size_t) id].read (out, capacity);
}

int64_t KRMAudioProcessor::nowMs() { return juce::Time::currentTimeMillis(); }

} // namespace VELTRUM
