// The in-window question before a user project is deleted, with the offer
// to delete its audio samples too (and a warning while that is ticked).
//
// Only a user project that lies inside the user half of the library is ever
// deleted: a factory preset, or a project whose file or folder leads out of
// the user library (a moved library, a link), is refused with a message and
// nothing on disk is touched.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace VELTRUM
{
class KRMPreset;
class KRMPresetFilterManager;

class KRMDeletePanel : public juce::Component, public juce::Button::Listener
{
public:
    // owner: the library page that shows the dialog (its list goes back to
    // the first row after a delete); null for none.
    KRMDeletePanel (KRMPresetFilterManager* filter, juce::Component* owner);
    ~KRMDeletePanel() override;

    void setProject (KRMPreset* project, const juce::String& name, bool hasSamples);
    virtual bool wasConfirmed() const { return mConfirmed; }
    KRMPreset* getProject() const noexcept { return mProject; }

    /** Why the project may not be deleted, or empty when it may. */
    static juce::String checkDeletable (const KRMPreset& project, bool withSamples);
    /** OK as the user presses it; true when a project was deleted. */
    bool confirm();

    juce::Label& getQuestion() noexcept { return *mQuestion; }
    juce::Label& getWarning() noexcept { return *mWarning; }
    juce::ToggleButton& getSamplesToggle() noexcept { return *mSamples; }
    juce::Button& getOkButton() noexcept { return *mOk; }
    juce::Button& getCancelButton() noexcept { return *mCancel; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;

private:
    void selectOwnersFirstRow();

    KRMPresetFilterManager* const mFilter;
    juce::Component* const mOwner;
    KRMPreset* mProject = nullptr;
    bool mConfirmed = false;
    std::unique_ptr<juce::Label> mQuestion, mWarning;
    std::unique_ptr<juce::ToggleButton> mSamples;
    std::unique_ptr<juce::TextButton> mOk, mCancel;
};
} // namespace VELTRUM
