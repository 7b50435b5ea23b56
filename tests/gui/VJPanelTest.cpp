// The page base: a background picture stretched over the panel's bounds (or
// giving the panel its size), and nothing painted of its own without one.
#include "gui/main/VJPanel.h"

#include <gtest/gtest.h>

using namespace VELTRUM;

namespace
{
// Opaque and all different, so the colour of a single pixel tells which component painted it.
const juce::Colour kBehind (0xFFC03030), kChild (0xFF3030C0);
const juce::Colour kQuadrants[4] = { juce::Colour (0xFF10E010), juce::Colour (0xFFE0E010), juce::Colour (0xFF10E0E0),
                                     juce::Colour (0xFFE010E0) };

struct Filled : juce::Component
{
    explicit Filled (juce::Colour c) : colour (c) {}
    void paint (juce::Graphics& g) override { g.fillAll (colour); }
    juce::Colour colour;
};

// Four solid 2 x 2 quadrants: top left, top right, bottom left, bottom right.
juce::Image quadrantPicture()
{
    juce::Image image (juce::Image::ARGB, 4, 4, true);
    // Pixel (3, 1) gets index 0 * 2 + 1 = 1, top right; pixel (1, 2) gets 1 * 2 + 0 = 2, bottom
    // left.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            image.setPixelAt (x, y, kQuadrants[(y / 2) * 2 + x / 2]);
    return image;
}
} // namespace

TEST (Panel, PaintsItsPictureStretchedOverItsBoundsOrNothingAtAll)
{
    struct Case
    {
        const char* what;
        bool withPicture, resize, clearAfterwards;
        juce::Rectangle<int> expectedBounds;
    };
    const Case cases[] = {
        { "no picture", false, false, false, { 10, 10, 40, 30 } },
        { "stretched", true, false, false, { 10, 10, 40, 30 } },
        { "sized to the picture", true, true, false, { 10, 10, 4, 4 } },
        { "picture removed", true, false, true, { 10, 10, 40, 30 } },
    };
    for (const auto& c : cases)
    {
        // The filled parent shows through wherever the panel paints nothing, which is how an
        // unpainted panel is recognised.
        Filled parent (kBehind);
        parent.setSize (60, 50);
        VJPanel panel;
        parent.addAndMakeVisible (panel);
        panel.setBounds (10, 10, 40, 30);
        Filled child (kChild);
        panel.addAndMakeVisible (child);
        child.setBounds (0, 0, 2, 2);
        if (c.withPicture)
            panel.setBackgroundImage (quadrantPicture(), c.resize);
        // Runs after the picture was set: a null image must bring the panel back to painting
        // nothing, with its bounds unchanged.
        if (c.clearAfterwards)
            panel.setBackgroundImage ({}, false);
        // With resize the panel takes the picture's 4 x 4 size and keeps its position at (10, 10).
        EXPECT_EQ (panel.getBounds(), c.expectedBounds) << c.what;

        const auto shot = parent.createComponentSnapshot (parent.getLocalBounds());
        const auto b = panel.getBounds();
        const bool painted = c.withPicture && ! c.clearAfterwards;
        // Quadrant centres of the panel, in the parent.
        const juce::Point<int> centres[4] = { { b.getX() + b.getWidth() / 4, b.getY() + b.getHeight() / 4 },
                                              { b.getX() + 3 * b.getWidth() / 4, b.getY() + b.getHeight() / 4 },
                                              { b.getX() + b.getWidth() / 4, b.getY() + 3 * b.getHeight() / 4 },
                                              { b.getX() + 3 * b.getWidth() / 4, b.getY() + 3 * b.getHeight() / 4 } };
        // Centres lie away from the seams, where stretching may blend two colours. In the
        // stretched case the last centre is at x = 10 + 120 / 4 = 40 and y = 10 + 90 / 4 = 32. In
        // the 4 x 4 case the centre of quadrant 0 is (11, 11), which the 2 x 2 child covers.
        for (int q = 1; q < 4; ++q) // quadrant 0 may lie under the child
            EXPECT_EQ (shot.getPixelAt (centres[q].x, centres[q].y), painted ? kQuadrants[q] : kBehind)
                << c.what << ", quadrant " << q;
        EXPECT_EQ (shot.getPixelAt (b.getX(), b.getY()), kChild) << c.what << ": children paint over the panel";
        EXPECT_EQ (shot.getPixelAt (5, 5), kBehind) << c.what << ": nothing outside the panel";
    }
}
