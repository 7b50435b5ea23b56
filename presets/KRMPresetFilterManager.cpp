/*
 * Keeps a current preset and a filtered, sorted list of presets on top of a preset manager.
 * Changes to criteria, sort order or columns mark the list stale, and the next query rebuilds it
 * through rebuildIfNeeded, as presets or, in drum mode, as drums. Kind 0 normally works on a clone
 * it owns, other kinds on a borrowed pointer; mLock guards the switch and mBusy refuses it during
 * a package job. Saved states are first parsed, with their data staged in the chunk, and then
 * applied. Listeners hear of changes through posted messages, after the call that made them.
 */
#include "presets/KRMPresetFilterManager.h"

#include <algorithm>
#include <cstring>

namespace VELTRUM
{
namespace
{
// Both markers are written as zero-terminated text and importPresets compares them exactly, so a
// different text here would make it refuse packages written before.
constexpr const char* kPackageStart = "PFM_start";
constexpr const char* kPackageEnd = "PFM_end";

// Refuses negative counts as well as those above maximum, so a caller's loop is bounded before it
// starts. On failure count may hold the refused value.
bool readCount (juce::InputStream& in, int maximum, int& count)
{
    return readWholeInt (in, count) && count >= 0 && count <= maximum;
}

// Writes the UTF-8 bytes and one zero, the form readBoundedString expects: "Kick" takes 5 bytes.
void writeString (juce::OutputStream& out, const juce::String& text)
{
    out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
    out.writeByte (0);
}
} // namespace

// Reads four bytes, lowest first: 01 02 00 00 gives 1 + 2 * 256 = 513. Fewer than four bytes fail
// and leave value untouched, whereas the stream's own readInt would return 0 and hide the end.
bool readWholeInt (juce::InputStream& in, int& value)
{
    uint8_t b[4] = {};
    if (in.read (b, 4) != 4)
        return false;
    value = (int) ((uint32_t) b[0] | ((uint32_t) b[1] << 8) | ((uint32_t) b[2] << 16) | ((uint32_t) b[3] << 24));
    return true;
}

// Reads text up to its zero byte. It fails if the zero is missing, the text is longer than
// maxBytes or the bytes are not UTF-8, and text is assigned only on success. A failed call may
// have moved the stream, so callers give up instead of reading on.
bool readBoundedString (juce::InputStream& in, int maxBytes, juce::String& text)
{
    // Text in memory is taken where it lies, its end found at once.
    if (auto* memory = dynamic_cast<juce::MemoryInputStream*> (&in))
    {
        const auto position = memory->getPosition();
        const auto* start = static_cast<const char*> (memory->getData()) + position;
        // One byte more than the bound is searched, for the zero: with maxBytes 4, "abcd" and its
        // zero pass, while "abcde" shows no zero within 5 bytes and fails. The sum is 64-bit so
        // that a large bound cannot overflow.
        const auto searched = (size_t) juce::jmin<int64_t> (memory->getNumBytesRemaining(), (int64_t) maxBytes + 1);
        // An empty stream may hold no bytes at all: nothing to search.
        const auto* end = searched > 0 ? static_cast<const char*> (std::memchr (start, 0, searched)) : nullptr;
        if (end == nullptr)
        {
            // Cut short, or longer than the bound.
            memory->setPosition (position + (juce::int64) searched);
            return false;
        }
        memory->setPosition (position + (end - start) + 1);
        const auto length = (int) (end - start);
        if (length > 0 && ! juce::CharPointer_UTF8::isValidString (start, length))
            return false;
        text = juce::String::fromUTF8 (start, length);
        return true;
    }
    juce::MemoryOutputStream bytes;
    char buffer[4096];
    int used = 0;
    for (;;)
    {
        // readByte gives 0 at the end of a stream, which would pass for the terminator, so the end
        // has to be tested first.
        if (in.isExhausted())
            return false; // no terminator: the stream was cut short
        const char c = (char) in.readByte();
        if (c == 0)
            break;
        buffer[used++] = c;
        if (used == (int) sizeof (buffer))
        {
            bytes.write (buffer, (size_t) used);
            used = 0;
            // Testing at each full buffer keeps a text without an end from filling the memory; the
            // exact test follows after the loop.
            if ((int) bytes.getDataSize() > maxBytes)
                return false;
        }
    }
    bytes.write (buffer, (size_t) used);
    if ((int) bytes.getDataSize() > maxBytes)
        return false;
    // The framework's strings read past the end of bytes that are not UTF-8.
    if (bytes.getDataSize() > 0
        && ! juce::CharPointer_UTF8::isValidString (static_cast<const char*> (bytes.getData()), (int) bytes.getDataSize()))
        return false;
    text = juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), (int) bytes.getDataSize());
    return true;
}

//==============================================================================
// A posted event; it keeps the kind-0 copy it names alive until delivered.
struct KRMPresetFilterManager::FilterEvent : juce::Message
{
    FilterEvent (int e, int x, int y, void* p, std::shared_ptr<VeltrumPreset> keep)
        : event (e), a (x), b (y), pointer (p), keepAlive (std::move (keep))
    {
    }
    int event, a, b;
    void* pointer;
    std::shared_ptr<VeltrumPreset> keepAlive;
};

KRMPresetFilterManager::~KRMPresetFilterManager()
{
    // A package job still running finishes before anything it uses goes.
    mExporter.reset();
    mImporter.reset();
    // After this the manager no longer calls an object that is being destroyed.
    if (mManager != nullptr)
        mManager->removeListener (this);
    const juce::ScopedLock sl (mLock);
    mCurrentPreset = nullptr;
    mOwnedPreset.reset();
}

// A listener is kept once however often it is added, so one removeListener is enough. The pointers
// are not owned: a listener has to be removed before it is destroyed.
void KRMPresetFilterManager::addListener (VeltrumPresetFilterManagerListener* listener)
{
    if (listener != nullptr && std::find (mListeners.begin(), mListeners.end(), listener) == mListeners.end())
        mListeners.push_back (listener);
}

void KRMPresetFilterManager::removeListener (VeltrumPresetFilterManagerListener* listener)
{
    mListeners.erase (std::remove (mListeners.begin(), mListeners.end(), listener), mListeners.end());
}

// Queues the event for handleMessage. If pointer is the owned copy, the message takes a share of
// it, because another preset may become current before delivery. Other pointers travel as they are
// and have to stay valid until then.
void KRMPresetFilterManager::postFilterEvent (int event, int a, int b, void* pointer)
{
    std::shared_ptr<VeltrumPreset> keep;
    {
        const juce::ScopedLock sl (mLock);
        if (pointer != nullptr && pointer == mOwnedPreset.get())
            keep = mOwnedPreset;
    }
    postMessage (new FilterEvent (event, a, b, pointer, std::move (keep)));
}

void KRMPresetFilterManager::handleMessage (const juce::Message& message)
{
    const auto* m = dynamic_cast<const FilterEvent*> (&message);
    if (m == nullptr)
        return;
    // A listener may remove itself (or another) while it is told.
    const auto listeners = mListeners;
    // The search in the live list skips a listener that an earlier one has removed, whose pointer
    // may be dead by now. A listener added meanwhile hears the next event, not this one.
    for (auto* l : listeners)
        if (std::find (mListeners.begin(), mListeners.end(), l) != mListeners.end())
            l->presetFilterManagerChanged (m->event, m->a, m->b, m->pointer);
}

// Passes the manager's events on to this object's own listeners. Changed attributes only mark the
// list stale; a changed index rebuilds it at once, before the event is posted, since the lists
// hold raw preset pointers.
void KRMPresetFilterManager::presetManagerChanged (int event, int a, int b, VeltrumPreset* preset)
{
    constexpr int kAttributesChanged = 2, kIndexChanged = 5;
    if (event == kAttributesChanged)
        mNeedsRebuild = true;
    if (event == kIndexChanged)
    {
        mNeedsRebuild = true;
        rebuildFilteredList();
    }
    postFilterEvent (event, a, b, preset);
}

// Leaves the former manager before joining the new one, so events come from one manager at a time.
// A null preset leaves the current one as it was. Kind 0 takes a clone, so edits do not reach the
// object given here.
void KRMPresetFilterManager::initialiseWithPreset (KRMPresetChunkInterface* chunk, VeltrumPresetManager* manager,
                                                   int kind, VeltrumPreset* preset)
{
    if (mManager != nullptr)
        mManager->removeListener (this);
    mChunk = chunk;
    mManager = manager;
    mKind = kind;
    if (mManager != nullptr)
        mManager->addListener (this);
    if (preset == nullptr)
        return;
    if (kind == 0)
        replaceCurrentPreset (preset->clone());
    else
        assignCurrentPreset (preset);
}

void KRMPresetFilterManager::replaceCurrentPreset (std::shared_ptr<VeltrumPreset> copy)
{
    // The old copy goes only after the new one is current, so that a preset
    // given here may be the current copy itself; whoever shares it keeps it.
    const juce::ScopedLock sl (mLock);
    auto old = std::move (mOwnedPreset);
    mOwnedPreset = std::move (copy);
    mCurrentPreset = mOwnedPreset.get();
    old.reset();
}

// The preset is borrowed and has to outlive its time as the current one. It must not be the owned
// copy unless someone else shares that, because the reset comes first and would free it.
void KRMPresetFilterManager::assignCurrentPreset (VeltrumPreset* preset)
{
    const juce::ScopedLock sl (mLock);
    mOwnedPreset.reset();
    mCurrentPreset = preset;
}

void KRMPresetFilterManager::assignSharedPreset (std::shared_ptr<VeltrumPreset> preset)
{
    replaceCurrentPreset (std::move (preset));
}

// The share keeps the copy alive after another preset has become current. The result is empty
// while the current preset is only borrowed.
std::shared_ptr<VeltrumPreset> KRMPresetFilterManager::shareCurrentPreset()
{
    const juce::ScopedLock sl (mLock);
    return mOwnedPreset;
}

// The flag is set under mLock because setCurrentPreset, loadPreset and applyState test it and
// switch the preset under the same lock. Once this returns, no other thread is halfway through a
// switch that began before the flag was set.
void KRMPresetFilterManager::setBusy (bool busy)
{
    const juce::ScopedLock sl (mLock);
    mBusy.store (busy);
}

// False means that the former preset is still current. A null preset clears the current one
// without an event, and getCurrentPreset then falls back to the new-project preset.
bool KRMPresetFilterManager::setCurrentPreset (VeltrumPreset* preset)
{
    const juce::ScopedLock sl (mLock);
    if (mBusy.load())
        return false;
    if (preset == nullptr)
    {
        mCurrentPreset = nullptr;
        mOwnedPreset.reset();
        return true;
    }
    if (mKind == 0 && mManager != nullptr && mChunk != nullptr)
    {
        // The project becomes current only once its whole file has read: its
        // attributes into a copy, its data checked aside. A damaged file
        // leaves the current project and the instrument as they were.
        std::shared_ptr<VeltrumPreset> copy = preset->clone();
        KRMStagingTarget target (*mChunk);
        mManager->loadPresetData (&target, copy.get());
        // Two results count: the data must have been staged, and the copy must report no problem
        // of its own. Otherwise the staged data is discarded, so that a later applyStagedData
        // cannot put it in.
        if (! target.staged || copy->getLastProblem().isNotEmpty())
        {
            mChunk->discardStagedData();
            juce::Logger::writeToLog ("Project load refused: \"" + preset->getFile().getFullPathName() + "\": "
                                      + (target.error.isNotEmpty() ? target.error
                                         : copy->getLastProblem().isNotEmpty() ? copy->getLastProblem()
                                                                                : juce::String ("it holds no instrument data")));
            return false;
        }
        // There is no refusal past this point, so the copy and its data change together under the
        // lock.
        replaceCurrentPreset (std::move (copy));
        mChunk->applyStagedData();
    }
    else
    {
        if (mKind == 0)
            replaceCurrentPreset (preset->clone());
        else
            mCurrentPreset = preset;
        if (mManager != nullptr)
            mManager->loadPresetData (mChunk, mCurrentPreset);
    }
    // Posted once the new copy is in mOwnedPreset, so postFilterEvent recognises it and keeps it
    // alive. It takes mLock again, which a juce::CriticalSection allows on the same thread.
    postFilterEvent (kEventPresetLoaded, 0, 0, mCurrentPreset);
    postFilterEvent (kEventCurrentPresetChanged, mKind, 0, mCurrentPreset);
    return true;
}

// The pointer does not keep an owned copy alive; code that needs it beyond a preset change uses
// shareCurrentPreset.
VeltrumPreset* KRMPresetFilterManager::getCurrentPreset()
{
    if (mCurrentPreset != nullptr)
        return mCurrentPreset;
    return mManager != nullptr ? mManager->getNewProjectPreset (mChunk) : nullptr;
}

// Taking the lock does not wait: false means another thread holds it. After a true result the same
// thread has to call lock (false) once; after a false one it must not, as it would release a lock
// it does not hold.
bool KRMPresetFilterManager::lock (bool take)
{
    if (! take)
    {
        mLock.exit();
        return true;
    }
    return mLock.tryEnter();
}

//==============================================================================
void KRMPresetFilterManager::loadPreset (VeltrumPreset* preset)
{
    if (preset == nullptr || mManager == nullptr)
        return;
    const juce::ScopedLock sl (mLock);
    if (mBusy.load())
        return; // a package job uses the current preset
    // Unlike setCurrentPreset, this loads straight into the chunk without staging and makes the
    // given object itself current, even for kind 0.
    mManager->loadPresetData (mChunk, preset);
    {
        // The owned copy may be loaded again; resetting it then could free the very object that
        // becomes current below.
        if (preset != mOwnedPreset.get())
            mOwnedPreset.reset();
        mCurrentPreset = preset;
    }
    postFilterEvent (kEventPresetLoaded, 0, 0, preset);
}

bool KRMPresetFilterManager::savePreset (VeltrumPreset* preset, bool notify)
{
    if (preset == nullptr || mManager == nullptr)
        return false;
    const bool saved = mManager->savePresetData (mChunk, preset, notify);
    mNeedsRebuild = true;
    // For kind 0 the current preset is normally a clone, so the listed object with the same id is
    // a different one. It takes over the saved content here, or the browser could go on showing
    // the old.
    if (saved && preset == mCurrentPreset)
    {
        rebuildFilteredList();
        for (auto* listed : mList)
            if (listed != preset && listed->getUniqueId() == preset->getUniqueId())
            {
                listed->copyContentFrom (*preset);
                break;
            }
    }
    return saved;
}

// Returns the manager's preset, not the clone that setCurrentPreset makes of it for kind 0. A
// result says that the preset was created, not that it became current.
VeltrumPreset* KRMPresetFilterManager::saveAsNewPreset (const juce::String& name)
{
    if (mManager == nullptr)
        return nullptr;
    auto* preset = mManager->saveAsNewPreset (mChunk, name);
    if (preset == nullptr)
        return nullptr;
    // Saved before it becomes current, because setCurrentPreset loads the preset's data back
    // through the manager.
    savePreset (preset, false);
    setCurrentPreset (preset);
    return preset;
}

VeltrumPreset* KRMPresetFilterManager::saveAsNewPresetWithDefaultName()
{
    if (mManager == nullptr)
        return nullptr;
    auto* preset = mManager->saveAsNewPresetWithDefaultName (mChunk);
    if (preset != nullptr)
        setCurrentPreset (preset);
    return preset;
}

bool KRMPresetFilterManager::updatePresetFile (VeltrumPreset* preset)
{
    return preset != nullptr && mManager != nullptr && mManager->updatePresetFile (preset);
}

void KRMPresetFilterManager::setPresetModified (VeltrumPreset* preset, bool modified, bool notify)
{
    if (preset == nullptr || mManager == nullptr)
        return;
    mManager->setPresetModified (preset, modified, notify);
    mNeedsRebuild = true;
}

void KRMPresetFilterManager::deletePreset (VeltrumPreset* preset, bool notify)
{
    if (preset == nullptr || mManager == nullptr)
        return;
    mManager->deletePreset (preset, notify);
    // The list may still hold the deleted preset's pointer; the flag makes the next query rebuild
    // before it reads the list.
    mNeedsRebuild = true;
}

void KRMPresetFilterManager::addPreset (VeltrumPreset* preset, bool notify)
{
    if (preset == nullptr || mManager == nullptr)
        return;
    mManager->addPreset (preset, notify);
    mNeedsRebuild = true;
}

VeltrumPreset* KRMPresetFilterManager::duplicatePreset (VeltrumPreset* preset, bool notify, const juce::String& name)
{
    return mManager != nullptr ? mManager->duplicatePreset (preset, notify, name) : nullptr;
}

// An id that is not indexed gives the new-project preset, so a result does not prove that the id
// exists.
VeltrumPreset* KRMPresetFilterManager::findPresetById (const juce::String& id)
{
    return mManager != nullptr ? mManager->findPresetById (id, mChunk) : nullptr;
}

VeltrumPreset* KRMPresetFilterManager::getNewProjectPreset()
{
    return mManager != nullptr ? mManager->getNewProjectPreset (mChunk) : nullptr;
}

juce::String KRMPresetFilterManager::makeUniquePresetName (const juce::String& name)
{
    return mManager != nullptr ? mManager->makeUniquePresetName (name) : name;
}

bool KRMPresetFilterManager::isMultiValueAttribute (const juce::String& name) const
{
    return mManager != nullptr && mManager->isMultiValueAttribute (name);
}

juce::String KRMPresetFilterManager::getAttributeName (int id) const
{
    return mManager != nullptr ? mManager->getAttributeName (id) : juce::String();
}

void KRMPresetFilterManager::getAllValuesOfAttribute (const juce::String& name, juce::StringArray& values)
{
    if (mManager != nullptr)
        mManager->getAllValuesOfAttribute (name, values);
}

void KRMPresetFilterManager::getAttributeNames (juce::StringArray& names)
{
    if (mManager != nullptr)
        mManager->getAttributeNames (names);
}

bool KRMPresetFilterManager::isFilterAttribute (const juce::String& name) const
{
    return mManager != nullptr && mManager->isFilterAttribute (name);
}

void KRMPresetFilterManager::getRegisteredAttributeNames (juce::StringArray& names) const
{
    if (mManager != nullptr)
        mManager->getRegisteredAttributeNames (names);
}

void KRMPresetFilterManager::getAttributeValueChoices (const juce::String& name, juce::StringArray& values)
{
    if (mManager != nullptr)
        mManager->getAttributeValueChoices (name, values);
}

//==============================================================================
void KRMPresetFilterManager::setFilterValue (const juce::String& attribute, const juce::String& value, bool on)
{
    if (on)
    {
        // Values of one attribute are kept as separate pairs, so several can be set side by side.
        mCriteria.emplace (attribute, value);
    }
    else
    {
        // Pairs of one attribute lie together, so the loop ends where the next attribute begins.
        // erase returns the iterator after the removed pair, which is why no other step is taken
        // then; a value added twice goes completely.
        for (auto it = mCriteria.lower_bound (attribute); it != mCriteria.end() && it->first == attribute;)
            it = it->second == value ? mCriteria.erase (it) : std::next (it);
    }
    // Switching a value off also leaves the filter active, even if no criterion remains;
    // clearFilter is what ends it.
    mFilterActive = true;
    mNeedsRebuild = true;
}

bool KRMPresetFilterManager::hasFilterValue (const juce::String& attribute, const juce::String& value) const
{
    const auto range = mCriteria.equal_range (attribute);
    return std::any_of (range.first, range.second, [&] (const auto& e) { return e.second == value; });
}

// Posts its own event, so setColumnSelection, which calls this first, causes kEventFilterChanged
// twice.
void KRMPresetFilterManager::clearFilter()
{
    mCriteria.clear();
    mFilterActive = false;
    mNeedsRebuild = true;
    postFilterEvent (kEventFilterChanged, 0, 0, nullptr);
}

// Without a filter each value counts as matching and nothing is looked up. Otherwise one id shared
// with the filtered presets is enough.
bool KRMPresetFilterManager::hasMatchingPresets (const juce::String& attribute, const juce::String& value)
{
    if (! mFilterActive)
        return true;
    rebuildIfNeeded();
    PresetIdSet ids;
    mManager->findPresetIds (attribute, value, ids);
    return std::any_of (ids.begin(), ids.end(), [this] (const juce::String& id) { return mFilteredIds.count (id) > 0; });
}

void KRMPresetFilterManager::setSortOrder (const juce::String& attribute, int direction)
{
    mSortAttribute = attribute;
    mSortDirection = direction;
    mNeedsRebuild = true;
    // The event points to mSortAttribute itself, so a listener reads the attribute as it is on
    // delivery: after two quick calls both events show the second attribute, each with its own
    // direction.
    postFilterEvent (kEventSortChanged, direction, 0, &mSortAttribute);
}

void KRMPresetFilterManager::getSortOrder (juce::String& attribute, int& direction) const
{
    attribute = mSortAttribute;
    direction = mSortDirection;
}

// The list queries call this first, so several changes in a row cost a single rebuild.
void KRMPresetFilterManager::rebuildIfNeeded()
{
    if (mNeedsRebuild && mManager != nullptr)
        rebuildFilteredList();
}

// Fills mDrumList in drum mode and mList otherwise. The other list keeps its old content, so code
// that reads one has to ask isDrumMode first.
void KRMPresetFilterManager::rebuildFilteredList()
{
    if (isDrumMode())
    {
        // The strips' and the jog dial's lists ignore criteria and sort order.
        if (mKind == 2 || mKind == 3)
            rebuildDrumLists (mKind == 3);
        else
            rebuildFilteredDrumList();
        return;
    }
    mManager->updateIndexIfNeeded();
    mList.clear();
    if (mFilterActive)
    {
        mFilteredIds.clear();
        for (auto* p : mManager->getPresets())
            mFilteredIds.insert (p->getUniqueId());
        juce::StringArray names;
        mManager->getRegisteredAttributeNames (names);
        names.sort (false);
        // Starts from the ids of all presets. If these are 1 to 4, two values of one attribute
        // give 1, 2 and 3, and a second attribute gives 2, 3 and 4, then 2 and 3 remain.
        narrowByCriteria (mFilteredIds, names, [this] (const juce::String& name, const juce::String& value, PresetIdSet& into) {
            mManager->findPresetIds (name, value, into);
        });
        for (const auto& id : mFilteredIds)
            if (auto* p = mManager->getIndexedPreset (id))
                mList.push_back (p);
    }
    else
    {
        auto* newProject = mManager->getNewProjectPreset (mChunk);
        for (auto* p : mManager->getPresets())
            if (p != newProject)
                mList.push_back (p);
    }
    sortFilteredList();
    // Runs after the sort, and std::remove_if keeps the order of what stays. The text "1" makes a
    // preset go; text without a number reads as 0 and lets it stay.
    if (mDrumListMode == kListModeHideEmptyPatterns)
        mList.erase (std::remove_if (mList.begin(), mList.end(),
                                     [] (VeltrumPreset* p) { return p->getAttribute ("SEQ_EMPTY").getIntValue() != 0; }),
                     mList.end());
    mNeedsRebuild = false;
}

void KRMPresetFilterManager::sortFilteredList()
{
    if (isDrumMode())
    {
        sortDrumList (mDrumList, mSortAttribute, mSortDirection);
        return;
    }
    // Values compare lower-cased by code unit; equal values (or no sort
    // attribute) fall back to the names without regard to case, whatever the
    // direction.
    const auto attribute = mSortAttribute;
    // Direction 1 sorts upwards, 0 and -1 downwards. The values are compared as text, so "10"
    // comes before "9".
    const bool descending = mSortDirection < 1;
    std::sort (mList.begin(), mList.end(), [&] (VeltrumPreset* p, VeltrumPreset* q) {
        if (attribute.isNotEmpty())
        {
            const auto a = p->getAttribute (attribute).toLowerCase(), b = q->getAttribute (attribute).toLowerCase();
            if (a != b)
                return descending ? b < a : a < b;
        }
        return p->getName().compareIgnoreCase (q->getName()) < 0;
    });
}

int KRMPresetFilterManager::getNumFilteredPresets()
{
    rebuildIfNeeded();
    return isDrumMode() ? (int) mDrumList.size() : (int) mList.size();
}

void KRMPresetFilterManager::getFilteredPresetNames (juce::StringArray& names)
{
    rebuildIfNeeded();
    if (isDrumMode())
    {
        auto* newProject = mManager != nullptr ? mManager->getNewProjectPreset (mChunk) : nullptr;
        for (const auto& entry : mDrumList)
            if (entry.preset != newProject)
                if (const auto* kit = dynamic_cast<const KRMPreset*> (entry.preset))
                    names.add (KRMPresetManager::getDrumName (*kit, entry.drum));
        return;
    }
    auto* current = getCurrentPreset();
    for (auto* p : mList)
    {
        // The current preset of a kind-0 manager is a copy: it is known by its id.
        const bool isCurrent = current != nullptr && (p == current || p->getUniqueId() == current->getUniqueId());
        // The mark comes from the current preset, since a clone has a modified state of its own: a
        // changed "Intro" is added as "Intro*".
        names.add (p->getName() + (isCurrent && current->isModified() ? "*" : ""));
    }
}

// In the preset list index 255 is reserved and gives null even if the list is longer; the drum
// list has no such index.
VeltrumPreset* KRMPresetFilterManager::getFilteredPreset (int index)
{
    constexpr int kNoPresetIndex = 255;
    rebuildIfNeeded();
    if (isDrumMode())
        return juce::isPositiveAndBelow (index, (int) mDrumList.size()) ? mDrumList[(size_t) index].preset : nullptr;
    if (index == kNoPresetIndex || ! juce::isPositiveAndBelow (index, (int) mList.size()))
        return nullptr;
    return mList[(size_t) index];
}

// Searches mList, while indexOfDrumEntry serves drum mode. A preset that the filter leaves out
// gives -1, as null does.
int KRMPresetFilterManager::indexOfFilteredPreset (const VeltrumPreset* preset)
{
    if (preset == nullptr)
        return -1;
    rebuildIfNeeded();
    for (size_t i = 0; i < mList.size(); ++i)
        if (mList[i]->getUniqueId() == preset->getUniqueId())
            return (int) i;
    return -1;
}

//==============================================================================
void KRMPresetFilterManager::setColumnAttribute (int column, const juce::String& attribute)
{
    // The criteria stay as they are here; setColumnSelection is what builds them again from the
    // columns.
    mColumns[column].attribute = attribute;
    mNeedsRebuild = true; // drum mode may start or end
    postFilterEvent (kEventColumnAttributeChanged, column, 0, nullptr);
}

void KRMPresetFilterManager::setColumnSelection (int column, const juce::StringArray& values)
{
    // The criteria are the selections of every column with an attribute.
    mColumns[column].values = values;
    // Dropping all criteria first removes what this column had selected before. Column 0 with Drum
    // = 1 and 2 and column 1 with Generator = Sample then give three criteria. If no column has a
    // selection, the filter stays off.
    clearFilter();
    for (const auto& [number, c] : mColumns)
        if (c.attribute.isNotEmpty())
            for (const auto& v : c.values)
                setFilterValue (c.attribute, v, true);
    postFilterEvent (kEventFilterChanged, column, 0, nullptr);
}

juce::String KRMPresetFilterManager::getColumnAttributeName (int column)
{
    // An unknown number inserts an empty column, which saveState then counts and writes like the
    // others.
    return mColumns[column].attribute;
}

//==============================================================================
bool KRMPresetFilterManager::saveState (juce::OutputStream& out, juce::String& problem)
{
    const juce::ScopedLock sl (mLock);
    // With no current preset nothing is written and the call still succeeds, so a caller has to
    // expect an empty state.
    if (mCurrentPreset == nullptr)
        return true;
    // Nothing is written that parseState would refuse.
    const auto fits = [] (const juce::String& text) { return (int64_t) text.getNumBytesAsUTF8() <= kMaxTextBytes; };
    bool columnsFit = (int) mColumns.size() <= kMaxColumns;
    for (const auto& [number, column] : mColumns)
    {
        columnsFit = columnsFit && fits (column.attribute) && column.values.size() <= kMaxColumnValues;
        for (const auto& v : column.values)
            columnsFit = columnsFit && fits (v);
    }
    if (! fits (mCurrentPreset->getUniqueId()) || ! columnsFit)
    {
        problem = "the preset id or the filter columns are longer than a state can hold";
        return false;
    }
    // The order is the one parseState reads: id, layout number, preset, column count, and for each
    // column its number, attribute, value count and values. If the preset fails to write, out
    // already holds the beginning, so the caller must not keep it.
    writeString (out, mCurrentPreset->getUniqueId());
    out.writeShort ((short) kStateLayout);
    if (! mCurrentPreset->writeToStream (mChunk, out))
    {
        problem = "its preset could not be written (" + mCurrentPreset->getLastProblem() + ")";
        return false;
    }
    out.writeInt ((int) mColumns.size());
    for (const auto& [number, column] : mColumns)
    {
        out.writeInt (number);
        writeString (out, column.attribute);
        out.writeInt (column.values.size());
        for (const auto& v : column.values)
            writeString (out, v);
    }
    return true;
}

// Leaves the current preset and the columns alone: the findings go into state, the instrument data
// is staged in the chunk. After true the staged data waits for applyState.
bool KRMPresetFilterManager::parseState (juce::InputStream& in, PendingState& state, juce::String& error)
{
    state = PendingState();
    if (mChunk == nullptr || mManager == nullptr)
    {
        error = "the browser is not bound to a library";
        return false;
    }
    juce::String id;
    if (! readBoundedString (in, kMaxTextBytes, id))
    {
        error = "the state holds no preset id";
        return false;
    }
    // Only an indexed preset is looked up here: the new-project preset that
    // stands in for any other id is made (and registered) only by applyState.
    const auto* found = mManager->getIndexedPreset (id);
    // An unknown id is accepted, because applyState can build on the new-project preset instead.
    if (found != nullptr && ! found->isProductPreset())
    {
        error = "the state names no preset of this instrument";
        return false;
    }

    // The next two bytes are either a layout number or the start of an older data image, so the
    // position is kept for going back.
    const auto mark = in.getPosition();
    uint8_t layoutBytes[2] = {};
    if (in.read (layoutBytes, 2) != 2)
    {
        error = "the state ends after the preset id";
        return false;
    }
    // Lowest byte first and with sign, as writeShort wrote it: FF FF gives -1, not 65535.
    const int layout = (int16_t) (layoutBytes[0] | (layoutBytes[1] << 8));
    if (layout < kStateLayout)
    {
        // An older state: the data image follows the id.
        if (! in.setPosition (mark))
        {
            error = "the state cannot be read back";
            return false;
        }
        // This form brings neither XML nor columns, and the flag tells applyState to put in the
        // data alone.
        state.oldForm = true;
        if (! mChunk->stagePresetData (in, error))
            return false;
        return true;
    }

    std::unique_ptr<juce::XmlElement> xml;
    bool staged = false;
    juce::String dataError;
    VeltrumPreset::SectionReaders readers;
    // The element is copied because applyState needs it after readSections has returned.
    readers.xml = [&xml] (const juce::XmlElement& root) { xml = std::make_unique<juce::XmlElement> (root); };
    readers.data = [&] (juce::InputStream& data) { staged = mChunk->stagePresetData (data, dataError); };
    readers.wholeBuffer = &mStateDataBytes;
    juce::String problem;
    VeltrumPreset::readSections (in, readers, found != nullptr ? found->getMaxDataSize() : KRMPreset::kMaxDataSize, problem);
    // All three have to be right: the data staged, no problem reported, and the XML present, which
    // applyState uses without a test.
    if (! staged || problem.isNotEmpty() || xml == nullptr)
    {
        mChunk->discardStagedData();
        error = "the stored preset is damaged: "
                + (dataError.isNotEmpty() ? dataError : problem.isNotEmpty() ? problem : juce::String ("no data section"));
        return false;
    }
    state.presetId = id;
    state.xml = std::move (xml);

    int columns = 0;
    // The first failed read clears ok, which ends both loops. If two columns carry the same
    // number, the later one replaces the earlier.
    bool ok = readCount (in, kMaxColumns, columns);
    for (int c = 0; ok && c < columns; ++c)
    {
        int number = 0;
        Column column;
        int values = 0;
        ok = readWholeInt (in, number) && readBoundedString (in, kMaxTextBytes, column.attribute) && readCount (in, kMaxColumnValues, values);
        for (int v = 0; ok && v < values; ++v)
        {
            juce::String value;
            ok = readBoundedString (in, kMaxTextBytes, value);
            column.values.add (value);
        }
        state.columns[number] = std::move (column);
    }
    if (! ok)
    {
        // The data was staged before the columns were read, so a failure here has to take it back
        // as well.
        mChunk->discardStagedData();
        state = PendingState();
        error = "the filter columns of the state are damaged";
        return false;
    }
    return true;
}

// Expects a state for which parseState has returned true. False means that a package job is
// running; the staged data is then dropped and the current preset stays.
bool KRMPresetFilterManager::applyState (PendingState& state)
{
    const juce::ScopedLock sl (mLock);
    if (mBusy.load())
    {
        mChunk->discardStagedData();
        return false;
    }
    // The preset of the id is looked up before the data goes in: the
    // new-project preset, when it is made now, keeps the data it is made with.
    std::unique_ptr<VeltrumPreset> copy;
    if (! state.oldForm)
        if (auto* base = mManager->findPresetById (state.presetId, mChunk))
        {
            // The stored XML goes into a clone, so the manager's own preset keeps its content.
            copy = base->clone();
            copy->replaceFromXml (*state.xml);
            copy->setModified (false);
        }
    mChunk->applyStagedData();
    if (copy == nullptr)
        return true; // the current preset and the columns stay
    // Only the kind-0 manager reads states; its copy is its own.
    replaceCurrentPreset (std::move (copy));
    postFilterEvent (kEventPresetLoaded, 0, 0, mCurrentPreset);
    postFilterEvent (kEventCurrentPresetChanged, mKind, 0, mCurrentPreset);
    // The attribute is set before the values, since setColumnSelection passes over columns without
    // one. Each selection builds the criteria from all columns set so far, so the last call covers
    // them all.
    mColumns.clear();
    clearFilter();
    for (auto& [number, column] : state.columns)
    {
        setColumnAttribute (number, column.attribute);
        if (! column.values.isEmpty())
            setColumnSelection (number, column.values);
    }
    return true;
}

// applyState fails only for the busy flag, hence the fixed error text.
bool KRMPresetFilterManager::restoreState (juce::InputStream& in, juce::String& error)
{
    PendingState state;
    if (! parseState (in, state, error))
        return false;
    if (applyState (state))
        return true;
    error = "the library is busy with a package";
    return false;
}

//==============================================================================
void KRMPresetFilterManager::exportPresets (const std::set<juce::String>& ids, juce::OutputStream& out,
                                            VeltrumProgressListener* progress)
{
    writeString (out, kPackageStart);
    out.writeInt (mKind);
    out.writeInt ((int) ids.size());
    int written = 0;
    for (const auto& id : ids)
    {
        if (auto* preset = mManager != nullptr ? mManager->findPresetById (id, mChunk) : nullptr)
            preset->writeAsExportEntry (out);
        // Reports the share done before this entry: with 4 ids 0, 0.25, 0.5 and 0.75. An empty set
        // does not enter the loop, so nothing is divided by zero.
        if (progress != nullptr)
            progress->setProgress ((double) written / (double) ids.size());
        ++written;
    }
    writeString (out, kPackageEnd);
}

std::vector<VeltrumPreset*> KRMPresetFilterManager::importPresets (juce::InputStream& in, const juce::String& folderName)
{
    std::vector<VeltrumPreset*> result;
    if (mManager == nullptr)
        return result;
    juce::String marker;
    int kind = -1;
    // A package of another kind is refused before the import folder is asked for.
    if (! readBoundedString (in, kMaxTextBytes, marker) || marker != kPackageStart || ! readWholeInt (in, kind)
        || kind != mKind)
        return result;
    const auto folder = mManager->getImportFolder (folderName);
    int count = 0;
    // Any count that is not negative will do, because no memory is set aside for it; the checks in
    // the loop stop at the end of the stream.
    if (! readCount (in, std::numeric_limits<int>::max(), count))
        return result;
    for (int i = 0; i < count; ++i)
    {
        juce::String id;
        int size = 0;
        if (! readBoundedString (in, kMaxTextBytes, id) || ! readWholeInt (in, size))
            return result; // the package ends early: the complete entries stay
        const int64_t remaining = in.getNumBytesRemaining();
        // A negative remaining means that the stream does not know its length; then only a
        // negative size is refused.
        if (size < 0 || (remaining >= 0 && size > remaining))
            return result;
        if (auto* preset = mManager->importPresetFile (id, in, size, folder))
            result.push_back (preset);
    }
    // The end marker decides whether the event is posted; the presets read so far are returned
    // either way.
    if (readBoundedString (in, kMaxTextBytes, marker) && marker == kPackageEnd)
    {
        postFilterEvent (kEventPackageImported, 0, 0, nullptr);
        mNeedsRebuild = true;
    }
    return result;
}

} // namespace VELTRUM
