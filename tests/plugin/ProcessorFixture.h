// A processor as a host makes one, in a settings folder of its own, with the
// host's block and message-loop drive.
#pragma once

#include "platform/Platform.h"
#include "plugin/KRMAudioProcessor.h"
#include "presets/VeltrumFindFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>

namespace krmtest
{
class ProcessorFixture : public ::testing::Test
{
protected:
    // name: the settings folder's prefix (one folder per test).
    explicit ProcessorFixture (const char* name) : mName (name) {}

    void SetUp() override
    {
        static int counter = 0;
        const auto home = VELTRUM::platform::processTempFolder().getChildFile (mName + "-" + juce::String (++counter));
        home.createDirectory();
        setenv ("XDG_CONFIG_HOME", home.getFullPathName().toRawUTF8(), 1);
        prepareHome (home);
        processor.reset (VELTRUM::KRMAudioProcessor::createInstrumentProcessor (false));
        ASSERT_NE (processor, nullptr);
        processor->prepareToPlay (44100.0, 512);
    }

    // What the settings folder holds before the processor starts (a library).
    virtual void prepareHome (const juce::File&) {}

    void TearDown() override
    {
        processor.reset();
        VELTRUM::VeltrumFindFolder::deleteInstance();
    }

    // Host blocks and the message loop, as a running host drives them.
    template <typename Predicate>
    bool runUntil (Predicate done, int timeoutMs)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
        while (! done() && std::chrono::steady_clock::now() < deadline)
            runFor (10);
        return done();
    }
    void runFor (int ms)
    {
        juce::MidiBuffer midi;
        processor->processBlock (buffer, midi);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
    }

    std::unique_ptr<VELTRUM::KRMAudioProcessor> processor;
    juce::AudioBuffer<float> buffer { 34, 512 };

private:
    juce::String mName;
};
} // namespace krmtest
