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

#include <algorithm>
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
        library = VELTRUM::factory::defaultLibraryRoot();
        const auto& kits = factoryLibrary();
        ASSERT_TRUE (kits.isDirectory()) << "the factory library was not installed";
        ASSERT_TRUE (kits.copyDirectoryTo (library));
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

    // The factory library, installed once per process (it takes most of a
    // second); each test takes a copy of its own.
    static const juce::File& factoryLibrary()
    {
        static const juce::File folder = [] {
            auto f = VELTRUM::platform::processTempFolder().getChildFile ("factory-library");
            f.deleteRecursively();
            juce::String error;
            if (! VELTRUM::factory::installFactoryLibrary (f, error))
                ADD_FAILURE() << error;
            return f;
        }();
        return folder;
    }

    // Writes a snapshot as build/gui/<name>; true when it was written.
    static bool writeSnapshot (const juce::Image& image, const juce::String& name)
    {
        const auto file = juce::File (KRM_BINARY_DIR).getChildFile ("gui").getChildFile (name);
        file.getParentDirectory().createDirectory();
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat png;
        return out.openedOk() && png.writeImageToStream (image, out);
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

    // The texts and ids of a menu's items, one level deep.
    struct Item
    {
        juce::String text;
        int id;
        bool ticked;
        const juce::PopupMenu* sub;
    };
    static std::vector<Item> itemsOf (const juce::PopupMenu& menu)
    {
        std::vector<Item> items;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& i = it.getItem();
            if (! i.isSeparator)
                items.push_back ({ i.text, i.itemID, i.isTicked, i.subMenu.get() });
        }
        return items;
    }
    static juce::StringArray textsOf (const juce::PopupMenu& menu)
    {
        juce::StringArray texts;
        for (const auto& i : itemsOf (menu))
            texts.add (i.text);
        return texts;
    }
    static int idOf (const juce::PopupMenu& menu, const juce::String& text)
    {
        for (const auto& i : itemsOf (menu))
            if (i.text == text)
                return i.id;
        return 0;
    }

    // Loads through the Load menu's entry and waits until the load is done.
    void loadFromMenu (const char* submenu, const juce::String& name)
    {
        const auto menu = toolbar->buildLoadMenu();
        const auto top = itemsOf (menu);
        const auto it = std::find_if (top.begin(), top.end(), [&] (const Item& i) { return i.text == submenu; });
        ASSERT_NE (it, top.end()) << submenu;
        const int id = idOf (*it->sub, name);
        ASSERT_NE (id, 0) << name << " in " << submenu;
        toolbar->takeLoadChoice (id);
        ASSERT_TRUE (runUntil ([&] { return currentName() == name && idle(); })) << "now " << currentName();
    }

    void loadFromMenuByName (const juce::String& factoryProject) { loadFromMenu ("Factory Project", factoryProject); }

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
