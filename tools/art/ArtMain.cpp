// krm-art: draws every picture of the editor's skin, serialises the two font
// packages and writes them as one C++ source for the tables library, with
// the PNG files and the contact sheets beside it for judging the look.
//
//   krm-art <out dir> <display font .ttf> <text font .ttf> <bold text font .ttf>
//
// Output (all under <out dir>): KRMArtData.cpp (rewritten only when its bytes
// change, so an unchanged skin recompiles nothing), png/<name>_<position>_<variant>.png,
// contact-sheet.png (everything, large pictures reduced),
// sheets/contact-<sheet>.png (one per part of the editor, at full size) and
// composite-main.png (the main panel assembled from its pictures).
#include "tools/art/ArtPictures.h"
#include "tools/art/ArtStyle.h"
#include "tables/KRMPanelLayout.h"

#include <juce_graphics/juce_graphics.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <map>
#include <vector>

using namespace VELTRUM;
using namespace VELTRUM::art;

namespace
{
struct Drawn
{
    int family, position, variant;
    juce::Image image;
    juce::MemoryBlock png;
};

juce::String pictureFileName (const Drawn& d)
{
    return juce::String (kImageFamilies[d.family].name) + "_" + juce::String (d.position) + "_" + juce::String (d.variant) + ".png";
}

juce::MemoryBlock encodePng (const juce::Image& image)
{
    juce::MemoryOutputStream out;
    juce::PNGImageFormat png;
    if (! png.writeImageToStream (image, out))
        return {};
    return out.getMemoryBlock();
}

juce::Typeface::Ptr loadTypeface (const juce::File& file)
{
    juce::MemoryBlock data;
    if (! file.loadFileAsData (data) || data.getSize() == 0)
        return nullptr;
    return juce::Typeface::createSystemTypefaceFor (data.getData(), data.getSize());
}

// The outline of a character as text; a character the font lacks gets the
// outline of the font's missing-glyph box.
juce::String outlineOf (juce::Typeface& source, juce::juce_wchar c)
{
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    source.getGlyphPositions (juce::String::charToString (c), glyphs, offsets);
    juce::Path path;
    if (glyphs.isEmpty() || ! source.getOutlineForGlyph (glyphs.getFirst(), path))
        return "none";
    return path.toString();
}

// One typeface in the framework's serialised custom-typeface form, with the
// glyphs of the given character ranges (first, count) that the font really
// has: a missing character is left out, so that the editor's glyph check
// sees it missing instead of a box.
juce::MemoryBlock serialiseTypeface (juce::Typeface& source, const juce::String& name, bool bold,
                                     std::initializer_list<std::pair<int, int>> ranges)
{
    juce::CustomTypeface typeface;
    typeface.setCharacteristics (name, source.getAscent(), bold, false, ' ');
    const auto missing = outlineOf (source, (juce::juce_wchar) 0xE000); // private use: no font here has it
    for (auto [first, count] : ranges)
        for (int c = first; c < first + count; ++c)
            if (c == ' ' || outlineOf (source, (juce::juce_wchar) c) != missing)
                typeface.addGlyphsFromOtherTypeface (source, (juce::juce_wchar) c, 1);
    juce::MemoryOutputStream out;
    typeface.writeToStream (out);
    return out.getMemoryBlock();
}

// A font package: each record a 32-bit little-endian length, then the bytes.
juce::MemoryBlock fontPackage (const std::vector<juce::MemoryBlock>& records)
{
    juce::MemoryOutputStream out;
    for (const auto& r : records)
    {
        out.writeInt ((int) r.getSize());
        out.write (r.getData(), r.getSize());
    }
    return out.getMemoryBlock();
}

// Bytes as a C++ string literal: printable characters as they are, the rest
// as three-digit octal escapes (a fixed width, so no digit after one is read
// into it).
void appendLiteral (std::string& out, const juce::MemoryBlock& bytes)
{
    const auto* p = static_cast<const uint8_t*> (bytes.getData());
    size_t lineStart = out.size();
    out += '"';
    for (size_t i = 0; i < bytes.getSize(); ++i)
    {
        const auto b = p[i];
        if (b >= 0x20 && b < 0x7f && b != '\\' && b != '"' && b != '?')
            out += (char) b;
        else
        {
            char esc[5];
            std::snprintf (esc, sizeof (esc), "\\%03o", (unsigned) b);
            out += esc;
        }
        if (out.size() - lineStart > 110)
        {
            out += "\"\n\"";
            lineStart = out.size() - 1;
        }
    }
    out += "\"\n";
}

std::string dataSource (const std::vector<Drawn>& pictures, const juce::MemoryBlock& fontA, const juce::MemoryBlock& fontB)
{
    std::string s;
    s.reserve (8u << 20);
    s += "// Written by krm-art from tools/art: the editor's pictures and font packages. Do not edit.\n"
         "#include \"tables/KRMArtData.h\"\n\nnamespace VELTRUM\n{\nnamespace art\n{\nnamespace\n{\n";
    for (size_t i = 0; i < pictures.size(); ++i)
    {
        s += "// " + pictureFileName (pictures[i]).toStdString() + "\nconst char kPicture" + std::to_string (i) + "[] =\n";
        appendLiteral (s, pictures[i].png);
        s += ";\n";
    }
    s += "const char kFontA[] =\n";
    appendLiteral (s, fontA);
    s += ";\nconst char kFontB[] =\n";
    appendLiteral (s, fontB);
    s += ";\n} // namespace\n\nconst ImageReference kPictureData[kPictureCount] = {\n";
    for (size_t i = 0; i < pictures.size(); ++i)
        s += "    { kPicture" + std::to_string (i) + ", (int) sizeof (kPicture" + std::to_string (i) + ") - 1 },\n";
    s += "};\n\nconst ImageReference kFontPackageA = { kFontA, (int) sizeof (kFontA) - 1 };\n"
         "const ImageReference kFontPackageB = { kFontB, (int) sizeof (kFontB) - 1 };\n"
         "} // namespace art\n} // namespace VELTRUM\n";
    return s;
}

//==============================================================================
// Contact sheets: every picture named, sized and counted; film strips laid
// out frame by frame; on a neutral grey checker that shows the alpha.
struct Sheet
{
    int width;
    float maxPictureWidth; // larger pictures are reduced to this
};

void checker (juce::Graphics& g, juce::Rectangle<int> r)
{
    g.setColour (juce::Colour (0xFF707070u));
    g.fillRect (r);
    g.setColour (juce::Colour (0xFF7A7A7Au));
    for (int y = r.getY(); y < r.getBottom(); y += 8)
        for (int x = r.getX() + ((y / 8) % 2) * 8; x < r.getRight(); x += 16)
            g.fillRect (x, y, 8, 8);
}

juce::String familyCaption (const ImageFamily& f)
{
    juce::String s (f.name);
    if (f.sizes != nullptr)
        s << "  sizes by position";
    else
        s << "  " << f.width << "x" << f.height;
    if (f.frames > 1)
        s << "  " << f.frames << " frames of " << f.width << "x" << f.height / f.frames;
    if (f.variants > 1)
        s << "  " << f.variants << " states";
    if (f.count > 1)
        s << "  x" << f.count;
    if (f.shape == Shape::shaped)
        s << "  alpha";
    return s;
}

// Lays out (and, with g, draws) the families of one sheet; returns its height.
int layoutSheet (juce::Graphics* g, const Sheet& sheet, const std::vector<Drawn>& pictures, const juce::String& only)
{
    const int margin = 12, gap = 6, captionH = 16;
    int y = margin;
    const auto font = legendFont (12.0f);
    for (int family = 0; family < kImageFamilyCount; ++family)
    {
        const auto& f = kImageFamilies[family];
        if (only.isNotEmpty() && only != f.sheet)
            continue;
        if (g != nullptr)
        {
            g->setColour (juce::Colours::white);
            g->setFont (font);
            g->drawText (familyCaption (f), margin, y, sheet.width - 2 * margin, captionH, juce::Justification::centredLeft);
        }
        y += captionH + 2;
        int x = margin, rowH = 0;
        for (const auto& d : pictures)
        {
            if (d.family != family)
                continue;
            const int frameH = d.image.getHeight() / f.frames;
            for (int fr = 0; fr < f.frames; ++fr)
            {
                const float scale = juce::jmin (1.0f, sheet.maxPictureWidth / (float) d.image.getWidth());
                const int w = juce::roundToInt ((float) d.image.getWidth() * scale), h = juce::roundToInt ((float) frameH * scale);
                if (x + w > sheet.width - margin && x > margin)
                {
                    x = margin;
                    y += rowH + gap;
                    rowH = 0;
                }
                if (g != nullptr)
                {
                    checker (*g, { x, y, w, h });
                    g->drawImage (d.image, x, y, w, h, 0, fr * frameH, d.image.getWidth(), frameH);
                }
                x += w + gap;
                rowH = juce::jmax (rowH, h);
            }
            x += gap; // a wider gap between states and positions
        }
        y += rowH + 3 * gap;
    }
    return y + margin;
}

bool writeSheet (const juce::File& file, const Sheet& sheet, const std::vector<Drawn>& pictures, const juce::String& only)
{
    const int h = layoutSheet (nullptr, sheet, pictures, only);
    juce::Image image (juce::Image::RGB, sheet.width, h, true);
    {
        juce::Graphics g (image);
        g.fillAll (juce::Colour (0xFF5E5E5Eu));
        layoutSheet (&g, sheet, pictures, only);
    }
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream (image, out);
}

// The main panel assembled from the art alone: the plate with the resting
// pictures of its controls at the places the sections give them, so that a
// well that misses its control shows at once.
juce::Image composeMainPanel (const std::vector<Drawn>& pictures)
{
    auto at = [&pictures] (int family, int position = 0, int variant = 0) -> const juce::Image& {
        return pictures[(size_t) pictureIndex (family, position, variant)].image;
    };
    auto frameOf = [] (const juce::Image& strip, int frames, int frame) {
        const int h = strip.getHeight() / frames;
        return strip.getClippedImage ({ 0, frame * h, strip.getWidth(), h });
    };
    using namespace layout;
    juce::Image image (juce::Image::RGB, kPanelWidth, kPanelHeight, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colours::black);
    g.drawImageAt (at (kMainPanelBackground), kPlateOrigin.x, kPlateOrigin.y);
    // Sequencer section at (0, 0): sixteen hardware steps (STAND-IN: their
    // step component lays them out itself; here at its step width), the
    // encoders and keys.
    for (int i = 0; i < 16; ++i)
        g.drawImageAt (at (kHardwareStep, 0, i % 5 == 0 ? 3 : 0), 80 + 39 * i + 6, 28);
    const auto& encoderStrip = at (kEncoderStrip);
    for (auto p : { kLoopEncoderTopLeft[0], kLoopEncoderTopLeft[1], kSwingEncoderTopLeft, kVolumeEncoderTopLeft,
                    Point { kMainSectionOrigin.x + kBpmEncoderTopLeft.x, kMainSectionOrigin.y + kBpmEncoderTopLeft.y } })
        g.drawImageAt (frameOf (encoderStrip, 65, 0), p.x, p.y);
    // The instrument edit section's six encoders.
    for (int x : kEditEncoderX)
        g.drawImageAt (frameOf (encoderStrip, 65, 0), kEditSectionOrigin.x + x, kEditSectionOrigin.y + kEditEncoderY);
    for (int b = 0; b < kSeqSectionButtonCount; ++b)
        g.drawImageAt (at (kSeqSectionButton, b, 0), kSequencerKeyTopLeft[b].x, kSequencerKeyTopLeft[b].y);
    const auto m = kMainSectionOrigin;
    g.drawImageAt (at (kRecordButton), m.x + kRecordKeyTopLeft.x, m.y + kRecordKeyTopLeft.y);
    g.drawImageAt (at (kStopButton), m.x + kStopKeyTopLeft.x, m.y + kStopKeyTopLeft.y);
    g.drawImageAt (at (kPlayButton, 0, 3), m.x + kPlayKeyTopLeft.x, m.y + kPlayKeyTopLeft.y);
    g.drawImageAt (at (kTapButton), m.x + kTapKeyTopLeft.x, m.y + kTapKeyTopLeft.y);
    // Pattern recall section around the jog wheel and its rings.
    g.drawImageAt (frameOf (at (kJogWheelStrip), 24, 0), kJogWheelTopLeft.x, kJogWheelTopLeft.y);
    g.drawImageAt (at (kInstrRing, 0, 1), kInstrRingTopLeft.x, kInstrRingTopLeft.y);
    g.drawImageAt (at (kKitRing, 0, 0), kKitRingTopLeft.x, kKitRingTopLeft.y);
    for (int j = 0; j < 16; ++j)
        g.drawImageAt (at (kPatternRecallPattern, j, j == 0 ? 3 : 0), kPatternRecallOrigin.x + kPatternPadTopLeft[j].x,
                       kPatternRecallOrigin.y + kPatternPadTopLeft[j].y);
    for (int b = 0; b < 4; ++b)
        g.drawImageAt (at (kPatternRecallBank, b, b == 0 ? 3 : 0), kPatternRecallOrigin.x + kBankPadTopLeft[b].x,
                       kPatternRecallOrigin.y + kBankPadTopLeft[b].y);
    g.drawImageAt (at (kPatternRecallSong), kPatternRecallOrigin.x + kRecallSongButtonTopLeft.x,
                   kPatternRecallOrigin.y + kRecallSongButtonTopLeft.y);
    // Instrument select section at (0, 267): mode switches, then per column
    // the LED, three encoders and the pad.
    for (int x : kModeSwitchX)
        g.drawImageAt (at (kHalfSwitch), x + 4, kInstrumentSectionTop + kModeSwitchY + 3);
    for (int i = 0; i < 8; ++i)
    {
        const int x0 = kColumnX0 + kColumnStep * i;
        g.drawImageAt (at (kSelectionLed, 0, i == 0 ? 1 : 0), x0 + 53 + 2, kInstrumentSectionTop + 85 + 2);
        for (int k = 0; k < 3; ++k)
            g.drawImageAt (frameOf (encoderStrip, 65, 0), x0, kInstrumentSectionTop + kColumnEncoderY + kColumnEncoderStep * k);
        g.drawImageAt (at (kDrumPad, 0, i == 2 ? 3 : 0), x0 + kPadOffsetX + 1, kInstrumentSectionTop + kPadY + 1);
    }
    return image;
}

bool replaceIfChanged (const juce::File& file, const std::string& text)
{
    if (file.existsAsFile())
    {
        juce::MemoryBlock old;
        if (file.loadFileAsData (old) && old.getSize() == text.size() && std::memcmp (old.getData(), text.data(), text.size()) == 0)
            return true;
    }
    const auto temp = file.getSiblingFile (file.getFileName() + ".part");
    if (! temp.replaceWithData (text.data(), text.size()))
        return false;
    return temp.moveFileTo (file);
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc != 5)
    {
        std::fprintf (stderr, "usage: krm-art <out dir> <display font> <text font> <bold text font>\n");
        return 2;
    }
    const juce::File outDir (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    const auto display = loadTypeface (juce::File (argv[2]));
    const auto text = loadTypeface (juce::File (argv[3]));
    const auto bold = loadTypeface (juce::File (argv[4]));
    if (display == nullptr || text == nullptr || bold == nullptr)
    {
        std::fprintf (stderr, "krm-art: cannot read the fonts (scripts/deps installs them)\n");
        return 1;
    }
    setLegendTypeface (text, bold);

    std::vector<Drawn> pictures;
    pictures.reserve ((size_t) kPictureCount);
    for (int family = 0; family < kImageFamilyCount; ++family)
        for (int p = 0; p < kImageFamilies[family].count; ++p)
            for (int v = 0; v < kImageFamilies[family].variants; ++v)
            {
                Drawn d { family, p, v, drawPicture (family, p, v), {} };
                d.png = encodePng (d.image);
                if (d.png.getSize() == 0)
                {
                    std::fprintf (stderr, "krm-art: cannot encode %s\n", pictureFileName (d).toRawUTF8());
                    return 1;
                }
                pictures.push_back (std::move (d));
            }

    // Package A: the display font. Package B: a bold text face, then the text
    // face the editor reads as its index 1.
    const std::initializer_list<std::pair<int, int>> ascii { { 0x20, 0x5f } };
    const std::initializer_list<std::pair<int, int>> latin { { 0x20, 0x5f }, { 0xa0, 0x60 } };
    const auto fontA = fontPackage ({ serialiseTypeface (*display, "DSEG14 Classic", false, ascii) });
    const auto fontB = fontPackage ({ serialiseTypeface (*bold, "DejaVu Sans", true, latin),
                                      serialiseTypeface (*text, "DejaVu Sans", false, latin) });

    outDir.getChildFile ("png").createDirectory();
    for (const auto& d : pictures)
        if (! outDir.getChildFile ("png").getChildFile (pictureFileName (d)).replaceWithData (d.png.getData(), d.png.getSize()))
            return 1;
    if (! replaceIfChanged (outDir.getChildFile ("KRMArtData.cpp"), dataSource (pictures, fontA, fontB)))
    {
        std::fprintf (stderr, "krm-art: cannot write KRMArtData.cpp\n");
        return 1;
    }

    std::map<juce::String, bool> sheets;
    for (const auto& f : kImageFamilies)
        sheets[f.sheet] = true;
    bool ok = writeSheet (outDir.getChildFile ("contact-sheet.png"), { 2000, 300.0f }, pictures, {});
    {
        const auto composite = outDir.getChildFile ("composite-main.png");
        composite.deleteFile();
        juce::FileOutputStream out (composite);
        juce::PNGImageFormat png;
        ok = out.openedOk() && png.writeImageToStream (composeMainPanel (pictures), out) && ok;
    }
    for (const auto& [name, unused] : sheets)
        ok = writeSheet (outDir.getChildFile ("sheets").getChildFile ("contact-" + name + ".png"), { 1800, 900.0f }, pictures, name) && ok;
    return ok ? 0 : 1;
}
