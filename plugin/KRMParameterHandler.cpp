#include "plugin/KRMParameterHandler.h"

#include "presets/VeltrumFindFolder.h"
#include "presets/VeltrumPreferenceFile.h"

#include <cmath>

namespace VELTRUM
{
namespace parameters
{
namespace
{
constexpr bool in (int id, int first, int last) noexcept { return id >= first && id <= last; }

float mainDefault (int id) noexcept
{
    if (id == 0) return 0.88f;
    if (id == 1) return (120.0f - 10.0f) / 290.0f; // 120 bpm
    if (id == 6) return 1.0f;
    if (in (id, 39, 54)) return 0.78947f;
    if (in (id, 57, 72) || in (id, 143, 158)) return 0.5f;
    if (in (id, 175, 206)) return 1.0f;
    if (in (id, 768, 783)) return 143.0f;
    if (in (id, 784, 799)) return 159.0f;
    if (in (id, 800, 815)) return 175.0f;
    if (in (id, 816, 831)) return 6.0f;
    if (in (id, 1298, 1489)) return 1.0f;
    if (id == 1494 || id == 1498 || id == 1499) return 1.0f;
    if (in (id, 1506, 1601)) return 0.5f;
    if (id == 1634 || id == 1635) return 1.0f;
    if (in (id, 1751, 2374)) return 1.0f;
    return 0.0f;
}

float preferenceDefault (int id) noexcept
{
    switch (id)
    {
        case 2378: case 2381: return 1.0f;
        case 2379: case 2415: return 2.0f;
        case 2403: case 2418: return 0.5f;
        default: break;
    }
    if (in (id, 2387, 2401)) return (float) (id - 2386);
    if (in (id, 2408, 2411)) return 1.0f;
    return 0.0f;
}

float runtimeDefault (int id) noexcept
{
    switch (id)
    {
        case 2516: case 2517: return -1.0f; // no queued bank or pattern
        case 2529: return 2.0f;
        case 2531: case 3180: case 3203: case 3211: return 1.0f;
        default: return 0.0f;
    }
}

const char* const kGeneratorNames[] = { "", "Analog", "Physical Model", "Sample" };
} // namespace

float defaultValue (int id) noexcept
{
    if (in (id, 0, kNumMainValues - 1)) return mainDefault (id);
    if (in (id, kFirstPreference, kFirstPreference + kNumPreferences - 1)) return preferenceDefault (id);
    if (in (id, kFirstRuntime, kNumIds - 2)) return runtimeDefault (id);
    return 0.0f;
}
} // namespace parameters

using namespace parameters;

//==============================================================================
void RuntimeParameterBlock::reset (int instanceNumber) noexcept
{
    for (int id = kFirstRuntime; id < kNumIds; ++id)
        set (id, defaultValue (id));
    set (kInstanceNumber, (float) instanceNumber);
}

//==============================================================================
PreferenceParameterBlock::~PreferenceParameterBlock() { saveAndClose(); }

void PreferenceParameterBlock::validRange (int id, double& minimum, double& maximum) noexcept
{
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
        set (id, (float) prefs::readNumber (*mFile, juce::String (i), lo, hi, defaultValue (id)));
    }
}

void PreferenceParameterBlock::saveAndClose()
{
    if (mFile == nullptr)
        return;
    for (int i = 0; i < kNumPreferences; ++i)
        prefs::writeNumber (*mFile, juce::String (i), (double) get (kFirstPreference + i));
    juce::String error;
    if (! prefs::saveIfNeeded (*mFile, error))
    {
        juce::ignoreUnused (error);
        DBG ("Preferences not saved: " << error);
    }
    mFile.reset();
}

//==============================================================================
float ParameterValueStore::getValue (int id) const
{
    if (in (id, kFirstRuntime, kNumIds - 1))
        return mRuntime.get (id);
    if (in (id, kFirstDrumKind, kFirstGenerator + 15))
        return getDrumAttributeValue (id);
    if (in (id, kFirstPreference, kFirstPreference + kNumPreferences - 1))
        return mPreferences.get (id);
    if (in (id, 0, kNumMainValues - 1))
        return mMain[(size_t) id].load (std::memory_order_relaxed);
    return 0.0f;
}

void ParameterValueStore::setValue (int id, float value)
{
    if (in (id, kFirstRuntime, kNumIds - 1))
        mRuntime.set (id, value);
    else if (in (id, kFirstDrumKind, kFirstGenerator + 15))
        setDrumAttributeValue (id, value);
    else if (in (id, kFirstPreference, kFirstPreference + kNumPreferences - 1))
        mPreferences.set (id, value);
    else if (in (id, 0, kNumMainValues - 1))
        mMain[(size_t) id].store (value, std::memory_order_relaxed);

    updateDrumMirrors (id, value);
}

void ParameterValueStore::resetMainValues() noexcept
{
    for (int id = 0; id < kNumMainValues; ++id)
        mMain[(size_t) id].store (defaultValue (id), std::memory_order_relaxed);
}

void ParameterValueStore::storePlain (int id, float value) noexcept
{
    if (in (id, kFirstRuntime, kNumIds - 1))
        mRuntime.set (id, value);
    else if (in (id, 0, kNumMainValues - 1))
        mMain[(size_t) id].store (value, std::memory_order_relaxed);
}

int ParameterValueStore::currentDrum() const noexcept
{
    return ((int) (mRuntime.get (kCurrentDrum) * 15.0f + 0.5f)) & 0xff;
}

float ParameterValueStore::getDrumAttributeValue (int id) const
{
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
    return 1.0f;
}

void ParameterValueStore::setDrumAttributeValue (int id, float value)
{
    auto* access = mFilterManager.load (std::memory_order_acquire);
    if (access == nullptr || ! std::isfinite (value))
        return;

    const int v = (int) juce::jlimit (-1.0e6f, 1.0e6f, value);
    if (id < kFirstGenerator)
        access->setDrumAttribute (id - kFirstDrumKind, "Drum", juce::String (v));
    else if (juce::isPositiveAndBelow (v, 4)) // only 0-3 have a name
        access->setDrumAttribute (id - kFirstGenerator, "Generator", kGeneratorNames[v]);
}

void ParameterValueStore::updateDrumMirrors (int id, float value)
{
    // Per-drum ids copy into their mirror (for every drum, not only the current one).
    if (in (id, 39, 54)) { storePlain (2498, value); return; }
    if (in (id, 57, 72)) { storePlain (2499, value); return; }
    if (in (id, 73, 88)) { storePlain (2502, value); return; }
    if (in (id, 89, 104)) { storePlain (2503, value); return; }
    if (in (id, 191, 206)) { storePlain (2500, value); return; }
    if (in (id, 207, 222)) { storePlain (2501, value); return; }

    if (id == kCurrentDrum)
    {
        const int c = currentDrum();
        if (c > 15)
            return; // no drum of that number
        setValue (2498, getValue (39 + c));
        setValue (2499, getValue (57 + c));
        setValue (2502, getValue (73 + c));
        setValue (2503, getValue (89 + c));
        setValue (2500, getValue (191 + c));
        setValue (2501, getValue (207 + c));
        return;
    }

    if (in (id, 2498, 2503))
    {
        const int c = currentDrum();
        if (c > 15)
            return;
        static constexpr int kBase[] = { 39, 57, 191, 207, 73, 89 }; // 2498 … 2503
        storePlain (kBase[id - 2498] + c, value);
    }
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

bool KRMParameterHandler::getParameterNameChars (int id, char* buffer, int& length)
{
    if (buffer == nullptr || length <= 0)
        return false;
    buffer[0] = 0;
    const auto name = KRMParameterIds::name (id, mNameContext);
    if (name.isEmpty())
    {
        length = 0;
        return false;
    }
    // Bounded copy: at most length - 1 bytes and the zero, never a split character.
    const auto bytes = (int) name.copyToUTF8 (buffer, (size_t) length) - 1;
    length = juce::jmax (0, bytes);
    return true;
}

juce::String KRMParameterHandler::getHostParameterName (int id) const
{
    return KRMParameterIds::hostName (id, mNameContext);
}

juce::String KRMParameterHandler::getParameterName (int id)
{
    char buffer[256] = {};
    int length = (int) sizeof (buffer);
    if (! getParameterNameChars (id, buffer, length))
        return {};
    buffer[sizeof (buffer) - 1] = 0;
    return juce::String::fromUTF8 (buffer);
}

void KRMParameterHandler::setPresetFilterManager (KRMDrumAttributeAccess* filterManager)
{
    mStore.mFilterManager.store (filterManager, std::memory_order_release);
    mNameFilterManager.store (filterManager, std::memory_order_release);
}

} // namespace VELTRUM
