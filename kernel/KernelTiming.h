// When a note the kernel takes is heard. A note that reaches a drum program
// before the voice assignment of block k starts its voice after that block's
// render; the voice renders from block k + 1 and the drum filters hand its
// first block on one block later, so the note is heard from the first sample
// of block k + 2. The sequencer places its notes with this in mind and the
// processor reports it to the host as its latency.
#pragma once

#include "tables/DspConstants.h"

namespace VELTRUM
{
namespace kerneltiming
{
constexpr int kNoteLatencyBlocks = 2;
constexpr int kNoteLatencySamples = kNoteLatencyBlocks * kBlockSamples;
// The tempo range the sequencer plays in (bpm): a tempo from outside (the
// host, an external clock, a tap) is held inside it.
constexpr float kMinTempoBpm = 10.0f, kMaxTempoBpm = 300.0f;
} // namespace kerneltiming
} // namespace VELTRUM
