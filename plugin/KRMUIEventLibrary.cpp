#include "plugin/KRMUIEventLibrary.h"

#include "platform/KRMDialogs.h"

#include "kernel/VJGuiInterface.h"
#include "plugin/KRMLoadUndoActions.h"
#include "presets/KRMPresetFilterManager.h"
#include "presets/KRMPresetManager.h"

#include <type_traits>

namespace VELTRUM
{
namespace
{
constexpr int kProgressMessage = 40;
}

KRMUIEventLibrary::KRMUIEventLibrary() : mSelf (this) {}

KRMUIEventLibrary::~KRMUIEventLibrary()
{
    // The manager, and with it its loader, went first (it is made on this
    // adapter); messages still on their way find this adapter gone.
    masterReference.clear();
}

void KRMUIEventLibrary::connect (Context context, KRMUIEventManager& manager)
{
    mContext = std::move (context);
    mManager = &manager;
    if (mContext.filter == nullptr || mContext.library == nullptr || mContext.chunk == nullptr)
        return;
    KRMProjectOperations::Services services { *mContext.filter, *mContext.library, *mContext.chunk,
                                              mContext.patterns, manager, {}, {}, {}, {} };
    services.postEvent = [this] (int event, int a, int b, VeltrumPreset*) {
        onMessageThread ([event, a, b] (KRMUIEventManager& m) { m.presetFilterManagerChanged (event, a, b); });
    };
    services.startSaver = [this] (KRMPreset& preset, bool copySamples, bool makeCurrent) {
        return startSaver (preset, copySamples, makeCurrent);
    };
    services.postProgress = [this] (float fraction, const juce::String& text) { postProgress (fraction, text); };
    // The "Save a copy?" question and the preference it may change go
    // through the open editor (message thread); without one nobody can be
    // asked and "ask" saves without copying.
    services.askCopySamples = [this] (bool& dontAskAgain) {
        dontAskAgain = false;
        if (mGui == nullptr)
            return 0;
        auto* look = platform::dialogs::getDefaultLookAndFeel();
        const auto toggleText = look != nullptr ? look->findColour (juce::ToggleButton::textColourId) : juce::Colours::black;
        return KRMProjectOperations::runSaveCopyAlert (dontAskAgain, look, toggleText);
    };
    services.changePreference = [this] (int id, float value) {
        if (mGui != nullptr)
            mGui->changeParameter (VJGuiInterface::kChangeValue, id, value, true, false, false);
    };
    mOperations = std::make_unique<KRMProjectOperations> (std::move (services));
}

void KRMUIEventLibrary::stopJobs()
{
    if (mManager != nullptr)
        if (auto* loader = mManager->getLoader())
            loader->stop (-1);
}

void KRMUIEventLibrary::onMessageThread (std::function<void (KRMUIEventManager&)> f)
{
    auto self = mSelf;
    juce::MessageManager::callAsync ([self, f = std::move (f)] {
        if (auto* library = self.get())
            if (library->mManager != nullptr)
                f (*library->mManager);
    });
}

KRMPreset* KRMUIEventLibrary::current()
{
    return mOperations != nullptr ? mOperations->getCurrentPreset() : nullptr;
}

//==============================================================================
template <typename Loader, typename... Args>
std::unique_ptr<UIEventLoader> KRMUIEventLibrary::startLoader (KRMPresetFilterManager* browse,
                                                               std::shared_ptr<void> keepAlive, Args&&... args)
{
    if (mOperations == nullptr)
        return nullptr;
    KRMPresetLoader::Context context { *this, *mOperations, this, browse };
    context.keepAlive = std::move (keepAlive);
    // Pattern and bank copies go beside a load and hold no busy state.
    constexpr bool copiesPatterns = std::is_same_v<Loader, KRMPatternLoader> || std::is_same_v<Loader, KRMBankLoader>;
    if (! copiesPatterns && mManager != nullptr)
        context.busyTicket = mManager->getBusyTicket();
    if (mContext.jobUnderWay)
        context.underWay = mContext.jobUnderWay();
    context.loadSettled = mContext.loadSettled;
    auto loader = std::make_unique<Loader> (std::move (context), std::forward<Args> (args)...);
    if (! loader->start())
        return nullptr;
    return loader;
}

std::unique_ptr<UIEventLoader> KRMUIEventLibrary::startInstrumentLoader (int preset, int sourceDrum, int targetDrum, int kind)
{
    return startLoader<KRMInstrumentLoader> (nullptr, {}, preset, sourceDrum, targetDrum, kind);
}

std::unique_ptr<UIEventLoader> KRMUIEventLibrary::startPatternLoader (KRMPresetFilterManager* filterManager, int preset,
                                                                      int bank0, int bank1, int pattern0, int pattern1)
{
    return startLoader<KRMPatternLoader> (filterManager, {}, preset, bank0, bank1, pattern0, pattern1);
}

std::unique_ptr<UIEventLoader> KRMUIEventLibrary::startBankLoader (KRMPresetFilterManager* filterManager, int preset,
                                                                   int bank0, int bank1)
{
    return startLoader<KRMBankLoader> (filterManager, {}, preset, bank0, bank1);
}

std::unique_ptr<UIEventLoader> KRMUIEventLibrary::startPresetLoader (int mode, int preset, bool flag)
{
    return startLoader<KRMPresetLoader> (nullptr, {}, mode, preset, juce::String ("Loading..."), flag);
}

std::unique_ptr<UIEventLoader> KRMUIEventLibrary::startPresetLoaderFor (KRMPresetFilterManager* filterManager, int mode,
                                                                       int preset, bool flag)
{
    return startLoader<KRMPresetLoader> (filterManager, {}, mode, preset, juce::String ("Loading..."), flag);
}

void KRMUIEventLibrary::presetLoadFinished()
{
    if (mContext.loadFinished)
        mContext.loadFinished();
}

void KRMUIEventLibrary::wheelParameterChanged (int id, float value)
{
    if (! mContext.keptValue)
        return;
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        mContext.keptValue (id, value);
        return;
    }
    auto self = mSelf;
    juce::MessageManager::callAsync ([self, id, value] {
        if (auto* library = self.get())
            if (library->mContext.keptValue)
                library->mContext.keptValue (id, value);
    });
}

std::unique_ptr<UIEventLoader> KRMUIEventLibrary::startInstrumentLoaderFor (KRMPresetFilterManager* filterManager,
                                                                           int preset, int targetDrum)
{
    // The list's entry names the preset and its own drum of it; an index
    // outside the list (or a list out of drum mode) names none.
    auto* list = filterManager != nullptr ? filterManager : mContext.filter;
    const int sourceDrum = list != nullptr ? list->getFilteredEntryDrum (preset) : -1;
    if (sourceDrum < 0 || ! juce::isPositiveAndBelow (targetDrum, KRMPreset::kNumDrums))
        return nullptr;
    return startLoader<KRMInstrumentLoader> (list, {}, preset, sourceDrum, targetDrum, (int) KRMInstrumentLoader::kLoadDrum);
}

void KRMUIEventLibrary::storeDrumInUserPreset()
{
    // The project with its samples: a factory project becomes a numbered
    // user copy, so the controller's store never writes into the factory half.
    if (auto* project = current())
        mOperations->saveProjectWithSamples (*project);
}

std::unique_ptr<UIEventLoader> KRMUIEventLibrary::startUndoLoader() { return startLoader<KRMUndoRedoPresetLoader> (nullptr, {}); }

bool KRMUIEventLibrary::startSaver (KRMPreset& preset, bool copySamples, bool makeCurrent)
{
    // The save is the manager's one current job, as every load is.
    if (mManager != nullptr && mManager->savePreset (&preset, copySamples, makeCurrent))
        return true;
    juce::Logger::writeToLog ("Save refused: \"" + preset.getName() + "\" is not saved (a load or another save is under way)");
    return false;
}

std::unique_ptr<UIEventLoader> KRMUIEventLibrary::startPresetSaver (KRMPreset* preset, bool copySamples, bool makeCurrent)
{
    if (preset == nullptr || mContext.filter == nullptr)
        return nullptr;
    // The current copy the saver writes lives as long as the saver, even
    // when another preset becomes current meanwhile.
    std::shared_ptr<void> keep;
    if (preset == mContext.filter->getCurrentPreset())
        keep = mContext.filter->shareCurrentPreset();
    return startLoader<KRMPresetSaver> (nullptr, std::move (keep), *preset, copySamples, makeCurrent);
}

void KRMUIEventLibrary::loadDrumFromPreset (int, int)
{
    // The instrument loader's move job has already copied the drum to its
    // target and reset the source; the reload that follows only pushes both.
}

juce::String KRMUIEventLibrary::getSampleFilePath (int drum, int layer)
{
    auto* preset = current();
    return preset != nullptr ? mContext.library->getSampleFilePath (*preset, drum, layer) : juce::String();
}

juce::File KRMUIEventLibrary::findLayerSampleFile (const juce::File& folder, int value1, int value2, int layer)
{
    return KRMPresetManager::findLayerSampleFile (folder, value1, value2, layer);
}

juce::String KRMUIEventLibrary::getDrumAttribute (int drum, const juce::String& name)
{
    auto* preset = current();
    return preset != nullptr && drum >= 0 && drum < KRMPreset::kNumDrums ? preset->getDrumAttribute (drum, name) : juce::String();
}

void KRMUIEventLibrary::setDrumAttribute (int drum, const juce::String& name, const juce::String& value, bool notify)
{
    if (auto* preset = current())
        if (drum >= 0 && drum < KRMPreset::kNumDrums)
            preset->setDrumAttribute (drum, name, value, notify);
}

bool KRMUIEventLibrary::getDrumAttribute (int drum, const juce::String& name, juce::String& value)
{
    // Any thread may ask: the preset is read only while no one replaces it,
    // and a reader never waits for that.
    if (mContext.filter == nullptr || drum < 0 || drum >= KRMPreset::kNumDrums || ! mContext.filter->lock (true))
        return false;
    auto* preset = mContext.filter->hasCurrentPreset() ? current() : nullptr;
    if (preset != nullptr)
        value = preset->getDrumAttribute (drum, name);
    mContext.filter->lock (false);
    return preset != nullptr;
}

bool KRMUIEventLibrary::lock (bool tryOnly)
{
    if (mContext.filter == nullptr)
        return false;
    if (tryOnly)
        return mContext.filter->lock (true);
    // The filter manager's lock only offers a try: wait by trying again.
    while (! mContext.filter->lock (true))
        juce::Thread::yield();
    return true;
}

void KRMUIEventLibrary::unlock()
{
    if (mContext.filter != nullptr)
        mContext.filter->lock (false);
}

bool KRMUIEventLibrary::hasCurrentPreset() { return mContext.filter != nullptr && mContext.filter->hasCurrentPreset(); }

void KRMUIEventLibrary::refreshEditor (int)
{
    // The editor refreshes all its views from the project, whichever drum changed.
    if (mContext.refreshEditor)
        mContext.refreshEditor();
}

void KRMUIEventLibrary::clearUndoHistory()
{
    if (mContext.clearUndoHistory)
        mContext.clearUndoHistory();
}

//==============================================================================
void KRMUIEventLibrary::postProgress (float fraction, const juce::String& status)
{
    // From the loader's thread: the editor may close meanwhile, so the hub is
    // looked up on the message thread, where it comes and goes.
    auto self = mSelf;
    juce::MessageManager::callAsync ([self, fraction, status] {
        auto* library = self.get();
        if (library == nullptr || library->mGui == nullptr)
            return;
        auto* message = new VJGuiMessageWithMultipleString (0, 1, juce::StringArray (status));
        message->floats[0] = fraction;
        library->mGui->sendGuiMessage (kProgressMessage, message, true);
    });
}

void KRMUIEventLibrary::sendLoadFinished (int kind)
{
    // The manager's pushes take its own lock, from any thread.
    if (mManager != nullptr)
        mManager->sendLoadFinished (kind);
}

void KRMUIEventLibrary::clearLoadBusy (int ticket)
{
    if (ticket != KRMUIEventManager::kNoBusyTicket)
        onMessageThread ([ticket] (KRMUIEventManager& m) { m.endLoadBusy (ticket); });
}

void KRMUIEventLibrary::registerUndoAction (std::unique_ptr<KRMUndoableAction> action)
{
    // Posted, never performed here: the undo manager is the message thread's.
    if (action != nullptr && mContext.postUndo)
    {
        const auto name = action->getActionName();
        mContext.postUndo (action.release(), name);
    }
}

std::unique_ptr<KRMUndoableAction> KRMUIEventLibrary::makeLoadKitAction()
{
    if (mContext.undoOwner == nullptr)
        return nullptr;
    return std::make_unique<KRMLoadKitAction> (*mContext.undoOwner);
}

std::unique_ptr<KRMUndoableAction> KRMUIEventLibrary::makePatternStoreAction (const juce::String& name)
{
    if (mContext.undoOwner == nullptr || mContext.patterns == nullptr)
        return nullptr;
    return std::make_unique<KRMMemoryBlockAction> (*mContext.undoOwner, nullptr, *mContext.patterns, name, true);
}

std::unique_ptr<KRMUndoableAction> KRMUIEventLibrary::makeLoadInstrumentAction (int drumA, int drumB)
{
    if (mContext.undoOwner == nullptr)
        return nullptr;
    if (drumB < 0)
        return std::make_unique<KRMLoadInstrumentAction<1>> (*mContext.undoOwner, std::array<int, 1> { drumA });
    return std::make_unique<KRMLoadInstrumentAction<2>> (*mContext.undoOwner, std::array<int, 2> { drumA, drumB });
}

} // namespace VELTRUM
