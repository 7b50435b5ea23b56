/*
 * Keeps the presets of one kind in memory, keyed by id, and answers queries from an attribute
 * index built over them. A scan of the library folder fills the map. Each change to the map or to
 * a preset's attributes only marks the index dirty, and the next name or value query rebuilds it.
 * Changes reach the listeners as posted messages, which handleMessage delivers later on the
 * message thread. A preset that leaves the map moves to a retired list, so raw pointers held by
 * browsers or by waiting messages stay valid. initialise must run first, because scanning and file
 * creation need the finder, extension and type it sets.
 */
#include "presets/VeltrumPresetManager.h"

#include "platform/FileUtils.h"
#include "presets/VeltrumFindFolder.h"
#include "presets/VeltrumPreferedPresetManager.h"

#include <algorithm>

namespace VELTRUM
{
namespace
{
// Carries one event from postPresetEvent to handleMessage. The preset pointer is not owned and may
// be null. An indexed preset that is replaced or deleted while the message waits is still alive
// when it arrives, because retire keeps it.
struct PresetEventMessage : public juce::Message
{
    PresetEventMessage (int e, int x, int y, VeltrumPreset* p) : event (e), a (x), b (y), preset (p) {}
    int event, a, b;
    VeltrumPreset* preset;
};

// No preset file is longer than its largest XML block and data image allow.
constexpr int64_t kMaxImportBytes = VeltrumPreset::kMaxXmlBytes + 64 * 1024 * 1024;
} // namespace

const juce::String VeltrumPresetManager::kNewProjectId ("New Project");

VeltrumPresetManager::VeltrumPresetManager (int kind) : mKind (kind) {}

// Defined here and not in the header, because the header only forward-declares
// VeltrumPreferedPresetManager and the unique_ptr to it needs the complete type to destroy it.
VeltrumPresetManager::~VeltrumPresetManager() = default;

// The order matters: getLibraryRoot needs mFinder, the preferred list needs the library root, and
// the scan needs the extension and type. The scan calls virtual methods, which a derived class can
// override only when they run after construction.
void VeltrumPresetManager::initialise (const PresetAttributeRegistry& registry, VeltrumFindFolder* finder,
                                       const juce::String& extension, const juce::String& type,
                                       const juce::String& defaultName)
{
    mRegistry = registry;
    mFinder = finder;
    mExtension = extension;
    mType = type;
    mDefaultName = defaultName;
    mPreferred = std::make_unique<VeltrumPreferedPresetManager> (
        VeltrumPreferedPresetManager::getListFile (getLibraryRoot(), mKind));
    scanLibrary();
    // Registering this after the scan still reaches the index, because the scan only marks it
    // dirty and the first query builds it from the registry as it stands then.
    mRegistry.registerAttribute ("Fact_User", PresetAttributeRegistry::kFilterColumn | PresetAttributeRegistry::kSaved, -1);
    mRegistry.addValue ("Fact_User", "Factory");
    mRegistry.addValue ("Fact_User", "User");
}

// Without a finder this is an empty File, which is not a directory, so a scan ends at its first
// check with a noted problem.
juce::File VeltrumPresetManager::getLibraryRoot() const
{
    return mFinder != nullptr ? mFinder->getLibraryFolder() : juce::File();
}

//==============================================================================
void VeltrumPresetManager::postPresetEvent (int event, int a, int b, VeltrumPreset* preset)
{
    // The message queue takes ownership of the message. JUCE holds its recipient weakly, so a
    // message still waiting when the manager is destroyed is dropped.
    postMessage (new PresetEventMessage (event, a, b, preset));
}

void VeltrumPresetManager::handleMessage (const juce::Message& message)
{
    // Messages of another type posted to this object are ignored.
    const auto* m = dynamic_cast<const PresetEventMessage*> (&message);
    if (m == nullptr)
        return;
    // A listener may remove itself (or another) while it is told; one removed
    // on another thread (an instance going away there) waits until the
    // listeners have been told, so none is told after it has gone.
    const juce::ScopedLock sl (mListenerLock);
    // The loop runs over a copy because a removal during a callback changes mListeners. The lock
    // is re-entrant, so a listener can add or remove on this same thread without a deadlock. One
    // added during the loop hears only later events.
    const auto listeners = mListeners;
    for (auto* l : listeners)
        if (std::find (mListeners.begin(), mListeners.end(), l) != mListeners.end())
            l->presetManagerChanged (m->event, m->a, m->b, m->preset);
}

void VeltrumPresetManager::addListener (VeltrumPresetManagerListener* listener)
{
    const juce::ScopedLock sl (mListenerLock);
    // A listener is held once however often it is added, so it is told once per event and a single
    // removal is enough.
    if (listener != nullptr && std::find (mListeners.begin(), mListeners.end(), listener) == mListeners.end())
        mListeners.push_back (listener);
}

void VeltrumPresetManager::removeListener (VeltrumPresetManagerListener* listener)
{
    const juce::ScopedLock sl (mListenerLock);
    mListeners.erase (std::remove (mListeners.begin(), mListeners.end(), listener), mListeners.end());
}

void VeltrumPresetManager::presetAttributesChanged (VeltrumPreset* preset)
{
    // Only the flag is set, so a run of attribute changes costs one rebuild at the next query and
    // not one each.
    markIndexDirty();
    postPresetEvent (kEventAttributesChanged, 0, 0, preset);
}

void VeltrumPresetManager::presetNameChanged (VeltrumPreset* preset) { postPresetEvent (kEventNameChanged, 0, 0, preset); }
void VeltrumPresetManager::presetSaved (VeltrumPreset* preset) { postPresetEvent (kEventSaved, 0, 0, preset); }
void VeltrumPresetManager::presetLoaded (VeltrumPreset* preset) { postPresetEvent (kEventLoaded, 0, 0, preset); }
void VeltrumPresetManager::presetModifiedChanged (VeltrumPreset* preset)
{
    postPresetEvent (kEventModifiedChanged, 0, 0, preset);
}

//==============================================================================
void VeltrumPresetManager::retire (std::unique_ptr<VeltrumPreset> preset)
{
    if (preset != nullptr)
        mRetired.push_back (std::move (preset));
}

void VeltrumPresetManager::noteScanProblem (const juce::File& file, const juce::String& reason)
{
    const auto line = file.getFullPathName() + ": " + reason;
    mScanProblems.add (line);
    juce::Logger::writeToLog ("Library scan skipped " + line);
}

// A header that cannot be read does not give null here. The preset comes back with the reason in
// getLastProblem(), and the scan decides whether to index it.
std::unique_ptr<VeltrumPreset> VeltrumPresetManager::createPresetFromFile (const juce::File& file)
{
    auto preset = std::make_unique<VeltrumPreset> (this, file, mType);
    preset->readXmlFromFile();
    return preset;
}

void VeltrumPresetManager::scanLibrary()
{
    // The presets are moved to the retired list before the map is cleared, since clearing the map
    // first would destroy them under anyone still holding a pointer.
    for (auto& entry : mPresets)
        retire (std::move (entry.second));
    mPresets.clear();
    mScanProblems.clear();
    markIndexDirty();

    const auto root = getLibraryRoot();
    if (! root.isDirectory())
    {
        noteScanProblem (root, "the library folder does not exist");
        return;
    }
    // Links are not followed: nothing outside the library is read. Hidden
    // files and folders are not the library's: a generator's staging folder
    // left by a crashed run (".factory-staging") holds copies of the kits.
    for (const auto& entry : juce::RangedDirectoryIterator (root, true, "*",
                                                            juce::File::findFiles | juce::File::ignoreHiddenFiles,
                                                            juce::File::FollowSymlinks::no))
    {
        const auto& file = entry.getFile();
        const auto name = file.getFileName();
        // The extension is compared with its dot and with case: "a.b.xyz" is tested as ".xyz", so
        // mExtension must start with the dot. Files of other types are passed over without a scan
        // problem.
        const int dot = name.lastIndexOfChar ('.');
        if (dot < 0 || name.substring (dot) != mExtension)
            continue;
        // This check comes before the one for a regular file and before any reading, so that a
        // link is reported as such and its target is not opened.
        if (file.isSymbolicLink())
        {
            noteScanProblem (file, "a link, not a file of the library");
            continue;
        }
        // A pipe or device would block the reader (and the instance being created).
        if (! files::isRegularFile (file))
        {
            noteScanProblem (file, "not a regular file");
            continue;
        }
        auto preset = createPresetFromFile (file);
        if (preset == nullptr)
            continue;
        if (! preset->isProductPreset())
        {
            noteScanProblem (file, preset->getLastProblem().isNotEmpty() ? preset->getLastProblem()
                                                                         : juce::String ("not a preset of this product"));
            continue;
        }
        // The id is the key of the map, so presets without one would all land in the same slot and
        // replace each other.
        if (preset->getUniqueId().isEmpty())
        {
            noteScanProblem (file, "the preset has no id");
            continue;
        }
        // No event is posted for each file. When two files carry the same id, the one found later
        // takes the slot and the earlier one is retired.
        addPreset (preset.release(), false);
    }
}

// Takes ownership of the raw pointer, so callers release their unique_ptr first. The preset is
// filed under the id it has now, so the id must be final before this call; setting it later does
// not move the entry.
void VeltrumPresetManager::addPreset (VeltrumPreset* preset, bool notify)
{
    if (preset == nullptr)
        return;
    auto& slot = mPresets[preset->getUniqueId()];
    // Adding a preset that already sits in its slot must not retire it: the retired list and the
    // slot would then both own it and destroy it twice. A new id gives an empty slot, which retire
    // ignores.
    if (slot.get() != preset)
    {
        retire (std::move (slot));
        slot.reset (preset);
    }
    markIndexDirty();
    if (notify)
        postPresetEvent (kEventIndexChanged, 0, 0, nullptr);
}

void VeltrumPresetManager::deletePreset (VeltrumPreset* preset, bool notify)
{
    if (preset == nullptr)
        return;
    // The search goes by pointer and not by id, so another preset that has taken the same id is
    // left alone. The loop must stop after the erase, which invalidates the iterator.
    for (auto it = mPresets.begin(); it != mPresets.end(); ++it)
        if (it->second.get() == preset)
        {
            retire (std::move (it->second));
            mPresets.erase (it);
            break;
        }
    // The pointer is still good here because retire kept the object. A preset that was not in the
    // index has its file deleted too.
    preset->deleteFile();
    markIndexDirty();
    // The event carries no preset, so listeners must look at the index again to see what is gone.
    if (notify)
        postPresetEvent (kEventDeleted, 0, 0, nullptr);
}

std::vector<VeltrumPreset*> VeltrumPresetManager::getPresets() const
{
    std::vector<VeltrumPreset*> presets;
    presets.reserve (mPresets.size());
    for (const auto& entry : mPresets)
        presets.push_back (entry.second.get());
    return presets;
}

VeltrumPreset* VeltrumPresetManager::getIndexedPreset (const juce::String& id) const
{
    const auto it = mPresets.find (id);
    return it != mPresets.end() ? it->second.get() : nullptr;
}

//==============================================================================
void VeltrumPresetManager::updateIndexIfNeeded()
{
    if (mIndexDirty)
        rebuildIndex();
}

// Builds the index anew from the registered attributes. Each entry maps a value to one preset id,
// so a preset with two values of a multi-value attribute has two entries. Empty values are left
// out, so a search for an empty value finds nothing.
void VeltrumPresetManager::rebuildIndex()
{
    mAttributeIndex.clear();
    juce::StringArray names;
    mRegistry.getAttributeNames (names);
    for (const auto& [id, preset] : mPresets)
    {
        for (const auto& name : names)
        {
            juce::StringArray values;
            if (mRegistry.isMultiValue (name))
                preset->getAttributeValues (name, values);
            else
                values.add (preset->getAttribute (name));
            for (const auto& v : values)
                if (v.isNotEmpty())
                    mAttributeIndex[name].emplace (v, id);
        }
    }
    clearIndexDirty();
}

// Appends only attributes for which at least one preset has a value, since an attribute enters the
// index with its first value. getRegisteredAttributeNames gives them all.
void VeltrumPresetManager::getAttributeNames (juce::StringArray& names)
{
    updateIndexIfNeeded();
    for (const auto& entry : mAttributeIndex)
        names.add (entry.first);
}

// With mIgnoreCase set, "Bass", "bass", "Kick" becomes "Bass", "Kick": the lower-case form is used
// only for comparing, and the first spelling is kept.
void VeltrumPresetManager::removeDuplicateValues (juce::StringArray& values) const
{
    std::set<juce::String> seen;
    juce::StringArray kept;
    for (const auto& v : values)
        if (seen.insert (mIgnoreCase ? v.toLowerCase() : v).second)
            kept.add (v);
    values.swapWith (kept);
}

// The index holds a value once for each preset that carries it, so duplicates are removed at the
// end. This covers the whole array, including values the caller had already put in it.
void VeltrumPresetManager::getAllValuesOfAttribute (const juce::String& name, juce::StringArray& values)
{
    updateIndexIfNeeded();
    const auto it = mAttributeIndex.find (name);
    if (it != mAttributeIndex.end())
        for (const auto& entry : it->second)
            values.add (entry.first);
    removeDuplicateValues (values);
}

// Reads the index as it stands and does not refresh it, so call updateIndexIfNeeded first when
// presets may have changed. The ids are added to the set, so several searches can be gathered into
// one result.
void VeltrumPresetManager::findPresetIds (const juce::String& name, const juce::String& value, PresetIdSet& ids)
{
    const auto it = mAttributeIndex.find (name);
    if (it == mAttributeIndex.end())
        return;
    const auto range = it->second.equal_range (value);
    for (auto e = range.first; e != range.second; ++e)
        ids.insert (e->second);
}

void VeltrumPresetManager::getAttributeValueChoices (const juce::String& name, juce::StringArray& values)
{
    if (mRegistry.isLibraryValued (name))
        getAllValuesOfAttribute (name, values);
    else
        mRegistry.getValueList (name, values);
}

//==============================================================================
juce::String VeltrumPresetManager::makeUniquePresetId (const juce::String& id) const
{
    // The first suffix is 2, because n starts at 1 and is raised before use: with "U_5" taken the
    // result is "U_5_2", and with that taken as well "U_5_3".
    auto candidate = id;
    for (int n = 1; mPresets.count (candidate) != 0;)
        candidate = id + "_" + juce::String (++n);
    return candidate;
}

// A number after the last underscore is treated as a counter and not as part of the name. "Pad_3"
// is first tried as "Pad"; if that is taken, counting goes on from 3 and "Pad_4" is tried next.
// "Pad_x" has no number, so it is kept whole and becomes "Pad_x_2" when taken.
juce::String VeltrumPresetManager::makeUniquePresetName (const juce::String& name) const
{
    std::set<juce::String, CodeUnitLess> taken;
    for (const auto& entry : mPresets)
        taken.insert (entry.second->getName());

    auto base = name, candidate = name;
    int n = 1;
    const int underscore = name.lastIndexOfChar ('_');
    if (underscore >= 0)
    {
        const int number = name.substring (underscore + 1).getIntValue();
        if (number != 0)
        {
            base = name.substring (0, underscore);
            candidate = base;
            n = number;
        }
    }
    while (taken.count (candidate) != 0)
        candidate = base + "_" + juce::String (++n);
    return candidate;
}

//==============================================================================
VeltrumPreset* VeltrumPresetManager::findPresetById (const juce::String& id, VeltrumPresetChunkInterface* dataSource)
{
    if (auto* preset = getIndexedPreset (id))
        return preset;
    return getNewProjectPreset (dataSource);
}

// Makes the template on first use and returns the indexed one afterwards. Its generated id is
// replaced by the fixed one before addPreset, because the lookup at the top finds it only under
// that key.
VeltrumPreset* VeltrumPresetManager::getNewProjectPreset (VeltrumPresetChunkInterface*)
{
    if (auto* preset = getIndexedPreset (kNewProjectId))
        return preset;
    auto preset = std::make_unique<VeltrumPreset> (this, mType, mExtension, getLibraryRoot());
    preset->setUniqueId (kNewProjectId);
    preset->rename (kNewProjectId);
    auto* raw = preset.release();
    addPreset (raw, true);
    return raw;
}

VeltrumPreset* VeltrumPresetManager::saveAsNewPreset (VeltrumPresetChunkInterface* dataSource, const juce::String& name)
{
    const auto unique = makeUniquePresetName (name);
    auto* templatePreset = getNewProjectPreset (dataSource);
    auto copy = templatePreset->duplicateAsUserPreset (getLibraryRoot().getChildFile ("User"), unique);
    // duplicateAsUserPreset gives null when the name cannot serve as a file name; nothing has been
    // added for the copy at this point.
    if (copy == nullptr)
        return nullptr;
    // Two copies made within one millisecond would share their "U_" id.
    copy->setUniqueId (makeUniquePresetId (copy->getUniqueId()));
    // The file was written with the copy's first id, so its XML is rewritten to hold the id used
    // in the index. Otherwise the next scan would file the preset under the old one.
    copy->updateXmlInFile();
    auto* raw = copy.release();
    addPreset (raw, true);
    return raw;
}

VeltrumPreset* VeltrumPresetManager::saveAsNewPresetWithDefaultName (VeltrumPresetChunkInterface* dataSource)
{
    return saveAsNewPreset (dataSource, mDefaultName);
}

// A name given by the caller is used as it is, even when another preset has it; only an empty name
// leads to a unique one made from the original's. The file is rewritten only when the id had to
// change.
VeltrumPreset* VeltrumPresetManager::duplicatePreset (VeltrumPreset* preset, bool notify, const juce::String& name)
{
    if (preset == nullptr)
        return nullptr;
    const auto newName = name.isEmpty() ? makeUniquePresetName (preset->getName()) : name;
    auto copy = preset->duplicateAsUserPreset (getLibraryRoot().getChildFile ("User"), newName);
    if (copy == nullptr)
        return nullptr;
    if (const auto id = makeUniquePresetId (copy->getUniqueId()); id != copy->getUniqueId())
    {
        copy->setUniqueId (id);
        copy->updateXmlInFile();
    }
    auto* raw = copy.release();
    addPreset (raw, notify);
    return raw;
}

VeltrumPreset* VeltrumPresetManager::importPresetFile (const juce::String& id, juce::InputStream& in, int64_t byteCount,
                                                       const juce::File& folder)
{
    juce::String why;
    // The checks run before anything is read or written, because the id becomes part of a file
    // name and the count sets how much is read into memory. The largest count is 16 MiB of XML
    // plus 64 MiB of data, 83886080 bytes.
    if (! files::isSafeName (id) || byteCount < 0 || byteCount > kMaxImportBytes
        || ! files::isWritableFolderUnder (getLibraryRoot(), folder, why))
    {
        juce::Logger::writeToLog ("Preset import refused: the id \"" + id + "\", the size " + juce::String (byteCount)
                                  + " or the folder \"" + folder.getFullPathName() + "\" is not acceptable"
                                  + (why.isNotEmpty() ? " (" + why + ")" : juce::String()));
        // The entry's bytes are passed over, so that the next entry reads in its place.
        if (byteCount > 0 && byteCount <= kMaxImportBytes)
            in.skipNextBytes (byteCount);
        return nullptr;
    }
    const auto uniqueId = makeUniquePresetId (id);
    const auto file = folder.getChildFile (uniqueId + mExtension);
    juce::MemoryBlock bytes;
    // The entry is read whole before the file is written, so a failed write still leaves the
    // stream past the bytes that were read.
    in.readIntoMemoryBlock (bytes, (ssize_t) byteCount);
    juce::String error;
    if (! createDirectoryRecursively (folder) || ! files::writeAtomically (file, bytes.getData(), bytes.getSize(), error))
    {
        juce::Logger::writeToLog ("Preset import: \"" + file.getFullPathName() + "\" not written: " + error);
        return nullptr;
    }

    auto preset = createPresetFromFile (file);
    // The new preset is not in the index yet, so its own name does not count as taken. Name and id
    // are both settled before the XML is rewritten, so that the file, the index key and the file
    // name agree.
    preset->rename (makeUniquePresetName (preset->getName()));
    preset->setUniqueId (uniqueId);
    preset->updateXmlInFile();
    auto* raw = preset.release();
    addPreset (raw, true);
    return raw;
}

// Only the folder name is checked here. importPresetFile tests the folder again before it writes
// there.
juce::File VeltrumPresetManager::getImportFolder (const juce::String& folderName)
{
    if (! files::isSafeName (folderName))
        return {};
    const auto folder = getLibraryRoot().getChildFile ("User").getChildFile (folderName);
    createDirectoryRecursively (folder);
    return folder;
}

VeltrumPreset* VeltrumPresetManager::getPreferredPreset (VeltrumPresetChunkInterface* dataSource)
{
    // Before initialise, or without a usable entry in the list, the id is not found in the index
    // and the new-project preset is returned.
    return findPresetById (getPreferredPresetId (0), dataSource);
}

juce::String VeltrumPresetManager::getPreferredPresetId (int index) const
{
    return mPreferred != nullptr ? mPreferred->getPreferredPresetId (index) : juce::String();
}

//==============================================================================
bool VeltrumPresetManager::savePresetData (VeltrumPresetChunkInterface* dataSource, VeltrumPreset* preset, bool notify)
{
    return preset != nullptr && preset->save (dataSource, notify);
}

bool VeltrumPresetManager::updatePresetFile (VeltrumPreset* preset)
{
    return preset != nullptr && preset->updateXmlInFile();
}

void VeltrumPresetManager::reloadPresetHeader (VeltrumPreset* preset)
{
    if (preset != nullptr)
        preset->readXmlFromFile();
}

void VeltrumPresetManager::loadPresetData (VeltrumPresetChunkInterface* dataTarget, VeltrumPreset* preset)
{
    if (preset != nullptr)
        preset->loadFromOwnFile (dataTarget);
}

void VeltrumPresetManager::setPresetModified (VeltrumPreset* preset, bool flag, bool notify)
{
    if (preset == nullptr)
        return;
    // An event is posted only when setModified answers true. It carries a null preset, unlike the
    // same event from presetModifiedChanged, so listeners must accept both.
    if (preset->setModified (flag) && notify)
        postPresetEvent (kEventModifiedChanged, 0, 0, nullptr);
}

} // namespace VELTRUM
