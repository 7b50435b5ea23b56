// The UI event manager's module-graph edits: optional modules and the
// connections of a drum program, applied to the program image and sent to
// the kernel.
#include "kernel/KRMUIEventManager.h"

#include "engine/model/ConverterCurves.h"
#include "engine/model/ModuleTypes.h"
#include "engine/model/ProgramLayout.h"
#include "engine/runtime/ConnectionManager.h"
#include "kernel/KRMEffectSlotTables.h"
#include "kernel/KRMParameterIds.h"

#include <cstring>

namespace VELTRUM
{
namespace
{
// Connection amounts and macro ranges are whole numbers measured against this value: an amount of
// 4064 reads back as 0.25.
constexpr int kFullScale = 16256;
// A connection into a filter's cutoff input starts at a quarter of full scale.
constexpr int kCutoffAmount = kFullScale / 4;

// Drum programs are numbered 1 to 16. Program 0, the project, fails this test, so the connection
// and optional-module edits below refuse it.
bool isDrum (int drum) noexcept { return drum >= 1 && drum <= 16; }

// The product-spec block holds six macros ("Param 1" to "Param 6") of four
// targets each; a target is 14 words at 4 + 56 * macro + 14 * target.
constexpr int kMacroCount = 6;
constexpr int kMacroTargets = 4;
constexpr int kFirstMacroWord = 4;
constexpr int kMacroWords = 56;
// Target 1 of macro 2, for example, begins at word 4 + 56 * 2 + 14 * 1 = 130 of the block.
constexpr int kTargetWords = 14;
// Offsets inside one target. Word 6 and the words after 8 have no name here, and placeTarget
// leaves them as they were.
enum MacroTargetWord { kTargetActive = 0, kTargetCopied = 1, kTargetModuleLevel = 2, kTargetModuleType = 3,
                       kTargetInstance = 4, kTargetParameter = 5, kTargetMinimum = 7, kTargetMaximum = 8 };
// Envelope parameters that the fit matches (see the envelope's parameter table):
// the two times it scales and their companions it places beside them.
constexpr int kEnvelopeFirstTime = 8, kEnvelopeSecondTime = 9, kEnvelopeSecondCompanion = 10,
              kEnvelopeFirstCompanion = 12, kEnvelopeSecondPlaced = 16;
// An envelope time of 13.8 s is the end of the envelope's time curve.
constexpr float kLongestEnvelopeMs = 13800.0f;
// Played fraction of a layer: its end id minus its start id.
constexpr int kFirstLayerStartId = KRMParameterIds::kLayerSettingFirst[1], kFirstLayerEndId = KRMParameterIds::kLayerSettingFirst[4],
              kLayersPerDrum = KRMParameterIds::kLayersPerDrum;

// Level, type and instance together identify a module. The parameter word is not compared, so a
// caller looking for a particular parameter must test it as well.
bool sameModule (const int16_t* a, const int16_t* b) noexcept
{
    return a[kTargetModuleLevel] == b[kTargetModuleLevel] && a[kTargetModuleType] == b[kTargetModuleType]
        && a[kTargetInstance] == b[kTargetInstance];
}

// Makes a target drive another parameter of the module that "on" addresses, overwriting whatever
// it drove before. The minimum may be above the maximum: the envelope's first companion is placed
// with 16256 to 0, so its range runs backwards.
void placeTarget (int16_t* target, const int16_t* on, int parameter, int minimum, int maximum) noexcept
{
    target[kTargetActive] = 1;
    target[kTargetCopied] = on[kTargetCopied];
    target[kTargetModuleLevel] = on[kTargetModuleLevel];
    target[kTargetModuleType] = on[kTargetModuleType];
    target[kTargetInstance] = on[kTargetInstance];
    target[kTargetParameter] = (int16_t) parameter;
    target[kTargetMinimum] = (int16_t) minimum;
    target[kTargetMaximum] = (int16_t) maximum;
}

// The number of the cutoff input depends on the module type, so the slot's type has to be looked
// up before the input number means anything.
bool isCutoffInput (int destinationSlot, int destinationInput) noexcept
{
    const int type = getSlotModuleType (destinationSlot);
    return (type == kModuleFilter && destinationInput == 1) || (type == kModuleStereoFilter && destinationInput == 2);
}
} // namespace

// The key is made by packing a temporary connection that has only its two ends filled in and zero
// elsewhere. That keeps the key's layout in ModuleConnection alone; lookups here must build their
// keys this way to match.
int KRMUIEventManager::connectionSortKey (int sourceSlot, int sourcePort, int destinationSlot, int destinationPort) noexcept
{
    ModuleConnection c;
    c.pack (0, sourceSlot, sourcePort, 0, destinationSlot, destinationPort, 0, 0, 0, 0);
    return (int) c.getSortKey();
}

// Returns a pointer into the program image, or null when no connection has the key. Setting
// something through it changes the image only; telling the kernel is a separate step.
ModuleConnection* KRMUIEventManager::connectionOf (int drum, int sortKey)
{
    const int index = mImages.findConnection (drum, sortKey);
    if (index < 0 || index >= kMaxConnections)
        return nullptr;
    return mImages.getConnection (drum, index);
}

void KRMUIEventManager::noteRefusedPush (int program)
{
    // The kernel's copy of this program now differs from its image: push it
    // whole again once the queue has room (the retry timer does it).
    if (program >= 0 && program <= 16)
        mNeedsRepush[(size_t) program] = true;
    // Starting a running timer again would reset its countdown, so a series of refusals closer
    // together than 50 ms could keep putting the retry off.
    if (! isTimerRunning())
        startTimer (50);
}

//==============================================================================
bool KRMUIEventManager::sendModuleUpdate (int instrument, int slot, const ParameterUpdate& update)
{
    // The id list has one byte more than the largest report count and starts out zeroed, so it
    // still ends in a zero byte when it is full. No count is passed along with it.
    char ids[ParameterUpdate::kMaxReports + 1] = {};
    int32_t values[ParameterUpdate::kMaxReports] = {};
    for (int i = 0; i < update.mReportCount && i < ParameterUpdate::kMaxReports; ++i)
    {
        ids[i] = (char) update.mIds[i];
        values[i] = (int32_t) update.mValues[i];
    }
    return sendForProgram (instrument, [&] { return mProxy.sendModuleWords (instrument, slot, ids, values); });
}

// The image is edited first and fills in the update, which lists the words to report; the kernel
// is then sent that list rather than the raw index and value. An edit the image refuses sends
// nothing. With send false, true means only that the image took the edit.
bool KRMUIEventManager::setModuleParameter (int instrument, int slot, int index, int value, bool send)
{
    if (instrument < 0 || instrument > 16 || slot < 0 || slot >= kProgramSlotCount)
        return false;
    ParameterUpdate update;
    if (! mImages.updateModuleParameter (instrument, slot, index, (int16_t) value, update))
        return false;
    if (! send)
        return true;
    // The two Vcas of a drum play as one pair: both kernel modules take the
    // edit, only the edited slot's image holds it.
    if (instrument > 0 && (slot == kSlotFirstVca || slot == kSlotFirstVca + 1))
    {
        // Both results are taken before they are combined. Joining the two calls directly with &&
        // would skip the second Vca whenever the first send failed, and the pair would drift
        // apart.
        const bool first = sendModuleUpdate (instrument, kSlotFirstVca, update);
        const bool second = sendModuleUpdate (instrument, kSlotFirstVca + 1, update);
        return first && second;
    }
    return sendModuleUpdate (instrument, slot, update);
}

// The effect number counts within its program: 0 to 3 for the project (instrument 0), 0 or 1 for a
// drum. It is added to the program's first effect slot to give the slot that is edited.
bool KRMUIEventManager::setEffectParameter (int instrument, int effect, int index, int value)
{
    const bool project = instrument == 0;
    if (instrument < 0 || instrument > 16 || effect < 0 || effect >= (project ? 4 : 2))
        return false;
    const int slot = (project ? kSlotFirstTopEffect : kSlotFirstDrumEffect) + effect;
    ParameterUpdate update;
    if (! mImages.updateModuleParameter (instrument, slot, index, (int16_t) value, update))
        return false;
    return sendModuleUpdate (instrument, slot, update);
}

// Works in a fixed order: set up the block for the new type, copy its values to the store, push
// the slot, then refresh the host entries. When changeType is false or newType is -1 the block
// keeps its contents, and the call only mirrors and pushes what is there. The send flag is handed
// on to pushModuleSlot; it does not decide whether that call is made.
bool KRMUIEventManager::setEffectType (int instrument, int effect, bool send, bool changeType, int newType)
{
    const bool project = instrument == 0;
    if (instrument < 0 || instrument > 16 || effect < 0 || effect >= (project ? 4 : 2))
        return false;
    int16_t* block = mImages.getEffectBlock (instrument, effect);
    if (block == nullptr)
        return false;

    // The type's parameter id and the slot group of the effect tables.
    const FxSlotPlace place = fxSlotPlace (instrument, effect);
    const int slot = (project ? kSlotFirstTopEffect : kSlotFirstDrumEffect) + effect;
    if (changeType && newType != -1)
    {
        // The equaliser switch defaults are applied to the freshly initialised block, so this
        // order matters: initialising afterwards could overwrite them.
        initFxBlock (newType, place.group, effect, block);
        setParamEqSwitchDefaults (newType, block);
    }

    // The value store mirrors the type and the effect's controls.
    const int type = storeFxSlotValues (block, place, [this] (int id, float value) { mStore.setValue (id, value); });
    const int controls = juce::jmin (fxControlCount (type), fx::kOwnControls);
    const int base = fxSlotParameterBase (place.group, place.groupEffect);

    // The result is kept until the end because the host entries are refreshed whether or not the
    // push succeeded. They read the value store, which was filled above. They are refreshed
    // without applying targets, since the image block is where these values came from.
    const bool sent = sendForProgram (instrument, [&] { return mImages.pushModuleSlot (mProxy, instrument, slot, send); });
    for (int i = 0; i < controls; ++i)
        refreshHostEntry (base + i, false);
    return sent;
}

//==============================================================================
int KRMUIEventManager::addConnection (int drum, int sourceSlot, int sourceOutput, int destinationSlot, int destinationInput)
{
    if (! isDrum (drum))
        return -1;
    // The starting amount is 4064 for a cutoff input and 16256 for the others.
    const int amount = isCutoffInput (destinationSlot, destinationInput) ? kCutoffAmount : kFullScale;
    const int index = mImages.addConnection (drum, sourceSlot, sourceOutput, destinationSlot, destinationInput, amount);
    if (index < 0 || index >= kMaxConnections)
        return -1;
    auto* c = mImages.getConnection (drum, index);
    if (c == nullptr)
        return -1;

    // The packed connection is 16 bytes and the command carries four 32-bit words. Copying the
    // bytes across avoids reading a byte array through an integer pointer.
    uint8_t bytes[16] = {};
    packConnectionRecordBytes (*c, bytes);
    int32_t record[4];
    std::memcpy (record, bytes, sizeof (record));
    sendForProgram (drum, [&] { return mProxy.sendAddConnection (drum, index, record); });
    // The index says that the image holds the connection. It is returned even if the send failed,
    // so it does not confirm that the kernel has it.
    return index;
}

// The image reports the index it removed and the kernel is told only that number, so both sides
// have to number a drum's connections alike.
bool KRMUIEventManager::removeConnection (int drum, int sourceSlot, int sourceOutput, int destinationSlot, int destinationInput)
{
    if (! isDrum (drum))
        return false;
    const int index = mImages.removeConnection (drum, sourceSlot, sourceOutput, destinationSlot, destinationInput);
    if (index < 0 || index >= kMaxConnections)
        return false;
    return sendForProgram (drum, [&] { return mProxy.sendRemoveConnection (drum, index); });
}

bool KRMUIEventManager::setConnectionAmount (int drum, int sortKey, int amount)
{
    // A program that is not a drum gives index -1 without a search, and then falls into the same
    // null check as an unknown key.
    const int index = isDrum (drum) ? mImages.findConnection (drum, sortKey) : -1;
    auto* c = index >= 0 ? mImages.getConnection (drum, index) : nullptr;
    if (c == nullptr)
        return false;
    // The image is changed before the send, so it keeps the new amount even when the result is
    // false.
    c->setAmount (amount);
    return sendForProgram (drum, [&] { return mProxy.sendConnectionAmount (drum, index, (int16_t) amount); });
}

bool KRMUIEventManager::setConnectionMode (int drum, int sortKey, int mode)
{
    const int index = isDrum (drum) ? mImages.findConnection (drum, sortKey) : -1;
    auto* c = index >= 0 ? mImages.getConnection (drum, index) : nullptr;
    if (c == nullptr)
        return false;
    // A mode has two bits, so 5 is stored as 1. The send below applies the same mask so that image
    // and kernel agree.
    c->setMode (mode & 3);
    return sendForProgram (drum, [&] { return mProxy.sendConnectionMode (drum, index, (int16_t) (mode & 3)); });
}

// A missing connection reads as 0, which a caller cannot tell from a real connection with an
// amount of 0.
int KRMUIEventManager::getConnectionAmount (int drum, int sortKey)
{
    auto* c = isDrum (drum) ? connectionOf (drum, sortKey) : nullptr;
    return c != nullptr ? c->getAmountValue() : 0;
}

int KRMUIEventManager::getConnectionMode (int drum, int sortKey)
{
    auto* c = isDrum (drum) ? connectionOf (drum, sortKey) : nullptr;
    return c != nullptr ? c->getMode() : 0;
}

float KRMUIEventManager::getConnectionAmountNormalised (int drum, int sortKey)
{
    return (float) getConnectionAmount (drum, sortKey) / (float) kFullScale;
}

//==============================================================================
int UIEventImages::findEnvelopeDrivenVca (int program)
{
    if (! isDrum (program))
        return -1;
    // The first match in index order wins when several envelopes feed Vcas.
    for (int i = 0; i < kMaxConnections; ++i)
    {
        const auto* c = getConnection (program, i);
        // The search treats the first null entry as the end of the drum's connections.
        if (c == nullptr)
            break;
        if (getSlotModuleType (c->getSourceModule()) == kModuleEnvelope
            && getSlotModuleType (c->getDestinationModule()) == kModuleVca)
            return moduleInstanceOfSlot (c->getDestinationModule());
    }
    return -1;
}

bool KRMUIEventManager::fitParameterRangesToSample (int drum, int lengthMs, int layer, bool resend)
{
    // The drum counts from 0 here, unlike the connection and module edits, so its program is drum
    // + 1.
    if (drum < 0 || drum >= 16)
        return false;
    int16_t* spec = mImages.getModuleWords (drum + 1, kSlotKRMProgSpec);
    // Without a program block or an envelope-driven Vca there is nothing to fit, and the macros
    // stay as they are.
    const int vca = spec != nullptr ? mImages.findEnvelopeDrivenVca (drum + 1) : -1;
    if (spec != nullptr && vca >= 0)
    {
        float length = (float) lengthMs;
        if (layer >= 0)
        {
            // Only the played part of the layer counts: a 2000 ms sample played from 0.25 to 0.75
            // is fitted as 1000 ms. A negative layer uses the whole length.
            const int id = kLayersPerDrum * drum + layer;
            length *= mStore.getValue (kFirstLayerEndId + id) - mStore.getValue (kFirstLayerStartId + id);
        }
        // The time is taken as a share of the longest envelope before the curve turns it into a
        // position: 6900 ms gives 0.5, and anything beyond 13800 ms is held at 1.
        const float position = envelopeTimeToPosition (juce::jmin (length / kLongestEnvelopeMs, 1.0f));

        for (int m = 0; m < kMacroCount; ++m)
        {
            int16_t* targets[kMacroTargets];
            for (int t = 0; t < kMacroTargets; ++t)
                targets[t] = spec + kFirstMacroWord + kMacroWords * m + kTargetWords * t;
            int16_t* first = targets[0];
            const int parameter = first[kTargetParameter];
            // The first target decides for the whole macro. It must be active and drive one of the
            // two envelope times, on the envelope whose instance number equals that of the Vca
            // found above. Other macros are skipped untouched.
            if (first[kTargetActive] != 1 || first[kTargetModuleType] != kModuleEnvelope || first[kTargetInstance] != vca
                || (parameter != kEnvelopeFirstTime && parameter != kEnvelopeSecondTime))
                continue;
            first[kTargetMinimum] = 0;
            // The macro's top end now lands on the sample's length: a position of 0.5 gives a
            // maximum of 8128.
            first[kTargetMaximum] = (int16_t) (int) (position * (float) kFullScale);

            if (parameter == kEnvelopeSecondTime)
            {
                // Keeps the added parameter to one target when several are free. The loop still
                // runs on after placing it, because the second companion may sit in a later
                // target.
                bool placed = false;
                for (int t = 1; t < kMacroTargets; ++t)
                {
                    int16_t* other = targets[t];
                    const bool onModule = sameModule (other, first);
                    if (onModule && other[kTargetParameter] == kEnvelopeSecondCompanion)
                    {
                        other[kTargetMinimum] = 162;
                        // The companion reaches half as far again as the time itself, held at full
                        // scale: position 0.5 gives 12192, while 0.8 would give 1.2 and is cut to
                        // 16256.
                        other[kTargetMaximum] = (int16_t) (int) (juce::jmin (position * 1.5f, 1.0f) * (float) kFullScale);
                    }
                    else if (! placed && (other[kTargetActive] == 0 || (onModule && other[kTargetParameter] == kEnvelopeSecondPlaced)))
                    {
                        placeTarget (other, first, kEnvelopeSecondPlaced, 0, kFullScale);
                        placed = true;
                    }
                }
            }
            else
            {
                // Takes the first target that is free or already holds this companion, then stops.
                // With the targets otherwise unchanged, fitting again rewrites the same target
                // instead of using up another.
                for (int t = 1; t < kMacroTargets; ++t)
                {
                    int16_t* other = targets[t];
                    if (other[kTargetActive] == 0
                        || (sameModule (other, first) && other[kTargetParameter] == kEnvelopeFirstCompanion))
                    {
                        placeTarget (other, first, kEnvelopeFirstCompanion, kFullScale, 0);
                        break;
                    }
                }
            }
        }
    }
    // The result describes the resend alone, so a call without one returns false even when ranges
    // were fitted.
    if (! resend)
        return false;
    // The kernel resolves the macros against its own copy of the table: the
    // fitted one goes first, then the values that drive it.
    if (spec != nullptr && vca >= 0)
        sendForProgram (drum + 1, [&] { return mImages.pushModuleSlot (mProxy, drum + 1, kSlotKRMProgSpec, false); });
    // The mix values go out even when no macro could be fitted. This call takes the drum counted
    // from 0.
    return resendDrumMixParameters (drum);
}

//==============================================================================
bool KRMUIEventManager::addModule (int drum, int slot, int a, int b, int c)
{
    // A negative result means the image refused the module, and the kernel then hears nothing.
    // After a successful add the whole slot is pushed.
    if (! isDrum (drum) || mImages.addModule (drum, slot, a, b, c) < 0)
        return false;
    return sendForProgram (drum, [&] { return mImages.pushModuleSlot (mProxy, drum, slot, true); });
}

bool KRMUIEventManager::removeModule (int drum, int slot)
{
    // Success is 0 here, whereas the image's addModule signals failure with a negative number.
    if (! isDrum (drum) || mImages.removeModule (drum, slot) != 0)
        return false;
    // A removed module has no contents to push, so the kernel gets just the slot number.
    return sendForProgram (drum, [&] { return mProxy.sendModuleSlotNotice (drum, slot); });
}

} // namespace VELTRUM
