// The one road from the views, the processor, the controller and the library
// loaders into the kernel: every request becomes command slots pushed into
// the GUI command queue, and the GUI-side copies (value store, host-parameter
// map, program and project images) are kept in step.
//
// The queue expects one producer at a time, and the manager has several
// callers (message thread, loader threads, the control dispatcher on the
// audio thread), so every push and every use of the pending sample command
// happens under the manager's own critical section.
//
// The manager reaches its collaborators through the small interfaces below so
// that it is tested against fakes; the processor adapts the real objects.
#pragma once

#include "kernel/AudioKernelProxy.h"
#include "kernel/KernelEventServices.h"
#include "kernel/KernelServices.h"
#include "kernel/VJGuiInterface.h"
#include "engine/model/ModuleConverters.h"
#include "engine/model/ModuleConnection.h"
#include "engine/samples/SampleBatch.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

namespace VELTRUM
{
class KRMPreset;

// The GUI-side value store of every parameter id.
class UIEventParameterStore
{
public:
    virtual ~UIEventParameterStore() = default;
    virtual float getValue (int id) = 0;
    virtual void setValue (int id, float value) = 0;
    virtual juce::String getParameterName (int id) = 0;
};

// The program and project images of the stored instrument (instrument 0 is
// the project, 1-16 the drum programs). Connection indices are 0..79; a
// negative or larger index means "none" or "list full".
class UIEventImages
{
public:
    virtual ~UIEventImages() = default;
    virtual void setModuleWord (int instrument, int slot, int word, int16_t value) = 0;
    // Stores a module word and the values its converter derives from it
    // (reported in `out`); false when the slot or word takes no value.
    virtual bool updateModuleParameter (int instrument, int slot, int word, int16_t value, ParameterUpdate& out) = 0;
    // The index of the connection with the sort key in program's list, or -1.
    virtual int findConnection (int program, int sortKey) = 0;
    virtual ModuleConnection* getConnection (int program, int index) = 0;
    virtual int addConnection (int program, int sourceSlot, int sourceOutput, int destinationSlot,
                               int destinationInput, int amount) = 0;
    virtual int removeConnection (int program, int sourceSlot, int sourceOutput, int destinationSlot,
                                  int destinationInput) = 0;
    // The optional modules: add returns -1 when the program holds 20 already;
    // remove returns 0 on success.
    virtual int addModule (int program, int slot, int a, int b, int c) = 0;
    virtual int removeModule (int program, int slot) = 0;
    // Pushes the whole module patch of a program (1-16) or the top program (0)
    // through the proxy; false when a push was refused.
    virtual bool pushProgram (AudioKernelProxy& proxy, int program) = 0;
    // flag: the module-data command's load flag.
    virtual bool pushModuleSlot (AudioKernelProxy& proxy, int program, int slot, bool flag) = 0;
    // The connection list as one module-data command; false when refused.
    virtual bool pushConnections (AudioKernelProxy& proxy, int program) = 0;
    virtual void loadDefaultPatch (int program, int generatorKind) = 0;
    // The Effect module block of a drum's insert (0/1) or of the project's
    // master and return effects (0-3); null when absent.
    virtual int16_t* getEffectBlock (int instrument, int effect) = 0;
    virtual void loadDefaultSamplePatch (int program, int variant) = 0;

    // The stored parameter words of a module slot of a program (1-16) or of
    // the project (0); null when the image has no such block. The sample fit
    // edits the product-spec block's macro targets through it.
    virtual int16_t* getModuleWords (int /*instrument*/, int /*slot*/) { return nullptr; }
    // The instance of the first Vca that an Envelope feeds in the program's
    // connections (1-16), -1 when none. Walks getConnection until it gives null.
    virtual int findEnvelopeDrivenVca (int program);

    // True when the owner takes the whole stored instrument into the kernel
    // at once (every program, the top program and the values between two
    // blocks): the manager's reloads then push no program and wait for no
    // stop-and-ready answer of the kernel; they ask the owner for the load
    // and issue the drums' sample loads themselves. changedOnly: only when
    // library data reached the images since the owner's last load (a reload
    // that follows a library read).
    virtual bool loadsWholeInstrument() { return false; }
    virtual void loadWholeInstrument (bool /*changedOnly*/) {}
};

// A library loader thread as the manager drives it.
class UIEventLoader
{
public:
    virtual ~UIEventLoader() = default;
    virtual bool isRunning() = 0;
    virtual bool stop (int timeoutMs) = 0;
    virtual void addSamplesToLoad (int count) = 0;
    virtual void setSamplesRequested() = 0;
    virtual bool expectsSamples() = 0;
    virtual void sampleLoaded() = 0;
    virtual void sampleFailed() = 0;
    // The listener the kernel's sample loader reports to (travels in 83/14).
    virtual void* sampleListener() = 0;
};

// The library side: loader starters, sample paths of the current kit and
// the filter manager's drum moves.
class UIEventLibrary
{
public:
    virtual ~UIEventLibrary() = default;
    // kind: 1 load, 2 copy, 3 move, 4 swap. Null when it cannot start.
    virtual std::unique_ptr<UIEventLoader> startInstrumentLoader (int preset, int sourceDrum, int targetDrum, int kind) = 0;
    virtual std::unique_ptr<UIEventLoader> startPresetLoader (int mode, int preset, bool flag) = 0;
    // The same for an entry of another filter manager's list (the jog
    // dial's); null where the library side cannot start one.
    virtual std::unique_ptr<UIEventLoader> startPresetLoaderFor (KRMPresetFilterManager* filterManager, int mode,
                                                                 int preset, bool flag) = 0;
    virtual std::unique_ptr<UIEventLoader> startUndoLoader() = 0;
    virtual void loadDrumFromPreset (int targetDrum, int sourceDrum) = 0;
    // A layer's sample file path of the current kit (layer -1: the folder).
    virtual juce::String getSampleFilePath (int drum, int layer) = 0;
    // The file of a "Physical" grid cell found by its name pattern in the
    // folder, or no file.
    virtual juce::File findLayerSampleFile (const juce::File& folder, int value1, int value2, int layer) = 0;
    virtual juce::String getDrumAttribute (int drum, const juce::String& name) = 0;
    virtual void setDrumAttribute (int drum, const juce::String& name, const juce::String& value, bool notify) = 0;
    virtual void refreshEditor (int drum) = 0;
    // The jog-dial wheel handler hears finished loads and kept value changes
    // (the on-screen wheel's dial and click among them).
    virtual void presetLoadFinished() = 0;
    virtual void wheelParameterChanged (int id, float value) = 0;
    virtual void clearUndoHistory() = 0;

    // The preset (the library side's own object: the manager only hands it
    // on) is saved by a saver thread; makeCurrent: it is not the current
    // project and becomes it. The saver hands the busy state back when its
    // job ends.
    virtual std::unique_ptr<UIEventLoader> startPresetSaver (KRMPreset* preset, bool copySamples, bool makeCurrent) = 0;
    // Copy patterns or banks of a preset of the filter manager (null: manager
    // 0) into the pattern store.
    virtual std::unique_ptr<UIEventLoader> startPatternLoader (KRMPresetFilterManager* filterManager, int preset,
                                                               int bank0, int bank1, int pattern0, int pattern1) = 0;
    virtual std::unique_ptr<UIEventLoader> startBankLoader (KRMPresetFilterManager* filterManager, int preset,
                                                            int bank0, int bank1) = 0;
    // A drum preset of the filter manager's entry (its own source drum) into
    // the target drum; null when the entry names no drum.
    virtual std::unique_ptr<UIEventLoader> startInstrumentLoaderFor (KRMPresetFilterManager* filterManager, int preset,
                                                                     int targetDrum) = 0;
    // The controller's store key: filter manager 0's current project is
    // saved with its samples (a factory one as a user copy).
    virtual void storeDrumInUserPreset() = 0;
};

// A running offline render to a WAV file, as the manager stops it.
class UIEventAudioExport
{
public:
    virtual ~UIEventAudioExport() = default;
    virtual bool isRunning() = 0;
    virtual bool stop (int timeoutMs) = 0;
    // The open editor's hub, or null when it closes.
    virtual void setGuiInterface (VJGuiInterface* gui) = 0;
};

class KRMUIEventManager final : public ParameterReaderInterface,
                                public KernelEventUIManager,
                                private juce::Timer
{
public:
    // Shows an alert; tests answer at once. An empty one means showAlertLater.
    using AlertSeam = std::function<void (const juce::String& title, const juce::String& message)>;
    // The product's alert: shown on the message thread after the caller has
    // gone on, and only logged where there is no display (a headless host).
    static void showAlertLater (const juce::String& title, const juce::String& message);

    KRMUIEventManager (AudioKernelProxy& proxy, UIEventParameterStore& store, HostParameterMapInterface* hostMap,
                       UIEventImages& images, UIEventLibrary& library, AlertSeam alert);
    ~KRMUIEventManager() override;

    //==========================================================================
    // Parameters, pads and notices
    float getParameter (int id) override { return mStore.getValue (id); }
    juce::String getParameterName (int id) { return mStore.getParameterName (id); }
    bool setParameter (int id, float value, bool sendToKernel, bool f0, bool keepLocal, bool f1, bool f3, bool f2, bool f4);
    // A value the kernel has already taken (a host's edit): stored, and the
    // module words and connections it drives in the images take it, as an
    // edit's do. The display entry of a value shown through a module stays
    // the kernel's.
    void storeKernelValue (int id, float value);
    void padNoteOn (int pad);
    void triggerPad (int pad);
    bool sendPadPressure (int pad, int pressure);
    bool sendPadTouch (int pad, int value);
    bool pressPadButton (int button);
    bool sendDisplayText (const juce::String& text, bool flagA, bool flagB, int byteC, int byteD, bool force = false);
    bool sendMotionLaneChanged (int track, int lane) override;
    bool sendEditEnd (int id, float value) override;
    bool forwardChangeToKernel (const void* pointer);
    bool sendControllerCheck();
    bool sendHiHatPairs();
    // Each closed hat (kind 3) paired with the first open hat (kind 4) not yet
    // paired, as (closed | open << 8), by the drums' kinds; returns the count.
    static int pairHiHats (const std::function<int (int)>& kindOfDrum, uint16_t (&pairs)[8]);
    bool sendLoadFinished (int kind);
    bool resendDrumMixParameters (int drum);
    // The open editor, or null when it closes; a running export hears it too.
    void setEditor (VJGuiInterface* editor);
    // GUI message 43 for the jog-dial browser, posted while an editor is open.
    void postBrowseMessage (const juce::String& text, int value);
    static constexpr int kBrowseMessage = 43;
    // One prepared command slot into the GUI queue, under the manager's lock
    // (the queue keeps one producer at a time); false when it is refused.
    bool sendCommand (const KernelCommandSlot& slot) { return push (slot); }

    //==========================================================================
    // Module graph and effects (drum 1-16; instrument 0 is the project)
    bool setModuleParameter (int instrument, int slot, int index, int value, bool send);
    // effect: 0/1 a drum's inserts, 0-3 the project's master and return effects.
    bool setEffectParameter (int instrument, int effect, int index, int value);
    // Re-reads (or with changeType, replaces: newType -1 keeps it) an effect's
    // type, mirrors its controls into the value store and pushes its block.
    bool setEffectType (int instrument, int effect, bool send, bool changeType, int newType);
    int addConnection (int drum, int sourceSlot, int sourceOutput, int destinationSlot, int destinationInput);
    bool removeConnection (int drum, int sourceSlot, int sourceOutput, int destinationSlot, int destinationInput);
    bool setConnectionAmount (int drum, int sortKey, int amount);
    bool setConnectionMode (int drum, int sortKey, int mode);
    int getConnectionAmount (int drum, int sortKey);
    int getConnectionMode (int drum, int sortKey);
    float getConnectionAmountNormalised (int drum, int sortKey);
    bool addModule (int drum, int slot, int a, int b, int c);
    bool removeModule (int drum, int slot);
    // Fits the envelope-time ranges of the drum's macros (drum 0-15) to a
    // sample of lengthMs (layer -1: the whole sample, else the layer's played
    // fraction); with resend the drum's mix is sent again and its result
    // returned, else false.
    bool fitParameterRangesToSample (int drum, int lengthMs, int layer, bool resend);
    // The program's sort key of a connection.
    static int connectionSortKey (int sourceSlot, int sourcePort, int destinationSlot, int destinationPort) noexcept;

    //==========================================================================
    // Sample and preset loads
    bool loadSample (int drum, int layer, int j, int k, int kind, const juce::File& file,
                     bool resetGenerator, bool updateAttributes, unsigned int& lengthMs);
    bool clearSample (int drum, int layer);
    bool setDrumGenerator (int drum, int kind);
    void loadGridSampleFromFolder (int drum, int layer, int j, int k, int value1, int value2,
                                   const juce::File& folder, unsigned int& lengthMs);
    // The sample files the drum's kit names that exist (also stored as the
    // drum's "SAMPLE_NUM").
    int countDrumSamples (int drum);
    // Spreads the files over the drums, six layers each from drum 0 on, as
    // "Sample" drums, and reloads the kit; false while a load is under way.
    bool loadSampleFilesIntoKit (const juce::Array<juce::File>& files);
    // Reloads one line of a "Physical" drum's grid from the kit's folder: with
    // axis1 the cells of axis-2 index `index` (value2 fixed), else those of
    // axis-1 index `index` (value1 fixed).
    void loadSampleGrid (int drum, bool axis1, int index, int value);
    // Measures the drum's layer files and fits its macros to the longest one;
    // loads nothing.
    bool refitDrumToSamples (int drum);
    // Lists in `batch` the sample files of every drum of the kit the images
    // hold (a "Sample" drum's layer files, a "Physical" drum's grid
    // folders), for the whole load that carries them to the kernel. Sends
    // nothing, changes no value and no attribute; with alerts a file that
    // cannot be loaded is shown (a library job shows its own).
    void collectKitSamples (SampleBatch& batch, bool alerts);
    bool syncWithKernel() override;
    bool loadInstrument (int preset, int sourceDrum, int targetDrum);
    // A drum preset of the filter manager (null: manager 0) into a drum.
    bool loadInstrumentIntoDrum (int preset, int targetDrum, KRMPresetFilterManager* filterManager);
    bool copyInstrument (int drumA, int drumB);
    bool moveInstrument (int drumA, int drumB);
    bool swapInstruments (int drumA, int drumB);
    // preset indexes the filter manager's list (null: manager 0).
    bool loadPreset (int mode, int preset, bool flag, KRMPresetFilterManager* filterManager = nullptr);
    bool restoreKitFromUndo();
    bool restoreInstrumentFromUndo (int drum);
    // Saves the preset on a saver thread, the one current loader: refused
    // while a load or another save runs, and no load starts while it does.
    bool savePreset (KRMPreset* preset, bool copySamples, bool makeCurrent);
    // Copy patterns (or a bank) of a preset into the pattern store and wait
    // for the copy; the motion lanes are renewed when the copy replaced the
    // playing bank (and pattern). Both return true.
    bool loadPatternPreset (int preset, KRMPresetFilterManager* filterManager, int bank0, int bank1, int pattern0, int pattern1);
    bool loadBankPreset (int preset, KRMPresetFilterManager* filterManager, int bank0, int bank1);
    // The running audio export, owned here from its start to its stop.
    void setAudioExporter (std::unique_ptr<UIEventAudioExport> exporter);
    void stopAudioExport();
    // Stops a running export (waiting up to 1000 ms) and, unless bank is -1,
    // starts one that renders (bank 0-3, pattern 0-15) into the WAV file at
    // path; anything else only stops. Its progress arrives as parameter 3202.
    void startAudioExport (const juce::String& path, int bank, int pattern);
    // Makes and starts the exporter (the processor's); none without it.
    std::function<std::unique_ptr<UIEventAudioExport> (const juce::String& path, int bank, int pattern)> makeAudioExporter;
    void presetFilterManagerChanged (int event, int a, int b);

    // Kernel events
    void programsReloaded (int mask) override;
    void setKernelReady (int mask) override;
    void loadStopAcknowledged() override { mStopAcknowledged = true; }
    void storeDrumInUserPreset() override { mLibrary.storeDrumInUserPreset(); }
    KernelEventMidiManager* getMidiManager() override { return mMidiManager; }
    void setMidiManager (KernelEventMidiManager* m) noexcept { mMidiManager = m; }
    void clearLoadBusy() noexcept { mLoadBusy = 0; }
    // Busy states are numbered: each load that sets the state takes the next
    // number, and its job hands the number back when it ends, whichever way
    // it ends. endLoadBusy ends that load's state unless a later load holds
    // the state or a reload the job asked for still runs (the reload ends it
    // then); a request still waiting for the job's change is dropped, since
    // the change never came.
    int getBusyTicket() const noexcept { return mLoadBusy > 0 ? mBusyTicket : kNoBusyTicket; }
    void endLoadBusy (int ticket);
    static constexpr int kNoBusyTicket = -1;

    // The 50 ms retry; public so that tests tick it without a message loop.
    void retryPendingRequest();
    bool isRetryScheduled() const noexcept { return isTimerRunning(); }
    int getPendingReload() const noexcept { return mPendingReload; }
    bool isLoadBusy() const noexcept { return mLoadBusy > 0; }
    UIEventLoader* getLoader() const noexcept { return mLoader.get(); }

    // Why a sample file is refused, or empty when it may be loaded.
    juce::String checkSampleFile (const juce::File& file);
    // The length of a sample file in ms; 0 when it is refused.
    unsigned int measureSample (const juce::File& file);
    // Both of the above at once (one reader).
    juce::String inspectSampleFile (const juce::File& file, unsigned int& lengthMs);

    // Lets the message loop run (kernel events are handled meanwhile); a
    // seam so that headless tests do not need a dispatch loop.
    std::function<void (int ms)> runMessageLoop;
    std::function<void (int ms)> sleep;

private:
    enum RequestKind { kNoRequest = -1, kReloadAll = 1, kReloadOne = 2, kReloadTwo = 3, kGeneratorChange = 4 };

    struct Request
    {
        int kind = kNoRequest;
        int preset = -1;
        int drumA = -1;
        int drumB = -1;
        int generatorKind = 0;
        bool swap = false;
        bool copy = false;
        // A copy deferred until the kernel is ready starts its loader then.
        bool startCopyLoader = false;
        // The library's read made the change (the owner has loaded it).
        bool afterLibraryRead = false;
    };

    bool push (const KernelCommandSlot& slot);
    // Runs one send of the program's commands under the lock; a refused one
    // marks the program for a whole re-push.
    template <typename Send>
    bool sendForProgram (int program, Send&& send)
    {
        bool sent;
        {
            const juce::ScopedLock sl (mLock);
            sent = send();
        }
        if (! sent)
            noteRefusedPush (program);
        return sent;
    }
    int padVelocity();
    bool startTwoDrumLoad (int drumA, int drumB, bool swap);
    bool restoreFromUndo (int drum); // -1: the kit
    // Every (layer, j, k) cell of a "Physical" drum's grid, with the two
    // recorded values and the drum's sample folder; none without a folder.
    void forEachGridCell (int drum, const std::function<void (int, int, int, int, int, const juce::File&)>& cell);
    bool sendProductCommand (int subCode, int byte2, int byte3);
    bool sendProgramReload (int program);
    bool sendProgramReady (int program);
    void timerCallback() override;
    // A reload is under way, or the kernel has not said yet that it runs its
    // programs. The owner's whole load needs no answer of the kernel, so
    // with it nothing waits for that.
    bool kernelBusy() { return mPendingReload != 0 || (! mKernelReady && ! mImages.loadsWholeInstrument()); }
    void performPendingRequest();
    void loadDefaultPatch (int drum, int generatorKind);
    void resetLayerSettings (int drum);
    bool requestKitReload (bool afterLibraryRead);
    // The request with the owner's whole load: the samples of the drums it
    // concerns follow at once.
    void performWithWholeLoad (const Request& r);
    bool beginLoad();                       // prelude step 1
    void setLoadBusy() noexcept;
    // A starter whose library started no loader: nothing will end its state.
    bool startedOrFree();
    void stopRunningLoader();               // prelude steps 2-3
    // programsIn: the owner's whole load has put the programs in already.
    bool finishProgramLoad (bool programsIn = false);
    // Forgets earlier reports and waits for these drums' reloads (bits 0-15).
    void awaitReloads (int mask);
    void finishKitLoad (bool programsIn = false);
    // The kit's programs after the kernel has stopped them all, one by one.
    void sendKitAfterStop();
    bool loadDrumProgram (int program);
    // The sample loads of a drum program (1-16) by its generator, and the
    // loader's step for it.
    // asLoaded: the kit is as it was stored; its samples are loaded without
    // fitting the drum's ranges to them or forgetting an analog drum's names.
    void loadDrumSamples (int program, bool asLoaded = false);
    // Stops and deletes the previous loader, waiting up to 1000 ms.
    void dropLoader();
    // Waits for the loader that copies patterns, then renews the motion lanes
    // when the copy reached the playing bank (and pattern, when one is given).
    void finishPatternCopy (int bank, int pattern);
    void noteRefusedPush (int program);
    ModuleConnection* connectionOf (int drum, int sortKey);
    bool sendModuleUpdate (int instrument, int slot, const ParameterUpdate& update);
    // The host-parameter map entry of id from the value store's value; with
    // applyTargets the module words and connections it drives take it too.
    void refreshHostEntry (int id, bool applyTargets);
    void applyTargetsToImages (const ParameterTarget (&targets)[kMaxParameterTargets]);

    AudioKernelProxy& mProxy;
    UIEventParameterStore& mStore;
    HostParameterMapInterface* mHostMap;
    UIEventImages& mImages;
    UIEventLibrary& mLibrary;
    AlertSeam mAlert;
    KernelEventMidiManager* mMidiManager = nullptr;

    juce::CriticalSection mLock;
    KernelCommandSlot mPendingSampleCommand;
    // While collectKitSamples runs: where the sample loads go instead of the
    // kernel's ring, and whether a file that fails is shown.
    SampleBatch* mCollecting = nullptr;
    bool mCollectAlerts = true;
    // While a whole load's drums finish: their samples went with the load,
    // so each one only counts for the running loader.
    bool mSamplesWithLoad = false;
    std::unique_ptr<UIEventLoader> mLoader;
    std::unique_ptr<UIEventAudioExport> mAudioExporter;
    VJGuiInterface* mEditor = nullptr;

    std::array<bool, 16> mProgramReady {};
    int mAwaitedReloads = 0; // the drums (bits 0-15) the pending reload asked for
    // Programs whose kernel copy missed a refused push: pushed whole again.
    std::array<bool, 17> mNeedsRepush {};
    bool mKernelReady = false;
    int mPendingReload = 0;
    Request mRequest;
    bool mStopAcknowledged = false;
    int mLoadBusy = 0;
    int mBusyTicket = 0;
};

} // namespace VELTRUM
