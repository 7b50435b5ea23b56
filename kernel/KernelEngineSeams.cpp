#include "kernel/KernelEngineSeams.h"

#include "kernel/KernelGlobals.h"

namespace VELTRUM
{
//==============================================================================
void StandInProgram::init (int index, KernelGlobals&)
{
    mIndex = index;
    initProgramParameterImage (mImage);
    mNotesOn = mNotesOff = 0;
    mLastNote = -1;
}

void StandInProgram::noteOnOff (int note, int, bool on)
{
    mLastNote = note;
    if (on)
        ++mNotesOn;
    else
        ++mNotesOff;
}

} // namespace VELTRUM
