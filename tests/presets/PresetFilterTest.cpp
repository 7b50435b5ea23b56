// The browser's filtered and sorted preset list: values of one attribute
// widen it, different attributes narrow it, and the sort falls back to names.
#include "presets/KRMPresetFilterManager.h"
#include "presets/KRMPresetManager.h"
#include "PresetTestSupport.h"

#include <gtest/gtest.h>

using namespace VELTRUM;
using namespace VELTRUM::test;

namespace
{
// Writes five small presets to disk, lets a preset manager scan them and asks a browser on that
// manager for its list. Most tests set filter values, columns or a sort order and compare the
// resulting names. The last one follows a preset through saving and loading, where the browser's
// current preset and the one in the list may be different objects with the same id.
class PresetFilter : public LibraryFixture
{
protected:
    void addPresets()
    {
        auto add = [this] (const char* id, const char* name, const char* style, const char* character) {
            juce::String extra = "<PresetAttributes Style=\"" + juce::String (style) + "\"/>";
            // An empty character writes no element at all, so echo has no Characteristics and
            // cannot match a filter on that name.
            if (*character != 0)
                extra << "<PresetAttributes Characteristics=\"" << character << "\"/>";
            addLibraryPreset ("User", id, name, extra);
        };
        add ("a", "alpha", "Rock", "Dark");
        add ("b", "Bravo", "Pop", "Dark");
        // Lower-case rock next to alpha's Rock shows how filter and sort treat letter case.
        add ("c", "charlie", "rock", "Bright");
        add ("d", "Delta", "Jazz", "Dark");
        add ("e", "echo", "Pop", "");
    }

    // The five presets, their library and a kind-0 browser on it.
    void SetUp() override
    {
        LibraryFixture::SetUp();
        // The presets must be on disk before the manager is built, because its constructor scans
        // the library.
        addPresets();
        manager = std::make_unique<KRMPresetManager> (finder());
        f.initialiseWithPreset (&chunk, manager.get(), 0, nullptr);
    }
    void TearDown() override
    {
        // A browser goes before the preset manager it listens to.
        browser.reset();
        manager.reset();
        LibraryFixture::TearDown();
    }

    std::unique_ptr<KRMPresetManager> manager;
    FakeChunk chunk;
    std::unique_ptr<KRMPresetFilterManager> browser = std::make_unique<KRMPresetFilterManager>();
    // Initialised from browser, so it has to be declared after it. It dangles once TearDown has
    // reset browser.
    KRMPresetFilterManager& f = *browser;

    juce::StringArray names (KRMPresetFilterManager& f)
    {
        juce::StringArray n;
        f.getFilteredPresetNames (n);
        return n;
    }
};
} // namespace

TEST_F (PresetFilter, ValuesOfOneAttributeWidenAndDifferentAttributesNarrow)
{

    EXPECT_EQ (names (f), juce::StringArray ("alpha", "Bravo", "charlie", "Delta", "echo")) << "unfiltered, by name";
    f.setFilterValue ("Style", "Rock", true);
    f.setFilterValue ("Style", "Pop", true);
    f.setFilterValue ("Characteristics", "Dark", true);
    // Rock or Pop lets alpha, Bravo and echo through, and Dark then drops echo, which has no
    // Characteristics. Charlie is Bright and fails in any case.
    EXPECT_EQ (names (f), juce::StringArray ("alpha", "Bravo"));
    EXPECT_TRUE (f.hasMatchingPresets ("Style", "Pop"));
    EXPECT_FALSE (f.hasMatchingPresets ("Style", "Jazz"));

    f.setFilterValue ("Unregistered", "x", true);
    EXPECT_EQ (f.getNumFilteredPresets(), 2) << "criteria on unknown names do not restrict";

    // On twice, off once: gone; the filter stays active with no criteria.
    f.clearFilter();
    f.setFilterValue ("Style", "Jazz", true);
    f.setFilterValue ("Style", "Jazz", true);
    f.setFilterValue ("Style", "Jazz", false);
    EXPECT_FALSE (f.hasFilterValue ("Style", "Jazz"));
    EXPECT_TRUE (names (f).contains ("New Project")) << "an active filter without criteria lists every preset";
    f.clearFilter();
    EXPECT_FALSE (names (f).contains ("New Project"));
    // An index below zero or equal to the count gives null, not an error.
    EXPECT_EQ (f.getFilteredPreset (-1), nullptr);
    EXPECT_EQ (f.getFilteredPreset (f.getNumFilteredPresets()), nullptr);
}

TEST_F (PresetFilter, SortingByAnAttributeFallsBackToNamesWhateverTheDirection)
{
    // 1 sorts upwards: Jazz, Pop, Rock. Within Pop, Bravo precedes echo by name, and Rock and rock
    // tie because letter case is ignored.
    f.setSortOrder ("Style", 1);
    EXPECT_EQ (names (f), juce::StringArray ("Delta", "Bravo", "echo", "alpha", "charlie"));
    f.setSortOrder ("Style", 0);
    // The styles are reversed but the names inside each style still rise. Simply reversing the
    // whole list would put charlie before alpha.
    EXPECT_EQ (names (f), juce::StringArray ("alpha", "charlie", "Bravo", "echo", "Delta"));
    f.setSortOrder ("", 0);
    EXPECT_EQ (names (f), juce::StringArray ("alpha", "Bravo", "charlie", "Delta", "echo"));
}

TEST_F (PresetFilter, ColumnSelectionsBecomeTheCriteria)
{
    f.setColumnAttribute (0, "Style");
    f.setColumnSelection (0, juce::StringArray ("Pop"));
    f.setColumnAttribute (1, "Characteristics");
    f.setColumnSelection (1, juce::StringArray ("Dark"));
    // Pop matches Bravo and echo, and Dark leaves Bravo.
    EXPECT_EQ (names (f), juce::StringArray ("Bravo"));
    EXPECT_EQ (f.indexOfFilteredPreset (manager->getIndexedPreset ("b")), 0);
    EXPECT_EQ (f.indexOfFilteredPreset (manager->getIndexedPreset ("a")), -1);
}

TEST_F (PresetFilter, SavingTheCurrentCopyGivesTheListedPresetItsContent)
{
    auto* made = f.saveAsNewPreset ("Mine");
    ASSERT_NE (made, nullptr);
    EXPECT_TRUE (made->getFile().existsAsFile());
    auto* current = f.getCurrentPreset();
    ASSERT_NE (current, made) << "a kind-0 browser keeps a copy of its own";
    EXPECT_EQ (current->getUniqueId(), made->getUniqueId());
    // The two are different objects, so the list position has to be found by id and not by
    // address.
    EXPECT_EQ (f.indexOfFilteredPreset (current), f.indexOfFilteredPreset (made));

    auto* kitCopy = dynamic_cast<KRMPreset*> (current);
    ASSERT_NE (kitCopy, nullptr);
    // The edit goes into the browser's own copy. Saving it must also update the object in the
    // list, or the list would show the old drum name until the next scan.
    kitCopy->setDrumAttribute (2, "Drum_name", "Snare", false);
    ASSERT_TRUE (f.savePreset (current, false));
    EXPECT_EQ (static_cast<KRMPreset*> (made)->getDrumAttribute (2, "Drum_name"), "Snare");
    // An unknown id yields the New Project preset and not null.
    EXPECT_EQ (f.findPresetById ("no such id"), f.getNewProjectPreset());

    // While a package job runs the current preset stays.
    f.setBusy (true);
    f.loadPreset (made);
    EXPECT_EQ (f.getCurrentPreset(), current);
    f.setBusy (false);
    f.loadPreset (made);
    // After an explicit load the listed object itself is current, no longer a separate copy.
    EXPECT_EQ (f.getCurrentPreset(), made);
}
