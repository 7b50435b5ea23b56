// The kernel's side of the step sequencer: the player's events and the
// kernel operations that hand MIDI, motion values and transport to it.
#include "kernel/KRMSoftwareKernel.h"
#include "kernel/KRMDrumNotes.h"
#include "engine/runtime/ModuleRuntime.h"

#include <algorithm>
#include <cmath>

namespace VELTRUM
{
using namespace KernelCommand;

namespace
{
constexpr int kParamRecord = StepSequencerPlayer::kRecord;
} // namespace

bool KRMSoftwareKernel::handleMidiCommand (int status, int data1, int data2, int code)
{
    // Live recording, the pad roller and the hi-hat choke.
    const int kind = status & 0xF0;
    const bool pressure = kind == 0xA0 || kind == 0xD0;
    if (code != kControllerMidi && ! pressure && parameter (kParamRecord) != 0.0f
        && ! (code == kHostMidi && mPlayer->isRollerOn()))
        mPlayer->recordNote (status, data1, data2);
    const bool taken = (code == kPadMidi || pressure) && mPlayer->rollerInput (status, data1, data2);
    if (kind == 0x90 && data2 != 0 && (code == kHostMidi || code == kPadMidi || code == kControllerMidi))
        chokeHiHats (data1);
    return taken;
}

//==============================================================================
// Step sequencer

void KRMSoftwareKernel::sendSequencerEvent (uint32_t word, float value)
{
    const int code = (int) (word & 0xFFu);
    if (code == kPadMidi || code == kControllerMidi)
    {
        const int status = (int) ((word >> 8) & 0xFFu), note = (int) ((word >> 16) & 0xFFu);
        const int velocity = (int) (word >> 24);
        // The player's notes are pad controls of the processor's control
        // dispatcher (source 0; pad MIDI, source 3): it hands them to the
        // MIDI recorder and back into the real-time queue, drained in this
        // block. Neither recorded into the pattern nor rolled again.
        if (const int drum = drumnotes::drumOfNote (note); drum >= 0 && mProcessor != nullptr)
            mProcessor->handleControlEvent (KRMParameterIds::kPadButtonFirst + drum, status, note, velocity, 0, 0,
                                            code == kPadMidi ? 3 : 0);
        else if (mProcessor == nullptr && mProxy != nullptr)
        {
            // A kernel on its own (no processor) plays them straight.
            if (code == kPadMidi)
                mProxy->sendSequencerMidiToKernel (status, note, velocity);
            else
                mProxy->sendControllerMidiToKernel (status, note, velocity);
        }
    }
    else if (code == kSetParameter && mProcessor != nullptr)
    {
        // A value the motion plays is no touch of the user's: in the
        // controller's erase mode it must not name its lane for erasing.
        mProcessor->setParameterFromControl ((int) ((word >> 8) & 0xFFFFu), value, true, true, false, false, false,
                                             false, false, true, true);
    }
}

void KRMSoftwareKernel::recordPadNote (int status, int note, int velocity)
{
    if (mMidiRecordManager != nullptr)
        mMidiRecordManager->recordKernelMessage (status, note, velocity, mGlobals.mBlockCounter);
}

void KRMSoftwareKernel::recordMotionValue (int id, float value)
{
    if (parameter (kParamRecord) != 0.0f)
        mPlayer->recordMotionValue (id, value);
}

void KRMSoftwareKernel::controlExportPlayback (bool exporting, bool stop)
{
    if (stop)
        mPlayer->stop();
    else
    {
        mPlayer->restart();
        mPlayer->togglePause();
    }
    mPlayer->setStopAtPatternEnd (exporting);
}

void KRMSoftwareKernel::reinitialiseEffects() noexcept
{
    for (auto& program : mPrograms)
        for (int k = 0; k < 2; ++k)
            if (ModuleHeader* effect = program.effectModule (k); effect != nullptr && effect->valueRecord != nullptr)
                initModuleByType (*effect, kModuleEffect, effect->valueRecord, 0, &mGlobals);
    mMasterStage.reinitialiseEffects();
}

float KRMSoftwareKernel::shuffleAmount()
{
    // The top program's own record: what the kernel plays, whoever set it
    // (parameter 2, or the top block a project pushes).
    const float amount = mMasterStage.shuffleAmount();
    return std::isfinite (amount) ? std::clamp (amount, 0.0f, 1.0f) : 0.0f;
}

} // namespace VELTRUM
