// What the editor does with the GUI messages its views send for actions that
// touch the whole project: pad hits, effect and module edits, sample, preset
// and instrument loads, audio export, and the confirmed copies, moves, swaps
// and resets of patterns, banks, instruments, sequencer parts and tracks.
//
// The editor owns one for as long as it lives. It registers for its message
// ids with the editor's hub when made and removes exactly those registrations
// when it goes. It works on the processor's own objects: the UI event manager
// for every kernel command, the pattern store for the copies and resets, the
// undo manager for sample loads, the first filter manager's current project.
// What only the editor itself can do (its screens, its content's refresh, its
// pop-ups and windows) it asks of the editor through EditorViews.
//
// A payload is outside data: a message with too few ints, the wrong message
// class or an index outside its unit's range is dropped whole, before any
// question is asked or anything changes. Message thread only.
#pragma once

#include "kernel/VJGuiInterface.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace VELTRUM
{
class KRMAudioProcessor;
class KRMPatternRecallInfoReader;
class KRMPreset;
class KRMUIEventManager;

class KRMEditorMessages : private VJGuiMessageListener
{
public:
    // The GUI message ids handled here.
    enum MessageId
    {
        kTrackChanged = 0,  // sent: a track's steps changed (16: every track)
        kQueuePattern = 2,
        kLoadSample = 4,
        kLoadSampleFolder = 5,
        kPadTouch = 6,
        kEffectType = 7,
        kEffectParameter = 8,
        kModuleParameter = 9,
        kShowScreen = 10,
        kShowStudio = 11,
        kShowLibrary = 12,
        kShowGraphEditor = 13,
        kShowParameterAssign = 14,
        kLoadPreset = 15,
        kLoadInstrument = 16,
        kCopyMoveSwap = 17,
        kSoundFileOnPad = 19,
        kPadRelease = 21,
        kPadPressure = 23,
        kSlicesIntoKit = 26,
        kLoadSampleGrid = 29,
        kResetTrack = 30,
        kMotion = 31,
        kShowMixer = 32,
        kSelection = 34,
        kNoAction35 = 35,
        kNoAction36 = 36,
        kExportAudio = 41,
        kReloadDrumSamples = 44
    };

    // Operations and kinds of message 17.
    enum Operation
    {
        kMove = 1,
        kCopy = 2,
        kSwap = 3
    };
    // The kinds of message 17 are those of KRMDraggableImageButton::DragId
    // (1 patterns, 2 banks, 3 instruments, 4 sequencer parts, 5 insert
    // effects, 6 sequencer tracks).
    // Actions of message 30.
    enum ResetAction
    {
        kResetSteps = 2,
        kResetMotion = 3,
        kResetLane = 4
    };

    // What the editor itself does for some messages; an empty one does nothing.
    struct EditorViews
    {
        std::function<void (bool open, int page)> showUpperScreen, showLowerScreen;
        std::function<void()> scrollToMainPanel;
        // The content's refresh with the current project.
        std::function<void()> refreshContent;
        // The render pop-up's second line "hold until rendering is completed".
        std::function<void (bool)> setRenderHoldText;
        std::function<void (int instrument)> showGraphEditor;
        std::function<void (int drum, int parameter)> showParameterAssignWindow;
    };

    KRMEditorMessages (VJGuiInterface& hub, KRMAudioProcessor& processor, EditorViews views);
    ~KRMEditorMessages() override;

    // The confirmation of message 17: its title and text, and whether the
    // operation and kind are one this editor carries out.
    struct Question
    {
        juce::String title, text;
    };
    Question describeCopyMoveSwap (int operation, int kind, int from, int to);
    // Message 17 after its "Yes": works directly on the pattern store (kinds
    // 1, 2, 4, 6) or through the UI event manager (instruments). Indexes
    // outside their unit's range, and a unit onto itself, change nothing.
    void copyMoveSwap (int operation, int kind, int from, int to);
    // Message 5: the folder's grid samples into a "Physical" drum.
    void loadSampleFolder (const juce::File& folder, int drum);
    // The stored values of a drum's 12 automatable parameters, and of the
    // parameter behind one motion lane, sent to the kernel again (after their
    // motion was removed).
    void resendDrumBaseValues (int drum);
    void resendLaneBaseValue (int drum, int lane);
    // A drum that has become a "Sample" drum: its six macros' start values
    // and names. Also the editor's reaction to a generator change to 3.
    void applySampleDrumDefaults (int drum);

    // The drum parameters that resendDrumBaseValues sends (+ drum), in order.
    static constexpr int kDrumBaseParameters[12] = { 191, 207, 39, 57, 73, 89, 143, 159, 175, 287, 303, 319 };
    static constexpr int kSampleGenerator = 3, kPhysicalGenerator = 2;

private:
    void handleGuiMessage (int id, VJGuiMessage* message) override;

    void queuePattern (const VJGuiMessage&);
    void loadSampleUndoably (VJGuiMessage&);
    void loadSoundFileOnPad (VJGuiMessage&);
    void setEffectType (const VJGuiMessage&);
    void showScreen (const VJGuiMessage&);
    void loadPreset (VJGuiMessage&);
    void loadInstrument (VJGuiMessage&);
    void confirmCopyMoveSwap (const VJGuiMessage&);
    void slicesIntoKit (VJGuiMessage&);
    void resetTrack (const VJGuiMessage&);
    void motion (const VJGuiMessage&);
    void exportAudio (VJGuiMessage&);

    // An OK/Cancel box in the dialog look; true for the first button.
    static bool confirm (const juce::String& title, const juce::String& text, const juce::String& yes,
                         const juce::String& no);
    // The store's units of message 17 moved as plain bytes.
    void copyStoreUnit (int kind, int from, int to);
    void swapStoreUnits (int kind, int a, int b);
    void clearStoreUnit (int kind, int index);
    // The kernel plays motion from lanes it was told of: after a store edit
    // every lane of the edited tracks is announced again.
    void announceStoreEdit (int track);

    void setParameter (int id, float value, bool notify, bool sendToKernel);
    KRMPreset* currentProject() const;
    int currentBank() const;
    int currentPattern() const;

    // The editor's side, one call each.
    void showUpperScreen (bool open, int page);
    void showLowerScreen (bool open, int page);
    void scrollToMainPanel();
    void refreshContent();

    VJGuiInterface& mHub;
    KRMAudioProcessor& mProcessor;
    KRMUIEventManager* const mManager;
    KRMPatternRecallInfoReader& mStore;
    const EditorViews mViews;

    JUCE_DECLARE_NON_COPYABLE (KRMEditorMessages)
};

} // namespace VELTRUM
