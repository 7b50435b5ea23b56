// The processor's store of the current value of every kernel parameter id
// (0-3212): main values (saved with the host state), the 46 preferences
// (saved in "plugin.prefs"), the drum kinds and generators of the current kit
// (attributes of the current preset's drums) and run-time values (never
// saved), plus the six mirrors of the current drum.
//
// Values are single floats read and written whole from the audio, message and
// loader threads; each is a relaxed atomic so that no reader sees a torn or
// racing value. The mirror update is a sequence of separate stores.
#pragma once

#include "kernel/KRMParameterIds.h"

#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <atomic>
#include <memory>

namespace VELTRUM
{
namespace parameters
{
// The classes of the id space, as the parameter table lays them out; their
// defaults come from that table too (KRMParameterIds::defaultValue).
constexpr int kNumIds = KRMParameterIds::kCount;
constexpr int kNumMainValues = KRMParameterIds::kMainCount;          // 0-2374
constexpr int kFirstPreference = KRMParameterIds::kPreferenceFirst;  // 2376-2421
constexpr int kNumPreferences = KRMParameterIds::kPreferenceCount;
constexpr int kFirstDrumKind = KRMParameterIds::kDrumKindFirst;      // 2464-2479, attribute "Drum"
constexpr int kFirstGenerator = KRMParameterIds::kGeneratorFirst;    // 2480-2495, attribute "Generator"
constexpr int kFirstRuntime = KRMParameterIds::kSecondFirst;         // 2497-3212
constexpr int kNumRuntimeValues = KRMParameterIds::kSecondCount;
constexpr int kCurrentDrum = KRMParameterIds::kCurrentDrum;
constexpr int kInstanceNumber = KRMParameterIds::kCreationArgument;
} // namespace parameters

// What the store needs of the current preset of the kind-0 library selection:
// read and write one drum's attribute. A read answers false when there is no
// preset or it is busy (being replaced by a loader).
class KRMDrumAttributeAccess
{
public:
    virtual ~KRMDrumAttributeAccess() = default;
    virtual bool getDrumAttribute (int drum, const juce::String& name, juce::String& value) = 0;
    virtual void setDrumAttribute (int drum, const juce::String& name, const juce::String& value) = 0;
    // The lock that guards the current preset: with tryOnly it never waits and
    // answers false while another thread holds it.
    virtual bool lock (bool tryOnly) = 0;
    virtual void unlock() = 0;
    // Whether a preset is current (read under the lock).
    virtual bool hasCurrentPreset() = 0;
};

class RuntimeParameterBlock
{
public:
    void reset (int instanceNumber) noexcept;
    float get (int id) const noexcept { return mValues[(size_t) (id - parameters::kFirstRuntime)].load (std::memory_order_relaxed); }
    void set (int id, float v) noexcept { mValues[(size_t) (id - parameters::kFirstRuntime)].store (v, std::memory_order_relaxed); }

private:
    std::array<std::atomic<float>, parameters::kNumRuntimeValues> mValues {};
};

class PreferenceParameterBlock
{
public:
    ~PreferenceParameterBlock();
    // Reads the 46 values from the file; missing, malformed or out-of-range
    // entries (and a missing or damaged file) give the defaults.
    void load (const juce::File& file);
    // Writes all 46 values and closes the file.
    void saveAndClose();

    float get (int id) const noexcept { return mValues[(size_t) (id - parameters::kFirstPreference)].load (std::memory_order_relaxed); }
    void set (int id, float v) noexcept { mValues[(size_t) (id - parameters::kFirstPreference)].store (v, std::memory_order_relaxed); }

    // The range a stored value must lie in to be taken.
    static void validRange (int id, double& minimum, double& maximum) noexcept;

private:
    std::unique_ptr<juce::PropertiesFile> mFile;
    std::array<std::atomic<float>, parameters::kNumPreferences> mValues {};
};

class ParameterValueStore
{
public:
    float getValue (int id) const;
    void setValue (int id, float value);
    void resetMainValues() noexcept;

    std::atomic<KRMDrumAttributeAccess*> mFilterManager { nullptr };
    RuntimeParameterBlock mRuntime;
    PreferenceParameterBlock mPreferences;

private:
    float getDrumAttributeValue (int id) const;
    void setDrumAttributeValue (int id, float value);
    void updateDrumMirrors (int id, float value);
    void storePlain (int id, float value) noexcept; // main or run-time value, no mirror rule
    int currentDrum() const noexcept;

    std::array<std::atomic<float>, parameters::kNumMainValues> mMain {};
};

class KRMParameterHandler
{
public:
    // Reads the preferences from the folder finder's "plugin.prefs".
    explicit KRMParameterHandler (int instanceNumber);
    KRMParameterHandler (int instanceNumber, const juce::File& preferenceFile);
    // Writes the preferences back.
    virtual ~KRMParameterHandler();

    virtual void setParameter (int id, float value) { mStore.setValue (id, value); }
    virtual float getParameter (int id) const { return mStore.getValue (id); }
    // The id's name as the current kit makes it (drum kinds, macro names,
    // effect types): a terminated text of at most length - 1 bytes, never a
    // split character, and its length in `length`. False, with an empty text,
    // while the library selection's lock is busy; ids without a name give an
    // empty text and true.
    virtual bool getParameterNameChars (int id, char* buffer, int& length);
    // The same through a 256-byte buffer.
    juce::String getParameterName (int id);

    void setPresetFilterManager (KRMDrumAttributeAccess* filterManager);
    void resetParameterValues() noexcept { mStore.resetMainValues(); }

private:
    // What the names depend on: this store's values and, while the name
    // builder holds the selection's lock, the current preset's attributes.
    struct NameContext : KRMParameterNameContext
    {
        NameContext (const ParameterValueStore& s, KRMDrumAttributeAccess* a) : store (s), access (a) {}
        // A kit that cannot be read (-1) names its drums as drums of no kind.
        float value (int id) const override
        {
            const float v = store.getValue (id);
            return id >= parameters::kFirstDrumKind && id < parameters::kFirstRuntime ? juce::jmax (0.0f, v) : v;
        }
        juce::String macroName (int drum, int macro) const override;
        bool hasCurrentPreset() const override { return access != nullptr && access->hasCurrentPreset(); }
        const ParameterValueStore& store;
        KRMDrumAttributeAccess* access;
    };

    ParameterValueStore mStore;
    std::atomic<KRMDrumAttributeAccess*> mNameFilterManager { nullptr };

    JUCE_DECLARE_NON_COPYABLE (KRMParameterHandler)
};

} // namespace VELTRUM
