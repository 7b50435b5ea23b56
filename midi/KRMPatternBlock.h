// One pattern of the pattern store as the file importers and exporters see
// it: its header's timebase and length, and per drum and step the trig
// (0 = no note, else the velocity) and the micro position (128 = on the
// step). Every read and write goes through the store's race-free accessors,
// so an import may run while the audio thread plays the store.
#pragma once

#include "kernel/KRMPatternRecallInfoReader.h"

namespace VELTRUM
{
class KRMPatternBlock
{
public:
    using Layout = PatternStoreLayout;

    // bank 0-3 and pattern 0-15 are clamped into the store.
    KRMPatternBlock (KRMPatternRecallInfoReader& store, int bank, int pattern) noexcept;

    int bank() const noexcept { return mBank; }
    int pattern() const noexcept { return mPattern; }
    KRMPatternRecallInfoReader& store() noexcept { return mStore; }

    // Every step of the 16 tracks cleared (trigs and motion) and the header
    // back to timebase 5, 16 steps, 4/4.
    void reset();

    int timebase() const;
    int length() const;
    // Steps per quarter note of the timebase.
    double stepsPerQuarter() const { return Layout::stepsPerBeat (timebase()); }
    // timebase clamped to the table, length to 1-64.
    void setTimebase (int index);
    void setLength (int steps);

    int velocity (int drum, int step) const;
    int position (int drum, int step) const;
    // Trig and position of one step together; drum and step outside the
    // pattern are ignored.
    void setNote (int drum, int step, int velocity, int position);

private:
    KRMPatternRecallInfoReader& mStore;
    uint8_t mBank, mPattern;
};

} // namespace VELTRUM
