// The hardware-style front plate in the middle of the editor's content: an
// 890 x 665 panel that paints the plate's picture and lays its sections and a
// few controls over the printed areas of it: the sequencer, instrument
// select, instrument edit, pattern recall, live pad and main sections, the
// display, the jog wheel with its two mode rings, the swing and volume
// encoders, the About button and panel, and the "?" button that switches the
// help view (captions over the keys and the plate's help picture). It hands
// the current project to every section and makes them re-read their
// parameters, draws a silhouette of the plate on request, and offers the
// swing-range menu on the swing encoder.
#pragma once

#include "gui/main/VJPanel.h"

#include "gui/main/UIEventSender.h"
#include "gui/widgets/KRMInstrumentSelector.h"
#include "gui/widgets/KRMSkinImageSet.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace VELTRUM
{
class KRMEncoder;
class KRMInfoButton;
class KRMLcdScreenComponent;
class KRMMainSection;
class KRMPresetChunkManager;
class KRMPresetFilterManager;
class KRMSection;
class KRMTimer;
class KRMWheelHandler;
class KRMWheelModeSelectionButton;
class PatternInfoReader;
class VeltrumPreset;
class VeltrumPresetManager;

class KRMMainPanel : public UIEventSender,
                     public VJPanel,
                     public juce::Button::Listener,
                     public VJGuiMessageListener,
                     public VJParameterListener,
                     public KRMSkinnable
{
public:
    enum SwingMenuItem
    {
        kSwingEighths = 1,
        kSwingSixteenths = 2,
        kSwingThirtySeconds = 3,
        kVelocityMode = 4
    };
    static constexpr int kRingRadioGroup = 1;

    KRMMainPanel (VJGuiInterface* gui, KRMTimer* timer, void* context, PatternInfoReader* patternStore,
                  KRMWheelHandler* wheelHandler, KRMPresetChunkManager* chunkManager,
                  VeltrumPresetManager* presetManager, KRMPresetFilterManager* filterManager);
    ~KRMMainPanel() override;

    /** Hands the project to every section, which re-reads its parameters,
        and shows the two encoders' values. */
    void setCurrentProject (VeltrumPreset* project);
    /** Switches the silhouette look of the plate and the display. */
    void toggleAlternateLook();
    void showSwingMenu();

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void buttonClicked (juce::Button*) override;
    void parameterChanged (int id, float value) override;
    void handleGuiMessage (int id, VJGuiMessage* message) override;

    // The children, for the editor's tests and the lead's wiring.
    KRMSection& getSequencerSection() const noexcept { return *sequencerSection; }
    KRMSection& getInstrumentSelectSection() const noexcept { return *instrumentSelectSection; }
    KRMSection& getInstrumentEditSection() const noexcept { return *instrumentEditSection; }
    KRMSection& getPatternRecallSection() const noexcept { return *patternRecallSection; }
    KRMSection& getLivePadSection() const noexcept { return *livePadSection; }
    KRMMainSection& getMainSection() const noexcept { return *mainSection; }
    KRMLcdScreenComponent& getLcdScreen() const noexcept { return *lcdScreen; }
    KRMInstrumentSelector& getJogWheel() const noexcept { return *jogWheel; }
    KRMWheelModeSelectionButton& getInstrRing() const noexcept { return *instrRing; }
    KRMWheelModeSelectionButton& getKitRing() const noexcept { return *kitRing; }
    juce::ImageButton& getAboutButton() const noexcept { return *aboutButton; }
    KRMEncoder& getSwingEncoder() const noexcept { return *swingEncoder; }
    KRMInfoButton& getInfoButton() const noexcept { return *infoButton; }
    KRMEncoder& getVolumeEncoder() const noexcept { return *volumeEncoder; }
    juce::Component& getAboutPanel() const noexcept { return *aboutPanel; }
    VeltrumPreset* getCurrentProject() const noexcept { return currentProject; }
    bool isAlternateLook() const noexcept { return alternateLook; }

protected:
    /** The plate has one skin: no skin adds pictures (see KRMSkinImageSet). */
    void loadSkin (int) override {}

private:
    // The jog wheel browses what the wheel handler's mode says.
    struct WheelModes : KRMJogModeOwner
    {
        KRMWheelHandler* handler = nullptr;
        int getJogMode() override;
        void setJogMode (int mode, bool show) override;
    };

    float valueOf (int id) const { return mGui != nullptr ? mGui->getParameter (id) : 0.0f; }
    void writeParameter (int id, float value);

    VeltrumPresetManager* presetManager;
    KRMPresetChunkManager* chunkManager;
    VeltrumPreset* currentProject = nullptr;
    KRMWheelHandler* wheelHandler;
    WheelModes wheelModes;
    std::unique_ptr<KRMSkinImageSet> skinImageSet;
    bool alternateLook = false;

    // Children, in creation (and z) order.
    std::unique_ptr<KRMSection> sequencerSection;
    std::unique_ptr<KRMSection> instrumentSelectSection;
    std::unique_ptr<KRMSection> instrumentEditSection;
    std::unique_ptr<KRMSection> patternRecallSection;
    std::unique_ptr<KRMSection> livePadSection;
    std::unique_ptr<KRMLcdScreenComponent> lcdScreen;
    std::unique_ptr<KRMMainSection> mainSection;
    std::unique_ptr<KRMInstrumentSelector> jogWheel;
    std::unique_ptr<KRMWheelModeSelectionButton> instrRing;
    std::unique_ptr<KRMWheelModeSelectionButton> kitRing;
    std::unique_ptr<juce::ImageButton> aboutButton;
    std::unique_ptr<KRMEncoder> swingEncoder;
    std::unique_ptr<KRMInfoButton> infoButton;
    std::unique_ptr<KRMEncoder> volumeEncoder;
    std::unique_ptr<juce::Component> aboutPanel;
};
} // namespace VELTRUM
