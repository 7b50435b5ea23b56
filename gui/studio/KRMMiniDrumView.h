// One drum slot on the studio page: its number, kind, generator and name, a
// drum icon that plays the drum while pressed and takes drums dragged from
// the other strips, volume and pan knobs, mute and solo and a select switch.
// The name opens a menu of the library's instruments by kind and generator
// to load into the slot. Message thread only.
#pragma once

#include "gui/studio/KRMMiniDrumViewListener.h"
#include "gui/widgets/DrumSetIcon.h"
#include "gui/widgets/KRMKnobs.h"
#include "gui/widgets/KRMMuteSoloButtonHandler.h"
#include "gui/widgets/KRMTransparentButton.h"
#include "presets/KRMPresetFilterManager.h"

#include <memory>

namespace VELTRUM
{
class KRMPresetChunkManager;
class KRMPresetManager;

class KRMMiniDrumView : public KRMMuteSoloButtonHandler,
                        public juce::Button::Listener,
                        public VeltrumPresetFilterManagerListener,
                        public juce::DragAndDropContainer,
                        public KRMDrumsDroppedListener
{
public:
    static constexpr int kWidth = 179, kHeight = 79, kCompactHeight = 35;

    KRMMiniDrumView (VJGuiInterface* gui, int drum, void* timer, void* context, KRMPresetFilterManager* sharedFilter,
                     KRMPresetFilterManager* projectFilter, KRMPresetChunkManager* chunkManager,
                     KRMPresetManager* presetManager, KRMMiniDrumViewListener* listener);
    ~KRMMiniDrumView() override;

    void refresh (KRMPreset* preset);
    void setCurrentProject (KRMPreset* preset) { refresh (preset); }
    void drumKindChanged (int drum);
    void setVolumeValue (float value);
    void setPanValue (float value);
    void setVolume (float value) { setVolumeValue (value); }
    void setPan (float value) { setPanValue (value); }
    void setSelected (bool on);
    void setHighlighted (bool on);
    void setCompact (bool on) { mCompact = on; }
    void setEditState (bool on) { mSelectSwitch->setToggleState (on, juce::dontSendNotification); }

    bool isSelected() const noexcept { return mSelected; }
    bool isHighlighted() const noexcept { return mHighlighted; }
    bool isCompact() const noexcept { return mCompact; }
    bool getEditState() const { return mSelectSwitch->getToggleState(); }
    int getDrum() const noexcept { return mDrum; }
    DrumSetIconDropTarget& getDrumIcon() noexcept { return *mIcon; }
    juce::Button& getNameButton() noexcept { return *mNameButton; }
    juce::Button& getSelectSwitch() noexcept { return *mSelectSwitch; }
    KRMMixerKnob& getVolumeKnob() noexcept { return *mVolume; }
    KRMMixerKnob& getPanKnob() noexcept { return *mPan; }
    juce::Label& getGeneratorLabel() noexcept { return *mGeneratorLabel; }
    juce::Label& getNumberLabel() noexcept { return *mNumberLabel; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    /** The velocity of a press at y on an icon of height h: the top gives 127. */
    static int velocityAt (int y, int h) noexcept;
    void buttonClicked (juce::Button*) override;
    void drumsDropped (int targetDrum, int sourceDrum, int dragKind) override;
    void presetFilterManagerChanged (int event, int a, int b, void* pointer) override;

private:
    void updateLabels();
    void showInstrumentMenu();
    int kindOfSlot() const;
    int generatorOfSlot() const;
    void postMessage (int id, std::initializer_list<int> ints, bool withOwnFilter);

    const int mDrum;
    KRMPresetFilterManager* const mSharedFilter;
    std::unique_ptr<KRMPresetFilterManager> mOwnFilter;
    KRMMiniDrumViewListener* const mListener;
    KRMPreset* mPreset = nullptr;
    std::unique_ptr<juce::Label> mVolumeLabel, mPanLabel, mNumberLabel, mKindLabel, mGeneratorLabel;
    std::unique_ptr<KRMTransparentButton> mNameButton;
    std::unique_ptr<KRMSwitchButton> mSelectSwitch;
    std::unique_ptr<DrumSetIconDropTarget> mIcon;
    std::unique_ptr<KRMMixerKnob> mVolume, mPan;
    bool mSelected = true, mHighlighted = false, mCompact = false, mContentsChanged = false;
};
} // namespace VELTRUM
