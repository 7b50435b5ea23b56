/*
 * Keeps one process-wide library of 16-drum presets and answers searches over it by preset and by
 * drum. The constructor registers the attributes and scans the library, after which the presets
 * sit in mPresets. Two structures are derived from them: mDrumIndex, from attribute name to value
 * to drum, which rebuildIndex refills from scratch, and mDrumEntries, a set that grows as presets
 * arrive. Imported presets and the New Project template are built complete and then handed over
 * through addPresetWithDrums. getInstance gives null until createInstance has run.
 */
#include "presets/KRMPresetManager.h"

#include "platform/FileUtils.h"
#include "platform/Platform.h"
#include "presets/VeltrumFindFolder.h"

#include <mutex>

namespace VELTRUM
{
using namespace krmattr;

namespace
{
// Guards the pointer gInstance only. Work done through the pointer after getInstance has returned
// is not covered by this lock.
std::mutex gInstanceLock;
KRMPresetManager* gInstance = nullptr;

// The New Project template's drums: what each of the six macros starts on.
const char* const kAssignParameters[krmattr::kNumSlots] = { "Pitch", "Attack", "Decay", "Freq Shift", "Shift Rate", "Shift Range" };

// Null for a null argument and for a preset that is not a KRMPreset, so callers test the result
// unless they made the preset themselves.
KRMPreset* asProduct (VeltrumPreset* preset) { return dynamic_cast<KRMPreset*> (preset); }
} // namespace

// A second call does nothing. The manager is constructed while the lock is held, so another thread
// waits in getInstance instead of seeing a half-built one. For the same reason nothing that runs
// inside the constructor may call getInstance: std::mutex is not recursive.
void KRMPresetManager::createInstance()
{
    std::lock_guard<std::mutex> lock (gInstanceLock);
    if (gInstance == nullptr)
        gInstance = new KRMPresetManager (VeltrumFindFolder::getInstance());
}

KRMPresetManager* KRMPresetManager::getInstance()
{
    std::lock_guard<std::mutex> lock (gInstanceLock);
    return gInstance;
}

// The pointer is taken and cleared under the lock, but the object is deleted after the lock is
// released. Code that runs during destruction can then call getInstance and get null, where a
// delete under the lock would deadlock.
void KRMPresetManager::deleteInstance()
{
    KRMPresetManager* old = nullptr;
    {
        std::lock_guard<std::mutex> lock (gInstanceLock);
        old = gInstance;
        gInstance = nullptr;
    }
    delete old;
}

PresetAttributeRegistry KRMPresetManager::makeProductRegistry()
{
    using R = PresetAttributeRegistry;
    struct Attribute
    {
        const char* name;
        int flags, id;
        juce::StringArray values;
    };
    juce::StringArray drums;
    for (int k = 1; k <= 17; ++k)
        drums.add (juce::String (k));
    // Only "Characteristics" is multi-valued, so it alone takes the collecting branch of
    // rebuildIndex. The ids are given explicitly and do not follow the position in the table: the
    // fourth row has id 4, not 3.
    const Attribute attributes[] = {
        { "Characteristics", R::kMultiValue | R::kFilterColumn | R::kSaved, 0,
          { "Acid", "Agressive", "Ambient", "Bizarre", "Bright", "Complex", "Dark", "Digital", "Ensemble", "Funky", "Hard",
            "Long", "Noise", "Quiet", "Short", "Simple", "Soft", "Soundtrack" } },
        { "Style", R::kFilterColumn | R::kSaved, 1,
          { "Rock", "Pop", "House", "Electro", "Jazz", "Hip Hop", "Latin", "Dub", "R'n'B", "Creative & FXs" } },
        { "Drum", R::kFilterColumn | R::kSaved, 2, drums },
        { kGenerator, R::kFilterColumn | R::kSaved, 4, { kAnalog, kPhysicalModel, kSample } },
    };
    R registry;
    for (const auto& a : attributes)
    {
        registry.registerAttribute (a.name, a.flags, a.id);
        for (const auto& v : a.values)
            registry.addValue (a.name, v);
    }
    return registry;
}

KRMPresetManager::KRMPresetManager (VeltrumFindFolder* finder) : VeltrumPresetManager (0)
{
    initialise (makeProductRegistry(), finder, kPresetExtension, kPresetType, kDefaultName);
    setIgnoreCaseForDuplicates (true);
    // Has to follow initialise, because it walks the presets that the scan has put into mPresets.
    addDrumEntriesOfIndexedPresets();
}

KRMPresetManager::~KRMPresetManager()
{
    mDrumEntries.clear();
    mDrumIndex.clear();
}

// The result is always a KRMPreset, which is why importPresetFileNamed can cast it back and use it
// without a null test.
std::unique_ptr<VeltrumPreset> KRMPresetManager::createPresetFromFile (const juce::File& file)
{
    auto preset = std::make_unique<KRMPreset> (this, file, mType);
    preset->readXmlFromFile();
    return preset;
}

//==============================================================================
void KRMPresetManager::rebuildIndex()
{
    // Everything is derived again from mPresets, so entries of presets that have gone disappear
    // here. Without this clear, a second rebuild would add each entry to the multimaps once more.
    mDrumIndex.clear();
    juce::StringArray names;
    mRegistry.getAttributeNames (names);
    for (const auto& entry : mPresets)
    {
        const auto& id = entry.first; // a plain reference: lambdas capture it in C++17
        const auto* preset = asProduct (entry.second.get());
        if (preset == nullptr)
            continue;
        for (const auto& name : names)
        {
            // A named copy of the binding: lambdas may not capture structured bindings.
            auto addAllDrums = [this, &name, &id = id] (const juce::String& v) {
                // The inner map comes into being with the first value of an attribute, so a
                // rebuild leaves no entry for an attribute that no preset carries.
                auto& entries = mDrumIndex[name];
                for (int d = 0; d < KRMPreset::kNumDrums; ++d)
                    entries.emplace (v, DrumEntry { id, d });
            };
            if (mRegistry.isMultiValue (name))
            {
                juce::StringArray values;
                preset->getAttributeValues (name, values);
                // The drums' values are appended to the preset's own before anything is indexed. A
                // preset marked "Acid" with one drum marked "Dark" thus gives 32 entries, 16 for
                // each value.
                for (int l = 0; l < KRMPreset::kNumDrums; ++l)
                    preset->getDrumAttributeValues (l, name, values);
                for (const auto& v : values)
                    if (v.isNotEmpty())
                        addAllDrums (v);
            }
            else if (const auto v = preset->getAttribute (name); v.isNotEmpty())
            {
                addAllDrums (v);
            }
            else
            {
                // Reached only when the preset itself has no value. If drums 0 and 5 are "Rock"
                // and the rest are blank, two entries result, and a search for "Rock" finds just
                // those two drums.
                for (int d = 0; d < KRMPreset::kNumDrums; ++d)
                    if (const auto dv = preset->getDrumAttribute (d, name); dv.isNotEmpty())
                        mDrumIndex[name].emplace (dv, DrumEntry { id, d });
            }
        }
    }
    // Cleared last, so that updateIndexIfNeeded does not rebuild again until something marks the
    // index dirty.
    clearIndexDirty();
}

// "Drum" is held back from the list although it is indexed like the others and can still be
// searched by name.
void KRMPresetManager::getAttributeNames (juce::StringArray& names)
{
    updateIndexIfNeeded();
    for (const auto& entry : mDrumIndex)
        if (entry.first != "Drum")
            names.add (entry.first);
}

void KRMPresetManager::getAllValuesOfAttribute (const juce::String& name, juce::StringArray& values)
{
    // The multimap holds one entry per drum, so a value set on the preset appears here at least 16
    // times before removeDuplicateValues reduces the list.
    updateIndexIfNeeded();
    for (const auto& entry : mDrumIndex[name])
        values.add (entry.first);
    removeDuplicateValues (values);
}

void KRMPresetManager::findPresetIds (const juce::String& name, const juce::String& value, PresetIdSet& ids)
{
    // All the drums of a preset that match carry the same preset id, and the set folds them into
    // one.
    const auto range = mDrumIndex[name].equal_range (value);
    for (auto it = range.first; it != range.second; ++it)
        ids.insert (it->second.presetId);
}

// Trimming serves the test only: " Kick " comes back with its spaces, while a name of nothing but
// spaces gives the preset's name.
juce::String KRMPresetManager::getDrumName (const KRMPreset& preset, int drum)
{
    const auto name = preset.getDrumAttribute (drum, "Drum_name");
    return name.trim().isEmpty() ? preset.getName() : name;
}

void KRMPresetManager::findDrumEntries (const juce::String& name, const juce::String& value, DrumEntrySet& entries)
{
    // Unlike findPresetIds this keeps the drum number, so a value held by the whole preset yields
    // 16 results.
    const auto range = mDrumIndex[name].equal_range (value);
    for (auto it = range.first; it != range.second; ++it)
        entries.insert (it->second);
}

//==============================================================================
void KRMPresetManager::addPresetWithDrums (KRMPreset* preset, bool notify, VeltrumProgressListener* progress)
{
    if (preset == nullptr)
        return;
    // The drum entries go in before addPreset, so that whoever reacts to its notification finds
    // them listed. Progress runs from about 0.22 after the first drum to 0.5 after the last.
    for (int i = 0; i < KRMPreset::kNumDrums; ++i)
    {
        mDrumEntries.insert ({ preset->getUniqueId(), i });
        if (progress != nullptr)
            progress->setProgress ((double) (0.2f + 0.3f * (float) (i + 1) / 16.0f));
    }
    addPreset (preset, notify);
}

// Only adds. Inserting into a set leaves entries that are already there alone, so the scan in
// rescanLibrary may be followed by this as often as needed.
void KRMPresetManager::addDrumEntriesOfIndexedPresets()
{
    for (const auto& entry : mPresets)
        for (int d = 0; d < KRMPreset::kNumDrums; ++d)
            mDrumEntries.insert ({ entry.first, d });
}

VeltrumPreset* KRMPresetManager::duplicatePreset (VeltrumPreset* preset, bool notify, const juce::String& name)
{
    auto* copy = VeltrumPresetManager::duplicatePreset (preset, notify, name);
    if (copy == nullptr)
        return nullptr;
    // The base class has made and indexed the copy, but it knows nothing of drum entries. They are
    // added before the event goes out, so its receivers see them.
    for (int d = 0; d < KRMPreset::kNumDrums; ++d)
        mDrumEntries.insert ({ copy->getUniqueId(), d });
    if (notify)
        postPresetEvent (kEventIndexChanged, 0, 0, nullptr);
    return copy;
}

KRMPreset* KRMPresetManager::importPresetFileNamed (const juce::String& id, const juce::String& name,
                                                    juce::InputStream& source, int64_t byteCount, const juce::File& folder,
                                                    VeltrumProgressListener* progress)
{
    constexpr int64_t kMaxFileBytes = VeltrumPreset::kMaxXmlBytes + KRMPreset::kMaxDataSize * 2;
    const auto root = getLibraryRoot();
    juce::String why;
    // The library root itself is refused as a target: an import has to go into a folder below it.
    // All of this is tested before a folder is created or a byte is written.
    if (! files::isSafeName (name) || byteCount < 0 || byteCount > kMaxFileBytes || folder == root
        || ! files::isWritableFolderUnder (root, folder, why))
    {
        juce::Logger::writeToLog ("Preset import refused: the name \"" + name + "\", the size " + juce::String (byteCount)
                                  + " or the folder \"" + folder.getFullPathName() + "\" is not acceptable"
                                  + (why.isNotEmpty() ? " (" + why + ")" : juce::String()));
        // The entry's bytes are passed over, so that the next entry reads in its place.
        if (byteCount > 0 && byteCount <= kMaxFileBytes)
            source.skipNextBytes (byteCount);
        return nullptr;
    }
    const auto uniqueId = makeUniquePresetId (id);
    createDirectoryRecursively (folder);
    const auto file = folder.getChildFile (name + mExtension);
    juce::MemoryBlock bytes;
    // The stream may end early, so what follows uses the size of the block actually read and not
    // byteCount.
    source.readIntoMemoryBlock (bytes, (ssize_t) byteCount);
    juce::String error;
    if (! files::writeAtomically (file, bytes.getData(), bytes.getSize(), error))
    {
        juce::Logger::writeToLog ("Preset import: \"" + file.getFullPathName() + "\" not written: " + error);
        return nullptr;
    }

    auto preset = createPresetFromFile (file);
    auto* product = asProduct (preset.get());
    // The file's own XML was read when the preset was created, so its name and id are replaced
    // only now and then written back. Done the other way round, reading would bring the old ones
    // back.
    product->rename (name);
    product->setUniqueId (uniqueId);
    product->updateXmlInFile();
    // Ownership passes to the manager with the next call; product stays valid as a plain pointer
    // to the same object.
    preset.release();
    addPresetWithDrums (product, true, progress);
    return product;
}

VeltrumPreset* KRMPresetManager::getNewProjectPreset (VeltrumPresetChunkInterface* dataSource)
{
    // Once the template is indexed, later calls return that same object and build nothing.
    if (auto* existing = asProduct (getIndexedPreset (kNewProjectId)))
    {
        existing->setProductPreset (true);
        return existing;
    }
    auto preset = std::make_unique<KRMPreset> (this, mType, mExtension, getLibraryRoot());
    preset->setProductPreset (true);
    // Each drum starts as a sample generator whose slots have an empty path, and its "Drum" value
    // counts from 1: drum 0 gets "1", drum 15 gets "16".
    for (int d = 0; d < KRMPreset::kNumDrums; ++d)
    {
        preset->setDrumAttribute (d, kGenerator, kSample, false);
        preset->setDrumAttribute (d, "Drum", juce::String (d + 1), false);
        for (int j = 0; j < kNumSlots; ++j)
        {
            preset->setDrumAttribute (d, samplePacked (j), kFullPath, false);
            preset->setDrumAttribute (d, samplePath (j), {}, false);
            preset->setDrumAttribute (d, "AssignParameter_" + juce::String (j), kAssignParameters[j], false);
        }
    }
    preset->setAttribute (kFactUser, kFactory, false);
    preset->setUniqueId (kNewProjectId);
    preset->rename (kNewProjectId);

    // A file of this process's own temporary folder.
    const auto temp = mFinder != nullptr ? mFinder->getTempFolder() : juce::File();
    juce::Random random ((juce::int64) platform::randomSeed());
    juce::File file;
    // Draws names until one is free, so a template file that is already in the folder is not
    // overwritten.
    do
        file = temp.getChildFile ("temp_" + juce::String (random.nextInt()) + ".krm_default_preset");
    while (file.exists());
    if (! preset->saveAs (dataSource, file))
        juce::Logger::writeToLog ("The New Project template stays in memory only: " + preset->getLastProblem());
    preset->updateXmlInFile();
    auto* raw = preset.release();
    addPresetWithDrums (raw, true, nullptr);
    return raw;
}

void KRMPresetManager::rescanLibrary()
{
    scanLibrary();
    addDrumEntriesOfIndexedPresets();
    postPresetEvent (kEventIndexChanged, 0, 0, nullptr);
}

// Both conditions must hold for the same preset, so a factory preset of this name does not count.
bool KRMPresetManager::hasUserPresetNamed (const juce::String& name) const
{
    for (const auto& entry : mPresets)
        if (entry.second->getDisplayName() == name && entry.second->getAttribute (kFactUser) == kUser)
            return true;
    return false;
}

juce::String KRMPresetManager::makeUniqueUserCopyName (const juce::String& base) const
{
    if (! files::isSafeName (base))
        return {};
    // The names are gathered once, so that trying many numbers does not walk the presets each
    // time.
    std::set<juce::String, CodeUnitLess> taken;
    for (const auto& entry : mPresets)
        taken.insert (entry.second->getName());
    const auto userFolder = getLibraryRoot().getChildFile (kUser);
    // With "Kit2" taken by a preset and "Kit3" by a folder, the result is "Kit4". The loop has no
    // upper bound because the names in use are finite.
    for (int n = 2;; ++n)
    {
        const auto candidate = base + juce::String (n);
        if (taken.count (candidate) == 0 && ! files::resolveUnder (userFolder, candidate).exists())
            return candidate;
    }
}

} // namespace VELTRUM
