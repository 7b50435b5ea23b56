// The in-window "Save as" dialog: a new name (a unique variant of the current
// project's to start with) and a style; OK saves a user copy of the current
// project under that name with the style as its "Style" and "Background",
// and the copy becomes the current project.
//
// The name is checked as it will be stored (with the characters a file name
// cannot hold taken out): an empty or unusable name, one too long for a file
// name, or one a user project (or a folder of the user library) has already
// is refused with a message and the dialog stays open, so that no project
// is ever written over.
#pragma once

#include "gui/widgets/KRMComboButton.h"
#include "gui/widgets/KRMDialogButton.h"

#include <memory>

namespace VELTRUM
{
class KRMPresetFilterManager;
class KRMProjectOperations;
class VJGuiInterface;

class KRMSaveAsPanel : public juce::Component, public juce::Button::Listener
{
public:
    static constexpr const char* kStyleAttribute = "Style";
    static constexpr const char* kBackgroundAttribute = "Background";
    static constexpr const char* kNoStyle = "Style";

    // operations: where the copy is saved (the processor's); without them
    // OK saves nothing.
    KRMSaveAsPanel (VJGuiInterface* gui, KRMPresetFilterManager* filter, KRMProjectOperations* operations);
    ~KRMSaveAsPanel() override;

    void setProjectName (const juce::String& name, bool showCancel);

    /** Why the typed name cannot be saved, or empty when it can; stored is
        the name the copy would take. */
    juce::String checkName (const juce::String& typed, juce::String& stored) const;
    /** OK as the user presses it; true when the copy was saved. */
    bool confirm();
    /** The style menu's choice (0: dismissed). */
    void takeStyleChoice (int id);
    juce::PopupMenu buildStyleMenu() const;

    juce::TextEditor& getNameEditor() noexcept { return *mNameEditor; }
    juce::Button& getStyleButton() noexcept { return *mStyle; }
    juce::Button& getOkButton() noexcept { return *mOk; }
    juce::Button& getCancelButton() noexcept { return *mCancel; }
    juce::Label& getHeader() noexcept { return *mHeader; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;

private:
    KRMPresetFilterManager* const mFilter;
    VJGuiInterface* const mGui;
    KRMProjectOperations* const mOperations;
    juce::StringArray mStyles;
    std::unique_ptr<juce::Label> mHeader, mNameCaption, mStyleCaption;
    std::unique_ptr<juce::TextEditor> mNameEditor;
    std::unique_ptr<KRMComboButton> mStyle;
    std::unique_ptr<KRMDialogButton> mOk, mCancel;
};
} // namespace VELTRUM
