// The attribute registry, the library scan and index, unique ids and names,
// events on the message thread, the per-drum index, the drum entries and the
// New Project template.
#include "PresetTestSupport.h"

using namespace VELTRUM;
using namespace VELTRUM::test;
using namespace VELTRUM::krmattr;

namespace
{
// Builds a manager over a small library on disk, changes the disk or the index, and compares the
// manager's answers with counts that follow from the presets written. The manager scans in its
// constructor; later changes on disk show after a rescan. Events are queued and reach a listener
// when deliverMessages runs, so tests check that the log is empty first and look at its contents
// afterwards.
struct EventLog : VeltrumPresetManagerListener
{
    void presetManagerChanged (int event, int a, int b, VeltrumPreset* preset) override
    {
        EXPECT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
        events.add (event);
        juce::ignoreUnused (a, b);
        // Added in step with events, so the same position in both arrays belongs to one event.
        presets.add (preset);
    }
    juce::Array<int> events;
    juce::Array<VeltrumPreset*> presets;
};

// Keeps the reported fractions in order, so a test can check both their number and their range.
struct Progress : VeltrumProgressListener
{
    void setProgress (double f) override { values.add (f); }
    juce::Array<double> values;
};

class PresetManager : public LibraryFixture
{
};
} // namespace

TEST_F (PresetManager, RegistryKeepsFirstFlagsAndAnswersForUnregisteredNames)
{
    PresetAttributeRegistry r;
    r.registerAttribute ("A", 1 | 4, 7);
    // The second registration does not change the flags, but its number is still mapped: both 7
    // and 9 lead to A afterwards.
    r.registerAttribute ("A", 8, 9);
    // Values are stored as given, duplicates included. A value for a name that is not registered
    // is dropped.
    r.addValue ("A", "x");
    r.addValue ("A", "x");
    r.addValue ("Unknown", "y");
    EXPECT_TRUE (r.isMultiValue ("A"));
    EXPECT_TRUE (r.isFilterAttribute ("A"));
    EXPECT_FALSE (r.isSaved ("A"));
    EXPECT_EQ (r.getAttributeName (7), "A");
    EXPECT_EQ (r.getAttributeName (9), "A");
    // The old entry shows the difference: a registered name replaces the contents, an unregistered
    // one leaves them alone.
    juce::StringArray values { "keep" };
    r.getValueList ("A", values);
    EXPECT_EQ (values, juce::StringArray ({ "x", "x" }));
    r.getValueList ("Unknown", values);
    EXPECT_EQ (values, juce::StringArray ({ "x", "x" })) << "an unregistered name leaves the array";
    // An unregistered attribute counts as saved and has no other property, so a preset with
    // unknown names does not lose them when it is written.
    EXPECT_TRUE (r.isSaved ("Unknown"));
    EXPECT_FALSE (r.isMultiValue ("Unknown") || r.isFilterAttribute ("Unknown") || r.isLibraryValued ("Unknown"));

    KRMPresetManager manager (finder());
    juce::StringArray names;
    manager.getRegisteredAttributeNames (names);
    EXPECT_EQ (names, juce::StringArray ({ "Characteristics", "Drum", "Fact_User", "Generator", "Style" }));
    EXPECT_EQ (manager.getAttributeName (0), "Characteristics");
    EXPECT_EQ (manager.getAttributeName (1), "Style");
    EXPECT_EQ (manager.getAttributeName (2), "Drum");
    // No attribute has number 3, and a gap in the numbers gives an empty string.
    EXPECT_EQ (manager.getAttributeName (3), "");
    EXPECT_EQ (manager.getAttributeName (4), "Generator");
    juce::StringArray styles;
    manager.getAttributeValueChoices ("Style", styles);
    // The choices come in their registered order and not sorted, unlike the values collected from
    // presets.
    EXPECT_EQ (styles, juce::StringArray ({ "Rock", "Pop", "House", "Electro", "Jazz", "Hip Hop", "Latin", "Dub", "R'n'B", "Creative & FXs" }));
    juce::StringArray characteristics, drums, halves;
    manager.getAttributeValueChoices ("Characteristics", characteristics);
    manager.getAttributeValueChoices ("Drum", drums);
    manager.getAttributeValueChoices ("Fact_User", halves);
    EXPECT_EQ (characteristics.size(), 18);
    // The spelling is part of the value. Index lookups compare values exactly, so another spelling
    // here would no longer match presets that store this one.
    EXPECT_EQ (characteristics[1], "Agressive");
    EXPECT_EQ (drums[0], "1");
    // Drum values are texts counted from one, so position 16 holds "17".
    EXPECT_EQ (drums[16], "17");
    EXPECT_EQ (halves, juce::StringArray ({ "Factory", "User" }));
    EXPECT_TRUE (manager.isMultiValueAttribute ("Characteristics"));
    EXPECT_FALSE (manager.isMultiValueAttribute ("Style"));
    EXPECT_TRUE (manager.isFilterAttribute ("Fact_User"));
}

TEST_F (PresetManager, ScansAHundredPresetsAndAnswersAttributeQueries)
{
    const char* styles[] = { "Rock", "Dub", "House" };
    // Even numbers go to User and odd ones to Factory, 50 each. Styles repeat every three presets,
    // and every tenth preset gets two Characteristics.
    for (int i = 0; i < 100; ++i)
        addLibraryPreset (i % 2 == 0 ? "User" : "Factory", "id" + juce::String (i), "Kit " + juce::String (i),
                          "<PresetAttributes Style=\"" + juce::String (styles[i % 3]) + "\"/>"
                              + (i % 10 == 0 ? "<PresetAttributes Characteristics=\"Dark\"/><PresetAttributes Characteristics=\"Soft\"/>" : ""));
    writeBytes (mLibrary.getChildFile ("Factory/Notes/readme.txt"), bytesOf ("not a preset"));

    KRMPresetManager manager (finder());
    EXPECT_EQ (manager.getNumPresets(), 100);
    PresetIdSet dub;
    manager.rebuildIndex();
    manager.findPresetIds ("Style", "Dub", dub);
    // Dub falls on 1, 4, up to 97, which makes 33. Preset id0 has Rock.
    EXPECT_EQ ((int) dub.size(), 33);
    EXPECT_EQ (dub.count ("id1"), 1u);
    EXPECT_EQ (dub.count ("id0"), 0u);
    PresetIdSet dark, users;
    manager.findPresetIds ("Characteristics", "Dark", dark);
    EXPECT_EQ ((int) dark.size(), 10);
    manager.findPresetIds ("Fact_User", "User", users);
    EXPECT_EQ ((int) users.size(), 50);
    DrumEntrySet soft;
    manager.findDrumEntries ("Characteristics", "Soft", soft);
    // Ten presets carry Soft for the whole kit, and a kit-level value counts for each of the 16
    // drums: 10 x 16 = 160.
    EXPECT_EQ ((int) soft.size(), 160);

    // Renamed, added and deleted on disk: the rescan shows it.
    EventLog log;
    manager.addListener (&log);
    mLibrary.getChildFile ("User/Kit 0").deleteRecursively();
    addLibraryPreset ("User", "fresh", "Fresh", "<PresetAttributes Style=\"Jazz\"/>");
    // The same id under a new name goes to a new folder. The old folder is removed next, or two
    // files would claim id1. Together with one preset deleted and one added, the count stays at
    // 100.
    addLibraryPreset ("Factory", "id1", "Renamed", "<PresetAttributes Style=\"Dub\"/>");
    mLibrary.getChildFile ("Factory/Kit 1").deleteRecursively();
    manager.rescanLibrary();
    EXPECT_EQ (manager.getNumPresets(), 100);
    EXPECT_EQ (manager.getIndexedPreset ("id0"), nullptr);
    ASSERT_NE (manager.getIndexedPreset ("fresh"), nullptr);
    EXPECT_EQ (manager.getIndexedPreset ("id1")->getName(), "Renamed");
    juce::StringArray values;
    manager.getAllValuesOfAttribute ("Style", values);
    EXPECT_EQ (values, juce::StringArray ({ "Dub", "House", "Jazz", "Rock" }));
    EXPECT_TRUE (log.events.isEmpty()) << "events wait for the message thread";
    deliverMessages();
    // The whole rescan gives one event, however many presets changed.
    EXPECT_EQ (log.events, juce::Array<int> ({ 5 }));
}

TEST_F (PresetManager, PerDrumIndexFollowsTheProductRules)
{
    // The drums are given values of their own and no kit-level ones, so the two presets cover both
    // sides of the rule that decides which value an entry gets.
    const juce::String drums3and5 = "<Instrument3Attributes Characteristics=\"Noise\" Style=\"Dub\"/>"
                                    "<Instrument5Attributes Characteristics=\"Noise\" Style=\"Latin\"/>";
    addLibraryPreset ("User", "kitLevel", "KitLevel",
                      "<PresetAttributes Characteristics=\"Dark\"/><PresetAttributes Characteristics=\"Soft\"/>"
                      "<PresetAttributes Style=\"House\"/><Instrument3Attributes Style=\"Rock\" Drum=\"1\" Generator=\"Sample\"/>");
    addLibraryPreset ("User", "drumLevel", "DrumLevel", drums3and5 + "<Instrument0Attributes Style=\"rock\" Drum=\"1\"/>");
    KRMPresetManager manager (finder());
    manager.rebuildIndex();

    // Counts the entries of one preset. They are a set of id and drum pairs, so 16 means that the
    // value was found on all its drums.
    auto count = [&manager] (const char* name, const char* value, const char* id) {
        DrumEntrySet entries;
        manager.findDrumEntries (name, value, entries);
        int n = 0;
        for (const auto& e : entries)
            n += e.presetId == id ? 1 : 0;
        return n;
    };
    EXPECT_EQ (count ("Characteristics", "Dark", "kitLevel"), 16);
    EXPECT_EQ (count ("Characteristics", "Soft", "kitLevel"), 16);
    EXPECT_EQ (count ("Style", "House", "kitLevel"), 16);
    EXPECT_EQ (count ("Style", "Rock", "kitLevel"), 0) << "a kit-level value hides the drums' own";
    // Without a kit-level Style each drum keeps its own: Dub on drum 3, Latin on drum 5, rock on
    // drum 0.
    EXPECT_EQ (count ("Style", "Dub", "drumLevel"), 1);
    EXPECT_EQ (count ("Style", "Latin", "drumLevel"), 1);
    // Characteristics work differently from Style: two drums hold Noise, yet all 16 entries of the
    // preset are found under it.
    EXPECT_EQ (count ("Characteristics", "Noise", "drumLevel"), 16);
    EXPECT_EQ (count ("Drum", "1", "drumLevel"), 1);

    juce::StringArray names;
    manager.getAttributeNames (names);
    EXPECT_FALSE (names.contains ("Drum"));
    EXPECT_TRUE (names.contains ("Style"));
    juce::StringArray styles;
    manager.getAllValuesOfAttribute ("Style", styles);
    // The Rock on kitLevel's drum 3 is hidden by House and does not appear here. That leaves the
    // lower-case rock, which the exact search for Rock below does not match.
    EXPECT_EQ (styles, juce::StringArray ({ "Dub", "House", "Latin", "rock" }));
    PresetIdSet rock;
    manager.findPresetIds ("Style", "Rock", rock);
    EXPECT_TRUE (rock.empty()) << "values are compared exactly";
    manager.setIgnoreCaseForDuplicates (false);
    manager.findPresetIds ("Nobody", "x", rock);
    names.clear();
    manager.getAttributeNames (names);
    EXPECT_TRUE (names.contains ("Nobody")) << "a looked-up name is listed afterwards, with no values";

    juce::StringArray characteristics;
    manager.getAllValuesOfAttribute ("Characteristics", characteristics);
    EXPECT_EQ (characteristics, juce::StringArray ({ "Dark", "Noise", "Soft" }));
}

TEST_F (PresetManager, ValueListsDropCaseDuplicatesWhileAsked)
{
    addLibraryPreset ("User", "a", "A", "<PresetAttributes Style=\"rock\"/>");
    addLibraryPreset ("User", "b", "B", "<PresetAttributes Style=\"Rock\"/>");
    KRMPresetManager manager (finder());
    juce::StringArray values;
    manager.getAllValuesOfAttribute ("Style", values);
    // Sorting puts the capital first, and of two values that differ in letter case the first is
    // kept.
    EXPECT_EQ (values, juce::StringArray ({ "Rock" }));
    // The setting acts when the list is asked for, so neither a rescan nor a rebuild is needed.
    manager.setIgnoreCaseForDuplicates (false);
    values.clear();
    manager.getAllValuesOfAttribute ("Style", values);
    EXPECT_EQ (values, juce::StringArray ({ "Rock", "rock" }));
}

TEST_F (PresetManager, UniqueIdsAndNames)
{
    KRMPresetManager manager (finder());
    auto add = [&manager, this] (const juce::String& id, const juce::String& name) {
        // Passed to the manager as a raw pointer and not deleted here. No file is written, so
        // these names and ids are known from the index alone.
        auto* p = new KRMPreset (&manager, mLibrary.getChildFile ("User/" + name + "/" + name + ".dat"), "KRMProject");
        p->setUniqueId (id);
        p->rename (name);
        manager.addPreset (p, false);
    };
    juce::StringArray ids;
    for (int i = 0; i < 3; ++i)
    {
        ids.add (manager.makeUniquePresetId ("X"));
        // The id has to be added before the next one is asked for. Otherwise X would still be free
        // and come back each time.
        add (ids[i], "n" + juce::String (i));
    }
    EXPECT_EQ (ids, juce::StringArray ({ "X", "X_2", "X_3" }));

    add ("k1", "Kick");
    struct Case
    {
        const char* asked;
        const char* expected;
    };
    // A numeric suffix is taken off and the rest is tested. Kick_3 leads to Kick, which is taken,
    // so counting goes on to Kick_4; Snare_3 leads to Snare, which is free. Neither _0 nor _x
    // counts as a number, so both stay part of the name.
    for (const auto& c : { Case { "Kick", "Kick_2" }, Case { "Kick_3", "Kick_4" }, Case { "Kick_0", "Kick_0" },
                           Case { "Snare_3", "Snare" }, Case { "Hat_x", "Hat_x" } })
        EXPECT_EQ (manager.makeUniquePresetName (c.asked), c.expected) << c.asked;
    add ("k0", "Kick_0");
    EXPECT_EQ (manager.makeUniquePresetName ("Kick_0"), "Kick_0_2");

    // A user copy of a factory project is unique against the index and the
    // user folders (an earlier copy is never overwritten).
    add ("k2", "Kit2");
    mLibrary.getChildFile ("User/kit3").createDirectory();
    // Kit2 is in the index and the folder kit3 blocks Kit3 although its letter case differs, so 4
    // is the first free number. This form has no underscore.
    EXPECT_EQ (manager.makeUniqueUserCopyName ("Kit"), "Kit4");
}

TEST_F (PresetManager, EventsReachListenersOnTheMessageThreadInOrder)
{
    KRMPresetManager manager (finder());
    EventLog log;
    manager.addListener (&log);
    // Added twice on purpose: the log below holds each event once, and one removal at the end is
    // enough.
    manager.addListener (&log);
    auto* p = new KRMPreset (&manager, mLibrary.getChildFile ("User/E/E.dat"), "KRMProject");
    p->setUniqueId ("e");
    // The file path alone does not tell the preset its library or its half, so both are set before
    // it is added and saved.
    p->setLibraryFolder (mLibrary);
    p->setAttribute (kFactUser, kUser, false);
    manager.addPreset (p, true);
    p->rename ("E2");
    p->setAttribute ("Style", "Dub", true);
    FakeChunk chunk;
    ASSERT_TRUE (manager.savePresetData (&chunk, p, true));
    manager.setPresetModified (p, true, true);
    manager.setPresetModified (p, true, true);
    EXPECT_TRUE (log.events.isEmpty());
    deliverMessages();
    // One event for each call in the order made: add, rename, attribute, save, modified. The
    // second setPresetModified changes nothing and adds none.
    EXPECT_EQ (log.events, juce::Array<int> ({ 5, 1, 2, 8, 7 }));
    EXPECT_EQ (log.presets[1], p);

    log.events.clear();
    manager.deletePreset (p, true);
    deliverMessages();
    EXPECT_EQ (log.events, juce::Array<int> ({ 6 }));
    EXPECT_FALSE (mLibrary.getChildFile ("User/E2").exists());
    EXPECT_EQ (manager.getIndexedPreset ("e"), nullptr);
    EXPECT_EQ (p->getName(), "E2") << "a deleted preset stays valid for whoever still holds it";

    manager.removeListener (&log);
    manager.rescanLibrary();
    deliverMessages();
    // The one event left is that of the deletion; the rescan no longer reaches the removed
    // listener.
    EXPECT_EQ (log.events.size(), 1);
}

TEST_F (PresetManager, NewProjectTemplateIsBuiltOnceWithTheProductDefaults)
{
    KRMPresetManager manager (finder());
    FakeChunk chunk;
    chunk.image = bytesOf ("current instrument");
    // An empty id asks for the template. The first request builds it and stores the chunk's
    // current image as its data.
    auto* p = dynamic_cast<KRMPreset*> (manager.findPresetById ({}, &chunk));
    ASSERT_NE (p, nullptr);
    EXPECT_EQ (p->getUniqueId(), "New Project");
    EXPECT_EQ (p->getName(), "New Project");
    EXPECT_TRUE (p->isProductPreset());
    EXPECT_EQ (p->getAttribute (kFactUser), kFactory);
    // Checks the first and the last drum. Drums are indexed from 0 but their Drum value counts
    // from 1, so drum 15 holds "16".
    for (int d : { 0, 15 })
    {
        EXPECT_EQ (p->getDrumAttribute (d, kGenerator), kSample);
        EXPECT_EQ (p->getDrumAttribute (d, "Drum"), juce::String (d + 1));
        EXPECT_EQ (p->getDrumAttribute (d, samplePacked (5)), kFullPath);
        EXPECT_EQ (p->getDrumAttribute (d, "AssignParameter_3"), "Freq Shift");
        EXPECT_EQ (p->getDrumAttribute (d, "AssignParameter_5"), "Shift Range");
    }
    EXPECT_TRUE (p->getFile().isAChildOf (finder()->getTempFolder()));
    EXPECT_TRUE (p->getFile().getFileName().matchesWildcard ("temp_*.krm_default_preset", false));
    KRMPreset back (&manager, p->getFile(), "KRMProject");
    FakeChunk read;
    back.loadFromOwnFile (&read);
    EXPECT_EQ (read.lastRead, chunk.image);

    // The file count is taken before the repeated requests. The same pointer and an unchanged
    // count together show that nothing was built or written again.
    const auto files = finder()->getTempFolder().getNumberOfChildFiles (juce::File::findFiles, "*");
    EXPECT_EQ (manager.getNewProjectPreset (&chunk), p);
    // An id that is not in the index falls back to the template, so callers get a usable preset
    // and not null.
    EXPECT_EQ (manager.findPresetById ("not indexed", &chunk), p);
    EXPECT_EQ (finder()->getTempFolder().getNumberOfChildFiles (juce::File::findFiles, "*"), files);

    // New presets are copies of the template in the user library.
    auto* saved = manager.saveAsNewPresetWithDefaultName (&chunk);
    ASSERT_NE (saved, nullptr);
    EXPECT_EQ (saved->getName(), "New_Proj");
    // The template is marked Factory, the copy must be User. For the same reason the template
    // itself does not answer to hasUserPresetNamed.
    EXPECT_EQ (saved->getAttribute (kFactUser), kUser);
    EXPECT_EQ (manager.hasUserPresetNamed ("New_Proj*"), true);
    EXPECT_EQ (manager.hasUserPresetNamed ("New Project"), false);
}

TEST_F (PresetManager, DrumEntriesCoverScannedImportedAndDuplicatedPresets)
{
    addLibraryPreset ("Factory", "scanned", "Scanned", "<Instrument0Attributes Drum=\"1\" Generator=\"Sample\"/>");
    KRMPresetManager manager (finder());
    // The drum browser lists the drums of the library, not only those added
    // while this process runs.
    EXPECT_EQ (manager.getDrumEntries().count ({ "scanned", 0 }), 1u);
    // The XML describes drum 0 alone, but a preset has entries for its 16 drums whether or not
    // they carry attributes.
    EXPECT_EQ (manager.getDrumEntries().count ({ "scanned", 15 }), 1u);

    // The copy gets a free name and its entries at once, but no file yet. The rescan at the end
    // therefore drops it.
    auto* copy = manager.duplicatePreset (manager.getIndexedPreset ("scanned"), false, {});
    ASSERT_NE (copy, nullptr);
    EXPECT_EQ (copy->getName(), "Scanned_2");
    EXPECT_EQ (manager.getDrumEntries().count ({ copy->getUniqueId(), 7 }), 1u);

    const auto bytes = presetFileBytes (productXml ("scanned", "Package Kit"), bytesOf ("image"));
    juce::MemoryInputStream in (bytes, false);
    Progress progress;
    auto* imported = manager.importPresetFileNamed ("scanned", "Package Kit", in, (int64_t) bytes.getSize(),
                                                    mLibrary.getChildFile ("User/Imported/Package Kit"), &progress);
    ASSERT_NE (imported, nullptr);
    // The package uses an id that is already in the library, so the import takes the next free
    // one. Name and folder stay as the caller gave them.
    EXPECT_EQ (imported->getUniqueId(), "scanned_2");
    EXPECT_TRUE (mLibrary.getChildFile ("User/Imported/Package Kit/Package Kit.dat").existsAsFile());
    ASSERT_EQ (progress.values.size(), 16);
    // The import fills the range from 0.2 to 0.5 in 16 steps: the first gives 0.2 + 0.3 / 16 =
    // 0.21875, the last 0.5.
    EXPECT_DOUBLE_EQ (progress.values.getFirst(), 0.21875);
    EXPECT_DOUBLE_EQ (progress.values.getLast(), 0.5);
    // Read through a new object, since the imported one could hold the new id in memory while the
    // file still had the old one.
    KRMPreset header (&manager, imported->getFile(), "KRMProject");
    header.readXmlFromFile();
    EXPECT_EQ (header.getUniqueId(), "scanned_2") << "the unique id is written into the file";

    manager.rescanLibrary();
    EXPECT_EQ (manager.getDrumEntries().count ({ "scanned_2", 3 }), 1u);
    EXPECT_EQ (manager.getNumPresets(), 2) << "the duplicate is on disk only once it is saved";
}

TEST_F (PresetManager, ProcessWideInstanceIsMadeOnce)
{
    // Holds only if no other test leaves an instance behind, so a test that creates one must
    // delete it too.
    EXPECT_EQ (KRMPresetManager::getInstance(), nullptr);
    KRMPresetManager::createInstance();
    auto* first = KRMPresetManager::getInstance();
    ASSERT_NE (first, nullptr);
    KRMPresetManager::createInstance();
    EXPECT_EQ (KRMPresetManager::getInstance(), first);
    KRMPresetManager::deleteInstance();
    EXPECT_EQ (KRMPresetManager::getInstance(), nullptr);
    // Deleting when there is no instance does nothing.
    KRMPresetManager::deleteInstance();
}

TEST_F (PresetManager, ImportedFilesGetUniqueIdsAndNamesAndThePreferredPresetIsFound)
{
    addLibraryPreset ("User", "taken", "Taken");
    // The preference file holds an int followed by the preset's id as a string.
    juce::MemoryOutputStream list;
    list.writeInt (0);
    list.writeString ("taken");
    writeBytes (mLibrary.getChildFile ("prefered_preset_0.prefs"), list.getMemoryBlock());
    KRMPresetManager manager (finder());
    EXPECT_EQ (manager.getPreferredPreset (nullptr)->getUniqueId(), "taken");

    const auto folder = manager.getImportFolder ("Package");
    EXPECT_EQ (folder, mLibrary.getChildFile ("User/Package"));
    // Asking for the import folder also creates it.
    EXPECT_TRUE (folder.isDirectory());
    const auto entry = presetFileBytes (productXml ("taken", "Taken"), bytesOf ("image"));
    auto stream = entry;
    stream.append ("NEXT ENTRY", 10);
    juce::MemoryInputStream in (stream, false);
    // The size passed in is that of the entry, not of the stream. It tells the import where to
    // stop, so the bytes after it stay for the next entry.
    auto* imported = manager.importPresetFile ("taken", in, (int64_t) entry.getSize(), folder);
    ASSERT_NE (imported, nullptr);
    EXPECT_EQ (imported->getUniqueId(), "taken_2");
    // Unlike the import with a given name, this one makes the stored name unique as well, and it
    // names the file after the new id.
    EXPECT_EQ (imported->getName(), "Taken_2");
    EXPECT_EQ (imported->getFile(), folder.getChildFile ("taken_2.dat"));
    EXPECT_EQ (in.readEntireStreamAsString(), "NEXT ENTRY") << "exactly the entry's bytes are taken";
    FakeChunk data;
    KRMPreset back (&manager, imported->getFile(), "KRMProject");
    back.loadFromOwnFile (&data);
    EXPECT_EQ (back.getUniqueId(), "taken_2");
    // Writing the new id changes the length of the XML section, and the data section has to come
    // through that unchanged.
    EXPECT_EQ (data.lastRead, bytesOf ("image"));
}
