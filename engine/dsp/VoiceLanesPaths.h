#pragma once
// The entry points of one vector path's voice lanes, for the path file that
// defines the operations type `Ops` (VoiceLanesSse2.cpp, VoiceLanesAvx2.cpp).

#include "engine/dsp/LadderLanesKernel.h"
#include "engine/dsp/VcaLanesKernel.h"

#define KRM_VOICE_LANE_PATH(Ops)                                                                       \
    namespace ladder_lanes                                                                             \
    {                                                                                                  \
    void run##Ops (LadderLaneJob* const* jobs, int real) noexcept { runWide<Ops> (jobs, real); }       \
    }                                                                                                  \
    namespace vca_lanes                                                                                \
    {                                                                                                  \
    void run##Ops (VcaLaneJob* const* jobs, int real) noexcept { runWide<Ops> (jobs, real); }          \
    }
