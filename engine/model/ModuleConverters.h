#pragma once
// Parameter converters: every module type turns its stored 16-bit block words
// into the values its DSP reads (the module's value record), and turns one
// changed word into new values plus a display value and its unit for the host
// texts and the editors.
//
// A value record is a run of 32-bit words addressed by value id: ids 0-3 are the
// record header (globals pointer and the two identity words), the converted
// values start at id 4. Each value is a float or a signed 32-bit integer, as the
// type's converter defines it.

#include "engine/model/ProgramLayout.h"

#include <cstdint>
#include <cstring>

namespace VELTRUM
{

/** Words of a full value record (ids 0..95); the largest type (Mixer20) uses ids up to 85. */
constexpr int kModuleValueRecordWords = 96;
/** Value id at which an Effect module's record carries the record of its hosted effect. */
constexpr int kHostedEffectRecordId = 8;

/** A module's value record: the header (value ids 0-3) and the converted values. */
struct ModuleValueRecord
{
    ModuleRecordHeader mHeader;
    uint32_t mValues[kModuleValueRecordWords - 4] = {}; ///< value id n lives at mValues[n - 4]
};
static_assert (sizeof (ModuleRecordHeader) == 16, "the record header must fill value ids 0-3");

/** What the converters read of the kernel globals: the sample rate and its reciprocal. */
struct ConverterGlobals
{
    float mSampleRate = 44100.0f;
    float mInverseSampleRate = 1.0f / 44100.0f;

    static ConverterGlobals forSampleRate (float rate) noexcept { return { rate, 1.0f / rate }; }
};

/** Unit of a display value; the host-parameter texts format them. */
enum DisplayKind : int
{
    kDisplayDecibels = 0,
    kDisplayHertz = 1,
    kDisplayBeatsPerMinute = 2,
    kDisplayTempoRatio = 3,     ///< 0 stopped, 1 the tempo, n > 1 tempo x n, n < 0 tempo / -n
    kDisplayNumber = 4,         ///< plain number, two decimals
    kDisplayMilliseconds = 5,
    kDisplaySemitones = 6,
    kDisplayChoice = 8,         ///< choices and counts
    kDisplayOnOff = 9,          ///< 1 is on
    kDisplayPercent = 11,
    kDisplayDegrees = 12,
    kDisplayPlain = 13,
    kDisplayPlainField = 14,
    kDisplayHertzAlt = 15,      ///< hertz, same text as kDisplayHertz
    kDisplayPan = 16,           ///< 0 left .. 0.5 centre .. 1 right
    kDisplayRatio = 19          ///< a ratio, shown as 1:value
};

/** What an update-one converter reports: a display value and kind (either may be
    absent) and up to four (value id, new value) pairs. */
struct ParameterUpdate
{
    static constexpr int kMaxReports = 4;

    bool mHasDisplayValue = false;
    float mDisplayValue = 0.0f;
    bool mHasDisplayKind = false;
    int mDisplayKind = 0;
    int mReportCount = 0;
    uint8_t mIds[kMaxReports] = {};
    uint32_t mValues[kMaxReports] = {}; ///< float or int bits, as the value is

    void setDisplay (float value, int kind) noexcept
    {
        mHasDisplayValue = true; mDisplayValue = value;
        mHasDisplayKind = true; mDisplayKind = kind;
    }
    void setDisplayKindOnly (int kind) noexcept { mHasDisplayKind = true; mDisplayKind = kind; }
    void report (int id, uint32_t bits) noexcept
    {
        if (mReportCount < kMaxReports)
        {
            mIds[mReportCount] = (uint8_t) id;
            mValues[mReportCount] = bits;
            ++mReportCount;
        }
    }
    float reportedFloat (int i) const noexcept { float f; std::memcpy (&f, &mValues[i], 4); return f; }
    int32_t reportedInt (int i) const noexcept { return (int32_t) mValues[i]; }
    /** Index of the report for value id, or -1. */
    int findReport (int id) const noexcept
    {
        for (int i = 0; i < mReportCount; ++i)
            if (mIds[i] == id)
                return i;
        return -1;
    }
};

/** One resolved parameter change: a kernel parameter id and its value. */
struct ParameterChange
{
    int32_t mParameterId = 0;
    float mValue = 0.0f;
};

//==============================================================================
/** A view of a value record by value id. It covers a whole record or the record of
    an effect hosted inside an Effect module's record (whose header is stored as
    four plain words). Ids outside the record read 0 and are not written. */
class ValueRecordRef
{
public:
    explicit ValueRecordRef (ModuleValueRecord& r) noexcept
        : mHeader (&r.mHeader), mHeaderWords (nullptr), mValues (r.mValues), mValueCount (kModuleValueRecordWords - 4) {}

    ModuleRecordHeader header() const noexcept
    {
        if (mHeader != nullptr)
            return *mHeader;
        ModuleRecordHeader h;
        std::memcpy (&h, mHeaderWords, sizeof (h));
        return h;
    }
    void setHeader (const ModuleRecordHeader& h) noexcept
    {
        if (mHeader != nullptr)
            *mHeader = h;
        else
            std::memcpy (mHeaderWords, &h, sizeof (h));
    }

    uint32_t bits (int id) const noexcept { return inRange (id) ? mValues[id - 4] : 0u; }
    void setBits (int id, uint32_t v) noexcept { if (inRange (id)) mValues[id - 4] = v; }
    float getFloat (int id) const noexcept { const uint32_t b = bits (id); float f; std::memcpy (&f, &b, 4); return f; }
    void setFloat (int id, float f) noexcept { uint32_t b; std::memcpy (&b, &f, 4); setBits (id, b); }
    int32_t getInt (int id) const noexcept { return (int32_t) bits (id); }
    void setInt (int id, int32_t v) noexcept { setBits (id, (uint32_t) v); }

    /** The record of the effect hosted from value id `firstId` on (its ids 0-3 at firstId..firstId+3). */
    ValueRecordRef hosted (int firstId) const noexcept
    {
        const int offset = firstId - 4; // index in mValues of the hosted header
        if (offset < 0 || offset + 4 > mValueCount)
            return ValueRecordRef();
        return ValueRecordRef (mValues + offset, mValues + offset + 4, mValueCount - offset - 4);
    }
    bool isValid() const noexcept { return mValues != nullptr; }

private:
    ValueRecordRef() noexcept = default;
    ValueRecordRef (uint32_t* headerWords, uint32_t* values, int count) noexcept
        : mHeaderWords (headerWords), mValues (values), mValueCount (count) {}
    bool inRange (int id) const noexcept { return mValues != nullptr && id >= 4 && id - 4 < mValueCount; }

    ModuleRecordHeader* mHeader = nullptr;
    uint32_t* mHeaderWords = nullptr;
    uint32_t* mValues = nullptr;
    int mValueCount = 0;
};

/** The record of the effect an Effect module hosts (Effect value ids 8 and up). */
inline ValueRecordRef hostedEffectRecord (ModuleValueRecord& effectRecord) noexcept
{
    return ValueRecordRef (effectRecord).hosted (kHostedEffectRecordId);
}

inline uint32_t floatBits (float f) noexcept { uint32_t b; std::memcpy (&b, &f, 4); return b; }

//==============================================================================
/** Load-all: fills the type's converted values from a whole block.
    `block` is the block's first word (word k is block[k]); `count` is the number of
    words the caller holds there (words at or past it read as 0). Types without
    converters change nothing. */
void loadModuleParameters (int type, const int16_t* block, int count,
                           ModuleValueRecord& record, const ConverterGlobals& globals) noexcept;
void loadModuleParameters (int type, const int16_t* block, int count,
                           ValueRecordRef record, const ConverterGlobals& globals) noexcept;

/** Update-one: applies the stored word `raw` (signed 16-bit) at `wordIndex`, stores the
    values it feeds and reports them with a display value and kind. Returns false, with
    nothing changed or reported, for a word the type does not handle. */
bool updateModuleParameter (int type, int16_t raw, int wordIndex, ParameterUpdate& out,
                            ModuleValueRecord& record, const ConverterGlobals& globals) noexcept;
bool updateModuleParameter (int type, int16_t raw, int wordIndex, ParameterUpdate& out,
                            ValueRecordRef record, const ConverterGlobals& globals) noexcept;

/** True when the type has a load-all converter (the others are no-ops). */
bool hasModuleConverter (int type) noexcept;

//==============================================================================
// Helpers that the DSP of some types reads alongside its values.

/** Value id of the Filter's selected ladder mix record (an index 0-7 into filterMixRecord). */
constexpr int kFilterMixRecordId = 17;
/** Value id where a Distortion keeps its "norm factor" position (word 17 / 16256), so that
    an edit of "function" applies the norm rule to it as the load does. (A Distortion is
    always hosted by an Effect module, whose record has room for it.) */
constexpr int kDistortionNormPositionId = 16;
/** The five weights (ladder input and its four stage outputs) of mix record 0-7. */
const float* filterMixRecord (int index) noexcept;

/** The Filter's resonance term for its kind, type, subtype and resonance position;
    its DSP adds it to the resonance modulation. */
float filterResonanceTerm (int kind, int type, int subtype, float resonance) noexcept;

struct ResonancePair { float mFirst; float mSecond; };
/** The DualStereoFilter's two resonances, each scaled by its filter type. */
ResonancePair dualFilterResonances (ValueRecordRef record) noexcept;

} // namespace VELTRUM
