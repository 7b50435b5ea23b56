// The instrument's audio kernel: one object per plug-in instance, created in
// one 16-byte-aligned block and never moved. It owns the drum programs, the
// master stage's fixed routes, the memory pools, the command proxy, the
// pattern copier and the metronome clicks, and renders one 32-sample block of
// 34 channels per render call on the host's audio thread.
//
// Use:
//   KRMSoftwareKernel* k = KRMSoftwareKernel::create();   // null on failure
//   k->init();
//   k->setProcessorInterface (...); ...                   // wiring
//   k->setParameterReader (...); k->setPatternInfoReader (...);
//   k->render (0, nullptr, 34, outputs, 32);              // per block
//   KRMSoftwareKernel::destroy (k);
#pragma once

#include "engine/runtime/Program.h"
#include "kernel/KRMMasterStage.h"
#include "kernel/KRMPreviewSource.h"
#include "kernel/KernelBase.h"
#include "kernel/KernelServices.h"
#include "kernel/StepSequencerPlayer.h"

#include <juce_core/juce_core.h>


#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace VELTRUM
{
class SampleBatch;
class SampleServer;

// The command target comes first: it is a small interface, and keeping it at
// the start of this very large object keeps its offset small.
class KRMSoftwareKernel final : private KRMKernelCommandTarget, private StepSequencerKernel, private ModuleBlockSource,
                                public PluginSoftwareKernel
{
public:
    static constexpr int kOutputChannels = 34;

    // One aligned block, the kernel constructed in it; null when the memory
    // or any part of the construction cannot be had.
    static KRMSoftwareKernel* create();
    // Runs the destructor and frees the block.
    static void destroy (KRMSoftwareKernel* kernel);

    ~KRMSoftwareKernel() override;

    //--------------------------------------------------------------------------
    // Virtual operations (slot numbers in the class chain)
    void init() override;                                                               // 5
    void clearSamples (int program, bool flag, int extra) override;                     // 8
    void setParameterThroughProcessor (int id, float value, bool notify, bool mirror,
                                       bool hostReport, bool handedOn, bool reportable) override; // 10
    bool handleMidiCommand (int status, int data1, int data2, int code) override;       // 11
    int setupProgramPointers() override;                                                // 13
    void renderGlobalStage() override;                                                  // 16
    void setupTopProgram() override;                                                    // 17
    void* getTopModule (int slot) override;                                             // 18
    int16_t* getTopParameterBlock (int slot) override;                                  // 19
    int processCommand (int32_t commandWord, KRMCommandParser& commands) override;      // 23
    void setSampleRate (double rate) override;                                          // 24
    int render (int word, void* pointer, int channelCount, float* outputs, int sampleCount) override; // 25
    void writeOutputs (int channelCount, float* outputs, int sampleCount) override;     // 26
    void pitchWheel (float value) override;                                             // 29
    void setParameter (int id, float value, bool fromEdit) override;                    // 31
    void acceptMessage (const int32_t* message) override;                               // 32
    void play (double position) override;                                               // 33
    void stop (bool full) override;                                                     // 34
    void syncPosition (double position) override;                                       // 36
    // The position holds `beatsToNextBlock` beats before the next block starts.
    void syncPosition (double position, double beatsToNextBlock);
    void renderDualStereoFilters() override;                                            // 37
    void getOutputPair (int pair, const float*& left, const float*& right) override;    // 38
    void renderVoices (float* const* sharedBuffers) override;                           // 39

    //--------------------------------------------------------------------------
    // Wiring by the processor
    void setProcessorInterface (AudioProcessorInterface* processor) noexcept { mProcessor = processor; }
    void setHostParameterMap (HostParameterMapInterface* map) noexcept { mHostParameterMap = map; }
    void setModeManager (KRMHWModeManagerInterface* manager) noexcept { mGlobals.mModeManager = manager; }
    void setMidiRecordManager (KRMMidiRecordManagerInterface* manager) noexcept { mMidiRecordManager = manager; }
    // The parameter reader and the pattern store (also handed to the player).
    // Until both are set every block is silent.
    void setParameterReader (ParameterReaderInterface* reader);
    void setPatternInfoReader (KRMPatternRecallInfoReader* reader);
    // Written by the processor every host block.
    void setHostBlockCount (int32_t count) noexcept { mProcessorBlockCount = count; }
    // Set by the processor's transport update when it follows an external clock.
    void setExternalClockFlags (bool beat, bool hold) noexcept { mClockBeat = beat; mClockHold = hold; }
    void setExternalClockTempo (float bpm) noexcept { setClockTempo (bpm); }
    // Message thread: hands a preview over (null takes it back). Returns once
    // the audio thread no longer reads the previous one, which may then go.
    void setPreviewSource (KRMPreviewSource* source) noexcept;

    //--------------------------------------------------------------------------
    // The step sequencer's side of the kernel (audio thread).
    // A note (byte 0 = 91 or 92) or a parameter change (12) from the player.
    void sendSequencerEvent (uint32_t word, float value) override;
    // While recording (2527) is on, the player writes the value at the play position.
    void recordMotionValue (int id, float value);
    // A pad note for the MIDI recorder, at this block.
    void recordPadNote (int status, int note, int velocity);
    void updateLoopDivide (int bank, int pattern, bool quiet) override;
    void updateLoopPosition (int bank, int pattern, bool quiet);
    // Writes word `wordIndex` of a module's parameter block (program 0 the top
    // program, 1-16 a drum) and runs the type's update converter on the drum
    // program's value record. True when the converter took the word; the
    // display value and kind then come back through the pointers.
    bool applyModuleParameter (int program, int slot, int wordIndex, int value, float* convertedValue,
                               int* displayKind) noexcept;

    //--------------------------------------------------------------------------
    // The parameter setter's own state (tests and the effect frame read it).
    int padMode() const noexcept { return mControl.padMode; }
    int editedPatternLength() const noexcept { return mControl.editedLength; }
    float tapTempoAverage() const noexcept { return mControl.tapAverage; }
    // Effect 0-1 of drum 0-15, or of the top program (drum 16: effects 0-3 =
    // master 1, master 2, return 1, return 2), bypassed by "all effects bypass".
    bool isEffectBypassed (int drum, int effect) const noexcept;
    int hiHatPairCount() const noexcept { return mHiHatPairCount; }
    // The clock of tap tempo (high-resolution ticks); tests fix it.
    using TickSource = int64_t (*)();
    void setTickSource (TickSource source) noexcept { mTickSource = source; }
    void noteParameterTouched (int id) { mPlayer->addTouchedParameter (id); }
    bool hasMotionAtCurrentStep (int, int track, int lane) const { return mPlayer->hasMotionAtCurrentStep (track, lane); }
    bool isSequencerPlaying() const { return mPlayer->playState() == 1; }
    // The audio exporter: stop, or play again from the start; the player then
    // stops at the pattern end when exporting.
    void controlExportPlayback (bool exporting, bool stop);
    // Every effect starts afresh with empty lines (the drums' inserts, the
    // returns and the master effects), so that no tail of what played
    // before reaches a render.
    void reinitialiseEffects() noexcept;

    //--------------------------------------------------------------------------
    // The master stage: the top program's modules, routes and meter.
    KRMMasterStage& masterStage() noexcept { return mMasterStage; }
    // Words of a top slot's parameter block (0 for slots without one).
    static int topBlockCapacity (int slot) noexcept;

    //--------------------------------------------------------------------------
    // The pattern copier: the audio thread posts the pattern store and the
    // copier thread copies it whole into the copy buffer.
    void postPatternCopy() noexcept;
    // True while no copy is posted or running, so the buffer holds a complete copy.
    bool isPatternCopyComplete() const noexcept;
    // The copy buffer's sequence number: odd while a copy is being written,
    // raised by 2 with every completed copy. A reader that finds the same
    // even number before and after its read of the buffer read one complete
    // copy (read it with acquire order, and fence before the second look).
    uint32_t patternCopySequence() const noexcept;
    uint32_t completedPatternCopies() const noexcept { return patternCopySequence() / 2; }
    const uint8_t* patternCopyBuffer() const noexcept;
    bool isPatternCopierRunning() const noexcept;
    // Runs on the copier thread inside every copy, once the odd number is out
    // and before the buffer is written, so that a test can hold a copy half
    // way. Set it only while no copy is posted.
    void setPatternCopyHook (std::function<void()> midCopy);

    //--------------------------------------------------------------------------
    // Metronome clicks (0 high, 1 low)
    void loadClickSounds();
    void freeClickSounds();
    void mixClick() noexcept;
    bool isClickLoaded (int click) const noexcept;
    // What loading the click found ("loaded", or why it stays silent).
    juce::String clickLoadReport (int click) const;
    bool isClickActive() const noexcept { return mClickActive; }
    int currentClick() const noexcept { return mCurrentClick; }

    //--------------------------------------------------------------------------
    // The output stage's last guard: non-finite samples it replaced by silence
    // since the kernel was made (any thread may read it).
    uint64_t silencedOutputSamples() const noexcept { return mSilencedSamples.load (std::memory_order_relaxed); }
    // The output stage at rest with the instrument it has: the smoothed gain
    // at the master volume, the level envelope at silence, no reduction. For
    // a kernel that has played nothing yet: from the state it is made with
    // (gain 1, envelope at full level) the first note after the instrument
    // goes in would be played at another gain and limited as if it followed
    // a loud sound.
    void settleOutputStage() noexcept;
    bool isClipped() const noexcept { return mClipFlag; }
    float masterGain() const noexcept { return mMasterGain; }
    float levelEnvelope() const noexcept { return mLevelEnvelope; }
    float gainReduction() const noexcept { return mGainReduction; }
    int lastReportedPlayPosition() const noexcept { return mLastPlayPosition; }
    double startPosition() const noexcept { return mStartPosition; }
    StepSequencerPlayerInterface* sequencerPlayer() noexcept { return mPlayer.get(); }
    // Puts another player in place of the current one (between blocks); the
    // readers already handed over are attached to it.
    void setSequencerPlayer (std::unique_ptr<StepSequencerPlayerInterface> player);
    SampleServer* sampleServer() noexcept { return mSampleServer.get(); }
    // A whole load's samples, read ahead, into their slots (after the load's
    // programs, whose layer settings they play with). Between two blocks on
    // the thread that renders, or while nothing renders.
    void installSamples (SampleBatch& batch) noexcept;
    // Sample-load commands (83/14) taken so far, and whether drum d had one.
    int32_t sampleLoadRequests() const noexcept { return mSampleLoadRequests; }
    bool sampleLoadFlag (int drum) const noexcept { return drum >= 0 && drum < kDrumPrograms && mSampleLoadFlags[drum]; }
    KRMProgram& drumProgram (int drum) noexcept { return mPrograms[drum]; }
    // The voices' output of the last block for drum filter block `block` (0-7):
    // 32 interleaved frames of four lanes, drum 2b in lanes 0-1 and 2b + 1 in
    // lanes 2-3, as the dual stereo filters read it. Null outside 0-7.
    const float* drumFilterInput (int block) const noexcept
    {
        return block >= 0 && block < 8 ? mFilterInputs[block] : nullptr;
    }

private:
    KRMSoftwareKernel();

    KRMKernelCommandTarget& commandTarget() noexcept override { return *this; }
    // The special actions of setParameter (KRMSetParameter.cpp).
    void setStandard (int id, float value);
    void applyParameterTargets (int id, float value);
    bool performSpecialAction (int id, float value);
    void followPlayState (int state);
    void selectPadMode (int mode);
    void tapTempo();
    void setAllEffectsBypass (float value);
    void changePatternBars (bool up);
    void takeSongEntry (int position);
    void reapplyChangedLanes (int oldBank, int oldPattern, int newBank, int newPattern);
    void startRecordSnapshot();
    int currentBank() const;
    int currentPattern() const;
    int displayTextCommand (uint32_t header, KRMCommandParser& commands);
    // Counts what the output stage's guard silenced in this block and posts its
    // notice, at most one every quarter of a second.
    void reportSilencedOutput (int nonFinite) noexcept;
    int previewSourceCommand (KRMCommandParser& commands);
    void chokeHiHats (int note);
    void answerEditEnd (KRMCommandParser& commands);
    float parameter (int id) const;
    int loadSampleCommand (KRMCommandParser& commands);
    // The drum program's SampleServerSettings record of a layer, marking the
    // drum's samples loaded; null for a drum or layer out of range.
    ModuleValueRecord* sampleSettingsOf (int drum, int layer) noexcept;
    void reportParameter (int id, float value, bool notify, bool send, bool mirror, bool host, bool routing);

    //--------------------------------------------------------------------------
    // KRMKernelCommandTarget
    // StepSequencerKernel
    float externalClockTempo() override { return mClockTempo; }
    float shuffleAmount() override;

    void raiseFault (int code, int subCode) override;
    int programMidiChannel (int drum) override;
    void programKeyRange (int drum, int& low, int& high) override;
    void programNoteOnOff (int drum, int note, int velocity, bool on) override;
    void setChannelExtraNoteValues (int channel, int first, int second) override;
    void setRunning (bool running) override;
    void setControlValue (int index, float value) override;
    void setClockTempo (float bpm) override;
    int32_t blockCounter() override;
    float sampleRate() override;
    void setConnectionAmount (int drum, int connection, int32_t value) override;
    void setConnectionMode (int drum, int connection, int32_t value) override;
    void setConnectionSecondValue (int drum, int connection, int32_t value) override;
    void insertConnection (int drum, int index, const int32_t storedRecord[4]) override;
    void removeConnection (int drum, int index) override;
    void loadConnectionChunk (int drum, const uint8_t* data, int byteCount, bool first, bool last) override;
    bool refreshInsertEffectBuffers (int drum) override;
    int32_t programFlagWord (int drum) override;
    void setProgramFlagWord (int drum, int32_t word) override;
    void releaseVoiceBookkeeping (int drum) override;
    void clearProgramOutput (int drum) override;
    bool buildProgram (int drum) override;
    void setGlobalsErrorFlag (int value) override;
    void recordProgramPoolUse (int drum) override;
    void refreshTopPoolStatistics() override;
    void clearProgramModules (int drum) override;
    int programVoiceCount (int drum) override;
    void programSetActive (int drum, int value) override;
    void resetProgramNotes (int drum) override;
    void resetProgramPlayState (int drum) override;
    void postProgramStateEvent (int eventId, int mask) override;
    void startNote (int drum, int note, int velocity, int32_t voiceSet, bool legato) override;
    void releaseNote (int drum, int note, int32_t voiceSet) override;
    void releaseVoice (int voice) override;
    int voiceCount() override;
    uint32_t voiceWord (int voice) override;
    void setVoiceWord (int voice, uint32_t word) override;
    int sharedVoiceStatus (int voice) override;
    void setSharedVoiceStatus (int voice, int status) override;
    void setSharedVoiceProgram (int voice, int program) override;
    void setPolyPressure (int drum, int note, float value) override;
    void setControllerInput (int drum, int pair, float value) override;
    void setChannelPressure (int drum, float value) override;
    void setPitchBend (int drum, float value) override;
    int moduleSlotOf (int section, int type, int instance) override;
    KRMModuleRecordRef moduleRecordOf (int program, int slot) override;
    // The blocks the host-parameter map resolves against: the kernel's own.
    const int16_t* getModuleBlock (int program, int slot, int& lengthWords) noexcept override;
    int effectLoadMode() override;
    void destroyEffectInstance (int program, int slot) override;
    bool createEffectInstance (int program, int slot, int section) override;
    void setKernelTempoFromSettings (int32_t word) override;
    void saveOrRestoreGlobalsTempo (bool save) override;
    void releaseDrumVoices (int drum) noexcept;

    //--------------------------------------------------------------------------
    class KRMPatternInfoCopier final : public juce::Thread
    {
    public:
        KRMPatternInfoCopier();
        ~KRMPatternInfoCopier() override;
        void run() override;
        // Asks the thread to end, wakes it and waits for it.
        void stop();
        // Audio thread: posts the store for the thread's next look; no lock,
        // no wake-up call.
        void post (const KRMPatternRecallInfoReader* source) noexcept;
        // Between copies the thread also keeps the long buffers' spare reserve
        // committed ahead of the audio thread (set before the thread starts).
        void keepReady (LongBufferTable* table) noexcept { mKeepReady = table; }
        // And the pages of the patterns the player plays or has queued, so
        // that recording into them never faults. Message thread; a store
        // taken away is no longer touched once this returns.
        void commitPlayedPatterns (KRMPatternRecallInfoReader* store) noexcept;
        bool isComplete() const noexcept
        {
            return (sequence() & 1u) == 0
                && mDone.load (std::memory_order_acquire) == mRequested.load (std::memory_order_acquire);
        }
        uint32_t sequence() const noexcept { return mSequence.load (std::memory_order_acquire); }
        const uint8_t* buffer() const noexcept { return mBuffer; }
        std::function<void()> midCopy;

    private:
        // Posts are counted, copies catch up with the count: a post that
        // arrives while a copy runs is followed by another copy.
        std::atomic<const KRMPatternRecallInfoReader*> mSource { nullptr };
        std::atomic<uint32_t> mRequested { 0 };
        std::atomic<uint32_t> mDone { 0 };
        std::atomic<uint32_t> mSequence { 0 };
        LongBufferTable* mKeepReady = nullptr;
        std::atomic<KRMPatternRecallInfoReader*> mCommitStore { nullptr };
        std::atomic<bool> mCommitting { false };
        uint8_t mBuffer[kPatternStoreBytes];
    };

    struct ClickSound
    {
        std::vector<std::vector<float>> channels;
        int length = 0;
        int position = 0;
        juce::String report { "not loaded" };
        AudioSignal left, right;
    };

    // The top program's parameter blocks, slots 55-75 (FakeDestination has
    // none), each region of its type's capacity in the engine's table. Word
    // offset of a slot's region, -1 for a slot without one.
    static int topBlockOffset (int slot, int& capacityWords) noexcept;
    static int topImageWords() noexcept;
    // The master stage keeps a copy of the top image in the same layout.
    friend class KRMMasterStage;

    //--------------------------------------------------------------------------
    int32_t mProcessorBlockCount = 0;
    KRMMasterStage mMasterStage { *this };
    alignas (16) float mFilterInputs[8][4 * 32] = {};
    alignas (16) float mVoiceScratch[32] = {};
    /** Each rendered voice's left and right output of the block. */
    alignas (16) float mVoiceOutputs[kVoiceCount][2][32] = {};
    // Sized once at construction (topImageWords), never resized.
    std::vector<int16_t> mTopImage;
    KRMProgram mPrograms[kDrumPrograms];
    int mKeyLow[kDrumPrograms] = {};
    int mKeyHigh[kDrumPrograms] = {};

    std::unique_ptr<StepSequencerPlayerInterface> mPlayer;
    std::unique_ptr<SampleServer> mSampleServer;
    AudioProcessorInterface* mProcessor = nullptr;
    ParameterReaderInterface* mParameterReader = nullptr;
    KRMPatternRecallInfoReader* mPatternReader = nullptr;
    HostParameterMapInterface* mHostParameterMap = nullptr;
    KRMMidiRecordManagerInterface* mMidiRecordManager = nullptr;
    int mLastPlayPosition = 0;

    float mMasterGain = 1.0f;
    float mLevelEnvelope = 0.0f;
    float mGainReduction = 0.0f;
    // The output stage's per-sample glides, made for 44.1 kHz and rescaled when the
    // rate is set, so that the master gain's ramp and the clip detector's and the
    // soft clip's attack and release take the same time at every rate.
    struct OutputGlides
    {
        float masterGain = 0.01f;
        float levelRise = 0.05f;
        float levelFallSoft = 0.001f;
        float levelFallHard = 0.005f;
        float reductionDown = 0.7f;
        float reductionUp = 0.05f;
    };
    OutputGlides mOutputGlides;
    bool mClipFlag = false;
    int32_t mClipReportCounter = 0;
    alignas (16) float mBlockGains[32] = {};
    // The last guard's count, and what the next notice reports (audio thread).
    std::atomic<uint64_t> mSilencedSamples { 0 };
    int32_t mSilencedSinceNotice = 0;
    int32_t mSilencedBlocksSinceNotice = 0;
    int32_t mBlocksSinceSilenceNotice = 1 << 30;

    ClickSound mClicks[2];
    bool mClickActive = false;
    int mCurrentClick = 0;

    // What the parameter setter keeps between changes.
    struct ControlState
    {
        int previousBank = 0, previousPattern = 0;
        int padMode = 0;
        int savedPadMode = 0;
        bool padModeSaved = false;
        float savedMutes[kDrumPrograms] = {};
        float savedSolos[kDrumPrograms] = {};
        bool mutesSaved = false, solosSaved = false;
        int barCount = 0;     // bars of the pattern when pad mode 1 began
        int editedLength = 0; // the controller's length edit
        float tapAverage = -1.0f;
        int64_t lastTap = 0;
        bool tapped = false;
        bool insertBypassed[kDrumPrograms][2] = {};
        bool topBypassed[4] = {};
    };
    ControlState mControl;
    TickSource mTickSource = nullptr;

    uint8_t mHiHatPairs[8][2] = {};
    int mHiHatPairCount = 0;
    bool mSampleLoadFlags[kDrumPrograms] = {};
    int32_t mSampleLoadRequests = 0;
    // The hand-over: the audio thread marks its use of the pointer, so that
    // setPreviewSource can tell when the old source is no longer read.
    std::atomic<KRMPreviewSource*> mPreviewSource { nullptr };
    std::atomic<bool> mPreviewInUse { false };
    alignas (16) float mPreviewSamples[32] = {};
    double mStartPosition = -1.0;
    bool mRunning = false;
    float mClockTempo = 0.0f;
    float mSavedTempo = 120.0f;
    bool mClockBeat = false;
    bool mClockHold = false;
    double mRequestedRate = 44100.0; // the rate setSampleRate was last asked for

    KRMPatternInfoCopier mCopier;
};

} // namespace VELTRUM
