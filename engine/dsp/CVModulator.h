#pragma once
// The CVModulator module's value ids: a control source times a gain, plus an
// offset, with an optional amplitude modulation (engine/dsp/CVModulator.cpp).

namespace VELTRUM
{

enum CVModulatorValueId : int
{
    kCVModulatorGain = 4,     ///< 0 .. 1
    kCVModulatorDcOffset = 5, ///< 0 .. 1, 0.5 is no offset
    kCVModulatorAmOffset = 6  ///< 0 .. 1, 0.5 is no bias on the modulation
};

} // namespace VELTRUM
