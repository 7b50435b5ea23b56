#include "engine/dsp/SampleOscillator.h"

#include "engine/dsp/VoiceContext.h"
#include "engine/model/ModuleConverters.h"
#include "engine/model/ProgramLayout.h"
#include "engine/runtime/KernelGlobals.h"
#include "engine/runtime/ModuleRoutines.h"
#include "engine/runtime/Voices.h"
#include "tables/DspTables.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace VELTRUM
{
namespace
{
// Keeps recursive and interpolated values out of the denormal range.
constexpr float kDenormalGuard = 1e-25f;

float linear (float f, float y0, float y1) noexcept { return (1.0f - f) * y0 + f * y1; }
} // namespace

float interpolateSample (float f, float ym1, float y0, float y1, float y2) noexcept
{
    const float b = ym1, c = y0, d = y1, e = y2;
    const float p = c
                    + 0.5f * f
                          * ((d - b)
                             + f
                                   * ((b + d - 2.0f * c)
                                      + f
                                            * (3.0f * (b - e) + 9.0f * (d - c)
                                               + f * (5.0f * (e - b) + 15.0f * (c - d)
                                                      + f * (2.0f * (b - e) + 6.0f * (d - c))))));
    return (p + kDenormalGuard) - kDenormalGuard;
}

void clearSampleOutputs (float* out0, float* out1) noexcept
{
    if (out0 != nullptr)
        std::memset (out0, 0, sizeof (float) * SampleOscillatorCore::kBlock);
    if (out1 != nullptr)
        std::memset (out1, 0, sizeof (float) * SampleOscillatorCore::kBlock);
}

//==============================================================================
void SampleOscillatorCore::init (SampleServer* server, int drum, int velocity, int gridJ, int gridK, float* out0,
                                 float* out1) noexcept
{
    mClient.trigger = 0;
    mPendingTrigger = 0;
    mPitchStep = kMaxStep;
    mInterpolationMode = 1;
    mLastClampedStep = 0.0f;
    mClient.framesPerBlock = (float) SampleServer::kMaxFramesPerBlock;
    mClient.left = mClient.right = nullptr;
    mClient.drum = drum;
    mVelocity = velocity;
    mEntry = server != nullptr ? server->registerClient (&mClient) : -1;
    if (mEntry >= 0)
        server->selectLayers (mEntry, velocity, gridJ, gridK);
    clearSampleOutputs (out0, out1);
}

void SampleOscillatorCore::destroy (SampleServer* server) noexcept
{
    if (server != nullptr)
        server->unregisterClient (&mClient);
    mEntry = -1;
}

void SampleOscillatorCore::process (SampleServer* server, const SampleOscillatorInputs& in, float* out0,
                                    float* out1) noexcept
{
    // 1. No entry or nothing wired: silence.
    mClient.drum = in.drum;
    if (server == nullptr || mEntry < 0 || ! in.hasConnectionList)
    {
        clearSampleOutputs (out0, out1);
        return;
    }

    // 2. The trigger is 1 only in the block in which the gate opened.
    if (in.gateConnected)
    {
        mClient.trigger = mPendingTrigger;
        mPendingTrigger = 0;
        if (in.gateOpened)
            mClient.trigger = 1;
    }
    else
        mClient.trigger = 0;

    // 3. Pitch: the step through the source per output sample, held to two
    //    octaves either way.
    const float modulation = in.pitchConnected ? 24.0f * in.pitchModulation : 0.0f;
    const float d = semitoneRatio (-(modulation + in.pitchFactor));
    if (d != mLastClampedStep)
    {
        mPitchStep = std::clamp (d, kMinStep, kMaxStep);
        mLastClampedStep = mPitchStep;
    }
    mClient.framesPerBlock = (float) kBlock / mLastClampedStep;

    // 4. The step through the window per output sample.
    const float h = mClient.framesPerBlock / (float) kBlock;

    // 5. A dropped entry gets no fresh buffers; it must not read old ones.
    if (! server->holdsClient (mEntry, &mClient))
    {
        clearSampleOutputs (out0, out1);
        return;
    }
    bool finished = false;
    server->renderSampleBlock (mEntry, finished);
    if (finished || mClient.left == nullptr || mClient.right == nullptr)
    {
        clearSampleOutputs (out0, out1);
        return;
    }

    // 6. Resample the window to 32 samples, from where the server says this
    //    block's play position lies in it: the window runs in playing order,
    //    so the position's fraction counts forwards or backwards by direction
    //    (and a note that restarted in this block starts on its frame).
    float m = mClient.windowPhase;
    const float* left = mClient.left;
    const float* right = mClient.right;
    const float* single = out0 != nullptr ? left : right;
    float* singleOut = out0 != nullptr ? out0 : out1;
    const bool both = out0 != nullptr && out1 != nullptr;
    if (singleOut == nullptr)
        return;
    for (int i = 0; i < kBlock; ++i)
    {
        const int n = (int) m;
        const float f = m - (float) n;
        if (mInterpolationMode == 1)
        {
            if (both)
            {
                out0[i] = interpolateSample (f, left[n - 1], left[n], left[n + 1], left[n + 2]);
                out1[i] = interpolateSample (f, right[n - 1], right[n], right[n + 1], right[n + 2]);
            }
            else
                singleOut[i] = interpolateSample (f, single[n - 1], single[n], single[n + 1], single[n + 2]);
        }
        else if (mInterpolationMode == 0)
        {
            if (both)
            {
                out0[i] = linear (f, left[n], left[n + 1]);
                out1[i] = linear (f, right[n], right[n + 1]);
            }
            else
                singleOut[i] = linear (f, single[n], single[n + 1]);
        }
        m += h;
    }
}

//==============================================================================
// The module: a pool element of class 0 holding the header, the two audio
// ports and the core.
namespace
{
struct SampleOscillatorModule
{
    ModuleHeader header;
    Signal* outputs[2];
    SampleOscillatorCore core;
};
static_assert (moduleRecordFits<SampleOscillatorModule> (kModuleSampleOscillator), "fits a class-0 element");

// Ports 0-3 are read: the gate, the pitch modulation and the two inputs summed with it.
constexpr int kSummedInputs = 4;

SampleOscillatorModule& instance (ModuleHeader& module) noexcept
{
    return reinterpret_cast<SampleOscillatorModule&> (module);
}

SampleServer* serverOf (const ModuleHeader& module) noexcept
{
    return module.globals != nullptr ? module.globals->mSampleServer : nullptr;
}

int drumOf (ModuleHeader& module) noexcept
{
    return module.valueRecord != nullptr ? getRecordProgram (module.valueRecord->mHeader) - 1 : -1;
}

float* portValues (ModuleHeader& module, int port) noexcept
{
    Signal* s = getModuleOutput (module, port);
    return s != nullptr ? s->values : nullptr;
}

// The velocity of the note the module's voice plays (0 without a voice system).
int voiceNoteVelocity (const ModuleHeader& module) noexcept
{
    const auto* voices = module.globals != nullptr ? static_cast<const VoiceSystem*> (module.globals->mVoiceRecords[0])
                                                   : nullptr;
    return voices != nullptr ? voices->voices[module.voiceIndex() & 15].velocity() : 0;
}
} // namespace

KRM_MODULE_INIT (SampleOscillator)
{
    (void) values;
    (void) voiceIndex;
    (void) type;
    (void) globals;
    // A gate still held from the last note must open again for this one.
    module.packed &= ~ModuleHeader::kGateAnyBit;
    const bool hasValues = module.valueRecord != nullptr;
    const int j = hasValues ? moduleValues (module).getInt (kSampleOscGridJ) : 0;
    const int k = hasValues ? moduleValues (module).getInt (kSampleOscGridK) : 0;
    instance (module).core.init (hasValues ? serverOf (module) : nullptr, drumOf (module), voiceNoteVelocity (module), j,
                                 k, portValues (module, 0), portValues (module, 1));
}

KRM_MODULE_PROCESS (SampleOscillator)
{
    SampleOscillatorInputs in;
    in.drum = drumOf (module);
    in.hasConnectionList =
        module.valueRecord != nullptr && inputs.connections != nullptr && inputs.inputCounts != nullptr;
    if (in.hasConnectionList)
    {
        const int inputCount = std::min (kSummedInputs, slotInputCount (getRecordSlot (module.valueRecord->mHeader)));
        const int gates = inputCount > 0 ? inputs.count (0) : 0;
        in.gateConnected = gates > 0;
        if (in.gateConnected)
            in.gateOpened = detectGate (module, inputs.sources + inputs.first (0), gates) == 1;
        in.pitchConnected = inputCount > 1 && inputs.count (1) > 0;
        if (in.pitchConnected)
        {
            float sums[kSummedInputs][4] = {};
            sumModulationInputs (module, inputs, inputCount, sums);
            in.pitchModulation = sums[1][0];
        }
    }
    in.pitchFactor = module.valueRecord != nullptr ? moduleValues (module).getFloat (kSampleOscPitchFactor) : 0.0f;
    in.pitchFactor += masterTuning (module.globals).semitones(); // the master tune and transpose
    instance (module).core.process (serverOf (module), in, portValues (module, 0), portValues (module, 1));
}

KRM_MODULE_DESTROY (SampleOscillator)
{
    instance (module).core.destroy (serverOf (module));
}

} // namespace VELTRUM
