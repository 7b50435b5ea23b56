// The controller's jog dial as a library browser. In instrument mode it
// browses the instrument presets for the selected drum, first narrowing by
// drum kind and generator; in kit mode it browses kits, or projects when
// parameter 2419 says so. Turning the dial moves through a numbered list on
// the controller display, a still second asks "Click to confirm", a click
// within five seconds loads the item, and a long press switches the mode.
//
// One per plug-in instance, on its message thread: the dial, the click and
// the long press arrive as parameter changes from the MIDI manager, the
// library's changes from the two filter managers, and every step runs on
// this object's timers. The instance reaches it back through
// presetLoadFinished when a load it started has ended.
#pragma once

#include "midi/KRMJogServices.h"
#include "midi/VeltrumMidiManager.h"
#include "presets/KRMPresetFilterManager.h"

#include <juce_events/juce_events.h>

#include <memory>

namespace VELTRUM
{
class KRMWheelHandler final : public VeltrumPresetFilterManagerListener,
                              public juce::MultiTimer,
                              public VeltrumMidiManagerListener
{
public:
    enum Mode : int
    {
        kInstrumentMode = 1,
        kKitMode = 2 // kits, or projects when 2419 is set
    };
    enum Timer : int
    {
        kShowTextTimer = 0,  // the waiting text goes to the display
        kConfirmTimer = 1,   // a still second: "Click to confirm"
        kCancelTimer = 2,    // counts the wait for the click
        kLoadTimer = 3,      // loads the item the dial points at
        kLoadingTimer = 4,   // runs while a load is under way
        kModeTextTimer = 5   // shows the mode after a long press
    };
    static constexpr int kShowTextMs = 50, kConfirmMs = 1000, kCancelStepMs = 1000, kLoadMs = 50, kLoadingMs = 250,
                         kModeTextMs = 50;
    // How long the confirmation waits for the click.
    static constexpr int kConfirmWaitMs = 5000;
    static constexpr int kDisplayWidth = 16;

    // The own list follows the library of filter manager 0 (its set-up takes
    // chunk and presets, as every filter manager's does); both managers and
    // the MIDI manager must outlive the handler.
    KRMWheelHandler (KRMJogServices& services, KRMPresetChunkInterface* chunk, VeltrumPresetManager* presets,
                     KRMPresetFilterManager& filterManager0, KRMPresetFilterManager& filterManager1,
                     VeltrumMidiManager& midiManager);
    ~KRMWheelHandler() override;

    void setJogMode (int newMode, bool show);
    int getJogMode() const noexcept { return mMode; }

    // A load the handler started has ended.
    void presetLoadFinished();

    void parameterChangedByMidi (int id, float value) override;
    void presetFilterManagerChanged (int event, int a, int b, void* pointer) override;
    void timerCallback (int timerId) override;

    // The list the dial moves through and where it points.
    const juce::StringArray& getNames() const noexcept { return mNames; }
    int getIndex() const noexcept { return mIndex; }
    KRMPresetFilterManager& getBrowseList() noexcept { return *mBrowse; }

private:
    void rebuildList();
    void showListLine (const juce::String& header, int timerId);
    void showCategoryLines();
    void startLoad();
    void loadAtIndex();
    void showCancelText();
    void show (const juce::String& text);
    juce::String headerText();
    juce::String modeName();
    juce::String kindNameOfDrum() const;
    int drumKindCode() const;
    int drumKindPosition() const;
    bool choosingKind() const noexcept { return mKindChoice < 0; }
    bool choosingGenerator() const noexcept { return mGeneratorChoice < 0; }
    bool browsingPresets() const noexcept;
    bool projectsChosen();

    KRMJogServices& mServices;
    KRMPresetFilterManager& mFilterManager0;
    KRMPresetFilterManager& mFilterManager1;
    VeltrumMidiManager& mMidiManager;
    std::unique_ptr<KRMPresetFilterManager> mBrowse;

    int mMode = kInstrumentMode;
    int mPreviousMode = kInstrumentMode;
    juce::StringArray mNames;
    int mSelectedDrum = 0;
    int mIndex = 0;
    juce::String mDisplayText;
    int mConfirmWaitMs = 0;
    bool mRefreshNeeded = false;
    int mNumberWidth = 0;
    bool mCategoriesStale = true;
    int mGeneratorChoice = -1; // 0 all, 1-3 one generator; -1 while the user chooses it
    int mKindChoice = -1;      // position in the kind order; -1 while the user chooses it
    bool mCancelled = false;   // the confirmation ran out; a click loads nothing
};

} // namespace VELTRUM
