// The UI event manager: what each view action sends to the kernel (the slots
// in the GUI command queue) and what it changes in the GUI-side copies, the
// reload handshake and the sample loads with their refusals.
#include "kernel/KRMUIEventManager.h"

#include "engine/ConnectionManager.h"
#include "engine/ConverterCurves.h"
#include "engine/ProgramLayout.h"
#include "kernel/KRMEffectSlotTables.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <chrono>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace VELTRUM;
namespace kc = VELTRUM::KernelCommand;

namespace
{
uint32_t hdr (int b0, int b1, int b2 = 0, int b3 = 0) { return kc::makeHeader (b0, b1, b2, b3); }

class FakeStore : public UIEventParameterStore
{
public:
    std::map<int, float> values;
    float getValue (int id) override { return values.count (id) ? values[id] : 0.0f; }
    void setValue (int id, float v) override { values[id] = v; }
    juce::String getParameterName (int id) override { return "P" + juce::String (id); }
};

// Resolves every id below 100 into one module-word target: program 1, slot
// id % 50, word 5, value (int) (x * 16256).
class FakeHostMap : public HostParameterMapInterface
{
public:
    std::map<int, std::pair<float, int>> entries;
    void resolveHostParameterTargets (int id, float value, ParameterTarget (&targets)[kMaxParameterTargets],
                                      int& displayIndex, float&, int&) noexcept override
    {
        displayIndex = 0;
        if (id >= 100)
            return;
        targets[0].program = 1;
        targets[0].moduleSlot = (int16_t) (id % 50);
        targets[0].parameterIndex = 5;
        targets[0].value = (int16_t) (value * 16256.0f);
    }
    void setHostParameterMapValue (int id, float v, int type) noexcept override { entries[id] = { v, type }; }
    void setCurrentDrum (int) noexcept override {}
    bool convertTargetForDisplay (const ParameterTarget& t, float& v, int& type) noexcept override
    {
        v = (float) t.value;
        type = 7;
        return true;
    }
};

class FakeImages : public UIEventImages
{
public:
    struct Word { int instrument, slot, word, value; };
    std::vector<Word> words;
    std::vector<ModuleConnection> connections[17];
    std::vector<int> modules[17];
    std::vector<std::string> pushes;
    int loadedDefault = -1;

    void setModuleWord (int i, int s, int w, int16_t v) override { words.push_back ({ i, s, w, v }); }
    // Every word converts into one value: id 4 + word, value bits = raw * 2.
    bool updateModuleParameter (int i, int s, int w, int16_t v, ParameterUpdate& out) override
    {
        if (w > 30)
            return false;
        words.push_back ({ i, s, w, v });
        out.mReportCount = 1;
        out.mIds[0] = (uint8_t) (4 + w);
        out.mValues[0] = (uint32_t) (v * 2);
        return true;
    }
    int findConnection (int p, int key) override
    {
        for (size_t i = 0; i < connections[p].size(); ++i)
            if ((int) connections[p][i].getSortKey() == key)
                return (int) i;
        return -1;
    }
    ModuleConnection* getConnection (int p, int i) override
    {
        return i >= 0 && i < (int) connections[p].size() ? &connections[p][(size_t) i] : nullptr;
    }
    int addConnection (int p, int ss, int so, int ds, int di, int amount) override
    {
        if (connections[p].size() >= 80)
            return 80;
        ModuleConnection c;
        c.pack (0, ss, so, 0, ds, di, amount, 0, 0, 0);
        connections[p].push_back (c);
        return (int) connections[p].size() - 1;
    }
    int removeConnection (int p, int ss, int so, int ds, int di) override
    {
        const int i = findConnection (p, KRMUIEventManager::connectionSortKey (ss, so, ds, di));
        if (i >= 0)
            connections[p].erase (connections[p].begin() + i);
        return i;
    }
    int addModule (int p, int slot, int, int, int) override
    {
        if (modules[p].size() >= 20)
            return -1;
        modules[p].push_back (slot);
        return 0;
    }
    int removeModule (int p, int slot) override
    {
        for (size_t i = 0; i < modules[p].size(); ++i)
            if (modules[p][i] == slot)
            {
                modules[p].erase (modules[p].begin() + (long) i);
                return 0;
            }
        return 1;
    }
    // A whole program is one module-data slot here (type 45 as a marker).
    bool pushProgram (AudioKernelProxy& proxy, int p) override
    {
        pushes.push_back ("program " + std::to_string (p));
        const int16_t data[4] = { 1, 2, 3, 4 };
        return proxy.sendModuleData (45, p == 0 ? 2 : 1, p, 0, data, 8, false);
    }
    bool pushModuleSlot (AudioKernelProxy& proxy, int p, int slot, bool) override
    {
        pushes.push_back ("slot " + std::to_string (slot));
        const int16_t data[2] = { 7, 8 };
        return proxy.sendModuleData (8, 0, p, 0, data, 4, false);
    }
    bool pushConnections (AudioKernelProxy& proxy, int p) override
    {
        pushes.push_back ("connections " + std::to_string (p));
        const int16_t data[2] = {};
        return proxy.sendModuleData (50, 1, p, 0, data, 4, false);
    }
    void loadDefaultPatch (int p, int kind) override { loadedDefault = p * 10 + kind; }
    std::vector<int> samplePatches;
    int16_t effectBlocks[17][4][40] = {};
    int16_t* getEffectBlock (int i, int e) override { return effectBlocks[i][e]; }
    void loadDefaultSamplePatch (int p, int) override { samplePatches.push_back (p); }
    // The product-spec block (slot 54) of each drum program.
    int16_t specBlocks[17][340] = {};
    int16_t* getModuleWords (int i, int slot) override { return i >= 1 && slot == 54 ? specBlocks[i] : nullptr; }
};

class FakeLoader : public UIEventLoader
{
public:
    bool running = true;
    int failed = 0, loaded = 0, requested = 0, added = 0;
    bool isRunning() override { return running; }
    bool stop (int) override { running = false; return true; }
    void addSamplesToLoad (int n) override { added += n; }
    void setSamplesRequested() override { ++requested; }
    bool expectsSamples() override { return true; }
    void sampleLoaded() override { ++loaded; running = false; }
    void sampleFailed() override { ++failed; }
    void* sampleListener() override { return this; }
};

class FakeLibrary : public UIEventLibrary
{
public:
    std::vector<std::string> started;
    std::map<std::string, juce::String> attributes;
    std::map<int, juce::String> samplePaths;
    FakeLoader* lastLoader = nullptr;
    int finished = 0;

    std::unique_ptr<UIEventLoader> make (const std::string& what)
    {
        started.push_back (what);
        auto l = std::make_unique<FakeLoader>();
        lastLoader = l.get();
        return l;
    }
    std::unique_ptr<UIEventLoader> startInstrumentLoader (int p, int a, int b, int kind) override
    {
        return make ("instrument " + std::to_string (p) + " " + std::to_string (a) + " " + std::to_string (b) + " kind "
                     + std::to_string (kind));
    }
    std::unique_ptr<UIEventLoader> startPresetLoader (int, int p, bool) override { return make ("preset " + std::to_string (p)); }
    std::unique_ptr<UIEventLoader> startUndoLoader() override { return make ("undo"); }
    std::vector<std::pair<int, int>> drumMoves;
    void loadDrumFromPreset (int target, int source) override { drumMoves.push_back ({ target, source }); }
    juce::String getSampleFilePath (int drum, int layer) override
    {
        return samplePaths.count (drum * 10 + layer) ? samplePaths[drum * 10 + layer] : juce::String();
    }
    // Grid cells of the folder: "<value1>_<value2>_<layer>.wav".
    juce::File findLayerSampleFile (const juce::File& folder, int v1, int v2, int layer) override
    {
        return folder.getChildFile (juce::String (v1) + "_" + juce::String (v2) + "_" + juce::String (layer) + ".wav");
    }
    juce::String getDrumAttribute (int d, const juce::String& n) override { return attributes[std::to_string (d) + n.toStdString()]; }
    void setDrumAttribute (int d, const juce::String& n, const juce::String& v, bool) override
    {
        attributes[std::to_string (d) + n.toStdString()] = v;
    }
    std::vector<int> refreshed;
    std::vector<std::pair<int, float>> wheel;
    int undoCleared = 0, storedDrums = 0;
    void refreshEditor (int d) override { refreshed.push_back (d); }
    void presetLoadFinished() override { ++finished; }
    void wheelParameterChanged (int id, float v) override { wheel.push_back ({ id, v }); }
    void clearUndoHistory() override { ++undoCleared; }
    std::unique_ptr<UIEventLoader> startPresetSaver (int p, int a, int b) override
    {
        return make ("saver " + std::to_string (p) + " " + std::to_string (a) + " " + std::to_string (b));
    }
    std::unique_ptr<UIEventLoader> startPatternLoader (KRMPresetFilterManager*, int p, int b0, int b1, int p0, int p1) override
    {
        return make ("patterns " + std::to_string (p) + " " + std::to_string (b0) + " " + std::to_string (b1) + " "
                     + std::to_string (p0) + " " + std::to_string (p1));
    }
    std::unique_ptr<UIEventLoader> startBankLoader (KRMPresetFilterManager*, int p, int b0, int b1) override
    {
        return make ("bank " + std::to_string (p) + " " + std::to_string (b0) + " " + std::to_string (b1));
    }
    std::unique_ptr<UIEventLoader> startInstrumentLoaderFor (KRMPresetFilterManager*, int p, int d) override
    {
        return make ("entry " + std::to_string (p) + " into " + std::to_string (d));
    }
    void storeDrumInUserPreset() override { ++storedDrums; }
};

// An export thread that runs until it is stopped.
class FakeExport : public UIEventAudioExport
{
public:
    explicit FakeExport (std::vector<std::string>& log) : events (log) {}
    ~FakeExport() override { events.push_back ("deleted"); }
    bool isRunning() override { return running; }
    bool stop (int ms) override
    {
        events.push_back ("stop " + std::to_string (ms));
        running = false;
        return true;
    }
    void setGuiInterface (VJGuiInterface* g) override { events.push_back (g != nullptr ? "editor" : "no editor"); }
    bool running = true;
    std::vector<std::string>& events;
};

class FakeEditor : public VJGuiInterface
{
public:
    KernelEventMidiManager* getMidiManager() override { return nullptr; }
};

// One row of a view-action table: the state before, the action, the slots it
// puts into the GUI queue (each the leading words: word 0, the header, the
// payload) and what it changes on the GUI side.
struct ActionCase
{
    const char* name;
    std::function<void (KRMUIEventManager&)> action;
    std::vector<std::vector<uint32_t>> slots;
    std::function<void()> check = {};
    std::function<void (KRMUIEventManager&)> setup = {};
};

class UIEventManagerTest : public ::testing::Test
{
protected:
    AudioKernelProxy proxy;
    FakeStore store;
    FakeHostMap hostMap;
    FakeImages images;
    FakeLibrary library;
    std::vector<juce::String> alerts;
    KRMUIEventManager manager { proxy, store, &hostMap, images, library,
                                [this] (const juce::String& t, const juce::String& m) { alerts.push_back (t + ": " + m); } };

    void SetUp() override
    {
        manager.sleep = [] (int) {};
        manager.runMessageLoop = [] (int) {};
    }

    std::vector<KernelCommandSlot> drain()
    {
        std::vector<KernelCommandSlot> out;
        KernelCommandSlot s;
        while (proxy.guiQueue().pop (s))
            out.push_back (s);
        return out;
    }

    void fillQueue()
    {
        KernelCommandSlot s;
        AudioKernelProxy::makeProductCommand (s, kc::kSubControllerCheck, 0, 0);
        while (proxy.sendGuiCommand (s)) {}
    }

    // Each row runs on a fresh manager over fresh fakes. Waits for a loader
    // end the loader that was started last.
    void runActions (const std::vector<ActionCase>& cases)
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            store.values.clear();
            images = FakeImages();
            library = FakeLibrary();
            alerts.clear();
            drain();
            KRMUIEventManager m (proxy, store, &hostMap, images, library,
                                 [this] (const juce::String& t, const juce::String& text) { alerts.push_back (t + ": " + text); });
            m.runMessageLoop = [] (int) {};
            m.sleep = [this] (int) {
                if (library.lastLoader != nullptr)
                    library.lastLoader->running = false;
            };
            if (c.setup)
                c.setup (m);
            drain();
            c.action (m);
            const auto slots = drain();
            ASSERT_EQ (slots.size(), c.slots.size());
            for (size_t i = 0; i < slots.size(); ++i)
                for (size_t w = 0; w < c.slots[i].size(); ++w)
                    EXPECT_EQ ((uint32_t) slots[i].words[w], c.slots[i][w]) << "slot " << i << " word " << w;
            for (const auto& slot : slots)
                if (slot.header() == hdr (211, 14, 28, 0))
                    delete static_cast<juce::InputStream*> (kc::pointerFromWords (slot.words[4], slot.words[5]));
            if (c.check)
                c.check();
        }
    }

    // Headers of the slots that are not module data (type 71 chunks).
    static std::vector<uint32_t> headers (const std::vector<KernelCommandSlot>& slots)
    {
        std::vector<uint32_t> h;
        for (auto& s : slots)
            h.push_back (s.header());
        return h;
    }
};

// View actions and the exact slots they put into the GUI queue.
TEST_F (UIEventManagerTest, EachPadAndNoticeActionSendsItsCommandStream)
{
    const std::vector<ActionCase> cases = {
        { "pad note-on at the default velocity", [] (auto& m) { m.padNoteOn (2); }, { { 4, hdr (91, 144, 62, 64) } } },
        { "pad trigger: note-on then note-off", [] (auto& m) { m.triggerPad (0); },
          { { 4, hdr (91, 144, 60, 64) }, { 4, hdr (91, 128, 60, 64) } } },
        { "pad pressure", [] (auto& m) { m.sendPadPressure (15, 99); }, { { 4, hdr (91, 160, 75, 99) } } },
        { "pad touch", [] (auto& m) { m.sendPadTouch (3, 1); }, { { 4, hdr (83, 31, 63, 1) } } },
        { "pad button", [] (auto& m) { m.pressPadButton (4); }, { { 4, hdr (83, 32, 64, 0) } } },
        { "controller check", [] (auto& m) { m.sendControllerCheck(); }, { { 4, hdr (83, 33, 0, 0) } } },
        { "load finished (kit)", [] (auto& m) { m.sendLoadFinished (2); }, { { 4, hdr (83, 17, 2, 0) } } },
        { "motion lanes all changed", [] (auto& m) { m.sendMotionLaneChanged (16, 39); }, { { 4, hdr (83, 44, 16, 39) } } },
        { "edit end", [] (auto& m) { m.sendEditEnd (1234, 0.5f); },
          { { 12, hdr (211, 36, 12, 0), 1234, (uint32_t) kc::floatBits (0.5f) } } },
        { "display text", [] (auto& m) { m.sendDisplayText ("Kick", true, false, 7, 9); },
          { { 12, hdr (211, 3, 12, 0), hdr (1, 0, 7, 9), hdr ('K', 'i', 'c', 'k') } } },
        { "set parameter sent: flags in byte 3", [] (auto& m) { m.setParameter (2600, 0.25f, true, true, false, false, true, true, false); },
          { { 8, hdr (140, 2600 & 0xFF, 2600 >> 8, 1 | 4 | 8), (uint32_t) kc::floatBits (0.25f) } },
          [this] { EXPECT_TRUE (store.values.empty()) << "sent, not kept"; } },
        { "set parameter kept and sent: the image word and the wheel handler take it",
          [] (auto& m) { m.setParameter (12, 0.5f, true, false, true, false, false, false, true); },
          { { 8, hdr (140, 12, 0, 16), (uint32_t) kc::floatBits (0.5f) } },
          [this] {
              ASSERT_EQ (images.words.size(), 1u);
              EXPECT_EQ (images.words[0].slot, 12);
              EXPECT_EQ (images.words[0].value, 8128);
              EXPECT_EQ (library.wheel, (std::vector<std::pair<int, float>> { { 12, 0.5f } }));
          } },
        { "set parameter stored only: nothing is sent, the wheel handler does not hear it",
          [] (auto& m) { m.setParameter (13, 0.25f, false, false, false, false, false, false, false); }, {},
          [this] {
              EXPECT_FLOAT_EQ (store.values[13], 0.25f);
              EXPECT_TRUE (library.wheel.empty());
          } },
        { "hi-hat pairs of a kit without hi-hats", [] (auto& m) { m.sendHiHatPairs(); }, { { 4, hdr (83, 16, 0, 0) } } },
        { "change broadcaster to the kernel: a pointer, low word first",
          [] (auto& m) { m.forwardChangeToKernel (reinterpret_cast<const void*> (uintptr_t { 0x1122334455667788 })); },
          { { 12, hdr (211, 15, 12, 0), 0x55667788u, 0x11223344u } } },
    };

    runActions (cases);
}

TEST_F (UIEventManagerTest, FixedPadVelocityIsTruncatedFromTheStoredFraction)
{
    store.values[2417] = 1.0f;
    store.values[2418] = 0.5f;
    manager.padNoteOn (0);
    const auto slots = drain();
    ASSERT_EQ (slots.size(), 1u);
    EXPECT_EQ (kc::headerByte (slots[0].header(), 3), 63);
}

TEST_F (UIEventManagerTest, DisplayTextsPassUpTo116Characters)
{
    EXPECT_TRUE (manager.sendDisplayText (juce::String::repeatedString ("a", 116), false, false, 0, 0));
    auto slots = drain();
    ASSERT_EQ (slots.size(), 1u);
    EXPECT_EQ (slots[0].length(), 124);
    EXPECT_EQ (kc::headerByte (slots[0].header(), 2), 124);

    EXPECT_FALSE (manager.sendDisplayText (juce::String::repeatedString ("a", 117), false, false, 0, 0));
    EXPECT_TRUE (drain().empty());
}

TEST_F (UIEventManagerTest, HiHatPairsTakeTheLowestPartnersInOrder)
{
    // Six closed hi-hats (kind 3) and two open ones (kind 4).
    for (int d : { 1, 2, 5, 6, 9, 10 })
        store.values[2464 + d] = 3.0f;
    store.values[2464 + 12] = 4.0f;
    store.values[2464 + 7] = 4.0f;
    manager.sendHiHatPairs();
    const auto slots = drain();
    ASSERT_EQ (slots.size(), 1u);
    EXPECT_EQ ((uint32_t) slots[0].words[1], hdr (83, 16, 2, 0));
    EXPECT_EQ (slots[0].length(), 12);
    EXPECT_EQ (slots[0].words[2], 1 | 7 << 8);
    EXPECT_EQ (slots[0].words[3], 2 | 12 << 8);

    store.values.clear();
    manager.sendHiHatPairs();
    const auto empty = drain();
    ASSERT_EQ (empty.size(), 1u);
    EXPECT_EQ (empty[0].length(), 4);
}

TEST_F (UIEventManagerTest, SetParameterStoresLocallyOnlyWhenAskedTo)
{
    // Sent and not kept: nothing changes on this side.
    EXPECT_TRUE (manager.setParameter (10, 0.5f, true, false, false, false, false, false, false));
    EXPECT_TRUE (store.values.empty());
    EXPECT_TRUE (images.words.empty());
    EXPECT_EQ (drain().size(), 1u);

    // Kept: store, host-map display entry and image word; not sent.
    EXPECT_TRUE (manager.setParameter (60, 0.5f, false, false, true, false, false, false, false));
    EXPECT_FLOAT_EQ (store.values[60], 0.5f);
    ASSERT_EQ (images.words.size(), 1u);
    EXPECT_EQ (images.words[0].instrument, 1);
    EXPECT_EQ (images.words[0].slot, 10);
    EXPECT_EQ (images.words[0].word, 5);
    EXPECT_EQ (images.words[0].value, 8128);
    EXPECT_FLOAT_EQ (hostMap.entries[60].first, 8128.0f);
    EXPECT_TRUE (drain().empty());

    EXPECT_FALSE (manager.setParameter (70000, 1.0f, true, false, false, false, false, false, false));
    fillQueue();
    EXPECT_FALSE (manager.setParameter (10, 0.5f, true, false, false, false, false, false, false));
}

TEST_F (UIEventManagerTest, DrumMixReSendCoversThirteenIdsInOrder)
{
    for (int offset : { 143, 159, 175, 287, 303, 319, 191, 207, 223, 73, 89, 39, 57 })
        store.values[3 + offset] = 0.25f;
    EXPECT_TRUE (manager.resendDrumMixParameters (3));
    const auto slots = drain();
    const int expected[] = { 146, 162, 178, 290, 306, 322, 194, 210, 226, 76, 92, 42, 60 };
    ASSERT_EQ (slots.size(), 13u);
    for (size_t i = 0; i < 13; ++i)
    {
        const auto h = slots[i].header();
        EXPECT_EQ (kc::headerByte (h, 1) | kc::headerByte (h, 2) << 8, expected[i]);
        EXPECT_EQ (kc::headerByte (h, 3), 16) << "f4 only";
        EXPECT_EQ (slots[i].words[2], kc::floatBits (0.25f));
    }
}

TEST_F (UIEventManagerTest, CallersOnSeveralThreadsNeverTearASlot)
{
    // The queue takes one producer at a time: the manager's lock makes its
    // callers one. A consumer drains while two threads push.
    constexpr int kEach = 3000;
    std::atomic<bool> done { false };
    int parameters = 0, texts = 0, torn = 0;
    std::thread consumer ([&] {
        KernelCommandSlot s;
        for (;;)
        {
            const bool finished = done.load();
            while (proxy.guiQueue().pop (s))
            {
                if (s.header() == hdr (140, 0x28, 0x0A, 0) && s.length() == 8 && s.words[2] == kc::floatBits (0.5f))
                    ++parameters;
                else if (s.header() == hdr (211, 3, 12, 0) && s.words[3] == (int32_t) hdr ('a', 'b', 'c', 'd'))
                    ++texts;
                else
                    ++torn;
            }
            if (finished)
                return;
            std::this_thread::yield();
        }
    });
    // A full queue is waited out, but not for ever: a torn queue may stay full.
    auto retry = [] (auto&& send) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (10);
        while (! send() && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::yield();
    };
    std::thread a ([&] { for (int i = 0; i < kEach; ++i) retry ([&] { return manager.setParameter (0x0A28, 0.5f, true, false, false, false, false, false, false); }); });
    std::thread b ([&] { for (int i = 0; i < kEach; ++i) retry ([&] { return manager.sendDisplayText ("abcd", false, false, 0, 0); }); });
    a.join();
    b.join();
    done = true;
    consumer.join();
    EXPECT_EQ (parameters, kEach);
    EXPECT_EQ (texts, kEach);
    EXPECT_EQ (torn, 0);
}

//==============================================================================
// Module graph

TEST_F (UIEventManagerTest, ConnectionsStartAtTheirDefaultAmountAndAreSentWithTheirIndex)
{
    // Slot 10 is a Filter, input 1 its cutoff; slot 20 a Vca.
    EXPECT_EQ (manager.addConnection (1, 14, 0, 10, 1), 0);
    EXPECT_EQ (manager.addConnection (1, 14, 0, 20, 1), 1);
    const int filterKey = KRMUIEventManager::connectionSortKey (14, 0, 10, 1);
    EXPECT_EQ (manager.getConnectionAmount (1, filterKey), 4064);
    EXPECT_EQ (manager.getConnectionAmount (1, KRMUIEventManager::connectionSortKey (14, 0, 20, 1)), 16256);
    EXPECT_EQ (filterKey, 10 << 20 | 1 << 16 | 14 << 4);

    const auto slots = drain();
    ASSERT_EQ (slots.size(), 2u);
    EXPECT_EQ (kc::headerCode (slots[0].header()), 15);
    EXPECT_EQ (kc::headerByte (slots[0].header(), 1), 1);
    EXPECT_EQ (kc::headerByte (slots[1].header(), 3), 1);
    uint8_t expected[16];
    packConnectionRecordBytes (images.connections[1][1], expected);
    EXPECT_EQ (std::memcmp (&slots[1].words[2], expected, 16), 0);

    EXPECT_TRUE (manager.setConnectionAmount (1, filterKey, 9000));
    EXPECT_TRUE (manager.setConnectionMode (1, filterKey, 6));
    EXPECT_EQ (manager.getConnectionAmount (1, filterKey), 9000);
    EXPECT_EQ (manager.getConnectionMode (1, filterKey), 2);
    EXPECT_NEAR (manager.getConnectionAmountNormalised (1, filterKey), 9000.0f / 16256.0f, 1e-6);
    auto edits = drain();
    ASSERT_EQ (edits.size(), 2u);
    EXPECT_EQ (kc::headerCode (edits[0].header()), 13);
    EXPECT_EQ (edits[0].words[2] & 0xFFFF, 9000);
    EXPECT_EQ (kc::headerCode (edits[1].header()), 44);
    EXPECT_EQ (edits[1].words[2], 2);

    EXPECT_FALSE (manager.setConnectionAmount (1, 12345, 1));
    EXPECT_EQ (manager.getConnectionMode (1, 12345), 0);
    EXPECT_TRUE (manager.removeConnection (1, 14, 0, 10, 1));
    EXPECT_FALSE (manager.removeConnection (1, 14, 0, 10, 1));
    edits = drain();
    ASSERT_EQ (edits.size(), 1u);
    EXPECT_EQ (kc::headerCode (edits[0].header()), 16);
    EXPECT_EQ (kc::headerByte (edits[0].header(), 3), 0);
}

TEST_F (UIEventManagerTest, ModuleAndEffectEditsUpdateTheImageAndSendTheConvertedWords)
{
    struct Case { const char* name; std::function<bool (KRMUIEventManager&)> edit; int imageSlot; std::vector<int> sentSlots; };
    const std::vector<Case> cases = {
        { "oscillator word", [] (auto& m) { return m.setModuleParameter (3, 1, 6, 100, true); }, 1, { 1 } },
        { "second Vca: both Vcas are sent", [] (auto& m) { return m.setModuleParameter (3, 21, 6, 100, true); }, 21, { 20, 21 } },
        { "first Vca", [] (auto& m) { return m.setModuleParameter (3, 20, 6, 100, true); }, 20, { 20, 21 } },
        { "stored only", [] (auto& m) { return m.setModuleParameter (3, 1, 6, 100, false); }, 1, {} },
        { "drum insert effect 1", [] (auto& m) { return m.setEffectParameter (3, 1, 6, 100); }, 49, { 49 } },
        { "project return effect 3", [] (auto& m) { return m.setEffectParameter (0, 3, 6, 100); }, 69, { 69 } },
    };
    for (const auto& c : cases)
    {
        images.words.clear();
        drain();
        EXPECT_TRUE (c.edit (manager)) << c.name;
        ASSERT_EQ (images.words.size(), 1u) << c.name;
        EXPECT_EQ (images.words[0].slot, c.imageSlot) << c.name;
        const auto slots = drain();
        ASSERT_EQ (slots.size(), c.sentSlots.size()) << c.name;
        for (size_t i = 0; i < slots.size(); ++i)
        {
            const int program = c.imageSlot == 69 ? 0 : 3;
            EXPECT_EQ ((uint32_t) slots[i].words[1], hdr (0xD4, program, c.sentSlots[i], 1)) << c.name;
            EXPECT_EQ (slots[i].words[2], 10) << c.name << ": value id";
            EXPECT_EQ (slots[i].words[3], 200) << c.name << ": converted value";
        }
    }
    EXPECT_FALSE (manager.setEffectParameter (3, 2, 0, 0)) << "a drum has two inserts";
    EXPECT_FALSE (manager.setModuleParameter (3, 1, 31, 0, true)) << "a word the type does not take";
    EXPECT_TRUE (drain().empty());
}

TEST_F (UIEventManagerTest, AnEffectTypeIsMirroredIntoTheValueStoreAndPushed)
{
    // Insert 1 of drum 3 holds type 40, on, at half level.
    auto* block = images.effectBlocks[3][1];
    block[11] = (int16_t) (40 << 8);
    block[7] = 1;
    block[9] = 8128;
    EXPECT_TRUE (manager.setEffectType (3, 1, true, false, -1));
    EXPECT_EQ (block[11] >> 8, 40) << "unchanged";
    EXPECT_FLOAT_EQ (store.values[852 + 2], 18.0f);
    const int base = fxSlotParameterBase (2, 1);
    EXPECT_FLOAT_EQ (store.values[base + 11], 0.5f);
    EXPECT_FLOAT_EQ (store.values[base + 10], 1.0f);
    EXPECT_EQ (images.pushes, (std::vector<std::string> { "slot 49" }));

    // A new type rebuilds the block.
    EXPECT_TRUE (manager.setEffectType (3, 1, true, true, 34));
    EXPECT_EQ ((uint16_t) block[11] >> 8, 34);
    EXPECT_FLOAT_EQ (store.values[852 + 2], 12.0f);

    // Return 2 of the project is effect 0 of its own group.
    images.effectBlocks[0][3][11] = (int16_t) (28 << 8);
    EXPECT_TRUE (manager.setEffectType (0, 3, false, false, -1));
    EXPECT_FLOAT_EQ (store.values[835], 6.0f);
    EXPECT_FALSE (manager.setEffectType (3, 2, true, false, -1));
}

TEST_F (UIEventManagerTest, EachModuleGraphActionSendsItsCommandStreamAndChangesTheImage)
{
    // Slot 10 is a Filter (input 1 its cutoff), slot 20 a Vca; the optional
    // module slot 33 is removed by its section, type and instance.
    const int stereoFilter = moduleSlotIndex (kSectionVoice, kModuleStereoFilter, 0);
    auto withConnection = [] (KRMUIEventManager& m) { m.addConnection (1, 14, 0, 10, 1); };
    const int key = KRMUIEventManager::connectionSortKey (14, 0, 10, 1);
    const std::vector<ActionCase> cases = {
        { "connection into a filter's cutoff: a quarter of full scale", [] (auto& m) { m.addConnection (1, 14, 0, 10, 1); },
          { { 20, hdr (15 | 128, 1, 0, 0) } },
          [this] {
              ASSERT_EQ (images.connections[1].size(), 1u);
              EXPECT_EQ (images.connections[1][0].getAmountValue(), 4064);
          } },
        { "connection into input 1 of a stereo filter: full scale",
          [stereoFilter] (auto& m) { m.addConnection (2, 14, 0, stereoFilter, 1); }, { { 20, hdr (15 | 128, 2, 0, 0) } },
          [this] { EXPECT_EQ (images.connections[2][0].getAmountValue(), 16256); } },
        { "second connection: its index in byte 3", [] (auto& m) { m.addConnection (1, 14, 0, 20, 1); },
          { { 20, hdr (15 | 128, 1, 0, 1) } }, {}, withConnection },
        { "connection amount", [key] (auto& m) { m.setConnectionAmount (1, key, 9000); }, { { 6, hdr (13 | 128, 1, 0, 0), 9000 } },
          [this] { EXPECT_EQ (images.connections[1][0].getAmountValue(), 9000); }, withConnection },
        { "connection mode: two bits", [key] (auto& m) { m.setConnectionMode (1, key, 6); }, { { 6, hdr (44 | 128, 1, 0, 0), 2 } },
          [this] { EXPECT_EQ (images.connections[1][0].getMode(), 2); }, withConnection },
        { "connection removed", [] (auto& m) { m.removeConnection (1, 14, 0, 10, 1); }, { { 4, hdr (16, 1, 0, 0) } },
          [this] { EXPECT_TRUE (images.connections[1].empty()); }, withConnection },
        { "no such connection: nothing", [key] (auto& m) { m.setConnectionAmount (1, key, 1); }, {} },
        { "optional module added: its block is pushed", [] (auto& m) { m.addModule (4, 33, 0, 10, 10); },
          { { 12, hdr (71 | 128, 4, 0, 8) } }, [this] { EXPECT_EQ (images.modules[4], (std::vector<int> { 33 })); } },
        { "optional module removed: the slot notice", [] (auto& m) { m.removeModule (4, 33); },
          { { 8, hdr (34, 4, (int) moduleSectionOfSlot (33), getSlotModuleType (33)), (uint32_t) moduleInstanceOfSlot (33) } },
          [this] { EXPECT_TRUE (images.modules[4].empty()); }, [] (auto& m) { m.addModule (4, 33, 0, 10, 10); } },
        { "effect type changed: the block is rebuilt, mirrored and pushed", [] (auto& m) { m.setEffectType (3, 1, true, true, 34); },
          { { 12, hdr (71 | 128, 3, 0, 8) } },
          [this] {
              EXPECT_EQ ((uint16_t) images.effectBlocks[3][1][11] >> 8, 34);
              EXPECT_FLOAT_EQ (store.values[852 + 2], 12.0f);
              EXPECT_EQ (images.pushes, (std::vector<std::string> { "slot 49" }));
          } },
    };
    runActions (cases);
}

TEST_F (UIEventManagerTest, TheEightyFirstConnectionIsRefusedAndNothingIsSent)
{
    for (int i = 0; i < 80; ++i)
        ASSERT_EQ (manager.addConnection (2, 1 + i % 40, i / 40, 20, 1), i);
    drain();
    EXPECT_EQ (manager.addConnection (2, 3, 3, 21, 1), -1);
    EXPECT_TRUE (drain().empty());
}

TEST_F (UIEventManagerTest, OptionalModulesAreAddedAndRemovedInImageAndKernel)
{
    EXPECT_TRUE (manager.addModule (4, 33, 0, 10, 10));
    auto slots = drain();
    ASSERT_FALSE (slots.empty());
    EXPECT_EQ (kc::headerCode (slots[0].header()), 71);

    EXPECT_TRUE (manager.removeModule (4, 33));
    slots = drain();
    ASSERT_EQ (slots.size(), 1u);
    EXPECT_EQ (kc::headerCode (slots[0].header()), 34);
    EXPECT_FALSE (manager.removeModule (4, 33)) << "no such module";
    EXPECT_TRUE (drain().empty());
}

TEST_F (UIEventManagerTest, ARefusedEditIsRepairedByReloadingTheWholeProgram)
{
    manager.setKernelReady (0xFFFF);
    fillQueue();
    EXPECT_EQ (manager.addConnection (5, 14, 0, 20, 1), 0) << "the image keeps the edit";
    EXPECT_TRUE (manager.isRetryScheduled());

    manager.retryPendingRequest(); // still full: the reload waits
    EXPECT_TRUE (manager.isRetryScheduled());
    EXPECT_EQ (manager.getPendingReload(), 0);

    drain();
    manager.retryPendingRequest();
    auto slots = drain();
    ASSERT_EQ (slots.size(), 1u);
    EXPECT_EQ ((uint32_t) slots[0].words[1], hdr (33, 5 | 0x80));

    images.pushes.clear();
    manager.programsReloaded (1 << 4);
    EXPECT_EQ (images.pushes, (std::vector<std::string> { "program 5", "connections 5" }));
    bool ready = false;
    for (auto& s : drain())
        ready = ready || s.header() == hdr (35, 5 | 0x80);
    EXPECT_TRUE (ready);
    EXPECT_FALSE (manager.isRetryScheduled());
}

//==============================================================================
// Loads and the handshake

TEST_F (UIEventManagerTest, EachLoadActionSendsItsCommandStreamAndStartsItsLoader)
{
    auto ready = [] (KRMUIEventManager& m) { m.setKernelReady (0xFFFF); };
    auto reload = [] (int program) { return std::vector<uint32_t> { 4, hdr (33, program | 0x80) }; };
    auto started = [this] (std::vector<std::string> expected) { EXPECT_EQ (library.started, expected); };
    const std::vector<ActionCase> cases = {
        { "sample cleared: no stream, the kit forgets the name", [] (auto& m) { m.clearSample (2, 1); },
          { { 28, hdr (211, 14, 28, 0), 2 | 1 << 8, 0, 0, 0, 0, 0 } },
          [this] {
              EXPECT_EQ (library.attributes["2SAMPLE_PATH_1"], "");
              EXPECT_EQ (library.attributes["2SAMPLE_PACKED_1"], "False");
          } },
        { "generator change: the default patch and a reload of the drum", [] (auto& m) { m.setDrumGenerator (3, 2); },
          { reload (4) }, [this] { EXPECT_EQ (images.loadedDefault, 42); }, ready },
        { "generator change before the kernel is ready: deferred", [] (auto& m) { EXPECT_FALSE (m.setDrumGenerator (3, 2)); },
          {}, [this] { EXPECT_EQ (images.loadedDefault, -1); } },
        { "kit sync: all programs", [] (auto& m) { m.syncWithKernel(); }, { reload (0) }, {}, ready },
        { "instrument load: the loader, no command yet", [] (auto& m) { m.loadInstrument (5, 0, 3); }, {},
          [=] { started ({ "instrument 5 0 3 kind 1" }); } },
        { "the loader's refresh after an instrument load reloads the target",
          [] (auto& m) { m.presetFilterManagerChanged (13, 3, -1); }, { reload (4) },
          [this] { EXPECT_EQ (library.refreshed, (std::vector<int> { 3 })); },
          [ready] (auto& m) { ready (m); m.loadInstrument (5, 0, 3); } },
        { "drum preset of a filter manager's entry", [] (auto& m) { m.loadInstrumentIntoDrum (7, 2, nullptr); }, {},
          [=] { started ({ "entry 7 into 2" }); } },
        { "copy", [] (auto& m) { m.copyInstrument (2, 9); }, {}, [=] { started ({ "instrument -1 2 9 kind 2" }); }, ready },
        { "move: the refresh moves the drum and reloads both",
          [] (auto& m) { m.moveInstrument (1, 2); m.presetFilterManagerChanged (13, 1, 2); }, { reload (2), reload (3) },
          [=] {
              started ({ "instrument -1 1 2 kind 3" });
              EXPECT_EQ (library.drumMoves, (std::vector<std::pair<int, int>> { { 1, 2 } }));
          },
          ready },
        { "swap: both reloaded, nothing moved", [] (auto& m) { m.swapInstruments (0, 1); m.presetFilterManagerChanged (13, 0, 1); },
          { reload (1), reload (2) },
          [=] {
              started ({ "instrument -1 0 1 kind 4" });
              EXPECT_TRUE (library.drumMoves.empty());
          },
          ready },
        { "preset load: the refresh reloads the kit", [] (auto& m) { m.loadPreset (0, 3, false); m.presetFilterManagerChanged (13, 0, -1); },
          { reload (0) }, [=] { started ({ "preset 3" }); }, ready },
        { "kit undo", [] (auto& m) { m.restoreKitFromUndo(); }, { reload (0) },
          [=] {
              started ({ "undo" });
              EXPECT_EQ (library.refreshed, (std::vector<int> { -1 }));
          },
          ready },
        { "instrument undo", [] (auto& m) { m.restoreInstrumentFromUndo (6); }, { reload (7) },
          [=] {
              started ({ "undo" });
              EXPECT_EQ (library.refreshed, (std::vector<int> { 6 }));
          },
          ready },
        { "dropped files: sample patches and a kit reload",
          [] (auto& m) { m.loadSampleFilesIntoKit ({ juce::File ("/s/a.wav"), juce::File ("/s/b.wav") }); }, { reload (0) },
          [this] {
              EXPECT_EQ (images.samplePatches, (std::vector<int> { 1 }));
              EXPECT_EQ (library.attributes["0SAMPLE_PATH_1"], "/s/b.wav");
          },
          ready },
        { "project save: the saver, no command", [] (auto& m) { EXPECT_TRUE (m.savePreset (4, 1, 2)); }, {},
          [=] { started ({ "saver 4 1 2" }); } },
        { "patterns into the playing pattern: the motion lanes are renewed",
          [] (auto& m) { EXPECT_TRUE (m.loadPatternPreset (5, nullptr, 0, 1, 2, 3)); }, { { 4, hdr (83, 44, 16, 39) } },
          [=] { started ({ "patterns 5 0 1 2 3" }); },
          [this] (auto&) {
              store.values[2514] = 1.0f;
              store.values[2515] = 3.0f;
          } },
        { "patterns into another pattern of the playing bank: no notice",
          [] (auto& m) { m.loadPatternPreset (5, nullptr, 0, 1, 2, 4); }, {}, {},
          [this] (auto&) { store.values[2514] = 1.0f; } },
        { "bank into the playing bank", [] (auto& m) { EXPECT_TRUE (m.loadBankPreset (6, nullptr, 0, 2)); },
          { { 4, hdr (83, 44, 16, 39) } }, [=] { started ({ "bank 6 0 2" }); },
          [this] (auto&) { store.values[2514] = 2.0f; } },
        { "preset loaded: kit sync, the sent resets and the undo history cleared",
          [] (auto& m) { m.presetFilterManagerChanged (9, 0, 0); },
          { reload (0), { 8, hdr (140, 2524 & 0xFF, 2524 >> 8, 8 | 16), 0 }, { 8, hdr (140, 3160 & 0xFF, 3160 >> 8, 1 | 8 | 16), 0 } },
          [this] {
              for (int id : { 105, 2527, 2524, 3160, 2505, 1490 })
                  EXPECT_EQ (store.values.count (id), 1u) << id;
              EXPECT_EQ (library.undoCleared, 1);
              EXPECT_EQ (library.refreshed, (std::vector<int> { -1 }));
          },
          [this, ready] (auto& m) {
              ready (m);
              store.values[2524] = 1.0f;
              store.values[3160] = 0.5f;
          } },
    };
    runActions (cases);
}

TEST_F (UIEventManagerTest, ARequestWaitsForTheKernelAndIsRetriedUntilItIsReady)
{
    EXPECT_FALSE (manager.setDrumGenerator (3, 2)) << "kernel not ready";
    EXPECT_TRUE (drain().empty());
    EXPECT_TRUE (manager.isRetryScheduled());

    manager.setKernelReady (0x7FFF); // one program still missing
    manager.retryPendingRequest();
    EXPECT_TRUE (drain().empty());

    manager.setKernelReady (0xFFFF);
    manager.retryPendingRequest();
    EXPECT_EQ (images.loadedDefault, 42);
    auto slots = drain();
    ASSERT_EQ (slots.size(), 1u);
    EXPECT_EQ ((uint32_t) slots[0].words[1], hdr (33, 4 | 0x80));
    EXPECT_EQ (manager.getPendingReload(), 4);

    // The kernel answers: the program is pushed whole, then made ready.
    manager.programsReloaded (1 << 3);
    EXPECT_EQ (manager.getPendingReload(), 0);
    slots = drain();
    ASSERT_GE (slots.size(), 3u);
    EXPECT_EQ (kc::headerCode (slots[0].header()), 71);
    EXPECT_EQ (images.pushes, (std::vector<std::string> { "program 4", "connections 4" }));
    bool ready = false;
    for (auto& s : slots)
        ready = ready || s.header() == hdr (35, 4 | 0x80);
    EXPECT_TRUE (ready);
}

TEST_F (UIEventManagerTest, AKitLoadIntoAFullQueueIsPushedAgainOnceTheQueueHasRoom)
{
    manager.setKernelReady (0xFFFF);
    EXPECT_TRUE (manager.syncWithKernel());
    drain();
    fillQueue();
    manager.programsReloaded (0xFFFF);
    EXPECT_EQ (manager.getPendingReload(), 0);
    EXPECT_FALSE (manager.isLoadBusy());
    EXPECT_TRUE (manager.isRetryScheduled());

    drain();
    images.pushes.clear();
    manager.retryPendingRequest();
    const auto slots = drain();
    ASSERT_EQ (slots.size(), 1u);
    EXPECT_EQ ((uint32_t) slots[0].words[1], hdr (33, 0x80)) << "the kit is reloaded";
    manager.programsReloaded (0xFFFF);
    // The top program and all sixteen drums, each with its connections.
    ASSERT_EQ (images.pushes.size(), 1u + 2u * 16u);
    EXPECT_EQ (images.pushes.front(), "program 0");
    EXPECT_EQ (images.pushes.back(), "connections 16");
    EXPECT_FALSE (manager.isRetryScheduled());
}

TEST_F (UIEventManagerTest, AFinishedKitLoadShowsTheHostEveryMainValue)
{
    store.values[2374] = 0.5f;
    store.values[40] = 0.25f;
    manager.setKernelReady (0xFFFF);
    EXPECT_TRUE (manager.syncWithKernel());
    manager.programsReloaded (0xFFFF);
    EXPECT_FALSE (manager.isLoadBusy());
    EXPECT_EQ (hostMap.entries.count (2375), 0u);
    EXPECT_EQ (hostMap.entries[2374], (std::pair<float, int> { 0.5f, 13 })) << "no target: the plain display type";
    EXPECT_EQ (hostMap.entries[40], (std::pair<float, int> { 4064.0f, 7 })) << "converted by its first target";
    EXPECT_EQ (hostMap.entries[2497].second, 13) << "the last value sent";
}

TEST_F (UIEventManagerTest, SwappingTwoProgramsFinishesBothOnOneAnswer)
{
    manager.setKernelReady (0xFFFF);
    EXPECT_TRUE (manager.swapInstruments (0, 1));
    EXPECT_EQ (library.started, (std::vector<std::string> { "instrument -1 0 1 kind 4" }));
    manager.presetFilterManagerChanged (13, 0, 1);
    EXPECT_EQ (manager.getPendingReload(), 3);
    drain();
    manager.programsReloaded (0x0003);
    EXPECT_EQ (manager.getPendingReload(), 0);
    EXPECT_EQ (library.finished, 1);
    EXPECT_FALSE (manager.isLoadBusy());
}

TEST_F (UIEventManagerTest, ASecondLoadWhileTheFirstRunsIsRefused)
{
    EXPECT_TRUE (manager.loadInstrument (5, 0, 3));
    EXPECT_FALSE (manager.loadInstrument (6, 0, 4));
    EXPECT_FALSE (manager.savePreset (1, 0, 0));
    EXPECT_EQ (library.started.size(), 1u);

    // The saver clears the flag when it is done.
    manager.clearLoadBusy();
    EXPECT_TRUE (manager.savePreset (1, 0, 0));
    EXPECT_FALSE (manager.loadPreset (0, 2, false));
    manager.clearLoadBusy();
    EXPECT_TRUE (manager.loadPreset (0, 2, false));
}

TEST_F (UIEventManagerTest, TheEditorHearsBrowseMessagesAndARunningExportFollowsIt)
{
    struct Listener : VJGuiMessageListener
    {
        std::vector<std::pair<juce::String, int>> heard;
        void handleGuiMessage (int, VJGuiMessage* m) override
        {
            auto* text = dynamic_cast<VJGuiMessageWithMultipleString*> (m);
            ASSERT_NE (text, nullptr);
            heard.push_back ({ text->strings[0], text->ints[0] });
        }
    } listener;
    FakeEditor editor;
    editor.addGuiMessageListener (KRMUIEventManager::kBrowseMessage, &listener);
    auto pump = [] { juce::MessageManager::getInstance()->runDispatchLoopUntil (20); };

    manager.postBrowseMessage ("no editor yet", 1);
    std::vector<std::string> events;
    manager.setAudioExporter (std::make_unique<FakeExport> (events));
    manager.setEditor (&editor);
    manager.postBrowseMessage ("Kits", 4);
    pump();
    EXPECT_EQ (listener.heard, (std::vector<std::pair<juce::String, int>> { { "Kits", 4 } }));

    manager.setEditor (nullptr);
    manager.postBrowseMessage ("closed", 2);
    pump();
    EXPECT_EQ (listener.heard.size(), 1u);

    manager.stopAudioExport();
    EXPECT_EQ (events, (std::vector<std::string> { "no editor", "editor", "no editor", "stop 1000", "deleted" }));
    manager.stopAudioExport(); // none left: nothing
    EXPECT_EQ (events.size(), 5u);

    manager.storeDrumInUserPreset();
    EXPECT_EQ (library.storedDrums, 1);
    editor.removeGuiMessageListener (KRMUIEventManager::kBrowseMessage, &listener);
}

// Drum 2 (program 3): Envelope 1 (slot 14) drives Vca 2 (slot 21, instance 1).
class UIEventManagerFitTest : public UIEventManagerTest
{
protected:
    static constexpr int kDrum = 2, kProgram = 3;
    int16_t* target (int macro, int t) { return images.specBlocks[kProgram] + 4 + 56 * macro + 14 * t; }
    void setTarget (int macro, int t, int active, int type, int instance, int parameter)
    {
        int16_t* w = target (macro, t);
        w[0] = (int16_t) active;
        w[1] = 7;
        w[2] = 0;
        w[3] = (int16_t) type;
        w[4] = (int16_t) instance;
        w[5] = (int16_t) parameter;
        w[7] = 1000;
        w[8] = 2000;
    }
    std::vector<int> range (int macro, int t) { return { target (macro, t)[0], target (macro, t)[5], target (macro, t)[7], target (macro, t)[8] }; }
    static int scaled (float position) { return (int) (position * 16256.0f); }

    void SetUp() override
    {
        UIEventManagerTest::SetUp();
        images.addConnection (kProgram, 14, 0, 21, 0, 16256);
        setTarget (0, 0, 1, 6, 1, 8);  // the first time: its companion goes to the first free target
        setTarget (1, 0, 1, 6, 1, 9);  // the second time, with its companion on target 1
        setTarget (1, 1, 1, 6, 1, 10);
        setTarget (2, 0, 1, 6, 0, 8);  // an envelope that drives no Vca
        setTarget (3, 0, 1, 6, 1, 9);  // target 1 elsewhere, target 2 already the placed parameter
        setTarget (3, 1, 1, 4, 0, 10);
        setTarget (3, 2, 1, 6, 1, 16);
    }
};

TEST_F (UIEventManagerFitTest, AHalfLengthSampleFitsTheEnvelopeTimesOfTheDrivingEnvelope)
{
    // 6900 ms is half of the longest envelope time.
    EXPECT_FALSE (manager.fitParameterRangesToSample (kDrum, 6900, -1, false));
    const float p = envelopeTimeToPosition (0.5f);
    EXPECT_EQ (range (0, 0), (std::vector<int> { 1, 8, 0, scaled (p) }));
    EXPECT_EQ (range (0, 1), (std::vector<int> { 1, 12, 16256, 0 })) << "placed beside the first time";
    EXPECT_EQ (target (0, 1)[1], 7) << "word 1 copied";
    EXPECT_EQ (target (0, 1)[4], 1) << "same instance";
    EXPECT_EQ (range (0, 2), (std::vector<int> { 0, 0, 0, 0 })) << "only one is placed";

    EXPECT_EQ (range (1, 0), (std::vector<int> { 1, 9, 0, scaled (p) }));
    EXPECT_EQ (range (1, 1), (std::vector<int> { 1, 10, 162, scaled (std::min (p * 1.5f, 1.0f)) }));
    EXPECT_EQ (range (1, 2), (std::vector<int> { 1, 16, 0, 16256 }));
    EXPECT_EQ (range (1, 3), (std::vector<int> { 0, 0, 0, 0 }));

    EXPECT_EQ (range (2, 0), (std::vector<int> { 1, 8, 1000, 2000 })) << "not the driving envelope";
    EXPECT_EQ (range (3, 1), (std::vector<int> { 1, 10, 1000, 2000 })) << "another module";
    EXPECT_EQ (range (3, 2), (std::vector<int> { 1, 16, 0, 16256 })) << "the placed parameter is reused";
    EXPECT_EQ (range (3, 3), (std::vector<int> { 0, 0, 0, 0 }));
    EXPECT_TRUE (drain().empty());
}

TEST_F (UIEventManagerFitTest, ALayerCountsWithItsPlayedFractionAndLongSamplesStopAtTheEnd)
{
    // Layer 2 plays from 0.25 to 0.75: 27600 ms count as 13800, the end.
    store.values[1394 + 6 * kDrum + 2] = 0.75f;
    store.values[1106 + 6 * kDrum + 2] = 0.25f;
    manager.fitParameterRangesToSample (kDrum, 27600, 2, false);
    EXPECT_EQ (target (0, 0)[8], scaled (envelopeTimeToPosition (1.0f)));

    manager.fitParameterRangesToSample (kDrum, 6900, 2, false);
    EXPECT_EQ (target (0, 0)[8], scaled (envelopeTimeToPosition (0.25f)));

    manager.fitParameterRangesToSample (kDrum, 60000, -1, false);
    EXPECT_EQ (target (0, 0)[8], scaled (envelopeTimeToPosition (1.0f)));
}

TEST_F (UIEventManagerFitTest, WithoutAnEnvelopeDrivenVcaNothingIsFitAndTheResendAnswers)
{
    images.connections[kProgram].clear();
    EXPECT_TRUE (manager.fitParameterRangesToSample (kDrum, 6900, -1, true)) << "the mix re-send's result";
    EXPECT_EQ (range (0, 0), (std::vector<int> { 1, 8, 1000, 2000 }));
    EXPECT_EQ (drain().size(), 13u) << "the drum's mix";
    EXPECT_FALSE (manager.fitParameterRangesToSample (16, 6900, -1, true));
}

TEST_F (UIEventManagerTest, UndoRestoresOfKitAndInstrumentAreNotRefusedByTheirOwnBusyFlag)
{
    manager.setKernelReady (0xFFFF);
    EXPECT_TRUE (manager.restoreKitFromUndo());
    EXPECT_EQ (library.started, (std::vector<std::string> { "undo" }));
    auto slots = drain();
    ASSERT_EQ (slots.size(), 1u);
    EXPECT_EQ ((uint32_t) slots[0].words[1], hdr (33, 0x80));

    for (int i = 0; i < 16; ++i)
        manager.programsReloaded (1 << i);
    EXPECT_FALSE (manager.isLoadBusy());
    library.lastLoader->running = false;
    drain();
    EXPECT_TRUE (manager.restoreInstrumentFromUndo (6));
    slots = drain();
    ASSERT_EQ (slots.size(), 1u);
    EXPECT_EQ ((uint32_t) slots[0].words[1], hdr (33, 7 | 0x80));
}

TEST_F (UIEventManagerTest, ADeferredCopyStartsItsLoaderOnceTheKernelIsReady)
{
    EXPECT_FALSE (manager.copyInstrument (2, 9));
    EXPECT_TRUE (library.started.empty());
    manager.setKernelReady (0xFFFF);
    manager.retryPendingRequest();
    EXPECT_EQ (library.started, (std::vector<std::string> { "instrument -1 2 9 kind 2" }));
    EXPECT_TRUE (drain().empty()) << "the target is reloaded once it is copied";
    EXPECT_FALSE (manager.isRetryScheduled());

    // The loader's refresh: now the copied drum is reloaded and pushed.
    manager.presetFilterManagerChanged (13, 9, -1);
    const auto slots = drain();
    ASSERT_EQ (slots.size(), 1u);
    EXPECT_EQ ((uint32_t) slots[0].words[1], hdr (33, 10 | 0x80));
    images.pushes.clear();
    manager.programsReloaded (1 << 9);
    EXPECT_EQ (images.pushes, (std::vector<std::string> { "program 10", "connections 10" }));
    EXPECT_EQ (library.started.size(), 1u) << "one copy";
}

TEST_F (UIEventManagerTest, ARunningLoaderIsStoppedBeforeTheNextLoadStarts)
{
    EXPECT_TRUE (manager.loadPreset (0, 3, false));
    auto* first = library.lastLoader;
    manager.clearLoadBusy();
    drain();
    EXPECT_TRUE (manager.loadPreset (0, 4, false));
    // The stop command went out and the waiting loader was nudged once.
    const auto slots = drain();
    ASSERT_EQ (slots.size(), 1u);
    EXPECT_EQ ((uint32_t) slots[0].words[1], hdr (83, 13));
    (void) first; // deleted by the manager
    EXPECT_EQ (library.started.size(), 2u);
}

//==============================================================================
// Samples

class UIEventManagerSampleTest : public UIEventManagerTest
{
protected:
    juce::TemporaryFile wavFile { ".wav" };
    juce::TemporaryFile textFile { ".wav" };

    void SetUp() override
    {
        UIEventManagerTest::SetUp();
        // 4800 frames at 48 kHz: 100 ms.
        juce::AudioBuffer<float> buffer (1, 4800);
        for (int i = 0; i < 4800; ++i)
            buffer.setSample (0, i, std::sin ((float) i * 0.1f) * 0.5f);
        std::unique_ptr<juce::OutputStream> out (wavFile.getFile().createOutputStream().release());
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (out.get(), 48000.0, 1, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        out.release();
        writer->writeFromAudioSampleBuffer (buffer, 0, 4800);
        writer.reset();
        textFile.getFile().replaceWithText ("not audio at all");
    }

    static void closeStream (const KernelCommandSlot& s)
    {
        delete static_cast<juce::InputStream*> (kc::pointerFromWords (s.words[4], s.words[5]));
    }

    static int32_t cell (int layer, int j, int k) { return 7 | layer << 8 | j << 16 | k << 24; }

    // The cells of the sample loads in the queue (their streams closed).
    std::set<int32_t> sentCells()
    {
        std::set<int32_t> cells;
        for (auto& s : drain())
            if (s.header() == hdr (211, 14, 28, 0))
            {
                cells.insert (s.words[2]);
                closeStream (s);
            }
        return cells;
    }

    // Drum 7 as a "Physical" drum: two values on axis 1 (10, 20), three on
    // axis 2 (1, 2, 3), six layers: 36 cells, of which (20, 3) layer 5 has
    // no file. Files are "<value1>_<value2>_<layer>.wav" in its folder.
    juce::File makeGrid()
    {
        const auto folder = wavFile.getFile().getParentDirectory().getChildFile ("grid-" + juce::String (juce::Random().nextInt()));
        EXPECT_TRUE (folder.createDirectory());
        const int values1[] = { 10, 20 };
        const int values2[] = { 1, 2, 3 };
        for (int v1 : values1)
            for (int v2 : values2)
                for (int layer = 0; layer < 6; ++layer)
                    if (! (v1 == 20 && v2 == 3 && layer == 5))
                        wavFile.getFile().copyFileTo (folder.getChildFile (juce::String (v1) + "_" + juce::String (v2) + "_" + juce::String (layer) + ".wav"));
        store.values[2480 + 7] = 2.0f;
        store.values[1602 + 7] = 2.0f;
        store.values[1618 + 7] = 3.0f;
        for (int j = 0; j < 2; ++j)
            library.attributes["7PARAM1_SAMPLE_VAL_" + std::to_string (j)] = juce::String (values1[j]);
        for (int k = 0; k < 3; ++k)
            library.attributes["7PARAM2_SAMPLE_VAL_" + std::to_string (k)] = juce::String (values2[k]);
        library.samplePaths[7 * 10 - 1] = folder.getFullPathName();
        return folder;
    }
};

TEST_F (UIEventManagerSampleTest, AGoodSampleIsSentWithItsStreamAndLength)
{
    unsigned int length = 0;
    EXPECT_TRUE (manager.loadSample (2, 1, 0, 0, 3, wavFile.getFile(), false, true, length));
    EXPECT_EQ (length, 100u);
    EXPECT_EQ (library.attributes["2SAMPLE_PATH_1"], wavFile.getFile().getFullPathName());
    EXPECT_EQ (library.attributes["2SAMPLE_PACKED_1"], "False");
    const auto slots = drain();
    ASSERT_EQ (slots.size(), 1u);
    EXPECT_EQ (slots[0].length(), 28);
    EXPECT_EQ ((uint32_t) slots[0].words[1], hdr (211, 14, 28, 0));
    EXPECT_EQ (slots[0].words[2], 2 | 1 << 8);
    EXPECT_EQ (slots[0].words[3], (int32_t) wavFile.getFile().getSize());
    EXPECT_NE (kc::pointerFromWords (slots[0].words[4], slots[0].words[5]), nullptr);
    closeStream (slots[0]);
    EXPECT_TRUE (alerts.empty());
}

TEST_F (UIEventManagerSampleTest, BadSampleFilesAreRefusedWithAClearMessageAndNoLoad)
{
    const juce::File missing = wavFile.getFile().getSiblingFile ("nowhere.wav");
    const std::vector<std::pair<juce::File, juce::String>> cases = {
        { missing, "file does not exists" },
        { wavFile.getFile().getParentDirectory(), "not a regular file" },
        { textFile.getFile(), "not a WAV or AIFF audio file" },
    };
    for (const auto& [file, reason] : cases)
    {
        alerts.clear();
        unsigned int length = 0;
        EXPECT_FALSE (manager.loadSample (0, 0, 0, 0, 3, file, false, true, length)) << reason;
        ASSERT_EQ (alerts.size(), 1u);
        EXPECT_EQ (alerts[0], "Error: Can not load file " + file.getFullPathName() + "\nReason: " + reason);
        EXPECT_TRUE (drain().empty());
        EXPECT_TRUE (library.attributes.empty()) << "the kit keeps its names";
    }
}

TEST_F (UIEventManagerSampleTest, WithoutADisplayTheProductsAlertIsLoggedAndNothingWaitsForIt)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr)
        GTEST_SKIP() << "a display would show the alert";
    struct Log : juce::Logger
    {
        juce::StringArray lines;
        void logMessage (const juce::String& m) override { lines.add (m); }
    } log;
    juce::Logger::setCurrentLogger (&log);
    KRMUIEventManager product (proxy, store, &hostMap, images, library, {});
    unsigned int length = 0;
    EXPECT_FALSE (product.loadSample (0, 0, 0, 0, 3, textFile.getFile(), false, false, length));
    EXPECT_TRUE (log.lines.isEmpty()) << "shown later, on the message thread";
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    juce::Logger::setCurrentLogger (nullptr);
    ASSERT_EQ (log.lines.size(), 1);
    EXPECT_TRUE (log.lines[0].startsWith ("Error: Can not load file "));
    EXPECT_TRUE (log.lines[0].endsWith ("\nReason: not a WAV or AIFF audio file"));
}

TEST_F (UIEventManagerSampleTest, ARefusedSampleLoadTellsTheLoaderAndClosesTheStream)
{
    EXPECT_TRUE (manager.loadPreset (0, 1, false));
    auto* loader = library.lastLoader;
    fillQueue();
    unsigned int length = 0;
    EXPECT_FALSE (manager.loadSample (1, 0, 0, 0, 3, wavFile.getFile(), false, false, length));
    EXPECT_EQ (loader->failed, 1);
}

TEST_F (UIEventManagerSampleTest, AReloadedSampleDrumLoadsItsLayersAndForgetsMissingOnes)
{
    store.values[2480 + 4] = 3.0f;
    library.samplePaths[40] = wavFile.getFile().getFullPathName();
    library.samplePaths[41] = wavFile.getFile().getSiblingFile ("gone.wav").getFullPathName();
    library.attributes["4SAMPLE_PATH_1"] = library.samplePaths[41];
    manager.setKernelReady (0xFFFF);
    EXPECT_TRUE (manager.loadInstrument (2, 0, 4));
    manager.presetFilterManagerChanged (13, 4, -1);
    drain();
    manager.programsReloaded (1 << 4);

    int sampleLoads = 0;
    for (auto& s : drain())
        if (s.header() == hdr (211, 14, 28, 0))
        {
            ++sampleLoads;
            closeStream (s);
        }
    EXPECT_EQ (sampleLoads, 1);
    EXPECT_EQ (library.lastLoader->added, 1) << "only the existing file is awaited";
    ASSERT_EQ (alerts.size(), 1u);
    EXPECT_TRUE (alerts[0].endsWith ("gone.wav\nReason: file does not exists"));
    EXPECT_EQ (library.attributes["4SAMPLE_PATH_1"], "");
}

TEST_F (UIEventManagerSampleTest, APhysicalDrumLoadsEveryCellOfItsGridFromItsFolder)
{
    const auto folder = makeGrid();
    manager.setKernelReady (0xFFFF);
    EXPECT_TRUE (manager.loadInstrument (1, 0, 7));
    manager.presetFilterManagerChanged (13, 7, -1);
    drain();
    manager.programsReloaded (1 << 7);

    const auto cells = sentCells();
    EXPECT_EQ (cells.size(), 35u);
    EXPECT_EQ (library.lastLoader->added, 35) << "the loader waits for every file found";
    EXPECT_EQ (library.attributes["7SAMPLE_NUM"], "35");
    EXPECT_EQ (cells.count (cell (4, 1, 2)), 1u) << "layer 4 of cell (1, 2)";
    EXPECT_EQ (cells.count (cell (5, 1, 2)), 0u) << "the missing file";
    folder.deleteRecursively();
}

TEST_F (UIEventManagerSampleTest, OneLineOfTheGridIsReloadedAlone)
{
    const auto folder = makeGrid();
    // Axis 1: the cells of axis-2 index 1 (value 2), every axis-1 value.
    manager.loadSampleGrid (7, true, 1, 2);
    std::set<int32_t> expected;
    for (int layer = 0; layer < 6; ++layer)
        for (int j = 0; j < 2; ++j)
            expected.insert (cell (layer, j, 1));
    EXPECT_EQ (sentCells(), expected);

    // Axis 2: the cells of axis-1 index 1 (value 20); its (20, 3) layer 5 has no file.
    manager.loadSampleGrid (7, false, 1, 20);
    expected.clear();
    for (int layer = 0; layer < 6; ++layer)
        for (int k = 0; k < 3; ++k)
            if (! (k == 2 && layer == 5))
                expected.insert (cell (layer, 1, k));
    EXPECT_EQ (sentCells(), expected);

    library.samplePaths.clear();
    manager.loadSampleGrid (7, true, 1, 2);
    EXPECT_TRUE (drain().empty()) << "no folder";
    folder.deleteRecursively();
}

TEST_F (UIEventManagerSampleTest, AReloadedSampleDrumFitsItsMacrosToItsLongestLayer)
{
    // Drum 4 plays its 100 ms layer 0 whole; Envelope 1 drives Vca 1.
    store.values[2480 + 4] = 3.0f;
    store.values[1394 + 6 * 4] = 1.0f;
    library.samplePaths[40] = wavFile.getFile().getFullPathName();
    images.addConnection (5, 14, 0, 20, 0, 16256);
    int16_t* first = images.specBlocks[5] + 4;
    first[0] = 1;
    first[3] = 6;
    first[5] = 8;
    manager.setKernelReady (0xFFFF);
    EXPECT_TRUE (manager.loadInstrument (2, 0, 4));
    manager.presetFilterManagerChanged (13, 4, -1);
    drain();
    manager.programsReloaded (1 << 4);
    sentCells();
    const int fitted = (int) (envelopeTimeToPosition (100.0f / 13800.0f) * 16256.0f);
    ASSERT_GT (fitted, 0);
    EXPECT_EQ (first[8], fitted);

    // A refit measures the files again and loads nothing; the mix is re-sent.
    first[8] = 0;
    EXPECT_TRUE (manager.refitDrumToSamples (4));
    EXPECT_EQ (first[8], fitted);
    EXPECT_TRUE (sentCells().empty());
}

TEST_F (UIEventManagerSampleTest, DroppedFilesFillTheKitSixLayersPerDrum)
{
    juce::Array<juce::File> files;
    for (int i = 0; i < 8; ++i)
        files.add (juce::File ("/samples/" + juce::String (i) + ".wav"));
    EXPECT_TRUE (manager.loadSampleFilesIntoKit (files));
    EXPECT_EQ (images.samplePatches, (std::vector<int> { 1, 2 }));
    EXPECT_FLOAT_EQ (store.values[2481], 3.0f);
    EXPECT_EQ (library.attributes["0SAMPLE_PATH_5"], "/samples/5.wav");
    EXPECT_EQ (library.attributes["1SAMPLE_PATH_1"], "/samples/7.wav");
    EXPECT_EQ (library.attributes["1SAMPLE_PACKED_1"], "False");
    EXPECT_FALSE (manager.loadSampleFilesIntoKit (files)) << "the reload is under way";
}

} // namespace
