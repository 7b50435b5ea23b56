#include "plugin/KRMUIEventServices.h"

#include "engine/ProgramLayout.h"
#include "kernel/KernelGlobals.h"
#include "plugin/KRMParameterHandler.h"
#include "plugin/KRMUIEventLibrary.h"
#include "plugin/KRMPresetChunkStandIn.h"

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

// The drum programs' images of the chunk stand-in. STAND-IN: the whole-program
// pushes (module blocks in the kernel's order, connection list) are the chunk
// manager's once it is built; until then the kernel keeps the programs it
// built itself and these pushes report success without sending.
class KRMUIEventServices::Images final : public UIEventImages
{
public:
    Images (KRMPresetChunkStandIn& c, const KernelGlobals* g) : chunk (c), globals (g) {}

    KRMProgramPreset* program (int p) { return p >= 1 && p <= 16 ? &chunk.getProgramPreset (p - 1) : nullptr; }

    void setModuleWord (int instrument, int slot, int word, int16_t value) override
    {
        if (auto* image = program (instrument))
            image->setModuleWord (slot, word, value);
        else if (auto* block = instrument == 0 ? chunk.getTopBlock (slot) : nullptr)
            if (word >= 4 && word < KRMProgramPreset::slotBlockLength (slot))
                block[word] = value;
    }

    bool updateModuleParameter (int instrument, int slot, int word, int16_t value, ParameterUpdate& out) override
    {
        auto* image = program (instrument);
        const float* stored = chunk.getModuleValues (instrument, slot);
        if (image == nullptr || stored == nullptr)
        {
            // STAND-IN: the project's converted values are the chunk manager's.
            setModuleWord (instrument, slot, word, value);
            return instrument == 0 && chunk.getTopBlock (slot) != nullptr;
        }
        // The converter works on a copy of the module's stored values.
        ModuleValueRecord record;
        for (int id = 4; id < kModuleValueRecordWords; ++id)
            record.mValues[id - 4] = floatBits (stored[id]);
        const auto converter = ConverterGlobals::forSampleRate (globals != nullptr ? globals->mSampleRate : 44100.0f);
        if (! VELTRUM::updateModuleParameter (getSlotModuleType (slot), value, word, out, record, converter))
            return false;
        uint8_t ids[4] = {};
        float values[4] = {};
        for (int i = 0; i < out.mReportCount && i < 4; ++i)
        {
            ids[i] = out.mIds[i];
            std::memcpy (&values[i], &out.mValues[i], 4);
        }
        image->setModuleWordAndValues (slot, word, value, ids, values);
        return true;
    }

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
    bool pushProgram (AudioKernelProxy&, int) override { return true; }
    bool pushModuleSlot (AudioKernelProxy&, int, int, bool) override { return true; }
    bool pushConnections (AudioKernelProxy&, int) override { return true; }
    void loadDefaultPatch (int p, int kind) override
    {
        if (auto* image = program (p))
            image->loadDefaultPatch (kind);
    }

    int16_t* getEffectBlock (int instrument, int effect) override
    {
        if (auto* image = program (instrument))
            return image->getEffectBlock (effect);
        return instrument == 0 && effect >= 0 && effect < 4 ? chunk.getTopBlock (kSlotFirstTopEffect + effect) : nullptr;
    }

    void loadDefaultSamplePatch (int p, int variant) override
    {
        if (auto* image = program (p))
            image->loadDefaultSamplePatch (variant);
    }

    KRMPresetChunkStandIn& chunk;
    const KernelGlobals* globals;
};

KRMUIEventServices::KRMUIEventServices (AudioKernelProxy& proxy, KRMParameterHandler& handler,
                                        HostParameterMapInterface* hostMap, KRMPresetChunkStandIn& chunk,
                                        const KernelGlobals* globals)
    : mStore (std::make_unique<Store> (handler)),
      mImages (std::make_unique<Images> (chunk, globals)),
      mLibrary (std::make_unique<KRMUIEventLibrary>())
{
    // STAND-IN: alerts go to the log until the dialog look-and-feel's modal
    // seam is built; nothing may block a headless host.
    mManager = std::make_unique<KRMUIEventManager> (proxy, *mStore, hostMap, *mImages, *mLibrary,
                                                    [] (const juce::String& title, const juce::String& message) {
                                                        juce::Logger::writeToLog (title + ": " + message);
                                                    });
}

KRMUIEventServices::~KRMUIEventServices() = default;

} // namespace VELTRUM
