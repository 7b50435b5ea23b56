// The MIDI mapping file "midi.prefs": any bytes on disk either load as a whole
// mapping (numbers in range) or are refused, kept beside and leave the
// manager's mapping as it was; a loaded mapping written back reads again to
// the same document.
#include "fuzz/FuzzSupport.h"
#include "midi/VeltrumMidiManager.h"

using namespace VELTRUM;

namespace
{
void writeSeeds (const juce::File& folder)
{
    VeltrumMidiManager m;
    m.setMidiChannel (10);
    m.assignController (74, 191);
    m.assignController (7, 39);
    m.assignController (7, 40);
    m.assignController (127, 3212);
    m.assignNote (36, 2424);
    m.assignNote (36, 2424 + 9);
    m.assignNote (0, 2424 + 15);
    krmfuzz::writeSeed (folder, "midi.prefs", m.mappingDocument().toRawUTF8(), m.mappingDocument().getNumBytesAsUTF8());
    VeltrumMidiManager defaults;
    defaults.loadDefaultMapping();
    krmfuzz::writeSeed (folder, "default.prefs", defaults.mappingDocument().toRawUTF8(),
                        defaults.mappingDocument().getNumBytesAsUTF8());
}
} // namespace

KRM_FUZZ_SEEDS (writeSeeds)

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static const juce::File file = krmfuzz::scratchFile ("midi.prefs");
    static const juce::File damaged = krmfuzz::scratchFile ("midi.prefs.damaged");
    damaged.deleteFile();
    // The framework deletes the file for no bytes: an empty input is an
    // empty file here, which the manager must refuse and keep like any other.
    if (! (size > 0 ? file.replaceWithData (data, size) : (file.deleteFile() && file.create().wasOk())))
        return 0;

    VeltrumMidiManager m;
    m.assignController (1, 2);
    const auto before = m.mappingDocument();
    const bool loaded = m.loadMapping (file);
    if (! loaded)
    {
        // Refused: the mapping is as it was, the file kept beside.
        KRM_FUZZ_CHECK (m.mappingDocument() == before);
        KRM_FUZZ_CHECK (! file.exists() && damaged.existsAsFile());
        return 0;
    }
    KRM_FUZZ_CHECK (m.getMidiChannel() >= 0 && m.getMidiChannel() <= 16);
    for (int id = 0; id < MidiMappingTable::kParameters; ++id)
        KRM_FUZZ_CHECK (m.getControllerOfParameter (id) >= -1 && m.getControllerOfParameter (id) < 128);
    for (int pad = 0; pad < MidiMappingTable::kPads; ++pad)
        KRM_FUZZ_CHECK (m.getNoteOfControl (2424 + pad) >= -1 && m.getNoteOfControl (2424 + pad) < 128);

    // Written back, the mapping reads to the same document.
    KRM_FUZZ_CHECK (m.saveMapping (file));
    VeltrumMidiManager again;
    KRM_FUZZ_CHECK (again.loadMapping (file));
    KRM_FUZZ_CHECK (again.mappingDocument() == m.mappingDocument());
    return 0;
}
