// The kernel's control operations: the product commands (83 sub-codes) that
// arrive through the command queues, the hi-hat choke of the MIDI pre-filter,
// the pitch wheel, the module-parameter update behind setParameter and the
// loop retiming of the step loop. All run on the audio thread inside the
// block cycle; none allocates or locks.
#include "kernel/KRMSoftwareKernel.h"

#include "engine/model/ModuleConverters.h"
#include "engine/model/ModuleTypes.h"
#include "engine/model/ProgramLayout.h"
#include "engine/samples/SampleBatch.h"
#include "engine/samples/SampleServer.h"
#include "kernel/KRMEffectSlotTables.h"
#include "kernel/KRMParameterIds.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace VELTRUM
{
using namespace KernelCommand;
using Id = KRMParameterIds::KernelId;

namespace
{
constexpr int kPadControlFirst = 2364;     // + note: the pads' controls
constexpr int kGlobalSettingsSlot = 72;    // the top program's GlobalKernelSettings
constexpr int kSettingsTempoWord = 4, kSettingsTempoSourceWord = 8;
constexpr int kDisplayTextBytes = 128;
constexpr int kMaxHiHatPairs = 8;
} // namespace

//==============================================================================
// Product commands (83 sub-codes)

int KRMSoftwareKernel::processCommand (int32_t commandWord, KRMCommandParser& commands)
{
    const auto header = (uint32_t) commandWord;
    if (headerCode (header) != kProductCommand)
        return -1;
    const int sub = headerByte (header, 1) & 0x7F;
    const int a = headerByte (header, 2), b = headerByte (header, 3);
    switch (sub)
    {
        case kSubControllerValue:
            if (a < 2 && mProcessor != nullptr)
                mProcessor->sendControllerParameter (b, a == 0 ? 1 : 0, false, true);
            return 0;
        case kSubDisplayText:
            return displayTextCommand (header, commands);
        case kSubIgnored10:
        case kSubIgnored12:
        case kSubIgnored30:
            return 0;
        case kSubSelectPattern:
            mPlayer->selectPattern (a, b);
            return 0;
        case kSubStopSampleLoad:
            if (mSampleServer != nullptr)
                mSampleServer->loader().flush();
            return 0;
        case kSubLoadSample:
            return loadSampleCommand (commands);
        case kSubPreviewSource:
            return previewSourceCommand (commands);
        case kSubHiHatPairs:
        {
            // Sent with bit 7 clear: the n pair words follow as trailing units.
            // At most eight pairs are kept; the rest are read and dropped.
            const int n = a | (b << 8);
            mHiHatPairCount = 0;
            for (int i = 0; i < n; ++i)
            {
                int32_t pair = 0;
                if (commands.popCommandWord (pair) != 0)
                    break;
                if (mHiHatPairCount < kMaxHiHatPairs)
                {
                    mHiHatPairs[mHiHatPairCount][0] = (uint8_t) (pair & 0xFF);
                    mHiHatPairs[mHiHatPairCount][1] = (uint8_t) ((pair >> 8) & 0xFF);
                    ++mHiHatPairCount;
                }
            }
            return 0;
        }
        case kSubLoadFinished:
            if (mProcessor != nullptr)
                mProcessor->showLoadedMessage (a);
            return 0;
        case kSubPadTouch:
        case kSubPadRelease:
            if (mProcessor != nullptr)
                mProcessor->handleControlEvent (kPadControlFirst + a, sub == kSubPadTouch ? 0x90 : 0x80, a, b, 0, 0, 1);
            return 0;
        case kSubControllerCheck:
            if (mProcessor != nullptr)
                mProcessor->toggleControllerConnection();
            return 0;
        case kSubEditEnd:
            answerEditEnd (commands);
            return 0;
        case kSubMotionLaneChanged:
        {
            // Track 16 means all tracks, lane 39 all lanes.
            if (mProcessor == nullptr)
                return 0;
            const int firstTrack = a == kDrumPrograms ? 0 : a, lastTrack = a == kDrumPrograms ? kDrumPrograms - 1 : a;
            const int lanes = KRMParameterIds::kMotionLanes;
            const int firstLane = b == lanes ? 0 : b, lastLane = b == lanes ? lanes - 1 : b;
            for (int t = firstTrack; t <= lastTrack && t < kDrumPrograms; ++t)
                for (int l = firstLane; l <= lastLane && l < lanes; ++l)
                    mProcessor->reapplyDrumParameter (t, l);
            return 0;
        }
        default:
            return -1;
    }
}

// 83/3: a flags word, then the text, four characters a word in byte order.
int KRMSoftwareKernel::displayTextCommand (uint32_t header, KRMCommandParser& commands)
{
    int32_t flags = 0;
    if (commands.popCommandWord (flags) != 0)
        return 0;
    char text[kDisplayTextBytes + 4] = {};
    const int words = std::max (0, ((int) (header >> 16) - 8) / 4);
    int length = 0;
    for (int i = 0; i < words; ++i)
    {
        int32_t w = 0;
        if (commands.popCommandWord (w) != 0)
            break;
        for (int k = 0; k < 4 && length < kDisplayTextBytes; ++k)
            text[length++] = (char) (((uint32_t) w >> (8 * k)) & 0xFFu);
    }
    // The text ends at its first zero byte (the last word is padded).
    length = (int) strnlen (text, (size_t) length);
    const auto f = (uint32_t) flags;
    if (mProcessor != nullptr)
        mProcessor->displayControllerText (text, length, (f & 1u) != 0, ((f >> 8) & 0xFFu) != 0, (f & 2u) != 0,
                                           (int) ((f >> 16) & 0xFFu), (int) (f >> 24));
    return 0;
}

// 83/15: the preview source's two words are read and dropped. The preview is
// handed over by the message thread through setPreviewSource, which prepares
// it there: preparing and releasing a transport source allocates.
int KRMSoftwareKernel::previewSourceCommand (KRMCommandParser& commands)
{
    int32_t low = 0, high = 0;
    commands.popCommandWord (low);
    commands.popCommandWord (high);
    return 0;
}

// 83/14: a word packing (drum, layer, j, k), a skipped word, the stream and
// the listener as two words each. The stream passes to the sample loader,
// which releases it once the request is handled.
int KRMSoftwareKernel::loadSampleCommand (KRMCommandParser& commands)
{
    int32_t words[6] = {};
    for (auto& w : words)
        if (commands.popCommandWord (w) != 0)
            return 0; // a cut command carries no stream the kernel could own
    const auto packed = (uint32_t) words[0];
    const int drum = (int) (packed & 0xFFu), layer = (int) ((packed >> 8) & 0xFFu);
    const int j = (int) ((packed >> 16) & 0xFFu), k = (int) (packed >> 24);
    auto* stream = static_cast<juce::InputStream*> (pointerFromWords (words[2], words[3]));
    auto* listener = static_cast<SampleLoaderListener*> (pointerFromWords (words[4], words[5]));

    mSampleServer->loadSampleIntoSlot (drum, layer, j, k, stream, sampleSettingsOf (drum, layer), listener);
    ++mSampleLoadRequests;
    return 0;
}

ModuleValueRecord* KRMSoftwareKernel::sampleSettingsOf (int drum, int layer) noexcept
{
    // The layer's window and gain: the drum program's SampleServerSettings
    // record of that layer (program slots 32-37).
    constexpr int kFirstSettingsSlot = 32;
    if (drum < 0 || drum >= kDrumPrograms)
        return nullptr;
    mSampleLoadFlags[drum] = true;
    if (layer >= 0 && layer < 6 && getSlotModuleType (kFirstSettingsSlot + layer) == kModuleSampleServerSettings)
        return &mPrograms[drum].record (kFirstSettingsSlot + layer);
    return nullptr;
}

void KRMSoftwareKernel::installSamples (SampleBatch& batch) noexcept
{
    if (mSampleServer == nullptr || ! batch.isRead())
        return;
    for (auto& item : batch.items())
        mSampleServer->installSample (item.drum, item.layer, item.j, item.k, item.data,
                                      sampleSettingsOf (item.drum, item.layer));
}

// 83/36: the id and the value bits an edit settled at.
void KRMSoftwareKernel::answerEditEnd (KRMCommandParser& commands)
{
    // The dispatcher saw the value rest at `settled`: when the kernel's own
    // value agrees the edit ends (83/35) and the processor may report the id
    // again; otherwise the edit goes on from the kernel's value (83/34).
    int32_t id = 0, bits = 0;
    if (commands.popCommandWord (id) != 0 || commands.popCommandWord (bits) != 0)
        return;
    float settled = 0.0f;
    std::memcpy (&settled, &bits, sizeof (settled));
    const float own = parameter (id);
    int32_t ownBits = 0;
    std::memcpy (&ownBits, &own, sizeof (ownBits));
    if (own != settled)
    {
        const int32_t payload[3] = { id, ownBits, 0 };
        postEvent (makeHeader (kProductCommand, kEventEditStart, 0, 0), (int) sizeof (payload), payload);
        return;
    }
    const int32_t payload[2] = { id, ownBits };
    postEvent (makeHeader (kProductCommand, kEventEditSettled, 0, 0), (int) sizeof (payload), payload);
    if (mProcessor != nullptr)
        mProcessor->clearReported (id);
}

//==============================================================================
// Hi-hat choke: a note-on for a drum of a pair silences the other drum of the
// pair while one of its voices still holds a key with its trigger on.

void KRMSoftwareKernel::chokeHiHats (int note)
{
    if (mHiHatPairCount <= 0)
        return;
    for (int i = 0; i < kDrumPrograms; ++i)
    {
        if (note < mKeyLow[i] || note > mKeyHigh[i])
            continue;
        for (int k = 0; k < mHiHatPairCount; ++k)
        {
            int other = -1;
            if (mHiHatPairs[k][0] == i)
                other = mHiHatPairs[k][1];
            else if (mHiHatPairs[k][1] == i)
                other = mHiHatPairs[k][0];
            if (other < 0 || other >= kDrumPrograms || other == i)
                continue;
            for (int key = mKeyLow[other]; key <= mKeyHigh[other]; ++key)
                if (mPrograms[other].getNoteVoiceOutput (key) == 1.0f)
                {
                    mPrograms[other].setChoked (true);
                    break;
                }
        }
    }
}

//==============================================================================
// Pitch wheel: two module-value words for the top program. This kernel's
// message acceptor drops them, so the wheel is not heard; the words are built
// on the stack, nothing is allocated.

void KRMSoftwareKernel::pitchWheel (float value)
{
    const float x = std::clamp (std::isfinite (value) ? value : 0.0f, -1.0f, 1.0f);
    const auto scaled = (uint32_t) (int32_t) std::lround ((x + 1.0f) * (float) kModuleFullScale);
    const int32_t first = (int32_t) (scaled << 16 | 293u);
    const int32_t second = (int32_t) (scaled << 16 | 549u);
    acceptMessage (&first);
    acceptMessage (&second);
}

void KRMSoftwareKernel::acceptMessage (const int32_t*) {}

//==============================================================================
// Module parameters

bool KRMSoftwareKernel::applyModuleParameter (int program, int slot, int wordIndex, int value, float* convertedValue,
                                              int* displayKind) noexcept
{
    if (program < 0 || program > kDrumPrograms || slot < 0 || wordIndex < 0)
        return false;
    const KRMModuleRecordRef block = moduleRecordOf (program, slot);
    if (block.bytes == nullptr || block.moduleType < 0 || 2 * (wordIndex + 1) > block.capacityBytes)
        return false;
    // An Effect's type word names its hosted effect and instance; the type
    // ids carry the type as the menus count it (type - 22), and a new type
    // arrives as a whole new block. Written here it would unmake the effect.
    if (block.moduleType == kModuleEffect && wordIndex == fx::kTypeWord)
        return false;
    // The block keeps the word even while the program is not loaded, so that
    // the coming build has it.
    const auto raw = (int16_t) std::clamp (value, -32768, 32767);
    std::memcpy (block.bytes + 2 * wordIndex, &raw, sizeof (raw));

    if (program == 0 && slot == kGlobalSettingsSlot)
    {
        if (wordIndex == kSettingsTempoWord)
        {
            setKernelTempoFromSettings (raw);
            mSavedTempo = mGlobals.mTempo;
        }
        else if (wordIndex == kSettingsTempoSourceWord && raw == 0)
            mGlobals.mTempo = mSavedTempo;
    }
    // The master stage converts a changed top block at its next block, but
    // only through the load converters: the words that only an update
    // converts (the master filter's bypass and drive) are converted here.
    ModuleValueRecord* record = program == 0 ? mMasterStage.topRecord (slot) : &mPrograms[program - 1].record (slot);
    if (record == nullptr)
        return false;
    ParameterUpdate update;
    const ConverterGlobals converter = ConverterGlobals::forSampleRate (mGlobals.mSampleRate);
    const bool converted = updateModuleParameter (block.moduleType, raw, wordIndex, update, *record, converter);
    if (converted && convertedValue != nullptr && update.mHasDisplayValue)
        *convertedValue = update.mDisplayValue;
    if (converted && displayKind != nullptr && update.mHasDisplayKind)
        *displayKind = update.mDisplayKind;
    return converted;
}

//==============================================================================
// Loop retiming: the loop's division exponent follows the pattern length, and
// the loop position follows the division.

void KRMSoftwareKernel::updateLoopDivide (int bank, int pattern, bool quiet)
{
    if (mPatternReader == nullptr || bank < 0 || bank >= PatternStoreLayout::kBanks || pattern < 0
        || pattern >= PatternStoreLayout::kPatternsPerBank)
        return;
    const int length = mPatternReader->getPatternLength ((uint8_t) bank, (uint8_t) pattern);
    const int e = length > 1 ? std::max (0, (int) std::floor (std::log2 ((double) length)) - 1) : 0;
    const int o = (int) parameter (Id::kLoopDivisor);
    const float d = parameter (Id::kLoopDivide);
    const int t = (int) (d * (float) o) - o + e;
    const float divide = t >= 0 && e > 0 ? std::clamp ((float) t / (float) e, 0.0f, 1.0f) : 0.0f;

    if (mProcessor != nullptr)
    {
        mProcessor->setParameterFromControl (Id::kLoopDivisor, (float) e, true, true, true, true, false, false, true,
                                             true, true);
        if (! quiet)
            mProcessor->setParameterFromControl (Id::kLoopDivide, divide, true, false, false, true, false, false,
                                                 true, false, false);
    }
    updateLoopPosition (bank, pattern, ! quiet);
}

void KRMSoftwareKernel::updateLoopPosition (int bank, int pattern, bool quiet)
{
    if (mPatternReader == nullptr || bank < 0 || bank >= PatternStoreLayout::kBanks || pattern < 0
        || pattern >= PatternStoreLayout::kPatternsPerBank)
        return;
    const int length = std::max (1, (int) mPatternReader->getPatternLength ((uint8_t) bank, (uint8_t) pattern));
    double size = std::max (1, length / 2);
    int f = (int) (parameter (Id::kLoopDivide) * (float) (int) parameter (Id::kLoopDivisor));
    for (; f > 0; --f)
        size *= 0.5;

    double position = size >= 1.0 ? (double) (mLastPlayPosition / (int) size) * size : 0.0;
    if (parameter (Id::kLoopMoveMode) > 0.0f && ! quiet)
        position = mPlayer->currentStep();
    while (position > length)
        position -= length;

    int n = (int) (length / size);
    if (n > 1)
        --n;
    const float loopPosition = n > 0 && size > 0.0 ? (float) (position / n / size) : 0.0f;
    if (mProcessor != nullptr)
        mProcessor->setParameterFromControl (Id::kLoopPosition, loopPosition, true, false, false, false, false, false,
                                             true, false, false);
}

bool KRMSoftwareKernel::isEffectBypassed (int drum, int effect) const noexcept
{
    if (drum >= 0 && drum < kDrumPrograms && effect >= 0 && effect < 2)
        return mControl.insertBypassed[drum][effect];
    if (drum == kDrumPrograms && effect >= 0 && effect < 4)
        return mControl.topBypassed[effect];
    return false;
}

} // namespace VELTRUM
