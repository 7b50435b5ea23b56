// A toolbar on a real instrument with the factory library installed in a
// settings folder of its own: the toolbar sits in an editor-sized parent, the
// hub is a real hub over the processor, and GUI message 15 is carried out as
// the editor does it (the UI event manager's loadPreset), so that a menu
// choice loads for real. Dialogs are answered by a script.
#pragma once

#include "gui/main/KRMEditorHub.h"
#include "gui/main/KRMToolbar.h"
#include "gui/widgets/KRMSharedLooks.h"
#include "kernel/KRMUIEventManager.h"
#include "platform/Platform.h"
#include "plugin/KRMAudioProcessor.h"
#include "presets/VeltrumFindFolder.h"
#include "support/ScriptedDialogs.h"
#include "tools/factory/FactoryLibrary.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

namespace krmtest
{
class ToolbarFixture : public ::testing::Test, private VELTRUM::VJGuiMessageListener
{
protected:
    explicit ToolbarFixture (const char* name) : mName (name) {}

    void SetUp() override
    {
        static int counter = 0;
        home = VELTRUM::platform::processTempFolder().getChildFile (mName + "-" + juce::String (++counter));
        home.deleteRecursively();
        home.createDirectory();
        setenv ("XDG_CONFIG_HOME", home.getFullPathName().toRawUTF8(), 1);
        juce::String error;
        library = VELTRUM::factory::defaultLibraryRoot();
        ASSERT_TRUE (VELTRUM::factory::installFactoryLibrary (library, error)) << error;
        library.getChildFile ("User").createDirectory();
        processor.reset (VELTRUM::KRMAudioProcessor::createInstrumentProcessor (false));
        ASSERT_NE (processor, nullptr);
        processor->prepareToPlay (48000.0, 512);
        manager = processor->getUIEventManager();
        filter = processor->getFilterManager (0);
        ASSERT_NE (manager, nullptr);
        hub = std::make_unique<VELTRUM::KRMEditorHub> (*processor);
        hub->addGuiMessageListener (VELTRUM::KRMToolbar::kScreenMessage, this);
        hub->addGuiMessageListener (kLoadMessage, this);
        editor.setSize (920, 710);
        toolbar = std::make_unique<VELTRUM::KRMToolbar> (hub.get(), filter, processor.get());
        editor.addAndMakeVisible (*toolbar);
        toolbar->setBounds (0, 0, 920, 30);
        ASSERT_TRUE (runUntil ([&] { return idle(); }));
    }

    void TearDown() override
    {
        toolbar.reset();
        if (hub != nullptr)
        {
            hub->removeGuiMessageListener (kLoadMessage, this);
            hub->removeGuiMessageListener (VELTRUM::KRMToolbar::kScreenMessage, this);
        }
        hub.reset();
        processor.reset();
        VELTRUM::VeltrumFindFolder::deleteInstance();
    }

    // Host blocks and the message loop until done or 20 s.
    bool runUntil (const std::function<bool()>& done, int timeoutMs = 20000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
        while (! done() && std::chrono::steady_clock::now() < deadline)
            runFor (5);
        return done();
    }
    void runFor (int ms)
    {
        juce::MidiBuffer midi;
        processor->processBlock (buffer, midi);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
    }
    bool idle()
    {
        return ! manager->isLoadBusy() && (manager->getLoader() == nullptr || ! manager->getLoader()->isRunning())
               && processor->isInstrumentInKernel();
    }
    juce::String currentName() { return filter->getCurrentPreset()->getName(); }
    // The index of a name in the filter's list now (-1 when absent).
    int indexOf (const juce::String& name)
    {
        juce::StringArray names;
        filter->getFilteredPresetNames (names);
        return names.indexOf (name);
    }

    static constexpr int kLoadMessage = 15;

    juce::File home, library;
    std::unique_ptr<VELTRUM::KRMAudioProcessor> processor;
    VELTRUM::KRMUIEventManager* manager = nullptr;
    VELTRUM::KRMPresetFilterManager* filter = nullptr;
    VELTRUM::KRMSharedLooks looks;
    ScriptedDialogs answers;
    std::unique_ptr<VELTRUM::KRMEditorHub> hub;
    juce::Component editor;
    std::unique_ptr<VELTRUM::KRMToolbar> toolbar;
    juce::AudioBuffer<float> buffer { 34, 512 };
    // The screen messages (view, state) the toolbar sent.
    std::vector<std::pair<int, int>> screens;

private:
    void handleGuiMessage (int id, VELTRUM::VJGuiMessage* m) override
    {
        if (id == VELTRUM::KRMToolbar::kScreenMessage && m->intCount >= 2)
            screens.push_back ({ m->ints[0], m->ints[1] });
        if (id != kLoadMessage || m->intCount < 3)
            return;
        auto* withFilter = dynamic_cast<VELTRUM::VJGuiMessageWithFilterManager*> (m);
        const int kind = m->ints[0];
        manager->loadPreset (kind, m->ints[1], kind == 2 && m->ints[2] != 0,
                             withFilter != nullptr ? withFilter->filterManager : nullptr);
    }

    juce::String mName;
};
} // namespace krmtest
