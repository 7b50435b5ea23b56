#include "tables/DspConstants.h"

#include <cmath>

namespace VELTRUM
{
// Computed as the compressor computes its own levels, so that the floor compares
// equal with a level the detector can reach.
const float kCompressorLevelFloor = std::pow (10.0f, -7.0f);
} // namespace VELTRUM
