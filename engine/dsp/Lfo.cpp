// The Lfo module: gate restarts, summed amplitude/rate/width inputs, the LFO
// core once per block, and a report of its output to the editor every
// `message_rate` blocks while messaging is on.
#include "engine/dsp/LfoCore.h"
#include "engine/dsp/ModulePorts.h"
#include "engine/runtime/KRMCommandMessages.h"
#include "engine/runtime/KernelMessenger.h"
#include "engine/runtime/ModuleRoutines.h"
#include "engine/runtime/Program.h"
#include "platform/Platform.h"

namespace VELTRUM
{
namespace
{
enum LfoInput : int { kLfoGate = 0, kLfoAmplitude = 1, kLfoRateModulation = 2, kLfoWidthModulation = 3, kLfoInputs = 4 };

constexpr uint32_t kLfoMessageHeader = 0x800602B6u;
constexpr int kLfoMessageBytes = 40;             // ten words
constexpr int kMessageCounterShift = 8;          // the counter lives in bits 8-31 of the flags word
constexpr uint32_t kLegatoBit = 1u << 26;        // in the packed word, read by the voice code

struct LfoModule
{
    ModuleHeader header;
    Signal* outputs[1];
    LfoCoreState core;
    bool running;
};
static_assert (moduleRecordFits<LfoModule> (kModuleLfo), "the Lfo record fits its pool");

LfoModule& lfoOf (ModuleHeader& module) noexcept { return reinterpret_cast<LfoModule&> (module); }

/** True when the module's drum program plays mono legato (mode word bit 10 with a play
    mode other than 0 and 1): the voice code then keeps a running LFO across notes. */
bool programAllowsLegato (const ModuleHeader& module) noexcept
{
    if (module.globals == nullptr || module.globals->mDrumProgramTable == nullptr || module.valueRecord == nullptr)
        return false;
    const int program = getRecordProgram (module.valueRecord->mHeader); // 1-16 for the drums
    if (program < 1 || program > kDrumProgramCount)
        return false;
    auto* const* table = static_cast<KernelProgramInterface* const*> (module.globals->mDrumProgramTable);
    const auto* drum = dynamic_cast<const Program*> (table[program - 1]);
    return drum != nullptr && drum->isMonoLegato();
}

void reportOutput (ModuleHeader& module, float lastOutput) noexcept
{
    ValueRecordRef values = moduleValues (module);
    const uint32_t counter = (module.flags >> kMessageCounterShift) + 1u;
    const int32_t messageRate = (int32_t) values.getInt (kLfoMessageWords) >> 16;
    module.flags = (module.flags & 0xFFu) | (counter << kMessageCounterShift);
    if (values.getInt (kLfoEnableMessaging) == 0 || (int64_t) counter <= (int64_t) messageRate)
        return;
    module.flags &= 0xFFu;
    KernelMessenger* kernel = module.globals != nullptr ? module.globals->mKernel[0] : nullptr;
    int32_t* slot = kernel != nullptr ? kernel->allocateEvent (kLfoMessageBytes) : nullptr;
    if (slot == nullptr)
        return; // no free event slot in this block: the report is skipped
    const ModuleRecordHeader id = values.header();
    slot[KernelCommand::kLengthWord] = kLfoMessageBytes;
    slot[KernelCommand::kHeaderWord] = (int32_t) kLfoMessageHeader;
    slot[KernelCommand::kFirstPayloadWord] = (int32_t) (((uint32_t) getRecordInstance (id) << 24)
                                                        | ((uint32_t) kModuleLfo << 16)
                                                        | ((uint32_t) getRecordSection (id) << 8)
                                                        | (uint32_t) getRecordProgram (id));
    slot[KernelCommand::kFirstPayloadWord + 1] = (int32_t) (lastOutput * 16256.0f);
}
} // namespace

KRM_MODULE_INIT (Lfo)
{
    (void) values; (void) voiceIndex; (void) type; (void) globals;
    LfoModule& lfo = lfoOf (module);
    lfo.running = false;
    initLfoCore (lfo.core, platform::randomSeed());
    module.flags &= 0xFFu;
}

KRM_MODULE_PROCESS (Lfo)
{
    LfoModule& lfo = lfoOf (module);
    if (module.valueRecord == nullptr || module.globals == nullptr)
    {
        silenceModuleOutputs (module);
        return;
    }
    const bool connected = modules::hasConnections (inputs);
    if (connected && inputs.count (kLfoGate) > 0)
    {
        if (programAllowsLegato (module) && lfo.running)
            module.packed |= kLegatoBit;
        else
            module.packed &= ~kLegatoBit;
        const int gate = detectGate (module, inputs.sources + inputs.first (kLfoGate), inputs.count (kLfoGate));
        if (gate == 1)
        {
            lfo.running = true;
            restartLfoCore (lfo.core);
        }
        else if (gate == 2)
        {
            lfo.running = false;
        }
    }

    float sums[kLfoInputs][4] = {};
    LfoInputs in;
    if (connected)
    {
        sumModulationInputs (module, inputs, kLfoInputs, sums, kLfoAmplitude); // no sum of the gate
        for (int k = 0; k < 3; ++k)
        {
            in.mConnected[k] = inputs.count (kLfoAmplitude + k) > 0;
            in.mValues[k] = sums[kLfoAmplitude + k][0];
        }
    }
    const float offset = in.mConnected[0] ? 0.5f * in.mValues[0] : 0.5f;

    const dsp::DspContext context { module.globals->mSampleRate, module.globals->mTempo };
    const float value = computeLfoValue (lfo.core, LfoSettings::fromRecord (moduleValues (module)), in, context);
    modules::writeControl (module, 0, value, offset);
    reportOutput (module, lfo.core.mLastOutput);
}

} // namespace VELTRUM
