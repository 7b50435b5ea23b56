#include "engine/dsp/EffectModule.h"

#include "engine/dsp/Chorus.h"
#include "engine/dsp/Delay.h"
#include "engine/dsp/Reverb.h"

#include "engine/runtime/KRMCommandMessages.h"
#include "engine/runtime/KernelFault.h"
#include "engine/runtime/KernelGlobals.h"
#include "engine/runtime/KernelMessenger.h"

#include <cmath>
#include <type_traits>

namespace VELTRUM
{
namespace
{
// Byte 0 of a cleared record: no effect named.
constexpr int kNoEffectNamed = 0;

EffectModule& asEffect (ModuleHeader& module) noexcept { return reinterpret_cast<EffectModule&> (module); }

ModulePools* poolsOf (const ModuleHeader& module) noexcept
{
    return module.globals != nullptr ? static_cast<ModulePools*> (module.globals->mModulePools) : nullptr;
}

// A refused effect leaves the slot passing its input dry: say so to the GUI,
// so that the view does not show an effect that is not there.
void reportRefusedEffect (const ModuleHeader& module, int type, int code, int subCode) noexcept
{
    KernelFault::raise (code, subCode);
    if (module.globals == nullptr || module.globals->mKernel[0] == nullptr || module.valueRecord == nullptr)
        return;
    const ModuleRecordHeader& identity = module.valueRecord->mHeader;
    const int32_t payload[3] = { type, code, subCode };
    module.globals->mKernel[0]->postEvent (KernelCommand::makeHeader (KernelCommand::kProductCommand, kEffectRefusedNotice,
                                                                      getRecordProgram (identity), getRecordSlot (identity)),
                                           (int) sizeof (payload), payload);
}

// The hosted effect's record: the part of the Effect's record from value id 8 on.
ModuleValueRecord* hostedRecordOf (ModuleValueRecord* effectRecord) noexcept
{
    return reinterpret_cast<ModuleValueRecord*> (&effectRecord->mValues[kHostedEffectRecordId - 4]);
}
} // namespace

ModuleHeader* hostedEffectModule (ModuleHeader& effectModule) noexcept
{
    return asEffect (effectModule).hostedEffect;
}

KRM_MODULE_DESTROY (EffectModule)
{
    EffectModule& slot = asEffect (module);
    ModuleHeader* hosted = slot.hostedEffect;
    ModulePools* pools = poolsOf (module);
    if (hosted != nullptr && pools != nullptr)
    {
        // The slot's own signals must outlive the instance: hand it the silent signal.
        if (Signal** ports = getModuleOutputs (*hosted))
            ports[0] = ports[1] = &pools->silentSignal;
        if (getModulePoolClass (getModuleType (*hosted)) >= kModulePoolCount)
            KernelFault::raise (kFaultEffectPool, kFaultEffectClass);
        else
        {
            destroyModule (*hosted, *pools, *module.globals->mSignalPools);
            releaseModule (*pools, hosted);
        }
    }
    slot.hostedEffect = nullptr;
    slot.effectType = -1;
}

KRM_MODULE_INIT (EffectModule)
{
    (void) voiceIndex;
    (void) type;
    EffectModule& slot = asEffect (module);
    if (values == nullptr || globals == nullptr)
        return;

    const int hostedType = effectRecordType (ValueRecordRef (*values));
    if (hostedType == kNoEffectNamed || hostedType == (kModuleOut & 0xFF))
    {
        // A record that names no effect yet (its data has not arrived): the slot
        // is empty and passes its input through. Not a fault.
        if (slot.hostedEffect != nullptr)
            destroyEffectModule (module);
        slot.effectType = -1;
        return;
    }
    if (getModulePoolClass (hostedType) >= kModulePoolCount)
    {
        reportRefusedEffect (module, hostedType, kFaultEffectPool, kFaultEffectClass);
        return;
    }
    if (slot.hostedEffect != nullptr)
        destroyEffectModule (module);

    ModulePools* pools = poolsOf (module);
    ModuleHeader* instance = pools != nullptr ? allocateModuleOfType (*pools, hostedType) : nullptr;
    if (instance == nullptr)
    {
        // The slot stays empty and passes its input through.
        reportRefusedEffect (module, hostedType, kFaultEffectPool, kFaultEffectPoolEmpty);
        return;
    }

    slot.effectType = hostedType;
    slot.hostedEffect = instance;
    // The effect writes straight into the slot's outputs.
    if (Signal** ports = getModuleOutputs (*instance))
    {
        ports[0] = slot.outputs[0];
        ports[1] = slot.outputs[1];
    }
    // In the place of the voice index the hosted effect gets its program number.
    const int program = getRecordProgram (values->mHeader);
    initModuleByType (*instance, hostedType, hostedRecordOf (values), program, globals);
    slot.wetLevel = 0.0f; // every new effect fades in from dry
    // A slot that starts bypassed has nothing to fade out.
    slot.bypassStage = effectRecordBypassed (ValueRecordRef (*values)) ? kEffectStopped : kEffectRunning;
    slot.bypassStep = 0.0f;
}

void processHostedEffect (ModuleHeader& effect, const EffectInputs& inputs, const EffectInputGains& gains,
                          int32_t passThrough) noexcept
{
#define KRM_HOSTED(id, Name)                                  \
    case id:                                                  \
        process##Name (effect, inputs, gains, passThrough);   \
        break;
    switch (getModuleType (effect))
    {
        KRM_HOSTED (kModuleReverb2, Reverb2)
        KRM_HOSTED (kModuleBypass, Bypass)
        KRM_HOSTED (kModuleBitCrusher, BitCrusher)
        KRM_HOSTED (kModuleChorus, Chorus)
        KRM_HOSTED (kModuleDelay, Delay)
        KRM_HOSTED (kModuleReverb, Reverb)
        KRM_HOSTED (kModulePlateReverb, PlateReverb)
        KRM_HOSTED (kModuleDistortion, Distortion)
        KRM_HOSTED (kModuleParamEQ, ParamEQ)
        KRM_HOSTED (kModuleAnalogDualPhaser, AnalogDualPhaser)
        KRM_HOSTED (kModuleCompressor, Compressor)
        KRM_HOSTED (kModuleMDADegrade, MDADegrade)
        KRM_HOSTED (kModuleMDAFlanger, MDAFlanger)
        KRM_HOSTED (kModuleMDARoundPanner, MDARoundPanner)
        KRM_HOSTED (kModuleMDASubBass, MDASubBass)
        KRM_HOSTED (kModuleMDALimiter, MDALimiter)
        default:
            break;
    }
#undef KRM_HOSTED
}

void runEffectAsModule (ModuleHeader& effect, const ModuleInputs& inputs) noexcept
{
    Signal* left = getModuleOutput (effect, 0);
    Signal* right = getModuleOutput (effect, 1);
    if (getModuleType (effect) == kModuleAnalogDualPhaser && (left == nullptr || right == nullptr))
    {
        KernelFault::raise (kFaultPhaserOutput, kFaultPhaserOutputSub);
        return;
    }
    if (inputs.inputCounts == nullptr)
    {
        if (left != nullptr) fillSignal (*left, 0.0f);
        if (right != nullptr) fillSignal (*right, 0.0f);
        return;
    }
    // The zero buffer of the kernel's pools stands in for an unconnected input.
    const ModulePools* pools = poolsOf (effect);
    const float* silent = pools != nullptr ? pools->silentSignal.values : nullptr;
    const float* buffers[2] = { silent, silent };
    float gains[2] = { 0.0f, 0.0f };
    for (int k = 0; k < 2; ++k)
    {
        if (inputs.count (k) < 1 || inputs.sources == nullptr)
            continue;
        const int first = inputs.first (k);
        const Signal* source = inputs.sources[first];
        // Only an audio-rate source has a block of samples to read.
        if (source == nullptr || source->rateCode() != Signal::kRateAudio)
            continue;
        buffers[k] = source->values;
        gains[k] = inputs.connections != nullptr ? inputs.connections[first].getAmount() : 1.0f;
    }
    if (buffers[0] == nullptr || buffers[1] == nullptr)
        return;
    processHostedEffect (effect, { buffers[0], buffers[1] }, { gains[0], gains[1] }, 0);
}

namespace
{
// The slot's effect afresh, as when its type was chosen: a new instance with
// empty lines, faded in from dry.
void restartHostedEffect (ModuleHeader& effectModule) noexcept
{
    if (effectModule.valueRecord != nullptr && effectModule.globals != nullptr)
        initEffectModule (effectModule, effectModule.valueRecord, effectModule.voiceIndex(), kModuleEffect,
                          effectModule.globals);
}

float bypassFadeBlocks (const KernelGlobals* globals) noexcept
{
    const float rate = globals != nullptr && globals->mSampleRate > 0.0f ? globals->mSampleRate : 44100.0f;
    const float blocks = std::round (kEffectBypassFadeSeconds * rate / (float) kEffectBlockSize);
    return blocks > 1.0f ? blocks : 1.0f;
}
} // namespace

void processEffectModule (ModuleHeader& effectModule, const EffectInputs& inputs, const EffectInputGains& gains,
                          int32_t passThrough, bool bypassAll) noexcept
{
    EffectModule& slot = asEffect (effectModule);
    Signal* left = slot.outputs[0];
    Signal* right = slot.outputs[1];
    if (left == nullptr || right == nullptr || inputs.left == nullptr || inputs.right == nullptr)
        return;
    if (slot.hostedEffect == nullptr)
    {
        effectframe::passThrough (inputs, left->values, right->values);
        return;
    }

    const ValueRecordRef values = moduleValues (effectModule);
    if (effectRecordBypassed (values) || bypassAll)
    {
        if (slot.bypassStage == kEffectStopped || ! (slot.wetLevel > 0.0f))
        {
            slot.bypassStage = kEffectStopped;
            effectframe::passThrough (inputs, left->values, right->values);
            return;
        }
        // The tail is not cut: the wet level falls to 0 over a few milliseconds
        // while the effect goes on, then the effect stops.
        if (slot.bypassStage == kEffectRunning)
        {
            slot.bypassStage = kEffectFadingOut;
            slot.bypassStep = slot.wetLevel / bypassFadeBlocks (effectModule.globals);
        }
        processHostedEffect (*slot.hostedEffect, inputs, gains, passThrough);
        const float to = slot.wetLevel - slot.bypassStep > 0.0f ? slot.wetLevel - slot.bypassStep : 0.0f;
        effectframe::crossfadeRamp (slot.wetLevel, to, inputs, left->values, right->values);
        slot.wetLevel = to;
        if (to <= 0.0f)
            slot.bypassStage = kEffectStopped;
        return;
    }

    // Back from a bypass that stopped the effect: what it held is stale, so it
    // starts afresh and fades in from dry (the first block is still the input).
    if (slot.bypassStage == kEffectStopped)
    {
        restartHostedEffect (effectModule);
        if (slot.hostedEffect == nullptr)
        {
            effectframe::passThrough (inputs, left->values, right->values);
            return;
        }
        if (Signal** ports = getModuleOutputs (*slot.hostedEffect))
        {
            ports[0] = left;
            ports[1] = right;
        }
    }
    slot.bypassStage = kEffectRunning;

    processHostedEffect (*slot.hostedEffect, inputs, gains, passThrough);
    slot.wetLevel = effectframe::smoothLevel (slot.wetLevel, values.getFloat (kEffectDryWet));
    effectframe::crossfade (slot.wetLevel, inputs, left->values, right->values);
}

namespace
{
// A signal whose values are a buffer the caller owns, for the length of one call.
struct BufferSignal : Signal
{
    explicit BufferSignal (float* buffer) noexcept : Signal (buffer, kRateAudio) {}
};
} // namespace

void processEffectModule (ModuleHeader& effectModule, const float* const (&inputs)[2], float* const (&outputs)[2],
                          bool bypassAll) noexcept
{
    EffectModule& slot = asEffect (effectModule);
    BufferSignal left (outputs[0]), right (outputs[1]);
    Signal* const kept[2] = { slot.outputs[0], slot.outputs[1] };
    auto pointPorts = [&slot] (Signal* l, Signal* r) {
        if (Signal** ports = slot.hostedEffect != nullptr ? getModuleOutputs (*slot.hostedEffect) : nullptr)
        {
            ports[0] = l;
            ports[1] = r;
        }
    };

    slot.outputs[0] = &left;
    slot.outputs[1] = &right;
    pointPorts (&left, &right);
    processEffectModule (effectModule, EffectInputs { inputs[0], inputs[1] }, EffectInputGains {}, 0, bypassAll);

    // The slot's own signals again (on the instance it hosts now, which a
    // restart may have replaced), so that no port is left on this call's buffers.
    slot.outputs[0] = kept[0];
    slot.outputs[1] = kept[1];
    pointPorts (kept[0], kept[1]);
}

DelayLineDemand delayLineDemandOf (int type) noexcept
{
    DelayLineDemand d;
    switch (type)
    {
        case kModuleChorus: d.shortLines = chorus::kVoices; break;
        case kModuleDelay: d.longLines = (int) std::extent<decltype (DelayModule::lines)>::value; break;
        case kModuleReverb: d.longLines = reverbfx::kStages; break;
        default: break;
    }
    return d;
}

} // namespace VELTRUM
