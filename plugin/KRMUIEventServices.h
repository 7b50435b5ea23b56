// The UI event manager of the processor with what it works on: the value
// store, the stored instrument of the chunk manager and the library, each
// adapted to the small interfaces the manager is written against.
#pragma once

#include "kernel/KRMUIEventManager.h"

#include <functional>
#include <memory>

namespace VELTRUM
{
struct KernelGlobals;
class KRMParameterHandler;
class KRMPresetChunkManager;
class KRMUIEventLibrary;

class KRMUIEventServices
{
public:
    KRMUIEventServices (AudioKernelProxy& proxy, KRMParameterHandler& handler, HostParameterMapInterface* hostMap,
                        KRMPresetChunkManager& chunk, const KernelGlobals* globals);
    ~KRMUIEventServices();

    KRMUIEventManager& manager() noexcept { return *mManager; }
    KRMUIEventLibrary& library() noexcept { return *mLibrary; }
    // The owner's load of the whole instrument, which the manager's reloads
    // ask for in place of pushing programs themselves (changedOnly: only
    // when library data reached the images since the last load).
    void setWholeInstrumentLoader (std::function<void (bool changedOnly)> load);

private:
    class Store;
    class Images;
    std::unique_ptr<Store> mStore;
    std::unique_ptr<Images> mImages;
    std::unique_ptr<KRMUIEventLibrary> mLibrary;
    std::unique_ptr<KRMUIEventManager> mManager;
};

} // namespace VELTRUM
