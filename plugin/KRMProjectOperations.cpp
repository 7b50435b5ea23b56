#include "plugin/KRMProjectOperations.h"

#include "kernel/KRMPatternRecallInfoReader.h"
#include "kernel/KernelServices.h"
#include "platform/KRMDialogs.h"
#include "platform/Platform.h"
#include "presets/KRMPresetFilterManager.h"
#include "presets/KRMPresetManager.h"
#include "presets/VeltrumFindFolder.h"
#include "platform/FileUtils.h"

#include <atomic>

namespace VELTRUM
{
namespace
{
const char* const kSeqEmptyAttribute = "SEQ_EMPTY";

// Removes a scratch folder of this class when it goes.
struct ScratchFolder
{
    explicit ScratchFolder (juce::File f) : folder (std::move (f)) {}
    ~ScratchFolder()
    {
        if (folder != juce::File())
            platform::removeTreeNoFollow (folder);
    }
    juce::File folder;
};
} // namespace

KRMProjectOperations::KRMProjectOperations (Services services) : mServices (std::move (services)) {}

KRMPreset* KRMProjectOperations::getCurrentPreset()
{
    return dynamic_cast<KRMPreset*> (mServices.filter.getCurrentPreset());
}

void KRMProjectOperations::post (int event, int a, int b, VeltrumPreset* preset)
{
    if (mServices.postEvent)
        mServices.postEvent (event, a, b, preset);
}

//==============================================================================
// Saving

int KRMProjectOperations::runSaveCopyAlert (bool& dontAskAgain, juce::LookAndFeel* lookAndFeel, juce::Colour toggleText)
{
    platform::dialogs::Request request;
    request.kind = platform::dialogs::Kind::question;
    request.title = "Save a copy?";
    request.text = "Do you want to save a copy of the audio samples with the project?";
    request.buttons = { "Yes", "No" };
    request.toggle = "Don't ask me again";
    request.toggleColour = toggleText;
    request.lookAndFeel = lookAndFeel;
    const auto answer = platform::dialogs::ask (request);
    dontAskAgain = answer.toggled;
    return answer.button == 0 ? 1 : 0;
}

void KRMProjectOperations::saveProject (KRMPreset& preset)
{
    const int mode = (int) mServices.parameters.getParameter (kCopySamplesPreference);
    const bool has = mServices.library.hasSampleFiles (preset, mServices.parameters);
    bool copy = has && mode == 1;
    // Without an editor nobody can be asked: "ask" saves without copying.
    if (mServices.askCopySamples && has && mode == 2)
    {
        bool dontAskAgain = false;
        const int answer = mServices.askCopySamples (dontAskAgain);
        copy = answer != 0;
        if (dontAskAgain && mServices.changePreference)
            mServices.changePreference (kCopySamplesPreference, answer != 0 ? 1.0f : 0.0f);
    }
    // Samples copied into a factory project would be packed under the user
    // library while its file lies in the factory half, where its packed
    // paths then point: such a save goes to a user copy instead.
    if (copy && ! preset.isUserPreset())
    {
        saveProjectWithSamples (preset);
        return;
    }
    requestPresetSave (preset, copy);
}

void KRMProjectOperations::saveCurrentProject()
{
    if (auto* current = getCurrentPreset())
        saveProject (*current);
}

void KRMProjectOperations::saveProjectWithSamples (KRMPreset& preset)
{
    if (preset.isUserPreset())
    {
        requestPresetSave (preset, true);
        return;
    }
    // A factory project is saved as a user copy named after its file with a
    // number. The number is the first one free both in the index and among
    // the user library's folders, so an earlier copy is never overwritten.
    const auto name = mServices.library.makeUniqueUserCopyName (preset.getFile().getFileNameWithoutExtension());
    if (name.isEmpty())
        return;
    if (auto* copy = dynamic_cast<KRMPreset*> (mServices.library.duplicatePreset (&preset, true, name)))
        requestPresetSave (*copy, true);
}

void KRMProjectOperations::saveNewProjectAs (const juce::String& name)
{
    // The copy's place is checked before the instrument turns into the New
    // Project: a save that cannot be made leaves the kit that plays alone.
    juce::String why;
    const auto root = mServices.library.getLibraryRoot();
    const auto user = root.getChildFile (krmattr::kUser);
    if (name.isNotEmpty() && ! files::isSafeName (name))
        why = "\"" + name + "\" cannot be a preset name";
    else if (files::isWritableFolderUnder (root, user, why)
             && (user.isDirectory() ? ! user.hasWriteAccess() : user.createDirectory().failed()))
        why = "the folder \"" + user.getFullPathName() + "\" cannot be written";
    if (why.isNotEmpty())
    {
        juce::Logger::writeToLog ("Save failed: " + why);
        return;
    }
    // The filter manager swaps its copy under its lock and reads the New
    // Project data into the instrument.
    if (! mServices.filter.setCurrentPreset (mServices.library.getNewProjectPreset (&mServices.chunk)))
        return;
    auto* current = getCurrentPreset();
    if (current == nullptr)
        return;
    current->setProductPreset (true);
    if (auto* copy = dynamic_cast<KRMPreset*> (mServices.library.duplicatePreset (current, false, name)))
        saveProject (*copy);
}

bool KRMProjectOperations::requestPresetSave (KRMPreset& preset, bool copySamples)
{
    const bool makeCurrent = &preset != mServices.filter.getCurrentPreset();
    return mServices.startSaver && mServices.startSaver (preset, copySamples, makeCurrent);
}

void KRMProjectOperations::setProductPresetFlag (KRMPreset& preset, bool flag)
{
    preset.setProductPreset (flag);
    mServices.library.rescanLibrary();
}

bool KRMProjectOperations::updatePresetFile (KRMPreset& preset)
{
    // The flag describes the instrument's patterns as they are now.
    const bool empty = mServices.patterns == nullptr || mServices.patterns->isPatternStoreEmpty();
    preset.setAttribute (kSeqEmptyAttribute, empty ? "1" : "0", true);
    return mServices.library.updatePresetFile (&preset);
}

juce::String KRMProjectOperations::packSample (KRMPreset& preset, const juce::File& sample, int drum, int slot)
{
    return mServices.library.packSampleIntoLibrary (preset, sample, preset.getName(), drum, slot);
}

//==============================================================================
// Project packages

std::function<void (float, const juce::String&)> KRMProjectOperations::packageProgress()
{
    return [progress = mServices.postProgress] (float fraction, const juce::String& text) {
        if (progress)
            progress (fraction, text);
    };
}

bool KRMProjectOperations::exportProjectPackage (const juce::File& target, juce::String& why)
{
    return mServices.filter.exportProjectTo (target, packageProgress(), why);
}

bool KRMProjectOperations::importProjectPackage (const juce::File& package, juce::String& why)
{
    return mServices.filter.importProjectFrom (package, packageProgress(), why);
}

void KRMProjectOperations::exportProjectFile() { mServices.filter.exportProjectFile (packageProgress()); }

void KRMProjectOperations::importProjectFile() { mServices.filter.importProjectFile (packageProgress()); }

//==============================================================================
// Drums

juce::File KRMProjectOperations::makeScratchFolder()
{
    static std::atomic<int> counter { 0 };
    const auto temp = VeltrumFindFolder::getInstance()->getTempFolder();
    auto folder = temp.getChildFile ("drumjob-" + juce::String (++counter));
    if (folder.exists())
        folder = temp.getNonexistentChildFile ("drumjob", {}, false);
    return createDirectoryRecursively (folder) ? folder : juce::File();
}

std::unique_ptr<VeltrumPreset> KRMProjectOperations::snapshot (KRMPreset& current, const juce::File& folder)
{
    if (folder == juce::File())
        return nullptr;
    auto copy = current.duplicateAsUserPreset (folder, {});
    if (copy == nullptr || ! createDirectoryRecursively (copy->getFolder())
        || ! copy->saveAs (&mServices.chunk, copy->getFile()))
        return nullptr;
    return copy;
}

bool KRMProjectOperations::copyInstrument (int sourceDrum, int targetDrum, bool notify)
{
    auto* current = getCurrentPreset();
    if (current == nullptr)
        return false;
    ScratchFolder scratch (makeScratchFolder());
    bool arrived = false;
    if (auto copy = snapshot (*current, scratch.folder))
        arrived = current->importDrumFrom (&mServices.chunk, static_cast<KRMPreset&> (*copy), sourceDrum, targetDrum);
    else
        juce::Logger::writeToLog ("Drum copy refused: the instrument's snapshot could not be written");
    // Nothing to reload when nothing arrived.
    if (notify && arrived)
        post (kEventDrumsChanged, targetDrum, -1, current);
    return arrived;
}

bool KRMProjectOperations::swapInstruments (int drumA, int drumB)
{
    auto* current = getCurrentPreset();
    if (current == nullptr)
        return false;
    ScratchFolder scratch (makeScratchFolder());
    auto copy = snapshot (*current, scratch.folder);
    if (copy == nullptr)
    {
        juce::Logger::writeToLog ("Drum swap refused: the instrument's snapshot could not be written");
        return false;
    }
    auto& other = static_cast<KRMPreset&> (*copy);
    current->importDrumFrom (&mServices.chunk, other, drumA, drumB);
    current->importDrumFrom (&mServices.chunk, other, drumB, drumA);
    post (kEventDrumsChanged, drumA, drumB, current);
    return true;
}

void KRMProjectOperations::moveInstrument (int sourceDrum, int targetDrum)
{
    auto* current = getCurrentPreset();
    if (current == nullptr)
        return;
    // The source is reset only once the drum has arrived at the target, so a
    // move onto itself or without a snapshot leaves it where it was. The
    // event still goes out: its reload ends the job that asked for the move.
    if (sourceDrum == targetDrum || ! copyInstrument (sourceDrum, targetDrum, false))
    {
        post (kEventDrumsChanged, sourceDrum, targetDrum, current);
        return;
    }
    // The generator is read through the UI event manager's parameters, which
    // exist with or without an editor.
    const int generator = (int) mServices.parameters.getParameter (kFirstGeneratorParameter + sourceDrum);
    current->clearDrumAttributes (&mServices.chunk, sourceDrum, generator);
    post (kEventDrumsChanged, sourceDrum, targetDrum, current);
}

bool KRMProjectOperations::loadInstrumentFromPreset (const KRMPreset& source, int sourceDrum, int targetDrum, bool notify)
{
    auto* current = getCurrentPreset();
    if (current == nullptr)
        return false;
    ScratchFolder scratch (makeScratchFolder());
    bool arrived = false;
    if (scratch.folder != juce::File())
    {
        // The copy resolves the source's packed samples through the library,
        // so it reads them where the source keeps them.
        auto copy = const_cast<KRMPreset&> (source).duplicateAsUserPreset (scratch.folder, source.getName());
        if (copy != nullptr && createDirectoryRecursively (copy->getFolder())
            && source.getFile().copyFileTo (copy->getFile()))
            arrived = current->importDrumFrom (&mServices.chunk, static_cast<KRMPreset&> (*copy), sourceDrum, targetDrum);
    }
    if (! arrived)
        juce::Logger::writeToLog ("Drum load refused: \"" + source.getFile().getFullPathName() + "\" cannot be read");
    else if (notify)
        post (kEventDrumsChanged, targetDrum, -1, current);
    return arrived;
}

//==============================================================================
// Patterns and kits

bool KRMProjectOperations::loadPatternFromPreset (const KRMPreset& preset, int a, int b, int c, int d)
{
    auto* current = getCurrentPreset();
    if (current == nullptr || ! current->importPatternInto (&mServices.chunk, preset, a, b, c, d))
        return false;
    post (kEventPatternsChanged, mServices.filter.getKind(), 0, current);
    return true;
}

bool KRMProjectOperations::loadBankFromPreset (const KRMPreset& preset, int a, int b)
{
    auto* current = getCurrentPreset();
    if (current == nullptr || ! current->importPatternFrom (&mServices.chunk, preset, a, b))
        return false;
    post (kEventPatternsChanged, mServices.filter.getKind(), 0, current);
    return true;
}

bool KRMProjectOperations::loadPatternsFromPreset (const KRMPreset& preset)
{
    auto* current = getCurrentPreset();
    if (current == nullptr)
        return false;
    if (current == &preset)
        return true; // the patterns are these already
    // The project's unsaved edits are dropped only for patterns that come.
    if (! preset.getFile().existsAsFile())
    {
        juce::Logger::writeToLog ("Patterns load refused: \"" + preset.getFile().getFullPathName() + "\" is missing");
        return false;
    }
    if (mServices.filter.hasCurrentPreset())
    {
        mServices.library.reloadPresetHeader (current);
        mServices.library.setPresetModified (current, false, false);
    }
    if (! current->importPatternsFrom (&mServices.chunk, preset))
        return false;
    post (kEventPatternsChanged, mServices.filter.getKind(), 0, const_cast<KRMPreset*> (&preset));
    return true;
}

bool KRMProjectOperations::loadKitFromPreset (const KRMPreset& preset, bool resetPatterns)
{
    auto* current = getCurrentPreset();
    if (current == nullptr)
        return false;
    // The name and the patterns change only with the kit itself.
    if (! current->importKitFrom (&mServices.chunk, preset))
    {
        juce::Logger::writeToLog ("Kit load refused: \"" + preset.getFile().getFullPathName() + "\" cannot be read");
        return false;
    }
    auto kitName = preset.getAttribute (krmattr::kKit);
    if (kitName.isEmpty())
        kitName = preset.getName();
    if (resetPatterns && mServices.patterns != nullptr)
        for (int bank = 0; bank < kBanks; ++bank)
            mServices.patterns->resetBank ((uint8_t) bank, true);
    current->setAttribute (krmattr::kKit, kitName, true);
    post (kEventKitLoaded, 0, 0, current);
    return true;
}

bool KRMProjectOperations::setCurrentPreset (KRMPreset& preset)
{
    if (! mServices.filter.setCurrentPreset (&preset))
        return false;
    post (kEventKitLoaded, 0, 0, mServices.filter.getCurrentPreset());
    return true;
}

} // namespace VELTRUM
