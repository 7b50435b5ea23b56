// Every factory kit, with its samples and an author image, exported as a
// project package from the factory library and imported into an empty one:
// the same preset (attributes, drums, data image), the same sample and image
// files byte for byte, and every drum plays as it did before.
#include "KitPlayer.h"

#include "platform/Platform.h"
#include "presets/KRMPresetFilterManager.h"
#include "presets/KRMPresetManager.h"
#include "presets/VeltrumFindFolder.h"
#include "tools/factory/FactoryLibrary.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <cstdlib>
#include <map>

using namespace VELTRUM;
using namespace VELTRUM::test;

namespace
{
// A file that is missing gives an empty block, not a failure, so a lost sample or image shows up
// later as a mismatch with the bytes expected.
juce::MemoryBlock contentOf (const juce::File& file)
{
    juce::MemoryBlock b;
    file.loadFileAsData (b);
    return b;
}

// Drawn and encoded in memory, so the test needs no picture file of its own. The same block is
// written beside each kit and later compared with the imported copy.
juce::MemoryBlock authorImage()
{
    juce::Image image (juce::Image::ARGB, 16, 9, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colours::darkslategrey);
    g.setColour (juce::Colours::gold);
    g.fillEllipse (4.0f, 1.0f, 7.0f, 7.0f);
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    return out.getMemoryBlock();
}

// A kit read from its file into a data image of its own.
struct Kit
{
    // The members are built in the order they are declared: the handler takes the settings file,
    // the chunk takes the handler's address, and the preset is then loaded into the chunk. Moving
    // a declaration would hand one of them something not yet constructed.
    explicit Kit (const juce::File& file)
        : prefs (platform::processTempFolder().getNonexistentChildFile ("package-prefs", ".prefs")), handler (0, prefs),
          chunk (&handler), preset (KRMPresetManager::getInstance(), file, KRMPresetManager::kPresetType)
    {
        preset.loadFromOwnFile (&chunk);
    }
    ~Kit() { prefs.deleteFile(); }

    juce::MemoryBlock dataImage()
    {
        juce::MemoryOutputStream out;
        chunk.writePresetData (out);
        return out.getMemoryBlock();
    }

    juce::File prefs;
    KRMParameterHandler handler;
    KRMPresetChunkManager chunk;
    KRMPreset preset;
};

// Every drum of the kit hit once and let ring, through a kernel of its own.
std::vector<Recording> playEveryDrum (Kit& kit)
{
    // The kernel renders while its loader reads the samples: as many blocks
    // as the loader needs on a loaded machine, unless a fixed number longer
    // than any load is rendered, so that two players start their hits alike.
    constexpr int kSettle = 6000;
    KitPlayer player;
    EXPECT_TRUE (player.ready());
    player.load (kit.chunk, kit.preset);
    player.loadSamples (kit.preset, [&kit] (int drum, int slot) {
        return KRMPresetManager::getInstance()->getSampleFilePath (kit.preset, drum, slot);
    }, kSettle);
    // The two players can be compared sample by sample only if both start their hits after the
    // same number of blocks, so a load that runs on past the settling time is reported here.
    EXPECT_EQ (player.loadBlocks, kSettle) << "the loads outlasted the settling time";
    std::vector<Recording> hits;
    for (int d = 0; d < KRMPreset::kNumDrums; ++d)
    {
        hits.push_back (player.hit (d, 110, 250));
        player.release (d);
        // The sound after the release is rendered but not kept. It moves the kernel on before the
        // next drum is hit, by the same amount in both players.
        player.record (1500);
    }
    return hits;
}

// What the original kit is compared against.
struct Original
{
    juce::String id, name;
    juce::StringPairArray attributes;
    std::array<juce::StringPairArray, KRMPreset::kNumDrums> drums;
    // The key is the drum and its slot, both counted from 0. Only files found in the original
    // library get an entry, so a slot without one is not compared.
    std::map<std::pair<int, int>, juce::MemoryBlock> samples;
    // The image and the recordings are plain copies, which stay valid after the factory library's
    // manager has been deleted.
    juce::MemoryBlock data;
    std::vector<Recording> hits;
};

// Values are joined under their name with a bar before each: one value "a" becomes "|a", and a
// second value "b" under the same name makes it "|a|b", so neither hides the other. With skipHalf
// the factory or user mark is left out, because importing changes it.
juce::StringPairArray attributesOf (const PresetAttributeMap& map, bool skipHalf)
{
    juce::StringPairArray pairs;
    for (const auto& [name, value] : map)
        if (! (skipHalf && name == krmattr::kFactUser))
            pairs.set (name, pairs.getValue (name, {}) + "|" + value);
    return pairs;
}

// Sample paths are asked of the current manager, so this has to run while the library the kit came
// from is still the one in use.
Original describe (Kit& kit)
{
    Original o;
    o.id = kit.preset.getUniqueId();
    o.name = kit.preset.getName();
    o.attributes = attributesOf (kit.preset.getAttributes(), true);
    for (int d = 0; d < KRMPreset::kNumDrums; ++d)
    {
        o.drums[(size_t) d] = attributesOf (kit.preset.getDrumAttributes (d), false);
        for (int slot = 0; slot < krmattr::kNumSlots; ++slot)
        {
            const juce::File file (KRMPresetManager::getInstance()->getSampleFilePath (kit.preset, d, slot));
            // The generator is checked as well as the file, so a path left on a drum that is not a
            // Sample drum is not counted as one of the kit's samples.
            if (kit.preset.getDrumAttribute (d, krmattr::kGenerator) == krmattr::kSample && file.existsAsFile())
                o.samples[{ d, slot }] = contentOf (file);
        }
    }
    o.data = kit.dataImage();
    o.hits = playEveryDrum (kit);
    return o;
}

class PackageRoundTrip : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mHome = platform::processTempFolder().getChildFile ("package-round-trip");
        platform::removeTreeNoFollow (mHome);
        // The settings folder is moved before the singletons are dropped and made again, so that
        // the new ones start from this test's settings and not the user's.
        setenv ("XDG_CONFIG_HOME", mHome.getChildFile ("settings").getFullPathName().toRawUTF8(), 1);
        juce::String error;
        ASSERT_TRUE (factory::installFactoryLibrary (mHome.getChildFile ("factory"), error)) << error;
        KRMPresetManager::deleteInstance();
        VeltrumFindFolder::deleteInstance();
        useLibrary ("factory");
    }
    void TearDown() override
    {
        KRMPresetManager::deleteInstance();
        VeltrumFindFolder::deleteInstance();
        platform::removeTreeNoFollow (mHome);
    }

    // The old manager goes first, then the folder changes, then a new manager is created for it.
    // Pointers to the old manager or its presets are dead afterwards, so a Kit must not outlive
    // the library it was built in.
    void useLibrary (const char* name)
    {
        KRMPresetManager::deleteInstance();
        mHome.getChildFile (name).createDirectory();
        ASSERT_TRUE (VeltrumFindFolder::getInstance()->setLibraryFolder (mHome.getChildFile (name).getFullPathName()));
        KRMPresetManager::createInstance();
    }

    juce::File mHome;
};
} // namespace

TEST_F (PackageRoundTrip, EveryFactoryKitComesBackTheSameInAnEmptyLibrary)
{
    const auto image = authorImage();
    // The packages lie beside the two libraries, not inside either, so the empty library starts
    // without them.
    const auto packages = mHome.getChildFile ("packages");
    ASSERT_TRUE (packages.createDirectory().wasOk());
    std::map<juce::String, Original> originals;
    bool anySample = false;

    for (const auto& name : factory::kFactoryKits)
    {
        SCOPED_TRACE (name.name);
        const auto file = mHome.getChildFile ("factory/Factory").getChildFile (name.name).getChildFile (juce::String (name.name) + ".dat");
        // The author image lies beside the kit's file and is named by the kit.
        ASSERT_TRUE (file.getSiblingFile ("author.png").replaceWithData (image.getData(), image.getSize()));
        Kit kit (file);
        kit.preset.setAttribute (krmattr::kAuthorImage, "author.png", false);
        ASSERT_TRUE (kit.preset.getLastProblem().isEmpty()) << kit.preset.getLastProblem();
        auto& o = originals[name.id] = describe (kit);
        // Without a single sample the byte comparison further down would loop over nothing and
        // pass, so at least one kit has to bring some.
        anySample = anySample || ! o.samples.empty();
        // Two silent recordings would match each other, so each original drum must be heard before
        // its sound is worth comparing.
        for (size_t d = 0; d < o.hits.size(); ++d)
            EXPECT_GT (o.hits[d].peak(), 0.02f) << "drum " << d << " of the original sounds";

        KRMPresetFilterManager filter;
        filter.initialiseWithPreset (&kit.chunk, KRMPresetManager::getInstance(), 0, &kit.preset);
        juce::String why;
        ASSERT_TRUE (filter.exportProjectTo (packages.getChildFile (juce::String (name.name) + ".kpk"), {}, why)) << why;
        // The filter was given pointers to this round's kit, so it lets go of them while the kit
        // still exists.
        filter.initialiseWithPreset (nullptr, nullptr, 0, nullptr);
    }
    EXPECT_TRUE (anySample) << "a kit with samples takes part";

    // The switch waits until all kits are exported. The library is empty only for the first
    // import; later kits arrive beside those already imported.
    useLibrary ("empty");
    for (const auto& name : factory::kFactoryKits)
    {
        SCOPED_TRACE (name.name);
        const auto& o = originals[name.id];
        std::vector<float> fractions;
        {
            KRMPresetFilterManager filter;
            filter.initialiseWithPreset (nullptr, KRMPresetManager::getInstance(), 0, nullptr);
            juce::String why;
            ASSERT_TRUE (filter.importProjectFrom (packages.getChildFile (juce::String (name.name) + ".kpk"),
                                                   [&fractions] (float f, const juce::String&) { fractions.push_back (f); }, why))
                << why;
            filter.initialiseWithPreset (nullptr, nullptr, 0, nullptr);
        }
        EXPECT_FALSE (fractions.empty());
        // The last progress report must be exactly 1, so an import that succeeds but stops
        // reporting short of the end fails here.
        EXPECT_EQ (fractions.back(), 1.0f);

        // The lookup uses the original's id, so the import has to keep it. A null result means
        // that the id is unknown or belongs to something other than a KRMPreset.
        auto* imported = dynamic_cast<KRMPreset*> (KRMPresetManager::getInstance()->getIndexedPreset (o.id));
        ASSERT_NE (imported, nullptr);
        EXPECT_EQ (imported->getName(), o.name);
        EXPECT_EQ (imported->getAttribute (krmattr::kFactUser), krmattr::kUser);
        EXPECT_EQ (imported->getFile(), mHome.getChildFile ("empty/User").getChildFile (o.name).getChildFile (o.name + ".dat"));

        // The kit is read again from the file the import wrote, so the comparisons below test what
        // is on disk and not just what the manager holds in memory.
        Kit back (imported->getFile());
        EXPECT_EQ (attributesOf (back.preset.getAttributes(), true), o.attributes);
        for (int d = 0; d < KRMPreset::kNumDrums; ++d)
            EXPECT_EQ (attributesOf (back.preset.getDrumAttributes (d), false), o.drums[(size_t) d]) << "drum " << d;
        for (const auto& [place, bytes] : o.samples)
            EXPECT_EQ (contentOf (KRMPresetManager::getInstance()->getSampleFilePath (back.preset, place.first, place.second)),
                       bytes)
                << "drum " << place.first << " slot " << place.second;
        EXPECT_EQ (contentOf (imported->getFolder().getChildFile ("author.png")), image);
        EXPECT_TRUE (back.dataImage() == o.data) << "the data image comes back";

        // A missing or other sample differs by the whole peak.
        const auto hits = playEveryDrum (back);
        // Equal counts are required before the loops, since both recordings are read with the same
        // index.
        ASSERT_EQ (hits.size(), o.hits.size());
        for (size_t d = 0; d < hits.size(); ++d)
        {
            ASSERT_EQ (hits[d].samples.size(), o.hits[d].samples.size());
            float worst = 0.0f;
            for (size_t i = 0; i < hits[d].samples.size(); ++i)
                worst = std::max (worst, std::abs (hits[d].samples[i] - o.hits[d].samples[i]));
            // The allowed difference follows the drum's own loudness: an original peak of 0.5 lets
            // a sample differ by 0.01 at most.
            EXPECT_LE (worst, 0.02f * o.hits[d].peak()) << "drum " << d << " plays as before";
        }
    }
}
