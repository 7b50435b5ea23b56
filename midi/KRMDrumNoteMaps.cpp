/*
 * Translates between MIDI notes and the 16 drums through one fixed table per model. Both
 * directions look drums up through tableDrum: noteToDrum resolves collisions against the drums
 * already filled, and drumToNote searches the table backwards for a note not yet given. Nothing is
 * kept between calls, so the caller's array carries the state from one note to the next.
 */
#include "midi/KRMDrumNoteMaps.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace VELTRUM
{
namespace drummaps
{
namespace
{
struct ModelTable
{
    int lowest, highest;
    // Shorter models leave the tail at 0, which is also a real drum, so a note has to be checked
    // against highest first.
    int8_t drums[49]; // note lowest + i -> drum
};

// One row per model, note by note from the model's lowest note.
const ModelTable kTables[kModels] = {
    // "Kelvo": 60-75
    { 60, 75, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 } },
    // "General Midi": 35-83
    { 35, 83, { 0, 0, 9, 1, 8, 1, 6, 2, 4, 2, 6, 3, 6, 5, 7, 4, 10, 11, 10, 10, 11, 10, 11, 14, 10,
                12, 12, 12, 12, 12, 12, 13, 13, 13, 13, 13, 13, 12, 12, 12, 12, 12, 12, 13, 13, 13, 13, 13, 13 } },
    // "Addictive": 36-83
    { 36, 83, { 0, 1, 1, 1, 1, 1, 9, 10, 1, 9, 7, 11, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 11, 3,
                10, 10, 11, 11, 11, 6, 6, 6, 5, 5, 5, 4, 4, 12, 12, 9, 12, 7, 13, 7, 13, 7, 13, 13 } },
};

bool isFree (const int (&noteOfDrum)[kDrums], int d) noexcept { return noteOfDrum[d] == kFree; }

template <size_t N>
int firstFreeOf (const int (&noteOfDrum)[kDrums], const int (&order)[N]) noexcept
{
    for (int d : order)
        if (isFree (noteOfDrum, d))
            return d;
    return -1;
}
} // namespace

juce::StringArray getMidiImportMapModelNames() { return { "Kelvo", "General Midi", "Addictive" }; }
juce::StringArray getPadMapModelNames() { return { "Custom", "Kelvo", "General Midi" }; }

bool modelRange (int model, int& lowest, int& highest) noexcept
{
    if (model < 0 || model >= kModels)
        return false;
    lowest = kTables[model].lowest;
    highest = kTables[model].highest;
    return true;
}

int tableDrum (int model, int note) noexcept
{
    int lowest = 0, highest = 0;
    if (! modelRange (model, lowest, highest) || note < lowest || note > highest)
        return -1;
    return kTables[model].drums[note - lowest];
}

int firstFreeDrum (const int (&noteOfDrum)[kDrums]) noexcept
{
    static constexpr int kOrder[] = { 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4 };
    return firstFreeOf (noteOfDrum, kOrder);
}

int noteToDrum (int note, const int (&noteOfDrum)[kDrums], int model) noexcept
{
    // Comes first so that a repeated note returns to its drum even when the table names another.
    // The note must not be kFree, which would match an empty drum.
    for (int d = 0; d < kDrums; ++d)
        if (noteOfDrum[d] == note)
            return d;

    const int d = tableDrum (model, note);
    if (d < 0)
        return firstFreeDrum (noteOfDrum);
    if (isFree (noteOfDrum, d))
        return d;

    // In General Midi, 42 and 44 both map to drum 2. With 42 already there, 44 goes to 11, then
    // 10, then 7.
    static constexpr int kCymbals[] = { 11, 10, 7 };
    static constexpr int kToms[] = { 12, 13, 6, 5, 4 };
    static constexpr int kSpare[] = { 14, 15 };
    int moved = -1;
    if (d == 2 || d == 3 || d == 7 || d == 10 || d == 11)
        moved = firstFreeOf (noteOfDrum, kCymbals);
    else if (d == 4 || d == 5 || d == 6 || d == 12 || d == 13)
        moved = firstFreeOf (noteOfDrum, kToms);
    else
        return firstFreeDrum (noteOfDrum);
    if (moved < 0)
        moved = firstFreeOf (noteOfDrum, kSpare);
    return moved >= 0 ? moved : firstFreeDrum (noteOfDrum);
}

int drumToNote (int drumNumber, const int (&notesGiven)[kDrums], int model) noexcept
{
    int lowest = 0, highest = 0;
    if (! modelRange (model, lowest, highest))
        return -1;
    auto given = [&notesGiven] (int note) {
        return std::find (std::begin (notesGiven), std::end (notesGiven), note) != std::end (notesGiven);
    };
    // drumNumber counts from 1, the table from 0. In General Midi, pad 2 looks for drum 1 and gets
    // note 38, or 40 once 38 is given.
    for (int note = lowest; note <= highest; ++note)
        if (tableDrum (model, note) == drumNumber - 1 && ! given (note))
            return note;
    // 76 lies just above model 0's table, so the fallback tries a note outside it before those of
    // other pads.
    for (int note = model == kKelvo ? 76 : 83; note >= 0; --note)
        if (! given (note))
            return note;
    return -1;
}

} // namespace drummaps
} // namespace VELTRUM
