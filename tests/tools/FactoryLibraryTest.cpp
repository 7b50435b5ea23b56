// The factory library as the generator writes it: the layout on disk, the
// kits read back through the library's own readers, and every drum of every
// kit played through the kernel from the file it was read from.
#include "KitPlayer.h"

#include "platform/Platform.h"
#include "presets/KRMPresetManager.h"
#include "presets/VeltrumFindFolder.h"
#include "presets/VeltrumPreferedPresetManager.h"
#include "tools/factory/FactoryLibrary.h"
#include "tools/factory/FactoryPatterns.h"
#include "tools/factory/KitBuilder.h"

#include <gtest/gtest.h>

#include <cstring>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>

using namespace VELTRUM;
using namespace VELTRUM::test;

namespace
{
const auto& kKits = factory::kFactoryKits;

juce::File kitFile (const juce::File& root, const factory::FactoryKitName& kit)
{
    return root.getChildFile ("Factory").getChildFile (kit.name).getChildFile (juce::String (kit.name) + ".dat");
}

// A kit read back from its file: the preset (attributes) and the data image in a chunk manager.
struct StoredKit
{
    explicit StoredKit (const juce::File& file)
        : prefs (platform::processTempFolder().getNonexistentChildFile ("kit-prefs", ".prefs")),
          handler (0, prefs), chunk (&handler),
          preset (nullptr, file, KRMPresetManager::kPresetType)
    {
        preset.loadFromOwnFile (&chunk);
    }
    ~StoredKit() { prefs.deleteFile(); }

    juce::File prefs;
    KRMParameterHandler handler;
    KRMPresetChunkManager chunk;
    KRMPreset preset;
};

class FactoryLibrary : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        sRoot = platform::processTempFolder().getChildFile ("factory-library");
        platform::removeTreeNoFollow (sRoot);
        juce::String error;
        sInstalled = factory::installFactoryLibrary (sRoot, error);
        sError = error;
        // The library's own path resolution finds the packed samples under this root.
        setenv ("XDG_CONFIG_HOME", sRoot.getSiblingFile ("factory-settings").getFullPathName().toRawUTF8(), 1);
        KRMPresetManager::deleteInstance();
        VeltrumFindFolder::deleteInstance();
        VeltrumFindFolder::getInstance()->setLibraryFolder (sRoot.getFullPathName());
        KRMPresetManager::setErrorBox ([] (const juce::String& title, const juce::String& text) {
            ADD_FAILURE() << "error box: " << title << ": " << text;
        });
        KRMPresetManager::createInstance();
    }
    static void TearDownTestSuite()
    {
        sStored.clear();
        KRMPresetManager::deleteInstance();
        KRMPresetManager::setErrorBox (nullptr);
        VeltrumFindFolder::deleteInstance();
        platform::removeTreeNoFollow (sRoot);
        platform::removeTreeNoFollow (sRoot.getSiblingFile ("factory-settings"));
    }

    // A kit loaded into a kernel, its samples too.
    static void loadKit (KitPlayer& player, const factory::FactoryKitName& kit, int settleBlocks = 0)
    {
        auto& s = stored (kit);
        player.load (s.chunk, s.preset);
        player.loadSamples (s.preset, [&s] (int drum, int slot) {
            return KRMPresetManager::getInstance()->getSampleFilePath (s.preset, drum, slot);
        }, settleBlocks);
    }

    void SetUp() override { ASSERT_TRUE (sInstalled) << sError; }

    static StoredKit& stored (const factory::FactoryKitName& kit)
    {
        auto& slot = sStored[kit.id];
        if (slot == nullptr)
            slot = std::make_unique<StoredKit> (kitFile (sRoot, kit));
        return *slot;
    }

    static juce::File sRoot;
    static bool sInstalled;
    static juce::String sError;
    static std::map<juce::String, std::unique_ptr<StoredKit>> sStored;
};
juce::File FactoryLibrary::sRoot;
bool FactoryLibrary::sInstalled = false;
juce::String FactoryLibrary::sError;
std::map<juce::String, std::unique_ptr<StoredKit>> FactoryLibrary::sStored;
} // namespace

TEST_F (FactoryLibrary, EveryKitLiesInItsOwnFolderUnderFactory)
{
    for (const auto& kit : kKits)
        EXPECT_TRUE (kitFile (sRoot, kit).existsAsFile()) << kit.name;
    EXPECT_FALSE (sRoot.getChildFile (".factory-staging").exists());
}

TEST_F (FactoryLibrary, EveryKitReadsBackAsAFactoryProductPresetWithSixteenNamedDrums)
{
    for (const auto& kit : kKits)
    {
        auto& s = stored (kit);
        EXPECT_TRUE (s.preset.getLastProblem().isEmpty()) << kit.name << ": " << s.preset.getLastProblem();
        EXPECT_TRUE (s.chunk.getLastError().isEmpty()) << kit.name << ": " << s.chunk.getLastError();
        EXPECT_EQ (s.preset.getUniqueId(), kit.id);
        EXPECT_EQ (s.preset.getName(), kit.name);
        EXPECT_TRUE (s.preset.isProductPreset());
        EXPECT_FALSE (s.preset.isUserPreset());
        // Style and characteristics come from the library's fixed value lists.
        const auto registry = KRMPresetManager::makeProductRegistry();
        for (const char* attribute : { "Style", "Characteristics" })
        {
            juce::StringArray values, allowed;
            s.preset.getAttributeValues (attribute, values);
            registry.getValueList (attribute, allowed);
            EXPECT_FALSE (values.isEmpty()) << kit.name << " " << attribute;
            for (const auto& v : values)
                EXPECT_TRUE (allowed.contains (v)) << kit.name << " " << attribute << " " << v;
        }
        for (int d = 0; d < 16; ++d)
        {
            EXPECT_TRUE (s.preset.getDrumAttribute (d, "Drum_name").isNotEmpty()) << kit.name << " drum " << d;
            const int kind = s.preset.getDrumAttribute (d, "Drum").getIntValue();
            EXPECT_TRUE (kind >= 1 && kind <= 17) << kit.name << " drum " << d;
            EXPECT_TRUE (s.preset.getDrumAttribute (d, "Generator").isNotEmpty());
        }
    }
}

TEST_F (FactoryLibrary, ThePreferredListNamesTheAnalogKit)
{
    VeltrumPreferedPresetManager list (sRoot.getChildFile ("prefered_preset_0.prefs"));
    EXPECT_EQ (list.getPreferredPresetId (0), factory::kAnalogKit.id);
    EXPECT_EQ (list.getPreferredPresetId (1), "");
}

TEST_F (FactoryLibrary, EveryKitCarriesTheGroovesInBankAAndASongChain)
{
    for (const auto& kit : kKits)
    {
        auto& store = stored (kit).chunk.getPatternStore();
        for (int p = 0; p < factory::factoryGrooveCount(); ++p)
            EXPECT_FALSE (store.isPatternEmpty (0, (uint8_t) p)) << kit.name << " A" << p + 1;
        EXPECT_TRUE (store.isPatternEmpty (1, 0));
        // The first groove: the kick on every beat.
        for (int s : { 0, 4, 8, 12 })
            EXPECT_GT (store.getStepOn (0, 0, (uint8_t) s, factory::kRoleKick), 0) << kit.name;
        EXPECT_GE (store.getSongLength(), 4);
        EXPECT_LT (store.getSongEntry (0), factory::factoryGrooveCount());
    }
}

TEST_F (FactoryLibrary, InstallingAgainReplacesOnlyTheFactoryFolder)
{
    const auto root = platform::processTempFolder().getChildFile ("factory-reinstall");
    platform::removeTreeNoFollow (root);
    const auto userPreset = root.getChildFile ("User").getChildFile ("Mine").getChildFile ("Mine.dat");
    const auto stale = root.getChildFile ("Factory").getChildFile ("Old Kit").getChildFile ("Old Kit.dat");
    const auto loose = root.getChildFile ("notes.txt");
    ASSERT_TRUE (userPreset.getParentDirectory().createDirectory());
    ASSERT_TRUE (stale.getParentDirectory().createDirectory());
    ASSERT_TRUE (userPreset.replaceWithText ("user"));
    ASSERT_TRUE (stale.replaceWithText ("stale"));
    ASSERT_TRUE (loose.replaceWithText ("notes"));

    juce::String error;
    ASSERT_TRUE (factory::installFactoryLibrary (root, error)) << error;
    EXPECT_EQ (userPreset.loadFileAsString(), "user");
    EXPECT_EQ (loose.loadFileAsString(), "notes");
    EXPECT_FALSE (stale.exists());
    EXPECT_TRUE (kitFile (root, factory::kAnalogKit).existsAsFile());
    platform::removeTreeNoFollow (root);
}

TEST_F (FactoryLibrary, APreferredListThatNamesAUserPresetIsKept)
{
    const auto root = platform::processTempFolder().getChildFile ("factory-own-list");
    platform::removeTreeNoFollow (root);
    ASSERT_TRUE (root.createDirectory());
    const auto bytes = factory::preferredListBytes ("U_12345");
    ASSERT_TRUE (root.getChildFile ("prefered_preset_0.prefs").replaceWithData (bytes.getData(), bytes.getSize()));
    juce::String error;
    ASSERT_TRUE (factory::installFactoryLibrary (root, error)) << error;
    VeltrumPreferedPresetManager list (root.getChildFile ("prefered_preset_0.prefs"));
    EXPECT_EQ (list.getPreferredPresetId (0), "U_12345");
    platform::removeTreeNoFollow (root);
}

//==============================================================================
// Playing the kits.
class FactoryKitSound : public FactoryLibrary, public ::testing::WithParamInterface<int>
{
};

TEST_P (FactoryKitSound, EveryDrumSoundsFiniteAudibleAndBelowFullScale)
{
    const auto& kit = kKits[GetParam()];
    KitPlayer player;
    ASSERT_TRUE (player.ready());
    loadKit (player, kit);
    EXPECT_LT (player.record (50).peak(), 1e-6f) << "silent before any hit";
    for (int d = 0; d < 16; ++d)
    {
        const auto r = player.hit (d, 110, 700);
        player.release (d);
        player.record (2500); // let the tail and the returns die away
        const auto name = stored (kit).preset.getDrumAttribute (d, "Drum_name");
        EXPECT_TRUE (r.finite()) << kit.name << " " << name;
        EXPECT_GT (r.peak(), 0.02f) << kit.name << " " << name << " is too quiet";
        EXPECT_LT (r.peak(), 0.9f) << kit.name << " " << name << " is too loud";
        std::printf ("%-20s %-14s peak %.3f decay %6.0f ms low %.2f zc %6.0f\n", kit.name, name.toRawUTF8(),
                     r.peak(), r.decayMs(), r.lowShare (0, 100), r.crossingsPerSecond (0, 50));
    }
}


// The hats send nothing to the returns, so the main pair is the hats alone.
TEST_P (FactoryKitSound, TheClosedHatCutsTheOpenHat)
{
    const auto& kit = kKits[GetParam()];
    KitPlayer player;
    ASSERT_TRUE (player.ready());
    loadKit (player, kit);
    const auto open = player.hit (factory::kRoleOpenHat, 110, 300);
    player.record (2000);
    EXPECT_GT (open.rms (150, 300), 0.0) << kit.name << ": the open hat rings on alone";

    player.hit (factory::kRoleOpenHat, 110, 100);
    player.hit (factory::kRoleClosedHat, 110, 0);
    const auto choked = player.record (200);
    EXPECT_LT (choked.rms (100, 200), 0.1 * open.rms (200, 300)) << kit.name << ": the closed hat did not cut the open hat";
}

TEST_F (FactoryLibrary, TheAnalogDrumsHaveTheirCharacter)
{
    KitPlayer player;
    ASSERT_TRUE (player.ready());
    loadKit (player, factory::kAnalogKit);
    std::map<int, Recording> r;
    for (int role : { factory::kRoleKick, factory::kRoleClosedHat, factory::kRoleOpenHat, factory::kRoleCrash })
    {
        r[role] = player.hit (role, 110, 3500);
        player.record (1500);
    }
    // The kick is low and decays.
    EXPECT_GT (r[factory::kRoleKick].lowShare (20, 200), 0.5);
    EXPECT_LT (r[factory::kRoleKick].rms (600, 700), 0.1 * r[factory::kRoleKick].rms (0, 100));
    // Hats are bright and short; the open hat is longer, the crash longer still.
    EXPECT_GT (r[factory::kRoleClosedHat].crossingsPerSecond (0, 40), 4000.0);
    EXPECT_LT (r[factory::kRoleClosedHat].lowShare (0, 50), 0.05);
    EXPECT_LT (r[factory::kRoleClosedHat].decayMs(), 150.0);
    EXPECT_GT (r[factory::kRoleOpenHat].decayMs(), 2.0 * r[factory::kRoleClosedHat].decayMs());
    EXPECT_GT (r[factory::kRoleCrash].decayMs(), 1.5 * r[factory::kRoleOpenHat].decayMs());
}

TEST_F (FactoryLibrary, TheSampleKitPacksThreeVelocityLayersPerDrumInItsFolder)
{
    const auto folder = kitFile (sRoot, factory::kSampleKit).getParentDirectory();
    auto& kit = stored (factory::kSampleKit);
    for (int d = 0; d < 16; ++d)
        for (int layer = 0; layer < 3; ++layer)
        {
            const juce::File file (KRMPresetManager::getInstance()->getSampleFilePath (kit.preset, d, layer));
            EXPECT_TRUE (file.existsAsFile()) << "drum " << d << " layer " << layer;
            EXPECT_EQ (file.getParentDirectory().getFileName(), "Layer" + juce::String (layer + 1));
            EXPECT_EQ (file.getParentDirectory().getParentDirectory().getFileName(), "Drum" + juce::String (d + 1));
            EXPECT_TRUE (file.isAChildOf (folder.getChildFile ("Audio")));
        }
}

// Sample playback is as repeatable as synthesis: the sample kit, loaded into
// three fresh kernels and played drum by drum from the same point, gives the
// same bytes each time (given a fixed seed, as every render that must repeat
// is given one).
TEST_F (FactoryLibrary, TheSampleKitRendersTheSameBytesInEveryFreshKernel)
{
    // Longer than any load takes, the wait's own cap included.
    constexpr int kSettle = 6000;
    platform::setFixedSeed (20261227u);
    struct Unfix { ~Unfix() { platform::clearFixedSeed(); } } unfix;
    std::vector<std::vector<float>> runs;
    for (int run = 0; run < 3; ++run)
    {
        KitPlayer player;
        ASSERT_TRUE (player.ready());
        loadKit (player, factory::kSampleKit, kSettle);
        ASSERT_EQ (player.loadBlocks, kSettle) << "the loads outlasted the settling time";
        std::vector<float> all;
        for (int d = 0; d < KRMPreset::kNumDrums; ++d)
        {
            const auto r = player.hit (d, 100, 250);
            EXPECT_GT (r.peak(), 0.01f) << "drum " << d << " is not heard";
            ASSERT_TRUE (r.finite());
            all.insert (all.end(), r.samples.begin(), r.samples.end());
        }
        runs.push_back (std::move (all));
    }
    for (int run = 1; run < 3; ++run)
    {
        ASSERT_EQ (runs[(size_t) run].size(), runs[0].size());
        EXPECT_EQ (0, std::memcmp (runs[(size_t) run].data(), runs[0].data(), runs[0].size() * sizeof (float))) << "run " << run;
    }
}

TEST_F (FactoryLibrary, ASofterHitOfASampleDrumIsQuieterAndDarker)
{
    KitPlayer player;
    ASSERT_TRUE (player.ready());
    loadKit (player, factory::kSampleKit);
    const auto soft = player.hit (factory::kRoleSnare, 30, 300);
    player.record (1500);
    const auto hard = player.hit (factory::kRoleSnare, 127, 300);
    player.record (1500);
    EXPECT_GT (soft.peak(), 0.005f);
    EXPECT_LT (soft.peak(), 0.7f * hard.peak());
    EXPECT_LT (soft.crossingsPerSecond (0, 100), hard.crossingsPerSecond (0, 100));
}


TEST_P (FactoryKitSound, AFullHitOfKickSnareClapHatAndCrashAtOnceStaysBelowFullScale)
{
    const auto& kit = kKits[GetParam()];
    KitPlayer player;
    ASSERT_TRUE (player.ready());
    loadKit (player, kit);
    for (int role : { factory::kRoleKick, factory::kRoleSnare, factory::kRoleClap, factory::kRoleOpenHat })
        player.hit (role, 127, 0);
    const auto r = player.hit (factory::kRoleCrash, 127, 1000);
    std::printf ("%-20s all at once: peak %.3f\n", kit.name, r.peak());
    EXPECT_LT (r.peak(), 0.9f) << kit.name;
    EXPECT_GT (r.peak(), 0.2f) << kit.name;
}

TEST_F (FactoryLibrary, ALibraryRootThatIsAFileIsRefusedWithAReason)
{
    const auto root = platform::processTempFolder().getChildFile ("factory-root-file");
    ASSERT_TRUE (root.replaceWithText ("not a folder"));
    juce::String error;
    EXPECT_FALSE (factory::installFactoryLibrary (root, error));
    EXPECT_TRUE (error.isNotEmpty());
    EXPECT_EQ (root.loadFileAsString(), "not a folder");
    root.deleteFile();
}


TEST_F (FactoryLibrary, ThePresetManagerIndexesTheKitsAndOffersTheAnalogKitAtStartUp)
{
    auto* manager = KRMPresetManager::getInstance();
    ASSERT_NE (manager, nullptr);
    manager->updateIndexIfNeeded();
    PresetIdSet factoryIds;
    manager->findPresetIds ("Fact_User", "Factory", factoryIds);
    for (const auto& kit : kKits)
        EXPECT_EQ (factoryIds.count (kit.id), 1u) << kit.name;
    auto* preferred = manager->getPreferredPreset (nullptr);
    ASSERT_NE (preferred, nullptr);
    EXPECT_EQ (preferred->getUniqueId(), factory::kAnalogKit.id);
    EXPECT_EQ (preferred->getName(), factory::kAnalogKit.name);
}


TEST (FactoryLibraryRoot, IsTheStoredLibraryPathElseTheDefaultRootInTheSettingsFolder)
{
    const char* set = std::getenv ("XDG_CONFIG_HOME");
    const juce::String before = set != nullptr ? set : "";
    const bool wasSet = set != nullptr;
    const auto home = platform::processTempFolder().getChildFile ("factory-root-setting");
    platform::removeTreeNoFollow (home);
    setenv ("XDG_CONFIG_HOME", home.getFullPathName().toRawUTF8(), 1);

    EXPECT_EQ (factory::defaultLibraryRoot(), platform::makerSettingsFolder().getChildFile ("Kelvo Ostrovan Library"));
    const auto chosen = home.getChildFile ("My Drums");
    juce::String error;
    ASSERT_TRUE (platform::writeLibPath (chosen.getFullPathName(), error)) << error;
    EXPECT_EQ (factory::defaultLibraryRoot(), chosen);

    if (wasSet)
        setenv ("XDG_CONFIG_HOME", before.toRawUTF8(), 1);
    else
        unsetenv ("XDG_CONFIG_HOME");
    platform::removeTreeNoFollow (home);
}

TEST_F (FactoryLibrary, TheAnalogKitsReturnsAreInUse)
{
    // The clap sends to the plate on return 1: its tail outlasts its own decay.
    KitPlayer player;
    ASSERT_TRUE (player.ready());
    loadKit (player, factory::kAnalogKit);
    const auto clap = player.hit (factory::kRoleClap, 110, 1200);
    EXPECT_GT (clap.rms (400, 600), 0.01 * clap.rms (0, 100));
    EXPECT_GT (clap.rms (800, 1000), 0.0);
    // The zap sends to the echo on return 2.
    player.record (3000);
    const auto zap = player.hit (factory::kRolePerc3, 110, 1000);
    EXPECT_GT (zap.rms (500, 700), 0.001 * zap.rms (0, 100));
}

INSTANTIATE_TEST_SUITE_P (AllKits, FactoryKitSound, ::testing::Range (0, (int) std::size (factory::kFactoryKits)));

TEST_F (FactoryLibrary, EveryKitsStoredValuesAgreeWithItsBlocks)
{
    for (const auto& kit : kKits)
    {
        auto& s = stored (kit);
        const auto ids = valuesAgainstTheirBlocks (s.chunk, s.handler);
        EXPECT_TRUE (ids.empty()) << kit.name << ": " << ids.size() << " values disagree: " << listed (ids);
        // The master filter stays as the kits leave it: open and in the signal path.
        EXPECT_GT (s.handler.getParameter (KRMParameterIds::kMasterFilterCutoff), 0.99f) << kit.name;
        EXPECT_LT (s.handler.getParameter (KRMParameterIds::kMasterFilterBypass), 0.5f) << kit.name;
    }
}

TEST_F (FactoryLibrary, AStagingFolderLeftByACrashedRunIsNotPartOfTheLibrary)
{
    // A run that died before its swap leaves full copies of the kits behind.
    const auto staging = sRoot.getChildFile (".factory-staging");
    ASSERT_TRUE (sRoot.getChildFile ("Factory").copyDirectoryTo (staging.getChildFile ("Factory")));
    ASSERT_TRUE (kitFile (staging, factory::kAnalogKit).existsAsFile());
    auto* manager = KRMPresetManager::getInstance();
    ASSERT_NE (manager, nullptr);
    manager->scanLibrary();
    EXPECT_EQ (manager->getNumPresets(), (int) std::size (kKits)) << "only the kits of the Factory folder";
    for (const auto& problem : manager->getScanProblems())
        ADD_FAILURE() << problem;
    platform::removeTreeNoFollow (staging);
}

TEST_F (FactoryLibrary, TheAnalogKitsSecondReturnEchoesOnTheBeat)
{
    // The cowbell sends only to return 2. At the kit's 120 bpm its own short
    // ring is over by 350 ms; the echo comes back a quarter note (500 ms)
    // after the hit, and each repeat is quieter than the one before.
    KitPlayer player;
    ASSERT_TRUE (player.ready());
    loadKit (player, factory::kAnalogKit);
    player.record (3000); // the returns' levels settle after the load
    const auto bell = player.hit (factory::kRoleCowbell, 110, 2500);
    const double dry = bell.rms (0, 100);
    ASSERT_GT (dry, 0.01);
    EXPECT_LT (bell.rms (350, 450), 1.0e-3 * dry) << "the dry hit has ended";
    const double first = bell.rms (500, 600), second = bell.rms (1000, 1100), third = bell.rms (1500, 1600);
    EXPECT_GT (first, 0.2 * dry) << "the echo is clearly heard";
    EXPECT_LT (first, dry) << "and quieter than the hit";
    EXPECT_LT (bell.rms (850, 950), 1.0e-3 * first) << "the repeats are distinct";
    EXPECT_GT (second, 0.05 * first);
    EXPECT_LT (second, 0.5 * first);
    EXPECT_LT (third, 0.5 * second);
    EXPECT_TRUE (bell.finite());
}

TEST_F (FactoryLibrary, ThePhysicalDrumsThatRingStrikeAtOnce)
{
    // The ringing bodies (toms, bell, ride, bar, pluck, tine) are at their
    // loudest within a few milliseconds of the hit: no swell before the tone.
    KitPlayer player;
    ASSERT_TRUE (player.ready());
    loadKit (player, factory::kPhysicalKit);
    for (int role : { factory::kRoleLowTom, factory::kRoleMidTom, factory::kRoleHighTom, factory::kRoleCowbell,
                      factory::kRoleRide, factory::kRolePerc1, factory::kRolePerc2, factory::kRolePerc3 })
    {
        const auto r = player.hit (role, 110, 400);
        player.record (2500);
        double loudest = 0.0, at = 0.0;
        for (double t = 0.0; t < 200.0; t += 2.0)
            if (r.rms (t, t + 2.0) > loudest)
            {
                loudest = r.rms (t, t + 2.0);
                at = t;
            }
        EXPECT_GT (loudest, 1.0e-3) << "drum " << role;
        EXPECT_LT (at, 12.0) << "drum " << role << " peaks late";
        EXPECT_GT (r.rms (0, 10), 0.3 * loudest) << "drum " << role << " swells in";
    }
}

// Velocity scales every drum: a ghost note at 40 is clearly heard, and each
// harder hit is audibly louder than the one before, up to a full hit. The
// keyboard's velocity output is bipolar, so a patch that takes it without its
// offset silences everything below 64; and the drum's own stage after its
// voices saturates, so a voice that reaches it far above full scale peaks at
// the same level whatever the velocity.
TEST_P (FactoryKitSound, VelocityScalesEveryDrumFromGhostNoteToFullHit)
{
    const auto& kit = kKits[GetParam()];
    KitPlayer player;
    ASSERT_TRUE (player.ready());
    loadKit (player, kit);
    const int velocities[] = { 20, 40, 70, 100, 127 };
    // The curve gives +3.8 dB from 100 to 127; half of that is left after the
    // slight rounding of a full hit's peaks.
    const float louderDb = 1.5f;
    for (int role = 0; role < KRMPreset::kNumDrums; ++role)
    {
        float peaks[std::size (velocities)] = {};
        for (size_t i = 0; i < std::size (velocities); ++i)
        {
            const auto r = player.hit (role, velocities[i], 400);
            player.release (role);
            player.record (2500);
            peaks[i] = r.peak();
            EXPECT_TRUE (r.finite());
        }
        const auto name = stored (kit).preset.getDrumAttribute (role, "Drum_name");
        std::printf ("%-20s %-14s", kit.name, name.toRawUTF8());
        for (size_t i = 0; i < std::size (velocities); ++i)
            std::printf (" %d: %.1f dB", velocities[i], juce::Decibels::gainToDecibels (peaks[i], -200.0f));
        std::printf ("\n");
        for (size_t i = 1; i < std::size (velocities); ++i)
            EXPECT_GT (juce::Decibels::gainToDecibels (peaks[i] / peaks[i - 1], -200.0f), louderDb)
                << kit.name << " " << name << ": velocity " << velocities[i] << " is no louder than " << velocities[i - 1];
        EXPECT_GT (juce::Decibels::gainToDecibels (peaks[1]), -45.0f) << kit.name << " " << name << ": the ghost note";
        // A ghost note sits well below a full hit, as on an acoustic drum.
        EXPECT_LT (peaks[1], 0.35f * peaks[4]) << kit.name << " " << name;
    }
}

// A sample drum's file holds its whole decay: the sound has died away by
// itself before the file closes, so no tail is cut off.
TEST_F (FactoryLibrary, EverySampleFileDecaysBeforeItEnds)
{
    auto& kit = stored (factory::kSampleKit);
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    for (int d = 0; d < 16; ++d)
        for (int layer = 0; layer < 3; ++layer)
        {
            const juce::File file (KRMPresetManager::getInstance()->getSampleFilePath (kit.preset, d, layer));
            std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
            ASSERT_NE (reader, nullptr) << file.getFullPathName();
            juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
            ASSERT_TRUE (reader->read (&audio, 0, audio.getNumSamples(), 0, true, true));
            const int n = audio.getNumSamples();
            const int window = (int) (0.02 * reader->sampleRate);
            ASSERT_GT (n, 4 * window);
            const float peak = audio.getMagnitude (0, n);
            ASSERT_GT (peak, 0.05f) << file.getFileName();
            auto dbBelowPeak = [&] (int start) {
                return juce::Decibels::gainToDecibels (audio.getRMSLevel (0, start, window) / peak, -200.0f);
            };
            EXPECT_LT (dbBelowPeak (n - window), -50.0f) << file.getFileName() << ": its last 20 ms";
            // Before the file's last tenth, where its end is shaped, the decay alone has gone this far.
            EXPECT_LT (dbBelowPeak ((int) (0.9 * n) - window), -45.0f) << file.getFileName() << ": cut off while sounding";
        }
}

// Each physical drum plays its part in a kit: a kick whose fundamental
// carries it and stops soon, a snare and a clap with nothing in the sub-bass,
// toms that rise from floor to small, cymbals that ring on.
TEST_F (FactoryLibrary, ThePhysicalDrumsPlayTheirRoles)
{
    KitPlayer player;
    ASSERT_TRUE (player.ready());
    loadKit (player, factory::kPhysicalKit);
    auto hit = [&player] (int role) {
        auto r = player.hit (role, 100, 4000);
        player.release (role);
        player.record (1500);
        return r;
    };

    const auto kick = hit (factory::kRoleKick);
    const double kickHertz = kick.strongestHertz (30.0, 400.0, 0.0, 150.0);
    EXPECT_NEAR (kickHertz, 52.0, 8.0) << "the kick's strongest partial is its fundamental";
    EXPECT_GT (kick.magnitudeAt (kickHertz, 0.0, 150.0), 2.0 * kick.magnitudeAt (2.0 * kickHertz, 0.0, 150.0))
        << "the second harmonic is well below the fundamental";
    EXPECT_LT (kick.decayMs(), 500.0);
    std::printf ("kick %.0f Hz, 2nd harmonic %.1f dB, decay %.0f ms\n", kickHertz,
                 juce::Decibels::gainToDecibels (kick.magnitudeAt (2.0 * kickHertz, 0.0, 150.0)
                                                 / kick.magnitudeAt (kickHertz, 0.0, 150.0)),
                 kick.decayMs());

    for (int role : { factory::kRoleSnare, factory::kRoleClap })
    {
        const auto r = hit (role);
        std::printf ("drum %d: below 40 Hz %.3f\n", role, r.lowShare (0.0, 150.0, 40.0));
        EXPECT_LT (r.lowShare (0.0, 150.0, 40.0), 0.05) << "drum " << role << " carries sub-bass";
        EXPECT_GT (r.peak(), 0.02f);
    }

    double below = 0.0;
    for (int role : { factory::kRoleLowTom, factory::kRoleMidTom, factory::kRoleHighTom })
    {
        const double hertz = hit (role).strongestHertz (40.0, 1000.0, 0.0, 150.0);
        std::printf ("tom %d: %.0f Hz\n", role, hertz);
        EXPECT_GT (hertz, below * 1.15) << "drum " << role << " is not above the tom below it";
        below = hertz;
    }

    // The ride rings for a second or more, the crash for longer (a struck
    // string alone gave a 0.2 s tick).
    const struct { int role; double ms; } cymbals[] = { { factory::kRoleRide, 1000.0 }, { factory::kRoleCrash, 1500.0 } };
    for (const auto& c : cymbals)
    {
        const auto r = hit (c.role);
        std::printf ("cymbal %d: -40 dB after %.0f ms\n", c.role, r.decayMs());
        EXPECT_GE (r.decayMs(), c.ms) << "drum " << c.role << " stops short";
    }
}

// Changing kits keeps the balance of a groove: the drums that play the same
// part peak within 3 dB of each other from kit to kit.
TEST_F (FactoryLibrary, DrumsOfOneRolePeakAlikeAcrossTheKits)
{
    const int roles[] = { factory::kRoleKick, factory::kRoleSnare, factory::kRoleClosedHat, factory::kRoleOpenHat,
                          factory::kRoleClap, factory::kRoleLowTom, factory::kRoleMidTom, factory::kRoleHighTom,
                          factory::kRoleRide, factory::kRoleCrash };
    std::map<int, std::vector<float>> peaks;
    for (const auto& kit : kKits)
    {
        KitPlayer player;
        ASSERT_TRUE (player.ready());
        loadKit (player, kit);
        for (int role : roles)
        {
            peaks[role].push_back (player.hit (role, 110, 700).peak());
            player.release (role);
            player.record (2500);
        }
    }
    for (int role : roles)
    {
        const auto& p = peaks[role];
        const float low = *std::min_element (p.begin(), p.end()), high = *std::max_element (p.begin(), p.end());
        ASSERT_GT (low, 0.0f) << "drum " << role;
        EXPECT_LT (juce::Decibels::gainToDecibels (high / low), 3.0f)
            << "drum " << role << ": " << p[0] << " / " << p[1] << " / " << p[2];
    }
}
