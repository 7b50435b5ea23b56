/*
 * Connects the UI event manager to the plugin's stored data. Values go straight through to the
 * parameter handler, while module, connection and effect edits are made on the images held by the
 * chunk manager. An edit changes only the stored image; the kernel hears of it when one of the
 * push methods encodes that part into a shared slot list and hands it to the proxy. Instrument 0
 * stands for the project image and the other numbers for drum programs.
 */
#include "plugin/KRMUIEventServices.h"

#include "engine/model/ProgramLayout.h"
#include "engine/runtime/KernelGlobals.h"
#include "plugin/KRMParameterHandler.h"
#include "plugin/KRMInstrumentPush.h"
#include "plugin/KRMPresetChunkManager.h"
#include "plugin/KRMUIEventLibrary.h"

#include <cstring>

namespace VELTRUM
{
class KRMUIEventServices::Store final : public UIEventParameterStore
{
public:
    explicit Store (KRMParameterHandler& h) : handler (h) {}
    float getValue (int id) override { return handler.getParameter (id); }
    void setValue (int id, float value) override { handler.setParameter (id, value); }
    juce::String getParameterName (int id) override { return handler.getParameterName (id); }
    KRMParameterHandler& handler;
};

// The program and project images of the chunk manager. Pushes go out as the
// kernel loads a program: module blocks in its load order, the connection
// list; each stops at the first slot the queue refuses and reports it.
class KRMUIEventServices::Images final : public UIEventImages
{
public:
    Images (KRMPresetChunkManager& c, const KernelGlobals* g) : chunk (c), commands (c), globals (g) {}

    // Null means there is no such program, so the callers below test the pointer and answer with
    // null, false, -1 or no action.
    KRMProgramPreset* program (int p) { return chunk.getProgramPreset (p); }

    // The block of a slot: a drum program's (1-16) or the project's (0).
    int16_t* block (int instrument, int slot, int& length)
    {
        // Cleared first so that a null result for a missing program leaves a length of 0.
        length = 0;
        if (instrument == 0)
        {
            // The project image is asked for the length first; a slot without one gives null and
            // its block is not fetched.
            length = KRMProjectPreset::getModuleBlockLength (slot);
            return length > 0 ? chunk.getProjectPreset().getModuleBlock (slot) : nullptr;
        }
        auto* image = program (instrument);
        return image != nullptr ? image->getModuleBlock (slot, length) : nullptr;
    }

    int16_t* getModuleWords (int instrument, int slot) override
    {
        int length = 0;
        return block (instrument, slot, length);
    }

    void setModuleWord (int instrument, int slot, int word, int16_t value) override
    {
        chunk.setModuleWord (instrument, slot, word, value);
    }

    // Changes one word and the parameter values that follow from it. The record is filled from the
    // block as stored, the converter works out the effect of the new value, and only then are word
    // and values written together. Any refusal returns before the write, so the image keeps its
    // old state.
    bool updateModuleParameter (int instrument, int slot, int word, int16_t value, ParameterUpdate& out) override
    {
        int length = 0;
        const int16_t* words = block (instrument, slot, length);
        // The first three words cannot be changed this way. With a length of 10, words 3 to 9 are
        // accepted.
        if (words == nullptr || word < 3 || word >= length)
            return false;
        // The converter starts from the values the module's block gives, as
        // the kernel converts it.
        const int type = getSlotModuleType (slot);
        // Without kernel globals the conversion assumes 44100 Hz.
        const auto converter = ConverterGlobals::forSampleRate (globals != nullptr ? globals->mSampleRate : 44100.0f);
        ModuleValueRecord record;
        loadModuleParameters (type, words, length, record, converter);
        // The qualifier is needed: this method has the same name and would hide the free function.
        if (! VELTRUM::updateModuleParameter (type, value, word, out, record, converter))
            return false;
        // Entries that are not reported stay zero, and at most four are taken. A report count of 2
        // fills entries 0 and 1 and leaves 2 and 3 at zero.
        uint8_t ids[4] = {};
        float values[4] = {};
        for (int i = 0; i < out.mReportCount && i < 4; ++i)
        {
            ids[i] = out.mIds[i];
            // Copies the four bytes as they are, with no numeric conversion.
            std::memcpy (&values[i], &out.mValues[i], 4);
        }
        // The program needs no second null test here, because block() gave words for it only after
        // finding its image.
        if (instrument == 0)
            chunk.getProjectPreset().setModuleWordAndValues (slot, word, value, ids, values);
        else
            program (instrument)->setModuleWordAndValues (slot, word, value, ids, values);
        return true;
    }

    // Gives the index of the first connection with this sort key. A missing program and a missing
    // key both give -1.
    int findConnection (int p, int key) override
    {
        auto* image = program (p);
        if (image == nullptr)
            return -1;
        auto* list = image->getConnectionList();
        for (int i = 0; i < image->getNumConnections(); ++i)
            if ((int) list[i].getSortKey() == key)
                return i;
        return -1;
    }
    ModuleConnection* getConnection (int p, int index) override
    {
        auto* image = program (p);
        // The image is touched only after its null test. With 5 connections, indexes 0 to 4 give a
        // pointer into the image's own list and anything else gives null.
        return image != nullptr && index >= 0 && index < image->getNumConnections() ? image->getConnectionList() + index : nullptr;
    }
    int addConnection (int p, int ss, int so, int ds, int di, int amount) override
    {
        auto* image = program (p);
        return image != nullptr ? image->addConnection (ss, so, ds, di, amount, 0, 0) : -1;
    }
    int removeConnection (int p, int ss, int so, int ds, int di) override
    {
        auto* image = program (p);
        return image != nullptr ? image->removeConnection (ss, so, ds, di) : -1;
    }
    int addModule (int p, int slot, int a, int b, int c) override
    {
        auto* image = program (p);
        return image != nullptr ? image->addModule (slot, a, b, c) : -1;
    }
    int removeModule (int p, int slot) override
    {
        auto* image = program (p);
        return image != nullptr ? image->removeModule (slot) : -1;
    }

    // Sends what was encoded even if the encoding failed part way, but reports success only when
    // encoding and every slot went through. With 5 slots and the third refused, 2 are sent and the
    // result is false.
    bool send (AudioKernelProxy& proxy, bool encoded)
    {
        const size_t sent = KRMInstrumentCommands::pushInOrder (
            slots, 0, [&proxy] (const KernelCommandSlot& s) { return proxy.sendGuiCommand (s); });
        const bool all = encoded && sent == slots.size();
        // Emptied on failure too, so unsent slots are dropped and cannot slip into the next push.
        slots.clear();
        return all;
    }
    bool pushProgram (AudioKernelProxy& proxy, int p) override
    {
        // The append call runs as an argument, so the slots are filled before send() looks at
        // them.
        if (p == 0)
            return send (proxy, commands.appendTopProgram (slots));
        return send (proxy, commands.appendDrumProgram (slots, p));
    }
    bool pushModuleSlot (AudioKernelProxy& proxy, int p, int slot, bool flag) override
    {
        return send (proxy, commands.appendModuleSlot (slots, p, slot, flag));
    }
    bool pushConnections (AudioKernelProxy& proxy, int p) override
    {
        return send (proxy, commands.appendConnections (slots, p));
    }
    void loadDefaultPatch (int p, int kind) override
    {
        if (auto* image = program (p))
            image->loadDefaultPatch (kind);
    }

    int16_t* getEffectBlock (int instrument, int effect) override
    {
        // The project is consulted only when no program image is found. Its effects 0 to 3 lie in
        // consecutive slots, so effect 2 is the block at kSlotFirstTopEffect + 2.
        if (auto* image = program (instrument))
            return image->getEffectBlock (effect);
        return instrument == 0 && effect >= 0 && effect < 4 ? chunk.getProjectPreset().getModuleBlock (kSlotFirstTopEffect + effect)
                                                             : nullptr;
    }

    void loadDefaultSamplePatch (int p, int variant) override
    {
        if (auto* image = program (p))
            image->loadDefaultSamplePatch (variant);
    }

    // True once a loader is set; without one, loadWholeInstrument() does nothing.
    bool loadsWholeInstrument() override { return (bool) wholeLoad; }
    void loadWholeInstrument (bool changedOnly) override
    {
        if (wholeLoad)
            wholeLoad (changedOnly);
    }

    KRMPresetChunkManager& chunk;
    KRMInstrumentCommands commands;
    // Working list shared by the push methods, empty between calls because send() clears it.
    KRMInstrumentCommands::Slots slots;
    // May be null; updateModuleParameter() then uses its default rate.
    const KernelGlobals* globals;
    std::function<void (bool)> wholeLoad;
};

// The manager is built in the body because it takes references to the store, images and library,
// which must exist by then. The header declares it last, so it is also destroyed first, before the
// objects it was given.
KRMUIEventServices::KRMUIEventServices (AudioKernelProxy& proxy, KRMParameterHandler& handler,
                                        HostParameterMapInterface* hostMap, KRMPresetChunkManager& chunk,
                                        const KernelGlobals* globals)
    : mStore (std::make_unique<Store> (handler)),
      mImages (std::make_unique<Images> (chunk, globals)),
      mLibrary (std::make_unique<KRMUIEventLibrary>())
{
    // The product's alert (no seam given): shown after the caller has gone on,
    // only logged where there is no display, so nothing blocks a headless host.
    mManager = std::make_unique<KRMUIEventManager> (proxy, *mStore, hostMap, *mImages, *mLibrary, nullptr);
}

// Defined here because the unique_ptr members need the complete types to delete them, and the
// header only declares those types.
KRMUIEventServices::~KRMUIEventServices() = default;

void KRMUIEventServices::setWholeInstrumentLoader (std::function<void (bool)> load)
{
    // Replaces any earlier loader; an empty function takes it away again.
    mImages->wholeLoad = std::move (load);
}

} // namespace VELTRUM
