#include "midi/KRMMidiPatternFiles.h"

#include "midi/KRMDrumNoteMaps.h"
#include "midi/KRMMidiFileReader.h"
#include "platform/FileUtils.h"
#include "presets/VeltrumFindFolder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace VELTRUM
{
namespace patternfiles
{
namespace
{
using L = PatternStoreLayout;

// The sequencer-specific event that carries an exported pattern's shape:
// FF 7F 06 'K' 'R' 'M' 'P' timebase length.
constexpr uint8_t kShapeTag[] = { 'K', 'R', 'M', 'P' };
constexpr int kShapeBytes = 6;

// Longer tracks give the same pattern (64 steps at the finest timebase); the
// bound keeps the bar arithmetic inside its integers.
constexpr double kLongestQuarters = 1.0e6;
// Denominator exponents of a time signature that make sense (1/1 to 1/64).
constexpr int kLargestDenominatorExponent = 6;

bool readShape (const juce::MidiMessage& m, int& timebase, int& length)
{
    if (! m.isMetaEvent() || m.getMetaEventType() != 0x7f || m.getMetaEventLength() != kShapeBytes)
        return false;
    const auto* d = m.getMetaEventData();
    if (! std::equal (std::begin (kShapeTag), std::end (kShapeTag), d))
        return false;
    if (d[4] >= L::kTimebases || d[5] < 1 || d[5] > L::kSteps)
        return false;
    timebase = d[4];
    length = d[5];
    return true;
}

// A time signature with a numerator of at least 1 and a denominator of 1-64;
// any other is treated as absent.
bool readTimeSignature (const juce::MidiMessage& m, int& numerator, int& denominator)
{
    if (! m.isMetaEvent() || m.getMetaEventType() != 0x58 || m.getMetaEventLength() < 2)
        return false;
    const auto* d = m.getMetaEventData();
    if (d[0] < 1 || d[1] > kLargestDenominatorExponent)
        return false;
    numerator = d[0];
    denominator = 1 << d[1];
    return true;
}

// The shortest spacing, in whole quarters, between notes of one drum: each
// note (up to 16 distinct ones, in the fallback order of the drums) keeps
// its last three times as whole quarters, and every fourth note compares
// the oldest two. -1 when no note played four times.
double closestRepeat (const juce::MidiMessageSequence& track, int ticksPerQuarter)
{
    struct Slot
    {
        int note = drummaps::kFree;
        int count = 0;
        double times[3] {};
    };
    Slot slots[drummaps::kDrums];
    int noteOfSlot[drummaps::kDrums];
    std::fill (std::begin (noteOfSlot), std::end (noteOfSlot), drummaps::kFree);
    double closest = -1.0;

    for (const auto* holder : track)
    {
        const auto& m = holder->message;
        if (! m.isNoteOn())
            continue;
        int s = (int) (std::find (std::begin (noteOfSlot), std::end (noteOfSlot), m.getNoteNumber()) - std::begin (noteOfSlot));
        if (s == drummaps::kDrums)
        {
            s = drummaps::firstFreeDrum (noteOfSlot);
            if (s < 0)
                continue;
            noteOfSlot[s] = m.getNoteNumber();
        }
        auto& slot = slots[s];
        const double whole = std::floor (m.getTimeStamp() / ticksPerQuarter);
        if (slot.count < 3)
        {
            slot.times[slot.count++] = whole;
            continue;
        }
        const double candidate = slot.times[1] - slot.times[0];
        if (closest < 0.0 || candidate < closest)
            closest = candidate;
        slot.times[0] = slot.times[1];
        slot.times[1] = slot.times[2];
        slot.times[2] = whole;
    }
    return closest;
}

struct Shape
{
    int timebase = 0;
    int length = 0;
};

// The pattern's shape from the time signature and the track's length.
Shape shapeFromSignature (int numerator, int denominator, double endQuarters, double closest, MidiImportInfo& info)
{
    const auto units = (int64_t) (endQuarters * denominator / 4.0);
    int64_t lengthInSignature = units;
    if (lengthInSignature % numerator != 0)
        lengthInSignature += numerator - lengthInSignature % numerator;
    lengthInSignature = std::max<int64_t> (lengthInSignature, numerator);
    info.numerator = numerator;
    info.denominator = denominator;
    info.bars = (int) std::min<int64_t> (lengthInSignature / numerator, INT32_MAX);
    const double quarters = (double) lengthInSignature / (denominator / 4.0);

    const bool repeats = closest >= 0.0;
    Shape shape;
    shape.timebase = 5;
    if (quarters > 16.0 || (repeats && closest < 0.5))
    {
        shape.timebase = 7;
        if (quarters > 32.0 || (repeats && closest < 0.25))
            shape.timebase = 9;
        if (quarters > 64.0 || (repeats && closest < 2.0 / L::stepsPerBeat (shape.timebase)))
            shape.timebase = 9;
    }
    const double steps = std::floor (quarters + 0.5) * L::stepsPerBeat (shape.timebase);
    shape.length = (int) std::clamp (steps, 1.0, (double) L::kSteps);
    return shape;
}

void applyShape (KRMPatternBlock& block, const Shape& shape)
{
    block.setTimebase (shape.timebase);
    block.setLength (shape.length);
}
} // namespace

bool importMidiIntoPattern (KRMPatternBlock& block, const juce::MidiFile& midi, int model, MidiImportInfo& info,
                            juce::String& reason)
{
    info = {};
    const int ticksPerQuarter = midifiles::ticksPerQuarter (midi);
    if (ticksPerQuarter <= 0)
    {
        reason = "The MIDI file counts time in SMPTE frames, not in quarter notes";
        return false;
    }

    block.reset();
    const juce::MidiMessageSequence* track = nullptr;
    for (int t = 0; t < midi.getNumTracks() && track == nullptr; ++t)
        if (midi.getTrack (t)->getEndTime() > 0.0)
            track = midi.getTrack (t);
    if (track == nullptr)
        return true; // nothing lasts beyond its first tick: the pattern stays empty

    const double endQuarters = std::min (track->getEndTime() / ticksPerQuarter, kLongestQuarters);
    const double closest = closestRepeat (*track, ticksPerQuarter);

    // A shape this exporter wrote wins over the one the signature gives.
    Shape shape;
    bool shapeGiven = false;
    for (const auto* holder : *track)
        if (readShape (holder->message, shape.timebase, shape.length))
        {
            shapeGiven = true;
            applyShape (block, shape);
            break;
        }

    int noteOfDrum[drummaps::kDrums];
    std::fill (std::begin (noteOfDrum), std::end (noteOfDrum), drummaps::kFree);
    bool signatureSeen = false;
    for (const auto* holder : *track)
    {
        const auto& m = holder->message;
        int numerator = 0, denominator = 0;
        if (! signatureSeen && readTimeSignature (m, numerator, denominator))
        {
            signatureSeen = true;
            const auto fromSignature = shapeFromSignature (numerator, denominator, endQuarters, closest, info);
            if (! shapeGiven)
            {
                shape = fromSignature;
                applyShape (block, shape);
            }
            continue;
        }
        if (! m.isNoteOn())
            continue;
        if (! signatureSeen && ! shapeGiven)
        {
            shape = { 5, L::kSteps };
            applyShape (block, shape);
        }

        const int drum = drummaps::noteToDrum (m.getNoteNumber(), noteOfDrum, model);
        if (drum < 0)
            continue;
        if (noteOfDrum[drum] == drummaps::kFree)
            noteOfDrum[drum] = m.getNoteNumber();

        const double x = L::stepsPerBeat (shape.timebase) * (m.getTimeStamp() / ticksPerQuarter);
        if (! (x + 0.5 < (double) shape.length))
            continue;
        const int step = (int) (x + 0.5);
        // The distance from the step before, as 255ths of a step less 128;
        // taken modulo 256 it is 128 plus the distance from the nearest step.
        const auto position = (uint8_t) (int) ((x - std::floor (x)) * 255.0 - 128.0);
        block.setNote (drum, step, m.getVelocity(), position);
    }
    return true;
}

bool readMidiFileIntoPattern (KRMPatternBlock& block, const juce::File& file, int model, MidiImportInfo& info,
                              juce::String& reason)
{
    info = {};
    juce::MidiFile midi;
    if (! midifiles::readMidiFile (file, midi, reason))
        return false;
    return importMidiIntoPattern (block, midi, model, info, reason);
}

juce::MidiFile patternToMidiFile (const KRMPatternBlock& block)
{
    const int length = std::clamp (block.length(), 1, (int) L::kSteps);
    const double stepTicks = kTicksPerQuarter / block.stepsPerQuarter();
    const double nearestTicks = std::ceil (stepTicks / 2.0) - 1.0;

    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::timeSignatureMetaEvent (4, 4), 0.0);
    const uint8_t shape[] = { 0xff, 0x7f, (uint8_t) kShapeBytes, kShapeTag[0], kShapeTag[1], kShapeTag[2], kShapeTag[3],
                              (uint8_t) std::clamp (block.timebase(), 0, L::kTimebases - 1), (uint8_t) length };
    track.addEvent (juce::MidiMessage (shape, (int) sizeof (shape)), 0.0);

    double last = length * stepTicks;
    for (int drum = 0; drum < L::kTracks; ++drum)
        for (int step = 0; step < length; ++step)
        {
            const int velocity = std::min (block.velocity (drum, step), 127);
            if (velocity == 0)
                continue;
            // Whole ticks, less than half a step from the step, so that the
            // note is nearer its own step than any other when the file is
            // read back; a note early on the first step cannot lie before
            // the file's start.
            const double offset = std::clamp (std::trunc ((block.position (drum, step) - 128) / 255.0 * stepTicks),
                                              -nearestTicks, nearestTicks);
            const double on = std::max (0.0, step * stepTicks + offset);
            const int note = kFirstDrumNote + drum;
            track.addEvent (juce::MidiMessage::noteOn (kDrumChannel, note, (juce::uint8) velocity), on);
            track.addEvent (juce::MidiMessage::noteOff (kDrumChannel, note, (juce::uint8) 0), on + stepTicks);
            last = std::max (last, on + stepTicks);
        }
    // The track lasts the whole pattern, so that a loop of it keeps its length.
    track.addEvent (juce::MidiMessage::endOfTrack(), last);
    track.sort();

    juce::MidiFile file;
    file.setTicksPerQuarterNote (kTicksPerQuarter);
    file.addTrack (track);
    return file;
}

juce::String writePatternToMidiFile (const KRMPatternBlock& block, const juce::String& path, juce::String& reason)
{
    auto target = path.isEmpty() ? VeltrumFindFolder::getInstance()->getTempFolder().getChildFile ("KRMExport.mid")
                                 : juce::File::getCurrentWorkingDirectory().getChildFile (path);
    if (! target.hasFileExtension ("mid"))
        target = target.getSiblingFile (target.getFileName() + ".mid");

    juce::MemoryOutputStream out;
    if (! patternToMidiFile (block).writeTo (out, 1))
    {
        reason = "The pattern could not be written as a MIDI file";
        return {};
    }
    if (! files::writeAtomically (target, out.getData(), out.getDataSize(), reason))
        return {};
    return target.getFullPathName();
}

} // namespace patternfiles
} // namespace VELTRUM
