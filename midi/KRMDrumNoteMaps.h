// Drum-note maps: which MIDI note stands for which of the 16 drums, in three
// models. Imports go note -> drum (with the collision rules below); the pads
// go drum -> note.
#pragma once

#include <juce_core/juce_core.h>

namespace VELTRUM
{
namespace drummaps
{
enum Model : int
{
    kKelvo = 0,       // notes 60-75: note 60 + drum
    kGeneralMidi = 1, // notes 35-83
    kAddictive = 2,   // notes 36-83
    kModels = 3
};
constexpr int kDrums = 16;
constexpr int kFree = -1;

// The import models in menu order (preference parameter 2380).
juce::StringArray getMidiImportMapModelNames();
// The pad models in menu order (preference parameter 2416); pad model n >= 1
// uses map model n - 1, 0 keeps the learned notes.
juce::StringArray getPadMapModelNames();

// The model's lowest and highest note; false for a model outside 0-2.
bool modelRange (int model, int& lowest, int& highest) noexcept;
// The model's drum of a note inside its range, -1 outside it.
int tableDrum (int model, int note) noexcept;

// The drum an imported note goes to. noteOfDrum[d] is the note already placed
// on drum d in this import (kFree: none). A note placed before keeps its
// drum; a collision moves cymbals and hats among 11, 10, 7 and toms among 12,
// 13, 6, 5, 4, then to 14 or 15; anything else takes the first free drum of
// 5-15, then 0-4. -1 when all 16 drums hold notes.
int noteToDrum (int note, const int (&noteOfDrum)[kDrums], int model) noexcept;
// The first free drum of 5-15, then 0-4; -1 when none is free.
int firstFreeDrum (const int (&noteOfDrum)[kDrums]) noexcept;

// The note of pad `drumNumber` (1-16): the model's first note for that drum
// that is not among notesGiven (kFree entries give nothing), else the highest
// note not given from the top of the model (76 "Kelvo", 83 the others) down;
// -1 when none or for an unknown model.
int drumToNote (int drumNumber, const int (&notesGiven)[kDrums], int model) noexcept;

} // namespace drummaps
} // namespace VELTRUM
