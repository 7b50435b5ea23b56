// STAND-IN for the stored instrument of the chunk manager (its 16 program
// images, the project's top-program blocks and the pattern store) until
// KRMPresetChunkManager is built: 16 default drum programs and default top
// blocks with cleared converted values, read by the host-parameter map.
// Nothing writes the targets of edits into them yet (the UI event manager's
// part), so macro and insert-effect targets follow the default programs.
#pragma once

#include "plugin/HostParameterMap.h"
#include "presets/KRMProgramPreset.h"

#include <array>
#include <memory>
#include <vector>

namespace VELTRUM
{
class KRMPatternRecallInfoReader;

class KRMPresetChunkStandIn final : public KRMPresetChunkAccess
{
public:
    KRMPresetChunkStandIn (KRMParameterHandler& handler, KRMPatternRecallInfoReader& patterns);

    KRMProgramPreset& getProgramPreset (int drum) { return *mPrograms[(size_t) drum]; }
    int16_t* getTopBlock (int slot);

    KRMParameterHandler* getParameterHandler() override { return &mHandler; }
    const int16_t* getProgramModuleBlock (int drum, int slot) override;
    const int16_t* getTopModuleBlock (int slot) override { return getTopBlock (slot); }
    const float* getModuleValues (int program, int slot) override;
    int getPatternLength (int bank, int pattern) override;

private:
    KRMParameterHandler& mHandler;
    KRMPatternRecallInfoReader& mPatterns;
    std::array<std::unique_ptr<KRMProgramPreset>, 16> mPrograms;
    std::array<std::vector<int16_t>, 21> mTopBlocks;
    std::vector<float> mTopValues;
};

} // namespace VELTRUM
