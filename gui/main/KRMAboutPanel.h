// The About overlay of the main panel: the About picture centred on the
// panel, with the product line, version, revision, word size, the connected
// controller's firmware version and the build date written on it, and below
// them the instrument's credits and the licences of the fonts it ships. The
// main panel makes it hidden over its whole area and shows or hides it with
// its About button; a click anywhere on the overlay hides it again.
#pragma once

#include "gui/main/VJPanel.h"

namespace VELTRUM
{
class VJGuiInterface;

class KRMAboutPanel : public VJPanel
{
public:
    static constexpr float kTextHeight = 14.0f, kCreditsHeight = 12.0f;

    /** The hub is read for the controller's state; it may be null. */
    explicit KRMAboutPanel (VJGuiInterface* gui);
    ~KRMAboutPanel() override;

    /** The version lines: product, version, revision and word size, the
        controller's firmware while one is connected, and the build date. */
    static juce::String versionText (VJGuiInterface* gui);
    /** The credits and the fonts' licences, one paragraph a line. */
    static juce::String creditsText();

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    const juce::Image& getImage() const noexcept { return mImage; }
    /** The picture's top-left corner in the panel. */
    juce::Point<int> imageOrigin() const noexcept;

private:
    juce::Image mImage;
    VJGuiInterface* const mGui;
};
} // namespace VELTRUM
