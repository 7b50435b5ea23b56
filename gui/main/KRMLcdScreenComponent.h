// The main panel's two-line display. It starts with the product line and
// version and then shows whatever came last: the name of a preset the
// library renames or saves, the result of a MIDI-file or REX import, a text
// line another view sends, or the two lines of the controller's own display,
// which the instrument mirrors here. Nothing is cleared by time.
#pragma once

#include "gui/main/KRMLcdScreenLabel.h"
#include "kernel/VJGuiInterface.h"
#include "presets/KRMPresetFilterManager.h"

#include <memory>

namespace VELTRUM
{
class VeltrumPreset;

class KRMLcdScreenComponent : public juce::Component,
                              public VeltrumPresetFilterManagerListener,
                              public VJParameterListener,
                              public VJGuiMessageListener,
                              public VJKernelListener
{
public:
    // The GUI messages it takes (9 and 34 are registered and not acted on).
    static constexpr int kMidiImportedMessage = 18; // ints: model or -1, numerator, denominator, bars
    static constexpr int kRexImportedMessage = 24;  // ints: the importer's status
    static constexpr int kTextLineMessage = 27;     // strings: the line; ints: [?, 1 = prompt]
    static constexpr float kFontHeight = 16.5f;

    KRMLcdScreenComponent (VJGuiInterface* gui, KRMPresetFilterManager* filterManager);
    ~KRMLcdScreenComponent() override;

    /** Black lines (the silhouette look) or white ones, both at 0.8. */
    void setAlternateColours (bool on);

    void resized() override;
    void paint (juce::Graphics&) override {}

    void presetFilterManagerChanged (int event, int a, int b, void* pointer) override;
    void parameterChanged (int, float) override {}
    void handleGuiMessage (int id, VJGuiMessage* message) override;
    void handleKernelMessage (int id, const int* words) override;

    KRMLcdScreenLabel& getLine1() noexcept { return *mLine1; }
    KRMLcdScreenLabel& getLine2() noexcept { return *mLine2; }
    VeltrumPreset* getShownPreset() const noexcept { return mPreset; }

private:
    void showLines (const juce::String& line1, const juce::String& line2);

    std::unique_ptr<KRMLcdScreenLabel> mLine1, mLine2;
    VJGuiInterface* mGui;
    VeltrumPreset* mPreset = nullptr;
    KRMPresetFilterManager* mFilterManager;
};
} // namespace VELTRUM
