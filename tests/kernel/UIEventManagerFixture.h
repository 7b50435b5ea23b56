// The UI event manager's test fakes and fixture: a value store, a host map,
// program images, a library with loaders that record what they were asked,
// an export thread and an editor hub; the fixture drains the GUI queue and
// runs tables of view actions.
#pragma once

#include "kernel/KRMUIEventManager.h"

#include "engine/model/ConverterCurves.h"
#include "engine/model/ProgramLayout.h"
#include "engine/runtime/ConnectionManager.h"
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

namespace VELTRUM::uievent_test
{
namespace kc = KernelCommand;

// The last two header bytes default to 0, so a row that needs only the first two can leave them
// out.
inline uint32_t hdr (int b0, int b1, int b2 = 0, int b3 = 0) { return kc::makeHeader (b0, b1, b2, b3); }

class FakeStore : public UIEventParameterStore
{
public:
    std::map<int, float> values;
    // The count test comes first because operator[] would insert the id. An id that was never set
    // reads 0 and leaves the map as it was, so a test can look at exactly what was stored.
    float getValue (int id) override { return values.count (id) ? values[id] : 0.0f; }
    void setValue (int id, float v) override { values[id] = v; }
    juce::String getParameterName (int id) override { return "P" + juce::String (id); }
};

// Resolves every id below 100 into one module-word target: program 1, slot
// id % 50, word 5, value (int) (x * 16256).
class FakeHostMap : public HostParameterMapInterface
{
public:
    // Holds the last value and type per id; setting the same id again overwrites the pair.
    std::map<int, std::pair<float, int>> entries;
    void resolveHostParameterTargets (int id, float value, ParameterTarget (&targets)[kMaxParameterTargets],
                                      int& displayIndex, float&, int&) noexcept override
    {
        // Set before the range check, so an id of 100 or more still gets a defined display index
        // while its targets stay as the caller left them.
        displayIndex = 0;
        if (id >= 100)
            return;
        targets[0].program = 1;
        // Ids 50 apart share a slot: 23 and 73 both resolve to slot 23.
        targets[0].moduleSlot = (int16_t) (id % 50);
        targets[0].parameterIndex = 5;
        // The cast drops the fraction. An input of 0.5 gives 8128 and 1.0 gives 16256, which fits
        // in 16 bits.
        targets[0].value = (int16_t) (value * 16256.0f);
    }
    void setHostParameterMapValue (int id, float v, int type) noexcept override { entries[id] = { v, type }; }
    void setCurrentDrum (int) noexcept override {}
    bool convertTargetForDisplay (const ParameterTarget& t, float& v, int& type) noexcept override
    {
        // The raw word is handed back unscaled with a fixed type, so a test can recognise a value
        // that came through this conversion.
        v = (float) t.value;
        type = 7;
        return true;
    }
};

class FakeImages : public UIEventImages
{
public:
    struct Word { int instrument, slot, word, value; };
    // One log for setModuleWord and updateModuleParameter, in call order; an entry doesn't tell
    // which of the two wrote it.
    std::vector<Word> words;
    // Indexed directly by program number, 0 to 16, with no range check.
    std::vector<ModuleConnection> connections[17];
    std::vector<int> modules[17];
    std::vector<std::string> pushes;
    int loadedDefault = -1;

    void setModuleWord (int i, int s, int w, int16_t v) override { words.push_back ({ i, s, w, v }); }
    // Every word converts into one value: id 4 + word, value bits = raw * 2.
    bool updateModuleParameter (int i, int s, int w, int16_t v, ParameterUpdate& out) override
    {
        // Refused before anything is logged, so a word above 30 leaves neither an entry in words
        // nor a change in the caller's update.
        if (w > 30)
            return false;
        words.push_back ({ i, s, w, v });
        out.mReportCount = 1;
        // Word 5 reports id 9. The highest accepted word, 30, gives 34, well within the 8-bit id.
        out.mIds[0] = (uint8_t) (4 + w);
        // A raw value of 100 is reported as 200. A negative one wraps in the unsigned field: -1
        // becomes 0xFFFFFFFE.
        out.mValues[0] = (uint32_t) (v * 2);
        return true;
    }
    // A linear search over the packed sort keys. It returns the index of the first match, or -1 if
    // there is none.
    int findConnection (int p, int key) override
    {
        for (size_t i = 0; i < connections[p].size(); ++i)
            if ((int) connections[p][i].getSortKey() == key)
                return (int) i;
        return -1;
    }
    // An index outside the list gives null. The pointer leads into the vector, so it must not be
    // kept across addConnection or removeConnection, which can move the elements.
    ModuleConnection* getConnection (int p, int i) override
    {
        return i >= 0 && i < (int) connections[p].size() ? &connections[p][(size_t) i] : nullptr;
    }
    int addConnection (int p, int ss, int so, int ds, int di, int amount) override
    {
        // A full list answers with 80, one past the last index 79, and not with -1 as
        // findConnection does for a miss. Nothing is added in that case.
        if (connections[p].size() >= 80)
            return 80;
        ModuleConnection c;
        c.pack (0, ss, so, 0, ds, di, amount, 0, 0, 0);
        connections[p].push_back (c);
        // New connections go to the end without a check for duplicates, so the index returned is
        // the last one.
        return (int) connections[p].size() - 1;
    }
    int removeConnection (int p, int ss, int so, int ds, int di) override
    {
        // The key is built by the manager's own function and compared with the one the packed
        // connection reports, so both must agree on the four fields for the removal to find its
        // entry.
        const int i = findConnection (p, KRMUIEventManager::connectionSortKey (ss, so, ds, di));
        if (i >= 0)
            connections[p].erase (connections[p].begin() + i);
        // This is the index the connection had before it was erased, or -1 if it wasn't there.
        // Connections behind it have moved down by one.
        return i;
    }
    int addModule (int p, int slot, int, int, int) override
    {
        // Up to 20 modules per program: -1 reports a full list and 0 success. A slot added twice
        // is listed twice.
        if (modules[p].size() >= 20)
            return -1;
        modules[p].push_back (slot);
        return 0;
    }
    int removeModule (int p, int slot) override
    {
        // Removes the first entry for the slot and returns at once, so the loop doesn't go on over
        // shifted indices. The result is 0 when removed and 1 when the slot isn't listed.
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
        // The length is in bytes: four 16-bit words make 8. Program 0 is sent with a different
        // second argument from the other programs.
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
    // Packs both arguments into one number: program 3 with kind 2 gives 32. The initial -1 means
    // that no default was loaded.
    void loadDefaultPatch (int p, int kind) override { loadedDefault = p * 10 + kind; }
    std::vector<int> samplePatches;
    int16_t effectBlocks[17][4][40] = {};
    // Gives out the fake's own storage, so whatever is written through the pointer can be read
    // back from effectBlocks afterwards.
    int16_t* getEffectBlock (int i, int e) override { return effectBlocks[i][e]; }
    void loadDefaultSamplePatch (int p, int) override { samplePatches.push_back (p); }
    // The product-spec block (slot 54) of each drum program.
    int16_t specBlocks[17][340] = {};
    // Instrument 0 and slots other than 54 have no words here and yield null, which callers have
    // to handle.
    int16_t* getModuleWords (int i, int slot) override { return i >= 1 && slot == 54 ? specBlocks[i] : nullptr; }
};

class FakeLoader : public UIEventLoader
{
public:
    // A loader starts out running and stays so until stop, sampleLoaded or a test clears the flag;
    // there is no thread behind it.
    bool running = true;
    int failed = 0, loaded = 0, requested = 0, added = 0;
    bool isRunning() override { return running; }
    bool stop (int) override { running = false; return true; }
    void addSamplesToLoad (int n) override { added += n; }
    void setSamplesRequested() override { ++requested; }
    bool expectsSamples() override { return true; }
    // One loaded sample ends the loader, whatever number was announced through addSamplesToLoad. A
    // failed sample is counted but leaves it running.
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
    // Not owned: the loader belongs to whoever received it from make, and the pointer is valid
    // only as long as that owner keeps it.
    FakeLoader* lastLoader = nullptr;
    int finished = 0;

    // A library that cannot start its loaders (no project, no thread).
    bool startNothing = false;
    std::unique_ptr<UIEventLoader> make (const std::string& what)
    {
        // Comes before the log and lastLoader are touched, so a failed start leaves no trace in
        // either.
        if (startNothing)
            return nullptr;
        started.push_back (what);
        auto l = std::make_unique<FakeLoader>();
        lastLoader = l.get();
        return l;
    }
    std::unique_ptr<UIEventLoader> startInstrumentLoader (int p, int a, int b, int kind) override
    {
        // Arguments 1, 2, 3 and kind 0 are logged as "instrument 1 2 3 kind 0", which lets a test
        // compare a whole call as one string.
        return make ("instrument " + std::to_string (p) + " " + std::to_string (a) + " " + std::to_string (b) + " kind "
                     + std::to_string (kind));
    }
    std::unique_ptr<UIEventLoader> startPresetLoader (int, int p, bool) override { return make ("preset " + std::to_string (p)); }
    std::unique_ptr<UIEventLoader> startPresetLoaderFor (KRMPresetFilterManager*, int, int p, bool) override
    {
        return make ("preset " + std::to_string (p) + " of a list");
    }
    std::unique_ptr<UIEventLoader> startUndoLoader() override { return make ("undo"); }
    // Each pair is target first, then source, in the order of the calls.
    std::vector<std::pair<int, int>> drumMoves;
    void loadDrumFromPreset (int target, int source) override { drumMoves.push_back ({ target, source }); }
    juce::String getSampleFilePath (int drum, int layer) override
    {
        // Drum and layer form one key: drum 2, layer 3 is looked up under 23. Paths that were not
        // set come back empty without being inserted.
        return samplePaths.count (drum * 10 + layer) ? samplePaths[drum * 10 + layer] : juce::String();
    }
    // Grid cells of the folder: "<value1>_<value2>_<layer>.wav".
    juce::File findLayerSampleFile (const juce::File& folder, int v1, int v2, int layer) override
    {
        // Values 36 and 100 with layer 0 give "36_100_0.wav". The path is only put together here;
        // whether such a file exists is left to the caller.
        return folder.getChildFile (juce::String (v1) + "_" + juce::String (v2) + "_" + juce::String (layer) + ".wav");
    }
    // The key is the drum number followed directly by the attribute name, the same as in
    // setDrumAttribute. Reading an unset attribute returns an empty string and also creates the
    // entry.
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
    std::unique_ptr<UIEventLoader> startPresetSaver (KRMPreset* p, bool copySamples, bool makeCurrent) override
    {
        // The pointer is compared with project() and never dereferenced, so the log tells the
        // project preset apart from another one.
        return make (std::string (p == project() ? "saver" : "saver of another preset") + (copySamples ? " with samples" : "")
                     + (makeCurrent ? " made current" : ""));
    }
    // The manager only hands a preset on, never reads it: any address stands for one.
    static KRMPreset* project()
    {
        // Static, so the address stays the same for the whole run, even when runActions replaces
        // the library between rows.
        static int token = 0;
        return reinterpret_cast<KRMPreset*> (&token);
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
    // The log belongs to the test and must outlive this object, because the destructor still
    // writes "deleted" to it. That entry shows when the manager let go of the export.
    explicit FakeExport (std::vector<std::string>& log) : events (log) {}
    ~FakeExport() override { events.push_back ("deleted"); }
    bool isRunning() override { return running; }
    bool stop (int ms) override
    {
        // The timeout is logged so that a test can check how long the manager was willing to wait;
        // the stop itself succeeds at once.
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
    // The number of slots must match exactly, but within a slot just the words listed are
    // compared. A row of two words leaves the payload unchecked.
    std::vector<std::vector<uint32_t>> slots;
    // An empty function means that the step is skipped, so a row can end after its slots.
    std::function<void()> check = {};
    std::function<void (KRMUIEventManager&)> setup = {};
};

class UIEventManagerTest : public ::testing::Test
{
protected:
    // The proxy and the fakes are declared ahead of the manager because members are built in this
    // order and the manager is constructed from them. They are also destroyed after it.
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
        // Waits return at once, so a test spends no real time in them.
        manager.sleep = [] (int) {};
        manager.runMessageLoop = [] (int) {};
    }

    // Pops until the queue is empty, so it serves both to collect the slots and to discard
    // leftovers.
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
        // Sends the same command until the queue refuses it, which leaves no room for whatever the
        // manager sends next. A later drain makes room again.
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
            // Assigned in place rather than recreated, since the fixture's manager and the lambdas
            // below refer to these very objects. The new library also resets lastLoader to null.
            images = FakeImages();
            library = FakeLibrary();
            alerts.clear();
            drain();
            KRMUIEventManager m (proxy, store, &hostMap, images, library,
                                 [this] (const juce::String& t, const juce::String& text) { alerts.push_back (t + ": " + text); });
            m.runMessageLoop = [] (int) {};
            // Nothing finishes a fake loader by itself, so a wait that polls isRunning would not
            // end. The first sleep clears the flag, and the null check covers waits before any
            // loader was started.
            m.sleep = [this] (int) {
                if (library.lastLoader != nullptr)
                    library.lastLoader->running = false;
            };
            if (c.setup)
                c.setup (m);
            // Drained again so that commands sent by the setup are not counted as the action's.
            drain();
            c.action (m);
            const auto slots = drain();
            // A fatal check, because the loop below indexes the row's slots by the same i. On a
            // mismatch it leaves runActions, and the remaining rows don't run.
            ASSERT_EQ (slots.size(), c.slots.size());
            for (size_t i = 0; i < slots.size(); ++i)
                for (size_t w = 0; w < c.slots[i].size(); ++w)
                    EXPECT_EQ ((uint32_t) slots[i].words[w], c.slots[i][w]) << "slot " << i << " word " << w;
            // Slots with this header carry an input stream as a pointer split over words 4 and 5.
            // No kernel takes them from the queue here, so the stream is deleted by the test.
            for (const auto& slot : slots)
                if (slot.header() == hdr (211, 14, 28, 0))
                    delete static_cast<juce::InputStream*> (kc::pointerFromWords (slot.words[4], slot.words[5]));
            // Runs while the row's manager still exists, so it sees the state the action left and
            // not what the manager's destructor does.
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

} // namespace VELTRUM::uievent_test
