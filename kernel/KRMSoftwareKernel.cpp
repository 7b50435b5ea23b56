// The kernel object: creation, wiring, initialisation, the top program, the
// transport and the block render. The output stage, the metronome clicks, the
// pattern copier and the command target are in the KRMSoftwareKernel*.cpp
// files named for them; the product commands (83) in KRMKernelControl.cpp.
#include "kernel/KRMSoftwareKernel.h"

#include "engine/dsp/DspMath.h"

#include "engine/model/ProgramLayout.h"
#include "engine/samples/SampleServer.h"
#include "kernel/KRMDrumNotes.h"
#include "kernel/KRMParameterIds.h"
#include "platform/Platform.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace VELTRUM
{
using namespace KernelCommand;

//==============================================================================
namespace
{
std::mutex gResourcesLock;
juce::File gResourcesOverride;

// Parameter ids the block cycle reads and reports.
constexpr int kParamBank = KRMParameterIds::kBank;
constexpr int kParamPattern = KRMParameterIds::kPattern;
constexpr int kParamQueuedBank = KRMParameterIds::kQueuedBank;
constexpr int kParamQueuedPattern = KRMParameterIds::kQueuedPattern;
constexpr int kParamPlayPosition = KRMParameterIds::kPlayPosition;
constexpr int kParamSongMode = KRMParameterIds::kSongMode;
constexpr int kParamSongPosition = KRMParameterIds::kSongPosition;
constexpr int kParamPlayState = KRMParameterIds::kPlayState;
constexpr int kParamMetronome = 2532;
constexpr int kParamClip = 3142;
} // namespace

juce::File kernelResourcesFolder()
{
    std::lock_guard<std::mutex> lock (gResourcesLock);
    if (gResourcesOverride != juce::File())
        return gResourcesOverride;
    return platform::makerSettingsFolder().getChildFile ("Resources");
}

void setKernelResourcesFolder (const juce::File& folder)
{
    std::lock_guard<std::mutex> lock (gResourcesLock);
    gResourcesOverride = folder;
}

//==============================================================================
KRMSoftwareKernel* KRMSoftwareKernel::create()
{
    // The kernel object is 47 MB, most of it pools that the constructor sets up or
    // that stay unused until a program needs them: calloc's fresh pages are zero
    // already, where clearing them first would write every page.
    static_assert (alignof (KRMSoftwareKernel) <= alignof (std::max_align_t), "calloc keeps the kernel's alignment");
    void* block = std::calloc (1, sizeof (KRMSoftwareKernel));
    if (block == nullptr)
        return nullptr;

    KRMSoftwareKernel* kernel = nullptr;
    try
    {
        kernel = new (block) KRMSoftwareKernel();
    }
    catch (...)
    {
        std::free (block);
        return nullptr;
    }

    if (kernel->constructionFailed() || kernel->mPlayer == nullptr || kernel->mSampleServer == nullptr
        || kernel->mGlobals.mScratch.data == nullptr || ! kernel->mCopier.isThreadRunning())
    {
        destroy (kernel);
        return nullptr;
    }
    return kernel;
}

void KRMSoftwareKernel::destroy (KRMSoftwareKernel* kernel)
{
    if (kernel == nullptr)
        return;
    kernel->~KRMSoftwareKernel();
    std::free (kernel);
}

KRMSoftwareKernel::KRMSoftwareKernel()
{
    // The product's part: programs, globals, master state and clicks are
    // built by their member initialisers; the copier's thread starts here.
    mMasterGain = 1.0f;
    mLevelEnvelope = 0.0f;
    mGainReduction = 0.0f;
    mClipFlag = false;
    mStartPosition = -1.0;
    // The globals' shared scratch buffer; create() refuses a kernel without it.
    allocateAlignedBuffer (mGlobals.mScratch);
    mTopImage.assign ((size_t) topImageWords(), 0);
    mCopier.keepReady (&mLongBuffers);
    mCopier.startThread (juce::Thread::Priority::high);

    mSignalPools.reset();
    mPlayer.reset (new StepSequencerPlayer (mGlobals, *this));
    mSampleServer.reset (new SampleServer (mGlobals.mSampleRate));
    mParameterReader = nullptr;
    mPatternReader = nullptr;
}

KRMSoftwareKernel::~KRMSoftwareKernel()
{
    freeClickSounds();
    mPlayer.reset();
    if (mSampleServer != nullptr)
        mSampleServer->stopLoader();
    mSampleServer.reset();
    mCopier.stop();
}

//==============================================================================
// Wiring

void KRMSoftwareKernel::setParameterReader (ParameterReaderInterface* reader)
{
    mParameterReader = reader;
    if (mPlayer != nullptr)
        mPlayer->attachParameterHandler (reader);
}

void KRMSoftwareKernel::setPatternInfoReader (KRMPatternRecallInfoReader* reader)
{
    mPatternReader = reader;
    mCopier.commitPlayedPatterns (reader);
    if (mPlayer != nullptr)
        mPlayer->setPatternStore (reader);
}

void KRMSoftwareKernel::setSequencerPlayer (std::unique_ptr<StepSequencerPlayerInterface> player)
{
    if (player == nullptr)
        return;
    mPlayer = std::move (player);
    mPlayer->setPatternStore (mPatternReader);
    mPlayer->attachParameterHandler (mParameterReader);
}

float KRMSoftwareKernel::parameter (int id) const
{
    return mParameterReader != nullptr ? mParameterReader->getParameter (id) : 0.0f;
}

void KRMSoftwareKernel::reportParameter (int id, float value, bool notify, bool send, bool mirror, bool host, bool routing)
{
    if (mProcessor != nullptr)
        mProcessor->setParameterFromControl (id, value, notify, send, mirror, host, false, false, routing, false, false);
}

//==============================================================================
// Construction steps that need the virtual table, and initialisation

int KRMSoftwareKernel::setupProgramPointers()
{
    mProgramTable[0] = nullptr;
    Program* programs[kDrumPrograms];
    for (int i = 0; i < kDrumPrograms; ++i)
    {
        mProgramTable[i + 1] = &mPrograms[i];
        programs[i] = &mPrograms[i];
        mPrograms[i].attach (&mVoices, &mModulePools, &mSignalPools, this);
    }
    mVoices.attach (&mGlobals, &mModulePools, &mSignalPools, &mParser, programs);
    return 0;
}

void KRMSoftwareKernel::init()
{
    mGlobals.mSampleServer = mSampleServer.get();
    PluginSoftwareKernel::init();
    mMasterStage.prepareForRate (mGlobals.mSampleRate);
    // The mixers read the master level from the converted levels record.
    mGlobals.mLevelsRecord = mMasterStage.topRecord (kSlotGlobalKernelLevels);
    // The voices read the master tune and transpose from the converted settings.
    mGlobals.mSettingsRecord = mMasterStage.topRecord (kSlotGlobalKernelSettings);

    // Every module parameter block starts cleared: drum slots 0-54 and the
    // top program's 55-75.
    for (int i = 0; i < kDrumPrograms; ++i)
    {
        auto& image = mPrograms[i].parameterImage();
        std::memset (image.mWords, 0, sizeof (image.mWords));
    }
    std::fill (mTopImage.begin(), mTopImage.end(), (int16_t) 0);

    mParser.reset();
    for (int j = 0; j < kDrumPrograms; ++j)
    {
        // Each drum answers to its own note (60 + drum) on MIDI channel 1.
        mKeyLow[j] = drumnotes::noteOfDrum (j);
        mKeyHigh[j] = drumnotes::noteOfDrum (j);
        mPrograms[j].setFlagWord (0);
    }

    loadClickSounds();
}

void KRMSoftwareKernel::setSampleRate (double rate)
{
    finishInit(); // the state reloaded below finds the effect memory in
    // Compared with the rate last asked for, not the rate the globals play:
    // a refused rate (8000 plays as 22050) would differ every time.
    const bool changed = rate != mRequestedRate;
    mRequestedRate = rate;
    if (changed && mProcessor != nullptr)
        mProcessor->reloadState();
    PluginSoftwareKernel::setSampleRate (rate);
    mMasterStage.prepareForRate (mGlobals.mSampleRate);
    if (mSampleServer != nullptr)
        mSampleServer->setEngineRate (mGlobals.mSampleRate);
    const OutputGlides reference;
    const float played = mGlobals.mSampleRate;
    mOutputGlides.masterGain = shareAtRate (reference.masterGain, played);
    mOutputGlides.levelRise = shareAtRate (reference.levelRise, played);
    mOutputGlides.levelFallSoft = shareAtRate (reference.levelFallSoft, played);
    mOutputGlides.levelFallHard = shareAtRate (reference.levelFallHard, played);
    mOutputGlides.reductionDown = shareAtRate (reference.reductionDown, played);
    mOutputGlides.reductionUp = shareAtRate (reference.reductionUp, played);
}

void KRMSoftwareKernel::clearSamples (int program, bool, int)
{
    // 1-16 clears one drum's sample registrations, 0 all of them.
    if (mSampleServer != nullptr)
        mSampleServer->clearSampleSlots (program);
    if (program == 0)
        updateLoopDivide ((int) parameter (kParamBank), (int) parameter (kParamPattern), true);
}

void KRMSoftwareKernel::setParameterThroughProcessor (int id, float value, bool notify, bool mirror,
                                                      bool hostReport, bool handedOn, bool reportable)
{
    if (mProcessor != nullptr)
        mProcessor->setParameterFromControl (id, value, notify, true, mirror, hostReport, true, false, true,
                                             handedOn, reportable);
}

//==============================================================================
// Top program

namespace
{
// The top program's regions in one record, in this order: GlobalKernelLevels,
// GlobalKernelSettings, three Mixer20, four Effect, StereoFilter,
// BeatRepeater, KRMTopSpec, eight DualStereoFilter. Each region is as large as
// the engine's capacity for its slot's module type.
struct TopImageLayout
{
    int offset[kProgramSlotCount];
    int capacity[kProgramSlotCount];
    int totalWords = 0;
};

TopImageLayout makeTopImageLayout() noexcept
{
    TopImageLayout layout;
    for (int slot = 0; slot < kProgramSlotCount; ++slot)
    {
        layout.offset[slot] = -1;
        layout.capacity[slot] = 0;
    }
    const int order[] = { kSlotGlobalKernelLevels, kSlotGlobalKernelSettings,
                          kSlotFirstMixer20, kSlotFirstMixer20 + 1, kSlotFirstMixer20 + 2,
                          kSlotFirstTopEffect, kSlotFirstTopEffect + 1, kSlotFirstTopEffect + 2, kSlotFirstTopEffect + 3,
                          kSlotMasterFilter, kSlotBeatRepeater, kSlotKRMTopSpec,
                          kSlotFirstDualStereoFilter, kSlotFirstDualStereoFilter + 1, kSlotFirstDualStereoFilter + 2,
                          kSlotFirstDualStereoFilter + 3, kSlotFirstDualStereoFilter + 4, kSlotFirstDualStereoFilter + 5,
                          kSlotFirstDualStereoFilter + 6, kSlotFirstDualStereoFilter + 7 };
    for (int slot : order)
    {
        const int capacity = moduleParameterBlockCapacity (getSlotModuleType (slot));
        if (capacity <= 0)
            continue;
        layout.offset[slot] = layout.totalWords;
        layout.capacity[slot] = capacity;
        layout.totalWords += capacity;
    }
    return layout;
}

const TopImageLayout& topImageLayout() noexcept
{
    static const TopImageLayout layout = makeTopImageLayout();
    return layout;
}
} // namespace

int KRMSoftwareKernel::topBlockOffset (int slot, int& capacityWords) noexcept
{
    capacityWords = 0;
    if (slot < kFirstTopSectionSlot || slot >= kProgramSlotCount)
        return -1;
    const auto& layout = topImageLayout();
    capacityWords = layout.capacity[slot];
    return layout.offset[slot];
}

int KRMSoftwareKernel::topImageWords() noexcept { return topImageLayout().totalWords; }

int KRMSoftwareKernel::topBlockCapacity (int slot) noexcept
{
    int capacity = 0;
    return topBlockOffset (slot, capacity) >= 0 ? capacity : 0;
}

int16_t* KRMSoftwareKernel::getTopParameterBlock (int slot)
{
    int capacity = 0;
    const int offset = topBlockOffset (slot, capacity);
    return offset >= 0 ? mTopImage.data() + offset : nullptr;
}

//==============================================================================
// Transport

void KRMSoftwareKernel::play (double position)
{
    mStartPosition = position;
    reportParameter (kParamPlayState, 1.0f, true, true, true, false, false);
}

void KRMSoftwareKernel::stop (bool full)
{
    reportParameter (kParamPlayState, full ? 0.0f : 2.0f, true, true, true, false, false);
}

void KRMSoftwareKernel::syncPosition (double position)
{
    mPlayer->syncPosition (position, 0.0);
}

void KRMSoftwareKernel::syncPosition (double position, double beatsToNextBlock)
{
    mPlayer->syncPosition (position, beatsToNextBlock);
}

//==============================================================================
// Block render

int KRMSoftwareKernel::render (int word, void* pointer, int channelCount, float* outputs, int sampleCount)
{
    const RenderThreadMark renderThread (mRenderThread);
    const int samples = std::clamp (sampleCount, 0, kBlockSize);

    // 1. Until the processor has handed over both readers the block is
    //    silent on every channel and nothing else moves.
    if (mParameterReader == nullptr || mPatternReader == nullptr)
    {
        if (outputs != nullptr)
            for (int c = 0; c < channelCount; ++c)
                std::memset (outputs + (size_t) c * kBlockSize, 0, sizeof (float) * (size_t) samples);
        return 0;
    }

    // 2. Controller mode step.
    if (mGlobals.mModeManager != nullptr)
        mGlobals.mModeManager->update();

    // 3-4. Player advance and its reports.
    mPlayer->advanceBlock (mClockBeat, mClockHold, mProcessorBlockCount);
    mClockBeat = mClockHold = false;

    int stepValue = 0, playPosition = 0, patternChanged = 0;
    const bool stepDue = mPlayer->queryStepReport (stepValue, playPosition, patternChanged);
    int subBeat = 0;
    const bool beat = mPlayer->beatTick (subBeat);

    // 5. Beat: controller beat flag and the metronome.
    if (beat)
    {
        if (mProcessor != nullptr)
            mProcessor->signalControllerManager();
        if (parameter (kParamMetronome) != 0.0f && mPlayer->playState() == 1)
        {
            mClickActive = true;
            mCurrentClick = (playPosition != 0 || subBeat != 0) ? 1 : 0;
            mClicks[mCurrentClick].position = 0;
        }
    }

    // 6. Step report.
    if (stepDue)
    {
        mLastPlayPosition = playPosition & 0xFF;
        reportParameter (kParamPlayPosition, (float) mLastPlayPosition, true, true, true, false, true);
        if (patternChanged != 0)
        {
            reportParameter (kParamBank, (float) mPlayer->currentBank(), false, true, true, false, false);
            reportParameter (kParamPattern, (float) mPlayer->currentPattern(), true, true, true, false, false);
            reportParameter (kParamQueuedPattern, -1.0f, false, false, false, false, false);
            reportParameter (kParamQueuedBank, -1.0f, false, false, false, false, false);
            if (parameter (kParamSongMode) != 0.0f && parameter (kParamPlayState) == 1.0f)
            {
                int next = (int) (uint8_t) ((int) parameter (kParamSongPosition) + 1);
                if (next >= mPatternReader->getSongLength())
                    next = 0;
                reportParameter (kParamSongPosition, (float) next, true, true, true, false, false);
            }
            mPlayer->clearPatternChangeFlag();
        }
    }
    mPlayer->clearStepFlag();

    // 7. Pending controller input.
    if (mProcessor != nullptr)
        mProcessor->processControllerInput();

    // 8. The block itself. At a rate the instrument does not play at, the
    //    kernel runs on (commands drain, the sequencer moves) but is not heard.
    PluginSoftwareKernel::render (word, pointer, channelCount, outputs, samples);
    if (! mGlobals.mRateAccepted && outputs != nullptr)
        for (int c = 0; c < channelCount; ++c)
            std::memset (outputs + (size_t) c * kBlockSize, 0, sizeof (float) * (size_t) samples);

    // 9. Clip report, about every 18th block, only when it changed.
    if (mClipReportCounter <= 512)
        mClipReportCounter += 32;
    else
    {
        const bool clipped = mClipFlag;
        mClipFlag = false;
        const float reported = parameter (kParamClip);
        if ((reported != 0.0f) != clipped)
            reportParameter (kParamClip, clipped ? 1.0f : 0.0f, true, true, true, true, false);
        mClipReportCounter = 0;
    }
    return 0;
}

void KRMSoftwareKernel::renderVoices (float* const*)
{
    dsp::clearFloats (&mFilterInputs[0][0], (int) (sizeof (mFilterInputs) / sizeof (float)));

    // Active voices in voice-table order, rendered together (their filters run
    // side by side). Each renders into its own pair of buffers, which are then
    // added to its drum's lanes of filter block p / 2 in that order: VCA 0
    // makes the left channel, VCA 1 the right; the other half of each VCA's
    // pair goes to a scratch buffer nobody reads.
    Voice* voices[kVoiceCount];
    float* const (*pairsOf[kVoiceCount])[2];
    float* pairs[kVoiceCount][2][2];
    int results[kVoiceCount];
    int statesBefore[kVoiceCount];
    int numbers[kVoiceCount];
    int count = 0;
    int v = mVoices.table.head;
    for (int guard = 0; v >= 0 && v < kVoiceCount && guard < kVoiceCount; ++guard, v = mVoices.table.entries[v].next)
    {
        Voice& voice = mVoices.voices[v];
        const int state = voice.state();
        const int p = voice.programNumber();
        if (state < Voice::kGateOpened || state > Voice::kReleasing || p >= kDrumPrograms || ! mPrograms[p].renderFlag())
            continue;
        float* left = mVoiceOutputs[count][0];
        float* right = mVoiceOutputs[count][1];
        dsp::clearFloats (left, kBlockSize);
        dsp::clearFloats (right, kBlockSize);
        pairs[count][0][0] = left;
        pairs[count][0][1] = mVoiceScratch;
        pairs[count][1][0] = mVoiceScratch;
        pairs[count][1][1] = right;
        pairsOf[count] = pairs[count];
        statesBefore[count] = state;
        numbers[count] = v;
        voices[count++] = &voice;
    }
    VELTRUM::renderVoices (voices, pairsOf, count, results);

    for (int k = 0; k < count; ++k)
    {
        Voice& voice = *voices[k];
        const int p = voice.programNumber();
        const float* left = mVoiceOutputs[k][0];
        const float* right = mVoiceOutputs[k][1];
        float* block = mFilterInputs[p / 2];
        const int lane = 2 * (p % 2);
        for (int i = 0; i < kBlockSize; ++i)
        {
            block[4 * i + lane] += left[i];
            block[4 * i + lane + 1] += right[i];
        }
        if (statesBefore[k] == Voice::kLegatoWaiting && mParser.freeCommandCells() >= 2)
        {
            const uint32_t noteWord = voice.flags & 0xFFFFu;
            mParser.pushCommandWord ((int32_t) ((uint32_t) kVoiceLegatoNote | ((uint32_t) (mKernelId | (p << 4)) & 0xFF) << 8
                                                | noteWord << 16));
            mParser.pushCommandWord ((int32_t) ((uint32_t) (mKernelId | 0x10) << 24 | (uint32_t) numbers[k]));
            mParser.commitCommandRing();
        }
    }
}

} // namespace VELTRUM
