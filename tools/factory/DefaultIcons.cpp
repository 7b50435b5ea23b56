// The drum kinds' default pictures: every drum whose kit brings no picture of
// its own shows the one of its kind, in the editor's small (pads, strips) and
// large (the drum editor) sizes.
#include "tools/factory/FactoryLibrary.h"

#include "gui/widgets/DrumSetIcon.h"
#include "platform/FileUtils.h"
#include "platform/Platform.h"
#include "tables/KRMPalette.h"

#include <juce_graphics/juce_graphics.h>

namespace VELTRUM
{
namespace factory
{
namespace
{
// A plate of the display's navy with the kind's letters in the accent blue.
juce::Image drawIcon (const juce::String& kind, int width, int height)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    const auto bounds = image.getBounds().toFloat().reduced (1.0f);
    const float corner = (float) juce::jmin (width, height) * 0.18f;
    g.setColour (kNavyColour);
    g.fillRoundedRectangle (bounds, corner);
    g.setColour (kAccentBlueColour);
    g.drawRoundedRectangle (bounds, corner, 1.0f);
    g.setColour (kPaleBlueColour);
    g.setFont (juce::Font ((float) juce::jmin (height * 0.45f, width * 0.9f / (float) juce::jmax (2, kind.length())),
                           juce::Font::bold));
    g.drawFittedText (kind, image.getBounds().reduced (2), juce::Justification::centred, 1);
    return image;
}

bool writePng (const juce::Image& image, const juce::File& file, juce::String& error)
{
    juce::MemoryOutputStream out;
    juce::PNGImageFormat png;
    if (! png.writeImageToStream (image, out) || ! files::writeAtomically (file, out.getData(), out.getDataSize(), error))
    {
        if (error.isEmpty())
            error = "cannot write " + file.getFullPathName();
        return false;
    }
    return true;
}
} // namespace

bool installDefaultIcons (juce::String& error)
{
    const auto folder = drumicons::iconFolder();
    for (const auto& stored : drumicons::defaultIconNames())
    {
        const auto base = files::resolveUnder (folder, stored);
        const auto kind = stored.fromLastOccurrenceOf ("\\", false, false);
        if (base == juce::File() || ! platform::ensureFolder (base.getParentDirectory(), error))
            return false;
        const auto small = base.getSiblingFile (base.getFileName() + drumicons::kSmallSuffix);
        const auto large = base.getSiblingFile (base.getFileName() + drumicons::kLargeSuffix);
        if (! writePng (drawIcon (kind, 32, 32), small, error) || ! writePng (drawIcon (kind, 224, 125), large, error))
            return false;
    }
    return true;
}
} // namespace factory
} // namespace VELTRUM
