// The "Library Path" preference row: a button showing the library folder
// (after its volume's label and ":" when the volume has one). A click asks
// for a new folder and whether to take it; the library is then copied there
// and the new folder becomes the library, and the library is rescanned. The
// row follows the preset manager's library changes (event 5).
//
// The move never loses a file: a folder inside the library (or holding it)
// is refused, as is one where a library file would overwrite a file already
// there; a copy that fails leaves the old folder as the library and says why.
#pragma once

#include "gui/widgets/KRMPathButton.h"
#include "presets/VeltrumPresetManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace VELTRUM
{
class KRMLibraryPathPropertyComponent : public juce::PropertyComponent,
                                        private juce::Button::Listener,
                                        private VeltrumPresetManagerListener
{
public:
    static constexpr int kLibraryChanged = 5; // the preset manager's event

    explicit KRMLibraryPathPropertyComponent (bool tall);
    ~KRMLibraryPathPropertyComponent() override;

    void refresh() override;
    void resized() override;
    juce::String getShownPath() const { return mButton.getButtonText(); }
    // The button's click: the questions, then the move.
    void chooseNewFolder();

    // Copies the library in `from` into `to`, then stores `to` as the library
    // folder and rescans. False, with the reason, when nothing was switched.
    static bool moveLibrary (const juce::File& from, const juce::File& to, juce::String& why);

private:
    void buttonClicked (juce::Button*) override;
    void presetManagerChanged (int event, int a, int b, VeltrumPreset* preset) override;

    KRMPathButton mButton;
};
} // namespace VELTRUM
