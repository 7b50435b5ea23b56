// The large plates of the skin: the main panel, the screens' frames and the
// effect panels, each drawn from the places of the controls laid over it.
#include "tools/art/ArtPlates.h"

#include "tables/KRMFxPanelLayout.h"
#include "tables/KRMPanelLayout.h"
#include "tools/art/ArtStyle.h"

namespace VELTRUM
{
namespace art
{
namespace
{
using R = juce::Rectangle<float>;

juce::String fxTitle (int p)
{
    const char* titles[kFxPanelCount] = { "LIMITER", "SUB BASS", "ROUND PAN", "FLANGER", "DEGRADE", "BIT CRUSHER",
                                          "COMPRESSOR", "DUAL PHASER", "DISTORTION", "PLATE REVERB", "REVERB 2",
                                          "PARAM EQ", "DELAY", "CHORUS", "NONE" };
    return titles[p];
}
} // namespace

void pagePlate (juce::Graphics& g, R r, int seed) { plate (g, r, 0.0f, seed); }

// The front plate of the main panel: the printed areas under each section.
void mainPanel (juce::Graphics& g, R r, bool help)
{
    pagePlate (g, r, 11);
    // Wells and rings under the controls the layout table places; the
    // printed frames follow the sections' bounds. STAND-IN: the live pad's
    // keys have no places in the layout table yet, so the plate prints
    // nothing under them.
    // Everything below is in panel pixels: the panel draws the plate at its
    // plate origin.
    const juce::Graphics::ScopedSaveState inPanelPixels (g);
    g.addTransform (juce::AffineTransform::translation ((float) -layout::kPlateOrigin.x, (float) -layout::kPlateOrigin.y));
    recess (g, R (78.0f, 25.0f, 654.0f, 54.0f), kRadiusKey, kDarkColour.darker (0.3f));       // step strip
    for (int i = 0; i < 16; ++i)
        if (i % 4 == 0)
            legend (g, juce::String (i + 1), R (80.0f + 39.0f * (float) i, 12.0f, 38.0f, 10.0f), 8.0f, legendColour());
    const auto bpm = layout::Point { layout::kMainSectionOrigin.x + layout::kBpmEncoderTopLeft.x,
                                     layout::kMainSectionOrigin.y + layout::kBpmEncoderTopLeft.y };
    for (auto p : { layout::kSwingEncoderTopLeft, layout::kVolumeEncoderTopLeft, layout::kLoopEncoderTopLeft[0], layout::kLoopEncoderTopLeft[1], bpm })
        recess (g, R ((float) p.x - 2.0f, (float) p.y - 2.0f, 51.0f, 51.0f), 25.5f, kDarkColour);
    legend (g, "SWING", R (712.0f, 92.0f, 64.0f, 10.0f), 8.0f, legendColour(), true);
    legend (g, "VOLUME", R (768.0f, 92.0f, 64.0f, 10.0f), 8.0f, legendColour(), true);
    printedFrame (g, R (20.0f, 90.0f, 334.0f, 60.0f), "TRANSPORT");
    printedFrame (g, R (443.0f, 91.0f, 149.0f, 60.0f), "LOOP");
    recess (g, R (38.0f, 165.0f, 304.0f, 126.0f), kRadiusKey);                                  // live pad screen
    recess (g, R (359.0f, 190.0f, 178.0f, 49.0f), kRadiusKey);                                  // LCD
    // The pattern circle around the jog wheel.
    const auto wheel = juce::Point<float> ((float) layout::kWheelCentre.x, (float) layout::kWheelCentre.y);
    g.setColour (juce::Colours::black.withAlpha (0.3f));
    g.fillEllipse (R (232.0f, 232.0f).withCentre (wheel));
    g.setColour (legendColour().withAlpha (0.3f));
    g.drawEllipse (R (226.0f, 226.0f).withCentre (wheel), 1.0f);
    recess (g, R (98.0f, 98.0f).withCentre (wheel), 49.0f, kDarkColour);
    legend (g, "PATTERN", R (586.0f, 334.0f, 290.0f, 10.0f), 8.0f, legendColour(), true);
    if (help)
        legend (g, "TURN THE WHEEL TO BROWSE, PUSH A RING TO CHOOSE", R (586.0f, 346.0f, 290.0f, 10.0f), 8.0f, kAccentBlueColour);
    // The current drum's six encoders, with their captions under them.
    {
        using namespace layout;
        const char* captions[6] = { "CUTOFF", "RESO", "AUX 1", "AUX 2", "PAN", "VOLUME" };
        for (int i = 0; i < 6; ++i)
        {
            const float x = (float) (kEditSectionOrigin.x + kEditEncoderX[i]);
            const float y = (float) (kEditSectionOrigin.y + kEditEncoderY);
            recess (g, R (x - 2.0f, y - 2.0f, 51.0f, 51.0f), 25.5f, kDarkColour);
            legend (g, captions[i], R (x - 8.0f, y + 48.0f, 63.0f, 9.0f), 7.0f, legendColour(), true);
        }
    }
    // The eight drum strips: three encoders over each pad.
    printedFrame (g, R (14.0f, 347.0f, 856.0f, 293.0f), help ? "INSTRUMENTS: CLICK A PAD TO PLAY IT" : "INSTRUMENTS");
    for (int i = 0; i < 8; ++i)
    {
        using namespace layout;
        const float x0 = (float) (kColumnX0 + kColumnStep * i);
        for (int k = 0; k < 3; ++k)
            recess (g, R (x0 - 2.0f, (float) (kInstrumentSectionTop + kColumnEncoderY + kColumnEncoderStep * k - 2), 51.0f, 51.0f), 25.5f, kDarkColour);
        recess (g, R (x0 + (float) kPadOffsetX - 1.0f, (float) (kInstrumentSectionTop + kPadY - 1), (float) kPadBox + 2.0f, (float) kPadBox + 2.0f),
                kRadiusPlate, kDarkColour.darker (0.4f));
    }
}

// An effect panel's plate: the title, and under every control of its layout
// a printed ring, well or slot with the control's caption.
void fxPanel (juce::Graphics& g, R r, int panel)
{
    using namespace layout;
    pagePlate (g, r, 100 + panel);
    const auto title = R ((float) kFxTitleX[panel], (float) kFxTitleY, (float) kFxTitleW[panel], (float) kFxTitleH);
    recess (g, title.expanded (1.0f), kRadiusKey);
    legend (g, fxTitle (panel), title.reduced (3.0f, 0.0f), 9.0f, kPaleBlueColour, true, juce::Justification::centredLeft);
    for (const auto& c : kFxControlPlaces)
    {
        if (c.panel != panel)
            continue;
        const float x = (float) c.x, y = (float) c.y;
        switch (c.kind)
        {
            case FxControlKind::knob:
            {
                // The knob's own strip draws its arc; the plate prints a
                // dark seat and the caption under it.
                g.setColour (juce::Colours::black.withAlpha (0.35f));
                g.fillEllipse (R (x - 1.0f, y - 1.0f, 37.0f, 37.0f));
                legend (g, c.caption, R (x - 14.0f, y + 34.0f, 63.0f, 9.0f), 7.0f, legendColour(), true);
                break;
            }
            case FxControlKind::toggle:
                recess (g, R (x - 1.0f, y - 1.0f, 19.0f, 19.0f), kRadiusSmall, kDarkColour);
                legend (g, c.caption, R (x - 22.0f, y + 19.0f, 61.0f, 9.0f), 7.0f, legendColour(), true);
                break;
            case FxControlKind::selector:
            {
                const auto& sw = kImageFamilies[c.switchFamily];
                recess (g, R (x - 1.0f, y - 1.0f, (float) sw.width + 2.0f, (float) sw.height + 2.0f), kRadiusSmall, kDarkColour);
                legend (g, c.caption, R (x - 14.0f, y + (float) sw.height + 2.0f, (float) sw.width + 28.0f, 9.0f), 7.0f, legendColour(), true);
                break;
            }
        }
    }
}

void screenFrame (juce::Graphics& g, R r, R window, int seed)
{
    pagePlate (g, r, seed);
    for (auto c : { juce::Point<float> (22.0f, 18.0f), juce::Point<float> (r.getRight() - 22.0f, 18.0f),
                    juce::Point<float> (22.0f, r.getBottom() - 18.0f), juce::Point<float> (r.getRight() - 22.0f, r.getBottom() - 18.0f) })
        screw (g, c, (int) c.x + seed);
    recess (g, window.expanded (3.0f), kRadiusKey + 2.0f, kDarkColour.darker (0.5f));
    g.setColour (kNavyColour);
    g.fillRect (window);
}

} // namespace art
} // namespace VELTRUM
