// The font packages: the reader keeps its records apart and never reads past
// its data, and the embedded fonts have a glyph for every character the
// editor's tables print.
#include "gui/widgets/KRMFontPackage.h"
#include "tables/KRMArtData.h"
#include "tables/KRMLabelTables.h"
#include "tables/KRMProductNames.h"
#include "tables/KRMSynthOptionNames.h"

#include <gtest/gtest.h>

#include <set>

using namespace VELTRUM;

namespace
{
// Builds font packages in memory from tiny one-glyph typefaces and checks how KRMFontPackage
// splits them into records and picks a typeface by index. The later tests turn to the embedded
// packages: they gather the characters of the editor's tables into a set, and a probe typeface
// made from a record reports those it lacks. The last test draws a word and counts the visible
// pixels.
juce::MemoryBlock record (const juce::String& typefaceName)
{
    juce::CustomTypeface t;
    t.setCharacteristics (typefaceName, 0.8f, false, false, ' ');
    juce::Path box;
    box.addRectangle (0.1f, -0.7f, 0.4f, 0.7f);
    t.addGlyph ('A', box, 0.6f);
    juce::MemoryOutputStream out;
    t.writeToStream (out);
    return out.getMemoryBlock();
}

// Each record follows its length as a four-byte little-endian word, with no count in front and no
// end mark. Records of 100 and 50 bytes give 4 + 100 + 4 + 50 = 158 bytes.
juce::MemoryBlock package (std::initializer_list<juce::MemoryBlock> records)
{
    juce::MemoryOutputStream out;
    for (const auto& r : records)
    {
        out.writeInt ((int) r.getSize());
        out << r;
    }
    return out.getMemoryBlock();
}

// Every character of the texts the editor prints from its tables.
std::set<juce::juce_wchar> tableCharacters()
{
    juce::StringArray texts;
    auto addAll = [&texts] (const auto& table) {
        for (const auto& s : table)
            texts.add (s);
    };
    addAll (kShortcutCaptions);
    for (const auto& e : kFxShortNames)
        texts.add (e.name);
    texts.add (labels::fxShortName (22));
    for (const auto& row : kSlicerSizeLabels)
        addAll (row);
    addAll (kInstrumentKindNames);
    addAll (kBankLetters);
    addAll (kDrumKindNames);
    addAll (kDrumKindAbbreviations);
    for (int i = 0; i < 64; ++i)
        texts.add (labels::patternName (i));
    addAll (kWaveformNames);
    addAll (kOscillatorRangeNames);
    addAll (kFilterTypeNames);
    addAll (kStereoFilterTypeNames);
    addAll (kDampingTypeNames);
    addAll (kShiftScaleNames);
    texts.add (kProductName);
    std::set<juce::juce_wchar> chars;
    // The pointer steps by whole characters, not bytes, so a character outside ASCII enters the
    // set as one value.
    for (const auto& t : texts)
        for (auto p = t.getCharPointer(); ! p.isEmpty(); ++p)
            chars.insert (*p);
    return chars;
}

// A typeface of a package's record that notes every character it is asked
// for and does not hold (the framework would draw those from some other font
// of the machine, so an outline alone does not tell).
struct GlyphProbe : juce::CustomTypeface
{
    // The base constructor takes its stream by non-const reference, which a temporary cannot bind
    // to. Delegating gives the temporary a name, and it lives until the typeface has been read.
    explicit GlyphProbe (const juce::MemoryBlock& record) : GlyphProbe (juce::MemoryInputStream (record, false)) {}
    explicit GlyphProbe (juce::MemoryInputStream&& in) : juce::CustomTypeface (in) {}

    // The lookup in CustomTypeface calls this only when the character is not among the glyphs it
    // holds. Returning false says that none was added.
    bool loadGlyphIfPossible (juce::juce_wchar c) override
    {
        missing.insert (c);
        return false;
    }

    std::string missingOf (const std::set<juce::juce_wchar>& chars)
    {
        missing.clear();
        for (auto c : chars)
        {
            // In a CustomTypeface the glyph number is the character code, so no mapping is needed.
            // The path is thrown away; the call is made for its lookup.
            juce::Path path;
            getOutlineForGlyph ((int) c, path);
        }
        // Nothing missing gives an empty string, so a test that compares with "" prints the
        // missing characters when it fails.
        std::string text;
        for (auto c : missing)
            text += juce::String::charToString (c).toStdString() + " ";
        return text;
    }

    std::set<juce::juce_wchar> missing;
};
} // namespace

TEST (FontPackage, ReadsEachRecordOnItsOwnAndStopsAtTheEndOfTheData)
{
    const auto a = record ("Alpha"), b = record ("Beta");
    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
        size_t sizes[KRMFontPackage::kMaxRecords];
    };
    auto truncated = package ({ a, b });
    // Keeps the first record, the second length word and 10 bytes of data. That word still states
    // the full size of b, so the reader has to clip it to 10.
    truncated.setSize (4 + a.getSize() + 4 + 10);
    auto headerCut = package ({ a });
    // Only two of the four bytes of a length word. The size is passed because the second byte is a
    // zero.
    headerCut.append ("\x05\x00", 2);
    juce::MemoryBlock huge;
    // The length word reads 0x7fffffff with 3 bytes behind it, so a record of 3 is expected. The
    // literal is split because a, b and c are hex digits and would join the last escape.
    huge.append ("\xff\xff\xff\x7f" "abc", 7);
    // An empty record still takes up its index: with lengths 0 and b, b must be found at 1, not 0.
    const Case cases[] = {
        { "two records", package ({ a, b }), { a.getSize(), b.getSize(), 0, 0 } },
        { "an empty first record", package ({ {}, b }), { 0, b.getSize(), 0, 0 } },
        { "the second record cut short", truncated, { a.getSize(), 10, 0, 0 } },
        { "a length word cut short", headerCut, { a.getSize(), 0, 0, 0 } },
        { "a length far past the end", huge, { 3, 0, 0, 0 } },
        { "five records, of which four are read", package ({ a, a, b, b, a }), { a.getSize(), a.getSize(), b.getSize(), b.getSize() } },
        { "nothing at all", {}, { 0, 0, 0, 0 } },
    };
    for (const auto& c : cases)
    {
        const KRMFontPackage p (c.bytes.getData(), c.bytes.getSize());
        for (int i = 0; i < KRMFontPackage::kMaxRecords; ++i)
            EXPECT_EQ (p.getRecord (i).getSize(), c.sizes[i]) << c.what << ", record " << i;
    }
    const KRMFontPackage whole (truncated.getData(), truncated.getSize());
    // Compares the bytes too, since the sizes above would also match if a record began at the
    // wrong offset.
    EXPECT_EQ (whole.getRecord (0), a);
    // Indices just outside 0 to 3 must give an empty record.
    EXPECT_EQ (whole.getRecord (-1).getSize(), 0u);
    EXPECT_EQ (whole.getRecord (4).getSize(), 0u);
}

TEST (FontPackage, IndexOneToThreeNameTheirRecordAndAnyOtherIndexRecordZero)
{
    const auto bytes = package ({ record ("Zero"), record ("One"), record ("Two"), record ("Three") });
    const KRMFontPackage p (bytes.getData(), bytes.getSize());
    // Unlike getRecord, getTypeface answers an index out of range with record zero. The names
    // differ, so getName tells which record was used.
    const std::pair<int, const char*> cases[] = { { 0, "Zero" }, { 1, "One" }, { 2, "Two" }, { 3, "Three" },
                                                  { 4, "Zero" }, { -1, "Zero" }, { 100, "Zero" } };
    for (auto [index, name] : cases)
        EXPECT_EQ (p.getTypeface (index)->getName(), name) << index;
}

TEST (FontPackage, EmbeddedFontsHaveAGlyphForEveryCharacterOfTheEditorsTables)
{
    const auto chars = tableCharacters();
    // With an empty set the probes below would find nothing missing and pass without checking
    // anything.
    ASSERT_GT (chars.size(), 40u);

    const KRMFontPackage b (art::kFontPackageB.data, (size_t) art::kFontPackageB.size);
    EXPECT_EQ (b.getTypeface (1)->getStyle(), "Regular") << "index 1 of package B is the regular text face";
    EXPECT_EQ (GlyphProbe (b.getRecord (1)).missingOf (chars), "");
    EXPECT_EQ (GlyphProbe (b.getRecord (0)).missingOf (chars), "");

    // The LCD prints names and values in capitals, digits and punctuation.
    const KRMFontPackage a (art::kFontPackageA.data, (size_t) art::kFontPackageA.size);
    std::set<juce::juce_wchar> lcd;
    // Digits and punctuation pass through unchanged, while "a" and "A" become one entry, so this
    // face needs no small letters.
    for (auto c : chars)
        lcd.insert (juce::CharacterFunctions::toUpperCase (c));
    EXPECT_EQ (GlyphProbe (a.getRecord (0)).missingOf (lcd), "");
}

TEST (FontPackage, TheTextFaceDrawsTextThatCanBeSeen)
{
    const KRMFontPackage b (art::kFontPackageB.data, (size_t) art::kFontPackageB.size);
    juce::Image image (juce::Image::ARGB, 120, 30, true);
    {
        // The block ends the Graphics object before the pixels are read.
        juce::Graphics g (image);
        g.setColour (juce::Colours::white);
        g.setFont (juce::Font (b.getTypeface (1)).withHeight (20.0f));
        g.drawText ("Pattern", image.getBounds(), juce::Justification::centred);
    }
    // The image starts out transparent and the text is opaque white, so alpha is the coverage by a
    // letter. Only pixels more than about half covered count, and over 100 of the 3600 must.
    int lit = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            lit += image.getPixelAt (x, y).getAlpha() > 128 ? 1 : 0;
    EXPECT_GT (lit, 100);
}
