// The MIDI files krm-host reads and the pattern importer takes: every input
// is a file on disk, read, then placed on samples, and imported into a
// pattern with one of the three drum-note maps. A refused file reports why
// (and an import leaves the pattern as it was); an accepted one gives events
// whose placement is in order and not before the start, and a pattern within
// its limits that nothing else of the store shares, whose exported file
// imports again with the same shape and notes on the same drums.
#include "fuzz/FuzzSupport.h"
#include "midi/KRMDrumNoteMaps.h"
#include "midi/KRMMidiPatternFiles.h"
#include "tools/host/DemoGroove.h"
#include "tools/host/MidiInput.h"

#include <cmath>

using namespace VELTRUM;
using namespace VELTRUM::host;
using L = PatternStoreLayout;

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

namespace
{
// The target pattern and the patterns around it: a note the import must not
// reach, and the target's own, which a refused file must keep.
constexpr int kBank = 1, kPattern = 7;

void markNeighbours (KRMPatternRecallInfoReader& store)
{
    KRMPatternBlock (store, kBank, kPattern - 1).setNote (15, 63, 11, 128);
    KRMPatternBlock (store, kBank, kPattern + 1).setNote (0, 0, 12, 128);
}

bool neighboursKept (const KRMPatternRecallInfoReader& store)
{
    auto& s = const_cast<KRMPatternRecallInfoReader&> (store);
    return KRMPatternBlock (s, kBank, kPattern - 1).velocity (15, 63) == 11 && KRMPatternBlock (s, kBank, kPattern + 1).velocity (0, 0) == 12;
}

void checkImport (const juce::File& file, const uint8_t* data, size_t size)
{
    static auto* store = [] {
        auto* s = new KRMPatternRecallInfoReader();
        markNeighbours (*s);
        return s;
    }();
    KRMPatternBlock block (*store, kBank, kPattern);
    block.reset();
    block.setNote (3, 5, 77, 128);
    const int model = size > 0 ? data[size - 1] % drummaps::kModels : 0;

    MidiImportInfo info;
    juce::String reason;
    const bool imported = patternfiles::readMidiFileIntoPattern (block, file, model, info, reason);
    KRM_FUZZ_CHECK (neighboursKept (*store));
    if (! imported)
    {
        KRM_FUZZ_CHECK (reason.isNotEmpty());
        KRM_FUZZ_CHECK (block.velocity (3, 5) == 77 && block.timebase() == L::kDefaultTimebase);
        return;
    }
    KRM_FUZZ_CHECK (block.timebase() >= 0 && block.timebase() < L::kTimebases);
    KRM_FUZZ_CHECK (block.length() >= 1 && block.length() <= L::kSteps);
    KRM_FUZZ_CHECK (info.numerator >= 0 && info.bars >= 0);
    KRM_FUZZ_CHECK (info.numerator == 0 || (info.denominator >= 1 && info.denominator <= 64));
    uint8_t velocities[L::kTracks][L::kSteps] {};
    for (int d = 0; d < L::kTracks; ++d)
        for (int s = 0; s < L::kSteps; ++s)
        {
            velocities[d][s] = (uint8_t) block.velocity (d, s);
            KRM_FUZZ_CHECK (velocities[d][s] == 0 || (s < block.length() && velocities[d][s] <= 127));
        }

    // Written back, it imports again with its shape and every note on its
    // drum and step.
    juce::MemoryOutputStream out;
    KRM_FUZZ_CHECK (patternfiles::patternToMidiFile (block).writeTo (out, 1));
    juce::MidiFile written;
    juce::MemoryInputStream in (out.getData(), out.getDataSize(), false);
    KRM_FUZZ_CHECK (written.readFrom (in));
    KRMPatternBlock copy (*store, kBank, kPattern);
    const int timebase = block.timebase(), length = block.length();
    KRM_FUZZ_CHECK (patternfiles::importMidiIntoPattern (copy, written, drummaps::kKelvo, info, reason));
    KRM_FUZZ_CHECK (copy.timebase() == timebase && copy.length() == length);
    for (int d = 0; d < L::kTracks; ++d)
        for (int s = 0; s < L::kSteps; ++s)
            KRM_FUZZ_CHECK (copy.velocity (d, s) == velocities[d][s]);
    KRM_FUZZ_CHECK (neighboursKept (*store));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static const juce::File file = krmfuzz::scratchFile ("input.mid");
    if (! file.replaceWithData (data, size))
        return 0;
    checkImport (file, data, size);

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
