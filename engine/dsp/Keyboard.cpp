/*
 * Turns the played note into tracking, velocity and gate outputs. setKeyboardTarget stores the
 * note and velocity in the module's state; each processed block then glides the pitch toward that
 * note and maps it through the zones. setKeyboardGate writes the gate outputs directly, and the
 * block process leaves them alone. The tracking and velocity results are kept beside the inputs
 * they were made from, so a new input to that calculation must also join the comparison.
 */
#include "engine/dsp/Keyboard.h"

#include "engine/dsp/DspMath.h"
#include "engine/dsp/ModuleGlue.h"
#include "engine/dsp/VoiceContext.h"
#include "engine/runtime/ModuleRoutines.h"

#include <cmath>
#include <cstring>

namespace VELTRUM
{

KeyboardZone KeyboardZone::fromRecord (uint32_t packed, float slopeA, float slopeB) noexcept
{
    KeyboardZone z;
    // For example 0x033C7F00 unpacks to low 0, high 127, reference 60, with bend and knee both
    // set.
    z.low = (int) (packed & 0xffu);
    z.high = (int) ((packed >> 8) & 0xffu);
    z.reference = (int) ((packed >> 16) & 0xffu);
    z.bend = ((packed >> 24) & 1u) != 0;
    z.knee = ((packed >> 25) & 1u) != 0;
    z.slopeA = slopeA;
    z.slopeB = slopeB;
    return z;
}

float keyboardZoneValue (const KeyboardZone& z, float e) noexcept
{
    const float low = (float) z.low, high = (float) z.high;
    if (! z.knee)
    {
        // Clamping the note first holds the value flat outside the zone: with high 96, reference
        // 60 and slope 1, note 100 gives 36.
        const float clamped = e < low ? low : (e > high ? high : e);
        return (clamped - (float) z.reference) * z.slopeA;
    }
    // Soft knees of +-9 semitones around both ends join the outer slopes.
    const float sB = 2.0f * z.slopeB - 1.0f;
    // Maps a slope of 0..1 to -1..1, so 0.5 is flat. With knees, A shapes the upper side and B the
    // lower, and the reference is not used.
    const float sA = 2.0f * z.slopeA - 1.0f;
    float lower = 0.0f;
    if (e <= low - 9.0f)
        lower = (e - low) * sB;
    else if (e < low + 9.0f)
    {
        // t runs from -1 at low - 9 to 0 at low + 9, so the parabola meets the outer line in both
        // value (-9 sB) and slope, and flattens to 0 inside the zone.
        const float t = (e - low - 9.0f) / 18.0f;
        lower = -9.0f * sB * t * t;
    }
    float upper = 0.0f;
    if (e >= high + 9.0f)
        upper = (e - high) * sA;
    else if (e > high - 9.0f)
    {
        const float t = (high - 9.0f - e) / 18.0f;
        upper = 9.0f * sA * t * t;
    }
    // The sides are summed because the two knees overlap when a zone spans fewer than 18
    // semitones.
    return upper + lower;
}

void KeyboardState::glide (int mode, float g, float sampleMs, float sampleRate) noexcept
{
    switch (mode)
    {
        case kGlideSmooth:
            if (g != mShareTime || sampleRate != mShareRate)
            {
                // At 44.1 kHz, g = 1 closes a quarter of the gap per block.
                mShare = shareAtRate (1.0f / (3.0f * g + 1.0f), sampleRate);
                mShareTime = g;
                mShareRate = sampleRate;
            }
            pitch += (targetNote - pitch) * mShare;
            break;
        case kGlideStepped:
        {
            const float remaining = g - glideElapsed;
            // The gap is measured from the rounded pitch, not from glideValue. Going from 60 to 62
            // with g = 1 and sampleMs = 0.25, glideValue runs 60.5, 60.83, 61.33 and the pitch 61,
            // 61, 62. Once the time is used up the target is taken directly, which also avoids
            // dividing by zero.
            glideValue = remaining > 0.0f ? glideValue + (targetNote - pitch) * sampleMs / remaining : targetNote;
            pitch = std::ceil (glideValue);
            glideElapsed += sampleMs;
            break;
        }
        default:
            pitch = targetNote;
            break;
    }
}

//==============================================================================
// The Keyboard module.
namespace
{
constexpr int kKeyboardZoneWords = 3 * kKeyboardZones;
constexpr int kKeyboardFilledOutputs = kKeyboardZones + 1; // the tracking outputs and the velocity

/** The tracking and velocity values of the last block and everything they were made
    from: the zones' record words, the played pitch, the bend and the velocity. They
    change only with the note, the bend or a zone, so most blocks make them again
    from the same key to the same values; such a block writes the kept values. */
struct KeyboardOutputValues
{
    uint32_t zoneWords[kKeyboardZoneWords] = {};
    uint32_t playingBits = 0, bendBits = 0;
    int velocity = 0;
    // Starts false to force the first calculation; otherwise fresh fields that happened to match
    // the inputs would send out values never computed.
    bool valid = false;
    float values[kKeyboardFilledOutputs] = {};
};

struct KeyboardModule
{
    ModuleHeader header;
    Signal* outputs[10];
    KeyboardState state;
    KeyboardOutputValues made;
};
static_assert (moduleRecordFits<KeyboardModule> (kModuleKeyboard), "a Keyboard fits its pool element");

KeyboardZone zoneOf (ValueRecordRef r, int k) noexcept
{
    // Each zone takes three ids, so zone 2 reads 13, 14 and 15.
    return KeyboardZone::fromRecord (r.bits (kKeyboardZone + 3 * k), r.getFloat (kKeyboardZone + 1 + 3 * k),
                                     r.getFloat (kKeyboardZone + 2 + 3 * k));
}
} // namespace

KRM_MODULE_INIT (Keyboard)
{
    (void) values; (void) voiceIndex; (void) type; (void) globals;
    // Constructed in place, so neither an old pitch nor a kept result marked valid survives from
    // what the memory held before.
    new (&moduleRecord<KeyboardModule> (module).state) KeyboardState();
    new (&moduleRecord<KeyboardModule> (module).made) KeyboardOutputValues();
}

KRM_MODULE_PROCESS (Keyboard)
{
    (void) inputs;
    KeyboardModule& keyboard = moduleRecord<KeyboardModule> (module);
    KeyboardState& state = keyboard.state;
    const ProgramVoiceValues program = programVoiceValues (module);
    const float sampleMs = module.globals != nullptr ? module.globals->mMsPerSample : 1.0f / 44.1f;
    // The glide must advance before state.pitch is read below, or the tracking would lag a block
    // behind.
    state.glide (program.glideMode(), program.glideTime, sampleMs, moduleSampleRate (module));

    const ValueRecordRef r = moduleValues (module);
    // The master transpose is not added here: it moves the voice's pitched sources
    // themselves, which a key-tracking zone would then move a second time.
    const float playing = state.pitch;
    // With a range of 2, a pitchBend of 0.5 gives 2 semitones.
    const float bend = program.bendEnabled() ? (float) program.bendRange() * program.pitchBend * 2.0f : 0.0f;

    KeyboardOutputValues& made = keyboard.made;
    uint32_t words[kKeyboardZoneWords];
    for (int i = 0; i < kKeyboardZoneWords; ++i)
        words[i] = r.bits (kKeyboardZone + i);
    // Comparing bit patterns makes the test exact, and an unchanged NaN still counts as unchanged.
    const uint32_t playingBits = floatBits (playing), bendBits = floatBits (bend);
    if (! made.valid || playingBits != made.playingBits || bendBits != made.bendBits
        || state.velocity != made.velocity || std::memcmp (words, made.zoneWords, sizeof (words)) != 0)
    {
        for (int k = 0; k < kKeyboardZones; ++k)
        {
            const KeyboardZone zone = KeyboardZone::fromRecord (words[3 * k], r.getFloat (kKeyboardZone + 1 + 3 * k),
                                                                r.getFloat (kKeyboardZone + 2 + 3 * k));
            // Dividing by 48 makes 48 semitones 1.0: slope 1, reference 60 and note 72 give 0.25.
            made.values[k] = keyboardZoneValue (zone, playing + (zone.bend ? bend : 0.0f)) / 48.0f;
        }
        made.values[kKeyboardZones] = keyboardVelocityValue (state.velocity);
        std::memcpy (made.zoneWords, words, sizeof (words));
        made.playingBits = playingBits;
        made.bendBits = bendBits;
        made.velocity = state.velocity;
        made.valid = true;
    }
    for (int k = 0; k < kKeyboardZones; ++k)
        fillOutput (module, kKeyboardFirstTracking + k, made.values[k]);
    fillOutput (module, kKeyboardVelocity, made.values[kKeyboardZones]);
}

KRM_MODULE_DESTROY (Keyboard)
{
    fillOutput (module, kKeyboardGate, 0.0f);
    for (int k = 0; k < kKeyboardZones; ++k)
        fillOutput (module, kKeyboardFirstZoneGate + k, 0.0f);
}

void setKeyboardGate (ModuleHeader& keyboard, int note, float value) noexcept
{
    // The main gate is set before the record check, so it works even without a value record.
    fillOutput (keyboard, kKeyboardGate, value);
    if (keyboard.valueRecord == nullptr)
        return;
    const ValueRecordRef r = moduleValues (keyboard);
    // Zones are chosen by the note passed in, not the gliding pitch, and overlapping zones all
    // respond. Closing a gate needs the same note that opened it, since zones without the note are
    // left as they are.
    for (int k = 0; k < kKeyboardZones; ++k)
        if (zoneOf (r, k).contains (note))
            fillOutput (keyboard, kKeyboardFirstZoneGate + k, value);
}

void setKeyboardTarget (ModuleHeader& keyboard, int note, int velocity) noexcept
{
    KeyboardState& state = moduleRecord<KeyboardModule> (keyboard).state;
    state.targetNote = (float) note;
    // Only the stepped glide maintains glideValue, so it is reloaded here to start from the
    // current pitch.
    state.glideValue = state.pitch;
    state.glideElapsed = 0.0f;
    // A negative velocity keeps the previous one.
    if (velocity >= 0)
        state.velocity = velocity;
}

} // namespace VELTRUM
