// The instrument's processor: one per plug-in instance. It completes the
// processor base with the instrument's managers, the process-wide objects of
// the first and last instance, the host's parameter and channel questions and
// the one entry point for parameter changes from the kernel, the controller
// and the host.
#pragma once

#include "kernel/CALockFreeQueueExt.h"
#include "kernel/UIToUICmdSender.h"
#include "kernel/KernelServices.h"
#include "midi/KRMHWModeManager.h"
#include "midi/KRMHWMsgManager.h"
#include "midi/KRMMidiClockManager.h"
#include "midi/KRMMidiRecordManager.h"
#include "plugin/HostParameterMap.h"
#include "plugin/KRMInstrumentPush.h"
#include "plugin/KRMOpenEditor.h"
#include "plugin/KRMParameterHandler.h"
#include "plugin/KRMPatternFileRequest.h"
#include "tables/KRMProductNames.h"
#include "plugin/KRMPendingValues.h"
#include "plugin/KRMSharedText.h"
#include "plugin/KRMPresetChunkManager.h"
#include "plugin/KRMUndoHistory.h"
#include "presets/KRMPresetFilterManager.h"
#include "plugin/VeltrumAudioFilter.h"

#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <atomic>
#include <functional>

namespace VELTRUM
{
class KRMKernelAdapter;
class KRMHostEditRelay;
class KRMKernelEventDispatcher;
class KRMInstrumentUndoOwner;
class KRMKernelEventServices;
class KRMProjectOperations;
class KRMProcessorJogServices;
class KRMUIEventManager;
class KRMWheelHandler;
class KRMUIEventServices;
struct KRMExportJob;

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

class KRMAudioProcessor : public VeltrumAudioFilter,
                          public AudioProcessorInterface,
                          public juce::VSTCallbackHandler,
                          public KRMHWClient,
                          public KRMHWModeServices
{
public:
    static constexpr int kNumHostParameters = KRMParameterIds::kHostCount;
    static constexpr int kHostKindParameter = 3159;
    static constexpr int kNumInputs = 2;

    KRMAudioProcessor();
    ~KRMAudioProcessor() override;

    // Constructs, sets the standalone flag and initialises; null (the
    // processor deleted) when initialise fails.
    static KRMAudioProcessor* createInstrumentProcessor (bool standalone);
    // The same for a processor already constructed (ownership passes).
    static KRMAudioProcessor* finishCreation (KRMAudioProcessor* processor, bool standalone);

    static BusesProperties makeBuses();

    //==========================================================================
    const juce::String getName() const override { return kProductName; }
    void prepareToPlay (double sampleRate, int estimatedBlockSize) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using VeltrumAudioFilter::processBlock;
    const juce::String getInputChannelName (int index) const override { return juce::String (index + 1); }
    const juce::String getOutputChannelName (int index) const override { return juce::String (index + 1); }
    bool isInputChannelStereoPair (int) const override { return true; }
    bool isOutputChannelStereoPair (int) const override { return true; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }
    bool isBusesLayoutSupported (const BusesLayout& layout) const override;
    double getTailLengthSeconds() const override { return 0.0; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    // The editor layer hands in how an editor is made (the processor's layer
    // cannot name it); without one, as in a build without the editor, the
    // instrument has none.
    using EditorFactory = juce::AudioProcessorEditor* (*) (KRMAudioProcessor&);
    static void setEditorFactory (EditorFactory factory) noexcept;
    // The open editor while one lives (message thread): undo actions,
    // loaders and kernel events that tell the views go through it.
    void setOpenEditor (KRMOpenEditor* editor);
    KRMOpenEditor* getOpenEditor() const noexcept { return mOpenEditor; }
    VJGuiInterface* getOpenHub() const noexcept { return mOpenEditor != nullptr ? &mOpenEditor->hub() : nullptr; }
    // The last editor's size, which the editor writes on every resize.
    void setLastEditorSize (int width, int height) noexcept { mLastEditorSize = { { width, height } }; }
    std::array<int, 2> getLastEditorSize() const noexcept { return mLastEditorSize; }

    int getNumParameters() override { return kNumHostParameters; }
    const juce::String getParameterName (int index) override;
    // Any id's current value (also the controller's mode machine's reader).
    float getParameter (int index) override;
    const juce::String getParameterText (int index) override;
    void setParameter (int index, float value) override { setHostParameter (index, value); }
    // The host's parameter write (also the VST entry's host-kind write).
    void setHostParameter (int index, float value);

    //==========================================================================
    bool initialise() override;
    void onEditorDeleted() override;
    bool isParameterLearnable (int id) override { return id != 2505; }
    // Without a mapping file the drum notes play their pads.
    void loadDefaultMidiMapping() override { mMidiManager.loadDefaultMapping(); }
    juce::String getKernelParameterName (int id) override;
    juce::String getKernelParameterTextForValue (int id, float value) override;
    // The name through a caller's buffer (the controller display).
    bool getParameterNameChars (int id, char* buffer, int& length);
    std::unique_ptr<Kernel> createKernel() override;
    void handleMidiEvent (const juce::MidiMessageMetadata& message, int samplePosition, int windowStart) override;
    void sendMidiToKernel (const juce::MidiMessageMetadata& message, int sampleOffset) override;
    // Once per host block: whether the sequencer plays, from where and at which
    // tempo, from the host's transport or the external MIDI clock. Returns the
    // transport event: 0 nothing, 2 started (or running), 4 stopped.
    int updateTransport() override;
    void flushPendingNoteOffs (int sampleOffset) override;

    //==========================================================================
    void setParameterFromControl (int id, float value, bool notifyGui, bool sendToKernel, bool updateController,
                                  bool notifyHost, bool recordMotion, bool force, bool allowEditMode,
                                  bool kernelFlag, bool reportFirstChange) override;
    float getControlParameter (int id) override;
    // The control-event dispatcher (pads, buttons, the sequencer's pad notes,
    // host notes learned for a pad); audio thread.
    void handleControlEvent (int control, int status, int data1, int data2, int time, int blockStart, int source) override;
    // Every sequencer beat: the controller's beat light flashes.
    void signalControllerManager() override;

    // The controller display (mirrored on the editor's screen as event 83/3)
    // and the loaded-preset texts ("Kit Loaded").
    void displayControllerText (const char* text, int length, bool postToGui, bool restartTimeout, bool force,
                                int line, int flag) override;
    void showLoadedMessage (int kind) override;
    static bool isControllerDisplayParameter (int id) noexcept;
    // A controller item's light (queued for the send thread) and, with
    // postToGui, the same state for the editor's mirror (event 83/2).
    void sendControllerParameter (int item, int value, bool postToGui, bool flush) override;
    // Lets a connected controller go, or asks for one (audio thread).
    void toggleControllerConnection() override;
    // A parameter change mirrored on the controller: its lights, and its
    // name and value on the display unless the display is held.
    void controllerFeedback (int id, float value) noexcept;
    // The current preset's display name, plus "\nKit: " and the kit's name
    // when that differs: published here off the audio thread whenever the
    // instrument changes, read on the audio thread without lock or
    // allocation. The length written (at most capacity - 1, zero-terminated).
    int getPresetDisplayText (char* buffer, int capacity) override;
    void publishPresetDisplayText();
    // The names that text and the gestures show follow the instrument.
    void publishControllerNames();
    // The event of the controller display's text (83/3, its length in bits
    // 16-31) and of an item's light (83/2, the item in byte 2, its value in 3).
    static constexpr int kControllerDisplayEvent = 0x353, kControllerItemEvent = 0x253;
    // The controller's side of this instance; null without a MIDI system.
    KRMHWMsgManager* getControllerManager() const noexcept { return mControllerManager.get(); }
    KRMHWModeManager& getModeManager() noexcept { return *mModeManager; }
    // The controller's jog-dial browser (message thread); null without a
    // UI event manager.
    KRMWheelHandler* getWheelHandler() const noexcept { return mWheelHandler.get(); }
    KRMTimer* getTimer() const noexcept { return mTimer.get(); }
    // The per-drum parameters (their kinds: 0 cutoff, 1 resonance, 2 volume,
    // 3 pan, 4-5 sends, 6-11 macros, 12-35 the insert effects' controls).
    static bool isDrumParameter (int id) noexcept;
    // The id's motion flag, motion value, drum and kind; false, the outputs
    // untouched, for an id that is no drum parameter.
    bool decodeDrumParameter (int id, int& flagId, int& valueId, int& drum, int& kind);
    bool isMotionEnabled (int id);
    void setMotionEnabled (int id, bool on);
    void clearMotion (int id);
    // The length in steps of the current pattern (0 when none is selected).
    int getCurrentPatternLength();
    void processControllerInput() override;

    // Controller events from the MIDI input thread (kind 0 float value, 1
    // integer value, 2 packed control message, 3 pad pressure).
    void queueControllerEvent (int kind, int id, int32_t value, int flags) override;

    //--- What the controller's mapper, message manager and mode machine ask
    // of this instance (KRMProcessorServices.cpp).
    bool blocksControllerInput() override { return mOfflineRender.load(); }
    bool motionValueOf (int id, float& value) override;
    bool isStepLit (int bank, int pattern, int step, int drum, bool accent) override;
    int getPatternLength (int bank, int pattern) override;
    int describeParameter (int id, char* out, int capacity) override;
    void setParameterToKernel (int id, float value) override;
    void showControllerText (const char* text, int length, bool restartTimeout) override;
    void lightControllerItem (int item) override;
    void setPatternLength (int bank, int pattern, int length) override;
    void postKernelEvent (const int32_t* words, int count) override;
    int copyParameterName (int id, char* out, int capacity) override;
    int64_t nowMs() override;
    void sendPadPressure (int pad, int pressure);
    void notifyHostParameter (int id, float value);
    static bool isReportedParameter (int id) noexcept;
    static bool isUntimedParameter (int id) noexcept;
    // The kernel event dispatcher clears the report flag when an edit ends.
    void clearReported (int id) noexcept override;
    // Sets the stored value of the parameter behind a motion lane again
    // (GUI told, kernel sent, nothing else); spare lanes do nothing.
    void reapplyDrumParameter (int drum, int lane) override;

    // Undo: the processor owns the action (see KRMUndoHistory for the rules).
    void performUndoableAction (juce::UndoableAction* action, const juce::String& name);
    // The same from any thread (loader threads): registered on the message thread.
    void postUndoableAction (juce::UndoableAction* action, const juce::String& name);
    // What the actions work through; null without a kernel proxy.
    KRMInstrumentUndoOwner* getUndoOwner() const noexcept;
    void undo();
    void redo();
    void clearUndoHistory() { mUndoManager.clearUndoHistory(); }
    juce::UndoManager& getUndoManager() noexcept { return mUndoManager; }

    // The host state: a level-9 zlib stream of the kind-0 browser state.
    void getStateInformation (juce::MemoryBlock& block) override { writeState (block); }
    void setStateInformation (const void* data, int size) override { readState (data, size); }
    void writeState (juce::MemoryBlock& block);
    // Takes the state only when every part of it reads; otherwise the
    // instrument keeps its state and the reason is in getLastStateError().
    bool readState (const void* data, int size);
    const juce::String& getLastStateError() const noexcept { return mLastStateError; }
    // The decompressed state can be no longer than this (its XML and its
    // compressed data image at their largest, with room for the rest).
    static constexpr int64_t kMaxStateBytes = VeltrumPreset::kMaxXmlBytes + KRMPreset::kMaxDataSize + (8 << 20);

    // Puts the instrument into the kernel again (at its new rate) with
    // processing suspended.
    void reloadState() override;
    void restoreBrowserSelection (const void* data, size_t size);
    void writeCurrentPresetId (juce::MemoryBlock& block) const;

    KRMParameterHandler* getParameterHandler() const noexcept { return mParameterHandler.get(); }
    HostParameterMap* getHostParameterMap() const noexcept { return mHostParameterMap.get(); }
    // The external clock: the instance's own, whose port the toolbar
    // chooses; the transport takes its events (a test may give others).
    KRMMidiClockManager& getMidiClock() noexcept { return mMidiClock; }
    void setMidiClockManager (KRMMidiClockManagerInterface* clock) noexcept { mMidiClockManager = clock; }
    VeltrumMidiManager& getMidiManager() noexcept { return mMidiManager; }
    // What the pads and the sequencer play, echoed into the host's MIDI
    // output (KRMAudioProcessorMidiOut.cpp).
    KRMMidiRecordManager& getMidiRecordManager() noexcept { return mMidiRecord; }
    // A pad's note or pressure, for the host's MIDI output (audio thread;
    // the sample of the host block it was played at, -1 for none).
    void recordPadMessage (int status, int data1, int data2, int sampleInHostBlock = -1) noexcept;
    // Null until initialise has built it (or when the kernel has no proxy).
    KRMKernelEventDispatcher* getKernelEventDispatcher() const noexcept { return mEventDispatcher.get(); }
    KRMUIEventManager* getUIEventManager() const noexcept;
    // The saves and drum operations of the current project (the editor's
    // road to them); null without a library.
    KRMProjectOperations* getProjectOperations() const noexcept;
    UIToUICmdSender& getCmdSender() noexcept { return mCmdSender; }
    // The pattern store the kernel plays and the project stores.
    KRMPatternRecallInfoReader& getPatternStore() noexcept { return mChunkManager->getPatternStore(); }
    KRMPresetChunkManager* getChunkManager() const noexcept { return mChunkManager.get(); }
    // The chunk manager as the library writes into it: a read that changes
    // the instrument pushes it to the kernel afterwards.
    KRMPresetChunkInterface* getInstrumentDataTarget() const noexcept { return mDataTarget.get(); }

    // The whole stored instrument into the kernel (the 16 programs, the top
    // program, the hi-hat pairs, the motion lanes, every main value), built
    // as one set on this thread, which is not the audio thread. While the
    // host does not process (before prepareToPlay, after releaseResources,
    // or suspended) the kernel takes it here and now; while it processes,
    // the audio thread takes it at the start of its next block. Either way
    // the next block the host asks for plays it whole. No load without a
    // kernel. With valuesStand false (a host's state) the main values are
    // taken as they are, not the effect blocks' (see KRMInstrumentCommands).
    // The kit's sample files go with the set: read by the sample loader
    // first, so that the kernel takes programs and samples in one step;
    // without the host processing this waits (bounded) for them. With
    // showSampleErrors a file that cannot be loaded is shown (a library job
    // shows its own).
    void pushInstrumentToKernel (bool valuesStand = false, bool showSampleErrors = false);
    // Library data that reached the images since the last set, as a set.
    void pushLibraryChanges();
    KRMInstrumentPush* getInstrumentPush() const noexcept { return mInstrumentPush.get(); }
    // True when the kernel holds the stored instrument: no set waits for the
    // audio thread and no library job or data change is still to become one.
    bool isInstrumentInKernel() const noexcept;

    // The VST "can do" question "krmInstrumentReady" (asked by the project's
    // host tool before an offline render): 1 when the next block plays the
    // stored instrument (nothing is still to be read or built), -1 while a
    // library job is under way; 0 for other questions. Hosts need not ask:
    // a load is whole before the next block either way.
    juce::pointer_sized_int handleVstPluginCanDo (juce::int32 index, juce::pointer_sized_int value, void* ptr,
                                                  float opt) override;
    // The audio export's requests (plugin/KRMExportRequest.h), the pattern
    // files' (plugin/KRMPatternFileRequest.h) and the open editor's
    // (plugin/KRMEditorRequest.h).
    juce::pointer_sized_int handleVstManufacturerSpecific (juce::int32 index, juce::pointer_sized_int value, void* ptr,
                                                           float opt) override;
    // The audio exporter's render of one pattern into a WAV file, on its own
    // thread (plugin/KRMAudioExporter.h). True when the file was written whole.
    bool renderPatternToFile (const juce::String& path, int bank, int pattern, KRMExportJob& job);
    // True while an export renders (the host's transport is not followed,
    // and a load waits for the host's next block).
    bool isExporting() const noexcept { return mExporting.load(); }
    KRMPresetFilterManager* getFilterManager (int kind) const noexcept
    {
        return kind == 0 ? mFilterManager.get() : kind == 1 ? mSecondFilterManager.get() : nullptr;
    }
    bool isProcessing() const noexcept { return mProcessing.load (std::memory_order_acquire); }
    void setOfflineRender (bool on) noexcept { mOfflineRender.store (on); }
    bool isStandalone() const noexcept { return mStandalone; }
    // The id of the preset restored from "filterState" (until the library
    // selection takes it over).
    juce::String getRestoredPresetId() const { return mRestoredPresetId; }

    // The process-wide dialog look-and-feel (null while no instance lives).
    static juce::LookAndFeel* getDialogLookAndFeel();

private:
    // Samples of the host's timeline in beats: the host's position belongs to
    // the first sample of its block, the next kernel block starts after the
    // carried samples of the last one.
    double beatsOfSamples (const juce::AudioPlayHead::PositionInfo& position, int samples) const;
    // The kernel's setParameter, on the thread that drives the kernel: at
    // once there, else at the start of the next block.
    void sendParameterToKernel (int id, float value, bool kernelFlag);
    void applyPendingKernelParameters() noexcept;
    // Values still queued for the kernel: a set about to be built holds them.
    void discardPendingKernelParameters() noexcept;

    // The kernel takes the set on this thread (nothing renders meanwhile).
    void loadInstrumentNow (const KRMInstrumentSet& set);
    // Nothing renders: stages the set's samples, waits (bounded) until they
    // are read and loads the set now. False, with the set still here and its
    // samples staged, when the time ran out.
    bool loadOnceRead (std::unique_ptr<KRMInstrumentSet>& set, KRMSampleLoader& loader);
    static constexpr double kSampleReadWaitMs = 10000.0;
    // Audio thread, at the start of a block: the set that waits, if any.
    void takeWaitingInstrument() noexcept;
    // An offline render waits here, bounded, for a library job under way.
    void waitForLoadUnderWay();
    static constexpr double kOfflineLoadWaitMs = 10000.0;
    // The value store and the pattern store as the kernel reads them.
    void attachKernelReaders();
    // Event 12 for the id's value, at most once per 20 ms per id: a notice in
    // the window is held and sent with the value of its end.
    void noticeValue (int id, float value, uint8_t flags, bool force) noexcept;
    bool postValueNotice (int id, float value, uint8_t flags) noexcept;
    // Audio thread, every host block: the held notices whose window ended.
    void sendHeldNotices() noexcept;

    // The instrument a new processor starts with, before it is pushed to the
    // kernel: the last instance's selection, else the library's preferred
    // kit, else the default project, programs and values.
    void loadStartupInstrument();

    // MIDI output to the host: the recorder on the value store and the
    // kernel (or off both); at the start of a host block, its first kernel
    // block and where it starts; after it, the notes into the output.
    void attachMidiOutput (bool attach) noexcept;
    void beginMidiOutput (int transportResult) noexcept;
    void endMidiOutput (juce::MidiBuffer& midi, int numSamples) noexcept;

    static void createProcessWideObjects();
    static void releaseProcessWideObjects();
    void restoreSelection();

    juce::AudioProcessorEditor* mEditor = nullptr;
    KRMOpenEditor* mOpenEditor = nullptr;
    std::array<int, 2> mLastEditorSize { { 400, 140 } };
    std::unique_ptr<HostParameterMap> mHostParameterMap;
    std::unique_ptr<KRMParameterHandler> mParameterHandler;
    // The instrument's data image (its project holds the pattern store the
    // kernel plays) and the two library selections.
    std::unique_ptr<KRMPresetChunkManager> mChunkManager;
    std::unique_ptr<KRMPresetFilterManager> mFilterManager, mSecondFilterManager;
    juce::String mLastStateError;
    std::unique_ptr<KRMChunkManagerAccess> mChunkAccess;
    std::unique_ptr<KRMInstrumentDataTarget> mDataTarget;
    std::unique_ptr<KRMInstrumentPush> mInstrumentPush;
    KRMKernelAdapter* mKernelAdapter = nullptr;
    // Whether the host processes (prepareToPlay until releaseResources), and
    // the lock that keeps a load made at once apart from the host's
    // prepare and release (never taken by the audio thread).
    juce::CriticalSection mKernelLoadLock;
    std::atomic<bool> mHostProcessing { false };
    // A rate change asks for a reload from inside prepareToPlay; it runs
    // once the kernel has the new rate, so that the programs are built at it.
    bool mPreparing = false;
    bool mReloadAfterPrepare = false;
    // The host's edits of values kept in the stored blocks, on their way there.
    std::unique_ptr<KRMHostEditRelay> mHostEdits;
    UIToUICmdSender mCmdSender;
    std::unique_ptr<KRMKernelEventServices> mEventServices;
    // The UI event manager and its adapters; null without a kernel proxy.
    std::unique_ptr<KRMUIEventServices> mUIEvents;
    std::unique_ptr<KRMKernelEventDispatcher> mEventDispatcher;
    // The jog dial's browser on the two library selections, and what it
    // reaches of this instance through the UI event manager.
    std::unique_ptr<KRMProcessorJogServices> mJogServices;
    std::unique_ptr<KRMWheelHandler> mWheelHandler;
    std::unique_ptr<KRMTimer> mTimer;
    std::array<int, 2> mEditorOptions { { 0, 1 } };
    struct PendingPadMessage
    {
        uint8_t bytes[3] = { 0xF0, 0, 0 };
        int numBytes = 1;
    };
    std::array<PendingPadMessage, 16> mPadPending {};
    std::array<int, 16> mPadTime {};
    std::atomic<bool> mProcessing { false };
    std::atomic<bool> mOfflineRender { false };
    // Set by an audio export for its whole render (before it waits for the
    // host's block): the host's blocks are silent meanwhile.
    std::atomic<bool> mExporting { false };
    // The thread that drives the kernel (the last block's, or one that loads
    // it at once), and the kernel values other threads left for it.
    std::atomic<juce::Thread::ThreadID> mAudioThread { nullptr };
    KRMPendingValues<parameters::kNumIds> mPendingKernelValues;
    // Transport: the effective playing flag of the last host position (false
    // during a pre-roll), the external clock and its last tick's flags, and
    // whether the pending learn has been reported to the GUI.
    bool mHostPlaying = false;
    int mHostBlockSamples = 0; // the host block being processed
    KRMMidiClockManager mMidiClock;
    KRMMidiRecordManager mMidiRecord;
    int32_t mMidiOutStartBlock = 0;
    int mMidiOutFirstSample = 0;
    KRMMidiClockManagerInterface* mMidiClockManager = &mMidiClock;
    bool mClockFlagA = false;
    bool mClockFlagB = false;
    bool mCcLearnSeen = false;
    bool mNoteLearnSeen = false;
    std::unique_ptr<juce::PropertiesFile> mSettings;
    juce::String mRestoredPresetId;
    std::array<std::atomic<uint32_t>, parameters::kNumIds> mLastNotifyBlock {};
    // Value notices held back by the 20 ms window: the GUI (1) and host (2)
    // flags per id, and a bit per id that has any.
    std::array<std::atomic<uint8_t>, parameters::kNumIds> mHeldNotice {};
    std::array<std::atomic<uint32_t>, (parameters::kNumIds + 31) / 32> mHeldNoticeIds {};
    std::array<std::atomic<uint8_t>, parameters::kNumIds> mReported {};
    std::array<uint8_t, parameters::kNumIds> mControllerFeedback {};
    bool mStandalone = false;
    juce::UndoManager mUndoManager { 100, 10 };
    KRMUndoHistory mUndoHistory { mUndoManager };
    int mHostBlockCount = 0;
    CALockFreeQueueExt mControllerQueue { 32, 4, -1 };
    // The controller's mode machine (made with the processor, driven by the
    // kernel) and this instance's LEDs, display and send thread.
    std::unique_ptr<KRMHWModeManager> mModeManager;
    std::unique_ptr<KRMHWMsgManager> mControllerManager;
    // The preset text for the controller's idle display, and the names of
    // the parameters an erase gesture may name (ids up to the last drum
    // parameter), made where names can be built and read on the audio thread.
    KRMSharedText<128> mPresetText;
    static constexpr int kNamedForController = 719;
    std::array<KRMSharedText<32>, kNamedForController> mControllerNames;

    // The control dispatcher's parts and the four flags its parameter writes vary.
    enum ControlLetters { kNotify = 1, kToKernel = 2, kToController = 4, kToHost = 8 };
    void setFromControl (int id, float value, int letters);
    void padEvent (int pad, int status, int velocity, int time, int blockStart, int source);
    void patternButton (int pattern, int status, bool on, int source);
    void bankButton (int bank, int status, bool on, int source);
    void recordButtonNote (int control, int status, int source);
    void performanceEffect (int effect);
    void stepButton (int n);
    void stepPage (int code);
    void postProductEvent (int subCode, const int32_t* words, int count);

    // The value store as the kernel's sequencer reads it.
    struct ParameterReader : ParameterReaderInterface
    {
        explicit ParameterReader (KRMAudioProcessor& p) : owner (p) {}
        float getParameter (int id) override { return owner.getControlParameter (id); }
        KRMAudioProcessor& owner;
    } mParameterReader { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KRMAudioProcessor)
};

JUCE_END_IGNORE_WARNINGS_GCC_LIKE

} // namespace VELTRUM
