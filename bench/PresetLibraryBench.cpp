// Library timing: scanning a library of 1,000 kit presets (16 drums with
// their attributes each) into the product preset manager and building its
// per-drum index.
#include "platform/Platform.h"
#include "presets/KRMPreset.h"
#include "presets/KRMPresetManager.h"
#include "presets/VeltrumFindFolder.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

using namespace VELTRUM;

namespace
{
// A library of count kits, half user and half factory, written once per run.
juce::File makeLibrary (int count)
{
    // The count is part of the folder name, so libraries of different sizes stay apart.
    const auto home = platform::processTempFolder().getChildFile ("bench-library-" + juce::String (count));
    const auto library = home.getChildFile ("Library");
    setenv ("XDG_CONFIG_HOME", home.getChildFile ("config").getFullPathName().toRawUTF8(), 1);
    // Drops the instance after the environment is changed, so that the next getInstance() builds a
    // new one under the new config folder, which is then pointed at this library.
    VeltrumFindFolder::deleteInstance();
    VeltrumFindFolder::getInstance()->setLibraryFolder (library.getFullPathName());
    // An existing folder is taken as it is, so a second benchmark with the same count skips the
    // writing. The folder lookup above has been redirected by then in either case.
    if (library.isDirectory())
        return library;

    const char* styles[] = { "Rock", "Pop", "House", "Electro", "Jazz", "Dub" };
    const char* generators[] = { krmattr::kAnalog, krmattr::kPhysicalModel, krmattr::kSample };
    juce::MemoryBlock image (4096);
    // The fixed seed gives the same 4096 bytes on every run.
    juce::Random (1).fillBitsRandomly (image.getData(), image.getSize());
    struct Image : VeltrumPresetChunkInterface
    {
        // Not owned: it points at the local image, which outlives every save in the loop below.
        const juce::MemoryBlock* bytes;
        void readPresetData (juce::InputStream&) override {}
        void writePresetData (juce::OutputStream& out) override { out.write (bytes->getData(), bytes->getSize()); }
    } data;
    data.bytes = &image;

    for (int i = 0; i < count; ++i)
    {
        KRMPreset kit (nullptr, "KRMProject", ".dat", library);
        kit.rename ("Kit " + juce::String (i));
        kit.setUniqueId ("U_bench_" + juce::String (i));
        kit.setAttribute (krmattr::kProductPreset, "True", false);
        kit.setAttribute (krmattr::kFactUser, i % 2 == 0 ? krmattr::kUser : krmattr::kFactory, false);
        // Even kits are user kits and there are six styles, so user kits get only Rock, House and
        // Jazz, and factory kits Pop, Electro and Dub.
        kit.setAttribute ("Style", styles[i % 6], false);
        kit.setAttribute ("Characteristics", "Dark", false);
        for (int d = 0; d < KRMPreset::kNumDrums; ++d)
        {
            // The kit number shifts the order: kit 0 starts with analog on drum 0, kit 1 with the
            // physical model, so one drum position meets all three generators across the library.
            kit.setDrumAttribute (d, krmattr::kGenerator, generators[(i + d) % 3], false);
            // Numbered from 1, while the drum index and the name on the next line count from 0.
            kit.setDrumAttribute (d, "Drum", juce::String (d + 1), false);
            kit.setDrumAttribute (d, "Drum_name", "Drum " + juce::String (d), false);
            for (int j = 0; j < krmattr::kNumSlots; ++j)
            {
                kit.setDrumAttribute (d, krmattr::samplePacked (j), krmattr::kPackedInPreset, false);
                kit.setDrumAttribute (d, krmattr::samplePath (j), KRMPresetManager::getSampleFolderPath ("s.wav", d, j), false);
            }
        }
        kit.save (&data, false);
    }
    return library;
}
} // namespace

static void BM_ScanAndIndexLibrary (benchmark::State& state)
{
    const int count = (int) state.range (0);
    makeLibrary (count);
    for (auto _ : state)
    {
        // Built inside the loop so that each iteration pays for a new manager as well as the
        // index.
        KRMPresetManager manager (VeltrumFindFolder::getInstance());
        manager.rebuildIndex();
        // A short count stops the run with an error, since the time would then be for a smaller
        // library than the items reported.
        if (manager.getNumPresets() != count)
            state.SkipWithError ("the library scan missed presets");
        benchmark::DoNotOptimize (manager.getDrumEntries().size());
    }
    state.SetItemsProcessed (state.iterations() * count);
    VeltrumFindFolder::deleteInstance();
}
BENCHMARK (BM_ScanAndIndexLibrary)->Arg (1000)->Unit (benchmark::kMillisecond);

// The per-drum index alone, over the same library.
static void BM_RebuildDrumIndex (benchmark::State& state)
{
    makeLibrary ((int) state.range (0));
    // Built once before the loop, so its construction stays out of the figure and each iteration
    // repeats the rebuild on the same manager.
    KRMPresetManager manager (VeltrumFindFolder::getInstance());
    for (auto _ : state)
        manager.rebuildIndex();
    state.SetItemsProcessed (state.iterations() * state.range (0));
    VeltrumFindFolder::deleteInstance();
}
BENCHMARK (BM_RebuildDrumIndex)->Arg (1000)->Unit (benchmark::kMillisecond);
