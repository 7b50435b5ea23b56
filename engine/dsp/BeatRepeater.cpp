/*
 * Plays repeated, reversed, strobed, panned or slowed pieces of a captured bar in time with the
 * song position, or crushes the live input, and passes the input through while bypassed. Each
 * sample is first recorded into one of two bar buffers; advanceGrid then turns the song position
 * into one of 64 bar positions and starts the slice scheduled there, which reads the other buffer
 * and is crossfaded with the dry input. Starting a slice also stores its next repeat, so the
 * schedule feeds itself while a size is chosen. Bypass waits until the crossfade has run down. The
 * init must run before the first block, and each block takes tempo, rate, position and settings
 * from the module's globals and value record.
 */
#include "engine/dsp/BeatRepeater.h"

#include "engine/runtime/KernelGlobals.h"
#include "engine/runtime/ModuleRoutines.h"
#include "platform/Platform.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include "tables/DspConstants.h"

namespace VELTRUM
{
namespace
{
constexpr int kBlock = kBlockSamples;
constexpr int kStartResolution = 16;

// Divisions (1/64 bar) of sizes 0-5 per flags value, and the crush levels of
// the crush table.
constexpr int kPlainDivisions[kSlicerSizes] = { 16, 12, 8, 4, 2, 1 };   // flags 0 or pan
constexpr int kStrobeDivisions[kSlicerSizes] = { 16, 12, 8, 8, 4, 2 };  // strobe
constexpr int kMixedDivisions[kSlicerSizes] = { 32, 16, 12, 8, 4, 2 };  // mixed
constexpr int kCrushDivisions[kSlicerSizes] = { 2, 2, 2, 2, 2, 2 };     // crush
constexpr int kCrushLevels[kSlicerSizes] = { 4, 8, 16, 32, 64, 128 };
constexpr int kOtherDivisions[kSlicerSizes] = { 64, 32, 16, 8, 4, 2 };  // any other flags

// Floor keeps the result in 0 to 1 for negative positions too: -0.25 gives 0.75, where a cast to
// int would give -0.25.
double fractionOf (double x) noexcept { return x - std::floor (x); }

// The index 0-3 a phase in [0, 4) has entered since the previous phase, moving
// forward; -1 when it crossed no boundary.
int crossing (double previous, double phase) noexcept
{
    // Going from 0.98 to 1.02 returns 1, and from 3.99 to 0.01 returns 0. A jump over a whole
    // index, such as 0.5 to 2.5, returns -1, and so does the first call from a phase of zero,
    // which is why callers seed an unknown index from the phase itself.
    if (phase >= 1.0 && phase < 2.0 && previous >= 0.0 && previous < 1.0) return 1;
    if (phase >= 2.0 && phase < 3.0 && previous > 1.0 && previous < 2.0) return 2;
    if (phase >= 3.0 && phase < 4.0 && previous > 2.0 && previous < 3.0) return 3;
    if (phase >= 0.0 && phase < 1.0 && previous > 3.0) return 0;
    return -1;
}

void emptySchedule (BeatRepeaterModule& s) noexcept
{
    for (SlicerSlice& slot : s.slots)
        slot = SlicerSlice {};
}

int slotCount (const BeatRepeaterModule& s) noexcept { return s.resolution > 0 ? s.resolution * 4 : 2; }

// Slot of a position (sixteenths of the bar) at the entry's resolution.
int slotIndex (const BeatRepeaterModule& s, int position) noexcept
{
    // Resolution counts grid points a beat, and a beat is 16 positions. At 16, position 37 has
    // slot 37 of 64; at 2 it falls in slot 4 of 8; at 0 there are two slots of half a bar each.
    // The clamp keeps any position inside the table.
    const double r = s.resolution > 0 ? (double) s.resolution : 0.5;
    return std::clamp ((int) (position * r * 0.0625), 0, slotCount (s) - 1);
}

// Every stored slice takes the next turn of the strobe (on, off, ...) and of
// the pan side (1, 0, ...) while their flags are set.
void takeTurns (BeatRepeaterModule& s, SlicerSlice& slice, int flags) noexcept
{
    if ((flags & kSlicerStrobe) != 0)
    {
        // The toggles are reset only at init, not on bypass, so the first slice of a new
        // engagement carries on the alternation where the last one left it.
        s.strobeToggle = ! s.strobeToggle;
        slice.strobe = s.strobeToggle ? 1 : 0;
    }
    if ((flags & kSlicerPan) != 0)
    {
        s.panToggle = s.panToggle == 1 ? 0 : 1;
        slice.panSide = s.panToggle;
    }
}

SlicerSlice buildSlice (BeatRepeaterModule& s, const SlicerSlice& definition, int flags, int position) noexcept
{
    // The flags are copied into the slice, so one already scheduled keeps its reverse, tape and
    // mixed behaviour when the flags change. Each call also uses up a strobe and a pan turn, so it
    // must run once for each slice stored.
    SlicerSlice slice = definition;
    slice.position = position;
    slice.tapeStop = (flags & kSlicerTape) != 0;
    slice.reverse = (flags & kSlicerReverse) != 0;
    slice.mixed = (flags & kSlicerMixed) != 0;
    takeTurns (s, slice, flags);
    return slice;
}

void storeSlice (BeatRepeaterModule& s, const SlicerSlice& slice) noexcept
{
    s.slots[slotIndex (s, slice.position)] = slice;
}

// On the grid of a division, counted from the current slice's position.
bool onGrid (const BeatRepeaterModule& s, int here, int division) noexcept
{
    // -2 is left by resetForBypass and lasts until the first slice starts, so after an engage the
    // first slice may begin at any position instead of waiting for a grid that does not exist yet.
    if (s.previousSize == -2)
        return true;
    const int c = s.current.position;
    if (c < 0 || division <= 0)
        return false;
    // A position before the current slice's belongs to the next bar, so a bar is added first: with
    // the slice at 8, position 4 and division 12, (4 + 64 - 8) % 12 is 0, which is on the grid.
    return (here + (here < c ? kSlicerBarPositions : 0) - c) % division == 0;
}

// The next repeat one division later: the schedule keeps the slice going on
// the grid points of its division (a carry past the bar's end wraps).
void storeNextRepeat (BeatRepeaterModule& s, const SlicerSlice& slice, int division, int flags) noexcept
{
    // A tape stop runs down once and is not repeated.
    if (slice.tapeStop != 0 || division <= 0)
        return;
    const int position = (slice.position + division) % kSlicerBarPositions;
    SlicerSlice& slot = s.slots[slotIndex (s, position)];
    // An occupied slot keeps its slice, and this returns before takeTurns so that a repeat that is
    // not stored does not upset the alternation. A position below zero marks a slot as free.
    if (slot.position >= 0)
        return;
    SlicerSlice next = slice;
    next.position = position;
    takeTurns (s, next, flags);
    slot = next;
}

float readCapture (const BeatRepeaterModule& s, int channel, float position, int barSamples) noexcept
{
    // Reads the buffer that is not the current recording target. Positions outside the bar wrap:
    // with a bar of 88200 samples, -100 reads 88100 and 90000 reads 1800. With no capture memory
    // the limit is 0 and the result is silence without touching a buffer.
    const int buffer = 1 - s.captureIndex;
    int index = (int) position;
    if (index < 0)
        index += barSamples;
    if (index >= barSamples || index < 0)
        index = barSamples > 0 ? ((index % barSamples) + barSamples) % barSamples : 0;
    // A bar longer than the capture reads inside what was captured.
    if (index >= s.captureLimit)
        index = s.captureLimit > 0 ? index % s.captureLimit : 0;
    return s.captureLimit > 0 ? slicerCaptureChannel (s, buffer, channel)[index] : 0.0f;
}

// The read position a forward slice starts from at grid point `here` (bar
// phase q): its origin plus how far the bar has moved on since the slice's
// loop last began on the division's grid, so that each repeat restarts on its
// beat whenever the slicer engaged.
float forwardStart (const SlicerSlice& slice, int here, double q, int barSamples) noexcept
{
    const int origin = (int) ((int64_t) slice.offset * barSamples / 64);
    if (slice.division <= 0)
        return (float) origin;
    const double sixteenth = (double) barSamples / kSlicerBarPositions;
    // The second modulo keeps the result positive when the grid point lies before the origin. With
    // a bar of 88200 samples, offset 16, division 12 and grid point 24, the loop began 8 positions
    // ago, so reading starts at 22050 + 11025 = 33075.
    const int since = ((here - slice.offset) % slice.division + slice.division) % slice.division;
    // The sample that crosses a grid point usually lies a little past it; this adds that distance
    // so the read stays aligned with the bar.
    const double late = std::max (0.0, q * (double) barSamples / 4.0 - here * sixteenth);
    return (float) ((double) origin + since * sixteenth + late);
}
} // namespace

//==============================================================================
SlicerCaptureMemory::SlicerCaptureMemory()
    // From calloc: zero, and address space only until committed.
    : mSamples (static_cast<float*> (std::calloc ((size_t) kSlicerCaptureChannels * (size_t) kSlicerCaptureFrames,
                                                  sizeof (float))))
{
    if (mSamples == nullptr)
        throw std::bad_alloc();
}

// The block comes from calloc, so it has to go back through free and not through delete.
void SlicerCaptureMemory::Free::operator() (float* p) const noexcept { std::free (p); }

void SlicerCaptureMemory::commitFor (float sampleRate) noexcept
{
    // Channels always lie the full fixed length apart, whatever the rate. Only the first part of
    // each, as long as this rate needs, is committed, so a change of rate does not move the
    // channels.
    const auto frames = (size_t) slicerCaptureFramesAt (sampleRate);
    for (int channel = 0; channel < kSlicerCaptureChannels; ++channel)
        platform::commitMemory (mSamples.get() + (size_t) channel * (size_t) kSlicerCaptureFrames, frames * sizeof (float));
}

int slicerCaptureFramesAt (float sampleRate) noexcept
{
    // Written as a negated comparison so that NaN is refused along with zero and negative rates.
    // The minimum below keeps the count within one channel's fixed length.
    if (! (sampleRate > 0.0f))
        return 0;
    return (int) std::min ((double) kSlicerCaptureSeconds * (double) sampleRate, (double) kSlicerCaptureFrames);
}

int slicerCaptureLimit (const BeatRepeaterModule& s, float sampleRate) noexcept
{
    return s.captureMemory != nullptr ? slicerCaptureFramesAt (sampleRate) : 0;
}

//==============================================================================
bool slicerDefinition (int flags, int size, SlicerSlice& definition) noexcept
{
    // A size of -1, the latched value before the first engage, ends here and leaves the definition
    // untouched; callers take false as no size chosen.
    if (size < 0 || size >= kSlicerSizes)
        return false;
    const int* divisions = kOtherDivisions;
    int crush = 0;
    // The flags are matched as a whole value, not bit by bit, so a combination such as strobe with
    // pan takes the default divisions and has no crush. Size 2 is 8 positions with no flags, but
    // 16 with reverse alone.
    switch (flags)
    {
        case 0: case kSlicerPan: divisions = kPlainDivisions; break;
        case kSlicerStrobe: divisions = kStrobeDivisions; break;
        case kSlicerMixed: divisions = kMixedDivisions; break;
        case kSlicerCrush: divisions = kCrushDivisions; crush = kCrushLevels[size]; break;
        default: break;
    }
    definition = SlicerSlice {};
    definition.division = divisions[size];
    definition.crushLevels = crush;
    return true;
}

int slicerBarSamples (float sampleRate, float bpm) noexcept
{
    // A bar is four beats: 44100 Hz at 120 bpm gives 88200 samples. The tempo floor keeps a zero
    // or tiny tempo from dividing by zero or overflowing the int.
    const double tempo = std::max ((double) bpm, (double) kSlicerMinimumTempo);
    return (int) ((double) sampleRate * 60.0 / tempo * 4.0);
}

int slicerCrossfadeSamples (float sampleRate, int flags) noexcept
{
    if ((flags & kSlicerMixed) != 0)
        return (int) (kSlicerMixedCrossfadeSeconds * sampleRate);
    return (int) ((double) sampleRate * kSlicerCrossfadeAt44k / 44100.0);
}

//==============================================================================
KRM_MODULE_INIT (BeatRepeater)
{
    (void) values; (void) voiceIndex; (void) type;
    BeatRepeaterModule& s = asBeatRepeater (module);
    const float rate = globals != nullptr ? globals->mSampleRate : 44100.0f;
    s.current = SlicerSlice {};
    // -1 means that the index is not known yet; the first processed sample fills it from the
    // phase, since no crossing has been seen.
    s.beatIndex = s.quarterIndex = s.sixteenthIndex = -1;
    s.barIndex = 0;
    s.barPhase = s.quarterPhase = s.sixteenthPhase = 0.0;
    s.previousBlockPosition = 0.0;
    s.havePreviousBlock = false;
    s.captureIndex = 0;
    s.captureLength = 0;
    s.captureRate = rate;
    // Must be set before the clearing loop below, which uses it both as the length to clear and as
    // the test that there is a buffer at all.
    s.captureLimit = slicerCaptureLimit (s, rate);
    s.keepRolesAtBar = false;
    for (int buffer = 0; buffer < 2; ++buffer)
        for (int channel = 0; channel < 2 && s.captureLimit > 0; ++channel)
            std::fill_n (slicerCaptureChannel (s, buffer, channel), s.captureLimit, 0.0f);
    s.peak[0] = s.peak[1] = 0.0f;
    s.resolution = kStartResolution;
    emptySchedule (s);
    s.sliceStart = 0.0;
    s.sliceLength = 0;
    s.gain = 0.5f;
    s.speed = 1.0f;
    s.ramp = 0.0f;
    s.lastSize = s.lastDivision = s.lastOffset = s.lastFlags = -1;
    s.previousSize = -1;
    s.latchedSize = s.latchedFlags = -1;
    s.readPosition = -1.0f;
    s.hold[0] = s.hold[1] = false;
    s.rampRestart = true;
    // Starting as if bypassed makes a first block without bypass go through the engage step, which
    // sets the read position.
    s.wasBypassed = true;
    s.engaging = true;
    s.changed = false;
    s.strobeToggle = false;
    s.panToggle = 0;
    s.crossfadeCounter = 0;
    s.crossfadeLength = slicerCrossfadeSamples (rate, 0);
}

//==============================================================================
namespace
{
// One engaged sample: the grid, storing and starting slices. Returns the
// scheduled slice at this position (null when none).
SlicerSlice* advanceGrid (BeatRepeaterModule& s, int beatCrossing, double q, double p, int size, int flags,
                         const SlicerSlice* definitionOrNull, int barSamples) noexcept
{
    const bool haveDefinition = definitionOrNull != nullptr;
    const SlicerSlice definition = haveDefinition ? *definitionOrNull : SlicerSlice {};

    bool gridPoint = false;
    int sixteenthCrossing = -1;
    // Splits the beat into four quarters and each quarter into four again. A bar phase of 2.4
    // gives 1.6 and then 2.4, so the position is 2 x 16 + 1 x 4 + 2 = 38.
    const double quarterPhase = 4.0 * fractionOf (q);
    const double sixteenthPhase = 4.0 * fractionOf (quarterPhase);
    if (beatCrossing < s.resolution)
    {
        const int qc = crossing (s.quarterPhase, quarterPhase);
        if (qc >= 0)
            s.quarterIndex = qc;
        else if (s.quarterIndex < 0)
            s.quarterIndex = (int) quarterPhase;
        if (s.resolution == 2)
            gridPoint = qc == 0 || qc == 2;
        else
            gridPoint = qc >= 0;
        if (s.resolution >= 5)
        {
            sixteenthCrossing = crossing (s.sixteenthPhase, sixteenthPhase);
            if (sixteenthCrossing >= 0)
                s.sixteenthIndex = sixteenthCrossing;
            else if (s.sixteenthIndex < 0)
                s.sixteenthIndex = (int) sixteenthPhase;
            gridPoint = gridPoint || sixteenthCrossing >= 0;
        }
        else
            s.sixteenthIndex = 0;
    }
    else
    {
        s.quarterIndex = 0;
        s.sixteenthIndex = 0;
        gridPoint = beatCrossing >= 0;
    }
    s.quarterPhase = quarterPhase;
    s.sixteenthPhase = sixteenthPhase;

    const int here = s.beatIndex * 16 + s.quarterIndex * 4 + s.sixteenthIndex;

    // Storing slices at a sixteenth crossing while a size is chosen.
    if (haveDefinition && sixteenthCrossing >= 0)
    {
        // The last size and flags are updated only when a slice starts, so a change stays pending
        // here until it has found a grid point.
        const bool sizeOrFlagsChanged = size != s.lastSize || flags != s.lastFlags;
        bool stored = false;
        SlicerSlice slice {};
        if (sizeOrFlagsChanged && onGrid (s, here, definition.division))
        {
            // On the new division's grid the old schedule is dropped, so that no repeats of the
            // old size sound between the new ones.
            emptySchedule (s);
            slice = buildSlice (s, definition, flags, here);
            storeSlice (s, slice);
            stored = true;
        }
        else if (sizeOrFlagsChanged)
        {
            SlicerSlice previous;
            // Otherwise the change may come in on the old division's grid, replacing only this
            // slot. With the current slice at 0, division 8 and a new division of 12, position 8
            // is off the new grid but on the old one, so the new slice starts there.
            if (slicerDefinition (s.lastFlags, s.lastSize, previous) && onGrid (s, here, previous.division))
            {
                slice = buildSlice (s, definition, flags, here);
                storeSlice (s, slice);
                stored = true;
            }
        }
        if (stored && s.current.tapeStop == 0)
            storeNextRepeat (s, slice, definition.division, flags);
    }

    SlicerSlice* scheduled = &s.slots[slotIndex (s, std::clamp (here, 0, kSlicerBarPositions - 1))];
    if (scheduled->position < 0)
        scheduled = nullptr;

    // Starting a slice at a grid point.
    if (gridPoint && scheduled != nullptr)
    {
        SlicerSlice& slice = *scheduled;
        s.sliceStart = p;
        const bool restarts = s.changed || slice.division != s.lastDivision;
        // Only the first slice after a bypass picks its source: a tape stop takes its own
        // position, others the start of the beat, so position 37 reads from 32. Later slices keep
        // that offset and go on repeating the same material.
        slice.offset = ! s.changed ? s.lastOffset
                       : slice.tapeStop != 0 ? slice.position
                                             : (slice.position / 16) * 16;
        s.lastOffset = slice.offset;
        if (restarts)
        {
            s.speed = 1.0f;
            s.rampRestart = true;
            s.ramp = 0.0f;
        }
        s.changed = false;
        // Copied before the slot can be freed below, because a one-shot slice plays on from this
        // copy after its slot is empty.
        s.current = slice;
        s.sliceLength = slicerSliceSamples (slice.division, barSamples, slice.tapeStop != 0);
        // A forward slice takes its place in the bar: at every start when it
        // plays at full speed, only when its speed restarts otherwise.
        const bool fullSpeed = slice.strobe == 0 && slice.mixed == 0;
        // A reversed slice starts at the far end of its span and reads down towards the origin.
        if (slice.reverse != 0)
            s.readPosition = (float) ((int64_t) slice.offset * barSamples / 64 + s.sliceLength);
        else if (slice.tapeStop == 0 && (restarts || fullSpeed))
            s.readPosition = forwardStart (slice, here, q, barSamples);
        if (slice.strobe != 0 && slice.division < 8)
            s.ramp = 0.0f;
        s.lastDivision = slice.division;
        s.lastFlags = flags;
        s.previousSize = s.lastSize;
        s.lastSize = size;
        // This keeps the repeats going: each start stores the following one, and without a chosen
        // size the chain ends.
        if (haveDefinition)
            storeNextRepeat (s, slice, slice.division, flags);
        if (slice.division != kSlicerBarPositions && slice.tapeStop == 0)
        {
            // The slot is freed so the slice does not sound again a bar later on its own account.
            // A whole-bar slice stays, because its next repeat falls in this same slot, which
            // storeNextRepeat finds occupied.
            slice.position = -1; // one-shot
            scheduled = nullptr;
        }
    }
    return scheduled;
}

void resetForBypass (BeatRepeaterModule& s) noexcept
{
    s.speed = 1.0f;
    s.ramp = 1.0f;
    s.rampRestart = true;
    s.lastFlags = s.lastSize = s.lastDivision = -1;
    s.resolution = kStartResolution;
    emptySchedule (s);
    s.current = SlicerSlice {};
    s.previousSize = -2;
    s.beatIndex = s.quarterIndex = s.sixteenthIndex = -1;
    s.crossfadeCounter = 0;
}
} // namespace

void processBeatRepeater (BeatRepeaterModule& s, const float* inLeft, const float* inRight, float* outLeft,
                          float* outRight) noexcept
{
    const KernelGlobals& g = *s.header.globals;
    ValueRecordRef values = moduleValues (s.header);
    const int sizeValue = values.getInt (kBeatRepeaterSizeValue);
    const int flagsValue = values.getInt (kBeatRepeaterEffectValue);
    const bool bypassValue = values.getInt (kBeatRepeaterBypassValue) != 0;

    // Block set-up.
    const double bpm = std::max ((double) g.mTempo, (double) kSlicerMinimumTempo);
    const int barSamples = slicerBarSamples (g.mSampleRate, g.mTempo);
    // One sample's share of a beat. A 32-sample block at 44.1 kHz and 120 bpm gives 1/22050 beat a
    // sample.
    const double beatsPerSample = (double) g.mBlockDuration / (60.0 / bpm * kBlock);
    const double P0 = g.mNominalPosition;
    // The same position twice in a row means that the song is not moving; the block then passes
    // dry, and neither the capture nor the grid advances.
    const bool transportStands = s.havePreviousBlock && P0 == s.previousBlockPosition;
    s.previousBlockPosition = P0;
    s.havePreviousBlock = true;
    s.gain = 1.0f;

    bool bypassed = false;
    // Bypass takes hold only when the crossfade counter has run down. Until then the slicer plays
    // on with the size and flags latched below, so changing them during the fade-out has no
    // effect.
    if (bypassValue && s.crossfadeCounter < 1)
    {
        resetForBypass (s);
        bypassed = true;
    }
    else if (! bypassValue)
    {
        s.latchedSize = sizeValue;
        s.latchedFlags = flagsValue;
    }
    const int size = s.latchedSize;
    const int flags = s.latchedFlags;
    SlicerSlice definition;
    const SlicerSlice* definitionOrNull = slicerDefinition (flags, size, definition) ? &definition : nullptr;

    // The capture follows the rate: a new rate starts the bar's recording over.
    if (g.mSampleRate != s.captureRate)
    {
        s.captureRate = g.mSampleRate;
        s.captureLimit = slicerCaptureLimit (s, g.mSampleRate);
        s.captureLength = 0;
        s.peak[0] = s.peak[1] = 0.0f;
        s.keepRolesAtBar = false;
    }

    const int crossfadeLength = slicerCrossfadeSamples (g.mSampleRate, flags);
    if ((flags & kSlicerMixed) == 0 && s.crossfadeCounter > crossfadeLength)
        s.crossfadeCounter = (int) ((double) s.crossfadeCounter / g.mSampleRate * 1000.0);
    s.crossfadeLength = crossfadeLength;

    if (bypassed)
        s.changed = true;
    if (s.wasBypassed && ! bypassed)
    {
        // Until the next bar start both buffers go on being written, so the buffer being read also
        // receives the rest of the bar in progress.
        s.engaging = true;
        s.readPosition = (float) s.captureLength;
    }
    else if (! s.wasBypassed && bypassed)
    {
        // The bar recorded while engaged becomes the one read after the next
        // engage. The two buffers swap roles instead of copying it (megabytes):
        // the recording goes on in the frozen buffer, which takes the peak so
        // far, and the next bar start keeps the roles, since the other buffer
        // then holds the whole bar.
        s.captureIndex = 1 - s.captureIndex;
        s.peak[s.captureIndex] = s.peak[1 - s.captureIndex];
        s.keepRolesAtBar = true;
    }
    s.wasBypassed = bypassed;

    for (int i = 0; i < kBlock; ++i)
    {
        // Both inputs are read before either output is written, so the output buffers may be the
        // input buffers.
        const float inL = inLeft[i], inR = inRight[i];
        const double p = P0 + i * beatsPerSample;
        // The double modulo keeps the beat in 0 to 3 before the song's zero: a position of -0.25
        // gives beat 3 and a bar phase of 3.75.
        const double q = fractionOf (p) + (double) (((int64_t) std::floor (p) % 4 + 4) % 4);
        const int beatCrossing = crossing (s.barPhase, q);

        if (s.hold[0] || s.hold[1] || transportStands)
        {
            outLeft[i] = inL;
            if (outRight != nullptr)
                outRight[i] = inR;
            continue;
        }
        s.barPhase = q;
        if (beatCrossing >= 0)
            s.beatIndex = beatCrossing;
        else if (s.beatIndex < 0)
            s.beatIndex = (int) q;

        // Bar start.
        if (beatCrossing == 0)
        {
            if (bypassed)
            {
                if (s.keepRolesAtBar)
                    s.peak[1 - s.captureIndex] = std::max (s.peak[0], s.peak[1]);
                else
                    s.captureIndex = 1 - s.captureIndex;
                // Recording restarts with the bar, so an index into the buffer is also a place in
                // the bar. After the swap the other buffer holds the bar just completed, together
                // with its peak.
                s.captureLength = 0;
                s.peak[s.captureIndex] = 0.0f;
            }
            else if (s.engaging)
                s.engaging = false;
            s.keepRolesAtBar = false;
            s.barIndex = 0; // one bar entry
        }

        // Capture.
        if (s.captureLength < s.captureLimit)
        {
            // While engaged the bar start does not reset the length, so the recording wraps here
            // instead.
            if (s.captureLength >= barSamples)
                s.captureLength = 0;
            const int at = s.captureLength;
            slicerCaptureChannel (s, s.captureIndex, 0)[at] = inL;
            slicerCaptureChannel (s, s.captureIndex, 1)[at] = inR;
            if (bypassed || s.engaging)
            {
                // While bypassed, the new bar also overwrites the finished one in the buffer to be
                // read. An engage in mid-bar therefore finds the current bar up to now and the
                // previous bar after it.
                slicerCaptureChannel (s, 1 - s.captureIndex, 0)[at] = inL;
                slicerCaptureChannel (s, 1 - s.captureIndex, 1)[at] = inR;
            }
            ++s.captureLength;
            s.peak[s.captureIndex] = std::max (s.peak[s.captureIndex], std::max (std::fabs (inL), std::fabs (inR)));
        }

        if (bypassed)
        {
            outLeft[i] = inL;
            if (outRight != nullptr)
                outRight[i] = inR;
            s.readPosition = (float) s.captureLength;
            continue;
        }

        const SlicerSlice* scheduled = advanceGrid (s, beatCrossing, q, p, size, flags, definitionOrNull, barSamples);
        const SlicerSlice* playing = scheduled;
        if (playing == nullptr && s.current.position >= 0)
        {
            // Beats times 16 gives bar positions, the unit of the division: 0.25 beat is 4. A
            // one-shot slice plays for its division and then gives way to the dry input, while a
            // tape stop goes on.
            const int elapsed = (int) ((p - s.sliceStart) * 16.0);
            if (elapsed < s.current.division || s.current.tapeStop != 0)
                playing = &s.current;
        }

        float wetL = inL, wetR = inR;
        if (playing != nullptr)
        {
            const SlicerSlice& slice = *playing;
            const bool tape = slice.tapeStop != 0;
            const int span = slicerSliceSamples (slice.division, barSamples, tape);
            const int origin = (int) ((int64_t) slice.offset * barSamples / 64);
            // A tape stop measures its progress by how far the speed has fallen, since its read
            // position slows down and no longer tells the time elapsed.
            const float distance = tape ? (1.0f - s.speed) * (float) span : s.readPosition - (float) origin;
            float edge = 1.0f;
            if (span - (int) distance < kSlicerEdgeFadeSamples)
                edge = ((float) span - distance) / kSlicerEdgeFadeSamples;
            else if (distance < kSlicerEdgeFadeSamples)
                edge = distance / kSlicerEdgeFadeSamples;
            // The short fade at both ends softens the jump when the loop restarts. A distance
            // outside the span is held to a gain of 0.
            edge = std::clamp (edge, 0.0f, 1.0f);

            const float bufL = readCapture (s, 0, s.readPosition, barSamples);
            const float bufR = readCapture (s, 1, s.readPosition, barSamples);

            if (slice.strobe == 0)
            {
                float dry = 0.0f;
                if (slice.mixed != 0)
                {
                    dry = 0.7f;
                    s.gain = slice.division < 2 ? 0.3f : (slice.division < 4 ? 0.4f : 0.5f);
                }
                else if (! tape && slice.division < 4 && slice.panSide < 0)
                    s.gain = slice.reverse != 0 ? 0.7f : (slice.division < 2 ? 0.4f : 0.7f);
                else if (slice.reverse != 0)
                    s.gain = 0.7f;

                if (slice.crushLevels == 0)
                {
                    wetL = edge * bufL * s.gain + dry * inL;
                    wetR = edge * bufR * s.gain + dry * inR;
                }
                else
                {
                    const int n = slice.crushLevels;
                    const float k = n < 8 ? 0.8f : (n == 8 ? 0.9f : 1.0f);
                    // Crushes the live input, in steps scaled to the peak of the captured bar.
                    // With 4 levels, a peak of 0.5 and an input of 0.3, 2.4 is cut to 2 and the
                    // output is 2 x 0.5 x 0.8 / 4 = 0.2. The silence test below keeps the peak
                    // from dividing by nearly zero.
                    const float m = std::min (s.peak[1 - s.captureIndex], 1.0f);
                    if (m < kSlicerSilentPeak)
                        wetL = wetR = 0.0f; // the reference bar was silence
                    else
                    {
                        wetL = std::trunc (inL / m * (float) n) * m * k / (float) n;
                        wetR = std::trunc (inR / m * (float) n) * m * k / (float) n;
                    }
                }
            }
            else if (size < 3)
            {
                s.gain = 0.5f;
                // For the three larger sizes a strobe turn is a quiet copy of the capture, with
                // the dry input let in only at the slice's edges; smaller sizes are muted instead.
                wetL = bufL * 0.25f + (1.0f - edge) * inL;
                wetR = bufR * 0.25f + (1.0f - edge) * inR;
            }
            else
            {
                s.gain = 0.8f;
                wetL = wetR = 0.0f;
            }

            // Advance the read position inside the slice.
            if (slice.reverse == 0)
            {
                s.readPosition += s.speed;
                if (s.readPosition >= (float) (origin + span))
                    s.readPosition = tape ? 0.0f : (float) origin;
            }
            else
            {
                s.readPosition -= s.speed;
                if (s.readPosition < (float) (origin - span))
                    s.readPosition = (float) origin;
            }

            if (slice.panSide == 0)
            {
                // The fold into the left comes first, while the right is still at full level. The
                // right then drops to an eighth in coarse steps: 0.5 becomes 8 / 128 = 0.0625.
                wetL += wetR * 0.25f;
                wetR = std::trunc (wetR * 16.0f) / 128.0f;
            }
            else if (slice.panSide == 1)
            {
                wetR += wetL * 0.25f;
                wetL = std::trunc (wetL * 16.0f) / 128.0f;
            }

            if (tape)
                s.speed = std::max (0.0f, s.speed - 0.9f / (float) std::max (1, span));
            else if (slice.strobe == 0)
                s.speed = slice.mixed != 0 ? 0.5f : 1.0f;
            else if (slice.mixed != 0 || size < 3)
                s.speed = 0.5f;
            else if ((flags & kSlicerStrobe) != 0)
                s.ramp = s.speed = 1.0f;
            else if (slice.division < 8)
            {
                // From 0 the ramp takes about 5000 samples to reach full speed, some 113 ms at
                // 44.1 kHz.
                if (s.ramp <= 1.0f)
                    s.ramp += 0.0002f;
                s.speed = s.ramp;
            }
            else
            {
                if (s.rampRestart)
                {
                    s.ramp = 500.0f;
                    s.rampRestart = false;
                }
                if (s.ramp > 1.0f)
                    s.ramp -= 0.01f;
                s.speed = s.ramp;
            }

            // A stopped tape would go on repeating one captured sample as a constant offset, so it
            // is muted. The exact comparison works because the speed is held at 0 by a maximum.
            if (s.speed == 0.0f)
                wetL = wetR = 0.0f;
        }

        // Crossfade with the dry signal.
        const int old = s.crossfadeCounter;
        // The counter climbs while engaged and falls while bypass is asked for. It can pass below
        // zero before the block ends, which the clamp on the mix hides until the next block resets
        // it.
        if (! bypassValue)
            s.crossfadeCounter = std::min (s.crossfadeCounter + 1, s.crossfadeLength);
        else
            s.crossfadeCounter = s.crossfadeCounter - 1;
        // Uses the counter from before this sample's step, so the first engaged sample is entirely
        // dry and the wet signal enters without a jump.
        const float x = std::clamp ((float) old / (float) std::max (1, s.crossfadeLength), 0.0f, 1.0f);
        outLeft[i] = (1.0f - x) * inL + x * wetL;
        if (outRight != nullptr)
            outRight[i] = (1.0f - x) * inR + x * wetR;
    }
}

} // namespace VELTRUM
