// The MIDI files krm-host reads: every input is a file on disk, read, then
// placed on samples. A refused file reports why; an accepted one gives events
// whose placement is in order and not before the start.
#include "fuzz/FuzzSupport.h"
#include "tools/host/DemoGroove.h"
#include "tools/host/MidiInput.h"

#include <cmath>

using namespace VELTRUM::host;

namespace
{
juce::MemoryBlock fileBytes (const juce::MidiFile& midi)
{
    juce::MemoryOutputStream out;
    midi.writeTo (out, 1);
    return out.getMemoryBlock();
}

void writeSeeds (const juce::File& folder)
{
    krmfuzz::writeSeed (folder, "demo-groove.mid", fileBytes (makeDemoGroove()));

    // An SMPTE time base (25 frames of 40 ticks, written into the header's
    // division word), a tempo change, a note pair and a controller.
    juce::MidiFile file;
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::tempoMetaEvent (400000), 0);
    track.addEvent (juce::MidiMessage::noteOn (10, 60, (juce::uint8) 100), 10);
    track.addEvent (juce::MidiMessage::noteOff (10, 60), 500);
    track.addEvent (juce::MidiMessage::controllerEvent (10, 7, 90), 500);
    file.addTrack (track);
    auto smpte = fileBytes (file);
    smpte[12] = (char) (uint8_t) -25;
    smpte[13] = 40;
    krmfuzz::writeSeed (folder, "smpte.mid", smpte);
}
} // namespace

KRM_FUZZ_SEEDS (writeSeeds)

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static const juce::File file = krmfuzz::scratchFile ("input.mid");
    if (! file.replaceWithData (data, size))
        return 0;

    std::vector<ScoreEvent> events;
    double fileTempo = -1.0;
    juce::String error;
    const bool ok = readMidiFile (file, events, fileTempo, error);
    KRM_FUZZ_CHECK (ok || error.isNotEmpty());
    if (! ok)
        return 0;
    KRM_FUZZ_CHECK (fileTempo >= 0.0 && std::isfinite (fileTempo));

    const double tempo = fileTempo > 0.0 ? fileTempo : 120.0;
    const auto placed = placeOnSamples (events, tempo, 44100.0);
    KRM_FUZZ_CHECK (placed.size() == events.size());
    for (size_t i = 0; i < placed.size(); ++i)
    {
        KRM_FUZZ_CHECK (placed[i].sample >= 0);
        KRM_FUZZ_CHECK (i == 0 || placed[i - 1].sample <= placed[i].sample);
        KRM_FUZZ_CHECK (! placed[i].bytes.empty());
    }
    (void) lastEventBeat (events, tempo);
    return 0;
}
