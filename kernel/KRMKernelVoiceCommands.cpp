// The kernel's command target for what the drum programs and the voices do:
// connection changes, notes, voice words and the MIDI controls of a drum.
#include "kernel/KRMSoftwareKernel.h"

namespace VELTRUM
{
// The first extra note value of channel p is drum p's cost per voice.
void KRMSoftwareKernel::setChannelExtraNoteValues (int channel, int first, int)
{
    mVoices.setUnitsPerVoice (channel, first);
}

void KRMSoftwareKernel::setConnectionAmount (int drum, int connection, int32_t value)
{
    // A drum number out of range is dropped without a report, since it would index past the
    // programs.
    if (drum >= 0 && drum < kDrumPrograms)
        mPrograms[drum].manager().setAmount (connection, value);
}

void KRMSoftwareKernel::setConnectionMode (int drum, int connection, int32_t value)
{
    if (drum >= 0 && drum < kDrumPrograms)
        mPrograms[drum].manager().setMode (connection, value);
}

void KRMSoftwareKernel::setConnectionSecondValue (int drum, int connection, int32_t value)
{
    if (drum >= 0 && drum < kDrumPrograms)
        mPrograms[drum].manager().setSecondValue (connection, value);
}

void KRMSoftwareKernel::insertConnection (int drum, int index, const int32_t storedRecord[4])
{
    // Filled by the unpacking, which reads the four words as raw bytes and runs only for a valid
    // drum. If it fails, the program keeps its connections unchanged.
    ModuleConnection pair;
    if (drum >= 0 && drum < kDrumPrograms
        && unpackConnectionRecordBytes (pair, reinterpret_cast<const uint8_t*> (storedRecord)))
        mPrograms[drum].applyConnection (index, pair);
}

void KRMSoftwareKernel::removeConnection (int drum, int index)
{
    if (drum >= 0 && drum < kDrumPrograms)
        mPrograms[drum].applyDisconnection (index);
}

void KRMSoftwareKernel::loadConnectionChunk (int drum, const uint8_t* data, int byteCount, bool first, bool last)
{
    // The size arrives in bytes but is passed on as a count of 16-bit values: 8 bytes give 4, and
    // an odd last byte is left out. The first flag is passed inverted.
    if (drum >= 0 && drum < kDrumPrograms && data != nullptr && byteCount >= 0)
        mPrograms[drum].loadConnections (reinterpret_cast<const int16_t*> (data), byteCount / 2, ! first, last);
}

int KRMSoftwareKernel::programVoiceCount (int drum)
{
    if (drum < 0 || drum >= kDrumPrograms)
        return 0;
    int n = 0;
    // A voice counts if it carries the drum's number or if its bit is set in the drum's mask, and
    // just once if both hold. Voice 3 is bit 8; the shift needs kVoiceCount to be at most 32.
    for (int v = 0; v < kVoiceCount; ++v)
        if (mVoices.voices[v].programNumber() == drum || (mVoices.table.programVoices[drum] & (1u << v)) != 0)
            ++n;
    return n;
}

void KRMSoftwareKernel::releaseDrumVoices (int drum) noexcept
{
    for (int v = 0; v < kVoiceCount; ++v)
    {
        Voice& voice = mVoices.voices[v];
        // Voices of other drums, idle voices and voices still being set up are left alone.
        if (voice.programNumber() != drum || voice.state() == Voice::kSettingUp || voice.state() == Voice::kIdle)
            continue;
        // The namespace prefix is required: without it the name would find the member
        // releaseVoice(int) instead.
        VELTRUM::releaseVoice (mVoices, voice, 1);
        mVoices.table.entries[v].state = VoiceEntry::kIdle;
    }
}

void KRMSoftwareKernel::resetProgramNotes (int drum)
{
    // Guards the access to mPrograms below; releaseDrumVoices() only compares the number and makes
    // no range check.
    if (drum < 0 || drum >= kDrumPrograms)
        return;
    releaseDrumVoices (drum);
    mPrograms[drum].resetNotes();
}

void KRMSoftwareKernel::resetProgramPlayState (int drum)
{
    resetProgramNotes (drum);
}

void KRMSoftwareKernel::startNote (int drum, int note, int velocity, int32_t voiceSet, bool legato)
{
    // The cast keeps all 32 bits, so a voiceSet of -1 arrives as 0xFFFFFFFF.
    if (drum >= 0 && drum < kDrumPrograms)
        mPrograms[drum].startNote (note, velocity, (uint32_t) voiceSet, legato);
}

void KRMSoftwareKernel::releaseNote (int drum, int note, int32_t voiceSet)
{
    if (drum >= 0 && drum < kDrumPrograms)
        mPrograms[drum].releaseNote (note, (uint32_t) voiceSet);
}

void KRMSoftwareKernel::releaseVoice (int voice)
{
    if (voice >= 0 && voice < kVoiceCount)
        VELTRUM::releaseVoice (mVoices, mVoices.voices[voice], 1);
}

int KRMSoftwareKernel::voiceCount() { return kVoiceCount; }

uint32_t KRMSoftwareKernel::voiceWord (int voice)
{
    // A voice out of range reads as 0, which a caller can't tell from a voice whose word is 0.
    return voice >= 0 && voice < kVoiceCount ? mVoices.voices[voice].packed : 0u;
}

void KRMSoftwareKernel::setVoiceWord (int voice, uint32_t word)
{
    // Replaces the whole packed word. To change one part of it, start from voiceWord() and keep
    // the other bits.
    if (voice >= 0 && voice < kVoiceCount)
        mVoices.voices[voice].packed = word;
}

int KRMSoftwareKernel::sharedVoiceStatus (int voice)
{
    return voice >= 0 && voice < kVoiceCount ? mVoices.table.entries[voice].state : 0;
}

void KRMSoftwareKernel::setSharedVoiceStatus (int voice, int status)
{
    // The table holds one byte per status, so only values from 0 to 255 survive the cast
    // unchanged.
    if (voice >= 0 && voice < kVoiceCount)
        mVoices.table.entries[voice].state = (uint8_t) status;
}

void KRMSoftwareKernel::setSharedVoiceProgram (int voice, int programIndex)
{
    // Also stored as one byte, in an array apart from the table entry that holds the status.
    if (voice >= 0 && voice < kVoiceCount)
        mVoices.voiceProgram[voice] = (uint8_t) programIndex;
}

void KRMSoftwareKernel::setPolyPressure (int drum, int note, float value)
{
    if (drum >= 0 && drum < kDrumPrograms)
        mPrograms[drum].setPolyPressure (note, value);
}
void KRMSoftwareKernel::setControllerInput (int drum, int pair, float value)
{
    if (drum >= 0 && drum < kDrumPrograms)
        mPrograms[drum].setControllerInput (pair, value);
}

void KRMSoftwareKernel::setChannelPressure (int drum, float value)
{
    if (drum >= 0 && drum < kDrumPrograms)
        mPrograms[drum].setChannelPressure (value);
}

void KRMSoftwareKernel::setPitchBend (int drum, float value)
{
    if (drum >= 0 && drum < kDrumPrograms)
        mPrograms[drum].setPitchBend (value);
}

} // namespace VELTRUM
