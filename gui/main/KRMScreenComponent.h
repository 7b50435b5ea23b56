// The frame around one of the two panels that slide out of the main panel:
// it paints a picture of the unit's screen bezel and holds the framed panel
// at fixed bounds inside it. Its alternate look paints the picture's
// silhouette over a white-to-grey gradient; its pictures follow the skin
// parameter.
#pragma once

#include "gui/widgets/KRMSkinImageSet.h"
#include "kernel/VJGuiInterface.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace VELTRUM
{
class KRMScreenComponent : public juce::Component, public KRMSkinnable, public VJParameterListener
{
public:
    /** The screen owns the framed panel and shows it at (x, y, w, h). The
        picture (and the optional second one, null and 0 for none) is drawn at
        (pictureX, pictureY) in its own size; the screen is width x height. */
    KRMScreenComponent (VJGuiInterface* gui, std::unique_ptr<juce::Component> framed, int x, int y, int w, int h,
                        const void* pngData, int pngSize, int pictureX, int pictureY, int width, int height,
                        const void* secondPngData = nullptr, int secondPngSize = 0);
    ~KRMScreenComponent() override;

    void toggleAlternateLook();
    /** Paints the first picture even where a second one exists. */
    void setUseFirstImage (bool useFirstImage);
    bool isUsingFirstImage() const noexcept { return useFirst; }
    bool hasAlternateLook() const noexcept { return alternateLook; }
    juce::Component* getFramed() const noexcept { return framed.get(); }

    void parameterChanged (int id, float value) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    std::unique_ptr<juce::Component> framed;
    juce::Rectangle<int> framedBounds;
    std::unique_ptr<KRMSkinImageSet> picture, secondPicture;
    int pictureX, pictureY;
    bool useFirst = false;
    VJGuiInterface* const guiInterface;
    bool alternateLook = false;
};
} // namespace VELTRUM
