// The BodShift module: the input at its connection's amount, shifted up
// (output 0), down (output 1) and a mix of the two (output 2).
#include "engine/dsp/BodShiftCore.h"
#include "engine/dsp/ModulePorts.h"
#include "engine/dsp/StateGuard.h"
#include "engine/runtime/ModuleRoutines.h"

namespace VELTRUM
{
namespace
{
// The last enumerator is the port count; it sizes the sums array in the process routine, so a new
// port goes before it.
enum BodShiftInput : int { kBodShiftAudio = 0, kBodShiftModulation = 1, kBodShiftDepth = 2, kBodShiftInputs = 3 };

// The header must stay the first member, because init and process reach this record by casting the
// ModuleHeader they are given.
struct BodShiftModule
{
    ModuleHeader header;
    Signal* outputs[3];
    BodShiftState shifter;
    guard::ResetNotice notice;
};
static_assert (moduleRecordFits<BodShiftModule> (kModuleBodShift), "the BodShift record fits its pool");
} // namespace

KRM_MODULE_INIT (BodShift)
{
    (void) values; (void) voiceIndex; (void) type; (void) globals;
    BodShiftModule& b = reinterpret_cast<BodShiftModule&> (module);
    initBodShiftState (b.shifter);
    b.notice = guard::ResetNotice();
}

KRM_MODULE_PROCESS (BodShift)
{
    BodShiftModule& b = reinterpret_cast<BodShiftModule&> (module);
    float* up = modules::audioOutput (module, 0);
    float* down = modules::audioOutput (module, 1);
    float* mix = modules::audioOutput (module, 2);
    // On this path the shifter's phase and all-pass memories are left alone, so a later connection
    // carries on from the old state.
    if (! modules::hasConnections (inputs) || inputs.count (kBodShiftAudio) <= 0
        || module.valueRecord == nullptr || module.globals == nullptr)
    {
        modules::writeZeros (up);
        modules::writeZeros (down);
        modules::writeZeros (mix);
        return;
    }

    const float gain = modules::firstAmount (inputs, kBodShiftAudio);
    const float* input = modules::audioInput (module, inputs, kBodShiftAudio);
    float x[32];
    for (int i = 0; i < 32; ++i)
        x[i] = gain * input[i];

    const ValueRecordRef values = moduleValues (module);
    // A depth connection alone also counts as modulation, with m at 0: ranges 0 to 4 then give the
    // base frequency, but held to the 5000 Hz limit.
    const bool modulated = inputs.count (kBodShiftModulation) > 0 || inputs.count (kBodShiftDepth) > 0;
    float m = 0.0f;
    if (inputs.count (kBodShiftModulation) > 0)
    {
        float sums[kBodShiftInputs][4] = {};
        sumModulationInputs (module, inputs, kBodShiftInputs, sums);
        // The depth is the amount of the depth input's connection; without one the
        // modulation acts in full.
        const float depth = inputs.count (kBodShiftDepth) > 0 ? modules::firstAmount (inputs, kBodShiftDepth) : 1.0f;
        // Only the first of the four sums is used, so the shift is constant over the block. A sum
        // of 0.5 at depth 0.5 gives m = 0.25, which in range 0 multiplies the base by 1024^0.25,
        // about 5.66.
        m = sums[kBodShiftModulation][0] * depth;
    }
    const float shift = bodShiftFrequency (values.getInt (kBodShiftRange), values.getFloat (kBodShiftFrequency), modulated, m);
    if (! processBodShiftBlock (b.shifter, x, shift, values.getFloat (kBodShiftMixture), module.globals->mSampleRate, up,
                                down, mix))
        guard::noticeReset (module, b.notice);
}

} // namespace VELTRUM
