// The panel of the lower screen: the studio, mixer and library pages, exactly
// one of them visible, chosen by three page buttons along its bottom edge.
// While the studio page is shown three more buttons choose which drums it
// shows (1-8, 9-16 or all 16); they follow the kernel's half (2504) and
// all-drums (3205) parameters. GUI messages 11, 12 and 32 open a page from
// elsewhere, and the content opens the lower screen on one of four pages.
//
// Message thread only.
#pragma once

#include "gui/widgets/VJSwitchButton.h"
#include "kernel/VJGuiInterface.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

namespace VELTRUM
{
class KRMTimer;
class KRMPresetChunkManager;
class KRMPresetManager;
class KRMPresetFilterManager;
class VeltrumPreset;

class KRMTopPanel : public VJParameterListener,
                    public VJGuiMessageListener,
                    public juce::Component,
                    public juce::Button::Listener,
                    public juce::KeyListener
{
public:
    // The six buttons, in the order they are made.
    enum ButtonIndex : int { kStudio, kMixer, kLibrary, kFirstHalf, kSecondHalf, kAllDrums, kButtonCount };
    // The studio view's modes: no drum views; one half; one half and the drum
    // edit view; all 16; all 16 compact and the drum edit view.
    enum StudioMode : int { kNoDrums = 0, kHalf = 1, kHalfEdit = 2, kAll = 3, kAllEdit = 4 };

    KRMTopPanel (VJGuiInterface* gui, KRMTimer* timer, void* context, KRMPresetChunkManager* chunkManager,
                 KRMPresetManager* presetManager, KRMPresetFilterManager* filterManagerA,
                 KRMPresetFilterManager* filterManagerB, void* libraryContext);
    ~KRMTopPanel() override;

    // The four pages the content opens the lower screen on (pages 0-3).
    void showStudioEditPage();
    void showMixerPage();
    void showLibraryPage();
    void showStudioOverview();

    void setCurrentProject (VeltrumPreset* preset);
    VeltrumPreset* getCurrentProject() const noexcept { return currentProject; }

    VJSwitchButton& getButton (int index) { return *buttons[(size_t) index]; }
    juce::Component& getStudioPage() { return *studioPage; }
    juce::Component& getMixerPage() { return *mixerPage; }
    juce::Component& getLibraryPage() { return *libraryPage; }
    /** The studio view's mode (a StudioMode). */
    int getStudioViewMode() const;

    void buttonClicked (juce::Button* button) override;
    void parameterChanged (int id, float value) override;
    void handleGuiMessage (int id, VJGuiMessage* message) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;

private:
    void showOnly (juce::Component* page);
    void setDrumButtons (bool firstHalf, bool secondHalf, bool all);
    // The drum buttons as the kernel's parameters say: All while all drums
    // are shown (allShown), else the half of 2504.
    void drumButtonsFromParameters (bool allShown);
    void changeParameter (int id, float value);

    // What the panel asks of the studio view (each in one place).
    void setStudioViewMode (int mode, int drum);
    void setStudioSecondHalf (bool on);
    void setStudioShowAll (bool on);
    void passProjectToPages();

    KRMPresetChunkManager* const chunkManager;
    KRMPresetManager* const presetManager;
    KRMPresetFilterManager* const filterManagerA;
    KRMPresetFilterManager* const filterManagerB;
    std::unique_ptr<juce::Component> mixerPage, libraryPage, studioPage;
    VJGuiInterface* const gui;
    VeltrumPreset* currentProject = nullptr;
    std::array<std::unique_ptr<VJSwitchButton>, kButtonCount> buttons;
    std::unique_ptr<juce::Component> spareLibraryView;
};
} // namespace VELTRUM
