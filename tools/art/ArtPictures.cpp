// Draws every picture of the catalogue from the style's vocabulary.
#include "tools/art/ArtPictures.h"

#include "tables/KRMLabelTables.h"
#include "tables/KRMMixerStripLayout.h"
#include "tables/KRMPanelLayout.h"
#include "tools/art/ArtPlates.h"
#include "tools/art/ArtStyle.h"

namespace VELTRUM
{
namespace art
{
namespace
{
using R = juce::Rectangle<float>;

// The five pictures of a switch: off normal, off over, off down, on normal, on down.
KeyLook switchLook (int v)
{
    // Variants 3 and 4 are the switch's on side, and 4 sets down and lit together. Hover has a
    // picture for the off side alone, so over and lit do not meet here. Callers such as drumPad
    // and transportKey read these flags instead of testing the variant number again.
    KeyLook k;
    k.over = v == 1;
    k.down = v == 2 || v == 4;
    k.lit = v >= 3;
    return k;
}

// Three pictures: normal, over, pressed (or on).
KeyLook threeLook (int v, bool pressedIsLit = false)
{
    // Variant 2 becomes either down or lit, depending on pressedIsLit, so one three-picture set
    // can serve a push button (pressed) or a toggle (on). The default is the push button; the
    // small track-row keys are the ones that ask for lit.
    KeyLook k;
    k.over = v == 1;
    k.down = v == 2 && ! pressedIsLit;
    k.lit = v == 2 && pressedIsLit;
    return k;
}

// The tests run in order of rank: disabled beats lit, and lit beats over. A key that is merely
// held down keeps the plain legend colour, so callers show the press by other means, such as
// moving the icon.
juce::Colour iconColour (const KeyLook& k)
{
    if (k.disabled)
        return legendColour().withAlpha (0.3f);
    if (k.lit)
        return juce::Colours::white;
    return k.over ? kLabelTextColour : legendColour();
}

// The half-pixel inset keeps the key's edge inside the picture, where a stroke on the border
// itself would be half cut away.
void smallKey (juce::Graphics& g, R r, const KeyLook& look) { key (g, r.reduced (0.5f), kRadiusSmall, look); }

// A printed text key (toolbar, tabs, library): the words are part of the picture.
void wordKey (juce::Graphics& g, R r, const juce::String& word, const KeyLook& look, float height)
{
    // The cap is drawn before the word, which then lies on top of it. A pressed key lowers its
    // word by half a pixel to follow the cap, and a lit key takes navy lettering, not the white
    // iconColour would give.
    key (g, r.reduced (1.0f), kRadiusKey, look);
    auto c = look.lit ? kNavyColour : iconColour (look);
    legend (g, word, r.reduced (4.0f, 1.0f).translated (0.0f, look.down ? 0.5f : 0.0f), height, c, true);
}

// A pad of the ring around the jog wheel: a segment of the ring between two
// radii, centred on the direction of its place, clear outside the segment
// (the buttons hit-test on their pictures). `centre` is the wheel's centre
// in the picture's pixels.
void ringPad (juce::Graphics& g, R r, juce::Point<float> centre, float inner, float outer, float halfWidth,
              bool on, bool over, bool down, bool marked)
{
    // The vector from the wheel's centre to the picture's centre gives the pad's direction. With x
    // first and y negated, atan2 counts clockwise from straight up, which is how addPieSegment
    // measures: a pad straight above gives 0, one straight to the right gives pi / 2.
    const auto mid = r.getCentre() - centre;
    const float angle = std::atan2 (mid.x, -mid.y);
    juce::Path segment;
    // The rectangle is the box of the whole outer circle, most of which can lie outside the
    // picture. The last argument is the hole's size as a share of that circle, so inner / outer
    // puts the inner edge exactly at radius `inner`.
    segment.addPieSegment (R (outer * 2.0f, outer * 2.0f).withCentre (centre), angle - halfWidth, angle + halfWidth, inner / outer);
    juce::Graphics::ScopedSaveState save (g);
    // The saved state above undoes this clip when the function returns, so it limits nothing the
    // caller draws later.
    g.reduceClipRegion (r.reduced (0.5f).toNearestInt());

    // The shadow goes down first, shifted to the lower right, so the body covers all of it but a
    // thin rim on that side.
    g.setColour (juce::Colours::black.withAlpha (0.5f));
    g.fillPath (segment, juce::AffineTransform::translation (0.8f, 1.2f));
    auto base = keyColour().brighter (over ? 0.2f : 0.0f).darker (down ? 0.3f : 0.0f);
    // On replaces the key colour altogether, so neither hover nor a mark shows on a pad that is
    // on; only down still darkens it. A mark blends 45 percent blue into the key colour and so
    // keeps the hover and down shading computed above.
    if (on)
        base = kOrangeColour.darker (down ? 0.3f : 0.05f);
    else if (marked)
        base = base.interpolatedWith (kAccentBlueColour, 0.45f);
    // The shading runs across the bounds of the segment, not of the picture, so pads at different
    // places around the ring get the same contrast from corner to corner.
    const auto b = segment.getBounds();
    g.setGradientFill (juce::ColourGradient (base.brighter (0.3f), b.getX(), b.getY(), base.darker (0.35f), b.getRight(), b.getBottom(), false));
    g.fillPath (segment);
    if (on)
    {
        // A radial glow laid over the orange: 60 percent opaque in the middle and gone at 0.6 of
        // the segment's width. On a segment 50 pixels wide it reaches 30 pixels out.
        const auto c = b.getCentre();
        g.setGradientFill (juce::ColourGradient (kOrangeColour.brighter (0.7f).withAlpha (0.6f), c.x, c.y, kOrangeColour.withAlpha (0.0f), c.x + b.getWidth() * 0.6f, c.y, true));
        g.fillPath (segment);
    }
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (down ? 0.05f : 0.2f), b.getX(), b.getY(),
                                             juce::Colours::black.withAlpha (0.3f), b.getRight(), b.getBottom(), false));
    g.strokePath (segment, juce::PathStrokeType (1.0f));
}

// The ring pads of the pattern (true) or bank buttons, at their places
// around the wheel.
void ringPadAt (juce::Graphics& g, R r, bool pattern, int position, bool on, bool over, bool down, bool marked)
{
    using namespace layout;
    // The pad places count from the pattern recall origin, while the wheel's centre is in panel
    // coordinates. Taking off both the origin and the pad's own corner yields the centre in
    // picture pixels. With a wheel at x = 300, an origin at 200 and a pad at 20, it would be 80;
    // negative results are fine, as the centre may lie outside the picture.
    const auto topLeft = pattern ? kPatternPadTopLeft[position] : kBankPadTopLeft[position];
    const juce::Point<float> centre ((float) (kWheelCentre.x - kPatternRecallOrigin.x - topLeft.x),
                                     (float) (kWheelCentre.y - kPatternRecallOrigin.y - topLeft.y));
    // Half widths are angles. Sixteen pattern pads share the circle at pi / 8 each, so the half is
    // pi / 16, and the 0.02 radians taken off both sides leave a gap of 0.04 between evenly spaced
    // neighbours. A bank pad reaches pi / 23, about 7.8 degrees, to either side.
    const float pi = juce::MathConstants<float>::pi;
    if (pattern)
        ringPad (g, r, centre, kPatternRingInner, kPatternRingOuter, pi / 16.0f - 0.02f, on, over, down, marked);
    else
        ringPad (g, r, centre, kBankRingInner, kBankRingOuter, pi / 23.0f, on, over, down, marked);
}

// A round key (the song button of the ring).
void roundKey (juce::Graphics& g, R r, bool on, bool over, bool down)
{
    // The inset of 1.5 leaves room for the shadow, which is moved down by 1.2 and so still ends
    // inside the picture. The colours follow ringPad, so that this key matches the pads around it;
    // a change to one belongs in the other too.
    auto cap = r.reduced (1.5f);
    g.setColour (juce::Colours::black.withAlpha (0.5f));
    g.fillEllipse (cap.translated (0.8f, 1.2f));
    auto base = on ? kOrangeColour.darker (down ? 0.3f : 0.05f) : keyColour().brighter (over ? 0.2f : 0.0f).darker (down ? 0.3f : 0.0f);
    g.setGradientFill (juce::ColourGradient (base.brighter (0.3f), cap.getX(), cap.getY(), base.darker (0.35f), cap.getRight(), cap.getBottom(), false));
    g.fillEllipse (cap);
    g.setColour (juce::Colours::white.withAlpha (down ? 0.05f : 0.16f));
    g.drawEllipse (cap.reduced (0.5f), 1.0f);
}

// Draws one pad in layers from back to front: shadow, shaded body, glow when lit, then a light
// outer edge and a dark inner groove. The order matters, since the glow would cover the edge lines
// if it came after them. The variants are those of switchLook.
void drumPad (juce::Graphics& g, R r, int v)
{
    auto look = switchLook (v);
    auto pad = r.reduced (4.0f);
    g.setColour (juce::Colours::black.withAlpha (0.6f));
    g.fillRoundedRectangle (pad.translated (1.0f, 2.0f), kRadiusPlate);
    auto base = juce::Colour (0xFF2E3134u).brighter (look.over ? 0.15f : 0.0f).darker (look.down ? 0.25f : 0.0f);
    // Orange is mixed over the grey, which already carries the hover or down shade. A lit pad
    // takes 80 percent orange, a lit one held down only 60, so pressing a pad that is on visibly
    // dims it.
    if (look.lit)
        base = base.interpolatedWith (kOrangeColour, look.down ? 0.6f : 0.8f);
    g.setGradientFill (juce::ColourGradient (base.brighter (0.25f), pad.getX(), pad.getY(), base.darker (0.4f), pad.getRight(), pad.getBottom(), false));
    g.fillRoundedRectangle (pad, kRadiusPlate);
    // Rubber: matte, lit from within when on.
    const auto c = pad.getCentre();
    if (look.lit)
    {
        // The glow fades from the pad's centre to nothing at its right edge, so its radius is half
        // the pad's width. It is filled through the same rounded shape and cannot spill onto the
        // shadow.
        g.setGradientFill (juce::ColourGradient (kOrangeColour.brighter (0.8f).withAlpha (look.down ? 0.5f : 0.75f), c.x, c.y,
                                                 kOrangeColour.withAlpha (0.0f), pad.getRight(), c.y, true));
        g.fillRoundedRectangle (pad, kRadiusPlate);
    }
    g.setColour (juce::Colours::white.withAlpha (look.down ? 0.05f : 0.14f));
    g.drawRoundedRectangle (pad.reduced (0.5f), kRadiusPlate, 1.0f);
    // The groove lies five pixels inside the edge, with the corner radius cut by three so that its
    // corners stay in proportion to the outer ones.
    g.setColour (juce::Colours::black.withAlpha (0.25f));
    g.drawRoundedRectangle (pad.reduced (5.0f), kRadiusPlate - 3.0f, 1.0f);
}

// Draws the play, stop, record and tap keys, which share one cap and one set of five switch
// pictures. They differ in the colour they light up with and in the icon on top.
void transportKey (juce::Graphics& g, R r, int family, int v)
{
    auto look = switchLook (v);
    // The light colour has to be set before key() is called, because the cap is painted from this
    // look. Record lights red, play green, stop and tap orange.
    look.light = family == kRecordButton ? redColour() : (family == kPlayButton ? juce::Colour (0xFF3FC25Eu) : kOrangeColour);
    key (g, r.reduced (2.0f), kRadiusKey, look);
    auto ic = R (14.0f, 14.0f).withCentre (r.getCentre().translated (0.0f, look.down ? 0.5f : 0.0f));
    const auto c = look.lit ? juce::Colours::white : legendColour();
    // The last branch is the tap key, which has no icon but a small lamp nine pixels below the top
    // edge. Record is the one icon that keeps a colour of its own while off, a red at 80 percent
    // instead of the legend colour.
    if (family == kPlayButton)
        iconPlay (g, ic.reduced (1.0f, 0.0f), c);
    else if (family == kStopButton)
        iconStop (g, ic.reduced (1.5f), c);
    else if (family == kRecordButton)
        iconRecord (g, ic.reduced (1.0f), look.lit ? juce::Colours::white : redColour().withAlpha (0.8f));
    else
        led (g, { r.getCentreX(), r.getY() + 9.0f }, 2.5f, look.lit, kOrangeColour);
}

void hardwareStep (juce::Graphics& g, R r, int v)
{
    // off, hover, off playing, on, on playing, disabled
    KeyLook k;
    // The key itself is told only about hover and disabled. On and playing are shown by the glow
    // behind it and the lamp above it, so a step that is on does not have a lit cap.
    k.over = v == 1;
    k.disabled = v == 5;
    auto body = r.reduced (2.0f);
    // Playing glows red, at full strength if the step is also on and at 0.6 if it is off. As the
    // lamp is red in both cases, the strength of this glow is what tells variants 2 and 4 apart.
    if (v == 2 || v == 4)
        glow (g, r, kRadiusKey, redColour(), v == 4 ? 1.0f : 0.6f);
    // An on step that is not playing is yellow, in the glow here and in the lamp below; the two
    // colour values have to stay equal.
    if (v == 3)
        glow (g, r, kRadiusKey, juce::Colour (0xFFFFD34Du), 0.8f);
    // The body starts two pixels down and loses twelve more, so the key begins at y = 14. The lamp
    // is centred at y = 6.5 with radius 3 and ends at 9.5, clear of the key.
    key (g, body.withTrimmedTop (12.0f), kRadiusKey, k);
    const auto ledC = juce::Point<float> (r.getCentreX(), r.getY() + 6.5f);
    const bool lit = v >= 2 && v <= 4;
    led (g, ledC, 3.0f, lit, v == 3 ? juce::Colour (0xFFFFD34Du) : redColour());
    if (v == 1)
    {
        // Hover adds a thin ring around the unlit lamp, 9 pixels across against the lamp's 6,
        // besides the lighter cap.
        g.setColour (juce::Colours::white.withAlpha (0.8f));
        g.drawEllipse (R (9.0f, 9.0f).withCentre (ledC), 1.0f);
    }
    if (v == 5)
        iconCross (g, body.withTrimmedTop (12.0f).reduced (9.0f, 9.0f), legendColour().withAlpha (0.4f), 1.2f);
}

void patternStep (juce::Graphics& g, R r, int v)
{
    // off, off hover, off playing, on A, on B, disabled
    const juce::Colour fills[] = {
        juce::Colour (0xFF3A4656u), juce::Colour (0xFF4A586Bu), juce::Colour (0xFF8A6A2Au),
        kPaleBlueColour, kOrangeColour, juce::Colour (0xFF34373Au),
    };
    // The variant indexes the colour list directly, so a further state needs a further colour
    // there, in the same order as the catalogue's variants.
    auto cell = r.reduced (1.0f);
    const auto f = fills[v];
    g.setGradientFill (juce::ColourGradient (f.brighter (0.15f), cell.getX(), cell.getY(), f.darker (0.25f), cell.getX(), cell.getBottom(), false));
    g.fillRoundedRectangle (cell, kRadiusSmall);
    g.setColour (juce::Colours::white.withAlpha (0.14f));
    g.drawRoundedRectangle (cell.reduced (0.5f), kRadiusSmall, 1.0f);
    // The side insets are much larger than the top and bottom ones because the cell is wide and
    // low; they bring the cross to the middle instead of stretching it over the cell.
    if (v == 5)
        iconCross (g, cell.reduced (13.0f, 4.0f), juce::Colours::white.withAlpha (0.2f), 1.0f);
}


// A background plate of a page with printed legends at the given spots.
void knobStrip (juce::Graphics& g, R frame, int frames, int f, bool pan)
{
    // Draws one frame of a knob film strip. The travel is 270 degrees, from three quarters of pi
    // left of straight up to the same on the right. Dividing by frames - 1 puts the first and last
    // frames exactly on the end stops: of 65 frames, frame 32 has t = 0.5 and points straight up.
    // A strip needs at least two frames, or the division is by zero. Pan knobs hand over the
    // middle as their reference angle, the others the left stop.
    constexpr float kStart = -2.35619449f, kEnd = 2.35619449f;
    const float t = (float) f / (float) (frames - 1);
    const float angle = kStart + t * (kEnd - kStart);
    knob (g, frame, angle, pan ? 0.0f : kStart, true);
}

juce::String topTabWord (int p)
{
    // The words stand in the order of the catalogue's positions. The array has the catalogue's
    // count as its size, so a word too many does not compile, but a word too few leaves a null
    // pointer at the end.
    const char* words[kTopPanelTabCount] = { "Studio", "Mixer", "Library", "1-8", "9-16", "All" };
    return words[p];
}

// A mixer strip's wells under its two meters and its fader's travel, at
// the strip's layout (its picture starts kStripPictureTop lower).
void mixerStripWells (juce::Graphics& g)
{
    using namespace layout;
    // Turns a rectangle of the strip's layout into picture coordinates: it moves up by the height
    // at which the picture starts, and grows by `grow` on all four sides.
    const auto at = [] (const StripRect& c, float grow) {
        return R ((float) c.x - grow, (float) (c.y - kStripPictureTop) - grow, (float) c.width + 2.0f * grow,
                  (float) c.height + 2.0f * grow);
    };
    // The two meters share one well. Each is grown by a pixel and the union taken, which leaves a
    // one-pixel black border and also fills the gap between them.
    recess (g, at (kStripLeftMeter, 1.0f).getUnion (at (kStripRightMeter, 1.0f)), kRadiusSmall, juce::Colours::black);
    const auto fader = at (kStripFader, 0.0f);
    // The slot is four pixels wide on the fader's centre line and stops 14 pixels short of either
    // end. A fader area 200 pixels high gets a slot of 172.
    recess (g, R (fader.getCentreX() - 2.0f, fader.getY() + 14.0f, 4.0f, fader.getHeight() - 28.0f), kRadiusSmall,
            juce::Colours::black);
}

juce::String studioHeaderWord (int p)
{
    // The first four positions are the headers for groups of four drums, the last two for groups
    // of eight, so a caller must pick the position by the grouping in use.
    const char* words[kStudioHeaderCount] = { "INSTRUMENTS 1-4", "INSTRUMENTS 5-8", "INSTRUMENTS 9-12",
                                              "INSTRUMENTS 13-16", "INSTRUMENTS 1-8", "INSTRUMENTS 9-16" };
    return words[p];
}

juce::String libraryWord (int p)
{
    const char* words[kLibraryButtonCount] = { "IMPORT", "EXPORT", "SAVE", "SAVE AS...", "EXIT", "EDIT", "LOAD" };
    return words[p];
}

} // namespace

// Draws one picture and returns it, picking the drawing by family. Position tells members of a
// family apart, such as the keys of a row, and variant is the state. The order of states differs
// between families, so a variant number means nothing without its case. ArtMain calls this for
// each combination in the catalogue, and the indexes must lie within it, since they are used
// unchecked.
juce::Image drawPicture (int family, int position, int variant)
{
    const auto& f = kImageFamilies[family];
    const auto size = pictureSize (f, position);
    // The image starts fully transparent. Families that do not paint their whole rectangle rely on
    // this, both for blending and for hit tests on the picture's alpha.
    juce::Image img (juce::Image::ARGB, size.width, size.height, true);
    juce::Graphics g (img);
    const R r (0.0f, 0.0f, (float) size.width, (float) size.height);
    const int v = variant;
    // A film strip holds its frames one below the other in a single image, so this is the height
    // of one frame; a family with one frame gets the full height.
    const float frameH = (float) size.height / (float) f.frames;

    switch (family)
    {
        case kMixerKnobStrip:
        case kPanKnobStrip:
        case kClickKnobStrip:
            // The knob is drawn in a square as wide as the strip, centred in its frame. With a
            // strip 40 wide and frames 50 high, the square starts 5 pixels below the top of its
            // frame.
            for (int i = 0; i < f.frames; ++i)
                knobStrip (g, R (0.0f, frameH * (float) i + (frameH - r.getWidth()) * 0.5f, r.getWidth(), r.getWidth()), f.frames, i, family == kPanKnobStrip);
            break;
        case kEncoderStrip:
            // An endless encoder divides the circle by the number of frames, not by one less as
            // knobStrip does. The last frame is then one step short of the first, and the picture
            // turns without a doubled frame. At 65 frames a step is about 5.5 degrees.
            for (int i = 0; i < f.frames; ++i)
                encoder (g, R (0.0f, frameH * (float) i, r.getWidth(), frameH), juce::MathConstants<float>::twoPi * (float) i / (float) f.frames);
            break;
        case kJogWheelStrip:
            for (int i = 0; i < f.frames; ++i)
            {
                auto fr = R (0.0f, frameH * (float) i, r.getWidth(), frameH).reduced (1.0f);
                encoder (g, fr, juce::MathConstants<float>::twoPi * (float) i / (float) f.frames);
                const float a = juce::MathConstants<float>::twoPi * (float) i / (float) f.frames;
                // The sine and negated cosine point clockwise from straight up, as y grows
                // downwards. With 24 frames, frame 6 is a quarter turn and the vector is (1, 0),
                // so the dimple sits to the right, at 27 percent of the wheel's width from the
                // centre.
                const auto c = fr.getCentre() + juce::Point<float> (std::sin (a), -std::cos (a)) * (fr.getWidth() * 0.27f);
                recess (g, R (12.0f, 12.0f).withCentre (c), 6.0f, kDarkColour); // finger dimple
            }
            break;
        case kFxDryWetThumb:
        case kFaderThumb:
        {
            // pressed, normal, hovered for the dry/wet thumb; normal, over, dragging for the fader
            const bool pressed = family == kFxDryWetThumb ? v == 0 : v == 2;
            const bool over = family == kFxDryWetThumb ? v == 2 : v == 1;
            KeyLook k;
            k.over = over;
            k.down = pressed;
            key (g, r.reduced (1.0f), kRadiusSmall, k);
            g.setColour (pressed ? kOrangeColour : kAccentBlueColour);
            g.fillRect (R (r.getWidth() - 6.0f, 2.0f).withCentre (r.getCentre()));
            break;
        }
        case kScrollTrack:
        case kListScrollTrack:
            recess (g, r.reduced (3.0f, 0.0f), kRadiusKey, kDarkColour.darker (0.4f));
            break;
        case kScrollUp:
        case kScrollDown:
        case kListScrollUp:
        case kListScrollDown:
        {
            // the list sets keep their pictures as pressed, normal, over
            const bool list = family == kListScrollUp || family == kListScrollDown;
            // Adding 2 and taking the rest by 3 turns the list order into the one threeLook
            // expects: 0 becomes 2 (pressed), 1 becomes 0 (normal) and 2 becomes 1 (over).
            auto k = threeLook (list ? (v + 2) % 3 : v);
            smallKey (g, r, k);
            iconArrow (g, R (8.0f, 5.0f).withCentre (r.getCentre()), iconColour (k), family == kScrollUp || family == kListScrollUp);
            break;
        }
        case kScrollThumb:
        case kListScrollThumb:
        {
            // normal, over, dragging; the list sets keep dragging, normal, over,
            // and their second set is lit in the pale blue of the list texts
            const bool list = family == kListScrollThumb;
            // The same rotation as for the list arrows. Dragging is then shown as a lit key, not a
            // pressed one, which is why threeLook's default is not used here.
            const int look = list ? (v + 2) % 3 : v;
            KeyLook k;
            k.over = look == 1;
            k.lit = look == 2;
            k.light = list && position == 0 ? kPaleBlueColour : kAccentBlueColour;
            key (g, r.reduced (3.0f, 1.0f), kRadiusKey, k);
            // Three short grip lines, at 3 pixels above the centre, on it and 3 below.
            for (int i = -1; i <= 1; ++i)
            {
                g.setColour (juce::Colours::black.withAlpha (0.4f));
                g.fillRect (R (6.0f, 1.0f).withCentre (r.getCentre().translated (0.0f, 3.0f * (float) i)));
            }
            break;
        }
        case kPropertyHeader:
            g.setGradientFill (juce::ColourGradient (kNavyColour.brighter (0.5f), 0, 0, kNavyColour, 0, r.getHeight(), false));
            g.fillRect (r);
            g.setColour (kPaleBlueColour.withAlpha (0.25f));
            g.fillRect (R (0.0f, r.getHeight() - 1.0f, r.getWidth(), 1.0f));
            break;
        case kPropertyRow:
        case kPropertyRow30:
            g.fillAll (family == kPropertyRow ? kNavyColour : kNavyColour.brighter (0.15f));
            g.setColour (kPaleBlueColour.withAlpha (0.12f));
            g.fillRect (R (0.0f, r.getHeight() - 1.0f, r.getWidth(), 1.0f));
            g.setColour (juce::Colours::black.withAlpha (0.3f));
            // The darker field for the value is at fixed pixels, x 252 to 714 and y 3 to 22, in
            // both row families. It does not follow the size in the catalogue, so a change of row
            // size has to be made here as well.
            g.fillRect (R (252.0f, 3.0f, 462.0f, 19.0f));
            break;
        case kTreeBox:
        {
            auto k = threeLook (v);
            smallKey (g, r.reduced (1.0f), k);
            iconPlus (g, r.reduced (5.0f), iconColour (k), v == 0);
            break;
        }
        case kTickBox:
        {
            KeyLook k;
            k.over = v == 1;
            recess (g, r.reduced (1.0f), kRadiusSmall, k.over ? kNavyColour.brighter (0.3f) : kNavyColour);
            // Hover changes only the fill of the well, and the ticked picture has the normal fill.
            // There is no picture for a ticked box under the mouse.
            if (v == 2)
                iconTick (g, r.reduced (4.5f), kOrangeColour);
            break;
        }
        case kDialogButton:
            key (g, r.reduced (1.0f), kRadiusKey, threeLook (v));
            break;
        case kFolderIcon:
            iconFolder (g, r.reduced (1.0f));
            break;
        case kDocumentIcon:
            iconDocument (g, r.reduced (1.0f, 0.5f));
            break;
        case kGoUpButton:
        {
            auto k = threeLook (v);
            key (g, r.reduced (1.0f), kRadiusKey, k);
            iconArrow (g, R (12.0f, 8.0f).withCentre (r.getCentre()), iconColour (k), true);
            break;
        }
        case kWindowCloseButton:
        case kFxClose:
        case kCloseCross:
        {
            // The plain cross has no button body, so it is drawn alone and leaves the case before
            // the round key below.
            if (family == kCloseCross)
            {
                iconCross (g, r.reduced (1.5f), juce::Colours::white, 1.6f);
                break;
            }
            // The effect close button has its hovered picture at 0, the window close button at 1.
            const bool hovered = family == kFxClose ? v == 0 : v == 1;
            KeyLook k;
            k.over = hovered;
            // The round body is painted here and not by key(), so lit affects nothing but the
            // colour of the cross.
            k.lit = family == kWindowCloseButton && v == 2;
            auto body = r.reduced (family == kFxClose ? 4.0f : 1.0f);
            g.setColour (juce::Colours::black.withAlpha (0.5f));
            g.fillEllipse (body.translated (0.6f, 0.9f));
            g.setGradientFill (juce::ColourGradient (keyColour().brighter (hovered ? 0.4f : 0.2f), body.getX(), body.getY(), kDarkColour, body.getRight(), body.getBottom(), false));
            g.fillEllipse (body);
            // The cross is inset by 30 percent of the body, so it scales with either button: a
            // body 20 pixels wide gets a cross 8 pixels wide.
            iconCross (g, body.reduced (body.getWidth() * 0.3f), hovered || k.lit ? kOrangeColour : legendColour(), 1.5f);
            break;
        }
        case kMuteButton:
        case kSoloButton:
        {
            KeyLook k;
            k.lit = v == 1;
            k.light = family == kMuteButton ? kOrangeColour : juce::Colour (0xFFFFD34Du);
            smallKey (g, r, k);
            break;
        }
        case kKitIcon:
        {
            auto k = threeLook (v);
            key (g, r.reduced (1.0f), kRadiusKey, k);
            // A small kit: bass drum and two cymbals.
            g.setColour (iconColour (k));
            // The icon is placed in fixed pixels around x = 16: the drum spans 10 to 22, the
            // cymbals 6 to 12 and 20 to 26. It is centred only while the picture is 32 pixels
            // wide.
            g.drawEllipse (R (12.0f, 12.0f).withCentre ({ 16.0f, 19.0f }), 1.5f);
            g.drawLine (6.0f, 9.0f, 12.0f, 9.0f, 1.5f);
            g.drawLine (20.0f, 9.0f, 26.0f, 9.0f, 1.5f);
            break;
        }

        case kMainPanelBackground:
            mainPanel (g, r, v == 1);
            break;
        case kAboutPicture:
            plate (g, r, kRadiusPlate, 21);
            for (auto c : { juce::Point<float> (12.0f, 12.0f), juce::Point<float> (r.getRight() - 12.0f, 12.0f),
                            juce::Point<float> (12.0f, r.getBottom() - 12.0f), juce::Point<float> (r.getRight() - 12.0f, r.getBottom() - 12.0f) })
                screw (g, c, (int) c.y);
        {
            // One screen under the panel's two texts (the version lines and the
            // credits), a printed rule between them; the logo above.
            using layout::kAboutCreditsBox;
            using layout::kAboutTextBox;
            // The screen's edges come from the layout's two text boxes, left and top from the
            // first, right and bottom from the credits, with a few pixels to spare. Moving a box
            // there moves the screen with it, provided the credits stay below the other text.
            const float left = (float) kAboutTextBox.x - 4.0f, top = (float) kAboutTextBox.y - 4.0f;
            const float right = (float) (kAboutCreditsBox.x + kAboutCreditsBox.w) + 6.0f;
            const float bottom = (float) (kAboutCreditsBox.y + kAboutCreditsBox.h) + 4.0f;
            recess (g, R (left, top, right - left, bottom - top), kRadiusKey);
            g.setColour (legendColour().withAlpha (0.3f));
            g.fillRect (R (left + 8.0f, (float) kAboutCreditsBox.y - 5.0f, right - left - 16.0f, 1.0f));
            // The title gets the space left above the screen: it starts at y = 6 and is top - 8
            // high, so it ends two pixels above the screen's edge.
            legend (g, "KELVO OSTROVAN", R (28.0f, 6.0f, r.getWidth() - 56.0f, top - 8.0f), 26.0f, kLabelTextColour, true);
        }
            break;
        case kAboutLogo:
            legend (g, "KELVO OSTROVAN", r, 22.0f, kLabelTextColour, true);
            g.setColour (kOrangeColour);
            g.fillRect (R (4.0f, r.getHeight() - 4.0f, 24.0f, 2.0f));
            break;
        case kDrumPad:
            drumPad (g, r, v);
            break;
        case kSelectionLed:
            led (g, r.getCentre(), 4.5f, v == 1, kOrangeColour);
            break;
        case kHalfSwitch:
        {
            auto look = switchLook (v);
            // Only over and down are passed on to the key; the lit state goes to the lamp instead.
            // The trimmed key starts at y = 12 and the lamp ends at y = 9, so they do not touch.
            key (g, r.reduced (2.0f).withTrimmedTop (10.0f), kRadiusKey, { look.over, look.down, false, false });
            led (g, { r.getCentreX(), 6.0f }, 3.0f, look.lit, kOrangeColour);
            break;
        }
        case kTapButton:
        case kRecordButton:
        case kStopButton:
        case kPlayButton:
            transportKey (g, r, family, v);
            break;
        case kInstrRing:
        case kKitRing:
        {
            // A ring around the jog wheel: transparent in the middle, so the
            // hit test is ring-shaped. Variant 0 hover, 1 on.
            const auto c = r.getCentre();
            // The radius follows the shorter side less a pixel, which keeps the ring round and its
            // outline inside a picture that is not square.
            const float outer = juce::jmin (r.getWidth(), r.getHeight()) * 0.5f - 1.0f;
            const float width = family == kInstrRing ? 11.0f : 8.0f;
            juce::Path ring;
            ring.addEllipse (R (outer * 2.0f, outer * 2.0f).withCentre (c));
            ring.addEllipse (R ((outer - width) * 2.0f, (outer - width) * 2.0f).withCentre (c));
            // With the even-odd rule the area inside both circles counts as outside, and this
            // makes the hole. Under non-zero winding two circles drawn in the same direction would
            // fill it, and clicks on the wheel would hit the ring.
            ring.setUsingNonZeroWinding (false);
            auto colour = v == 1 ? kOrangeColour : keyColour().brighter (0.3f);
            g.setGradientFill (juce::ColourGradient (colour.brighter (0.3f), c.x - outer, c.y - outer, colour.darker (0.4f), c.x + outer, c.y + outer, false));
            g.fillPath (ring);
            g.setColour (juce::Colours::white.withAlpha (0.15f));
            g.strokePath (ring, juce::PathStrokeType (0.8f));
            break;
        }
        case kSeqSectionButton:
        {
            auto look = switchLook (v);
            key (g, r.reduced (1.0f), kRadiusKey, { look.over, look.down, false, false });
            // The lamp carries the on state, as on the half switch. The key at position 3 has a
            // red lamp, the others orange.
            led (g, { 7.0f, r.getCentreY() }, 2.5f, look.lit, position == 3 ? redColour() : kOrangeColour);
            break;
        }
        case kHardwareStep:
            hardwareStep (g, r, v);
            break;
        case kPatternRecallBank:
        case kPatternRecallPattern:
            // off, off over, down, on, on down
            ringPadAt (g, r, family == kPatternRecallPattern, position, v >= 3, v == 1, v == 2 || v == 4, false);
            break;
        case kPatternRecallSong:
            roundKey (g, r, v >= 3, v == 1, v == 2 || v == 4);
            break;
        case kSelectorBank:
        case kSelectorPattern:
            // on, marked, off over, off: the song page's circle has the same pads
            ringPadAt (g, r, family == kSelectorPattern, position, v == 0, v == 2, false, v == 1);
            break;
        case kLivePadMode:
        case kLivePadModeCaption:
        {
            // The effect's name on a light-grey key, lit amber when on; the
            // caption pictures show it in light blue on a dark key.
            const char* names[] = { "FILTER", "SLICER", "ROLLER" };
            auto look = switchLook (v);
            const bool caption = family == kLivePadModeCaption;
            key (g, r.reduced (1.5f), kRadiusKey, look);
            // The pale wash is what makes the plain key light grey. A lit key goes without it, as
            // the wash would dull its light, and a caption key stays dark.
            if (! caption && ! look.lit)
            {
                g.setColour (juce::Colours::white.withAlpha (look.down ? 0.1f : 0.22f));
                g.fillRoundedRectangle (r.reduced (2.5f), kRadiusKey);
            }
            // Lit is tested first, so both families have navy text when on; the light blue of the
            // caption pictures shows only in their off states.
            const auto text = look.lit ? kNavyColour : (caption ? kPaleBlueColour : kLabelTextColour);
            legend (g, names[position], r.reduced (3.0f, 2.0f), 9.0f, text, true);
            break;
        }
        case kRenderWheel:
            encoder (g, R (56.0f, 56.0f).withCentre (r.getCentre()), 0.6f);
            break;
        case kPopupPanel:
            // Shadow and plate are the same size and lie two pixels apart diagonally. The plate
            // gives up two pixels at the right and bottom, and the shadow shows through there.
            g.setColour (juce::Colours::black.withAlpha (0.5f));
            g.fillRoundedRectangle (r.withTrimmedLeft (2.0f).withTrimmedTop (2.0f), kRadiusPlate);
            plate (g, r.withTrimmedRight (2.0f).withTrimmedBottom (2.0f), kRadiusPlate, 31);
            break;

        case kScreenUpper:
            screenFrame (g, r, R (59.0f, 29.0f, 760.0f, 420.0f), 41);
            break;
        case kScreenLower:
            screenFrame (g, r, R (59.0f, 50.0f, 760.0f, 420.0f), v == 0 ? 42 : 43);
            // The printed frame lies nine pixels outside the screen opening on each side: 59 - 9 =
            // 50, 50 - 9 = 41, 760 + 18 = 778 and 420 + 18 = 438. If the opening moves, all four
            // numbers have to follow.
            if (v == 1)
                printedFrame (g, R (50.0f, 41.0f, 778.0f, 438.0f), {});
            break;
        case kOpenClosePanelButton:
        {
            // on highlighted, off highlighted, on, off; position = direction
            const bool on = v == 0 || v == 2;
            KeyLook k;
            // Variants 0 and 1 are the highlighted ones, 0 and 2 the on ones. The arrow at
            // position 0 points up while off and down while on, and the other position does the
            // reverse, which is what the comparison of the two conditions yields.
            k.over = v < 2;
            key (g, r.reduced (2.0f), kRadiusKey, k);
            iconArrow (g, R (12.0f, 7.0f).withCentre (r.getCentre()), on ? kOrangeColour : iconColour (k), (position == 0) != on);
            break;
        }
        case kToolbarBackground:
        {
            // Wells under the toolbar's controls (only the top 30 rows show):
            // Load and Save, the project name, the metronome, the three view
            // keys, the host-sync pair (A only), the controller, the display
            // with the CPU bar and the output meters, the soft clip.
            pagePlate (g, r, 51);
            // The pairs below are the left edge and width of each well. They all have the same top
            // and height, so a control that moves sideways needs only its pair changed.
            const auto well = kDarkColour.darker (0.3f);
            for (auto [x, w] : { std::pair { 0.0f, 98.0f }, std::pair { 280.0f, 82.0f }, std::pair { 364.0f, 144.0f },
                                 std::pair { 610.0f, 35.0f }, std::pair { 854.0f, 45.0f } })
                recess (g, R (x, 1.0f, w, 29.0f), kRadiusKey, well);
            // This well, x 509 to 606, fits between its neighbours, which end at 508 and begin at
            // 610. The others therefore keep their places in the variant that lacks it.
            if (v == 0)
                recess (g, R (509.0f, 1.0f, 97.0f, 29.0f), kRadiusKey, well);
            recess (g, R (105.0f, 1.0f, 172.0f, 24.0f), kRadiusKey);
            recess (g, R (647.0f, 2.0f, 205.0f, 28.0f), kRadiusKey);
            legend (g, "CPU", R (646.0f, 22.0f, 20.0f, 8.0f), 6.0f, legendColour(), true);
            legend (g, "OUTPUT", R (706.0f, 22.0f, 40.0f, 8.0f), 6.0f, legendColour(), true, juce::Justification::centredLeft);
            // Faint tracks mark where the CPU bar and the two meter rows lie, so that their places
            // can be seen when nothing is lit.
            g.setColour (kAccentBlueColour.withAlpha (0.12f));
            g.fillRect (R (650.0f, 7.0f, 6.0f, 15.0f));
            g.fillRect (R (706.0f, 7.0f, 147.0f, 6.0f));
            g.fillRect (R (706.0f, 16.0f, 147.0f, 6.0f));
            break;
        }
        case kToolbarButton:
        {
            // dark, lighter, bright white, faded
            const char* words[kToolbarButtonCount] = { "Load", "Save", "Top", "Center", "Bottom" };
            KeyLook k;
            k.over = v == 1;
            k.down = v == 2;
            k.disabled = v == 3;
            key (g, r.reduced (2.0f), kRadiusKey, k);
            // The text colour is taken from this list by variant and not from iconColour, because
            // the pressed state needs white and iconColour gives white only to a lit key. The list
            // needs one entry per variant.
            const juce::Colour text[] = { legendColour(), kLabelTextColour, juce::Colours::white, legendColour().withAlpha (0.3f) };
            legend (g, words[position], r.reduced (4.0f, 2.0f), 12.0f, text[v], true);
            break;
        }
        case kControllerButton:
        {
            // dim, lit, over
            KeyLook k;
            k.over = v == 2;
            key (g, r.reduced (2.0f), kRadiusKey, k);
            // The lit state colours the icon alone and leaves the cap as it is. In the other two
            // states the icon follows the hover through iconColour.
            const auto c = v == 1 ? kOrangeColour : iconColour (k);
            g.setColour (c);
            g.drawRoundedRectangle (R (15.0f, 11.0f).withCentre (r.getCentre()), kRadiusSmall, 1.2f);
            for (int i = 0; i < 3; ++i)
                g.fillRect (R (2.5f, 2.5f).withCentre (r.getCentre().translated (-4.0f + 4.0f * (float) i, 0.0f)));
            break;
        }
        case kOutputMeter:
            g.fillAll (juce::Colours::black);
            // The last argument is the number of blue segments: 37 of the 49, at three columns
            // each, make the 111 columns.
            segments (g, r, false, 49, 1.0f, 37); // blue for the first 111 columns, orange above
            break;
        case kCpuBar:
            // A red top row, an orange row at half alpha, then blue rows
            // alternating full and half alpha.
            for (int row = 0; row < size.height; ++row)
            {
                const auto c = row == 0 ? redColour() : (row == 1 ? kOrangeColour.withAlpha (0.5f) : kAccentBlueColour.withAlpha (row % 2 == 0 ? 1.0f : 0.5f));
                g.setColour (c);
                g.fillRect (R (0.0f, (float) row, r.getWidth(), 1.0f));
            }
            break;
        case kClipLamp:
            g.setGradientFill (juce::ColourGradient (redColour().brighter (0.5f), 0, 0, redColour().darker (0.3f), 0, r.getHeight(), false));
            g.fillRect (r);
            break;
        case kMetronomeSwitch:
        case kLimiterSwitch:
        case kHostSyncSwitch:
        {
            // normal, over, down, disabled
            const KeyLook k { v == 1, false, v == 2, v == 3 };
            // Variant 2 fills the third field, lit, so the cap lights up, the icon turns white and
            // the lamp of the host-sync key comes on. Variant 3 fills the disabled field, which
            // fades the icon.
            key (g, r.reduced (2.0f), kRadiusKey, k);
            const auto c = k.lit ? juce::Colours::white : iconColour (k);
            g.setColour (c);
            if (family == kMetronomeSwitch)
            {
                juce::Path p;
                p.addTriangle (11.0f, 26.0f, 22.0f, 26.0f, 16.5f, 7.0f);
                g.strokePath (p, juce::PathStrokeType (1.2f));
                g.drawLine (16.5f, 22.0f, 21.0f, 10.0f, 1.2f);
            }
            else if (family == kLimiterSwitch)
            {
                // The limiter's curve: a slope up to (16, 12), then a level line. The strokes
                // share that point so that they join.
                g.drawLine (8.0f, 22.0f, 16.0f, 12.0f, 1.4f);
                g.drawLine (16.0f, 12.0f, 25.0f, 12.0f, 1.4f);
            }
            else
            {
                led (g, { 10.0f, r.getCentreY() }, 2.5f, k.lit, kOrangeColour);
                // Position 0 shows the play triangle, any other position three bars, each 3 pixels
                // wide with 2 between them.
                if (position == 0)
                    iconPlay (g, R (24.0f, 11.0f, 10.0f, 11.0f), c);
                else
                    for (int i = 0; i < 3; ++i)
                        g.fillRect (R (22.0f + 5.0f * (float) i, 12.0f, 3.0f, 9.0f));
            }
            break;
        }
        case kTopPanelTab:
        case kSequencerTab:
        {
            const char* seqWords[] = { "Sequencer", "Song", "Prefs" };
            wordKey (g, r, family == kTopPanelTab ? topTabWord (position) : juce::String (seqWords[position]), switchLook (v), 12.0f);
            break;
        }

        case kStudioBackground:
            pagePlate (g, r, v == 0 ? 61 : 62);
            // The sixteen drum cells fill downwards first, four to a column, and the + 2 leaves
            // the first two columns of the page free. Index 5 is in column 1 + 2 = 3 and row 1, so
            // its well starts at x = 93 * 3 + 5 = 284 and y = 89 + 26 = 115. The other variant is
            // a single large well.
            if (v == 0)
                for (int d = 0; d < 16; ++d)
                    recess (g, R (93.0f * (float) (d / 4 + 2) + 5.0f, 89.0f * (float) (d % 4) + 26.0f, 86.0f, 80.0f), kRadiusKey);
            else
                recess (g, r.reduced (140.0f, 40.0f), kRadiusPlate);
            break;
        case kStudioLogo:
            // The lettering keeps out of the lowest 40 pixels, and the orange bar is drawn in that
            // band, centred, 28 pixels above the bottom.
            legend (g, "KELVO OSTROVAN", r.withTrimmedBottom (40.0f), 56.0f, kLabelTextColour.withAlpha (0.85f), true);
            g.setColour (kOrangeColour);
            g.fillRect (R (r.getWidth() * 0.5f - 40.0f, r.getHeight() - 28.0f, 80.0f, 3.0f));
            break;
        case kStudioHidden:
            pagePlate (g, r, 63);
            recess (g, r.reduced (24.0f), kRadiusPlate);
            break;
        case kStudioHeader:
        {
            KeyLook k;
            key (g, r, kRadiusSmall, k);
            // The text gives up 20 pixels at the right for the arrow, which takes the range from
            // 15 to 7 pixels before the edge. In variant 1 the arrow turns orange and points up.
            legend (g, studioHeaderWord (position), r.withTrimmedRight (20.0f), 10.0f, legendColour(), true);
            iconArrow (g, R (r.getRight() - 15.0f, 6.0f, 8.0f, 5.0f), v == 1 ? kOrangeColour : legendColour(), v == 1);
            break;
        }
        case kMiniDrumBackground:
        case kMiniDrumBackgroundCompact:
            plate (g, r, kRadiusKey, family * 3 + v);
            if (v == 1)
                glow (g, r, kRadiusKey, kOrangeColour, 1.0f);
            break;
        case kMixerStripExpanded:
        case kMixerStripCollapsed:
        {
            plate (g, r, kRadiusKey, family * 5 + position);
            // drum, current drum (orange, with the send and pan captions), return, master
            if (position == 1)
            {
                g.setColour (kOrangeColour.withAlpha (0.22f));
                g.fillRoundedRectangle (r.reduced (1.0f), kRadiusKey);
                if (family == kMixerStripExpanded)
                    for (auto [y, word] : { std::pair { 4.0f, "SEND 1" }, std::pair { 44.0f, "SEND 2" }, std::pair { 84.0f, "PAN" } })
                        legend (g, word, R (0.0f, y, 35.0f, 9.0f), 7.0f, kOrangeColour, true);
            }
            // The wells come after the orange tint; the other way round the tint would lie over
            // their black as well.
            if (family == kMixerStripExpanded)
                mixerStripWells (g);
            if (position >= 2)
            {
                g.setColour (kAccentBlueColour.withAlpha (0.5f));
                g.fillRect (R (4.0f, 1.0f, 27.0f, 2.0f));
            }
            break;
        }
        case kMixerOutputButton:
            key (g, r.reduced (0.5f), kRadiusSmall, threeLook (v));
            break;
        case kAudioMeter:
            segments (g, r, true, 38, 1.0f, 30);
            break;

        case kSequencerToolbar:
            pagePlate (g, r, 71);
            for (int i = 0; i < 5; ++i)
                recess (g, R (8.0f + 74.0f * (float) i, 8.0f, 68.0f, 29.0f), kRadiusKey);
            break;
        case kPageButton:
        {
            // normal, over, disabled, on; the page is shown by its dots
            const KeyLook k { v == 1, false, v == 3, v == 2 };
            key (g, r.reduced (2.0f), kRadiusKey, k);
            // Position p shows p + 1 dots, 9 pixels apart and centred as a group: position 1 puts
            // them at -4.5 and +4.5, position 2 at -9, 0 and +9. The dots are lit on a disabled
            // key too, but in the lamp's off colour.
            for (int i = 0; i <= position; ++i)
                led (g, { r.getCentreX() - 4.5f * (float) position + 9.0f * (float) i, r.getCentreY() }, 2.0f, true,
                     k.lit ? juce::Colours::white : (k.disabled ? ledOffColour() : kAccentBlueColour));
            break;
        }
        case kTrackRowCollapsed:
        case kTrackRowExpanded:
            plate (g, r, kRadiusKey, family);
            recess (g, R (4.0f, 4.0f, 120.0f, 27.0f), kRadiusKey);
            // Only the expanded row has the second well. Its height of h - 42 from y = 38 makes it
            // end four pixels above the bottom, the same margin as at the sides.
            if (family == kTrackRowExpanded)
                recess (g, R (4.0f, 38.0f, r.getWidth() - 8.0f, r.getHeight() - 42.0f), kRadiusKey);
            break;
        case kPlusMinusButton:
        case kEnableMotionButton:
        case kReverseSwitch:
        case kClearButton:
        case kLayerTab:
        {
            // The clear key acts once and has a pressed picture; the other four are switches whose
            // third picture means on.
            const bool lastLit = family != kClearButton;
            auto k = threeLook (v, lastLit);
            smallKey (g, r, k);
            const auto c = iconColour (k);
            auto in = r.reduced (5.0f);
            if (family == kPlusMinusButton)
                iconPlus (g, in, c, v != 2);
            else if (family == kEnableMotionButton)
            {
                juce::Path p;
                // An S-shaped curve from the lower left to the upper right. Its control points are
                // three pixels beyond the top and bottom of the box; they bend the line, which
                // does not pass through them.
                p.startNewSubPath (in.getX(), in.getBottom());
                p.cubicTo (in.getX() + 3.0f, in.getY() - 3.0f, in.getRight() - 3.0f, in.getBottom() + 3.0f, in.getRight(), in.getY());
                g.setColour (c);
                g.strokePath (p, juce::PathStrokeType (1.3f));
            }
            else if (family == kReverseSwitch)
                iconPlay (g, in.withSizeKeepingCentre (6.0f, 7.0f), c);
            else if (family == kClearButton)
                iconCross (g, in.reduced (0.5f), c, 1.3f);
            else
                led (g, r.getCentre(), 2.0f, v == 2, kOrangeColour);
            break;
        }
        case kDrawModeButton:
        {
            // X, Y, Z: plain, lit, under the mouse
            KeyLook k;
            k.over = v == 2;
            k.lit = v == 1;
            smallKey (g, r, k);
            g.setColour (iconColour (k));
            // Two strokes meeting at (11, 6) form the peak. The icon is the same at every
            // position.
            g.drawLine (5.0f, 16.0f, 11.0f, 6.0f, 1.4f);
            g.drawLine (11.0f, 6.0f, 17.0f, 16.0f, 1.4f);
            break;
        }
        case kPatternStep:
            patternStep (g, r, v);
            break;
        case kSongBackground:
            pagePlate (g, r, 81);
            recess (g, R (8.0f, 8.0f, 722.0f, 150.0f), kRadiusKey);
            recess (g, R (310.0f, 168.0f, 420.0f, 196.0f), kRadiusKey);
            break;
        case kLetterKey:
            smallKey (g, r, { false, v == 1, false, false });
            break;
        case kSongTile:
        {
            // These are four of patternStep's colours, its off, hover, on A and on B, repeated by
            // value. A change of shade there has to be made here too if tiles and steps are to
            // match.
            const juce::Colour fills[] = { juce::Colour (0xFF3A4656u), juce::Colour (0xFF4A586Bu), kPaleBlueColour, kOrangeColour };
            auto cell = r.reduced (1.0f);
            g.setGradientFill (juce::ColourGradient (fills[v].brighter (0.15f), 0, cell.getY(), fills[v].darker (0.25f), 0, cell.getBottom(), false));
            g.fillRoundedRectangle (cell, kRadiusSmall);
            g.setColour (juce::Colours::white.withAlpha (0.14f));
            g.drawRoundedRectangle (cell.reduced (0.5f), kRadiusSmall, 1.0f);
            break;
        }

        case kDrumEditBackground:
        {
            pagePlate (g, r, 91);
            // The parts' boxes: master (0, 0, 100, 150) at the left, filter
            // (w - 71, 0, 71, 151) at the right, the drum's picture frame
            // 110 high at the top centre (a 224 x 125 picture scaled).
            // STAND-IN: the six parameter rings along the bottom are spaced
            // evenly; the generator parts' own knob places are not laid out yet.
            printedFrame (g, R (6.0f, 10.0f, 88.0f, 136.0f), "MASTER");
            // The right-hand box is measured from the right edge, so it keeps the same 6-pixel
            // margin as the left one at any width of the page.
            printedFrame (g, R (r.getWidth() - 67.0f, 10.0f, 61.0f, 137.0f), "FILTER");
            recess (g, R (81.0f, 27.0f, 203.0f, 116.0f), kRadiusKey);
            for (auto [y, word] : { std::pair { 62.0f, "VOLUME" }, std::pair { 124.0f, "PAN" } })
                legend (g, word, R (10.0f, y, 80.0f, 9.0f), 7.0f, legendColour(), true);
            for (auto [y, word] : { std::pair { 62.0f, "CUTOFF" }, std::pair { 124.0f, "RESO" } })
                legend (g, word, R (r.getWidth() - 67.0f, y, 61.0f, 9.0f), 7.0f, legendColour(), true);
            printedFrame (g, R (6.0f, 250.0f, r.getWidth() - 12.0f, 112.0f), "PARAMETERS");
            for (int i = 0; i < 6; ++i)
            {
                // The rings start 56 pixels apart. Each is 37 wide and begins a pixel before x, so
                // the last one, at x = 302, spans 301 to 338.
                const float x = 22.0f + 56.0f * (float) i;
                g.setColour (juce::Colours::black.withAlpha (0.35f));
                g.fillEllipse (R (x - 1.0f, 272.0f, 37.0f, 37.0f));
            }
            break;
        }
        case kParameterColumn:
        {
            // One tint for each position, so the family can have at most three of them.
            const juce::Colour tints[] = { kAccentBlueColour, kPaleBlueColour, kOrangeColour };
            g.setColour (tints[position].withAlpha (0.35f));
            g.fillRoundedRectangle (r, kRadiusSmall);
            break;
        }
        case kParameterCaption:
            g.setColour (kNavyColour);
            g.fillRoundedRectangle (r.reduced (0.5f), kRadiusSmall);
            g.setColour (kAccentBlueColour.withAlpha (0.5f));
            g.drawRoundedRectangle (r.reduced (0.5f), kRadiusSmall, 1.0f);
            break;

        case kFxBackground:
            fxPanel (g, r, position);
            break;
        case kFxTitleBar:
            pagePlate (g, r, 111);
            legend (g, "EFFECTS", R (8.0f, 3.0f, 120.0f, 19.0f), 12.0f, kPaleBlueColour, true, juce::Justification::centredLeft);
            break;
        case kSubBassSwitch:
        case kFxSwitch3:
        case kFxSwitch2Vertical:
        case kFxSwitch2Horizontal:
        {
            // A slot with a lit slider at one of its positions.
            recess (g, r.reduced (0.5f), kRadiusSmall, kDarkColour.darker (0.4f));
            const bool across = family == kFxSwitch2Horizontal;
            // The slider is 12 pixels long with a pixel of margin at both ends, hence the 14. In a
            // slot 41 long with three variants the span is 27 and the slider starts at 1, 14.5 or
            // 28, ending at 40 in the last case. The step divides by variants - 1, so a switch
            // needs two or more.
            const float span = (across ? r.getWidth() : r.getHeight()) - 14.0f;
            const float at = 1.0f + span * (float) v / (float) (f.variants - 1);
            key (g, across ? R (at, 2.0f, 12.0f, 13.0f) : R (2.0f, at, 13.0f, 12.0f), kRadiusSmall, { false, false, true, false, kAccentBlueColour });
            break;
        }
        case kLibraryUpper:
        case kLibraryLower:
        {
            pagePlate (g, r, family);
            const bool upper = family == kLibraryUpper;
            // Both library pages use the same five columns. The upper one has no project column;
            // its empty caption holds the place so that the later ones keep their x, and the loop
            // skips it.
            const char* captions[] = { upper ? "CURRENT PROJECT" : "LIBRARY", upper ? "" : "PROJECT", "BANK", "PATTERN",
                                       upper ? "LOADED INSTRUMENTS" : "INSTRUMENTS" };
            const float xs[] = { 8.0f, 124.0f, 325.0f, 366.0f, 444.0f };
            for (int i = 0; i < 5; ++i)
                if (juce::String (captions[i]).isNotEmpty())
                    legend (g, captions[i], R (xs[i], 3.0f, 140.0f, 12.0f), 9.0f, legendColour(), true, juce::Justification::centredLeft);
            recess (g, R (444.0f, 20.0f, 290.0f, r.getHeight() - 26.0f), kRadiusKey);
            break;
        }
        case kLibraryButton:
        case kChangeImageButton:
        {
            auto k = threeLook (v);
            if (family == kLibraryButton)
                wordKey (g, r, libraryWord (position), k, 11.0f);
            else
            {
                key (g, r.reduced (1.0f), kRadiusKey, k);
                g.setColour (iconColour (k));
                g.drawRoundedRectangle (R (16.0f, 12.0f).withCentre (r.getCentre()), 1.0f, 1.2f);
                g.fillEllipse (R (4.0f, 4.0f).withCentre (r.getCentre().translated (-3.0f, -1.0f)));
            }
            break;
        }
        case kBankRow:
        case kPatternRow:
        case kProjectRow:
        case kBankRowLibrary:
        {
            // normal, current, selected, then the last rows of each
            const int look = family == kBankRowLibrary ? v % 2 : v % 3;
            // The library's bank rows have just normal and current, so they use the rest by 2 and
            // do not reach the third fill. For the others variant 4 gives 4 % 3 = 1, the current
            // row, drawn as a last row.
            const juce::Colour fills[] = { kNavyColour, kNavyColour.interpolatedWith (kAccentBlueColour, 0.35f), kAccentBlueColour };
            g.fillAll (fills[look]);
            g.setColour (juce::Colours::white.withAlpha (0.08f));
            g.fillRect (R (0.0f, 0.0f, r.getWidth(), 1.0f));
            // The last rows begin after one full set of looks: at 3 for the three-look families,
            // at 2 for the library's bank rows. They differ only by this closing line at the
            // bottom.
            if ((family != kBankRowLibrary && v >= 3) || (family == kBankRowLibrary && v >= 2))
            {
                g.setColour (kPaleBlueColour);
                g.fillRect (R (0.0f, r.getHeight() - 1.0f, r.getWidth(), 1.0f));
            }
            if (family == kBankRowLibrary && position == 1)
            {
                g.setColour (kOrangeColour.withAlpha (0.5f));
                g.fillRect (R (0.0f, 0.0f, 3.0f, r.getHeight()));
            }
            break;
        }
        case kBankSeparator:
        case kPatternSeparator:
        case kProjectSeparator:
            g.fillAll (kAccentBlueColour.withAlpha (0.4f));
            break;
        case kDrumToggleA:
        case kDrumToggleB:
        {
            // on, off over, off: the drum's number is part of the picture
            KeyLook k;
            k.lit = v == 0;
            k.over = v == 1;
            k.light = family == kDrumToggleA ? kOrangeColour : kAccentBlueColour;
            key (g, r.reduced (1.0f, 0.5f), kRadiusSmall, k);
            // Positions count from 0 and drums from 1. On a lit key the number is navy, because
            // the white that iconColour returns would be weak on a bright cap.
            legend (g, juce::String (position + 1), r, 10.0f, k.lit ? kNavyColour : iconColour (k), true);
            break;
        }
        case kCoverFlowMask:
        {
            // Opaque plate at the sides, fading to clear over the covers.
            pagePlate (g, r, 121);
            // The plate has to be painted before this, since the loop scales the alpha it left
            // behind. The pixels are changed directly, past the graphics context, which draws
            // nothing more in this case.
            juce::Image::BitmapData px (img, juce::Image::BitmapData::readWrite);
            for (int y = 0; y < img.getHeight(); ++y)
                for (int x = 0; x < img.getWidth(); ++x)
                {
                    const float dx = std::abs ((float) x - r.getCentreX()) / (r.getWidth() * 0.5f);
                    const float dy = (float) y / r.getHeight();
                    // dx is 0 at the middle and 1 at the sides. On most rows the mask is clear up
                    // to dx = 0.55, 75 percent opaque at 0.8 and full from about 0.88. Below 85
                    // percent of the height the second term moves this fade inwards: near the
                    // bottom it adds almost 0.9, so the fade starts at about dx = 0.25, while the
                    // middle stays clear.
                    const float alpha = juce::jlimit (0.0f, 1.0f, (dx - 0.55f) * 3.0f + juce::jmax (0.0f, dy - 0.85f) * 6.0f);
                    const auto c = px.getPixelColour (x, y);
                    px.setPixelColour (x, y, c.withAlpha (c.getFloatAlpha() * alpha));
                }
            break;
        }
        case kPreviewIcon:
        {
            const auto c = v == 1 ? kOrangeColour : kAccentBlueColour;
            if (position == kPreviewPlay)
                iconPlay (g, r.reduced (3.0f, 2.0f), c);
            else
                iconStop (g, r.reduced (3.0f, 3.0f), c);
            break;
        }
        case kPreviewFace:
            g.setColour (juce::Colours::black.withAlpha (0.5f));
            // The shadow is a pixel larger all round than the face and moved one pixel to the
            // lower right, so it shows as a soft rim on that side and still ends inside the
            // picture.
            g.fillEllipse (r.reduced (2.0f).translated (1.0f, 1.0f));
            g.setGradientFill (juce::ColourGradient (kNavyColour.brighter (0.6f), 0, 0, kNavyColour, 0, r.getHeight(), false));
            g.fillEllipse (r.reduced (3.0f));
            g.setColour (kAccentBlueColour.withAlpha (0.6f));
            g.drawEllipse (r.reduced (3.5f), 1.0f);
            break;
        default:
            // A family in the catalogue without a case ends here. Debug builds stop at the
            // assertion; in release builds the caller gets a fully transparent picture of the
            // right size, and the tool carries on, so a new family needs its case added above.
            jassertfalse;
            break;
    }
    return img;
}
} // namespace art
} // namespace VELTRUM
