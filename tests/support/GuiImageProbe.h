// Small helpers of the widget tests: paint into an image without a display
// and ask where it is lit.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace krmtest
{
inline juce::Image paintImage (int width, int height, const std::function<void (juce::Graphics&)>& paint)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    paint (g);
    return image;
}

// The columns (or rows) of an area that hold a pixel with alpha above the
// threshold: first and last, -1 when none.
struct Span
{
    int first = -1, last = -1;
    bool empty() const noexcept { return first < 0; }
};

// Columns when `columns`, else rows.
inline Span litSpan (const juce::Image& image, juce::Rectangle<int> area, int threshold, bool columns)
{
    if (area.isEmpty())
        area = image.getBounds();
    if (! columns)
        area = { area.getY(), area.getX(), area.getHeight(), area.getWidth() };
    Span span;
    for (int i = area.getX(); i < area.getRight(); ++i)
        for (int j = area.getY(); j < area.getBottom(); ++j)
            if ((columns ? image.getPixelAt (i, j) : image.getPixelAt (j, i)).getAlpha() > threshold)
            {
                if (span.first < 0)
                    span.first = i;
                span.last = i;
                break;
            }
    return span;
}

inline Span litColumns (const juce::Image& image, juce::Rectangle<int> area = {}, int threshold = 40)
{
    return litSpan (image, area, threshold, true);
}

inline Span litRows (const juce::Image& image, juce::Rectangle<int> area = {}, int threshold = 40)
{
    return litSpan (image, area, threshold, false);
}

inline bool sameImage (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> areaOfA, juce::Point<int> originOfB)
{
    for (int y = areaOfA.getY(); y < areaOfA.getBottom(); ++y)
        for (int x = areaOfA.getX(); x < areaOfA.getRight(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x - areaOfA.getX() + originOfB.x, y - areaOfA.getY() + originOfB.y))
                return false;
    return true;
}

// Where two pictures of the same size differ: the pixels inside `expected`
// (the parts that may move) and those outside it.
struct Differences
{
    int inside = 0, outside = 0;
};
inline Differences differences (const juce::Image& a, const juce::Image& b, const juce::RectangleList<int>& expected)
{
    Differences d;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                ++(expected.containsPoint ({ x, y }) ? d.inside : d.outside);
    return d;
}

#ifdef KRM_BINARY_DIR
// Writes a picture the tests keep as gui/<fileName> in the build folder;
// false when it cannot be written.
inline bool writeGuiPicture (const juce::Image& image, const juce::String& fileName)
{
    const auto file = juce::File (KRM_BINARY_DIR).getChildFile ("gui").getChildFile (fileName);
    if (! file.getParentDirectory().createDirectory())
        return false;
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream (image, out);
}

// The same as build/gui/<name>.png.
inline bool writeSnapshot (const juce::Image& snapshot, const juce::String& name)
{
    return writeGuiPicture (snapshot, name + ".png");
}
#endif

inline int maxAlpha (const juce::Image& image)
{
    int best = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            best = juce::jmax (best, (int) image.getPixelAt (x, y).getAlpha());
    return best;
}
} // namespace krmtest

