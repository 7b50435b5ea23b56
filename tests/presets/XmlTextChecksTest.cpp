/*
 * Exercises the checks that decide whether XML text may be given to the framework's reader. One
 * table holds short texts with references, entities and instructions, a second holds mostly
 * generated texts around the limit of 64 levels, and the last sends whole texts through
 * parseOutsideXml, which gives either a root element or a reason. Each test loops over its own
 * table, so a new case needs only a new row.
 */
#include "presets/XmlTextChecks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace VELTRUM;

namespace
{
struct TextCase
{
    const char* text;
    bool refused;
};

// Texts the framework's XML reader must never see, beside texts of the shapes
// the writers here produce.
const TextCase kCases[] = {
    { "<a x=\"&amp;&quot;&apos;&lt;&gt;\">&#65;&#x41;&#X4a;</a>", false },
    { "<?xml version=\"1.0\"?><a><b/>text</a>", false },
    { "<a>&AMP;&Lt;</a>", false },
    { "<a><?pi?>open", true },            // instruction inside the element
    { "<a>&#x</a>", true },               // hex reference with no digits
    { "<a>&#x41</a>", true },             // hex reference not closed
    { "<a>&#;</a>", true },               // decimal reference with no digits
    { "<a>&#12</a>", true },              // decimal reference not closed
    { "<a>&nbsp;</a>", true },            // a named entity nobody defined
    { "<a>&<b x=\"1\"/>;</a>", true },    // an entity name that is markup
    { "<a>trailing &</a>", true },
};
} // namespace

TEST (XmlTextChecks, RefuseEveryTextTheFrameworkReaderCannotTakeAndPassOurOwnShapes)
{
    for (const auto& c : kCases)
        EXPECT_EQ (xmltext::frameworkReaderCannotTake (c.text), c.refused) << c.text;
}

namespace
{
// Reserves the full length first, so that 100,000 levels are built without regrowing the string. A
// count of 0 gives an empty string; a negative one would turn into a huge size.
juce::String repeated (const char* piece, int n)
{
    std::string s;
    s.reserve ((size_t) n * std::strlen (piece));
    for (int i = 0; i < n; ++i)
        s += piece;
    return juce::String (s);
}

// The root counts as a level, so nested (3) gives two <a> elements inside <root>. At least one
// level is required, because levels - 1 is the repeat count.
juce::String nested (int levels, const char* open = "<a>", const char* close = "</a>")
{
    return "<root>" + repeated (open, levels - 1) + repeated (close, levels - 1) + "</root>";
}

struct DepthCase
{
    const char* what;
    juce::String text;
    bool deeper; // than 64 levels, as the framework's reader would go
};
} // namespace

TEST (XmlTextChecks, NestingIsCountedAsTheFrameworkReaderWouldDescend)
{
    // The count follows open elements, not tags: 10,000 self-closed siblings stay at two levels. A
    // document type gives true although only one level is visible, because its entity can expand
    // to more markup.
    const DepthCase cases[] = {
        { "64 levels", nested (64), false },
        { "65 levels", nested (65), true },
        { "100,000 levels", nested (100000), true },
        { "with attributes and a header", "<?xml version=\"1.0\"?>" + nested (65, "<a x=\"1\" y='2'>"), true },
        { "self-closed siblings count once", "<root>" + repeated ("<a/>", 10000) + "</root>", false },
        { "a \"/>\" inside a quoted value opens the element all the same", nested (65, "<a v=\"/>\">"), true },
        { "a '>' inside a quoted value does not end the tag", nested (65, "<a v='>'>"), true },
        { "an unquoted value ends its element unopened", "<root>" + repeated ("<a v=1>", 100) + "</root>", false },
        { "an unquoted value does not hide the nesting after it", "<root><a v=x \"" + repeated ("<b>", 70) + "\"</a></root>", true },
        { "markup in a comment is not parsed", "<root><!--" + repeated ("<a>", 100) + "--></root>", false },
        { "markup in CDATA is not parsed", "<root><![CDATA[" + repeated ("<a>", 100) + "]]></root>", false },
        { "closing tags of any name close one level", "<root>" + repeated ("<a></b>", 100) + "</root>", false },
        { "text and entities between the levels", nested (65, "<a>x &amp; &#60; &#x3C; y"), true },
        { "a document type is not judged", "<!DOCTYPE r [<!ENTITY e \"<a>\">]><r>&e;</r>", true },
        { "an error does not stop the reader: what follows counts", "<root><a =>" + repeated ("<b>", 100) + "</root>", true },
        { "only the end of the text stops it", "<root><a x=\"" + repeated ("<b>", 100), false },
        { "empty text", juce::String(), false },
    };
    // The rows are written for a limit of 64, so a change to kMaxElementDepth needs new rows too.
    for (const auto& c : cases)
        EXPECT_EQ (xmltext::nestsDeeperThan (c.text, xmltext::kMaxElementDepth), c.deeper) << c.what;
}

TEST (XmlTextChecks, OutsideXmlIsRefusedWithAReasonOrParsed)
{
    struct Case
    {
        juce::String text;
        const char* reason; // empty: parsed
    };
    // nestsDeeperThan also gives true for a document type, yet the reason expected here names the
    // document type, so that has to be recognised before depth is reported. The bare words DOCTYPE
    // and ENTITY pass, since no "<!" stands before them.
    const Case cases[] = {
        { nested (100000), "levels deep" },
        { "<!DOCTYPE x><x/>", "document type" },
        { "<!doctype x><x/>", "document type" },
        { "<a><!EnTiTy e \"v\"></a>", "document type" },
        { "<a>!DOCTYPE and ENTITY are words here</a>", "" },
        { "<a><?pi?>open", "instruction" },
        { "<a>&#x</a>", "character reference" },
        { "<a>&nbsp;</a>", "unknown entity" },
        { "<a><b>", "is not XML" },
        { nested (64), "" },
    };
    for (const auto& c : cases)
    {
        // Fresh for each row, so a reason left by one text cannot satisfy the next.
        juce::String problem;
        const auto root = xmltext::parseOutsideXml (c.text, problem);
        EXPECT_EQ (root != nullptr, juce::String (c.reason).isEmpty()) << c.reason;
        // Every string contains the empty one, so parsed rows are decided by the pointer check
        // above.
        EXPECT_TRUE (problem.contains (c.reason)) << problem;
    }
}
