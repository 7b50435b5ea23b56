// The KarplusStrong module: a string on a fixed slice of the kernel's scratch
// buffer, excited by input 0, its pitch and damping modulated by inputs 1 and 2.
#include "engine/dsp/KarplusStrongCore.h"
#include "engine/dsp/ModulePorts.h"
#include "engine/dsp/VoiceContext.h"
#include "engine/model/ProgramLayout.h"
#include "engine/runtime/ModuleRoutines.h"

namespace VELTRUM
{
namespace
{
enum KarplusStrongInput : int { kKarplusExcitation = 0, kKarplusPitch = 1, kKarplusDampingInput = 2, kKarplusInputs = 3 };

// The scratch buffer holds one ring for each of the two string slots of each voice.
constexpr int kKarplusFirstSlot = 42;
constexpr int kKarplusSlotsPerVoice = 2;
constexpr int kKarplusVoices = 16;
constexpr int kKarplusRings = kKarplusSlotsPerVoice * kKarplusVoices;
static_assert (kKarplusRings * DelayRing::kSize <= AlignedBuffer::kFloats, "the strings' rings fit the scratch buffer");

struct KarplusStrongModule
{
    ModuleHeader header;
    Signal* outputs[1];
    KarplusStrongState string;
};
static_assert (moduleRecordFits<KarplusStrongModule> (kModuleKarplusStrong), "the KarplusStrong record fits its pool");

/** The string's ring: slice (slot - 42) + 2 x voice of the scratch buffer, null when the
    slot or voice has none or the buffer is missing. */
float* ringOf (const ModuleHeader& module, const ModuleValueRecord* values) noexcept
{
    if (values == nullptr || module.globals == nullptr)
        return nullptr;
    const AlignedBuffer& scratch = module.globals->mScratch;
    const int slot = getRecordSlot (values->mHeader);
    const int ring = (slot - kKarplusFirstSlot) + kKarplusSlotsPerVoice * module.voiceIndex();
    if (scratch.data == nullptr || scratch.size < AlignedBuffer::kFloats || slot < kKarplusFirstSlot
        || slot >= kKarplusFirstSlot + kKarplusSlotsPerVoice || ring < 0 || ring >= kKarplusRings)
        return nullptr;
    return scratch.data + (size_t) ring * DelayRing::kSize;
}
} // namespace

KRM_MODULE_INIT (KarplusStrong)
{
    (void) voiceIndex; (void) type; (void) globals;
    initKarplusStrongState (reinterpret_cast<KarplusStrongModule&> (module).string, ringOf (module, values));
}

KRM_MODULE_PROCESS (KarplusStrong)
{
    KarplusStrongModule& k = reinterpret_cast<KarplusStrongModule&> (module);
    float* out = modules::audioOutput (module, 0);
    if (! modules::hasConnections (inputs) || inputs.count (kKarplusExcitation) <= 0
        || module.valueRecord == nullptr || module.globals == nullptr)
    {
        modules::writeZeros (out);
        return;
    }
    float sums[kKarplusInputs][4] = {};
    sumModulationInputs (module, inputs, kKarplusInputs, sums);
    // The master tuning moves the string as the pitch input does (192 semitones per 1.0).
    const float pitch = sums[kKarplusPitch][0] + masterTuning (module.globals).semitones() / 192.0f;
    processKarplusStrongBlock (k.string, KarplusStrongSettings::fromRecord (moduleValues (module)),
                               module.globals->mSampleRate, pitch, sums[kKarplusDampingInput][0],
                               modules::audioInput (module, inputs, kKarplusExcitation), out);
}

KRM_MODULE_DESTROY (KarplusStrong)
{
    clearDelayRing (reinterpret_cast<KarplusStrongModule&> (module).string.mRing);
}

} // namespace VELTRUM
