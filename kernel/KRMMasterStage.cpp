#include "kernel/KRMMasterStage.h"

#include "engine/dsp/DualStereoFilter.h"
#include "engine/dsp/StereoFilter.h"
#include "engine/model/ProgramLayout.h"
#include "engine/runtime/ModuleRoutines.h"
#include "engine/runtime/StageClock.h"
#include "kernel/KRMLevelMeter.h"
#include "kernel/KRMSoftwareKernel.h"

#include <algorithm>
#include <cstring>

namespace VELTRUM
{
namespace
{
// Starting settings of every top filter: cutoff, resonance, ladder type.
constexpr float kFilterStartCutoff = 0.99f;
constexpr float kFilterStartResonance = 0.1f;
// The master filter's three control inputs.
constexpr float kMasterFilterControls[3] = { 0.0f, 0.0f, 1.0f };
// The KRMTopSpec record's values.
enum TopSpecValue : int
{
    kShuffleAmountValueId = 4, // 0..1
    kSoftClipValueId = 5
};

// Effect index of each top Effect slot 66-69: master 1, master 2, return 1, return 2.
inline int effectIndexOfSlot (int slot) noexcept { return slot - kSlotFirstTopEffect; }
inline bool isTopEffectSlot (int slot) noexcept { return slot >= kSlotFirstTopEffect && slot < kSlotFirstTopEffect + 4; }

void startFilterSettings (ValueRecordRef values, int first) noexcept
{
    values.setFloat (first, kFilterStartCutoff);
    values.setFloat (first + 1, kFilterStartResonance);
    values.setInt (first + 2, 0);
}

// One more connection reads the route signal.
void addReader (Signal& s) noexcept
{
    s.flags = (s.flags & ~Signal::kRefCountMask) | ((s.flags + 1) & Signal::kRefCountMask);
}

// The hosted type a stored Effect block names (its effect block starts at word 10).
int blockEffectType (const int16_t* block, int capacityWords) noexcept
{
    return capacityWords > 11 ? getModuleBlockType (block + 10) : -1;
}
} // namespace

KRMMasterStage::KRMMasterStage (KRMSoftwareKernel& kernel)
    : mKernel (kernel), mSlicer (std::make_unique<BeatRepeaterModule>())
{
    mSlicerCapture.attach (*mSlicer);
    mSeenImage.assign ((size_t) KRMSoftwareKernel::topImageWords(), 0);
    std::memset (mDualFilters, 0, sizeof (mDualFilters));
    std::memset (&mMasterFilter, 0, sizeof (mMasterFilter));
    std::memset (mMixers, 0, sizeof (mMixers));
    std::memset (mEffects, 0, sizeof (mEffects));
}

//==============================================================================
void KRMSoftwareKernel::setupTopProgram() { mMasterStage.setup(); }

void KRMMasterStage::setup() noexcept
{
    KernelGlobals* globals = &mKernel.globals();
    ModulePools& pools = mKernel.modulePools();
    for (auto& s : mA) fillSignal (s, 0.0f);
    for (auto& s : mB) fillSignal (s, 0.0f);
    for (auto& s : mC) fillSignal (s, 0.0f);
    for (auto& s : mD) fillSignal (s, 0.0f);

    // 1. The drum filters, both halves starting open.
    for (int k = 0; k < kDualFilters; ++k)
    {
        const int slot = kSlotFirstDualStereoFilter + k;
        ModuleHeader& m = mDualFilters[k].module();
        resetModuleOutputs (m, kModuleDualStereoFilter, &pools.zeroSignal);
        record (slot) = {};
        initModuleInstanceRecord (record (slot).mHeader, 0, slot, globals);
        startFilterSettings (ValueRecordRef (record (slot)), kDualFilterFirstA);
        startFilterSettings (ValueRecordRef (record (slot)), kDualFilterFirstB);
        initModuleByType (m, kModuleDualStereoFilter, &record (slot), 0, globals);
    }

    // 2. The mixers: main, send 1, send 2, writing B0-B5.
    for (int a = 0; a < kMixers; ++a)
    {
        const int slot = kSlotFirstMixer20 + a;
        ModuleHeader& m = mMixers[a].header;
        resetModuleOutputs (m, kModuleMixer20, &pools.zeroSignal);
        record (slot) = {};
        initModuleInstanceRecord (record (slot).mHeader, 0, slot, globals);
        for (int side = 0; side < 2; ++side)
        {
            addReader (mB[2 * a + side]);
            mMixers[a].outputs[side] = &mB[2 * a + side];
        }
        initModuleByType (m, kModuleMixer20, &record (slot), 0, globals);
    }

    // 3. The four effect slots, each hosting a Bypass with its switch on.
    for (int a = 0; a < kEffects; ++a)
    {
        const int slot = kSlotFirstTopEffect + a;
        // A second set-up gives the running instance back before starting afresh.
        if (mEffects[a].hostedEffect != nullptr)
            destroyEffectModule (mEffects[a].header);
        std::memset (&mEffects[a], 0, sizeof (mEffects[a]));
        mEffects[a].effectType = -1;
        ModuleHeader& m = mEffects[a].header;
        resetModuleOutputs (m, kModuleEffect, &pools.zeroSignal);
        ModuleValueRecord& r = record (slot);
        r = {};
        initModuleInstanceRecord (r.mHeader, 0, slot, globals);
        ValueRecordRef values (r);
        values.setBits (kEffectTypeAndSwitches, (uint32_t) kModuleBypass | (1u << 8) | (1u << 16));
        values.setFloat (kEffectDryWet, 0.0f);
        ValueRecordRef hosted = values.hosted (kHostedEffectRecordId);
        ModuleRecordHeader h {};
        h.mGlobals = globals;
        setRecordModuleType (h, kModuleBypass);
        setRecordInstance (h, getRecordInstance (r.mHeader));
        setRecordSection (h, kSectionHostedEffect);
        setRecordSlot (h, slot);
        setRecordProgram (h, 0);
        hosted.setHeader (h);
        mEffects[a].outputs[0] = mEffects[a].outputs[1] = &pools.silentSignal;
        initModuleByType (m, kModuleEffect, &r, 0, globals);
    }

    // 4. The master filter, writing C0 and C1.
    {
        ModuleHeader& m = mMasterFilter.module();
        resetModuleOutputs (m, kModuleStereoFilter, &pools.zeroSignal);
        ModuleValueRecord& r = record (kSlotMasterFilter);
        r = {};
        initModuleInstanceRecord (r.mHeader, 0, kSlotMasterFilter, globals);
        startFilterSettings (ValueRecordRef (r), kStereoFilterFrequency);
        // It starts out of the signal path, as its bypass parameter's default says.
        ValueRecordRef (r).setInt (kStereoFilterBypass, 1);
        if (Signal** ports = getModuleOutputs (m))
            for (int side = 0; side < 2; ++side)
            {
                addReader (mC[side]);
                ports[side] = &mC[side];
            }
        initModuleByType (m, kModuleStereoFilter, &r, 0, globals);
    }

    // 5. The slicer, writing D0 and D1. It starts bypassed until its block
    //    (or the slicer's parameters) say otherwise.
    {
        ModuleHeader& m = mSlicer->header;
        resetModuleOutputs (m, kModuleBeatRepeater, &pools.zeroSignal);
        ModuleValueRecord& r = record (kSlotBeatRepeater);
        r = {};
        initModuleInstanceRecord (r.mHeader, 0, kSlotBeatRepeater, globals);
        ValueRecordRef (r).setInt (kBeatRepeaterBypassValue, 1);
        if (Signal** ports = getModuleOutputs (m))
            for (int side = 0; side < 2; ++side)
            {
                addReader (mD[side]);
                ports[side] = &mD[side];
            }
        initModuleByType (m, kModuleBeatRepeater, &r, 0, globals);
    }

    // The other top records (levels, settings, top spec) start cleared.
    for (int slot : { kSlotGlobalKernelLevels, kSlotGlobalKernelSettings, kSlotKRMTopSpec })
    {
        record (slot) = {};
        initModuleInstanceRecord (record (slot).mHeader, 0, slot, globals);
    }
    std::fill (mSeenImage.begin(), mSeenImage.end(), (int16_t) 0);
    for (bool& arrived : mBlockArrived)
        arrived = false;
    mConvertedRate = globals->mSampleRate;
    mMeterTime = 0.0f;
    mReady = true;
}

int16_t* KRMMasterStage::seenBlock (int slot) noexcept
{
    int capacity = 0;
    const int offset = KRMSoftwareKernel::topBlockOffset (slot, capacity);
    return mSeenImage.data() + (offset >= 0 ? offset : 0);
}

//==============================================================================
void KRMMasterStage::refreshTopRecords() noexcept
{
    const float rate = mKernel.globals().mSampleRate;
    const ConverterGlobals converter = ConverterGlobals::forSampleRate (rate);
    // Some values depend on the rate: after a rate change every block that has
    // arrived is converted again (the others keep the values set up for them).
    const bool rateChanged = rate != mConvertedRate;
    mConvertedRate = rate;
    for (int slot = kFirstSlot; slot < kFirstSlot + kSlotCount; ++slot)
    {
        const int16_t* block = mKernel.getTopParameterBlock (slot);
        const int capacity = KRMSoftwareKernel::topBlockCapacity (slot);
        if (block == nullptr || capacity <= 0)
            continue;
        int16_t* seen = seenBlock (slot);
        const size_t bytes = sizeof (int16_t) * (size_t) capacity;
        bool& arrived = mBlockArrived[slot - kFirstSlot];
        if (std::memcmp (seen, block, bytes) != 0)
            arrived = true;
        else if (! (rateChanged && arrived))
            continue;
        std::memcpy (seen, block, bytes);

        if (isTopEffectSlot (slot))
        {
            const EffectModule& e = mEffects[effectIndexOfSlot (slot)];
            const int named = blockEffectType (block, capacity);
            loadModuleParameters (kModuleEffect, block, capacity, record (slot), converter);
            if (isHostedEffectType (named) && named != e.effectType)
                rebuildEffect (slot);
            continue;
        }
        loadModuleParameters (getSlotModuleType (slot), block, capacity, record (slot), converter);
    }
}

void KRMMasterStage::releaseEffect (int slot) noexcept
{
    if (isTopEffectSlot (slot))
        destroyEffectModule (mEffects[effectIndexOfSlot (slot)].header);
}

void KRMMasterStage::rebuildEffect (int slot) noexcept
{
    if (! isTopEffectSlot (slot))
        return;
    const int16_t* block = mKernel.getTopParameterBlock (slot);
    const int capacity = KRMSoftwareKernel::topBlockCapacity (slot);
    ModuleValueRecord& r = record (slot);
    if (block != nullptr)
    {
        loadModuleParameters (kModuleEffect, block, capacity, r,
                              ConverterGlobals::forSampleRate (mKernel.globals().mSampleRate));
        std::memcpy (seenBlock (slot), block, sizeof (int16_t) * (size_t) capacity);
        mBlockArrived[slot - kFirstSlot] = true;
    }
    initModuleByType (mEffects[effectIndexOfSlot (slot)].header, kModuleEffect, &r, 0, &mKernel.globals());
}

void KRMMasterStage::reinitialiseEffects() noexcept
{
    for (int a = 0; a < kEffects; ++a)
        initModuleByType (mEffects[a].header, kModuleEffect, &record (kSlotFirstTopEffect + a), 0, &mKernel.globals());
}

//==============================================================================
void KRMMasterStage::runDualStereoFilters (const float (*filterInputs)[4 * 32]) noexcept
{
    // All eight in one call, so that their ladders' lanes run in one loop.
    ModuleHeader* modules[kDualFilters];
    const float* inputs[kDualFilters];
    for (int k = 0; k < kDualFilters; ++k)
    {
        modules[k] = &mDualFilters[k].module();
        inputs[k] = filterInputs[k];
    }
    processDualStereoFilters (modules, inputs, kDualFilters);
}

const float* KRMMasterStage::filteredDrum (int drum, int side) noexcept
{
    if (drum < 0 || drum >= kDrums)
        return mKernel.silentBuffer();
    return dualStereoFilterOutput (mDualFilters[drum / 2].module(), 2 * (drum % 2) + (side & 1));
}

void KRMMasterStage::runEffect (int index, Signal& outLeft, Signal& outRight, const float* inLeft,
                                const float* inRight) noexcept
{
    // The routes are re-pointed every block: the slot's outputs and its effect's ports.
    EffectModule& e = mEffects[index];
    e.outputs[0] = &outLeft;
    e.outputs[1] = &outRight;
    if (e.hostedEffect != nullptr)
        if (Signal** ports = getModuleOutputs (*e.hostedEffect))
        {
            ports[0] = &outLeft;
            ports[1] = &outRight;
        }
    // The bypass of all effects bypasses the slot as its own switch does: the
    // effect fades out, the input passes on unchanged, and the effect starts
    // afresh when the bypass ends (slots 0-1 are the master effects, 2-3 the
    // returns, as the kernel counts them).
    processEffectModule (e.header, { inLeft, inRight }, EffectInputGains {}, 0, mKernel.isEffectBypassed (kDrums, index));
}

void KRMMasterStage::render (const Mixer20Input drums[kDrums]) noexcept
{
    // The meter event is reserved as the render thread reserves its events
    // (inside the kernel's render this only nests).
    const PluginSoftwareKernel::RenderThreadMark renderThread (mKernel.mRenderThread);
    const float* silent = mKernel.silentBuffer();
    Mixer20Input inputs[kMixer20Inputs];
    for (int i = 0; i < kMixer20Inputs; ++i)
        inputs[i] = i < kDrums ? drums[i] : Mixer20Input { silent, silent };

    // Sends, then the returns on them.
    processMixer20 (mMixers[1].header, inputs);
    processMixer20 (mMixers[2].header, inputs);
    runEffect (2, mA[4], mA[5], mB[2].values, mB[3].values);
    runEffect (3, mA[6], mA[7], mB[4].values, mB[5].values);

    // The main mix takes the returns on inputs 16 and 17.
    inputs[16] = { mA[4].values, mA[5].values };
    inputs[17] = { mA[6].values, mA[7].values };
    processMixer20 (mMixers[0].header, inputs);

    // Master effects in series.
    runEffect (0, mA[0], mA[1], mB[0].values, mB[1].values);
    runEffect (1, mA[2], mA[3], mA[0].values, mA[1].values);

    processBeatRepeater (*mSlicer, mA[2].values, mA[3].values, mD[0].values, mD[1].values);

    StereoFilter::Inputs masterIn;
    masterIn.left = mD[0].values;
    masterIn.right = mD[1].values;
    masterIn.cutoffModulation = kMasterFilterControls[0];
    masterIn.resonanceModulation = kMasterFilterControls[1];
    masterIn.level = kMasterFilterControls[2];
    processStereoFilter (mMasterFilter.module(), masterIn, mC[0].values, mC[1].values);

    sendLevelMeter();
}

void KRMMasterStage::sendLevelMeter() noexcept
{
    mMeterTime += mKernel.globals().mBlockDurationMs;
    if (mMeterTime < levelmeter::kPeriodMs)
        return;
    mMeterTime = 0.0f;
    int32_t* slot = mKernel.allocateEvent (levelmeter::kEventBytes);
    if (slot == nullptr)
        return; // this period's meter is dropped
    Mixer20State& main = mMixers[0].state;
    float peaks[levelmeter::kPeakValues];
    for (int i = 0; i < kMixer20Inputs; ++i)
    {
        peaks[2 * i] = main.inputPeaks[i][0];
        peaks[2 * i + 1] = main.inputPeaks[i][1];
    }
    peaks[40] = main.outputPeaks[0];
    peaks[41] = main.outputPeaks[1];
    main.peaksRead = 1;
    levelmeter::fillEvent (slot, peaks);
}

//==============================================================================
void KRMMasterStage::outputPair (int pair, const float*& left, const float*& right) noexcept
{
    if (pair >= 1 && pair <= 16)
    {
        left = mMixers[0].state.buses[pair][0];
        right = mMixers[0].state.buses[pair][1];
        return;
    }
    if (pair == 0 && mReady && mMasterFilter.module().isInitialised())
    {
        left = mC[0].values;
        right = mC[1].values;
        return;
    }
    left = right = mKernel.silentBuffer();
}

ModuleHeader* KRMMasterStage::topModule (int slot) noexcept
{
    if (slot >= kSlotFirstDualStereoFilter && slot < kSlotFirstDualStereoFilter + kDualFilters)
        return &mDualFilters[slot - kSlotFirstDualStereoFilter].module();
    if (slot >= kSlotFirstMixer20 && slot < kSlotFirstMixer20 + kMixers)
        return &mMixers[slot - kSlotFirstMixer20].header;
    if (isTopEffectSlot (slot))
        return &mEffects[effectIndexOfSlot (slot)].header;
    if (slot == kSlotMasterFilter)
        return &mMasterFilter.module();
    if (slot == kSlotBeatRepeater)
        return &mSlicer->header;
    return nullptr;
}

ModuleValueRecord* KRMMasterStage::topRecord (int slot) noexcept
{
    return slot >= kFirstSlot && slot < kFirstSlot + kSlotCount ? &record (slot) : nullptr;
}

float KRMMasterStage::masterVolume() const noexcept
{
    return ValueRecordRef (const_cast<ModuleValueRecord&> (mRecords[kSlotGlobalKernelLevels - kFirstSlot]))
        .getFloat (kMasterLevelValueId);
}

float KRMMasterStage::shuffleAmount() const noexcept
{
    return ValueRecordRef (const_cast<ModuleValueRecord&> (mRecords[kSlotKRMTopSpec - kFirstSlot]))
        .getFloat (kShuffleAmountValueId);
}

bool KRMMasterStage::softClip() const noexcept
{
    return ValueRecordRef (const_cast<ModuleValueRecord&> (mRecords[kSlotKRMTopSpec - kFirstSlot]))
               .getInt (kSoftClipValueId) != 0;
}

//==============================================================================
// The kernel's slots of the master stage.

void KRMSoftwareKernel::renderDualStereoFilters()
{
    StageTimer filterTimer (mGlobals.mStageClock, StageClock::kDrumFilters);
    mMasterStage.refreshTopRecords();
    mMasterStage.runDualStereoFilters (mFilterInputs);
    filterTimer.stop();
    const StageTimer insertTimer (mGlobals.mStageClock, StageClock::kInsertEffects);
    for (int i = 0; i < kDrumPrograms; ++i)
    {
        if (! mParser.isProgramLoaded (i) || ! mParser.isProgramEnabled (i))
            continue;
        // Pass 1, the drum's insert effects, reads the drum's two filtered
        // channels from the start of its output area.
        float* area = mProgramOutputs[i];
        std::memcpy (area, mMasterStage.filteredDrum (i, 0), sizeof (float) * kBlockSize);
        std::memcpy (area + kBlockSize, mMasterStage.filteredDrum (i, 1), sizeof (float) * kBlockSize);
        mPrograms[i].render (1, area, nullptr);
    }
}

void KRMSoftwareKernel::renderGlobalStage()
{
    // Each drum's stereo output after its inserts. A drum whose insert pass
    // did not run this block (not loaded or not enabled) is read as silence,
    // not as the last block it made.
    Mixer20Input drums[kDrumPrograms];
    for (int i = 0; i < kDrumPrograms; ++i)
    {
        if (mParser.isProgramLoaded (i) && mParser.isProgramEnabled (i))
            drums[i] = { mPrograms[i].effectSignal (2).values, mPrograms[i].effectSignal (3).values };
        else
            drums[i] = { silentBuffer(), silentBuffer() };
    }
    mMasterStage.render (drums);
}

void KRMSoftwareKernel::getOutputPair (int pair, const float*& left, const float*& right)
{
    mMasterStage.outputPair (pair, left, right);
}

void* KRMSoftwareKernel::getTopModule (int slot) { return mMasterStage.topModule (slot); }

} // namespace VELTRUM
