// The drum lists of the product's filter manager: drum mode of the library
// browser (kinds 0 and 1), the mini drum strips' list (kind 2) and the jog
// dial's list (kind 3), and the queries the menus and the jog dial make.
#include "presets/KRMPresetFilterManager.h"

#include <algorithm>

namespace VELTRUM
{
namespace
{
// Drum mode starts when column 0 or 1 carries this text, and the same text is the key under which
// a drum's kind is stored as a decimal number.
constexpr const char* kDrumAttribute = "Drum";
constexpr const char* kGeneratorAttribute = "Generator";
constexpr int kFirstSharedKind = 13, kSecondSharedKind = 15; // 14 and 16 go with them

// True for 14 and 16, whose entries collectKindEntries already brings in with 13 and 15. Loops
// that go through the kinds skip them, or those drums would be added a second time.
bool isFoldedKind (int kind) noexcept { return kind == kFirstSharedKind + 1 || kind == kSecondSharedKind + 1; }
// True for 13 and 15: a query for 13 also asks for 13 + 1 = 14 and puts both into one set.
bool takesNextKind (int kind) noexcept { return kind == kFirstSharedKind || kind == kSecondSharedKind; }

// Gives null for a null preset and for one of another class, so callers test the result before
// they read drum attributes.
const KRMPreset* asKit (const VeltrumPreset* preset) { return dynamic_cast<const KRMPreset*> (preset); }
} // namespace

// Returns a reference to static text, so a caller may hold on to it. Index 3 gives "Sample"; 4 and
// -1 lie outside the table and give the shared empty text.
const juce::String& KRMPresetFilterManager::getGeneratorName (int index)
{
    static const juce::String names[] = { {}, "Analog", "Physical Model", "Sample" };
    static const juce::String none;
    return juce::isPositiveAndBelow (index, 4) ? names[index] : none;
}

// Null when no manager is set or when it is of another class. rebuildDrumLists tests this once for
// the strip and jog dial rebuilds, which use the pointer unchecked.
KRMPresetManager* KRMPresetFilterManager::productManager() const { return dynamic_cast<KRMPresetManager*> (mManager); }

bool KRMPresetFilterManager::isDrumMode()
{
    // Asking for a column creates it, as the browser expects.
    return getColumnAttributeName (0) == kDrumAttribute || getColumnAttributeName (1) == kDrumAttribute;
}

bool KRMPresetFilterManager::isUserPresetName (const juce::String& name) const
{
    const auto* pm = productManager();
    return pm != nullptr && pm->hasUserPresetNamed (name);
}

//==============================================================================
void KRMPresetFilterManager::resolveDrumEntries (const DrumEntrySet& entries, std::vector<DrumListEntry>& list)
{
    // Ids that are not indexed resolve to the new-project preset: never
    // listed (and not made just to be left out).
    for (const auto& entry : entries)
    {
        auto* preset = mManager->findPresetById (entry.presetId, mChunk);
        if (preset != nullptr && preset->getUniqueId() != VeltrumPresetManager::kNewProjectId)
            list.push_back ({ preset, entry.drum });
    }
}

// Uses the product manager unchecked, so callers make sure beforehand that there is one.
void KRMPresetFilterManager::collectKindEntries (int kind, DrumEntrySet& entries)
{
    auto* pm = productManager();
    pm->findDrumEntries (kDrumAttribute, juce::String (kind), entries);
    if (takesNextKind (kind))
        pm->findDrumEntries (kDrumAttribute, juce::String (kind + 1), entries);
}

// Index 2, for example, holds only if the drum's attribute reads exactly "Physical Model". An
// index above 3 is turned away first because there is no name to compare with.
bool KRMPresetFilterManager::hasGenerator (const DrumEntry& entry, int generatorIndex)
{
    if (generatorIndex > 3)
        return false;
    const auto* kit = asKit (mManager->findPresetById (entry.presetId, mChunk));
    return kit != nullptr
           && juce::isPositiveAndBelow (entry.drum, kNumDrums)
           && kit->getDrumAttribute (entry.drum, kGeneratorAttribute) == getGeneratorName (generatorIndex);
}

void KRMPresetFilterManager::sortDrumList (std::vector<DrumListEntry>& list, const juce::String& attribute, int direction)
{
    // The preset order (values lower-cased, names ignoring case as the
    // fallback whatever the direction), then the lower drum first.
    const bool descending = direction < 1;
    // Any direction below 1 sorts the values downwards. An empty attribute skips the values, and
    // the order is then by name and drum alone.
    std::sort (list.begin(), list.end(), [&] (const DrumListEntry& p, const DrumListEntry& q) {
        if (attribute.isNotEmpty())
        {
            const auto a = p.preset->getAttribute (attribute).toLowerCase(),
                       b = q.preset->getAttribute (attribute).toLowerCase();
            if (a != b)
                return descending ? b < a : a < b;
        }
        const int byName = p.preset->getName().compareIgnoreCase (q.preset->getName());
        if (byName != 0)
            return byName < 0;
        // Two drums of one kit have the same preset values and the same name, so the drum number
        // has to decide; std::sort promises no order between equal elements.
        return p.drum < q.drum;
    });
}

void KRMPresetFilterManager::rebuildFilteredDrumList()
{
    auto* pm = productManager();
    mDrumList.clear();
    if (pm == nullptr)
    {
        // Without a product manager the empty list is the final answer. Clearing the flag keeps
        // rebuildIfNeeded from coming back here on each query.
        mNeedsRebuild = false;
        return;
    }
    pm->rebuildIndex();
    if (mFilterActive)
    {
        // Values of one attribute widen, different attributes narrow.
        mEntrySet = pm->getDrumEntries();
        juce::StringArray names;
        pm->getRegisteredAttributeNames (names);
        // With Drum = 1, Drum = 2 and Generator = Sample set, the sample drums of kind 1 or 2 are
        // what stays.
        narrowByCriteria (mEntrySet, names, [pm] (const juce::String& name, const juce::String& value, DrumEntrySet& into) {
            pm->findDrumEntries (name, value, into);
        });
        resolveDrumEntries (mEntrySet, mDrumList);
    }
    else
    {
        resolveDrumEntries (pm->getDrumEntries(), mDrumList);
    }
    sortDrumList (mDrumList, mSortAttribute, mSortDirection);
    mNeedsRebuild = false;
}

void KRMPresetFilterManager::rebuildDrumLists (bool jogDialForm)
{
    if (productManager() == nullptr)
        return;
    if (jogDialForm)
        rebuildWheelDrumList();
    else
        rebuildStripDrumList();
}

// Takes the drums whose generator is one of the three named ones and leaves out those with other
// text. As they all go into one set, the order of the kind and generator loops has no effect on
// the list.
void KRMPresetFilterManager::rebuildStripDrumList()
{
    auto* pm = productManager();
    pm->updateIndexIfNeeded();
    mDrumList.clear();
    mEntrySet.clear();
    // Every kind on its own here, 14 and 16 included; the list keeps set order.
    for (int kind = 1; kind <= kNumDrumKinds; ++kind)
    {
        DrumEntrySet entries;
        pm->findDrumEntries (kDrumAttribute, juce::String (kind), entries);
        for (int g = 1; g <= 3; ++g)
            for (const auto& e : entries)
                if (hasGenerator (e, g))
                    mEntrySet.insert (e);
    }
    resolveDrumEntries (mEntrySet, mDrumList);
    mNeedsRebuild = false;
}

void KRMPresetFilterManager::rebuildWheelDrumList()
{
    auto* pm = productManager();
    pm->updateIndexIfNeeded();
    mDrumList.clear();
    mEntrySet.clear();

    juce::String kindText (mDrumKindFilter);
    // Below 1 the filter follows the selected drum of the current preset. If that is no kit, or
    // the drum number is out of range, the text stays empty.
    if (mDrumKindFilter < 1)
    {
        const auto* kit = asKit (getCurrentPreset());
        kindText = kit != nullptr && juce::isPositiveAndBelow (mSelectedDrum, kNumDrums)
                       ? kit->getDrumAttribute (mSelectedDrum, kDrumAttribute)
                       : juce::String();
    }
    // Text without a number gives 0, which equals no kind in the loop below, so no kind is then
    // passed over as already listed.
    const int kind = kindText.getIntValue();

    auto addMatching = [this] (const DrumEntrySet& entries) {
        for (const auto& e : entries)
            if (mGeneratorFilter < 1 || hasGenerator (e, mGeneratorFilter))
                mEntrySet.insert (e);
    };
    DrumEntrySet entries;
    pm->findDrumEntries (kDrumAttribute, kindText, entries);
    if (takesNextKind (kind))
        pm->findDrumEntries (kDrumAttribute, juce::String (kind + 1), entries);
    addMatching (entries);
    resolveDrumEntries (mEntrySet, mDrumList);
    sortDrumList (mDrumList, {}, 1);

    // Following the selected drum: every other kind after it, group by group.
    if (mDrumKindFilter < 1)
    {
        for (int other = 1; other <= kNumDrumKinds; ++other)
        {
            // If the selected drum is of kind 13, the first group already holds 13 and 14: 13 is
            // skipped here as the kind itself, 14 as one that goes with it.
            if (other == kind || isFoldedKind (other))
                continue;
            // Both containers are reused for each group; an entry left in either would be appended
            // again with the next one.
            mEntrySet.clear();
            mScratchList.clear();
            DrumEntrySet group;
            collectKindEntries (other, group);
            if (group.empty())
                continue;
            addMatching (group);
            resolveDrumEntries (mEntrySet, mScratchList);
            // Each group is sorted by itself before it is appended, so the finished list is in
            // name order within a group but not as a whole.
            sortDrumList (mScratchList, {}, 1);
            mDrumList.insert (mDrumList.end(), mScratchList.begin(), mScratchList.end());
        }
    }
    mNeedsRebuild = false;
}

// Returns early when drum and filters are unchanged, unless force is set or the index is dirty,
// since the listed entries may then be out of date.
void KRMPresetFilterManager::selectDrumList (int drum, int drumKindFilter, int generatorFilter, bool jogDialForm,
                                             bool force)
{
    const bool indexStale = mManager != nullptr && mManager->isIndexDirty();
    if (! force && ! indexStale && drum == mSelectedDrum && drumKindFilter == mDrumKindFilter
        && generatorFilter == mGeneratorFilter)
        return;
    mSelectedDrum = drum;
    mDrumKindFilter = drumKindFilter;
    mGeneratorFilter = generatorFilter;
    rebuildDrumLists (jogDialForm);
}

void KRMPresetFilterManager::setDrumListMode (int mode)
{
    mDrumListMode = mode;
    mNeedsRebuild = true;
    postFilterEvent (kEventListModeChanged, mode, 0, nullptr);
}

//==============================================================================
int KRMPresetFilterManager::indexOfDrumEntry (const VeltrumPreset* preset, int drum)
{
    if (! isDrumMode())
        return indexOfFilteredPreset (preset);
    if (preset == nullptr || drum < 0)
        return -1;
    rebuildIfNeeded();
    // Ids are compared, not pointers, because the current preset may be a clone of the listed one.
    for (size_t i = 0; i < mDrumList.size(); ++i)
        if (mDrumList[i].drum == drum && mDrumList[i].preset->getUniqueId() == preset->getUniqueId())
            return (int) i;
    return -1;
}

int KRMPresetFilterManager::getFilteredEntryDrum (int index)
{
    if (! isDrumMode())
        return -1;
    rebuildIfNeeded();
    return juce::isPositiveAndBelow (index, (int) mDrumList.size()) ? mDrumList[(size_t) index].drum : -1;
}

// Adds to both arrays without clearing them. The indices are positions in the whole drum list: if
// entries 4 and 9 match, names gains two texts and indices gains 4 and 9. Outside drum mode only
// names is filled.
void KRMPresetFilterManager::getDrumEntryNames (juce::StringArray& names, juce::Array<int>& indices, int drumKind,
                                                int generatorIndex)
{
    if (! isDrumMode())
    {
        getFilteredPresetNames (names);
        return;
    }
    rebuildIfNeeded();
    auto* newProject = mManager != nullptr ? mManager->getNewProjectPreset (mChunk) : nullptr;
    const auto& generator = getGeneratorName (generatorIndex);
    for (size_t i = 0; i < mDrumList.size(); ++i)
    {
        const auto& entry = mDrumList[i];
        const auto* kit = asKit (entry.preset);
        if (entry.preset == newProject || kit == nullptr || generatorIndex > 3)
            continue;
        const auto kind = kit->getDrumAttribute (entry.drum, kDrumAttribute);
        // The pair matches from both sides: asking for 13 accepts "13" and "14", and asking for 14
        // accepts "14" and "13".
        const bool kindMatches = kind == juce::String (drumKind)
                                 || (takesNextKind (drumKind) && kind == juce::String (drumKind + 1))
                                 || (isFoldedKind (drumKind) && kind == juce::String (drumKind - 1));
        if (kindMatches && kit->getDrumAttribute (entry.drum, kGeneratorAttribute) == generator)
        {
            names.add (KRMPresetManager::getDrumName (*kit, entry.drum));
            indices.add ((int) i);
        }
    }
}

// A drumKind below 1 asks about all kinds, a generatorIndex below 1 about any generator. The index
// is searched, not the filtered list, so the browser's criteria do not affect the answer.
bool KRMPresetFilterManager::hasDrumEntries (int drumKind, int generatorIndex)
{
    auto* pm = productManager();
    if (pm == nullptr)
        return false;
    pm->updateIndexIfNeeded();
    auto anyMatches = [this, generatorIndex] (const DrumEntrySet& entries) {
        if (generatorIndex < 1)
            return ! entries.empty();
        return std::any_of (entries.begin(), entries.end(),
                            [this, generatorIndex] (const DrumEntry& e) { return hasGenerator (e, generatorIndex); });
    };
    // With no kind given the search starts at 1; the loop at the end then passes over 1 and stops
    // at the first other kind with a match.
    const int kind = drumKind >= 1 ? drumKind : 1;
    DrumEntrySet entries;
    collectKindEntries (kind, entries);
    if (anyMatches (entries))
        return true;
    if (drumKind >= 1)
        return false;
    for (int other = 1; other <= kNumDrumKinds; ++other)
    {
        if (other == kind || isFoldedKind (other))
            continue;
        DrumEntrySet group;
        collectKindEntries (other, group);
        if (anyMatches (group))
            return true;
    }
    return false;
}

} // namespace VELTRUM
