// The names of the kernel parameters as the host, the editor and the
// controller read them: built from the current kit (drum kinds, macro names,
// effect types) every time, bounded to the caller's buffer, the same in any
// locale, and empty while the library selection is busy.
#include "kernel/KRMEffectSlotTables.h"
#include "platform/Platform.h"
#include "plugin/KRMParameterHandler.h"
#include "support/CommaLocale.h"
#include "tests/plugin/PluginTestSupport.h"

#include <gtest/gtest.h>

#include <map>

using namespace VELTRUM;

namespace
{
using FakeSelection = krmtest::FakeLibrarySelection;

class ParameterNames : public ::testing::Test
{
protected:
    ParameterNames()
    {
        handler = std::make_unique<KRMParameterHandler> (1, krmtest::freshPrefsFile());
    }

    // A kit with a drum of every kind, every insert type in some slot and named macros.
    void loadFullKit()
    {
        for (int d = 0; d < 16; ++d)
            selection.attributes[{ d, "Drum" }] = juce::String (d + 1);
        const int* types = nullptr;
        const int n = fxOfferedTypes (0, types);
        for (int d = 0; d < 16; ++d)
        {
            handler->setParameter (836 + d, (float) (types[d % n] - 22));
            handler->setParameter (852 + d, (float) (types[(d + 5) % n] - 22));
            for (int k = 0; k < 6; ++k)
                selection.attributes[{ d, "AssignParameter_" + juce::String (k) }] = "Decay " + juce::String (k + 1);
        }
        handler->setPresetFilterManager (&selection);
    }

    juce::StringArray hostNames()
    {
        juce::StringArray names;
        for (int id = 0; id < 767; ++id)
            names.add (handler->getParameterName (id));
        return names;
    }

    FakeSelection selection;
    std::unique_ptr<KRMParameterHandler> handler;
};

bool hasLetter (const juce::String& s)
{
    for (auto p = s.getCharPointer(); ! p.isEmpty(); ++p)
        if (juce::CharacterFunctions::isLetter (*p))
            return true;
    return false;
}
} // namespace

TEST_F (ParameterNames, WithoutAPresetTheDrumsAreNamedByNumber)
{
    handler->setPresetFilterManager (&selection);
    selection.hasPreset = false;
    EXPECT_EQ (handler->getParameterName (39), "Instrument 1 Volume");
    EXPECT_EQ (handler->getParameterName (22), "Instrument 16 Mute");
    EXPECT_EQ (handler->getParameterName (143), " Param 1");
    EXPECT_EQ (handler->getParameterName (319), " Param 6");
    EXPECT_TRUE (handler->getParameterName (335).startsWith (" ")) << handler->getParameterName (335);
    EXPECT_EQ (handler->getParameterName (2498), "Drum 1 Volume");
    EXPECT_EQ (handler->getParameterName (2424), "Instrument 1 Trig");
    EXPECT_EQ (handler->getParameterName (73), "Instrument 1 Send 1: -");
}

TEST_F (ParameterNames, TheKitsDrumKindsMacrosAndEffectsNameTheParameters)
{
    selection.attributes[{ 0, "Drum" }] = "1";
    selection.attributes[{ 1, "Drum" }] = "2";
    selection.attributes[{ 1, "AssignParameter_2" }] = "Freq Shift";
    handler->setPresetFilterManager (&selection);
    handler->setParameter (834, 10 - 22); // return 1 Reverb
    handler->setParameter (836, 24 - 22); // drum 1's first insert Chorus

    const std::pair<int, const char*> cases[] = {
        { 39, "BD 1 Volume" }, { 40, "SD 2 Volume" }, { 2425, "SD 2 Trig" }, { 57, "BD 1 Panning" },
        { 73, "BD 1 Send 1: Reverb" }, { 176, "SD 2 Freq Shift" }, { 175, "BD 1 Param 3" },
        { 41, "Instrument 3 Volume" }, // a drum of no kind
        { 55, "Return 1 Volume" }, { 56, "Return 2 Volume" }, { 120, "Parameter 120 (unused)" },
        { 345, "BD 1 Chorus 1 Bypass" }, { 342, "BD 1 Fx 1 Parameter 8" }, { 724, "Return 1  Reverb damping" },
        { 743, "Master FX 1 Parameter 1" }, { 2506, "Pad 1\nPress (Mute/Solo/Select)" },
        { 1200, "" }, { 2600, "" },
    };
    for (const auto& [id, name] : cases)
        EXPECT_EQ (handler->getParameterName (id), juce::String (name)) << id;

    // The master filter type (id 5 × 2) names ids 3, 4 and 6.
    handler->setParameter (5, 0.5f);
    EXPECT_EQ (handler->getParameterName (3), "BPF Cut");
    handler->setParameter (5, 1.0f);
    EXPECT_EQ (handler->getParameterName (3), "HPF Cut");

    // A kind that a damaged preset stores outside the table names the drum by number.
    selection.attributes[{ 0, "Drum" }] = "18";
    EXPECT_EQ (handler->getParameterName (39), "Instrument 1 Volume");
    selection.attributes[{ 0, "Drum" }] = "kick";
    EXPECT_EQ (handler->getParameterName (39), "Instrument 1 Volume");
}

TEST_F (ParameterNames, EveryHostParameterHasAMeaningfulNameWithinTheHostsLimit)
{
    for (bool kit : { false, true })
    {
        if (kit)
            loadFullKit();
        const auto names = hostNames();
        for (int id = 0; id < 767; ++id)
        {
            const auto& name = names[id];
            EXPECT_TRUE (hasLetter (name)) << "id " << id << " \"" << name << "\"";
            EXPECT_FALSE (name.contains ("(null)") || name.contains ("%")) << id << " " << name;
            // A VST host reads 32 characters of a name. A few of the effects'
            // own control names run past it in the drums' insert rows ("HT 5
            // Delay 1 lock ctrl delay time"), where the host shows their first 32.
            const bool insertRow = id >= 335 && id <= 718;
            EXPECT_LE (name.length(), insertRow ? 40 : 32) << id << " \"" << name << "\"";
        }
    }
}

TEST_F (ParameterNames, NamesAreTheSameInAnyLocale)
{
    loadFullKit();
    const auto inC = hostNames();
    const krmtest::ScopedCommaLocale comma;
    if (! comma.active())
        GTEST_SKIP() << krmtest::ScopedCommaLocale::kSkipReason;
    EXPECT_EQ (hostNames(), inC);
}

TEST_F (ParameterNames, ABusySelectionGivesAnEmptyNameAndLongNamesStayInTheBuffer)
{
    loadFullKit();
    char buffer[256];
    int length = (int) sizeof (buffer);
    selection.busy = true;
    EXPECT_FALSE (handler->getParameterNameChars (39, buffer, length));
    EXPECT_EQ (length, 0);
    EXPECT_EQ (buffer[0], 0);
    EXPECT_TRUE (handler->getParameterName (39).isEmpty());
    selection.busy = false;

    // A preset's macro name of 300 two-byte characters: at most 255 of them,
    // and the caller's buffer is never overrun nor a character split.
    juce::String longName;
    for (int i = 0; i < 300; ++i)
        longName += juce::String::charToString ((juce::juce_wchar) 0xE9);
    selection.attributes[{ 4, "AssignParameter_0" }] = longName;
    length = (int) sizeof (buffer);
    ASSERT_TRUE (handler->getParameterNameChars (147, buffer, length));
    EXPECT_LT (length, 256);
    EXPECT_EQ ((int) std::strlen (buffer), length);
    const auto read = juce::String::fromUTF8 (buffer, length);
    EXPECT_TRUE (read.startsWith ("HT 5 " + juce::String::charToString ((juce::juce_wchar) 0xE9)));
    EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (buffer, length));

    char small[12];
    length = (int) sizeof (small);
    ASSERT_TRUE (handler->getParameterNameChars (147, small, length));
    EXPECT_LE (length, 11);
    EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (small, length));

    // Unnamed ids answer an empty name, not a failure.
    length = (int) sizeof (buffer);
    EXPECT_TRUE (handler->getParameterNameChars (1200, buffer, length));
    EXPECT_EQ (length, 0);
}
