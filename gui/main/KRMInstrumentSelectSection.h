// The lower band of the main panel: eight drum columns that show drums 1-8
// or 9-16. Each column has a selection LED, three assignable knobs with the
// names of what they control, a numbered select button, a drum pad and two
// name lines; four switches at the top choose the half shown and what a pad
// press does (play, select, mute or solo the drum).
//
// What the section shows are copies of kernel parameters (pad mode 2505,
// current drum 2497, half shown 2504, the knobs' selection codes 768-815,
// mute and solo), re-read by refresh; its own writes come back to it posted
// and move its widgets then. Pads blink on the drum's notes (a press on
// screen, MIDI notes 60-75, the controller's pad LEDs). Message thread only.
#pragma once

#include "gui/main/KRMInstrumentButton.h"
#include "gui/main/KRMSection.h"
#include "gui/main/UIEventSender.h"
#include "kernel/UIToUICmdSender.h"
#include "midi/VeltrumMidiManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

namespace VELTRUM
{
class KRMEncoder;
class KRMInstrumentSelectButton;
class KRMParameterNameButton;
class KRMPreset;
class KRMPresetFilterManager;

class KRMInstrumentSelectSection : public UIEventSender,
                                   public KRMSection,
                                   public juce::Button::Listener,
                                   public juce::DragAndDropContainer,
                                   public KRMInstrumentButtonOwner,
                                   public VJParameterListener,
                                   public VJGuiMessageListener,
                                   public VeltrumMidiManagerListener,
                                   public KRMTimerListener,
                                   public VJKernelListener
{
public:
    static constexpr int kColumns = 8, kSlots = 3;
    static constexpr int kUnassigned = -1;

    KRMInstrumentSelectSection (VJGuiInterface* gui, void* context1, void* context2,
                                KRMPresetFilterManager* filterManager);
    ~KRMInstrumentSelectSection() override;

    void instrumentButtonAction (int position, bool fromController) override;
    void refresh() override;

    void parameterChanged (int id, float value) override;
    void handleGuiMessage (int id, VJGuiMessage* message) override;
    void noteActivity (int note, bool isOn) override;
    void handleKernelMessage (int id, const int* words) override;
    void timerEvent (int id, bool blinkOn) override;
    void buttonClicked (juce::Button*) override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    /** The column whose right-hand gap lies under x, -1 when none. */
    static int gapColumnAt (int x) noexcept;

    // What a selection code binds: the knob's parameter, its motion value
    // and the kind of name it shows (-1 for each when unassigned).
    struct Binding
    {
        int parameter = -1, motion = -1, nameKind = -1;
    };
    static Binding bindingOf (int code, int drum) noexcept;
    /** The assignment menu's choice as a selection code, -1 for none. */
    static int codeOfChoice (int choice) noexcept;

    // Children, for the panel's tests.
    KRMInstrumentButton& getPad (int column) const { return *mPads[(size_t) column]; }
    VJSwitchButton& getLed (int column) const { return *mLeds[(size_t) column]; }
    KRMEncoder& getKnob (int column, int slot) const { return *mKnobs[(size_t) column][(size_t) slot]; }
    KRMParameterNameButton& getNameButton (int column, int slot) const { return *mNameButtons[(size_t) column][(size_t) slot]; }
    KRMInstrumentSelectButton& getSelectButton (int column) const { return *mSelectButtons[(size_t) column]; }
    juce::Label& getNameLine (int column, int line) const
    {
        return line == 0 ? *mNames1[(size_t) column] : *mNames2[(size_t) column];
    }
    VJSwitchButton& getHalfSwitch() const { return *mHalfSwitch; }
    VJSwitchButton& getMuteSwitch() const { return *mMuteSwitch; }
    VJSwitchButton& getSoloSwitch() const { return *mSoloSwitch; }
    VJSwitchButton& getSelectSwitch() const { return *mSelectSwitch; }
    bool isFirstHalf() const noexcept { return mFirstHalf; }
    int getHoverColumn() const noexcept { return mHoverColumn; }

private:
    float valueOf (int id) const { return mGui != nullptr ? mGui->getParameter (id) : 0.0f; }
    void write (int id, float value);
    int drumOfColumn (int column) const noexcept { return column + (mFirstHalf ? 0 : kColumns); }
    int columnOfDrum (int drum) const noexcept;
    void selectColumn (int column);
    void showAssignmentMenu (int column, int slot);
    void bindKnob (int column, int slot, int code);
    juce::String parameterName (int nameKind, int drum);
    void updateNameLines();
    void currentDrumChanged (float value);
    void muteOrSoloChanged (int drum, float value, int mode, int firstId, VJSwitchButton& modeSwitch);
    KRMPreset* currentPreset() const;

    KRMPresetFilterManager* mFilterManager;
    KRMPreset* mKit = nullptr;
    bool mFirstHalf = true;
    int mPadMode = 0;
    uint8_t mCurrentDrum = 0;
    int mHoverColumn = -1;

    // Owned here (created in this order); KRMSection deletes what is left.
    std::array<std::unique_ptr<VJSwitchButton>, kColumns> mLeds;
    std::array<std::array<std::unique_ptr<KRMEncoder>, kSlots>, kColumns> mKnobs;
    std::array<std::array<std::unique_ptr<KRMParameterNameButton>, kSlots>, kColumns> mNameButtons;
    std::array<std::unique_ptr<KRMInstrumentSelectButton>, kColumns> mSelectButtons;
    std::array<std::unique_ptr<KRMInstrumentButton>, kColumns> mPads;
    std::array<std::unique_ptr<juce::Label>, kColumns> mNames1, mNames2;
    std::unique_ptr<VJSwitchButton> mHalfSwitch, mMuteSwitch, mSoloSwitch, mSelectSwitch;
};
} // namespace VELTRUM
