// Preset packages of the filter manager ("PFM_start" … "PFM_end"): exported
// presets come back as the same presets; packages of another kind or with a
// damaged frame import nothing or only their complete entries.
#include "presets/KRMPresetFilterManager.h"
#include "presets/KRMPresetManager.h"
#include "PresetTestSupport.h"

#include <gtest/gtest.h>

using namespace VELTRUM;
using namespace VELTRUM::test;

namespace
{
// Exports library presets into a memory package through one filter manager, imports them again,
// and compares ids, names, data images and drum attributes. Each test gets a fresh temp library
// from the fixture, and the manager over it must exist before a filter is initialised with it. The
// second test feeds in altered or hand-built packages and counts what the import still returns.
class PresetPackage : public LibraryFixture
{
protected:
    juce::MemoryBlock exportOf (KRMPresetFilterManager& filter, const std::set<juce::String>& ids, Fractions* progress = nullptr)
    {
        juce::MemoryOutputStream out;
        filter.exportPresets (ids, out, progress);
        return out.getMemoryBlock();
    }
};
} // namespace

TEST_F (PresetPackage, ExportedPresetsImportAsTheSamePresetsUnderNewIds)
{
    addLibraryPreset ("User", "one", "One", "<Instrument3Attributes Drum=\"4\" Generator=\"Analog\"/>");
    addLibraryPreset ("User", "two", "Two");
    addLibraryPreset ("Factory", "three", "Three");
    KRMPresetManager manager (finder());
    FakeChunk chunk;
    KRMPresetFilterManager filter;
    filter.initialiseWithPreset (&chunk, &manager, 0, nullptr);

    Fractions progress;
    const auto package = exportOf (filter, { "one", "three", "two" }, &progress);
    // Three presets give 0/3, 1/3 and 2/3: the fraction counts the entries finished so far, and no
    // final 1.0 is told.
    EXPECT_EQ (progress.values, (std::vector<double> { 0.0, 1.0 / 3.0, 2.0 / 3.0 }));

    juce::MemoryInputStream in (package, false);
    const auto imported = filter.importPresets (in, "Package");
    ASSERT_EQ (imported.size(), 3u);
    // The std::set sorts the exported ids, so "three" comes before "two" here although it was
    // added last.
    const char* ids[] = { "one", "three", "two" };
    for (size_t i = 0; i < 3; ++i)
    {
        auto* original = manager.getIndexedPreset (ids[i]);
        ASSERT_NE (original, nullptr);
        // The originals are still in the library, so the imported presets need other ids: "one"
        // becomes "one_2".
        EXPECT_EQ (imported[i]->getUniqueId(), juce::String (ids[i]) + "_2");
        EXPECT_EQ (imported[i]->getName(), original->getName() + "_2");
        FakeChunk a, b;
        original->loadFromOwnFile (&a);
        imported[i]->loadFromOwnFile (&b);
        EXPECT_TRUE (a.lastRead == b.lastRead) << "the data image comes back: " << ids[i];
    }
    auto* drums = dynamic_cast<KRMPreset*> (imported[0]);
    ASSERT_NE (drums, nullptr);
    EXPECT_EQ (drums->getDrumAttribute (3, "Generator"), "Analog");
}

TEST_F (PresetPackage, PackagesOfAnotherKindOrWithADamagedFrameImportNothingOrTheCompleteEntries)
{
    addLibraryPreset ("User", "one", "One");
    addLibraryPreset ("User", "two", "Two");
    KRMPresetManager manager (finder());
    FakeChunk chunk;
    KRMPresetFilterManager kind0, kind1;
    kind0.initialiseWithPreset (&chunk, &manager, 0, nullptr);
    kind1.initialiseWithPreset (&chunk, &manager, 1, nullptr);
    const auto package = exportOf (kind1, { "one", "two" });

    juce::MemoryInputStream other (package, false);
    EXPECT_TRUE (kind0.importPresets (other, "Other").empty());

    juce::MemoryBlock wrongStart (package);
    // The change is made in a copy, because the intact package is still needed for the cut below.
    static_cast<char*> (wrongStart.getData())[0] = 'X';
    juce::MemoryInputStream bad (wrongStart, false);
    EXPECT_TRUE (kind1.importPresets (bad, "Bad").empty());

    // Cut inside the second entry: the first one is kept.
    juce::MemoryBlock cut (package.getData(), package.getSize() - 40);
    juce::MemoryInputStream shortIn (cut, false);
    EXPECT_EQ (kind1.importPresets (shortIn, "Short").size(), 1u);

    // A stored size beyond the package takes nothing of it.
    juce::MemoryOutputStream huge;
    huge.writeString ("PFM_start");
    huge.writeInt (1);
    huge.writeInt (1);
    huge.writeString ("one");
    // The largest positive int passes a check for negative sizes, so it has to be held against the
    // 3 bytes that really follow.
    huge.writeInt (0x7fffffff);
    huge.write ("abc", 3);
    const juce::MemoryBlock hugeBlock = huge.getMemoryBlock();
    // With false the stream reads hugeBlock in place, so the block must outlive it and cannot be a
    // temporary.
    juce::MemoryInputStream hugeIn (hugeBlock, false);
    EXPECT_TRUE (kind1.importPresets (hugeIn, "Huge").empty());
}
