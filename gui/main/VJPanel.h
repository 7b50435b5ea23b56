// The base of the editor's full-page views (toolbar, main panel, studio,
// mixer, sequencer, song and preference pages): a plain component that can
// paint one background picture stretched over its whole area. Without a
// picture it paints nothing, so whatever lies behind it shows through.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace VELTRUM
{
class VJPanel : public juce::Component
{
public:
    VJPanel() = default;
    ~VJPanel() override;

    /** The picture painted over the panel; with resize the panel takes the
        picture's size, otherwise the picture is stretched over the bounds it
        has. A null image removes the background. A view whose picture belongs
        to someone else clears it before that owner lets it go. */
    void setBackgroundImage (const juce::Image& image, bool resize);
    const juce::Image& getBackgroundImage() const noexcept { return backgroundImage; }

    void paint (juce::Graphics& g) override;

private:
    juce::Image backgroundImage;
};
} // namespace VELTRUM
