// The kernel's side of a parameter change: the host-parameter map turns the
// id and value into module targets, which the kernel applies in order.
#include "engine/runtime/ConnectionManager.h"
#include "engine/model/ModuleConverters.h"
#include "kernel/KRMParameterIds.h"
#include "kernel/KRMSoftwareKernel.h"
#include "engine/model/ProgramLayout.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace VELTRUM
{
// The targets in order, up to the first incomplete one. Every module word
// goes into the module's parameter block, so that a rebuild of the program
// keeps it; a drum program's module also takes it through its type's
// update-one converter into the value record its DSP reads.
void KRMSoftwareKernel::applyParameterTargets (int id, float value)
{
    auto* map = mHostParameterMap;
    if (map == nullptr)
        return;

    ParameterTarget targets[kMaxParameterTargets];
    int displayIndex = 0;
    float displayValue = value;
    int displayType = kDisplayPlain;
    map->resolveKernelParameterTargets (*this, id, value, targets, displayIndex, displayValue, displayType);
    // A value whose shown target its program does not have (a macro without
    // an assignment) shows as it is, as the editor's road shows it; an entry
    // left from the blocks before would name what it no longer drives.
    if (displayIndex >= 0 && (displayIndex >= kMaxParameterTargets || targets[displayIndex].endsList()))
        map->setHostParameterMapValue (id, value, kDisplayPlain);

    for (int i = 0; i < kMaxParameterTargets && ! targets[i].endsList(); ++i)
    {
        const auto& t = targets[i];
        if (t.kind == ParameterTarget::kConnectionAmount)
        {
            // The amount of the drum program's connection from (slot,
            // output) to (second slot, input). A macro's target names no
            // source sub-output: the connection from sub-output 0 is meant.
            if (t.secondModuleSlot < 0 || t.secondParameterIndex < 0)
                break;
            if (t.program >= 1 && t.program <= kDrumPrograms)
                mPrograms[t.program - 1].setConnectionAmount (
                    makeConnectionKey (t.secondModuleSlot, t.secondParameterIndex, 0, t.moduleSlot, t.parameterIndex), t.value);
            continue;
        }

        // The display comes from the module's own converter over the record
        // this kernel plays (the top program's too), never from the images
        // another thread edits.
        float v = value;
        int type = displayType;
        const bool converted = applyModuleParameter (t.program, t.moduleSlot, t.parameterIndex, t.value, &v, &type);
        if (i == displayIndex && converted)
            map->setHostParameterMapValue (id, v, type);
    }
}

} // namespace VELTRUM
