#include "presets/XmlTextChecks.h"

#include <gtest/gtest.h>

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
