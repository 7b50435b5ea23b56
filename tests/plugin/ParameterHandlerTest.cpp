// The value store: classes of ids, defaults, mirrors, drum attributes and the
// "plugin.prefs" round trip.
#include "platform/Platform.h"
#include "plugin/KRMParameterHandler.h"
#include "support/CommaLocale.h"
#include "tests/plugin/PluginTestSupport.h"

#include <gtest/gtest.h>
#include <clocale>
#include <cstring>
#include <locale>
#include <map>

using namespace VELTRUM;

namespace
{
using krmtest::freshPrefsFile;
using FakePreset = krmtest::FakeLibrarySelection;

// Checks the parameter handler through its ids, as the id alone decides whether a value is a main
// value, a preference, a run-time value, a text in the preset or not stored at all. A write to one
// id can show under another, because the current drum at 2497 ties the per-drum values to their
// mirrors. The preferences are in the file once a handler is destroyed, so tests end it in an
// inner block before they read the file. A preset is detached before the test ends, since it is
// declared after the handler and destroyed first.
std::unique_ptr<juce::XmlElement> readPrefs (const juce::File& file) { return juce::parseXML (file); }
} // namespace

TEST (ParameterHandler, FreshHandlerHoldsTheDefaults)
{
    KRMParameterHandler handler (1, freshPrefsFile());
    struct Case { int id; float value; };
    // The values are as stored, and not all lie between 0 and 1. Id 1 holds 120 placed in a range
    // from 10 to 300, 110 / 290 or about 0.379, while 768 holds the plain number 143.
    const Case cases[] = {
        { 0, 0.88f }, { 1, (120.0f - 10.0f) / 290.0f }, { 6, 1.0f }, { 39, 0.78947f }, { 54, 0.78947f },
        { 55, 0.0f }, { 56, 0.0f }, { 57, 0.5f }, { 143, 0.5f }, { 159, 0.0f }, { 175, 1.0f }, { 206, 1.0f },
        { 287, 0.0f }, { 768, 143.0f }, { 784, 159.0f }, { 800, 175.0f }, { 816, 6.0f }, { 1298, 1.0f },
        { 1489, 1.0f }, { 1494, 1.0f }, { 1495, 0.0f }, { 1506, 0.5f }, { 1634, 1.0f }, { 1751, 1.0f },
        { 2000, 1.0f }, { 2374, 1.0f },
        // preferences
        { 2376, 0.0f }, { 2378, 1.0f }, { 2379, 2.0f }, { 2381, 1.0f }, { 2387, 1.0f }, { 2401, 15.0f },
        { 2403, 0.5f }, { 2408, 1.0f }, { 2411, 1.0f }, { 2415, 2.0f }, { 2418, 0.5f }, { 2421, 0.0f },
        // run-time values
        { 2497, 0.0f }, { 2516, -1.0f }, { 2517, -1.0f }, { 2529, 2.0f }, { 2531, 1.0f }, { 3180, 1.0f },
        { 3203, 1.0f }, { 3211, 1.0f },
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (handler.getParameter (c.id), c.value) << "id " << c.id;
}

TEST (ParameterHandler, InstanceNumberIsRunTimeValue3212)
{
    // The first constructor argument is the instance number, which comes back unscaled.
    KRMParameterHandler handler (3, freshPrefsFile());
    EXPECT_FLOAT_EQ (handler.getParameter (3212), 3.0f);
}

TEST (ParameterHandler, IdsWithoutStorageReadZeroAndIgnoreWrites)
{
    KRMParameterHandler handler (1, freshPrefsFile());
    // Some of these lie in gaps between stored ranges, such as 2375 between 2374 and 2376, others
    // below or beyond all ids. None may reach a neighbour's storage.
    for (int id : { 2375, 2422, 2440, 2463, 2496, 3213, 5000, -1 })
    {
        EXPECT_EQ (handler.getParameter (id), 0.0f) << id;
        handler.setParameter (id, 5.0f);
        EXPECT_EQ (handler.getParameter (id), 0.0f) << id;
    }
}

TEST (ParameterHandler, PerDrumValuesCopyIntoTheirMirrors)
{
    KRMParameterHandler handler (1, freshPrefsFile());
    // The drum is stored as a fraction of 15, so 2 / 15 means drum 2, counted from 0.
    handler.setParameter (2497, 2.0f / 15.0f); // current drum 2
    handler.setParameter (44, 0.3f);           // volume of drum 5
    // The mirror takes the value just written for drum 5 (39 + 5 = 44), although drum 2 is the
    // current one.
    EXPECT_FLOAT_EQ (handler.getParameter (2498), 0.3f);
    EXPECT_FLOAT_EQ (handler.getParameter (41), 0.78947f) << "the current drum's volume stays";

    // The arrays pair up by index: bases[2] and mirrors[2] tie 191 + drum to 2500, so drum 5 uses
    // 196. The six values differ, so a mixed-up pair fails.
    const int bases[] = { 39, 57, 191, 207, 73, 89 };
    const int mirrors[] = { 2498, 2499, 2500, 2501, 2502, 2503 };
    for (int k = 0; k < 6; ++k)
        handler.setParameter (bases[k] + 5, 0.1f * (float) (k + 1));
    handler.setParameter (2497, 5.0f / 15.0f);
    for (int k = 0; k < 6; ++k)
        EXPECT_FLOAT_EQ (handler.getParameter (mirrors[k]), 0.1f * (float) (k + 1)) << mirrors[k];

    handler.setParameter (2497, 3.0f / 15.0f);
    handler.setParameter (2500, 0.2f); // mirror written directly
    // A write to a mirror goes on to the current drum's own id: 191 + 3 = 194.
    EXPECT_FLOAT_EQ (handler.getParameter (194), 0.2f);

    // A current drum beyond the sixteen (a damaged value) names no drum: the
    // mirrors keep their values and a mirror write reaches no drum's id.
    handler.setParameter (2497, 1.2f); // drum 18
    // The 0.2 is still the value written to the mirror for drum 3, as there is no drum 18 to copy
    // from.
    EXPECT_FLOAT_EQ (handler.getParameter (2500), 0.2f);
    handler.setParameter (2498, 0.6f);
    EXPECT_FLOAT_EQ (handler.getParameter (55), 0.0f) << "return 1 volume (39 + 16) untouched";
    EXPECT_FLOAT_EQ (handler.getParameter (57), 0.5f) << "drum 1 panning (39 + 18) untouched";
}

TEST (ParameterHandler, DrumAttributeIds)
{
    KRMParameterHandler handler (1, freshPrefsFile());
    // Minus one sets these ids apart from ids without storage, which read 0.
    EXPECT_EQ (handler.getParameter (2470), -1.0f) << "no library selection yet";
    handler.setParameter (2470, 4.0f); // dropped

    FakePreset preset;
    handler.setPresetFilterManager (&preset);

    struct Case { const char* text; float value; };
    for (const auto& c : { Case { "Sample", 3 }, Case { "Physical Model", 2 }, Case { "Analog", 1 },
                           Case { "", 0 }, Case { "Noise", 1 }, Case { "sample", 1 } })
    {
        // The preset holds a name and the handler gives an index. An empty text is 0, while an
        // unknown one falls back to 1; the match is case-sensitive, so "sample" gives 1 and not 3.
        preset.attributes[{ 4, "Generator" }] = c.text;
        EXPECT_EQ (handler.getParameter (2484), c.value) << c.text;
    }
    preset.attributes.erase ({ 4, "Generator" });
    EXPECT_EQ (handler.getParameter (2484), 0.0f) << "absent";
    handler.setParameter (2484, 2.0f);
    EXPECT_EQ ((preset.attributes[{ 4, "Generator" }]), "Physical Model");
    handler.setParameter (2484, 7.0f);
    EXPECT_EQ ((preset.attributes[{ 4, "Generator" }]), "Physical Model") << "indices without a name are not written";

    // The text is read as a number up to the first character that does not fit, and counts as 0
    // when it does not start with a digit.
    for (const auto& c : { Case { "7", 7 }, Case { "12abc", 12 }, Case { "abc", 0 }, Case { "", 0 } })
    {
        preset.attributes[{ 6, "Drum" }] = c.text;
        EXPECT_EQ (handler.getParameter (2470), c.value) << c.text;
    }
    // The value is cut and not rounded before it becomes text: 4.9 gives "4".
    handler.setParameter (2470, 4.9f);
    EXPECT_EQ ((preset.attributes[{ 6, "Drum" }]), "4");
    handler.setPresetFilterManager (nullptr);
}

TEST (ParameterHandler, ResetReturnsOnlyTheMainValues)
{
    KRMParameterHandler handler (1, freshPrefsFile());
    FakePreset preset;
    handler.setPresetFilterManager (&preset);
    handler.setParameter (0, 0.1f);
    handler.setParameter (2378, 0.0f);
    handler.setParameter (2497, 4.0f / 15.0f);
    // This id is kept in the preset's attributes, so the write needs the preset attached above. It
    // stands for one more kind of value that a reset has to leave alone.
    handler.setParameter (2464, 3.0f);
    handler.resetParameterValues();
    EXPECT_FLOAT_EQ (handler.getParameter (0), 0.88f);
    EXPECT_FLOAT_EQ (handler.getParameter (2378), 0.0f);
    EXPECT_FLOAT_EQ (handler.getParameter (2497), 4.0f / 15.0f);
    EXPECT_FLOAT_EQ (handler.getParameter (2464), 3.0f);
    handler.setPresetFilterManager (nullptr);
}

TEST (ParameterHandler, PreferencesRoundTripThroughPluginPrefs)
{
    const auto file = freshPrefsFile();
    {
        KRMParameterHandler handler (1, file);
        handler.setParameter (2378, 0.0f);
        handler.setParameter (2403, 0.25f);
        handler.setParameter (2418, 0.78947f);
        handler.setParameter (2401, 9.0f);
    }
    auto xml = readPrefs (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("PROPERTIES"));
    // The preferences are ids 2376 to 2421, 46 in all, and the file names them by their offset:
    // 2403 is "27", 2378 is "2".
    EXPECT_EQ (xml->getNumChildElements(), 46);
    for (int i = 0; i < 46; ++i)
    {
        const auto* e = xml->getChildByAttribute ("name", juce::String (i));
        ASSERT_NE (e, nullptr) << i;
        EXPECT_FALSE (e->getStringAttribute ("val").containsChar (',')) << i;
    }
    EXPECT_EQ (xml->getChildByAttribute ("name", "27")->getStringAttribute ("val"), "0.25");

    KRMParameterHandler again (2, file);
    EXPECT_FLOAT_EQ (again.getParameter (2378), 0.0f);
    EXPECT_FLOAT_EQ (again.getParameter (2403), 0.25f);
    // Compared exactly, where the others allow rounding: the text must hold enough digits to give
    // back the very same float.
    EXPECT_EQ (again.getParameter (2418), 0.78947f) << "read back exactly";
    EXPECT_FLOAT_EQ (again.getParameter (2401), 9.0f);
    // Never set, so this is the default after a trip through the file.
    EXPECT_FLOAT_EQ (again.getParameter (2379), 2.0f);
}

TEST (ParameterHandler, MissingEmptyOrDamagedPrefsGiveDefaultsAndACleanRewrite)
{
    // The wrong-root entry holds a usable value, so only the root's name can rule it out. The last
    // entry is well-formed, but each value is unusable: too large, out of range, not a number or
    // written with a comma. Its names 2, 27, 3, 25 and 5 are the five ids checked below.
    const char* contents[] = {
        nullptr, // missing
        "",
        "<PROPERTIES><VALUE name=\"2\" val=\"0.5\"",                           // cut short
        "\x01\x02garbage\xff",                                                  // not XML
        "<OTHER><VALUE name=\"2\" val=\"0\"/></OTHER>",                        // wrong root
        "<PROPERTIES><VALUE name=\"2\" val=\"1e99\"/><VALUE name=\"27\" val=\"7\"/>"
        "<VALUE name=\"3\" val=\"nan\"/><VALUE name=\"25\" val=\"-4\"/><VALUE name=\"5\" val=\"0,5\"/></PROPERTIES>",
    };
    for (const char* content : contents)
    {
        const auto file = freshPrefsFile();
        if (content != nullptr)
            file.replaceWithData (content, std::strlen (content));
        {
            // The inner block ends the handler, which must write a full file even though no value
            // was set.
            KRMParameterHandler handler (1, file);
            EXPECT_FLOAT_EQ (handler.getParameter (2378), 1.0f);
            EXPECT_FLOAT_EQ (handler.getParameter (2403), 0.5f);
            EXPECT_FLOAT_EQ (handler.getParameter (2379), 2.0f);
            EXPECT_FLOAT_EQ (handler.getParameter (2401), 15.0f);
            EXPECT_FLOAT_EQ (handler.getParameter (2381), 1.0f);
        }
        auto xml = readPrefs (file);
        ASSERT_NE (xml, nullptr);
        EXPECT_TRUE (xml->hasTagName ("PROPERTIES"));
        // Offset 2 is id 2378. Both this value and the next are defaults, so nothing of the
        // damaged content was carried over.
        EXPECT_EQ (xml->getChildByAttribute ("name", "2")->getStringAttribute ("val"), "1");
        EXPECT_EQ (xml->getChildByAttribute ("name", "27")->getStringAttribute ("val"), "0.5");
    }
}

TEST (ParameterHandler, PrefsSurviveAHostLocaleWithDecimalCommas)
{
    const auto file = freshPrefsFile();
    // Declared outside the block so that it is filled while the comma locale is active but checked
    // after the locale is restored.
    std::unique_ptr<KRMParameterHandler> again;
    {
        const krmtest::ScopedCommaLocale comma;
        // The machine may have no such locale installed; the test is then skipped, as a pass would
        // prove nothing.
        if (! comma.active())
            GTEST_SKIP() << krmtest::ScopedCommaLocale::kSkipReason;
        {
            KRMParameterHandler handler (1, file);
            handler.setParameter (2403, 0.75f);
        }
        again = std::make_unique<KRMParameterHandler> (1, file);
    }
    EXPECT_FLOAT_EQ (again->getParameter (2403), 0.75f);
    EXPECT_TRUE (file.loadFileAsString().contains ("val=\"0.75\""));
}

TEST (ParameterHandler, DefaultsAgreeWithTheParameterTable)
{
    KRMParameterHandler handler (4, freshPrefsFile());
    // Walks the whole table but compares just the three kinds that have a default of their own;
    // attribute ids depend on a preset, and the rest store nothing.
    for (int id = 0; id < KRMParameterIds::kCount; ++id)
    {
        const auto storage = KRMParameterIds::storageOf (id);
        if (storage == KRMParameterIds::Storage::kMain || storage == KRMParameterIds::Storage::kPreference
            || storage == KRMParameterIds::Storage::kSecond)
        {
            // The 4.0f is the instance number given to the handler, which id 3212 has as its
            // default.
            EXPECT_FLOAT_EQ (handler.getParameter (id), KRMParameterIds::defaultValue (id, 4.0f)) << "id " << id;
        }
    }
}

TEST (ParameterHandler, NamesAreBoundedAndFollowTheCurrentValues)
{
    KRMParameterHandler handler (1, freshPrefsFile());
    EXPECT_EQ (handler.getParameterName (0), "Main Volume");
    // An unused id within the table still gets a name with its number in it, while 1200 has an
    // empty one.
    EXPECT_EQ (handler.getParameterName (120), "Parameter 120 (unused)");
    EXPECT_EQ (handler.getParameterName (1200), "");

    char small[8];
    // Goes in as the size of the buffer and comes back as the length written. "Main Volume" has 11
    // letters, so it has to be cut to at most 7 plus the closing zero.
    int length = (int) sizeof (small);
    ASSERT_TRUE (handler.getParameterNameChars (0, small, length));
    EXPECT_LT (length, (int) sizeof (small));
    EXPECT_EQ (std::strlen (small), (size_t) length);
}
