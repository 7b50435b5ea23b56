// The library of one preset kind in memory: every preset file found below the
// library root becomes a preset indexed by its id, and an attribute index maps
// each registered attribute and value to the ids that carry it. The manager
// creates, duplicates, imports and deletes presets, hands out unique ids and
// names, and tells its listeners about each change through events posted to
// the message thread (never inside the operation that caused them).
//
// Events (first int; the other two are 0): 1 new name, 2 attributes changed,
// 5 index changed, 6 deleted, 7 modified flag, 8 saved, 9 loaded.
//
// Presets that leave the index (replaced, deleted, dropped by a rescan) stay
// alive until the manager goes, because browsers may still hold them.
// Files of the library that are not presets of this kind, or whose header is
// damaged, are left out of the index; getScanProblems() says why.
#pragma once

#include "presets/PresetAttributeRegistry.h"
#include "presets/VeltrumPreset.h"

#include <juce_events/juce_events.h>

#include <map>
#include <memory>
#include <set>
#include <vector>

namespace VELTRUM
{
class VeltrumFindFolder;
class VeltrumPreferedPresetManager;

class VeltrumPresetManagerListener
{
public:
    virtual ~VeltrumPresetManagerListener() = default;
    virtual void presetManagerChanged (int event, int a, int b, VeltrumPreset* preset) = 0;
};

class VeltrumProgressListener
{
public:
    virtual ~VeltrumProgressListener() = default;
    virtual void setProgress (double fraction) = 0;
};

using PresetIdSet = std::set<juce::String, CodeUnitLess>;

class VeltrumPresetManager : public juce::MessageListener, public VeltrumPresetManagerInterface
{
public:
    enum Event
    {
        kEventNameChanged = 1,
        kEventAttributesChanged = 2,
        kEventIndexChanged = 5,
        kEventDeleted = 6,
        kEventModifiedChanged = 7,
        kEventSaved = 8,
        kEventLoaded = 9
    };
    // The id of the template from which new presets are made.
    static const juce::String kNewProjectId;

    explicit VeltrumPresetManager (int kind);
    ~VeltrumPresetManager() override;

    void handleMessage (const juce::Message& message) override;
    virtual VeltrumPreset* saveAsNewPreset (VeltrumPresetChunkInterface* dataSource, const juce::String& name);
    virtual VeltrumPreset* saveAsNewPresetWithDefaultName (VeltrumPresetChunkInterface* dataSource);
    // Copies byteCount bytes of the stream into folder / id + extension and
    // indexes the preset. Null when the id or folder is refused.
    virtual VeltrumPreset* importPresetFile (const juce::String& id, juce::InputStream& in, int64_t byteCount,
                                             const juce::File& folder);
    // Takes the preset into the index (the manager owns it from now on).
    virtual void addPreset (VeltrumPreset* preset, bool notify);
    virtual void addListener (VeltrumPresetManagerListener* listener);
    virtual void removeListener (VeltrumPresetManagerListener* listener);
    virtual void getAttributeNames (juce::StringArray& names);
    virtual void getAllValuesOfAttribute (const juce::String& name, juce::StringArray& values);
    // Never null: an id that is not indexed gives the new-project preset.
    virtual VeltrumPreset* findPresetById (const juce::String& id, VeltrumPresetChunkInterface* dataSource);
    virtual VeltrumPreset* duplicatePreset (VeltrumPreset* preset, bool notify, const juce::String& name);
    virtual VeltrumPreset* getNewProjectPreset (VeltrumPresetChunkInterface* dataSource);
    virtual void setIgnoreCaseForDuplicates (bool flag) { mIgnoreCase = flag; }
    virtual void updateIndexIfNeeded();
    virtual void rebuildIndex();
    virtual void findPresetIds (const juce::String& name, const juce::String& value, PresetIdSet& ids);
    virtual juce::String getAttributeName (int id) const { return mRegistry.getAttributeName (id); }
    virtual std::unique_ptr<VeltrumPreset> createPresetFromFile (const juce::File& file);

    //==========================================================================
    void initialise (const PresetAttributeRegistry& registry, VeltrumFindFolder* finder, const juce::String& extension,
                     const juce::String& type, const juce::String& defaultName);
    void scanLibrary();
    void postPresetEvent (int event, int a, int b, VeltrumPreset* preset);
    void deletePreset (VeltrumPreset* preset, bool notify);
    juce::String makeUniquePresetId (const juce::String& id) const;
    juce::String makeUniquePresetName (const juce::String& name) const;
    void getAttributeValueChoices (const juce::String& name, juce::StringArray& values);
    bool isFilterAttribute (const juce::String& name) const { return mRegistry.isFilterAttribute (name); }
    void getRegisteredAttributeNames (juce::StringArray& names) const { mRegistry.getAttributeNames (names); }
    VeltrumPreset* getPreferredPreset (VeltrumPresetChunkInterface* dataSource);
    // Id number index of the library's preferred-preset list (empty outside it).
    juce::String getPreferredPresetId (int index) const;
    // library / "User" / folderName, created when absent; an empty File when
    // the name is refused.
    juce::File getImportFolder (const juce::String& folderName);

    bool savePresetData (VeltrumPresetChunkInterface* dataSource, VeltrumPreset* preset, bool notify);
    bool updatePresetFile (VeltrumPreset* preset);
    void reloadPresetHeader (VeltrumPreset* preset);
    void loadPresetData (VeltrumPresetChunkInterface* dataTarget, VeltrumPreset* preset);
    void setPresetModified (VeltrumPreset* preset, bool flag, bool notify);

    //==========================================================================
    // VeltrumPresetManagerInterface
    void presetAttributesChanged (VeltrumPreset* preset) override;
    void presetNameChanged (VeltrumPreset* preset) override;
    void presetSaved (VeltrumPreset* preset) override;
    void presetLoaded (VeltrumPreset* preset) override;
    void presetModifiedChanged (VeltrumPreset* preset) override;
    bool isMultiValueAttribute (const juce::String& name) const override { return mRegistry.isMultiValue (name); }
    bool isSavedAttribute (const juce::String& name) const override { return mRegistry.isSaved (name); }

    //==========================================================================
    int getKind() const noexcept { return mKind; }
    const PresetAttributeRegistry& getRegistry() const noexcept { return mRegistry; }
    VeltrumFindFolder* getFolderFinder() const noexcept { return mFinder; }
    juce::File getLibraryRoot() const;
    const juce::String& getExtension() const noexcept { return mExtension; }
    const juce::String& getType() const noexcept { return mType; }
    const juce::String& getDefaultName() const noexcept { return mDefaultName; }
    bool isIndexDirty() const noexcept { return mIndexDirty; }
    int getNumPresets() const noexcept { return (int) mPresets.size(); }
    // The indexed presets in id order.
    std::vector<VeltrumPreset*> getPresets() const;
    // The indexed preset with the id, or null (no new-project preset is made).
    VeltrumPreset* getIndexedPreset (const juce::String& id) const;
    // One line per library file the last scan left out: path and reason.
    const juce::StringArray& getScanProblems() const noexcept { return mScanProblems; }

protected:
    // Removes duplicates from values, the first occurrence kept.
    void removeDuplicateValues (juce::StringArray& values) const;
    void markIndexDirty() noexcept { mIndexDirty = true; }
    void clearIndexDirty() noexcept { mIndexDirty = false; }
    void noteScanProblem (const juce::File& file, const juce::String& reason);
    // Moves a preset that leaves the index to the kept-alive list.
    void retire (std::unique_ptr<VeltrumPreset> preset);

    int mKind;
    PresetAttributeRegistry mRegistry;
    VeltrumFindFolder* mFinder = nullptr;
    juce::String mExtension;
    juce::String mType;
    // Instances come and go on any thread the host uses.
    juce::CriticalSection mListenerLock;
    std::vector<VeltrumPresetManagerListener*> mListeners;
    std::map<juce::String, std::unique_ptr<VeltrumPreset>, CodeUnitLess> mPresets;
    std::map<juce::String, std::multimap<juce::String, juce::String, CodeUnitLess>, CodeUnitLess> mAttributeIndex;
    bool mIndexDirty = true;
    juce::String mDefaultName { "Untitled" };
    bool mIgnoreCase = true;
    std::unique_ptr<VeltrumPreferedPresetManager> mPreferred;
    std::vector<std::unique_ptr<VeltrumPreset>> mRetired;
    juce::StringArray mScanProblems;

private:
    JUCE_DECLARE_NON_COPYABLE (VeltrumPresetManager)
};

} // namespace VELTRUM
