// The kernel's command target for what the parser, the executor and the
// program life do to the kernel itself: faults, the MIDI routing of notes,
// program flags and builds, pool statistics, module records, effect instances
// and the tempo (the connections, notes and voices are in
// KRMKernelVoiceCommands.cpp).
#include "kernel/KRMSoftwareKernel.h"

#include "engine/model/ProgramLayout.h"
#include "engine/runtime/KernelFault.h"

#include <algorithm>
#include <cstring>

namespace VELTRUM
{
using namespace KernelCommand;

// Requests from outside are turned into small changes of kernel state or passed on to the drum
// programs, the master stage and the event queue. Drum calls check their index first and answer an
// invalid one with a neutral value or do nothing. Two numberings meet here: a drum index counts
// from 0, while a program index keeps 0 for the top program and counts drums from 1.
void KRMSoftwareKernel::raiseFault (int code, int subCode) { KernelFault::raise (code, subCode); }

int KRMSoftwareKernel::programMidiChannel (int drum)
{
    // The channel is bits 8 to 11 of the flag word, so 0x0A00 gives 10. The unsigned cast keeps
    // the shift free of sign bits, and -1 marks an invalid drum.
    return drum >= 0 && drum < kDrumPrograms ? (int) (((uint32_t) mPrograms[drum].flagWord() >> 8) & 15u) : -1;
}

void KRMSoftwareKernel::programKeyRange (int drum, int& low, int& high)
{
    low = high = -1;
    if (drum >= 0 && drum < kDrumPrograms)
    {
        low = mKeyLow[drum];
        high = mKeyHigh[drum];
    }
}

void KRMSoftwareKernel::programNoteOnOff (int drum, int note, int velocity, bool on)
{
    if (drum >= 0 && drum < kDrumPrograms)
        mPrograms[drum].noteOnOff (note, velocity, on);
}

void KRMSoftwareKernel::setRunning (bool running) { mRunning = running; }

void KRMSoftwareKernel::setControlValue (int index, float value)
{
    // The bound comes from the array's own size, so it follows when the array is resized.
    if (index >= 0 && index < (int) (sizeof (mGlobals.mControlValues) / sizeof (float)))
        mGlobals.mControlValues[index] = value;
}

void KRMSoftwareKernel::setClockTempo (float bpm) { mClockTempo = bpm; }
int32_t KRMSoftwareKernel::blockCounter() { return mGlobals.mBlockCounter; }
float KRMSoftwareKernel::sampleRate() { return mGlobals.mSampleRate; }

bool KRMSoftwareKernel::refreshInsertEffectBuffers (int) { return true; }

int32_t KRMSoftwareKernel::programFlagWord (int drum)
{
    return drum >= 0 && drum < kDrumPrograms ? mPrograms[drum].flagWord() : 0;
}

void KRMSoftwareKernel::setProgramFlagWord (int drum, int32_t word)
{
    if (drum >= 0 && drum < kDrumPrograms)
        mPrograms[drum].setFlagWord (word);
}

void KRMSoftwareKernel::releaseVoiceBookkeeping (int) {}

void KRMSoftwareKernel::clearProgramOutput (int drum)
{
    if (drum >= 0 && drum < kDrumPrograms)
        std::memset (mProgramOutputs[drum], 0, sizeof (mProgramOutputs[drum]));
}

bool KRMSoftwareKernel::buildProgram (int drum)
{
    return drum >= 0 && drum < kDrumPrograms && mPrograms[drum].buildModules();
}

void KRMSoftwareKernel::setGlobalsErrorFlag (int value) { mGlobals.mTwoFlags[0] = (uint8_t) value; }

void KRMSoftwareKernel::recordProgramPoolUse (int drum)
{
    if (drum >= 0 && drum < kDrumPrograms)
    {
        // The snapshot comes first because mPoolUsage, copied next, has to hold the present use.
        takePoolSnapshot();
        mProgramPoolUsage[0][drum] = mPoolUsage;
    }
}

void KRMSoftwareKernel::refreshTopPoolStatistics() { takePoolSnapshot(); }
void KRMSoftwareKernel::clearProgramModules (int drum)
{
    if (drum >= 0 && drum < kDrumPrograms)
        mPrograms[drum].unload();
}

void KRMSoftwareKernel::programSetActive (int, int) {}

void KRMSoftwareKernel::postProgramStateEvent (int eventId, int mask)
{
    // The mask travels as two header bytes, low byte first: 0x0123 is sent as 0x23 and 0x01. Bits
    // above the 16th are dropped, and the event has no payload.
    postEvent (makeHeader (eventId, mask & 0xFF, (mask >> 8) & 0xFF, 0), 0, nullptr);
}

int KRMSoftwareKernel::moduleSlotOf (int section, int type, int instance)
{
    return moduleSlotIndex (section, type, instance);
}

// The result points into the live parameter image and copies nothing, so writes through it change
// the program itself. When no record is found, ref goes back as constructed.
KRMModuleRecordRef KRMSoftwareKernel::moduleRecordOf (int programIndex, int slot)
{
    KRMModuleRecordRef ref;
    if (programIndex == 0)
    {
        int capacity = 0;
        const int offset = topBlockOffset (slot, capacity);
        if (offset >= 0)
        {
            ref.bytes = reinterpret_cast<uint8_t*> (mTopImage.data() + offset);
            // topBlockOffset gives its capacity in 16-bit words: 100 words make 200 bytes.
            ref.capacityBytes = 2 * capacity;
            ref.moduleType = getSlotModuleType (slot);
        }
    }
    else if (programIndex >= 1 && programIndex <= kDrumPrograms && isDrumProgramSlot (slot))
    {
        // Program index 1 is drum 0, hence the subtraction.
        auto& image = mPrograms[programIndex - 1].parameterImage();
        const int type = getSlotModuleType (slot);
        if (image.mSlots[slot] != nullptr && type >= 0)
        {
            ref.bytes = reinterpret_cast<uint8_t*> (image.mSlots[slot]);
            ref.capacityBytes = moduleParameterBlockSize (type);
            ref.moduleType = type;
        }
    }
    return ref;
}

const int16_t* KRMSoftwareKernel::getModuleBlock (int program, int slot, int& lengthWords) noexcept
{
    // The block's own length word, never past the region that holds it.
    const KRMModuleRecordRef ref = moduleRecordOf (program, slot);
    // Set before the early return, so a caller that gets null also gets length 0.
    lengthWords = 0;
    // The length is the third 16-bit word, bytes 4 and 5, so a region under 6 bytes can't hold it.
    if (ref.bytes == nullptr || ref.capacityBytes < 6)
        return nullptr;
    const auto* words = reinterpret_cast<const int16_t*> (ref.bytes);
    // In a region of 200 bytes a stored length of 150 is cut to 100 words, and a negative one
    // becomes 0.
    lengthWords = std::clamp ((int) words[2], 0, ref.capacityBytes / 2);
    return words;
}

int KRMSoftwareKernel::effectLoadMode() { return 0; }
// The top program's effects are rebuilt here. A drum's inserts are built with
// its program; the executor asks for them only in effect-load mode 1, which
// this kernel does not use.
void KRMSoftwareKernel::destroyEffectInstance (int programIndex, int slot)
{
    if (programIndex == 0)
        mMasterStage.releaseEffect (slot);
}

bool KRMSoftwareKernel::createEffectInstance (int programIndex, int slot, int)
{
    if (programIndex == 0)
        mMasterStage.rebuildEffect (slot);
    // A drum's slot also reports success, since there is nothing to build for it here.
    return true;
}

void KRMSoftwareKernel::setKernelTempoFromSettings (int32_t word)
{
    // Stored as (BPM - 10) / 290 × 16256: 0 is 10 BPM, full scale 300 BPM.
    const float x = (float) std::clamp<int32_t> (word, 0, kModuleFullScale) / (float) kModuleFullScale;
    // A word of 8128 is half of full scale and gives 10 + 145 = 155 BPM. The clamp above holds any
    // other word between 10 and 300 BPM.
    mGlobals.mTempo = 10.0f + 290.0f * x;
}

void KRMSoftwareKernel::saveOrRestoreGlobalsTempo (bool save)
{
    // There is one saved value, not a stack: a second save replaces the first, and a restore
    // leaves it in place to be used again.
    if (save)
        mSavedTempo = mGlobals.mTempo;
    else
        mGlobals.mTempo = mSavedTempo;
}

} // namespace VELTRUM
