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
    map->resolveHostParameterTargets (id, value, targets, displayIndex, displayValue, displayType);

    for (int i = 0; i < kMaxParameterTargets && ! targets[i].endsList(); ++i)
    {
        const auto& t = targets[i];
        if (t.kind == ParameterTarget::kConnectionAmount)
        {
            // The amount of the drum program's connection from (slot,
            // output) to (second slot, input). STAND-IN: a macro names no
            // source sub-output, so the connection from sub-output 0 is meant.
            if (t.secondModuleSlot < 0 || t.secondParameterIndex < 0)
                break;
            if (t.program >= 1 && t.program <= kDrumPrograms)
                mPrograms[t.program - 1].setConnectionAmount (
                    makeConnectionKey (t.secondModuleSlot, t.secondParameterIndex, 0, t.moduleSlot, t.parameterIndex), t.value);
            continue;
        }

        float v = value;
        int type = displayType;
        bool converted = applyModuleParameter (t.program, t.moduleSlot, t.parameterIndex, t.value, &v, &type);
        if (t.program == 0)
        {
            // The master stage converts a changed top block into its module's
            // record at the start of the next block; the display comes from
            // the type's converter over the stored values.
            converted = map->convertTargetForDisplay (t, v, type);
        }
        if (i == displayIndex && converted)
            map->setHostParameterMapValue (id, v, type);
    }
}

} // namespace VELTRUM
