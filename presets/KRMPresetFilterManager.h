// The product's library browser model as far as the instrument's state needs
// it: the manager's kind, its current preset (a kind-0 manager owns a copy of
// it), the lock that guards that pointer, the filter columns, the browser
// state inside the host state and the preset packages.
//
// Browser state (ints 32-bit and shorts 16-bit little-endian, strings UTF-8
// with one zero byte): the current preset's id, the short 4, the preset in
// preset-file form (its data section is the instrument's data image), the
// column count, then per column in ascending number: number, attribute,
// value count, values. An older state has the data image itself right after
// the id (its version, at most 3, stands where the 4 is).
//
// Preset package: "PFM_start", the kind, the entry count, per entry the
// preset id, the file size and the file's bytes, then "PFM_end".
//
// A kind-0 manager's copy is reference-counted: a mirroring manager or a
// package job that shares it keeps it alive after the manager has moved on to
// another copy. While a package job runs the manager is busy and refuses to
// change its current preset.
//
// Drum mode holds while filter column 0 or 1 shows the attribute "Drum": the
// lists then hold single drums of kits and projects (a preset and a drum
// 0-15). A kind-0 or kind-1 manager lists the drums that pass the filter; a
// kind-2 manager (a mini drum strip) every drum of kinds 1-17 with a known
// generator; a kind-3 manager (the controller's jog dial) the drums of one
// kind first, then, while it follows the selected drum, every other kind
// group by group. Kinds 14 and 16 go with 13 and 15. List mode 4 hides
// presets whose pattern store is empty ("SEQ_EMPTY").
//
// Listeners hear of every change through events posted to the message thread
// (the filter manager's own and every event of the preset manager). An event
// that names a kind-0 copy keeps that copy alive until it has been delivered.
//
// Reading a state is done in two steps (parseState, applyState) so that a
// damaged state changes nothing: the id, the preset's XML, the data image and
// the columns are all read and checked before any of them is taken.
#pragma once

#include "presets/KRMPreset.h"
#include "presets/KRMPresetManager.h"
#include "presets/KRMProjectPackage.h"
#include "presets/VeltrumPresetManager.h"

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <set>

namespace VELTRUM
{
class KRMPresetManager;
class VJGuiInterface;

class VeltrumPresetFilterManagerListener
{
public:
    virtual ~VeltrumPresetFilterManagerListener() = default;
    virtual void presetFilterManagerChanged (int event, int a, int b, void* pointer) = 0;
};

// One drum of a listed preset (owned by the preset manager).
struct DrumListEntry
{
    VeltrumPreset* preset = nullptr;
    int drum = 0;
};

class KRMPresetFilterManager : public juce::MessageListener, public VeltrumPresetManagerListener
{
public:
    // Events; the first int of every posted event.
    enum Event
    {
        kEventFilterChanged = 0,     // column number, or 0
        kEventSortChanged = 3,       // direction; pointer: the sort attribute
        kEventCurrentPresetChanged = 4, // kind; pointer: the preset
        kEventPackageImported = 5,
        kEventPresetLoaded = 9,      // pointer: the preset
        kEventColumnAttributeChanged = 11, // column number
        kEventListModeChanged = 12,  // list mode
        kEventDrumsChanged = 13      // drum a, drum b or -1; pointer: the current preset
    };
    // The list mode that hides presets with an empty pattern store.
    static constexpr int kListModeHideEmptyPatterns = 4;
    static constexpr int kNumDrums = 16;
    static constexpr int kNumDrumKinds = 17;
    // Generator names by generator index 1-3 (0: no generator).
    static const juce::String& getGeneratorName (int index);

    // The most columns and values per column a state may carry.
    static constexpr int kMaxColumns = 256, kMaxColumnValues = 4096;
    static constexpr int kMaxTextBytes = 64 * 1024;
    static constexpr int kStateLayout = 4;

    struct Column
    {
        juce::String attribute;
        juce::StringArray values;
    };
    using Columns = std::map<int, Column>;

    // A browser state read and checked but not yet applied.
    struct PendingState
    {
        bool oldForm = false;                    // only a data image follows the id
        // The new current preset (new form): a copy of the preset of the id
        // (the new-project preset when none is indexed) with the stored XML.
        // The copy is made when the state is applied, so that a refused state
        // makes and registers nothing.
        juce::String presetId;
        std::unique_ptr<juce::XmlElement> xml;
        Columns columns;
    };

    KRMPresetFilterManager() = default;
    ~KRMPresetFilterManager() override;

    // Binds the manager to its data target and preset manager (which must
    // outlive it: the manager listens to it) and, with a preset, makes that
    // current without loading it (a kind-0 manager keeps a copy of its own).
    void initialiseWithPreset (KRMPresetChunkInterface* chunk, VeltrumPresetManager* manager, int kind,
                               VeltrumPreset* preset);
    int getKind() const noexcept { return mKind; }

    //==========================================================================
    // Makes the preset current and reads its file into the data target. A
    // kind-0 manager keeps a copy of its own. False (nothing changed) while busy.
    bool setCurrentPreset (VeltrumPreset* preset);
    // Stores the pointer only (managers that mirror another one).
    void assignCurrentPreset (VeltrumPreset* preset);
    // Mirrors another manager's current preset and keeps it alive meanwhile.
    void assignSharedPreset (std::shared_ptr<VeltrumPreset> preset);
    // The current copy with a share in it (null when the manager owns none).
    std::shared_ptr<VeltrumPreset> shareCurrentPreset();
    // Set while a package job uses the current preset.
    void setBusy (bool busy);
    bool isBusy() const noexcept { return mBusy.load(); }
    // The current preset, or the new-project preset when there is none.
    VeltrumPreset* getCurrentPreset();
    bool hasCurrentPreset() const noexcept { return mCurrentPreset != nullptr; }
    // Tries the lock without waiting (take), or leaves it.
    bool lock (bool take);

    //==========================================================================
    // Presets on behalf of the browser. Null presets are ignored.
    // Reads the preset's file into the data target and makes it current (no copy).
    void loadPreset (VeltrumPreset* preset);
    // Writes the preset from the data target; when it is the current preset,
    // the listed preset of the same id takes the saved content (a kind-0
    // manager's current preset is a copy). False when the save failed.
    bool savePreset (VeltrumPreset* preset, bool notify);
    // A new user preset holding the current data, made current.
    VeltrumPreset* saveAsNewPreset (const juce::String& name);
    // A new user preset with the default name, made current without writing the data.
    VeltrumPreset* saveAsNewPresetWithDefaultName();
    bool updatePresetFile (VeltrumPreset* preset);
    void setPresetModified (VeltrumPreset* preset, bool modified, bool notify);
    void deletePreset (VeltrumPreset* preset, bool notify);
    void addPreset (VeltrumPreset* preset, bool notify);
    VeltrumPreset* duplicatePreset (VeltrumPreset* preset, bool notify, const juce::String& name);
    // Never null: an id that is not indexed gives the new-project preset.
    VeltrumPreset* findPresetById (const juce::String& id);
    VeltrumPreset* getNewProjectPreset();
    juce::String makeUniquePresetName (const juce::String& name);
    bool isMultiValueAttribute (const juce::String& name) const;
    // The preset manager's attribute names and values for the browser's menus.
    juce::String getAttributeName (int id) const;
    void getAllValuesOfAttribute (const juce::String& name, juce::StringArray& values);
    void getAttributeNames (juce::StringArray& names);
    bool isFilterAttribute (const juce::String& name) const;
    void getRegisteredAttributeNames (juce::StringArray& names) const;
    void getAttributeValueChoices (const juce::String& name, juce::StringArray& values);
    // Stored only; no operation reads it.
    void setSaveLocked (bool locked) noexcept { mSaveLocked = locked; }
    // The editor's GUI interface while the editor is open (kind 0), or null.
    void setParameterReader (VJGuiInterface* gui) noexcept { mGuiInterface = gui; }
    VJGuiInterface* getParameterReader() const noexcept { return mGuiInterface; }

    //==========================================================================
    // Filtering: values of one attribute widen the list (any of them), values
    // of different attributes narrow it (all of them); criteria on names the
    // registry does not know are ignored. The list is rebuilt when read after
    // a change.
    void setFilterValue (const juce::String& attribute, const juce::String& value, bool on);
    bool hasFilterValue (const juce::String& attribute, const juce::String& value) const;
    void clearFilter();
    bool hasMatchingPresets (const juce::String& attribute, const juce::String& value);
    // Empty attribute: by name (ignoring case); direction below 1 descends.
    void setSortOrder (const juce::String& attribute, int direction);
    void getSortOrder (juce::String& attribute, int& direction) const;
    int getNumFilteredPresets();
    // Names, with "*" after the current preset when it is modified.
    void getFilteredPresetNames (juce::StringArray& names);
    // Null outside the list (and for 255, which the browser uses for "none").
    VeltrumPreset* getFilteredPreset (int index);
    int indexOfFilteredPreset (const VeltrumPreset* preset);
    void markForRebuild() noexcept { mNeedsRebuild = true; }

    //==========================================================================
    // Drum mode (column 0 or 1 shows "Drum").
    bool isDrumMode();
    // In drum mode the entry's position (-1 when missing); otherwise the
    // preset's position in the preset list.
    int indexOfDrumEntry (const VeltrumPreset* preset, int drum);
    // The drum of entry index in drum mode; -1 otherwise or outside the list.
    int getFilteredEntryDrum (int index);
    // The "Select instrument" menu of a mini drum strip: the names of the
    // listed drums of one kind (13/14 and 15/16 together) and generator index,
    // with their list positions.
    void getDrumEntryNames (juce::StringArray& names, juce::Array<int>& indices, int drumKind, int generatorIndex);
    // Whether the library holds a drum of that kind (below 1: of any kind) and
    // generator index (below 1: any).
    bool hasDrumEntries (int drumKind, int generatorIndex);
    // Stores the jog dial's drum, kind filter and generator filter and rebuilds
    // the drum lists when they changed, the index is out of date or forced.
    void selectDrumList (int drum, int drumKindFilter, int generatorFilter, bool jogDialForm, bool force);
    void rebuildDrumLists (bool jogDialForm);
    void setDrumListMode (int mode);
    int getDrumListMode() const noexcept { return mDrumListMode; }
    bool isUserPresetName (const juce::String& name) const;
    void valueHook (int, float) {}

    //==========================================================================
    void addListener (VeltrumPresetFilterManagerListener* listener);
    void removeListener (VeltrumPresetFilterManagerListener* listener);
    void postFilterEvent (int event, int a, int b, void* pointer);
    void handleMessage (const juce::Message& message) override;
    void presetManagerChanged (int event, int a, int b, VeltrumPreset* preset) override;

    //==========================================================================
    const Columns& getColumns() const noexcept { return mColumns; }
    void setColumnAttribute (int column, const juce::String& attribute);
    void setColumnSelection (int column, const juce::StringArray& values);
    juce::String getColumnAttributeName (int column);

    //==========================================================================
    // Nothing is written without a current preset. False, with the reason,
    // when the state would be refused by parseState: then the stream holds a
    // part of it.
    bool saveState (juce::OutputStream& out, juce::String& problem);
    // False, with the reason in error and nothing changed, when the state is
    // damaged or names no product preset.
    bool parseState (juce::InputStream& in, PendingState& state, juce::String& error);
    // False (nothing changed) while busy.
    bool applyState (PendingState& state);
    bool restoreState (juce::InputStream& in, juce::String& error);

    //==========================================================================
    void exportPresets (const std::set<juce::String>& ids, juce::OutputStream& out, VeltrumProgressListener* progress);
    // The imported presets in package order; empty for a package of another
    // kind or with a wrong start marker. A package that ends early keeps the
    // entries that were complete.
    std::vector<VeltrumPreset*> importPresets (juce::InputStream& in, const juce::String& folderName);

    //==========================================================================
    // Project packages (KRMProjectPackage.cpp).
    // A copy of the current project and the instrument's data image as they
    // are now (the caller's thread, where the instrument's data lives).
    // False, with the reason, when the current preset is no project.
    bool captureProject (package::ProjectSnapshot& snapshot, juce::String& why);
    // Writes a package of the snapshot (any thread). The library stays as it
    // is: the package carries a copy of the project whose sample attributes
    // point at the packed places its sections give.
    bool exportProject (const package::ProjectSnapshot& snapshot, juce::OutputStream& out,
                        VeltrumProgressListener* progress, juce::String& why);
    // Reads a package into a new project library / "User" / packageName (made
    // unique among the indexed names and the folders there), then indexes
    // it. All or nothing: everything is written into a hidden folder of its
    // own first, which becomes the project's folder only once the package
    // has read to its end marker; any refusal removes it, so the library is
    // left as it was. Nothing that exists is ever replaced. With imported
    // given, the new project is handed back there instead of being indexed
    // (the package thread leaves the index to the thread that waits for it,
    // where the browser reads it): indexImportedProject takes it in.
    bool importProject (juce::InputStream& in, const juce::String& packageName, VeltrumProgressListener* progress,
                        juce::String& why, std::unique_ptr<KRMPreset>* imported = nullptr);
    void indexImportedProject (std::unique_ptr<KRMPreset> project);

    // The package file for a chosen file: its folder / its base name without
    // surrounding blanks + ".kpk" (none when that name is empty).
    static juce::File packageFileFor (const juce::File& chosen);
    // Export and import on the package threads; the caller waits (keeping
    // the message loop running when it is the message thread). False, with
    // the reason, when nothing was written or imported.
    bool exportProjectTo (const juce::File& target, package::ProgressSink sink, juce::String& why);
    bool importProjectFrom (const juce::File& file, package::ProgressSink sink, juce::String& why);
    // The same, asking for the file first (message thread); a cancelled
    // chooser does nothing, and an existing file is replaced only when the
    // user says so.
    void exportProjectFile (package::ProgressSink sink);
    void importProjectFile (package::ProgressSink sink);

private:
    struct FilterEvent;
    KRMPresetManager* productManager() const;
    void resolveDrumEntries (const DrumEntrySet& entries, std::vector<DrumListEntry>& list);
    void rebuildFilteredDrumList();
    void rebuildStripDrumList();
    void rebuildWheelDrumList();
    // Entries of a drum kind, with 14 and 16 taken by 13 and 15.
    void collectKindEntries (int kind, DrumEntrySet& entries);
    bool hasGenerator (const DrumEntry& entry, int generatorIndex);
    void sortDrumList (std::vector<DrumListEntry>& list, const juce::String& attribute, int direction);
    // Keeps in set only what passes the criteria of each of the names that
    // has any: one of that name's values, found by find (name, value, into).
    template <typename Set, typename Find>
    void narrowByCriteria (Set& set, const juce::StringArray& names, Find&& find) const
    {
        for (const auto& name : names)
        {
            const auto range = mCriteria.equal_range (name);
            if (range.first == range.second)
                continue;
            Set any, kept;
            for (auto it = range.first; it != range.second; ++it)
                find (name, it->second, any);
            for (const auto& e : set)
                if (any.count (e) > 0)
                    kept.insert (e);
            set = std::move (kept);
        }
    }
    void replaceCurrentPreset (std::shared_ptr<VeltrumPreset> copy);
    void rebuildIfNeeded();
    void rebuildFilteredList();
    void sortFilteredList();

    KRMPresetChunkInterface* mChunk = nullptr;
    VeltrumPresetManager* mManager = nullptr;
    int mKind = -1;
    VeltrumPreset* mCurrentPreset = nullptr;
    std::shared_ptr<VeltrumPreset> mOwnedPreset; // the copy that is current (kind 0) or mirrored
    std::atomic<bool> mBusy { false };
    Columns mColumns;
    std::multimap<juce::String, juce::String> mCriteria;
    bool mFilterActive = false, mNeedsRebuild = true;
    PresetIdSet mFilteredIds;
    std::vector<VeltrumPreset*> mList;
    juce::String mSortAttribute;
    int mSortDirection = 1;
    juce::CriticalSection mLock;
    std::vector<VeltrumPresetFilterManagerListener*> mListeners;

    int mSelectedDrum = 0;
    int mDrumKindFilter = 0;
    int mGeneratorFilter = -1;
    DrumEntrySet mEntrySet;
    std::vector<DrumListEntry> mDrumList, mScratchList;
    int mDrumListMode = 0;
    bool mSaveLocked = true;
    VJGuiInterface* mGuiInterface = nullptr;
    // A state's data section inflated: kept from one restore to the next, so
    // that its tens of megabytes are neither allocated nor cleared again.
    image::ImageBuffer mStateDataBytes;

    bool runPackageJob (KRMPackageJob& job, juce::String& why);
    // The last package job of each kind; they go first when the manager does.
    std::unique_ptr<KRMPresetExporter> mExporter;
    std::unique_ptr<KRMPresetImporter> mImporter;

    JUCE_DECLARE_NON_COPYABLE (KRMPresetFilterManager)
};

// Reads a zero-terminated string of at most maxBytes; false when the stream
// ends before the terminator, the string is longer or it is not UTF-8.
bool readBoundedString (juce::InputStream& in, int maxBytes, juce::String& text);
// A whole little-endian 32-bit integer; false when the stream ends inside it.
bool readWholeInt (juce::InputStream& in, int& value);

} // namespace VELTRUM
