// The jog dial on the simulated controller browses the factory library: a
// long press of its button switches to the kits, turning it moves through
// them, and a click after the confirmation loads the kit, which then plays
// in a real kernel and sounds other than the kit before; without the click
// the confirmation is cancelled and the kit stays. The instance is a double
// that hands the controller's events on as the processor does (the dial and
// the button's click and long press as the parameter changes the browser
// hears) and loads the kit it is asked for into a kernel of its own.
#include "KitPlayer.h"

#include "../presets/PresetTestSupport.h"
#include "support/ControllerSimulator.h"

#include "midi/KRMHWMapper.h"
#include "midi/KRMWheelHandler.h"
#include "tools/factory/FactoryLibrary.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

using namespace VELTRUM;
using namespace VELTRUM::test;

namespace
{
constexpr int kDial = 3169, kClick = 3170, kLongPress = 3180, kDisplayBlocked = 3184;
constexpr int kJogButton = 53;

struct ManualClock final : KRMHWClock
{
    std::atomic<uint32_t> now { 100000 };
    uint32_t nowMs() override { return now.load(); }
    void sleepMs (int) override {}
};

// A kit read from its file and played by a kernel.
struct PlayedKit
{
    explicit PlayedKit (const juce::File& file)
        : prefs (platform::processTempFolder().getNonexistentChildFile ("jog-kit-prefs", ".prefs")), handler (0, prefs),
          chunk (&handler), preset (nullptr, file, KRMPresetManager::kPresetType)
    {
        preset.loadFromOwnFile (&chunk);
        player.load (chunk, preset);
        player.loadSamples (preset, [this] (int drum, int slot) {
            return KRMPresetManager::getInstance()->getSampleFilePath (preset, drum, slot);
        });
    }
    ~PlayedKit() { prefs.deleteFile(); }
    Recording kick()
    {
        auto r = player.hit (0, 110, 300);
        player.release (0);
        return r;
    }

    juce::File prefs;
    KRMParameterHandler handler;
    KRMPresetChunkManager chunk;
    KRMPreset preset;
    KitPlayer player;
};

struct Instance final : KRMHWClient, KRMJogServices
{
    explicit Instance (VeltrumMidiManager& m) : midi (m) {}

    //--- The controller's side (its input thread)
    float getControlParameter (int id) override
    {
        std::lock_guard<std::mutex> g (lock);
        return params.count (id) > 0 ? params[id] : 0.0f;
    }
    void queueControllerEvent (int kind, int id, int32_t value, int) override
    {
        std::lock_guard<std::mutex> g (lock);
        events.push_back ({ kind, id, value });
    }
    // The processor's part, on the message thread: the dial's new value is
    // taken (and owns the display), the button's click and long press
    // become the parameter changes the browser listens to.
    void deliver()
    {
        std::vector<Event> now;
        {
            std::lock_guard<std::mutex> g (lock);
            now.swap (events);
        }
        for (const auto& e : now)
        {
            if (e.kind == 0 && e.id == kDial)
            {
                float v;
                std::memcpy (&v, &e.value, sizeof (v));
                setParameter (kDial, v);
                setParameter (kDisplayBlocked, 1.0f);
                midi.notifyParameterChange (kDial, v);
            }
            else if (e.kind == 2 && e.id == kClick)
                midi.notifyParameterChange (kClick, 1.0f);
            else if (e.kind == 2 && e.id == kLongPress)
                midi.notifyParameterChange (kLongPress, (float) (mode = mode == 1 ? 2 : 1));
        }
    }

    //--- The browser's side
    float getParameter (int id) override { return getControlParameter (id); }
    void setParameter (int id, float value) override
    {
        std::lock_guard<std::mutex> g (lock);
        params[id] = value;
    }
    void sendDisplayText (const juce::String& text, bool, int) override { texts.add (text); }
    void postBrowseMessage (const juce::String&, int) override {}
    bool loadInstrumentIntoDrum (int, int, KRMPresetFilterManager&) override { return false; }
    bool loadPreset (int kind, int index, KRMPresetFilterManager& list) override
    {
        auto* preset = list.getFilteredPreset (index);
        if (kind != 2 || preset == nullptr)
            return false;
        loaded.push_back (preset->getUniqueId());
        kit = std::make_unique<PlayedKit> (preset->getFile());
        return true;
    }

    struct Event
    {
        int kind, id;
        int32_t value;
    };
    VeltrumMidiManager& midi;
    std::mutex lock;
    std::map<int, float> params;
    std::vector<Event> events;
    int mode = 1;
    juce::StringArray texts;
    std::vector<juce::String> loaded;
    std::unique_ptr<PlayedKit> kit;
};

class JogFactoryBrowse : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = platform::processTempFolder().getChildFile ("jog-factory");
        platform::removeTreeNoFollow (root);
        juce::String error;
        ASSERT_TRUE (factory::installFactoryLibrary (root, error)) << error;
        setenv ("XDG_CONFIG_HOME", root.getSiblingFile ("jog-factory-settings").getFullPathName().toRawUTF8(), 1);
        KRMPresetManager::deleteInstance();
        VeltrumFindFolder::deleteInstance();
        VeltrumFindFolder::getInstance()->setLibraryFolder (root.getFullPathName());
        KRMPresetManager::createInstance();
        auto* presets = KRMPresetManager::getInstance();
        filter0.initialiseWithPreset (&chunk, presets, 0, presets->findPresetById (factory::kAnalogKit.id, &chunk));
        filter1.initialiseWithPreset (&chunk, presets, 1, nullptr);
        handler = std::make_unique<KRMWheelHandler> (instance, &chunk, presets, filter0, filter1, midi);

        sim = std::make_unique<krmtest::ControllerSimulator> (ports);
        inputs = std::make_unique<KRMMidiInputs> (ports);
        mapper = std::make_unique<KRMHWMapper> (ports, *inputs, clock);
        mapper->bind (&instance);
        auto& m = mapper->getManager();
        ASSERT_TRUE (m.isTimerRunning (KRMHWManager::kReconnectTimer));
        m.timerCallback (KRMHWManager::kReconnectTimer);
        for (int t = 0; t < 1500 && m.isScanRunning(); t += 100)
        {
            settle();
            clock.now += 100;
            m.timerCallback (KRMHWManager::kScanTimer);
        }
        ASSERT_TRUE (mapper->isServing (&instance));
    }
    void TearDown() override
    {
        mapper.reset();
        inputs.reset();
        handler.reset();
        instance.kit.reset();
        // The browsers go before the preset manager they listen to.
        filter0p.reset();
        filter1p.reset();
        KRMPresetManager::deleteInstance();
        VeltrumFindFolder::deleteInstance();
        platform::removeTreeNoFollow (root);
        platform::removeTreeNoFollow (root.getSiblingFile ("jog-factory-settings"));
    }
    void settle()
    {
        sim->pump();
        ASSERT_TRUE (ports.waitUntilDelivered (sim->inputPort().identifier));
        instance.deliver();
    }
    void pressJogButton (int heldMs)
    {
        sim->pressButton (kJogButton);
        settle();
        clock.now += (uint32_t) heldMs;
        sim->releaseButton (kJogButton);
        settle();
    }
    void turnDial (int steps)
    {
        sim->turnEncoder (30, steps);
        settle();
    }
    void fire (int timer)
    {
        ASSERT_TRUE (handler->isTimerRunning (timer)) << "timer " << timer;
        handler->timerCallback (timer);
    }

    juce::File root;
    FakeChunk chunk;
    VeltrumMidiManager midi;
    Instance instance { midi };
    std::unique_ptr<KRMPresetFilterManager> filter0p { std::make_unique<KRMPresetFilterManager>() },
        filter1p { std::make_unique<KRMPresetFilterManager>() };
    KRMPresetFilterManager& filter0 = *filter0p;
    KRMPresetFilterManager& filter1 = *filter1p;
    std::unique_ptr<KRMWheelHandler> handler;
    KRMInProcessMidiPorts ports;
    ManualClock clock;
    std::unique_ptr<krmtest::ControllerSimulator> sim;
    std::unique_ptr<KRMMidiInputs> inputs;
    std::unique_ptr<KRMHWMapper> mapper;
};
} // namespace

TEST_F (JogFactoryBrowse, TheDialListsTheFactoryKitsAndTheConfirmedOneLoadsAndSoundsOther)
{
    // The instrument plays the start-up kit.
    instance.kit = std::make_unique<PlayedKit> (filter0.getCurrentPreset()->getFile());
    const auto before = instance.kit->kick();
    ASSERT_GT (before.peak(), 0.02f) << "the start-up kit's kick sounds";

    // A long press switches to the kits: the factory's, by name.
    pressJogButton (1200);
    ASSERT_EQ (handler->getJogMode(), KRMWheelHandler::kKitMode);
    EXPECT_EQ (handler->getNames(),
               juce::StringArray ({ "Analog Foundry", "Moving Lines", "Plucked and Struck", "Rendered Layers" }));

    // Two steps on: the physical kit. Left alone, the confirmation is cancelled.
    turnDial (2);
    fire (KRMWheelHandler::kShowTextTimer);
    EXPECT_EQ (instance.texts[instance.texts.size() - 1], " Change Kit    \n3.Plucked and Struck");
    fire (KRMWheelHandler::kConfirmTimer);
    for (int second = 0; second < 5; ++second)
        fire (KRMWheelHandler::kCancelTimer);
    EXPECT_EQ (instance.texts[instance.texts.size() - 1], "Loading Kit\nCancelled");
    pressJogButton (100);
    EXPECT_FALSE (handler->isTimerRunning (KRMWheelHandler::kLoadTimer));
    EXPECT_TRUE (instance.loaded.empty());
    EXPECT_EQ (filter0.getCurrentPreset()->getUniqueId(), factory::kAnalogKit.id) << "the kit stays as it was";

    // Turned again and confirmed with a click, it loads.
    turnDial (0);
    fire (KRMWheelHandler::kConfirmTimer);
    pressJogButton (100);
    fire (KRMWheelHandler::kLoadTimer);
    ASSERT_EQ (instance.loaded.size(), 1u);
    EXPECT_EQ (instance.loaded[0], factory::kPhysicalKit.id);
    handler->presetLoadFinished();
    EXPECT_EQ (instance.texts[instance.texts.size() - 1], "Kit Loaded");

    const auto after = instance.kit->kick();
    ASSERT_GT (after.peak(), 0.02f) << "the loaded kit's kick sounds";
    float difference = 0.0f;
    for (size_t i = 0; i < std::min (before.samples.size(), after.samples.size()); ++i)
        difference = std::max (difference, std::abs (before.samples[i] - after.samples[i]));
    EXPECT_GT (difference, 0.05f) << "the kick is the new kit's";
}
