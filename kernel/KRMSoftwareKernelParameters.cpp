// The kernel's side of a parameter change: the host-parameter map turns the
// id and value into module targets, which the kernel applies in order.
#include "engine/ConnectionManager.h"
#include "engine/ModuleConverters.h"
#include "kernel/KRMParameterIds.h"
#include "kernel/KRMSoftwareKernel.h"
#include "engine/ProgramLayout.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace VELTRUM
{
void KRMSoftwareKernel::setParameter (int id, float value, bool)
{
    auto* map = mHostParameterMap;
    if (map == nullptr || ! std::isfinite (value))
        return;

    // The map takes drums 0-15 only; the value is bounded first so that the
    // conversion to an integer is defined for any value a host sends.
    if (id == KRMParameterIds::kCurrentDrum)
        map->setCurrentDrum ((int) (std::clamp (value, -1.0f, 2.0f) * 15.0f + 0.5f));

    ParameterTarget targets[kMaxParameterTargets];
    int displayIndex = 0;
    float displayValue = value;
    int displayType = kDisplayPlain;
    map->resolveHostParameterTargets (id, value, targets, displayIndex, displayValue, displayType);

    const auto converter = ConverterGlobals::forSampleRate (mGlobals.mSampleRate);
    for (int i = 0; i < kMaxParameterTargets && ! targets[i].endsList(); ++i)
    {
        const auto& t = targets[i];
        if (t.kind == ParameterTarget::kConnectionAmount)
        {
            // The amount of the drum program's connection from (slot,
            // output) to (second slot, input). STAND-IN: a macro names no
            // source sub-output, so the connection from sub-output 0 is meant.
            if (t.program >= 1 && t.program <= kDrumPrograms && t.secondModuleSlot >= 0 && t.secondParameterIndex >= 0)
                mPrograms[t.program - 1].setConnectionAmount (
                    makeConnectionKey (t.secondModuleSlot, t.secondParameterIndex, 0, t.moduleSlot, t.parameterIndex), t.value);
            continue;
        }

        // The word goes into the module's parameter block, so that a rebuild
        // of the program keeps it.
        const auto record = moduleRecordOf (t.program, t.moduleSlot);
        if (record.bytes != nullptr && 2 * (t.parameterIndex + 1) <= record.capacityBytes)
            std::memcpy (record.bytes + 2 * t.parameterIndex, &t.value, sizeof (t.value));

        float v = value;
        int type = displayType;
        bool converted = false;
        if (t.program >= 1 && t.program <= kDrumPrograms && isDrumProgramSlot (t.moduleSlot))
        {
            // A drum program's module takes the word through its type's
            // update-one converter into the value record its DSP reads.
            ParameterUpdate update;
            converted = updateModuleParameter (getSlotModuleType (t.moduleSlot), t.value, t.parameterIndex, update,
                                               mPrograms[t.program - 1].record (t.moduleSlot), converter);
            if (update.mHasDisplayValue)
                v = update.mDisplayValue;
            if (update.mHasDisplayKind)
                type = update.mDisplayKind;
        }
        else
        {
            // STAND-IN: the top program's modules (mixers, master filters,
            // slicer) are not built; their display comes from the type's
            // converter over the stored values.
            converted = map->convertTargetForDisplay (t, v, type);
        }
        if (i == displayIndex && converted)
            map->setHostParameterMapValue (id, v, type);
    }

    // STAND-IN: the id's own actions in the kernel (tap tempo, modes, loop
    // retiming and the rest) are not built yet.
}

} // namespace VELTRUM
