// The notes the 16 drums answer to: drum d is MIDI note 60 + d on MIDI
// channel 1 for the pads, the host's MIDI, the step sequencer, the roller and
// live recording. Everything that turns a drum into a note or a note into a
// drum asks here.
#pragma once

namespace VELTRUM
{
namespace drumnotes
{
constexpr int kDrums = 16;
constexpr int kFirstNote = 60;
// The channel as it stands in a MIDI status byte (0 is MIDI channel 1).
constexpr int kChannel = 0;

constexpr int noteOfDrum (int drum) noexcept { return kFirstNote + drum; }
// The drum a note plays, or -1 when no drum answers to it.
constexpr int drumOfNote (int note) noexcept
{
    return note >= kFirstNote && note < kFirstNote + kDrums ? note - kFirstNote : -1;
}
} // namespace drumnotes
} // namespace VELTRUM
