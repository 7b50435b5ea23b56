// The stored instrument reaching the kernel: after start-up, after a host's
// state and while the kernel renders, the kernel's programs equal the chunk
// manager's images and the instrument sounds.
#include "engine/ParameterBlocks.h"
#include "engine/ProgramLayout.h"
#include "kernel/KRMSoftwareKernel.h"
#include "plugin/KRMAudioProcessor.h"
#include "plugin/KRMKernelAdapter.h"
#include "plugin/KRMUIEventServices.h"
#include "presets/VeltrumFindFolder.h"
#include "support/RealtimeChecks.h"
#include "tests/plugin/PluginTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

using namespace VELTRUM;

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

namespace
{
constexpr int kHostBlock = 256;

KRMSoftwareKernel& kernelOf (KRMAudioProcessor& p) { return dynamic_cast<KRMKernelAdapter*> (p.getKernel())->kernel(); }

class InstrumentPush : public ::testing::Test
{
protected:
    void SetUp() override
    {
        krmtest::useFreshSettingsFolder ("instrument-push");
        processor = makeProcessor();
        ASSERT_NE (processor, nullptr);
    }

    void TearDown() override
    {
        processor.reset();
        other.reset();
        VeltrumFindFolder::deleteInstance();
    }

    static std::unique_ptr<KRMAudioProcessor> makeProcessor()
    {
        std::unique_ptr<KRMAudioProcessor> p (KRMAudioProcessor::createInstrumentProcessor (false));
        if (p != nullptr)
            p->prepareToPlay (44100.0, kHostBlock);
        return p;
    }

    // Host blocks and the message loop, as a running host drives them, until
    // the whole push is in the kernel; with programsOnly, until its programs
    // are (the main values, which may change module words through their
    // targets, have not gone in yet).
    static bool runUntilInKernel (KRMAudioProcessor& p, bool programsOnly = false, int timeoutMs = 5000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
        juce::AudioBuffer<float> buffer (34, kHostBlock);
        auto done = [&] { return programsOnly ? p.areMainValuesPending() : p.isInstrumentInKernel(); };
        while (! done() && std::chrono::steady_clock::now() < deadline)
        {
            juce::MidiBuffer midi;
            p.processBlock (buffer, midi);
            if (! done())
                juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
        }
        return done();
    }

    // The main pair's left channel over `blocks` host blocks, a note at the first.
    static std::vector<float> renderNote (KRMAudioProcessor& p, int note, int blocks)
    {
        std::vector<float> out;
        juce::AudioBuffer<float> buffer (34, kHostBlock);
        for (int b = 0; b < blocks; ++b)
        {
            juce::MidiBuffer midi;
            if (b == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 110), 0);
            if (b == 8)
                midi.addEvent (juce::MidiMessage::noteOff (1, note), 0);
            buffer.clear();
            p.processBlock (buffer, midi);
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + kHostBlock);
        }
        return out;
    }

    static double energy (const std::vector<float>& s)
    {
        double e = 0.0;
        for (float v : s)
            e += (double) v * v;
        return e;
    }

    // The kernel's copy of a drum program against the chunk manager's image:
    // every module the image holds (its header; all its words for the slots
    // in wholeSlots) and the connection list. The main values change some
    // module words through their targets once they are in, so only slots no
    // value drives are compared word for word.
    static void expectProgramInKernel (KRMAudioProcessor& p, int program, std::initializer_list<int> wholeSlots = {})
    {
        auto* image = p.getChunkManager()->getProgramPreset (program);
        ASSERT_NE (image, nullptr);
        auto& kernelProgram = kernelOf (p).drumProgram (program - 1);
        const auto& kernelImage = kernelProgram.parameterImage();
        int modules = 0;
        for (int slot = 0; slot < kDrumProgramSlotCount; ++slot)
        {
            if (slot == kSlotConnections || slot == kSlotFloatingCoords || slot == kSlotKRMProgSpec)
                continue; // kept by the images only
            int length = 0;
            const int16_t* block = image->getModuleBlock (slot, length);
            if (block == nullptr || length <= 3 || block[3] < 0)
                continue;
            const int16_t* inKernel = kernelImage.mSlots[slot];
            ASSERT_NE (inKernel, nullptr) << "slot " << slot;
            const bool whole = std::find (wholeSlots.begin(), wholeSlots.end(), slot) != wholeSlots.end();
            const int words = whole ? std::min (length, (int) block[2]) : 4;
            int differing = 0;
            for (int w = 0; w < words; ++w)
            {
                // The program header carries the program's own number there.
                const int expected = slot == kSlotProgramHeader && (w == 25 || w == 26) ? program + 59 : block[w];
                if (inKernel[w] != expected)
                    ++differing;
            }
            EXPECT_EQ (differing, 0) << "program " << program << " slot " << slot;
            ++modules;
        }
        EXPECT_GE (modules, 10) << "program " << program;

        const auto& manager = kernelProgram.manager();
        ASSERT_EQ (manager.getConnectionCount(), image->getNumConnections()) << "program " << program;
        for (int i = 0; i < image->getNumConnections(); ++i)
        {
            const auto& expected = image->getConnectionList()[i];
            const auto* got = manager.getConnection (i);
            ASSERT_NE (got, nullptr);
            EXPECT_EQ (got->getSortKey(), expected.getSortKey()) << "program " << program << " connection " << i;
            EXPECT_EQ (got->getAmountValue(), expected.getAmountValue()) << "program " << program << " connection " << i;
            EXPECT_EQ (got->getMode(), expected.getMode()) << "program " << program << " connection " << i;
        }
    }

    std::unique_ptr<KRMAudioProcessor> processor, other;
};
} // namespace

TEST_F (InstrumentPush, AfterStartUpTheKernelHoldsTheDefaultInstrumentWithItsLevels)
{
    ASSERT_TRUE (runUntilInKernel (*processor));
    for (int program = 1; program <= 16; ++program)
        expectProgramInKernel (*processor, program, { kSlotKeyboard, 1, 2, kSlotProgInputs });

    auto& kernel = kernelOf (*processor);
    auto& project = processor->getChunkManager()->getProjectPreset();
    for (int slot = kFirstTopSectionSlot; slot < kProgramSlotCount; ++slot)
        if (slot != kSlotTopFakeDestination && KRMProjectPreset::getModuleBlockLength (slot) > 0)
        {
            EXPECT_EQ (getModuleBlockType (kernel.getTopParameterBlock (slot)), getSlotModuleType (slot)) << "slot " << slot;
        }
    EXPECT_NE (kernel.getTopParameterBlock (kSlotGlobalKernelLevels)[5], 0) << "master volume";
    EXPECT_EQ (kernel.getTopParameterBlock (kSlotGlobalKernelLevels)[5], project.getModuleBlock (kSlotGlobalKernelLevels)[5]);
    for (int drum = 0; drum < 16; ++drum)
        EXPECT_NE (kernel.getTopParameterBlock (kSlotFirstMixer20)[4 + 4 * drum], 0) << "drum " << drum + 1 << "'s level";
}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE
