// MIDI learn and the learned mappings of one processor instance: controller
// number -> kernel parameters, note number -> pad controls, the MIDI channel
// filter, the MIDI-clock tempo meter and the listeners the views register.
//
// The audio thread reads the mappings through a double buffer: every edit
// (learn, menus, the mapping file) happens on the message thread in the half
// nobody reads, and is published by one atomic store. A reader marks the half
// it reads; the writer waits (sleeping) only while a reader is still inside
// the half it is about to overwrite, so the audio thread never waits, locks
// or allocates. The tables are fixed-size arrays: a copy is a few kilobytes
// and there is nothing to free.
#pragma once

#include "kernel/KRMParameterIds.h"
#include "kernel/KernelEventServices.h"
#include "kernel/KernelServices.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <set>

namespace VELTRUM
{
class VeltrumMidiManagerListener
{
public:
    virtual ~VeltrumMidiManagerListener() = default;
    virtual void midiActivity() {}
    // cc / note -1: the assignment was removed.
    virtual void controllerAssignmentChanged (int /*parameterId*/, int /*cc*/) {}
    virtual void noteAssignmentChanged (int /*controlId*/, int /*note*/) {}
    virtual void noteActivity (int /*note*/, bool /*isOn*/) {}
    virtual void parameterChangedByMidi (int /*parameterId*/, float /*value*/) {}
    virtual void pitchWheelMoved (float /*value*/) {}
};

// One half of the double buffer. A parameter has at most one controller and
// a pad control at most one note; a controller may drive several parameters
// and a note several pads. The per-controller lists are derived (rebuilt
// after every edit) so that the audio thread walks only what a number drives.
struct MidiMappingTable
{
    static constexpr int kNumbers = 128;            // controller and note numbers
    static constexpr int kParameters = KRMParameterIds::kCount;
    static constexpr int kFirstPadControl = KRMParameterIds::kPadButtonFirst; // + pad
    static constexpr int kPads = 16;

    std::array<int16_t, kParameters> controllerOfParameter; // -1 none
    std::array<int8_t, kPads> noteOfPad;                   // -1 none
    int pendingControllerLearn = -1;                       // parameter id, -1 none
    int pendingNoteLearn = -1;                             // control id, -1 none

    // Derived: the parameters of controller c are byController[firstOfController[c] ..
    // firstOfController[c + 1]), ascending.
    std::array<int16_t, kNumbers + 1> firstOfController;
    std::array<int16_t, kParameters> byController;

    MidiMappingTable() { clear(); }
    void clear() noexcept;
    void rebuildLists() noexcept;
    int mappedControllers() const noexcept { return firstOfController[kNumbers]; }
};

class VeltrumMidiManager : public juce::MessageListener, public KernelEventMidiManager
{
public:
    using Listener = VeltrumMidiManagerListener;
    static constexpr int kFirstPadControl = MidiMappingTable::kFirstPadControl;
    static constexpr int kPads = MidiMappingTable::kPads;
    // The source a mapped note reaches the control dispatcher with.
    static constexpr int kMappedNoteSource = 2;

    VeltrumMidiManager();
    ~VeltrumMidiManager() override;

    //==========================================================================
    // Channel filter: 0 all channels, 1-16 only that one.
    void setMidiChannel (int channel);
    int getMidiChannel() const noexcept { return mMidiChannel.load (std::memory_order_relaxed); }
    // The channel menu ("All", "1".."16") through the dialog seam; returns the channel.
    int showChannelMenu (juce::LookAndFeel* lookAndFeel = nullptr);

    void addNoteListener (Listener*, int note);
    void removeNoteListener (Listener*, int note);
    void addControllerAssignmentListener (Listener* l) { mControllerAssignmentListeners.insert (l); }
    void removeControllerAssignmentListener (Listener* l) { mControllerAssignmentListeners.erase (l); }
    void addNoteAssignmentListener (Listener* l) { mNoteAssignmentListeners.insert (l); }
    void removeNoteAssignmentListener (Listener* l) { mNoteAssignmentListeners.erase (l); }
    void addParameterListener (Listener* l) { mParameterListeners.insert (l); }
    void removeParameterListener (Listener* l) { mParameterListeners.erase (l); }
    void addPitchWheelListener (Listener* l) { mPitchWheelListeners.insert (l); }
    void removePitchWheelListener (Listener* l) { mPitchWheelListeners.erase (l); }
    void addActivityListener (Listener* l) { mActivityListeners.insert (l); }
    void removeActivityListener (Listener* l) { mActivityListeners.erase (l); }

    //==========================================================================
    // Learn and assignments (message thread). Ids outside their range are ignored.
    void startControllerLearn (int parameterId);
    void cancelControllerLearn();
    void startNoteLearn (int controlId);
    void cancelNoteLearn();
    void assignController (int cc, int parameterId);
    void clearControllerOfParameter (int parameterId);
    int getControllerOfParameter (int parameterId) const;
    void assignNote (int note, int controlId);
    void clearNoteOfControl (int controlId);
    int getNoteOfControl (int controlId) const;
    // Menus "none", "0".."127" through the dialog seam: a choice assigns and
    // tells the assignment listeners; a dismissed menu changes nothing.
    void showControllerMenu (int parameterId, juce::LookAndFeel* lookAndFeel = nullptr);
    void showNoteMenu (int controlId, juce::LookAndFeel* lookAndFeel = nullptr);

    // The default mapping when no file could be read: the drum notes (60 + pad)
    // play their pads, no controller is learned.
    void loadDefaultMapping();

    //==========================================================================
    // Message thread: a MIDI message the kernel copied to the GUI (channel
    // filter, clock tempo, note and pitch-wheel listeners, activity).
    void handleMidiMessage (const juce::MidiMessage& message);
    // The same at a given millisecond counter (the clock meter's time).
    void handleMidiMessage (const juce::MidiMessage& message, uint32_t nowMs);
    double getClockTempo() const noexcept { return mClockTempo; }
    // Completes a pending learn with the number the audio thread reported.
    void controllerLearned (int cc) override;
    void noteLearned (int note) override;
    void notifyParameterChange (int parameterId, float value);
    void notifyMidiActivity();

    // KernelEventMidiManager
    void parameterChangedByKernel (int id, float value) override;
    void midiFromKernel (const juce::MidiMessage& message) override;

    // juce::MessageListener: kinds 0 activity, 1 controller assignment, 2 note
    // assignment, 4 note activity, 5 pitch wheel.
    void handleMessage (const juce::Message& message) override;
    void postNotice (int kind, int a, int b);

    //==========================================================================
    // Audio thread: no lock, no allocation, never waits.
    // Whether a message on this status byte's channel passes the filter.
    bool acceptsChannel (int status) const noexcept;
    int getControllerLearnTarget() const noexcept;
    int getNoteLearnTarget() const noexcept;
    // Every parameter learned for the controller gets value / 127.
    void dispatchMappedController (AudioProcessorInterface& target, int cc, int value) const noexcept;
    // Every pad control learned for the note gets the event (source 2).
    void dispatchMappedNote (AudioProcessorInterface& target, int status, int note, int velocity, int eventSample,
                             int windowStart) const noexcept;

    //==========================================================================
    // The mapping file ("VeltrumMidiMapping"). A file that is missing gives
    // false; one that is damaged or hostile gives false too, is kept beside
    // as "<name>.damaged" and the reason is logged once. The mapping is taken
    // whole or not at all.
    bool loadMapping (const juce::File& file);
    // Written whole through a temporary file; false (the old file kept) on failure.
    bool saveMapping (const juce::File& file) const;
    // The document as saveMapping writes it.
    juce::String mappingDocument() const;
    // Reads a document into table and channel; an empty reason when it reads.
    static juce::String readMappingDocument (const juce::String& text, MidiMappingTable& table, int& channel);

    // Limits of what a mapping file may hold.
    static constexpr juce::int64 kMaxFileBytes = 1 << 20;

private:
    class ReadScope;
    // Writer side: the half nobody reads, as a copy of the current one.
    MidiMappingTable& beginEdit();
    void publish() noexcept;
    const MidiMappingTable& current() const noexcept;
    template <typename Fn>
    void edit (Fn&& fn)
    {
        auto& t = beginEdit();
        fn (t);
        t.rebuildLists();
        publish();
    }
    void tellControllerAssignment (int parameterId, int cc);
    void tellNoteAssignment (int controlId, int note);
    // "none", "0".."127" with the current number ticked; the chosen number, -1
    // for "none", -2 when dismissed.
    static int showNumberMenu (int currentNumber, juce::LookAndFeel* lookAndFeel);

    std::array<MidiMappingTable, 2> mHalves;
    std::atomic<int> mCurrent { 0 };
    mutable std::array<std::atomic<int>, 2> mReaders {};

    std::atomic<int> mMidiChannel { 0 };
    std::multimap<int, Listener*> mNoteListeners;
    std::set<Listener*> mParameterListeners, mControllerAssignmentListeners, mNoteAssignmentListeners,
        mPitchWheelListeners, mActivityListeners;
    int mClockTickCount = 0;
    double mClockTempo = 0.0;
    std::array<uint32_t, 3> mQuarterTimes {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VeltrumMidiManager)
};

} // namespace VELTRUM
