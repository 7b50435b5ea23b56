// The page area of the upper screen: the sequencer view, the song view and
// the preferences page, one visible at a time, chosen by three tab buttons
// along the bottom edge or by the content when it opens the screen on a page.
//
// STAND-IN: the three pages are frames of their size until their views are
// built (the sequencer and song views by a later issue, the preferences page
// by the editor's preferences work); the panel, its tabs and its page choice
// are the real ones.
#pragma once

#include "gui/widgets/VJSwitchButton.h"
#include "kernel/VJGuiInterface.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

namespace VELTRUM
{
class KRMTimer;
class KRMPatternRecallInfoReader;
class KRMPresetManager;
class KRMPresetFilterManager;
class VeltrumPreset;

class KRMSeqPanel : public juce::Component, public VJGuiMessageListener, public juce::Button::Listener
{
public:
    enum Page : int { kSequencerView = 0, kSongView = 1, kPreferencesPage = 2, kPageCount = 3 };

    KRMSeqPanel (VJGuiInterface* gui, KRMTimer* timer, void* context, KRMPatternRecallInfoReader* patternStore,
                 KRMPresetManager* presetManager, KRMPresetFilterManager* filterManager);
    ~KRMSeqPanel() override;

    void showSequencerView() { showPage (kSequencerView); }
    void showSongView() { showPage (kSongView); }
    void showPreferencesView() { showPage (kPreferencesPage); }
    void setCurrentProject (VeltrumPreset* project);

    /** The page shown now, -1 when none. */
    int getShownPage() const;
    VJSwitchButton& getTab (int page) { return *tabs[(size_t) page]; }

    void buttonClicked (juce::Button* button) override;
    void handleGuiMessage (int id, VJGuiMessage* message) override;
    void resized() override;

private:
    void showPage (int page);
    void makeOnlyVisible (int page);

    VJGuiInterface* const gui;
    std::array<std::unique_ptr<juce::Component>, kPageCount> pages;
    std::array<std::unique_ptr<VJSwitchButton>, kPageCount> tabs;
};
} // namespace VELTRUM
