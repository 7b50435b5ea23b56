#include "tools/host/DemoGroove.h"

#include "platform/FileUtils.h"

namespace VELTRUM
{
namespace host
{
namespace
{
constexpr int ticksPerQuarter = 480;
constexpr int ticksPerStep = ticksPerQuarter / 4;   // sixteenth notes
constexpr int stepsPerBar = 16;
constexpr int bars = 2;
constexpr int channel = 1; // the drums listen on MIDI channel 1
constexpr int firstDrumNote = 60;

// The drums of a kit in their usual order.
enum Drum
{
    kick, snare, closedHat, openHat, highTom, midTom, lowTom, crash,
    clap, rim, ride, cymbal, percA, percB, fxA, fxB
};

struct Hit
{
    int bar, step, drum, velocity;
};

// Two bars: a straight kick-snare backbeat with eighth-note hats, an open hat
// at the end of bar 1, a crash on the downbeat and a tom fill into the repeat.
const Hit groove[] = {
    // bar 1
    { 0, 0, crash, 110 }, { 0, 0, kick, 120 },     { 0, 6, kick, 96 },       { 0, 8, kick, 115 },
    { 0, 11, kick, 90 },  { 0, 4, snare, 118 },    { 0, 12, snare, 120 },    { 0, 15, snare, 42 },
    { 0, 2, closedHat, 70 }, { 0, 4, closedHat, 96 }, { 0, 6, closedHat, 70 }, { 0, 8, closedHat, 100 },
    { 0, 10, closedHat, 72 }, { 0, 12, closedHat, 96 }, { 0, 14, openHat, 92 }, { 0, 10, rim, 50 },
    { 0, 3, percA, 60 },  { 0, 11, percB, 56 },
    // bar 2
    { 1, 0, kick, 120 },  { 1, 6, kick, 96 },      { 1, 8, kick, 115 },      { 1, 10, kick, 100 },
    { 1, 4, snare, 118 }, { 1, 12, snare, 122 },   { 1, 12, clap, 110 },     { 1, 0, closedHat, 100 },
    { 1, 2, closedHat, 70 }, { 1, 4, closedHat, 96 }, { 1, 6, closedHat, 70 }, { 1, 8, ride, 90 },
    { 1, 10, ride, 76 },  { 1, 7, percB, 58 },     { 1, 9, cymbal, 64 },     { 1, 13, highTom, 100 },
    { 1, 14, midTom, 104 }, { 1, 15, lowTom, 110 }, { 1, 15, fxA, 70 },
};
} // namespace

juce::MidiFile makeDemoGroove()
{
    juce::MidiMessageSequence track;
    auto meta = [&track] (juce::MidiMessage m) {
        m.setTimeStamp (0);
        track.addEvent (m);
    };
    meta (juce::MidiMessage::textMetaEvent (3, "Demo Groove"));
    meta (juce::MidiMessage::tempoMetaEvent (500000));   // 120 BPM
    // 4/4, a metronome click every quarter note (24 clocks), 8 32nds a quarter.
    const juce::uint8 timeSignature[] = { 0xff, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08 };
    meta (juce::MidiMessage (timeSignature, (int) sizeof (timeSignature)));

    for (const auto& h : groove)
    {
        const int start = (h.bar * stepsPerBar + h.step) * ticksPerStep;
        const int note = firstDrumNote + h.drum;
        track.addEvent (juce::MidiMessage::noteOn (channel, note, (juce::uint8) h.velocity), start);
        track.addEvent (juce::MidiMessage::noteOff (channel, note), start + ticksPerStep - 20);
    }
    track.sort();
    track.updateMatchedPairs();

    auto end = juce::MidiMessage::endOfTrack();
    end.setTimeStamp (bars * stepsPerBar * ticksPerStep);
    track.addEvent (end);

    juce::MidiFile file;
    file.setTicksPerQuarterNote (ticksPerQuarter);
    file.addTrack (track);
    return file;
}

bool writeDemoGroove (const juce::File& file, juce::String& error)
{
    juce::MemoryOutputStream data;
    if (! makeDemoGroove().writeTo (data, 1))
    {
        error = "Cannot build the demo groove";
        return false;
    }
    return files::writeAtomically (file, data.getData(), data.getDataSize(), error);
}

} // namespace host
} // namespace VELTRUM
