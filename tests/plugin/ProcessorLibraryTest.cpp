// The processor's library side end to end: a kit load started through the UI
// event manager runs on a loader thread until the kernel has reloaded the kit
// and registers its undo step, and an instance destroyed during a load
// leaves no thread and no undo action behind.
#include "../presets/PresetTestSupport.h"
#include "../support/SampleFiles.h"
#include "ProcessorFixture.h"

#include "kernel/KRMUIEventManager.h"
#include "platform/Platform.h"
#include "plugin/KRMAudioProcessor.h"
#include "plugin/KRMPresetLoader.h"
#include "presets/VeltrumFindFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace VELTRUM;

namespace
{
// Puts a small library on disk before the processor starts, then starts kit loads through the UI
// event manager and watches the loader from the message thread. The manager belongs to the
// processor, so the pointer is good only until the processor is reset.
class ProcessorLibrary : public krmtest::ProcessorFixture
{
protected:
    ProcessorLibrary() : ProcessorFixture ("processor-library") {}

    void SetUp() override
    {
        ProcessorFixture::SetUp();
        manager = processor->getUIEventManager();
        ASSERT_NE (manager, nullptr);
    }

    // The base SetUp calls this once XDG_CONFIG_HOME points at the new folder and before it
    // creates the processor, so the kit is already there when the instance starts.
    void prepareHome (const juce::File& home) override
    {
        const auto library = home.getChildFile ("Veltrum/Kelvo Ostrovan/Kelvo Ostrovan Library");
        library.getChildFile ("User").createDirectory();
        library.getChildFile ("Factory").createDirectory();
        // A kit whose first two drums play three sample files.
        krmtest::SampleFileContent content;
        content.samples = { krmtest::tone (2000, 440.0, 44100.0, 0.5) };
        const auto wav = krmtest::wavBytes (content);
        juce::String drums;
        for (int d = 0; d < 2; ++d)
        {
            drums << "<Instrument" << d << "Attributes Generator=\"Sample\"";
            // Drum 0 gets two samples and drum 1 gets one: s00.wav, s01.wav and s10.wav, three
            // files with the same bytes. The progress total checked in the last test counts on
            // these three.
            for (int j = 0; j < 2 - d; ++j)
            {
                const auto file = krmtest::writeSampleFile (home, "s" + juce::String (d) + juce::String (j) + ".wav", wav);
                drums << " SAMPLE_PATH_" << j << "=\"" << file.getFullPathName() << "\" SAMPLE_PACKED_" << j << "=\"False\"";
            }
            drums << "/>";
        }
        auto kit = library.getChildFile ("Factory/SampleKit/SampleKit.dat");
        VELTRUM::test::writeBytes (kit, VELTRUM::test::presetFileBytes (VELTRUM::test::productXml ("samplekit", "SampleKit", drums),
                                                                        VELTRUM::test::bytesOf ("data")));
    }

    // Hides the base's two-argument template, so the waits in these tests share a 20 second limit.
    // Each turn of a wait processes a block and runs the message loop, so audio and message work
    // both go on.
    bool runUntil (const std::function<bool()>& condition) { return ProcessorFixture::runUntil (condition, 20000); }

    KRMUIEventManager* manager = nullptr;
};
} // namespace

TEST_F (ProcessorLibrary, AKitLoadRunsOnAVerazLoaderUntilTheReloadIsDoneThenRegistersLoadKit)
{
    // The new instance may still be loading. Waiting first lets the load below start, and the
    // history is cleared after that so that an undo step found later comes from this load.
    ASSERT_TRUE (runUntil ([&] { return ! manager->isLoadBusy(); }));
    processor->getUndoManager().clearUndoHistory();
    ASSERT_TRUE (manager->loadPreset (2, -1, false));
    auto* loader = manager->getLoader();
    ASSERT_NE (loader, nullptr);
    auto* thread = dynamic_cast<juce::Thread*> (loader);
    ASSERT_NE (thread, nullptr);
    EXPECT_EQ (thread->getThreadName(), "Veraz Loader");
    ASSERT_TRUE (runUntil ([&] { return ! loader->isRunning(); })) << "the kernel reloaded the kit";
    // A wait of its own, because the loader can stop running before its undo step is in the
    // history.
    ASSERT_TRUE (runUntil ([&] { return processor->getUndoManager().canUndo(); }));
    EXPECT_TRUE (processor->getUndoManager().getUndoDescription().contains ("Load Kit"));
    EXPECT_FALSE (manager->isLoadBusy());
}

TEST_F (ProcessorLibrary, AnInstanceDestroyedDuringAKitLoadLeavesNoLoaderThread)
{
    ASSERT_TRUE (runUntil ([&] { return ! manager->isLoadBusy(); }));
    ASSERT_TRUE (manager->loadPreset (2, -1, false));
    ASSERT_NE (manager->getLoader(), nullptr);
    // No wait comes before this, so the load is met while under way. TearDown resets the pointer
    // again, which does nothing on an empty one.
    processor.reset(); // the loader, its undo action and its thread go with it (ASan, TSan)
    EXPECT_FALSE (processor);
}

TEST_F (ProcessorLibrary, AKitLoadWithSamplesEndsOnlyWhenTheKernelHasReportedEverySample)
{
    ASSERT_TRUE (runUntil ([&] { return ! manager->isLoadBusy(); }));
    processor->getUndoManager().clearUndoHistory();
    auto* filter = processor->getFilterManager (0);
    // The kit is looked up by its id, then turned into its position in the filtered list, which is
    // what loadPreset takes.
    const int index = filter->indexOfFilteredPreset (KRMPresetManager::getInstance()->getIndexedPreset ("samplekit"));
    ASSERT_GE (index, 0);
    ASSERT_TRUE (manager->loadPreset (2, index, false));
    auto* loader = dynamic_cast<KRMPresetLoader*> (manager->getLoader());
    ASSERT_NE (loader, nullptr);
    ASSERT_TRUE (runUntil ([&] { return ! loader->isRunning(); }));
    // 16 to start with, then the three samples and the 16 drum steps.
    EXPECT_DOUBLE_EQ (loader->getTotal(), 16.0 + 3.0 + 16.0);
    // A count that ends below zero also passes; only work left over fails.
    EXPECT_LE (loader->getRemaining(), 0.0);
    EXPECT_EQ (loader->getStatus(), "Loading Kit from SampleKit");
    ASSERT_TRUE (runUntil ([&] { return processor->getUndoManager().canUndo(); }));
    EXPECT_TRUE (processor->getUndoManager().getUndoDescription().contains ("Load Kit"));
    EXPECT_EQ (filter->getCurrentPreset()->getAttribute ("Kit"), "SampleKit");
}
