// An instrument for the main panel's tests: the factory library installed
// once into a settings folder of the suite's own, then per test a processor
// (at 48 kHz unless the test moves it) that starts with the start-up kit, an editor hub over it and host
// blocks rendered as a host without a transport drives them.
#pragma once

#include "gui/main/KRMEditorHub.h"
#include "plugin/KRMAudioProcessor.h"
#include "presets/VeltrumFindFolder.h"
#include "support/RealtimeChecks.h"
#include "tests/plugin/PluginTestSupport.h"
#include "tools/factory/FactoryLibrary.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>

namespace krmtest
{
class PanelInstrument : public ::testing::Test
{
public:
    static constexpr int kHostBlock = 256;
    static constexpr double kRate = 48000.0;

    static void SetUpTestSuite()
    {
        useFreshSettingsFolder ("panel-instrument");
        juce::String error;
        ASSERT_TRUE (VELTRUM::factory::installFactoryLibrary (VELTRUM::factory::defaultLibraryRoot(), error)) << error;
    }

    void SetUp() override
    {
        processor = makePreparedProcessor (kHostBlock);
        ASSERT_NE (processor, nullptr);
        prepareAt (kRate);
        hub = std::make_unique<VELTRUM::KRMEditorHub> (*processor);
    }
    void prepareAt (double sampleRate)
    {
        rate = sampleRate;
        processor->prepareToPlay (rate, kHostBlock);
    }
    void TearDown() override
    {
        hub.reset();
        processor.reset();
        VELTRUM::VeltrumFindFolder::deleteInstance();
    }

    /** Host blocks for that long, the message loop run between them; the
        main pair's energy over the blocks. The blocks after the first few
        are checked for real-time safety. */
    double render (double seconds)
    {
        const int blocks = (int) (seconds * rate / kHostBlock);
        juce::AudioBuffer<float> buffer (34, kHostBlock);
        juce::MidiBuffer midi;
        midi.ensureSize (1024);
        double energy = 0.0;
        for (int b = 0; b < blocks; ++b)
        {
            buffer.clear();
            {
                RealtimeScope scope;
                processor->processBlock (buffer, midi);
                midi.clear();
                if (b >= 4)
                    EXPECT_REALTIME_SAFE (scope);
            }
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < kHostBlock; ++i)
                {
                    const float v = buffer.getSample (c, i);
                    EXPECT_TRUE (std::isfinite (v));
                    energy += (double) v * v;
                }
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        }
        return energy;
    }

    /** Host blocks until done() holds or the time is up; answers done(). */
    bool renderUntil (const std::function<bool()>& done, int timeoutMs = 3000)
    {
        return runHostUntil (*processor, kHostBlock, done, timeoutMs);
    }

    float parameter (int id) { return processor->getControlParameter (id); }

    std::unique_ptr<VELTRUM::KRMAudioProcessor> processor;
    std::unique_ptr<VELTRUM::KRMEditorHub> hub;
    double rate = kRate;
};
} // namespace krmtest
