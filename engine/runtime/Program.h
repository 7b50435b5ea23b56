#pragma once
// A drum program at run time: its parameter image and connection manager,
// the value records of its 55 slots, its program-level modules, the input
// links that connect its modules, its note stack and its two insert effects.
//
// The kernel holds 16. A program is built from its image (buildModules),
// hands its voice modules to voices, changes its connections while running
// (applyConnection / applyDisconnection) and is torn down by unload. Notes
// reach it through noteOnOff; once per block assignVoices turns them into
// voice work. Audio thread only; all memory comes from the kernel's pools.

#include "engine/dsp/VoiceContext.h"
#include "engine/runtime/ConnectionManager.h"
#include "engine/runtime/KernelProgramInterface.h"
#include "engine/runtime/ModuleRuntime.h"
#include "engine/runtime/NoteStack.h"
#include "engine/runtime/VoiceRunList.h"
#include "engine/runtime/Voices.h"

#include <cstdint>

namespace VELTRUM
{
class KernelMessenger;

/** Value ids of the ProgramHeader record that the note handling reads. */
enum ProgramHeaderValueId : int
{
    kProgramHeaderModeWord = 4,     // bits 0-2 priority, 3 bend on, 4-8 bend range, 10 legato, 12-13 glide, 16-18 voices per note
    kProgramHeaderGlideTime = 5,
    kProgramHeaderNoteRange = 9     // bytes 0-2: low note, high note, note limit
};

/** Kernel event 83 sub-id of the notice that a pool ran out: word 2 the fault
    code, word 3 its sub-code, word 4 the drum program (0-15). */
constexpr int kPoolExhaustedNoticeSubId = 47;

// Fault codes of the programs.
constexpr int kFaultBuildPool = 5, kFaultBuildPoolSub = 8;
constexpr int kFaultBuildSignals = 5, kFaultBuildSignalsSub = 9;
constexpr int kFaultLoadedSlot = 7, kFaultLoadedSlotSub = 24;
constexpr int kFaultEffectSource = -14, kFaultEffectSourceSub = 15;
constexpr int kFaultConnectSignals = 13, kFaultConnectSignalsSub = 15;
constexpr int kFaultConnectSourcePool = 12, kFaultConnectSourcePoolSub = 12, kFaultConnectDestinationPoolSub = 13;
constexpr int kFaultDisconnectSource = 19, kFaultDisconnectSourceSub = 11;
constexpr int kFaultDisconnectLink = -8, kFaultDisconnectLinkSub = -9;

class Program : public KernelProgramInterface
{
public:
    static constexpr int32_t kUnloadedBit = 1 << 12;
    static constexpr int32_t kLoadedBit = 1 << 13;
    static constexpr int kProgramSlots = kDrumProgramSlotCount - kFirstProgramSectionSlot; // 45-54

    Program() noexcept;
    ~Program() override;

    /** The kernel's parts a program works with; set once before init. */
    void attach (VoiceSystem* voices, ModulePools* pools, SignalPools* signals, KernelMessenger* messenger) noexcept;

    //--- KernelProgramInterface
    void init (int number, KernelGlobals& globals) override;
    void noteOnOff (int note, int velocity, bool on) override;
    void assignVoices() override;
    void render (int pass, float* outputArea, float* const* sharedBuffers) override;
    bool renderFlag() const override { return (mFlags & kLoadedBit) != 0; }
    ProgramParameterImage& parameterImage() override { return mManager.getParameterImage(); }
    Program* engineProgram() noexcept override { return this; }

    //--- Life
    /** Builds the program-level modules and links from the image; false (a kernel
        fault recorded, the program left unloaded) when a pool runs out. */
    bool buildModules() noexcept;
    void unload() noexcept;
    bool isLoaded() const noexcept { return (mFlags & kLoadedBit) != 0; }
    int32_t flagWord() const noexcept { return mFlags; }
    void setFlagWord (int32_t word) noexcept { mFlags = word; }
    int number() const noexcept { return mNumber; }

    //--- Connections
    /** Connection records of the Connections block, in chunks; the last chunk
        rebuilds the sorted list and the counters. */
    void loadConnections (const int16_t* words, int count, bool append, bool finish) noexcept;
    int setConnectionAmount (uint32_t key, int amount) noexcept;
    /** Inserts a connection into the running program; false when refused. */
    bool applyConnection (int index, const ModuleConnection& connection) noexcept;
    void applyDisconnection (int index) noexcept;
    ModuleManager& manager() noexcept { return mManager; }
    const ModuleManager& manager() const noexcept { return mManager; }

    //--- Notes
    void startNote (int note, int velocity, uint32_t voiceSet, bool legato) noexcept;
    void releaseNote (int note, uint32_t voiceSet) noexcept;
    void setPolyPressure (int note, float value) noexcept;
    float getNoteVoiceOutput (int note) noexcept;
    bool isMonoLegato() const noexcept;
    NoteStack& noteStack() noexcept { return mNoteStack; }
    NoteSettings noteSettings() const noexcept;
    /** Voices per note from the mode word, 1..4. */
    int voicesPerNote() const noexcept;
    int modeWord() const noexcept;
    void resetNotes() noexcept { mNoteStack.init(); mNoteStack.setProgram (mNumber); }

    //--- What voices and modules read
    ModuleValueRecord& record (int slot) noexcept { return mRecords[slot]; }
    /** The program-level module of a program-section slot (48/49: the insert effects). */
    ModuleHeader* programModule (int slot) noexcept;
    const VoiceResources& voiceResources() const noexcept { return mVoiceResources; }
    Signal* programLink (int index) noexcept { return index >= 0 && index < kMaxVoiceLinks ? mLinks[index] : nullptr; }
    Signal& effectSignal (int k) noexcept { return mEffectSignals[k]; }
    void setChoked (bool choked) noexcept { mChoked = choked; }
    /** The kernel's bypass of all effects: a bypassed insert passes its input on unchanged. */
    void setInsertBypassed (int insert, bool bypassed) noexcept
    {
        if (insert >= 0 && insert < 2)
            mInsertBypassed[insert] = bypassed;
    }

    /** The MIDI controls of the drum's channel, -0.5..0.5 (bend), as the
        kernel's MIDI handling stores them; the Keyboard and ProgInputs read them. */
    void setPitchBend (float value) noexcept { mPitchBend = value; }
    float pitchBend() const noexcept { return mPitchBend; }
    void setChannelPressure (float value) noexcept { mChannelPressure = value; }
    float channelPressure() const noexcept { return mChannelPressure; }
    void setControllerInput (int pair, float value) noexcept
    {
        if (pair >= 0 && pair < 2)
            mControllerInputs[pair] = value;
    }
    float controllerInput (int pair) const noexcept { return pair >= 0 && pair < 2 ? mControllerInputs[pair] : 0.0f; }
    bool choked() const noexcept { return mChoked; }

    /** What the modules of its voices read of the program (programVoiceValues),
        held while a voice pass of the globals' kernel runs: nothing the values
        are read from changes within the pass, and each module read them again. */
    void holdVoiceValues (const ProgramVoiceValues& values, const KernelGlobals* globals) noexcept
    {
        mHeldVoiceValues = values;
        mHeldVoiceValuesGlobals = globals;
    }
    void releaseVoiceValues() noexcept { mHeldVoiceValuesGlobals = nullptr; }
    const ProgramVoiceValues* heldVoiceValues (const KernelGlobals* globals) const noexcept
    {
        return globals != nullptr && globals == mHeldVoiceValuesGlobals ? &mHeldVoiceValues : nullptr;
    }

    /** The voice modules in their passes, with the inputs every voice shares: made
        again here, without allocating, when the run order or a count changed since. */
    const VoiceRunList& voiceRunList() noexcept
    {
        if (! mRunList.made || mRunList.managerRevision != mManager.getRevision() || mRunList.countRevision != mCountRevision)
            makeVoiceRunList();
        return mRunList;
    }
    /** Number of connections that end at / start at a slot (identity word A bits 0-5 / 6-11). */
    int incomingCount (int slot) const noexcept;
    int outgoingCount (int slot) const noexcept;

    /** Allocates the voice modules of the program into `modules` (by slot); -1 on a pool failure. */
    int allocateVoiceModules (ModuleHeader** modules) noexcept;
    /** Links the voice's connections into `links`; -2 when a signal pool is empty. */
    int linkVoiceConnections (ModuleHeader** modules, Signal** links) noexcept;
    /** Undoes the links of a voice (or of the program when modules is null). */
    void unlinkConnections (ModuleHeader** modules, Signal** links, bool voiceSection) noexcept;
    void clearLinkedInputs (Signal** links, int count) noexcept;
    void releaseModules (ModuleHeader** modules, int count, int reason) noexcept;

    /** Reports a pool that ran out: the kernel fault and a notice to the editor. */
    void reportPoolExhausted (int code, int subCode) noexcept;
    /** Connections first..first+count-1 that link a control output to an audio
        input (which hears them as silence): one notice to the editor naming how
        many and the first. The links stay, as the program's image stores them.
        Returns their number. */
    int reportControlToAudioLinks (int first, int count) noexcept;

protected:
    virtual int noteHook (int note, int velocity, bool on) noexcept;                         // slot 6
    virtual void createEffectModules() noexcept {}                                           // slot 2
    virtual void destroyEffectModules() noexcept {}                                          // slot 3
    virtual void renderPass (int pass, const float* inputLeft, const float* inputRight) noexcept; // slot 7
    virtual ModuleHeader* getModuleFor (int) noexcept { return nullptr; }                    // slot 9

    void loadValueRecords() noexcept;
    void makeVoiceRunList() noexcept;
    /** Every module of the program and of its voices back to the pools; the connections stay. */
    void releaseAllModules() noexcept;
    void recountConnections() noexcept;
    Signal* signalForConnection (const ModuleConnection& c, ModuleHeader** voiceModules, bool& failed) noexcept;
    ModuleHeader* sourceModule (int slot, ModuleHeader** voiceModules) noexcept;
    void setCounter (int slot, int incoming, int outgoing) noexcept;
    /** Drops one reader of a linked signal; the last reader gives it back to its pool. */
    void releaseLink (const ModuleConnection& c, Signal* signal, ModuleHeader** voiceModules) noexcept;
    /** True for a voice that holds this program's modules (sounding or dormant). */
    bool holdsModules (const Voice& voice) const noexcept;
    void addVoiceModule (Voice& voice, int slot, bool isSource) noexcept;
    void removeVoiceModule (Voice& voice, int slot) noexcept;
    void fail (int code, int subCode) noexcept;

    KernelGlobals* mGlobals = nullptr;
    VoiceSystem* mVoices = nullptr;
    ModulePools* mPools = nullptr;
    SignalPools* mSignals = nullptr;
    KernelMessenger* mMessenger = nullptr;
    int mNumber = 15;
    int32_t mFlags = 0;
    bool mEffectsEnabled = true;
    bool mChoked = false;
    bool mInsertBypassed[2] = {};
    float mPitchBend = 0.0f;
    float mChannelPressure = 0.0f;
    float mControllerInputs[2] = {};

    ModuleManager mManager;
    ModuleValueRecord mRecords[kDrumProgramSlotCount] {};
    ModuleHeader* mProgramModules[kProgramSlots] = {};
    Signal* mLinks[kMaxVoiceLinks] = {};
    NoteStack mNoteStack;
    VoiceResources mVoiceResources;
    AudioSignal mEffectSignals[4];
    /** Changes with every write of the records' connection counts. */
    uint32_t mCountRevision = 0;
    VoiceRunList mRunList;
    ProgramVoiceValues mHeldVoiceValues;
    const KernelGlobals* mHeldVoiceValuesGlobals = nullptr;
};

/** The drum program (1-16, as identity word B of a value record names it) of
    the kernel whose globals these are; null outside 1-16 or before the kernel
    is set up. A module reads its program's settings through it, for example
    the ProgramHeader values: programOf (*m.globals, getRecordProgram (m.valueRecord->mHeader))
    ->record (kSlotProgramHeader). */
Program* programOf (const KernelGlobals& globals, int program) noexcept;

//==============================================================================
/** The product's program: two insert Effect modules and the choke flag. */
class KRMProgram final : public Program
{
public:
    ModuleHeader* effectModule (int k) noexcept { return mEffects[k]; }

protected:
    int noteHook (int note, int velocity, bool on) noexcept override;
    void createEffectModules() noexcept override;
    void destroyEffectModules() noexcept override;
    void renderPass (int pass, const float* inputLeft, const float* inputRight) noexcept override;
    ModuleHeader* getModuleFor (int slot) noexcept override;

private:
    ModuleHeader* mEffects[2] = {};
};

} // namespace VELTRUM
