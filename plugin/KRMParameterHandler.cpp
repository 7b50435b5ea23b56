/*
 * Routes reads and writes of a parameter id to the place its storage class names: a main array,
 * the run-time block, the preference block, or the attributes of the current kit's drums. The
 * handler fills the first three when it is built and writes the preferences back when it is
 * destroyed. A write through setValue is followed by a mirror step that keeps the current drum's
 * mirrors and the per-drum values in step. Parameter names are built from the same store while the
 * preset's lock is held.
 */
#include "plugin/KRMParameterHandler.h"

#include "presets/VeltrumFindFolder.h"
#include "presets/VeltrumPreferenceFile.h"

#include <cmath>

namespace VELTRUM
{
namespace
{
// Both ends count as inside the range.
constexpr bool in (int id, int first, int last) noexcept { return id >= first && id <= last; }

// The index is the value the generator ids carry, so the order must stay: "Physical Model" reads
// as 2, and writing 2 stores that name.
const char* const kGeneratorNames[] = { "", "Analog", "Physical Model", "Sample" };
} // namespace

using namespace parameters;

//==============================================================================
void RuntimeParameterBlock::reset (int instanceNumber) noexcept
{
    // Every run-time id gets its table default; the instance number is handed along as the
    // argument those defaults may depend on.
    for (int id = kFirstRuntime; id < kNumIds; ++id)
        set (id, KRMParameterIds::defaultValue (id, (float) instanceNumber));
}

//==============================================================================
PreferenceParameterBlock::~PreferenceParameterBlock() { saveAndClose(); }

void PreferenceParameterBlock::validRange (int id, double& minimum, double& maximum) noexcept
{
    // The wide range is set first, and three ids then narrow its upper end.
    minimum = 0.0;
    maximum = 127.0;
    if (id == 2403 || id == 2418) // levels
        maximum = 1.0;
    else if (id == 2402) // output pair: main or aux 1-16
        maximum = 16.0;
}

void PreferenceParameterBlock::load (const juce::File& file)
{
    mFile = prefs::openPreferenceFile (file);
    for (int i = 0; i < kNumPreferences; ++i)
    {
        const int id = kFirstPreference + i;
        double lo = 0.0, hi = 0.0;
        validRange (id, lo, hi);
        set (id, (float) prefs::readNumber (*mFile, KRMParameterIds::preferenceKey (id), lo, hi,
                                            KRMParameterIds::defaultValue (id)));
    }
}

// Does nothing unless load() has opened a file. The handler's destructor calls this and the
// block's own destructor calls it again, so the second call must find mFile empty and return.
void PreferenceParameterBlock::saveAndClose()
{
    if (mFile == nullptr)
        return;
    for (int i = 0; i < kNumPreferences; ++i)
        prefs::writeNumber (*mFile, KRMParameterIds::preferenceKey (kFirstPreference + i), (double) get (kFirstPreference + i));
    juce::String error;
    if (! prefs::saveIfNeeded (*mFile, error))
    {
        juce::ignoreUnused (error);
        DBG ("Preferences not saved: " << error);
    }
    // The file is let go even after a failed save, so a later call does not try again.
    mFile.reset();
}

//==============================================================================
float ParameterValueStore::getValue (int id) const
{
    using Storage = KRMParameterIds::Storage;
    switch (KRMParameterIds::storageOf (id))
    {
        case Storage::kSecond: return mRuntime.get (id);
        case Storage::kKitDrumKind:
        case Storage::kKitGenerator: return getDrumAttributeValue (id);
        case Storage::kPreference: return mPreferences.get (id);
        // The index is not checked here; it relies on storageOf giving kMain only to ids below
        // kNumMainValues.
        case Storage::kMain: return mMain[(size_t) id].load (std::memory_order_relaxed);
        case Storage::kNone: break;
    }
    return 0.0f;
}

void ParameterValueStore::setValue (int id, float value)
{
    using Storage = KRMParameterIds::Storage;
    switch (KRMParameterIds::storageOf (id))
    {
        case Storage::kSecond: mRuntime.set (id, value); break;
        case Storage::kKitDrumKind:
        case Storage::kKitGenerator: setDrumAttributeValue (id, value); break;
        case Storage::kPreference: mPreferences.set (id, value); break;
        case Storage::kMain: mMain[(size_t) id].store (value, std::memory_order_relaxed); break;
        case Storage::kNone: break;
    }

    // Must follow the store above: for kCurrentDrum the mirror step reads the new drum number back
    // through currentDrum().
    updateDrumMirrors (id, value);
}

void ParameterValueStore::resetMainValues() noexcept
{
    for (int id = 0; id < kNumMainValues; ++id)
        mMain[(size_t) id].store (KRMParameterIds::defaultValue (id), std::memory_order_relaxed);
}

// Ids outside the main and run-time ranges, such as -1, a preference or a kit attribute, are
// ignored.
void ParameterValueStore::storePlain (int id, float value) noexcept
{
    if (in (id, kFirstRuntime, kNumIds - 1))
        mRuntime.set (id, value);
    else if (in (id, 0, kNumMainValues - 1))
        mMain[(size_t) id].store (value, std::memory_order_relaxed);
}

int ParameterValueStore::currentDrum() const noexcept
{
    // The value spans the drums as 0 to 1, rounded to the nearest: 0.2 gives 3 and 1.0 gives 15. A
    // larger value can name a drum above 15, for instance 2.0 gives 30.
    return ((int) (mRuntime.get (kCurrentDrum) * 15.0f + 0.5f)) & 0xff;
}

float ParameterValueStore::getDrumAttributeValue (int id) const
{
    // Without a preset source the kit ids read as -1, which NameContext::value raises to 0 for the
    // names.
    auto* access = mFilterManager.load (std::memory_order_acquire);
    if (access == nullptr)
        return -1.0f;

    if (id < kFirstGenerator)
    {
        juce::String text;
        if (! access->getDrumAttribute (id - kFirstDrumKind, "Drum", text))
            return 0.0f;
        // Leading decimal digits; 0 when there are none.
        int v = 0;
        for (auto p = text.getCharPointer(); ! p.isEmpty() && juce::CharacterFunctions::isDigit (*p); ++p)
        {
            v = v * 10 + (int) (*p - '0');
            // Stopping here keeps v from overflowing: it was at most 1000000 before the step, so
            // it ends at 10000009 or less.
            if (v > 1000000)
                break;
        }
        return (float) v;
    }

    juce::String text;
    if (! access->getDrumAttribute (id - kFirstGenerator, "Generator", text))
        return 0.0f;
    for (int i = 0; i < 4; ++i)
        if (text == kGeneratorNames[i])
            return (float) i;
    // A generator text that matches no name counts as 1, "Analog"; an attribute that could not be
    // read gave 0 above.
    return 1.0f;
}

void ParameterValueStore::setDrumAttributeValue (int id, float value)
{
    auto* access = mFilterManager.load (std::memory_order_acquire);
    if (access == nullptr || ! std::isfinite (value))
        return;

    // The limit comes before the cast because converting a float outside the int range is
    // undefined. The fraction is dropped, so 2.9 writes 2.
    const int v = (int) juce::jlimit (-1.0e6f, 1.0e6f, value);
    if (id < kFirstGenerator)
        access->setDrumAttribute (id - kFirstDrumKind, "Drum", juce::String (v));
    else if (juce::isPositiveAndBelow (v, 4)) // only 0-3 have a name
        access->setDrumAttribute (id - kFirstGenerator, "Generator", kGeneratorNames[v]);
}

void ParameterValueStore::updateDrumMirrors (int id, float value)
{
    // Per-drum ids copy into their mirror (for every drum, not only the current one).
    if (const int mirror = KRMParameterIds::currentDrumMirrorOf (id); mirror >= 0)
    {
        // Uses storePlain, not setValue: the mirror's own rule would copy the value into the
        // current drum's id, although this id may belong to another drum.
        storePlain (mirror, value);
        return;
    }

    // A drum number beyond 15 names no drum: the mirrors stay as they are.
    if (id == kCurrentDrum)
    {
        const int c = currentDrum();
        // Each mirror is loaded from the new drum's value. The nested setValue writes that same
        // value back to its source through storePlain, which applies no further mirror rule.
        for (int mirror : { 2498, 2499, 2502, 2503, 2500, 2501 })
            if (const int source = KRMParameterIds::drumIdOfMirror (mirror, c); source >= 0)
                setValue (mirror, getValue (source));
        return;
    }

    // An edit of a mirror goes to the drum that is current now; for a drum above 15 storePlain
    // gets a negative id and drops it.
    if (in (id, 2498, 2503))
        storePlain (KRMParameterIds::drumIdOfMirror (id, currentDrum()), value);
}

//==============================================================================
KRMParameterHandler::KRMParameterHandler (int instanceNumber)
    : KRMParameterHandler (instanceNumber, VeltrumFindFolder::getInstance()->getPluginPrefsFile())
{
}

KRMParameterHandler::KRMParameterHandler (int instanceNumber, const juce::File& preferenceFile)
{
    mStore.mRuntime.reset (instanceNumber);
    mStore.mPreferences.load (preferenceFile);
    mStore.resetMainValues();
}

KRMParameterHandler::~KRMParameterHandler() { mStore.mPreferences.saveAndClose(); }

juce::String KRMParameterHandler::NameContext::macroName (int drum, int macro) const
{
    // Expects the caller to hold the preset's lock, as getParameterNameChars does while it builds
    // a name.
    juce::String text;
    if (access == nullptr || ! access->getDrumAttribute (drum, "AssignParameter_" + juce::String (macro), text))
        return {};
    return text;
}

bool KRMParameterHandler::getParameterNameChars (int id, char* buffer, int& length)
{
    if (buffer == nullptr || length <= 0)
    {
        length = 0;
        return false;
    }
    buffer[0] = 0;

    // Only tries the lock, so a caller never waits for a loader. Nothing may return between here
    // and unlock(), or the lock would stay held.
    auto* access = mNameFilterManager.load (std::memory_order_acquire);
    if (access != nullptr && ! access->lock (true))
    {
        length = 0;
        return false;
    }
    const NameContext context (mStore, access);
    const auto name = KRMParameterIds::name (id, context);
    if (access != nullptr)
        access->unlock();

    // Bounded copy: at most length - 1 bytes and the zero, never a split character.
    const auto bytes = (int) name.copyToUTF8 (buffer, (size_t) length) - 1;
    // copyToUTF8 counts the closing zero, so "Kick" reports 5 bytes and the length becomes 4.
    length = juce::jmax (0, bytes);
    return true;
}

juce::String KRMParameterHandler::getParameterName (int id)
{
    // Holds 255 bytes of name and the zero; a longer name is cut.
    char buffer[256] = {};
    int length = (int) sizeof (buffer);
    if (! getParameterNameChars (id, buffer, length))
        return {};
    return juce::String::fromUTF8 (buffer, length);
}

void KRMParameterHandler::setPresetFilterManager (KRMDrumAttributeAccess* filterManager)
{
    // The release stores pair with the acquire loads of the readers, so a thread that sees the
    // pointer also sees what was written to the object before. The handler does not own it.
    mStore.mFilterManager.store (filterManager, std::memory_order_release);
    mNameFilterManager.store (filterManager, std::memory_order_release);
}

} // namespace VELTRUM
