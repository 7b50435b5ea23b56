/*
 * Paints the building blocks of the skin (surfaces, wells, keys, lamps, rotary controls, lettering
 * and small icons) straight into the caller's graphics context. The shapes share one set of base
 * colours and a light from the top left, so raised parts run from bright to dark along the
 * diagonal and sunken ones the other way. Variation such as grain and screw slots comes from a
 * hash of the caller's seed, so equal arguments repeat the same picture. The one shared state is
 * the pair of legend typefaces, which must be set before lettering is drawn, or JUCE's default
 * font is used. Clips are undone before a function returns, but the colour or gradient last set
 * stays in the context.
 */
#include "tools/art/ArtStyle.h"

namespace VELTRUM
{
namespace art
{
namespace
{
// Both stay null until setLegendTypeface runs. No lock guards them, so set them before another
// thread starts drawing.
juce::Typeface::Ptr gRegular, gBold;

// The light comes from the top left: highlights there, shadows down-right.
const juce::Colour kHighlight = juce::Colours::white.withAlpha (0.16f);
const juce::Colour kShadow = juce::Colours::black.withAlpha (0.55f);

// Keeps drawing inside a rounded rectangle until the returned state goes.
void clipTo (juce::Graphics& g, juce::Rectangle<float> r, float radius)
{
    // The new clip is intersected with the one in force and is not undone here. The caller must
    // hold a ScopedSaveState, or later drawing stays cut to this shape.
    juce::Path clip;
    clip.addRoundedRectangle (r, radius);
    g.reduceClipRegion (clip);
}

// The rim of a rounded shape lit from the top left: `upperLeft` fading into
// `lowerRight` along the diagonal, so that round and square shapes get the
// same light.
void bevelRim (juce::Graphics& g, juce::Rectangle<float> r, float radius, juce::Colour upperLeft, juce::Colour lowerRight)
{
    g.setGradientFill (juce::ColourGradient (upperLeft, r.getX(), r.getY(), lowerRight, r.getRight(), r.getBottom(), false));
    // A stroke is centred on its outline, so the half-pixel inset keeps a rim of up to 1 px wholly
    // inside r.
    g.drawRoundedRectangle (r.reduced (0.5f), radius, kBevel);
}

// Mixes the bits so that neighbouring inputs, such as successive rows, give unrelated results.
// Unsigned arithmetic wraps by definition, which keeps the result the same on every platform. An
// input of 0 gives 0.
uint32_t hash (uint32_t x) noexcept
{
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}
} // namespace

juce::Colour plateColour() { return kDarkColour.brighter (0.18f); }
juce::Colour keyColour() { return juce::Colour (0xFF3A3D41u); }
// Callers that apply withAlpha to this colour replace the 0.72 rather than scale it:
// printedFrame's outline is drawn at 0.35, not at 0.72 times 0.35.
juce::Colour legendColour() { return kLabelTextColour.withAlpha (0.72f); }
juce::Colour ledOffColour() { return juce::Colour (0xFF26292Cu); }
juce::Colour redColour() { return juce::Colour (0xFFE8412Cu); }

void setLegendTypeface (juce::Typeface::Ptr regular, juce::Typeface::Ptr bold)
{
    gRegular = regular;
    gBold = bold;
}

// A missing bold face falls back to the regular one, and a missing regular face to JUCE's default
// font. A regular request does not fall back to the bold face.
juce::Font legendFont (float height, bool bold)
{
    auto tf = bold && gBold != nullptr ? gBold : gRegular;
    juce::Font f = tf != nullptr ? juce::Font (tf) : juce::Font();
    return f.withHeight (height);
}

void plate (juce::Graphics& g, juce::Rectangle<float> r, float radius, int seed)
{
    const auto base = plateColour();
    juce::ColourGradient fill (base.brighter (0.08f), r.getX(), r.getY(), base.darker (0.25f), r.getRight(), r.getBottom(), false);
    g.setGradientFill (fill);
    g.fillRoundedRectangle (r, radius);

    // Brushed grain: faint horizontal streaks, fixed by the seed so every
    // build draws the same bytes.
    {
        juce::Graphics::ScopedSaveState save (g);
        // The clip trims streaks that overrun the right edge or the rounded corners. Its scope
        // closes before the rim is drawn, so the rim lies over the grain and is not clipped.
        clipTo (g, r, radius);
        for (int y = (int) r.getY(); y < (int) r.getBottom(); ++y)
        {
            // The row is the absolute y, so moving a plate vertically changes its grain. The sum
            // is made in int before the cast, so the seed must stay small enough not to overflow:
            // a seed of 20,000 leaves room for about 6,600 rows.
            const auto h = hash ((uint32_t) (y * 7919 + seed * 104729));
            // One number from 0 to 0.999 sets both strength and length, so longer streaks are also
            // stronger. With h % 1000 = 500, a is 0.5, the opacity 0.016 and the length 65% of the
            // plate's width.
            const float a = (float) (h % 1000) / 1000.0f;
            const bool light = (h >> 12) & 1u;
            g.setColour ((light ? juce::Colours::white : juce::Colours::black).withAlpha (0.008f + 0.016f * a));
            // The start is shifted by 0 to 199 pixels. On a plate 300 wide, a 195 pixel streak
            // shifted by 150 would end at 345 and is cut at 300; on plates narrower than 200, some
            // rows can lose their streak entirely.
            const float x0 = r.getX() + (float) ((h >> 3) % 200);
            g.fillRect (x0, (float) y, r.getWidth() * (0.3f + 0.7f * a), 1.0f);
        }
    }

    // The bevel of the plate's edge.
    bevelRim (g, r, radius, kHighlight, juce::Colours::black.withAlpha (0.5f));
}

void recess (juce::Graphics& g, juce::Rectangle<float> r, float radius, juce::Colour fill)
{
    g.setColour (fill);
    g.fillRoundedRectangle (r, radius);
    {
        // Inner shadow cast by the upper-left lip.
        juce::Graphics::ScopedSaveState save (g);
        clipTo (g, r, radius);
        // Four outlines at opacities 0.22, 0.17, 0.12 and 0.07 step inwards by half a pixel.
        // Shifting by 1 and expanding by 1 puts the first one exactly on the top and left edges,
        // while its right and bottom sides land 2 pixels outside r, where the clip removes them.
        // That leaves a shadow on the upper-left side alone.
        for (int i = 0; i < 4; ++i)
        {
            g.setColour (juce::Colours::black.withAlpha (0.22f - 0.05f * (float) i));
            g.drawRoundedRectangle (r.translated ((float) i * 0.5f + 1.0f, (float) i * 0.5f + 1.0f).expanded (1.0f), radius, 1.5f);
        }
    }
    // The lower-right lip catches the light.
    bevelRim (g, r, radius, juce::Colours::transparentBlack, kHighlight);
}

void printedFrame (juce::Graphics& g, juce::Rectangle<float> r, const juce::String& text)
{
    g.setColour (legendColour().withAlpha (0.35f));
    g.drawRoundedRectangle (r, kRadiusKey, 1.0f);
    if (text.isNotEmpty())
    {
        const auto font = legendFont (9.0f, true);
        // The font must match the height and weight passed to legend below, or the gap no longer
        // fits the title. The extra 8 pixels leave 4 on either side of the text.
        const float w = font.getStringWidthFloat (text) + 8.0f;
        // The band straddles the frame's top line: a frame at y = 90 gets a band from 84 to 96.
        // Leave 6 pixels free above r for it.
        auto band = juce::Rectangle<float> (r.getX() + 8.0f, r.getY() - 6.0f, w, 12.0f);
        // Painting the band in the plate's base colour breaks the line behind the title, so the
        // outline has to be drawn first.
        g.setColour (plateColour());
        g.fillRect (band);
        legend (g, text, band, 9.0f, legendColour(), true);
    }
}

void legend (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> r, float height, juce::Colour colour,
             bool bold, juce::Justification j)
{
    g.setColour (colour);
    g.setFont (legendFont (height, bold));
    // The text stays on one line, is squeezed to no less than 70% of its width, and is then
    // shortened with an ellipsis. The box is rounded to whole pixels, so fractional positions are
    // lost.
    g.drawFittedText (text, r.toNearestInt(), j, 1, 0.7f);
}

void screw (juce::Graphics& g, juce::Point<float> c, int seed)
{
    const float r = 4.0f;
    // Dark at the upper left and light at the lower right, the reverse of the head's gradient
    // below, so the screw seems to sit in a hole.
    g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (0.6f), c.x - r, c.y - r, kHighlight, c.x + r, c.y + r, false));
    g.fillEllipse (c.x - r - 1.0f, c.y - r - 1.0f, 2.0f * r + 2.0f, 2.0f * r + 2.0f);
    g.setGradientFill (juce::ColourGradient (keyColour().brighter (0.6f), c.x - r, c.y - r, kDarkColour, c.x + r, c.y + r, false));
    g.fillEllipse (c.x - r, c.y - r, 2.0f * r, 2.0f * r);
    // Yields 0 to 6.27 radians, almost a full turn, so the slot's direction depends on the seed
    // alone.
    const float a = (float) (hash ((uint32_t) seed) % 628u) / 100.0f;
    const auto d = juce::Point<float> (std::cos (a), std::sin (a)) * (r - 1.0f);
    g.setColour (juce::Colours::black.withAlpha (0.7f));
    g.drawLine (juce::Line<float> (c - d, c + d), 1.2f);
}

void key (juce::Graphics& g, juce::Rectangle<float> r, float radius, const KeyLook& look)
{
    auto base = keyColour();
    if (look.over)
        base = base.brighter (0.18f);
    if (look.down)
        base = base.darker (0.3f);
    // A lit key takes its colour from the light and drops the base built so far, so hovering does
    // not show on it. Pressing still does, through the stronger darkening.
    if (look.lit)
        base = look.light.darker (look.down ? 0.3f : 0.08f);
    // Applied last so that it dulls whichever base the earlier states chose.
    if (look.disabled)
        base = base.withMultipliedSaturation (0.3f).darker (0.4f);

    // Drop shadow down-right, inside the picture so its outline never moves.
    g.setColour (juce::Colours::black.withAlpha (0.45f));
    g.fillRoundedRectangle (r.withTrimmedLeft (1.0f).withTrimmedTop (1.0f), radius);
    // Cap and shadow are each one pixel smaller than r and offset against each other. In a 20 by
    // 20 picture the cap covers 0 to 19 and the shadow 1 to 20, so together they just fill it.
    auto cap = r.withTrimmedRight (1.0f).withTrimmedBottom (1.0f);
    // Pressing reverses the vertical gradient, darker above and lighter below, which makes the cap
    // look pushed in.
    const auto top = look.down ? base.darker (0.15f) : base.brighter (0.22f);
    const auto bottom = look.down ? base.brighter (0.05f) : base.darker (look.lit ? 0.18f : 0.3f);
    g.setGradientFill (juce::ColourGradient (top, cap.getX(), cap.getY(), bottom, cap.getX(), cap.getBottom(), false));
    g.fillRoundedRectangle (cap, radius);
    if (look.lit)
    {
        // Backlight: brightest in the middle of the cap.
        const auto c = cap.getCentre();
        // In a radial gradient the second point sets the radius, here 60% of the cap's width. The
        // glow therefore still shows faintly at the side edges instead of ending before them.
        g.setGradientFill (juce::ColourGradient (look.light.brighter (0.6f).withAlpha (0.55f), c.x, c.y,
                                                 look.light.withAlpha (0.0f), c.x + cap.getWidth() * 0.6f, c.y, true));
        g.fillRoundedRectangle (cap, radius);
    }
    g.setColour (look.down ? juce::Colours::black.withAlpha (0.3f) : kHighlight);
    g.drawRoundedRectangle (cap.reduced (0.5f), radius, kBevel);
}

void led (juce::Graphics& g, juce::Point<float> c, float radius, bool lit, juce::Colour colour)
{
    if (lit)
    {
        // The halo reaches 2.2 radii from the centre, so a lit lamp of radius 3 needs 6.6 pixels
        // of room each way. It is drawn first to lie beneath the lens.
        g.setGradientFill (juce::ColourGradient (colour.withAlpha (0.5f), c.x, c.y, colour.withAlpha (0.0f), c.x + radius * 2.2f, c.y, true));
        g.fillEllipse (c.x - radius * 2.2f, c.y - radius * 2.2f, radius * 4.4f, radius * 4.4f);
    }
    g.setColour (juce::Colours::black.withAlpha (0.6f));
    // The dark seat shows half a pixel at the upper left and a full pixel at the lower right, in
    // keeping with the light.
    g.fillEllipse (c.x - radius - 0.5f, c.y - radius - 0.5f, radius * 2.0f + 1.5f, radius * 2.0f + 1.5f);
    const auto lens = lit ? colour : ledOffColour();
    g.setGradientFill (juce::ColourGradient (lit ? colour.brighter (0.8f) : lens.brighter (0.35f), c.x - radius * 0.4f, c.y - radius * 0.4f,
                                             lit ? colour : lens.darker (0.3f), c.x + radius, c.y + radius, true));
    g.fillEllipse (c.x - radius, c.y - radius, radius * 2.0f, radius * 2.0f);
    g.setColour (juce::Colours::white.withAlpha (lit ? 0.7f : 0.25f));
    g.fillEllipse (c.x - radius * 0.55f, c.y - radius * 0.6f, radius * 0.5f, radius * 0.4f);
}

void glow (juce::Graphics& g, juce::Rectangle<float> r, float radius, juce::Colour colour, float strength)
{
    // Runs from the innermost outline to the outermost, with opacity rising towards the edge:
    // 0.12, 0.24 and 0.36 at strength 1. The 2 pixel strokes overlap, and the last one ends
    // exactly at r's border, so nothing spills outside.
    for (int i = 3; i >= 1; --i)
    {
        g.setColour (colour.withAlpha (strength * 0.12f * (float) (4 - i)));
        g.drawRoundedRectangle (r.reduced ((float) i), radius, 2.0f);
    }
}

// Angles are in radians clockwise from twelve o'clock. They are not clamped, so the caller must
// keep them within the track's plus or minus 2.356. The radii come from the width alone, so r
// should be square: a width of 35 gives 17 for the outer radius, 15 for the arc and 12 for the
// cap.
void knob (juce::Graphics& g, juce::Rectangle<float> r, float angle, float arcFrom, bool showArc)
{
    const auto c = r.getCentre();
    const float outer = r.getWidth() * 0.5f - 0.5f;
    const float arcR = outer - 2.0f;
    const float capR = outer - 5.0f;
    constexpr float kStart = -2.35619449f; // -135 degrees: the travel is 270 degrees
    constexpr float kEnd = 2.35619449f;

    // The printed track of the value arc, then the lit part of it.
    juce::Path track;
    track.addCentredArc (c.x, c.y, arcR, arcR, 0.0f, kStart, kEnd, true);
    g.setColour (juce::Colours::black.withAlpha (0.6f));
    g.strokePath (track, juce::PathStrokeType (2.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    // With the value at its origin the arc is skipped, since its round end caps would otherwise
    // leave a dot.
    if (showArc && std::abs (angle - arcFrom) > 0.001f)
    {
        juce::Path arc;
        // Ordering the two ends lets the arc grow either way from its origin. With arcFrom 0 and
        // an angle of -0.785 it runs from -45 degrees up to the top.
        arc.addCentredArc (c.x, c.y, arcR, arcR, 0.0f, juce::jmin (arcFrom, angle), juce::jmax (arcFrom, angle), true);
        g.setColour (kAccentBlueColour);
        g.strokePath (arc, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    // The cap: a shadow down-right, a satin body lit from the top left.
    g.setColour (juce::Colours::black.withAlpha (0.55f));
    g.fillEllipse (c.x - capR + 0.8f, c.y - capR + 1.2f, capR * 2.0f, capR * 2.0f);
    g.setGradientFill (juce::ColourGradient (keyColour().brighter (0.55f), c.x - capR, c.y - capR,
                                             kDarkColour, c.x + capR, c.y + capR, false));
    g.fillEllipse (c.x - capR, c.y - capR, capR * 2.0f, capR * 2.0f);
    g.setGradientFill (juce::ColourGradient (keyColour().brighter (0.15f), c.x, c.y - capR * 0.6f,
                                             keyColour().darker (0.4f), c.x, c.y + capR * 0.8f, false));
    // The smaller disc leaves a 1.6 pixel ring of the body showing as the cap's edge.
    const float topR = capR - 1.6f;
    g.fillEllipse (c.x - topR, c.y - topR, topR * 2.0f, topR * 2.0f);

    // The pointer: a pale line from near the centre to the rim.
    const auto dir = juce::Point<float> (std::sin (angle), -std::cos (angle));
    g.setColour (kLabelTextColour);
    g.drawLine (juce::Line<float> (c + dir * (topR * 0.3f), c + dir * (topR - 1.0f)), 2.0f);
}

// Uses the same angle convention as knob, but draws no track or end stops, so the angle may turn
// without limit.
void encoder (juce::Graphics& g, juce::Rectangle<float> r, float angle)
{
    const auto c = r.getCentre();
    const float outer = r.getWidth() * 0.5f - 1.0f;
    g.setColour (juce::Colours::black.withAlpha (0.55f));
    g.fillEllipse (c.x - outer + 1.0f, c.y - outer + 1.5f, outer * 2.0f, outer * 2.0f);
    g.setGradientFill (juce::ColourGradient (keyColour().brighter (0.45f), c.x - outer, c.y - outer, kDarkColour, c.x + outer, c.y + outer, false));
    g.fillEllipse (c.x - outer, c.y - outer, outer * 2.0f, outer * 2.0f);
    // Ribs around the rim turn with the encoder.
    const int ribs = 18;
    for (int i = 0; i < ribs; ++i)
    {
        // The ribs stand 20 degrees apart, so they look alike after each such step; the dot on the
        // cap is what shows the actual position.
        const float a = angle + juce::MathConstants<float>::twoPi * (float) i / (float) ribs;
        const auto d = juce::Point<float> (std::sin (a), -std::cos (a));
        // Computed from the rib's place on the rim, so the light stays put while the ribs turn: 1
        // at the upper left (a = -0.785), 0 at the lower right.
        const float lightness = 0.5f + 0.5f * std::cos (a + 0.785f); // lit from the top left
        g.setColour (juce::Colours::white.withAlpha (0.05f + 0.18f * lightness));
        g.drawLine (juce::Line<float> (c + d * (outer - 4.0f), c + d * (outer - 0.8f)), 1.2f);
    }
    const float capR = outer - 5.5f;
    g.setGradientFill (juce::ColourGradient (keyColour().brighter (0.2f), c.x, c.y - capR, keyColour().darker (0.45f), c.x, c.y + capR, false));
    g.fillEllipse (c.x - capR, c.y - capR, capR * 2.0f, capR * 2.0f);
    const auto d = juce::Point<float> (std::sin (angle), -std::cos (angle));
    g.setColour (kAccentBlueColour);
    // The dot's centre lies 3.5 pixels inside the cap's rim, and its own radius of 1.5 leaves a 2
    // pixel margin.
    g.fillEllipse (juce::Rectangle<float> (3.0f, 3.0f).withCentre (c + d * (capR - 3.5f)));
}

void iconPlay (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour c)
{
    juce::Path p;
    p.addTriangle (r.getX(), r.getY(), r.getX(), r.getBottom(), r.getRight(), r.getCentreY());
    g.setColour (c);
    g.fillPath (p);
}

void iconStop (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour c)
{
    g.setColour (c);
    g.fillRoundedRectangle (r, 1.0f);
}

void iconRecord (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour c)
{
    g.setColour (c);
    g.fillEllipse (r);
}

void iconCross (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour c, float thickness)
{
    g.setColour (c);
    g.drawLine (r.getX(), r.getY(), r.getRight(), r.getBottom(), thickness);
    g.drawLine (r.getRight(), r.getY(), r.getX(), r.getBottom(), thickness);
}

void iconArrow (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour c, bool up)
{
    juce::Path p;
    if (up)
        p.addTriangle (r.getX(), r.getBottom(), r.getRight(), r.getBottom(), r.getCentreX(), r.getY());
    else
        p.addTriangle (r.getX(), r.getY(), r.getRight(), r.getY(), r.getCentreX(), r.getBottom());
    g.setColour (c);
    g.fillPath (p);
}

// With `plus` false the upright bar is left out, which makes a minus sign.
void iconPlus (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour c, bool plus)
{
    g.setColour (c);
    g.fillRect (juce::Rectangle<float> (r.getWidth(), 1.6f).withCentre (r.getCentre()));
    if (plus)
        g.fillRect (juce::Rectangle<float> (1.6f, r.getHeight()).withCentre (r.getCentre()));
}

void iconTick (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour c)
{
    juce::Path p;
    p.startNewSubPath (r.getX(), r.getCentreY());
    p.lineTo (r.getX() + r.getWidth() * 0.4f, r.getBottom());
    p.lineTo (r.getRight(), r.getY());
    g.setColour (c);
    // The stroke is centred on the path, so the tick can reach 1 pixel beyond r.
    g.strokePath (p, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void iconFolder (juce::Graphics& g, juce::Rectangle<float> r)
{
    auto body = r.withTrimmedTop (3.0f);
    g.setColour (kAccentBlueColour.darker (0.4f));
    // The tab is 5 pixels high but the body starts 3 pixels down, so the body drawn next hides the
    // tab's lower rounded corners.
    g.fillRoundedRectangle (r.withWidth (r.getWidth() * 0.45f).withHeight (5.0f), 1.0f);
    g.setGradientFill (juce::ColourGradient (kAccentBlueColour, body.getX(), body.getY(), kAccentBlueColour.darker (0.5f), body.getX(), body.getBottom(), false));
    g.fillRoundedRectangle (body, kRadiusSmall);
    g.setColour (kHighlight);
    g.drawRoundedRectangle (body.reduced (0.5f), kRadiusSmall, 1.0f);
}

void iconDocument (juce::Graphics& g, juce::Rectangle<float> r)
{
    juce::Path p;
    const float fold = 4.0f;
    p.startNewSubPath (r.getX(), r.getY());
    p.lineTo (r.getRight() - fold, r.getY());
    p.lineTo (r.getRight(), r.getY() + fold);
    p.lineTo (r.getRight(), r.getBottom());
    p.lineTo (r.getX(), r.getBottom());
    p.closeSubPath();
    g.setGradientFill (juce::ColourGradient (kPaleBlueColour, r.getX(), r.getY(), kAccentBlueColour.darker (0.3f), r.getX(), r.getBottom(), false));
    g.fillPath (p);
    g.setColour (kNavyColour.withAlpha (0.5f));
    // Starting 6 pixels down clears the 4 pixel corner cut. A 16 pixel high page gets lines at 6,
    // 9 and 12; one of 8 pixels or less gets none.
    for (float y = r.getY() + 6.0f; y < r.getBottom() - 2.0f; y += 3.0f)
        g.fillRect (r.getX() + 2.5f, y, r.getWidth() - 5.0f, 1.0f);
}

// Segment 0 is at the bottom when vertical and at the left otherwise. The gap is taken out of each
// segment's share and must be smaller than it: 10 segments over 100 pixels with a gap of 2 are 8
// pixels long. A count of 0 draws nothing.
void segments (juce::Graphics& g, juce::Rectangle<float> r, bool vertical, int count, float gap, int hotFrom)
{
    const float span = (vertical ? r.getHeight() : r.getWidth()) / (float) count;
    for (int i = 0; i < count; ++i)
    {
        // With count 10 and hotFrom 7, segments 0 to 6 are blue, 7 and 8 orange and 9 red. A
        // hotFrom of count or more keeps the whole bar blue.
        const auto colour = i >= hotFrom ? (i >= count - 1 ? redColour() : kOrangeColour) : kAccentBlueColour;
        juce::Rectangle<float> s = vertical ? juce::Rectangle<float> (r.getX(), r.getBottom() - span * (float) (i + 1), r.getWidth(), span - gap)
                                            : juce::Rectangle<float> (r.getX() + span * (float) i, r.getY(), span - gap, r.getHeight());
        g.setGradientFill (juce::ColourGradient (colour.brighter (0.3f), s.getX(), s.getY(), colour.darker (0.2f), s.getX(), s.getBottom(), false));
        g.fillRect (s);
    }
}
} // namespace art
} // namespace VELTRUM
