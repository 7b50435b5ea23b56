// The kernel's side of a parameter change: the host-parameter map turns the
// id and value into module targets, which the kernel applies in order.
#include "engine/ModuleConverters.h"
#include "kernel/KRMParameterIds.h"
#include "kernel/KRMSoftwareKernel.h"

#include <cmath>
#include <cstring>

namespace VELTRUM
{
void KRMSoftwareKernel::setParameter (int id, float value, bool)
{
    auto* map = mHostParameterMap;
    if (map == nullptr || ! std::isfinite (value))
        return;

    if (id == KRMParameterIds::kCurrentDrum)
        map->setCurrentDrum ((int) (value * 15.0f + 0.5f));

    ParameterTarget targets[kMaxParameterTargets];
    int displayIndex = 0;
    float displayValue = value;
    int displayType = kDisplayPlain;
    map->resolveHostParameterTargets (id, value, targets, displayIndex, displayValue, displayType);

    for (int i = 0; i < kMaxParameterTargets && ! targets[i].endsList(); ++i)
    {
        const auto& t = targets[i];
        if (t.kind != ParameterTarget::kModuleParameter)
            continue; // STAND-IN: connection amounts wait for the programs' connection managers

        // STAND-IN: until the programs' modules exist the target's word is
        // written into the module's parameter block, and its display comes
        // from the module type's converter over the stored values; the
        // module's own update-one converter takes both over.
        const auto record = moduleRecordOf (t.program, t.moduleSlot);
        if (record.bytes != nullptr && 2 * (t.parameterIndex + 1) <= record.capacityBytes)
            std::memcpy (record.bytes + 2 * t.parameterIndex, &t.value, sizeof (t.value));

        if (i == displayIndex)
        {
            float v = value;
            int type = displayType;
            if (map->convertTargetForDisplay (t, v, type))
                map->setHostParameterMapValue (id, v, type);
        }
    }

    // STAND-IN: the id's own actions in the kernel (tap tempo, modes, loop
    // retiming and the rest) are not built yet.
}

} // namespace VELTRUM
