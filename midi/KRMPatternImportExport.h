// The one entry point for files that go into or come out of a pattern: a
// MIDI file or a REX loop imported into the current pattern, a pattern
// exported as a MIDI file, and a drum-note map applied to the pads' notes.
//
// Callers make one on the spot, call one operation and drop it. The current
// bank, pattern and import map are read through the parameter reader (the UI
// event manager), so the service works with or without an editor; results go
// to the editor's hub as GUI messages when one is open. An import that
// changes the pattern the sequencer plays tells the kernel side that the
// pattern's motion lanes changed (they were cleared with the steps).
//
// Message thread (or a tool's main thread): the pattern is edited through the
// store's race-free accessors while the audio thread may play it.
#pragma once

#include "kernel/KRMParameterIds.h"
#include "kernel/KernelEventServices.h"
#include "kernel/KernelServices.h"
#include "kernel/VJGuiInterface.h"
#include "midi/KRMPatternBlock.h"

#include <juce_core/juce_core.h>

namespace VELTRUM
{
class KRMRexDecoder;
class VeltrumMidiManager;

class KRMPatternImportExport
{
public:
    // GUI messages sent after the operations.
    static constexpr int kPatternChangedMessage = 0;  // 1 int: 16
    static constexpr int kPatternChangedValue = 16;
    static constexpr int kMidiImportedMessage = 18;   // 4 ints: model (-1 failed), numerator, denominator, bars
    static constexpr int kRexImportedMessage = 24;    // 1 int: the importer's result code
    static constexpr int kRexSlicesMessage = 26;      // 96 file names: drum × 6 + layer
    static constexpr int kRexLibraryMissing = 7;

    struct Context
    {
        ParameterReaderInterface* parameters = nullptr; // the current bank, pattern, import map (required)
        KRMPatternRecallInfoReader* store = nullptr;    // null: imports and exports do nothing
        VJGuiInterface* gui = nullptr;                  // the open editor's hub, or none
        KernelEventUIManager* kernelSide = nullptr;     // hears lane changes of the playing pattern
        VeltrumMidiManager* midi = nullptr;             // the pads' notes (applyPadMapModel)
    };

    explicit KRMPatternImportExport (Context context);
    // The editor's form: its hub, with the parameters read through it.
    KRMPatternImportExport (VJGuiInterface& gui, ParameterReaderInterface& parameters, KRMPatternRecallInfoReader* store);

    // Into the current pattern with the import map of parameter 2380. True
    // when imported; a refused file leaves the pattern as it was. reason, when
    // given, says why a file was refused.
    bool importMidiFile (const juce::String& path, juce::String* reason = nullptr);
    // The same into a pattern named by bank and pattern (-1: the current one)
    // with a map model (-1: parameter 2380).
    bool importMidiFileInto (const juce::String& path, int bank, int pattern, int model, juce::String* reason = nullptr);
    // A REX loop into the current pattern through this system's decoder,
    // which is never found (the format's library exists only for other
    // systems): only message 24 with code 7 goes out.
    void importRexFile (const juce::String& path);
    // The same through a given decoder: with the library loaded, messages
    // 26 (the slices' files), 24 (the result code) and 0 follow the import.
    // Returns the result code.
    int importRexFile (const juce::String& path, KRMRexDecoder& decoder);
    // bank, pattern -1: the current one. An empty path writes
    // "PXExport_B<bank + 1>_P<pattern + 1>.mid" in the temporary folder.
    // Returns the written file's full path, or an empty string when the file
    // could not be written (reason says why).
    juce::String exportMidiFile (const juce::String& path, int bank = -1, int pattern = -1, juce::String* reason = nullptr);
    // model 0 "Kelvo", 1 "General Midi": each pad j gets the model's note of
    // drum j (without repeating a note). Nothing unless enabled.
    void applyPadMapModel (int model, bool enabled);

    // The default export name of a pattern.
    static juce::String defaultExportName (int bank, int pattern);

private:
    int parameterInt (int id) const;
    void post (int id, std::initializer_list<int> ints) const;
    void patternChanged (int bank, int pattern) const;

    Context mContext;
};

} // namespace VELTRUM
