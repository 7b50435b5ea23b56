// The studio page: the 16 drums of the current kit as drum strips in four
// columns of four, in five view modes (none shown with a pad grid or a
// picture, one half, one half around the drum edit view, all 16, all 16 in
// compact rows around the drum edit view). Six header buttons fold columns
// away and back with a slide. Where no strip shows, drum activity flashes
// boxes in the drums' places; on the empty page a 4 x 4 pad grid plays the
// drums. A right click on the page chooses its background. Message thread
// only.
#pragma once

#include "gui/main/VJPanel.h"

#include "gui/main/UIEventSender.h"
#include "gui/studio/KRMMiniDrumView.h"
#include "gui/widgets/KRMArtImage.h"
#include "gui/widgets/VJSwitchButton.h"
#include "midi/VeltrumMidiManager.h"

#include <array>
#include <memory>

namespace VELTRUM
{
class KRMPresetChunkManager;
class KRMPresetManager;

class KRMStudioView : public UIEventSender,
                      public juce::Button::Listener,
                      public VJPanel,
                      public VeltrumMidiManagerListener,
                      public VJParameterListener,
                      public VJGuiMessageListener,
                      public juce::DragAndDropContainer,
                      public juce::MultiTimer,
                      public KRMMiniDrumViewListener
{
public:
    enum Mode
    {
        kEmpty = 0, kHalf = 1, kHalfEdit = 2, kAll = 3, kAllEdit = 4
    };
    enum Background
    {
        kNoBackground = 1, kPictureBackground = 2, kPadGridBackground = 3
    };
    static constexpr int kDrums = 16;
    static constexpr int kHeaders = 6;
    // Layout: row height, compact row height, column width, top offset,
    // margin, row gap, column gap.
    static constexpr int kRowHeight = 80, kCompactRowHeight = 35, kColumnWidth = 179, kTop = 26, kMargin = 5,
                         kRowGap = 9, kColumnGap = 7;
    static constexpr int kColumnPitch = kColumnWidth + kColumnGap;         // 186
    static constexpr int kContainerWidth = kMargin + kColumnWidth + kColumnGap; // 191
    static constexpr int kFoldTimerMs = 700, kFoldSlideMs = 500;
    static constexpr int kFlashTimer = 10, kFlashMs = 100, kFadeTimer = 20, kFadeMs = 50;

    KRMStudioView (VJGuiInterface* gui, void* timer, void* context, KRMPresetChunkManager* chunkManager,
                   KRMPresetManager* presetManager, KRMPresetFilterManager* filterA, KRMPresetFilterManager* filterB);
    ~KRMStudioView() override;

    void setViewMode (int mode, int drum);
    int getViewMode() const noexcept { return mViewMode; }
    void setSecondHalf (bool on);
    void setShowAll (bool on);
    void setCurrentProject (KRMPreset* preset);

    int getBackground() const noexcept { return mBackground; }
    float getFlashLevel (int drum) const noexcept { return mFlash[(size_t) drum]; }
    int getSelectedDrum() const noexcept { return mSelectedDrum; }
    KRMMiniDrumView& getDrumView (int drum) noexcept { return *mDrumViews[(size_t) drum]; }
    juce::Component& getColumn (int c) noexcept { return *mColumns[(size_t) c]; }
    VJSwitchButton& getHeader (int h) noexcept { return *mHeaders[(size_t) h]; }
    juce::Component& getDrumEditView() noexcept { return *mEditView; }

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void buttonClicked (juce::Button*) override;
    void timerCallback (int id) override;
    void parameterChanged (int id, float value) override;
    void handleGuiMessage (int id, VJGuiMessage* message) override;
    void noteActivity (int note, bool isOn) override;

    void setCopySource (int drum) override { mCopySource = drum; }
    void copyInstrumentTo (int drum) override;
    void editToggled (int drum, bool on) override;
    void highlightDrum (int drum, bool on) override;
    void drumChanged (int drum) override;

private:
    void layoutDrums();
    void updateDrumVisibility();
    bool isHalfMode() const noexcept { return mViewMode == kHalf || mViewMode == kHalfEdit; }
    bool isEditMode() const noexcept { return mViewMode == kHalfEdit || mViewMode == kAllEdit; }
    bool onPageArea (const juce::MouseEvent&) const;
    void flash (int drum, float level);
    void fold (int header, bool open);
    VeltrumMidiManager* midi() const;

    KRMPresetManager* const mPresetManager;
    KRMPresetFilterManager* const mFilterA;
    KRMPresetFilterManager* const mFilterB;
    KRMPreset* mProject = nullptr;
    std::array<std::unique_ptr<juce::Component>, 4> mColumns;
    std::array<std::unique_ptr<KRMMiniDrumView>, kDrums> mDrumViews;
    std::unique_ptr<juce::Component> mEditView;
    std::array<std::unique_ptr<VJSwitchButton>, kHeaders> mHeaders;
    juce::ComponentAnimator mAnimator;
    std::array<float, kDrums> mFlash {};
    // The lower screen opens on another page or not at all: its pictures come
    // when the studio first draws them.
    KRMArtPicture mBackgroundA { art::kStudioBackground, 0, 0 }, mBackgroundB { art::kStudioBackground, 0, 1 };
    KRMArtPicture mLogo { art::kStudioLogo }, mHiddenPicture { art::kStudioHidden };
    float mFadeLevel = -1.0f;
    int mSelectedDrum = 0;
    int mViewMode = kEmpty;
    int mCopySource = -1;
    int mBackground = kPictureBackground;
    bool mHiddenMode = false, mSecondHalf = false, mShowAll = false;
    int mPressedPad = -1;
};
} // namespace VELTRUM
