#include "kernel/KRMSoftwareKernel.h"

#include "engine/model/ProgramLayout.h"
#include "engine/runtime/KernelFault.h"
#include "engine/samples/SampleServer.h"
#include "kernel/KRMClickSounds.h"
#include "kernel/KRMDrumNotes.h"
#include "kernel/KRMParameterIds.h"
#include "platform/Platform.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

namespace VELTRUM
{
using namespace KernelCommand;

//==============================================================================
namespace
{
std::mutex gResourcesLock;
juce::File gResourcesOverride;

constexpr float kDenormalGuard = 1.0e-25f;

// Parameter ids the block cycle reads and reports.
constexpr int kParamAuxRouteFirst = 1735;
constexpr int kParamClickPair = 2402;
constexpr int kParamClickLevel = 2403;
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

void KRMSoftwareKernel::answerEditEnd (KRMCommandParser& commands)
{
    // The dispatcher saw the value rest at `settled`: when the kernel's own
    // value agrees the edit ends (83/35) and the processor may report the id
    // again; otherwise the edit goes on from the kernel's value (83/34).
    int32_t id = 0, bits = 0;
    if (commands.popCommandWord (id) != 0 || commands.popCommandWord (bits) != 0)
        return;
    float settled = 0.0f;
    std::memcpy (&settled, &bits, sizeof (settled));
    const float own = parameter (id);
    int32_t ownBits = 0;
    std::memcpy (&ownBits, &own, sizeof (ownBits));
    if (own != settled)
    {
        const int32_t payload[3] = { id, ownBits, 0 };
        postEvent (makeHeader (kProductCommand, kEventEditStart, 0, 0), (int) sizeof (payload), payload);
        return;
    }
    const int32_t payload[2] = { id, ownBits };
    postEvent (makeHeader (kProductCommand, kEventEditSettled, 0, 0), (int) sizeof (payload), payload);
    if (mProcessor != nullptr)
        mProcessor->clearReported (id);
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
    // The mixers read the master level from the converted levels record.
    mGlobals.mLevelsRecord = mMasterStage.topRecord (kSlotGlobalKernelLevels);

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
    // Compared with the rate last asked for, not the class it gave: a rate
    // outside the four classes (22050, 44100.5) would differ every time.
    const bool changed = rate != mRequestedRate;
    mRequestedRate = rate;
    if (changed && mProcessor != nullptr)
        mProcessor->reloadState();
    PluginSoftwareKernel::setSampleRate (rate);
    if (mSampleServer != nullptr)
        mSampleServer->setEngineRate (mGlobals.mSampleRate);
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
    mPlayer->syncPosition (position);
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

    // 8. The block itself.
    PluginSoftwareKernel::render (word, pointer, channelCount, outputs, samples);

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
    for (auto& block : mFilterInputs)
        std::memset (block, 0, sizeof (block));

    // Active voices in voice-table order. Each renders into its drum's lanes
    // of filter block p / 2: VCA 0 makes the left channel, VCA 1 the right;
    // the other half of each VCA's pair goes to a scratch buffer nobody reads.
    alignas (16) float left[kBlockSize], right[kBlockSize];
    float* const pairs[2][2] = { { left, mVoiceScratch }, { mVoiceScratch, right } };
    int v = mVoices.table.head;
    for (int guard = 0; v >= 0 && v < kVoiceCount && guard < kVoiceCount; ++guard, v = mVoices.table.entries[v].next)
    {
        Voice& voice = mVoices.voices[v];
        const int state = voice.state();
        const int p = voice.programNumber();
        if (state < Voice::kGateOpened || state > Voice::kReleasing || p >= kDrumPrograms || ! mPrograms[p].renderFlag())
            continue;
        std::memset (left, 0, sizeof (left));
        std::memset (right, 0, sizeof (right));
        renderVoice (voice, pairs);
        float* block = mFilterInputs[p / 2];
        const int lane = 2 * (p % 2);
        for (int i = 0; i < kBlockSize; ++i)
        {
            block[4 * i + lane] += left[i];
            block[4 * i + lane + 1] += right[i];
        }
        if (state == Voice::kLegatoWaiting && mParser.freeCommandCells() >= 2)
        {
            const uint32_t noteWord = voice.flags & 0xFFFFu;
            mParser.pushCommandWord ((int32_t) ((uint32_t) kVoiceLegatoNote | ((uint32_t) (mKernelId | (p << 4)) & 0xFF) << 8
                                                | noteWord << 16));
            mParser.pushCommandWord ((int32_t) ((uint32_t) (mKernelId | 0x10) << 24 | (uint32_t) v));
            mParser.commitCommandRing();
        }
    }
}

void KRMSoftwareKernel::writeOutputs (int channelCount, float* outputs, int sampleCount)
{
    if (outputs == nullptr || channelCount <= 0)
        return;
    const int samples = std::clamp (sampleCount, 0, kBlockSize);

    // 1. Every channel starts silent.
    for (int c = 0; c < channelCount; ++c)
        std::memset (outputs + (size_t) c * kBlockSize, 0, sizeof (float) * kBlockSize);

    // 2. The master pair, worked on in the kernel's own buffers.
    const float* masterLeft = nullptr;
    const float* masterRight = nullptr;
    getOutputPair (0, masterLeft, masterRight);
    float left[kBlockSize], right[kBlockSize];
    std::memcpy (left, masterLeft, sizeof (left));
    std::memcpy (right, masterRight, sizeof (right));

    // 3. Master gain, smoothed per sample.
    const float target = mMasterStage.masterVolume();
    for (int j = 0; j < kBlockSize; ++j)
    {
        float g = mMasterGain + (target - mMasterGain) * 0.01f;
        g = (g + kDenormalGuard) - kDenormalGuard;
        mMasterGain = g;
        mBlockGains[j] = g;
        left[j] *= g * 2.0f;
        right[j] *= g * 2.0f;
    }

    // 4. Sample preview, taken over without a lock.
    mPreviewInUse.store (true, std::memory_order_seq_cst);
    if (KRMPreviewSource* preview = mPreviewSource.load (std::memory_order_seq_cst))
        if (preview->pullBlock (mPreviewSamples, kBlockSize))
            for (int j = 0; j < kBlockSize; ++j)
            {
                left[j] += mPreviewSamples[j];
                right[j] += mPreviewSamples[j];
            }
    mPreviewInUse.store (false, std::memory_order_release);

    // 5. Soft clip or hard clip, with the level envelope and the clip flag.
    mClipFlag = false;
    const bool softClip = mMasterStage.softClip();
    for (int j = 0; j < kBlockSize; ++j)
    {
        const float l = left[j], r = right[j];
        float level = softClip ? std::sqrt (std::max (l * l, r * r)) : std::max (std::fabs (l), std::fabs (r));
        const float dB = level > 0.0f ? 20.0f * std::log10 (level) : -140.0f;
        const float rise = 0.05f, fall = softClip ? 0.001f : 0.005f;
        mLevelEnvelope += (dB - mLevelEnvelope) * (dB > mLevelEnvelope ? rise : fall);
        if (mLevelEnvelope > 0.0f)
            mClipFlag = true;

        if (softClip)
        {
            const float over = mLevelEnvelope + 12.0f;
            if (over > 0.0f)
            {
                const float reduction = 6.0f * (1.0f - std::exp (-over / 6.0f)) - over;
                mGainReduction += (reduction - mGainReduction) * (reduction < mGainReduction ? 0.7f : 0.05f);
                const float gain = std::pow (10.0f, 0.05f * mGainReduction);
                left[j] *= gain;
                right[j] *= gain;
            }
        }
        else
        {
            left[j] = std::clamp (left[j], -1.0f, 1.0f);
            right[j] = std::clamp (right[j], -1.0f, 1.0f);
        }
    }

    // 6. The master pair.
    if (channelCount >= 1)
        std::memcpy (outputs, left, sizeof (float) * (size_t) samples);
    if (channelCount >= 2)
        std::memcpy (outputs + kBlockSize, right, sizeof (float) * (size_t) samples);

    // 7. Aux pairs: a bus that several drums share reaches its pair once.
    bool named[17] = {};
    for (int i = 0; i < kDrumPrograms; ++i)
    {
        const int v = (int) (parameter (kParamAuxRouteFirst + i) - 1.0f);
        if (v >= 0 && v < 16)
            named[v + 1] = true;
    }
    for (int k = 1; k <= 16; ++k)
    {
        if (! named[k] || 2 * k + 1 >= channelCount)
            continue;
        const float* busLeft = nullptr;
        const float* busRight = nullptr;
        getOutputPair (k, busLeft, busRight);
        float* outLeft = outputs + (size_t) (2 * k) * kBlockSize;
        float* outRight = outLeft + kBlockSize;
        for (int j = 0; j < samples; ++j)
        {
            outLeft[j] += busLeft[j] * mBlockGains[j];
            outRight[j] += busRight[j] * mBlockGains[j];
        }
    }

    // 8. Metronome.
    if (mClickActive)
    {
        ClickSound& click = mClicks[mCurrentClick];
        mixClick();
        const int k = (int) (parameter (kParamClickPair) - 1.0f);
        if (k >= -1 && 2 * k + 3 < channelCount)
        {
            float* outLeft = outputs + (size_t) (2 * k + 2) * kBlockSize;
            float* outRight = outLeft + kBlockSize;
            for (int j = 0; j < samples; ++j)
            {
                outLeft[j] += click.left.values[j];
                outRight[j] += click.right.values[j];
            }
        }
    }
}

void KRMSoftwareKernel::setPreviewSource (KRMPreviewSource* source) noexcept
{
    // The audio thread sets its in-use mark before it reads the pointer; with
    // both sides sequentially consistent, once the mark reads clear after the
    // exchange, any later read sees the new pointer.
    mPreviewSource.exchange (source, std::memory_order_seq_cst);
    while (mPreviewInUse.load (std::memory_order_seq_cst))
        std::this_thread::yield();
}

void KRMSoftwareKernel::mixClick() noexcept
{
    ClickSound& click = mClicks[mCurrentClick];
    if (click.length <= 0 || click.channels.empty())
    {
        // A click that could not be loaded stays silent.
        fillSignal (click.left, 0.0f);
        fillSignal (click.right, 0.0f);
        mClickActive = false;
        return;
    }

    const float level = parameter (kParamClickLevel);
    const int count = click.position + 32 < click.length ? 32 : std::max (0, click.length - click.position);
    const float* source = click.channels[0].data();
    for (int j = 0; j < 32; ++j)
    {
        const float v = j < count ? level * source[click.position + j] : 0.0f;
        click.left.values[j] = v;
        click.right.values[j] = v;
    }
    click.position += 32;
    if (click.position >= click.length)
    {
        click.position = 0;
        mClickActive = false;
    }
}

//==============================================================================
// Click sounds

void KRMSoftwareKernel::loadClickSounds()
{
    static const char* const kFiles[2] = { "Audio/ClickHigh.aif", "Audio/ClickLow.aif" };
    const juce::File folder = kernelResourcesFolder();

    for (int i = 0; i < 2; ++i)
    {
        ClickSound& click = mClicks[i];
        fillSignal (click.left, 0.0f);
        fillSignal (click.right, 0.0f);
        click.channels.clear();
        click.length = 0;
        click.position = 0;

        const juce::File file = folder.getChildFile (kFiles[i]);
        juce::String problem;
        if (! file.existsAsFile())
            problem = "missing";
        else if (! readClickSoundFile (file, click.channels, click.length, problem))
            click.channels.clear();

        if (problem.isEmpty())
            click.report = "loaded";
        else
        {
            click.length = 0;
            click.report = problem;
            juce::Logger::writeToLog ("Metronome click \"" + file.getFullPathName() + "\" stays silent: " + problem);
        }
    }
}

void KRMSoftwareKernel::freeClickSounds()
{
    for (auto& click : mClicks)
    {
        click.channels.clear();
        click.length = 0;
        click.position = 0;
    }
    mClickActive = false;
}

bool KRMSoftwareKernel::isClickLoaded (int click) const noexcept
{
    return click >= 0 && click < 2 && mClicks[click].length > 0;
}

juce::String KRMSoftwareKernel::clickLoadReport (int click) const
{
    return click >= 0 && click < 2 ? mClicks[click].report : juce::String();
}

//==============================================================================
// Pattern copier

KRMSoftwareKernel::KRMPatternInfoCopier::KRMPatternInfoCopier() : juce::Thread ("KRMPatternInfoCopier")
{
    // The buffer starts as an empty store: all zero, as the kernel's block
    // comes from a zeroed allocation.
    sem_init (&mWake, 0, 0);
}

KRMSoftwareKernel::KRMPatternInfoCopier::~KRMPatternInfoCopier()
{
    stop();
    sem_destroy (&mWake);
}

void KRMSoftwareKernel::KRMPatternInfoCopier::stop()
{
    // Woken at once: the thread sees the request instead of sleeping out its wait.
    signalThreadShouldExit();
    sem_post (&mWake);
    stopThread (2000);
}

void KRMSoftwareKernel::KRMPatternInfoCopier::post (const KRMPatternRecallInfoReader* source) noexcept
{
    if (source == nullptr)
        return;
    mSource.store (source, std::memory_order_release);
    mRequested.fetch_add (1, std::memory_order_acq_rel);
    sem_post (&mWake);
}

void KRMSoftwareKernel::KRMPatternInfoCopier::run()
{
    while (! threadShouldExit())
    {
        const uint32_t requested = mRequested.load (std::memory_order_acquire);
        if (requested == mDone.load (std::memory_order_relaxed))
        {
            timespec until {};
            clock_gettime (CLOCK_REALTIME, &until);
            until.tv_nsec += 200 * 1000000L;
            until.tv_sec += until.tv_nsec / 1000000000L;
            until.tv_nsec %= 1000000000L;
            sem_timedwait (&mWake, &until);
            continue;
        }
        if (const auto* source = mSource.load (std::memory_order_acquire))
        {
            // Odd while the buffer is written; the fence keeps the buffer's
            // writes behind the odd number.
            const uint32_t sequence = mSequence.load (std::memory_order_relaxed);
            mSequence.store (sequence + 1, std::memory_order_relaxed);
            std::atomic_thread_fence (std::memory_order_release);
            // The store's own copy: the audio thread may edit it meanwhile.
            source->copyPatternData (mBuffer);
            // Done first: a reader that sees the even number sees the copy
            // counted as complete too.
            mDone.store (requested, std::memory_order_release);
            mSequence.store (sequence + 2, std::memory_order_release);
            continue;
        }
        mDone.store (requested, std::memory_order_release);
    }
}

void KRMSoftwareKernel::postPatternCopy() noexcept
{
    if (mPatternReader != nullptr)
        mCopier.post (mPatternReader);
}

bool KRMSoftwareKernel::isPatternCopyComplete() const noexcept { return mCopier.isComplete(); }
uint32_t KRMSoftwareKernel::patternCopySequence() const noexcept { return mCopier.sequence(); }
const uint8_t* KRMSoftwareKernel::patternCopyBuffer() const noexcept { return mCopier.buffer(); }
bool KRMSoftwareKernel::isPatternCopierRunning() const noexcept { return mCopier.isThreadRunning(); }

//==============================================================================
// Sample loads (the other product commands are in KRMKernelControl.cpp)

// 83/14: a word packing (drum, layer, j, k), a skipped word, the stream and
// the listener as two words each. The stream passes to the sample loader,
// which releases it once the request is handled.
int KRMSoftwareKernel::loadSampleCommand (KRMCommandParser& commands)
{
    int32_t words[6] = {};
    for (auto& w : words)
        if (commands.popCommandWord (w) != 0)
            return 0; // a cut command carries no stream the kernel could own
    const auto packed = (uint32_t) words[0];
    const int drum = (int) (packed & 0xFFu), layer = (int) ((packed >> 8) & 0xFFu);
    const int j = (int) ((packed >> 16) & 0xFFu), k = (int) (packed >> 24);
    auto* stream = static_cast<juce::InputStream*> (pointerFromWords (words[2], words[3]));
    auto* listener = static_cast<SampleLoaderListener*> (pointerFromWords (words[4], words[5]));

    // The layer's window and gain: the drum program's SampleServerSettings
    // record of that layer (program slots 32-37).
    constexpr int kFirstSettingsSlot = 32;
    ModuleValueRecord* settings = nullptr;
    if (drum < kDrumPrograms)
    {
        mSampleLoadFlags[drum] = true;
        if (layer < 6 && getSlotModuleType (kFirstSettingsSlot + layer) == kModuleSampleServerSettings)
            settings = &mPrograms[drum].record (kFirstSettingsSlot + layer);
    }
    mSampleServer->loadSampleIntoSlot (drum, layer, j, k, stream, settings, listener);
    ++mSampleLoadRequests;
    return 0;
}

//==============================================================================
// KRMKernelCommandTarget: what the parser and the executor do to the kernel.

void KRMSoftwareKernel::raiseFault (int code, int subCode) { KernelFault::raise (code, subCode); }

int KRMSoftwareKernel::programMidiChannel (int drum)
{
    return drum >= 0 && drum < kDrumPrograms ? (int) (((uint32_t) mPrograms[drum].flagWord() >> 8) & 15u) : -1;
}

void KRMSoftwareKernel::programKeyRange (int drum, int& low, int& high)
{
    low = high = -1;
    if (drum >= 0 && drum < kDrumPrograms)
    {
        low = mKeyLow[drum];
        high = mKeyHigh[drum];
    }
}

void KRMSoftwareKernel::programNoteOnOff (int drum, int note, int velocity, bool on)
{
    if (drum >= 0 && drum < kDrumPrograms)
        mPrograms[drum].noteOnOff (note, velocity, on);
}

void KRMSoftwareKernel::setRunning (bool running) { mRunning = running; }

void KRMSoftwareKernel::setControlValue (int index, float value)
{
    if (index >= 0 && index < (int) (sizeof (mGlobals.mControlValues) / sizeof (float)))
        mGlobals.mControlValues[index] = value;
}

void KRMSoftwareKernel::setClockTempo (float bpm) { mClockTempo = bpm; }
int32_t KRMSoftwareKernel::blockCounter() { return mGlobals.mBlockCounter; }
float KRMSoftwareKernel::sampleRate() { return mGlobals.mSampleRate; }

bool KRMSoftwareKernel::refreshInsertEffectBuffers (int) { return true; }

int32_t KRMSoftwareKernel::programFlagWord (int drum)
{
    return drum >= 0 && drum < kDrumPrograms ? mPrograms[drum].flagWord() : 0;
}

void KRMSoftwareKernel::setProgramFlagWord (int drum, int32_t word)
{
    if (drum >= 0 && drum < kDrumPrograms)
        mPrograms[drum].setFlagWord (word);
}

void KRMSoftwareKernel::releaseVoiceBookkeeping (int) {}

void KRMSoftwareKernel::clearProgramOutput (int drum)
{
    if (drum >= 0 && drum < kDrumPrograms)
        std::memset (mProgramOutputs[drum], 0, sizeof (mProgramOutputs[drum]));
}

bool KRMSoftwareKernel::buildProgram (int drum)
{
    return drum >= 0 && drum < kDrumPrograms && mPrograms[drum].buildModules();
}

void KRMSoftwareKernel::setGlobalsErrorFlag (int value) { mGlobals.mTwoFlags[0] = (uint8_t) value; }

void KRMSoftwareKernel::recordProgramPoolUse (int drum)
{
    if (drum >= 0 && drum < kDrumPrograms)
    {
        takePoolSnapshot();
        mProgramPoolUsage[0][drum] = mPoolUsage;
    }
}

void KRMSoftwareKernel::refreshTopPoolStatistics() { takePoolSnapshot(); }
void KRMSoftwareKernel::clearProgramModules (int drum)
{
    if (drum >= 0 && drum < kDrumPrograms)
        mPrograms[drum].unload();
}

void KRMSoftwareKernel::programSetActive (int, int) {}

void KRMSoftwareKernel::postProgramStateEvent (int eventId, int mask)
{
    postEvent (makeHeader (eventId, mask & 0xFF, (mask >> 8) & 0xFF, 0), 0, nullptr);
}

int KRMSoftwareKernel::moduleSlotOf (int section, int type, int instance)
{
    return moduleSlotIndex (section, type, instance);
}

KRMModuleRecordRef KRMSoftwareKernel::moduleRecordOf (int programIndex, int slot)
{
    KRMModuleRecordRef ref;
    if (programIndex == 0)
    {
        int capacity = 0;
        const int offset = topBlockOffset (slot, capacity);
        if (offset >= 0)
        {
            ref.bytes = reinterpret_cast<uint8_t*> (mTopImage.data() + offset);
            ref.capacityBytes = 2 * capacity;
            ref.moduleType = getSlotModuleType (slot);
        }
    }
    else if (programIndex >= 1 && programIndex <= kDrumPrograms && isDrumProgramSlot (slot))
    {
        auto& image = mPrograms[programIndex - 1].parameterImage();
        const int type = getSlotModuleType (slot);
        if (image.mSlots[slot] != nullptr && type >= 0)
        {
            ref.bytes = reinterpret_cast<uint8_t*> (image.mSlots[slot]);
            ref.capacityBytes = moduleParameterBlockSize (type);
            ref.moduleType = type;
        }
    }
    return ref;
}

int KRMSoftwareKernel::effectLoadMode() { return 0; }
// The top program's effects are rebuilt here. A drum's inserts are built with
// its program; the executor asks for them only in effect-load mode 1, which
// this kernel does not use.
void KRMSoftwareKernel::destroyEffectInstance (int programIndex, int slot)
{
    if (programIndex == 0)
        mMasterStage.releaseEffect (slot);
}

bool KRMSoftwareKernel::createEffectInstance (int programIndex, int slot, int)
{
    if (programIndex == 0)
        mMasterStage.rebuildEffect (slot);
    return true;
}

void KRMSoftwareKernel::setKernelTempoFromSettings (int32_t word)
{
    // Stored as (BPM - 10) / 290 × 16256: 0 is 10 BPM, full scale 300 BPM.
    const float x = (float) std::clamp<int32_t> (word, 0, kModuleFullScale) / (float) kModuleFullScale;
    mGlobals.mTempo = 10.0f + 290.0f * x;
}

void KRMSoftwareKernel::saveOrRestoreGlobalsTempo (bool save)
{
    if (save)
        mSavedTempo = mGlobals.mTempo;
    else
        mGlobals.mTempo = mSavedTempo;
}

} // namespace VELTRUM
