/*
 * Paints the level as a cropped part of the lit picture and keeps the component at that picture's
 * size.
 */
#include "gui/widgets/KRMToolbarAudioMeter.h"

#include "gui/widgets/KRMArtImage.h"
#include "tables/KRMImageCatalog.h"

namespace VELTRUM
{
KRMToolbarAudioMeter::KRMToolbarAudioMeter() : AudioMeter (artImage (art::kOutputMeter))
{
    setSize (getPicture().getWidth(), getPicture().getHeight());
}

void KRMToolbarAudioMeter::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xFF000000));
    const auto& lit = getPicture();
    // Source and target share this width, so the picture is cut, not squeezed; a width of 147 at
    // level 0.5 gives 73.
    const int w = (int) ((float) lit.getWidth() * getLevel());
    if (w > 0)
        g.drawImage (lit, 0, 0, w, lit.getHeight(), 0, 0, w, lit.getHeight());
}

void KRMToolbarAudioMeter::resized()
{
    const auto& lit = getPicture();
    // setSize calls resized again; the comparison ends that second call.
    if (getWidth() != lit.getWidth() || getHeight() != lit.getHeight())
        setSize (lit.getWidth(), lit.getHeight());
}
} // namespace VELTRUM
