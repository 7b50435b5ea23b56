// The product browser's drum lists: drum mode of the library browser, the
// mini drum strips' list, the jog dial's list, the menu and jog-dial queries,
// the list mode that hides empty projects, and the events the browser posts.
#include "presets/KRMPresetFilterManager.h"
#include "presets/KRMPresetManager.h"
#include "PresetTestSupport.h"

#include <gtest/gtest.h>

using namespace VELTRUM;
using namespace VELTRUM::test;

namespace
{
struct EventLog : VeltrumPresetFilterManagerListener
{
    void presetFilterManagerChanged (int event, int a, int, void* pointer) override
    {
        juce::String line (event);
        line << "," << a;
        // Events that name a preset must still find it alive.
        if (event == KRMPresetFilterManager::kEventCurrentPresetChanged && pointer != nullptr)
            line << "," << static_cast<VeltrumPreset*> (pointer)->getName();
        lines.add (line);
    }
    juce::StringArray lines;
};

class PresetDrumList : public LibraryFixture
{
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        // Kit One: 13 Analog, 14 Sample, 1 Physical Model, 5 without a
        // generator, 18 (no such kind); alpha kit: 13 Sample with a blank
        // name, 1 Analog.
        addLibraryPreset ("User", "k1", "Kit One",
                          "<PresetAttributes Style=\"Rock\"/>"
                          "<Instrument0Attributes Drum=\"13\" Generator=\"Analog\" Drum_name=\"Tom Lo\"/>"
                          "<Instrument1Attributes Drum=\"14\" Generator=\"Sample\"/>"
                          "<Instrument2Attributes Drum=\"1\" Generator=\"Physical Model\" Drum_name=\"Kick\"/>"
                          "<Instrument3Attributes Drum=\"5\"/>"
                          "<Instrument4Attributes Drum=\"18\" Generator=\"Analog\"/>");
        addLibraryPreset ("User", "k2", "alpha kit",
                          "<PresetAttributes Style=\"Pop\"/>"
                          "<Instrument0Attributes Drum=\"13\" Generator=\"Sample\" Drum_name=\"  \"/>"
                          "<Instrument5Attributes Drum=\"1\" Generator=\"Analog\"/>");
        manager = std::make_unique<KRMPresetManager> (finder());
    }
    void TearDown() override
    {
        // Browsers go before the preset manager they listen to.
        browsers.clear();
        manager.reset();
        LibraryFixture::TearDown();
    }

    KRMPresetFilterManager& makeBrowser (int kind, VeltrumPreset* preset = nullptr)
    {
        browsers.push_back (std::make_unique<KRMPresetFilterManager>());
        browsers.back()->initialiseWithPreset (&chunk, manager.get(), kind, preset);
        return *browsers.back();
    }

    // "id:drum" of every listed entry, in list order.
    static juce::StringArray entries (KRMPresetFilterManager& f)
    {
        juce::StringArray out;
        for (int i = 0; i < f.getNumFilteredPresets(); ++i)
            out.add (f.getFilteredPreset (i)->getUniqueId() + ":" + juce::String (f.getFilteredEntryDrum (i)));
        return out;
    }

    std::unique_ptr<KRMPresetManager> manager;
    FakeChunk chunk;
    std::vector<std::unique_ptr<KRMPresetFilterManager>> browsers;
};
} // namespace

TEST_F (PresetDrumList, ADrumColumnListsTheDrumsThatPassTheFilterSortedByPresetNameThenDrum)
{
    auto& f = makeBrowser (0);
    f.setColumnAttribute (0, "Style");
    EXPECT_FALSE (f.isDrumMode());
    EXPECT_EQ (f.getFilteredEntryDrum (0), -1);

    f.setColumnAttribute (1, "Drum");
    f.setColumnSelection (1, { "13" });
    ASSERT_TRUE (f.isDrumMode());
    EXPECT_EQ (entries (f), juce::StringArray ({ "k2:0", "k1:0" }));
    juce::StringArray names;
    f.getFilteredPresetNames (names);
    EXPECT_EQ (names, juce::StringArray ({ "alpha kit", "Tom Lo" })) << "a blank drum name gives the preset's name";

    // Different attributes narrow.
    f.setColumnSelection (0, { "Rock" });
    EXPECT_EQ (entries (f), juce::StringArray ({ "k1:0" }));
    EXPECT_EQ (f.indexOfDrumEntry (manager->findPresetById ("k1", &chunk), 0), 0);
    EXPECT_EQ (f.indexOfDrumEntry (manager->findPresetById ("k1", &chunk), 1), -1);
    EXPECT_EQ (f.indexOfDrumEntry (nullptr, 0), -1);
    EXPECT_EQ (f.getFilteredPreset (1), nullptr);
    EXPECT_EQ (f.getFilteredPreset (-1), nullptr);

    // Without criteria every drum of every kit is listed; the new-project preset never.
    f.clearFilter();
    EXPECT_EQ (f.getNumFilteredPresets(), 32);
    auto* newProject = manager->getNewProjectPreset (&chunk);
    for (int i = 0; i < f.getNumFilteredPresets(); ++i)
        EXPECT_NE (f.getFilteredPreset (i), newProject);

    // Leaving drum mode brings the preset list back.
    f.setColumnAttribute (1, "Style");
    EXPECT_EQ (f.getNumFilteredPresets(), 2);
    EXPECT_EQ (f.getFilteredEntryDrum (0), -1);
}

TEST_F (PresetDrumList, TheStripListHoldsEveryDrumOfAKnownKindAndGeneratorInSetOrder)
{
    auto& f = makeBrowser (2);
    f.setColumnAttribute (0, "Drum");
    f.setFilterValue ("Style", "Pop", true); // ignored by this list
    f.setSortOrder ("Style", 0);
    EXPECT_EQ (entries (f), juce::StringArray ({ "k1:0", "k1:1", "k1:2", "k2:0", "k2:5" }));

    // The menus: a kind with its partner (13 with 14) and one generator.
    juce::StringArray names;
    juce::Array<int> indices;
    f.getDrumEntryNames (names, indices, 14, 3);
    EXPECT_EQ (names, juce::StringArray ({ "Kit One", "alpha kit" }));
    EXPECT_EQ (indices, juce::Array<int> ({ 1, 3 }));
    names.clear();
    indices.clear();
    f.getDrumEntryNames (names, indices, 13, 1);
    EXPECT_EQ (names, juce::StringArray ({ "Tom Lo" }));
    names.clear();
    f.getDrumEntryNames (names, indices, 1, 4);
    EXPECT_TRUE (names.isEmpty()) << "a generator index above 3 matches nothing";
}

TEST_F (PresetDrumList, GeneratorIndexZeroFindsOnlyDrumsWithoutAGenerator)
{
    auto& f = makeBrowser (0);
    f.setColumnAttribute (0, "Drum");
    juce::StringArray names;
    juce::Array<int> indices;
    f.getDrumEntryNames (names, indices, 5, 0);
    EXPECT_EQ (names, juce::StringArray ({ "Kit One" }));
    ASSERT_EQ (indices.size(), 1);
    EXPECT_EQ (f.getFilteredEntryDrum (indices[0]), 3);
}

TEST_F (PresetDrumList, TheJogDialListsTheAskedKindFirstThenEveryOtherKindGroupByGroup)
{
    auto* kitOne = manager->findPresetById ("k1", &chunk);
    auto& f = makeBrowser (3, kitOne);
    f.setColumnAttribute (0, "Drum");

    // Following drum 1 (kind 14): 14 first; 13 and 14 come again in the group of 13.
    f.selectDrumList (1, 0, -1, true, true);
    EXPECT_EQ (entries (f), juce::StringArray ({ "k1:1", "k2:5", "k1:2", "k1:3", "k2:0", "k1:0", "k1:1" }));

    // Asked for kind 13 with the Sample generator: 13 and 14, nothing else.
    f.selectDrumList (1, 13, 3, true, false);
    EXPECT_EQ (entries (f), juce::StringArray ({ "k2:0", "k1:1" }));

    // These count the library's entries as they are (the new-project
    // preset's Sample drums of kinds 1-16 among them).
    EXPECT_TRUE (f.hasDrumEntries (13, 1));
    EXPECT_FALSE (f.hasDrumEntries (14, 2));
    EXPECT_TRUE (f.hasDrumEntries (0, 2)) << "any kind: the Physical Model kick";
    EXPECT_FALSE (f.hasDrumEntries (17, -1));
    EXPECT_TRUE (f.hasDrumEntries (18, -1)) << "an asked kind is looked up as it is";
    EXPECT_FALSE (f.hasDrumEntries (0, 4));
}

TEST_F (PresetDrumList, ListModeFourHidesProjectsWithAnEmptyPatternStoreOutsideDrumMode)
{
    addLibraryPreset ("User", "e1", "Empty One", "<PresetAttributes SEQ_EMPTY=\"1\"/>");
    addLibraryPreset ("User", "e2", "Not Numeric", "<PresetAttributes SEQ_EMPTY=\"yes\"/>");
    addLibraryPreset ("User", "e3", "Full", "<PresetAttributes SEQ_EMPTY=\"0\"/>");
    manager->rescanLibrary();
    auto& f = makeBrowser (0);
    EventLog log;
    f.addListener (&log);
    EXPECT_EQ (f.getNumFilteredPresets(), 5);

    f.setDrumListMode (KRMPresetFilterManager::kListModeHideEmptyPatterns);
    juce::StringArray names;
    f.getFilteredPresetNames (names);
    EXPECT_EQ (names, juce::StringArray ({ "alpha kit", "Full", "Kit One", "Not Numeric" }));
    deliverMessages();
    EXPECT_TRUE (log.lines.contains ("12,4"));

    f.setColumnAttribute (0, "Drum");
    EXPECT_EQ (f.getNumFilteredPresets(), 5 * 16) << "the mode has no effect on drums";
    f.removeListener (&log);
}

TEST_F (PresetDrumList, EventsReachListenersLaterAndKeepTheCopyTheyNameAlive)
{
    auto& f = makeBrowser (0);
    EventLog log;
    f.addListener (&log);
    f.setCurrentPreset (manager->findPresetById ("k1", &chunk));
    // The copy named by the first event is replaced before it is delivered.
    f.setCurrentPreset (manager->findPresetById ("k2", &chunk));
    f.setSortOrder ("Style", 1);
    f.setColumnAttribute (2, "Style");
    EXPECT_TRUE (log.lines.isEmpty()) << "nothing is told inside the operation";

    deliverMessages();
    EXPECT_EQ (log.lines, juce::StringArray ({ "9,0", "4,0,Kit One", "9,0", "4,0,alpha kit", "3,1", "11,2" }));

    // The preset manager's events are passed on.
    log.lines.clear();
    manager->postPresetEvent (7, 0, 0, nullptr);
    deliverMessages();
    EXPECT_EQ (log.lines, juce::StringArray ({ "7,0" }));
    f.removeListener (&log);
}
