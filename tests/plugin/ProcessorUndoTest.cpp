// The undo actions on a real processor: a kit load registered from a loader
// thread is taken back and redone in the chunk manager's programs and
// project, the value store, the current preset's drum attributes and in what
// the kernel plays; edits made while recording during playback are kept.
#include "kernel/KRMPatternRecallInfoReader.h"
#include "kernel/KRMSoftwareKernel.h"
#include "kernel/KRMUIEventManager.h"
#include "plugin/KRMKernelAdapter.h"
#include "plugin/KRMLoadUndoActions.h"
#include "plugin/KRMPatternActions.h"
#include "presets/KRMPreset.h"
#include "kernel/KRMDrumNotes.h"
#include "support/DrumPatch.h"
#include "support/SampleFiles.h"
#include "tests/plugin/ProcessorFixture.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace VELTRUM;

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

namespace
{
class ProcessorUndoTest : public krmtest::ProcessorFixture
{
protected:
    ProcessorUndoTest() : ProcessorFixture ("processor-undo") {}

    // A sample file that the other kit's drum 3 names (a kit reload forgets
    // a name whose file is missing).
    void prepareHome (const juce::File& home) override
    {
        krmtest::SampleFileContent content;
        content.samples = { krmtest::tone (2000, 440.0, 44100.0, 0.5) };
        mOtherSnare = krmtest::writeSampleFile (home, "other-snare.wav", krmtest::wavBytes (content)).getFullPathName();
    }

    void SetUp() override
    {
        ProcessorFixture::SetUp();
        ASSERT_NE (processor->getUndoOwner(), nullptr);
        // Undo waits while the start-up push carries the instrument over.
        ASSERT_TRUE (runUntil ([&] { return processor->isInstrumentInKernel(); }, 5000));
    }

    // What the kit is: every program's image, the project's image, a drum
    // value and a drum attribute of the current preset.
    struct Kit
    {
        std::vector<std::vector<uint8_t>> programs;
        std::vector<uint8_t> project;
        float volume = 0.0f;
        juce::String attribute;
        bool operator== (const Kit& o) const
        {
            return programs == o.programs && project == o.project && volume == o.volume && attribute == o.attribute;
        }
    };
    KRMPreset* currentPreset() { return dynamic_cast<KRMPreset*> (processor->getFilterManager (0)->getCurrentPreset()); }
    Kit kit()
    {
        Kit k;
        auto* chunk = processor->getChunkManager();
        for (int d = 1; d <= 16; ++d)
        {
            k.programs.emplace_back();
            chunk->getProgramPreset (d)->buildImage (k.programs.back());
        }
        chunk->getProjectPreset().buildImage (k.project);
        k.volume = processor->getParameterHandler()->getParameter (kDrumVolume);
        if (auto* preset = currentPreset())
            k.attribute = preset->getDrumAttribute (2, "SAMPLE_PATH_0");
        return k;
    }
    // What a kit load's job changes.
    void loadAnotherKit()
    {
        auto* chunk = processor->getChunkManager();
        chunk->loadDefaultDrumPatch (KRMProgramPreset::kGeneratorPhysicalModel, 3);
        processor->getPatternStore().setStepOn (0, 0, 4, 3, 99);
        processor->getParameterHandler()->setParameter (kDrumVolume, 0.25f);
        if (auto* preset = currentPreset())
            preset->setDrumAttribute (2, "SAMPLE_PATH_0", mOtherSnare, false);
    }

    // The header words (block version and level, type and instance, length,
    // in-patch word) of every module slot the kernel's drum 1 holds.
    std::vector<int16_t> kernelDrumOne()
    {
        auto& kernel = dynamic_cast<KRMKernelAdapter*> (processor->getKernel())->kernel();
        std::vector<int16_t> headers;
        const auto& image = kernel.drumProgram (0).parameterImage();
        for (const int16_t* slot : image.mSlots)
            if (slot != nullptr)
                headers.insert (headers.end(), slot, slot + 4);
        return headers;
    }
    bool runUntilSettled()
    {
        return runUntil ([&] { return processor->isInstrumentInKernel() && ! processor->getUndoOwner()->isLoadRunning(); },
                         10000);
    }

    // The energy of the main pair's left channel over 40 host blocks, drum
    // 1's note at the first, once what earlier notes left in the returns'
    // effects has died away.
    double drumOneEnergy()
    {
        constexpr int kTailBlocks = 400; // 4.6 s
        for (int b = 0; b < kTailBlocks; ++b)
            runFor (0);
        double e = 0.0;
        for (int b = 0; b < 40; ++b)
        {
            juce::MidiBuffer midi;
            if (b == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, drumnotes::noteOfDrum (0), (juce::uint8) 110), 0);
            if (b == 8)
                midi.addEvent (juce::MidiMessage::noteOff (1, drumnotes::noteOfDrum (0)), 0);
            buffer.clear();
            processor->processBlock (buffer, midi);
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                e += (double) buffer.getSample (0, i) * buffer.getSample (0, i);
        }
        return e;
    }

    static constexpr int kDrumVolume = 40;
    juce::String mOtherSnare;
};

TEST_F (ProcessorUndoTest, AKitLoadFromALoaderThreadIsUndoneAndRedoneInTheStoredInstrument)
{
    ASSERT_NE (currentPreset(), nullptr) << "a preset is current after start-up";
    const auto before = kit();

    std::thread loader ([&] {
        auto* action = new KRMLoadKitAction (*processor->getUndoOwner());
        loadAnotherKit();
        processor->postUndoableAction (action, action->getActionName());
    });
    loader.join();
    // The kit reload that follows a load (its drums' samples, the ranges
    // fitted to them), as after every kit that reaches the instrument.
    ASSERT_TRUE (processor->getUIEventManager()->syncWithKernel());
    ASSERT_TRUE (runUntilSettled());
    const auto after = kit();
    ASSERT_FALSE (after == before) << "the load changed the kit";

    auto& undo = processor->getUndoManager();
    ASSERT_TRUE (runUntil ([&] { return undo.canUndo(); }, 2000));
    EXPECT_EQ (undo.getUndoDescription(), "\nLoad Kit");
    EXPECT_TRUE (kit() == after) << "registering changes nothing";

    processor->undo();
    EXPECT_TRUE (kit() == before);
    ASSERT_TRUE (runUntil ([&] { return ! processor->getUndoOwner()->isLoadRunning(); }, 5000))
        << "the kernel takes the restored kit";

    processor->redo();
    EXPECT_TRUE (kit() == after);
}

// What the kernel plays: drum 1's modules as its program holds them (each
// present slot's header words).
TEST_F (ProcessorUndoTest, KitUndoBringsThePreviousKitBackInTheKernel)
{
    // The kit before: drum 1 an analog drum.
    processor->getChunkManager()->loadDefaultDrumPatch (KRMProgramPreset::kGeneratorAnalog, 0);
    processor->pushInstrumentToKernel();
    ASSERT_TRUE (runUntilSettled());
    const auto before = kernelDrumOne();
    ASSERT_FALSE (before.empty()) << "the kernel holds drum 1's modules";

    // The loader's job: drum 1 becomes a physical model, and the kit goes to the kernel.
    auto* action = new KRMLoadKitAction (*processor->getUndoOwner());
    processor->getChunkManager()->loadDefaultDrumPatch (KRMProgramPreset::kGeneratorPhysicalModel, 0);
    processor->pushInstrumentToKernel();
    ASSERT_TRUE (runUntilSettled());
    processor->postUndoableAction (action, action->getActionName());
    const auto loaded = kernelDrumOne();
    ASSERT_NE (loaded, before) << "the kernel plays the new kit";

    processor->undo();
    ASSERT_TRUE (runUntilSettled()) << "the kernel takes the restored kit";
    EXPECT_EQ (kernelDrumOne(), before) << "the previous kit is back in the kernel";

    processor->redo();
    ASSERT_TRUE (runUntilSettled());
    EXPECT_EQ (kernelDrumOne(), loaded);
}

TEST_F (ProcessorUndoTest, KitUndoAndRedoBringBackWhatTheKitsSoundLike)
{
    // The kit before: drum 1 a sounding analog drum.
    krmtest::patchAnalogDrumImage (*processor->getChunkManager()->getProgramPreset (1));
    processor->pushInstrumentToKernel();
    ASSERT_TRUE (runUntilSettled());
    const double before = drumOneEnergy();
    ASSERT_GT (before, 1e-3) << "drum 1 sounds";

    // The loaded kit: drum 1 a physical model without samples, which is silent.
    auto* action = new KRMLoadKitAction (*processor->getUndoOwner());
    processor->getChunkManager()->loadDefaultDrumPatch (KRMProgramPreset::kGeneratorPhysicalModel, 0);
    processor->pushInstrumentToKernel();
    ASSERT_TRUE (runUntilSettled());
    processor->postUndoableAction (action, action->getActionName());
    ASSERT_LT (drumOneEnergy(), before * 0.01) << "the loaded kit sounds otherwise";

    processor->undo();
    ASSERT_TRUE (runUntilSettled());
    EXPECT_NEAR (drumOneEnergy(), before, before * 0.02) << "the previous kit plays again";

    processor->redo();
    ASSERT_TRUE (runUntilSettled());
    EXPECT_LT (drumOneEnergy(), before * 0.01) << "the loaded kit plays again";
}

TEST_F (ProcessorUndoTest, ASongEntrySetWhileRecordingDuringPlayIsMadeAndLeavesTheHistory)
{
    auto* handler = processor->getParameterHandler();
    handler->setParameter (2527, 1.0f); // record
    handler->setParameter (2528, 1.0f); // playing
    auto& store = processor->getPatternStore();
    processor->performUndoableAction (new KRMPatternAction (KRMPatternAction::kTrig, 0, 0, 1, 2, 90, 0, store,
                                                            *processor->getUndoOwner(), 0),
                                      "Set trig");
    processor->performUndoableAction (new KRMSongAction (store, *processor->getUndoOwner(), 5, 0x13), "Song Action");
    EXPECT_EQ (store.getSongEntry (5), 0x13) << "the edit is not lost";
    EXPECT_EQ (store.getStepOn (0, 0, 1, 2), 90);
    auto& undo = processor->getUndoManager();
    EXPECT_EQ (undo.getNumActionsInCurrentTransaction(), 1) << "only the step edit is in the pass";

    handler->setParameter (2528, 0.0f);
    processor->undo();
    EXPECT_EQ (store.getStepOn (0, 0, 1, 2), 0);
    EXPECT_EQ (store.getSongEntry (5), 0x13);
}
} // namespace

JUCE_END_IGNORE_WARNINGS_GCC_LIKE
