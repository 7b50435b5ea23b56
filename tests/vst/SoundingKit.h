// A host state with a kit that sounds, as a host sets it from outside: made
// by a processor in this process (drum 1 patched into a short analog hit in
// its program image, and whatever else a test edits in), written where
// krm-host reads it with --load-chunk. With it, where the drum's hits start
// in a render.
#pragma once

#include "kernel/KRMDrumNotes.h"
#include "support/VstHarness.h"

#include <functional>
#include <vector>

namespace VELTRUM
{
class KRMAudioProcessor;

namespace test
{
// Drum 1's note on MIDI channel 1.
constexpr int kDrumOneNote = drumnotes::noteOfDrum (0);
// A render's second well after its start, where the notes that renders
// compare begin (a state set before the render is in from its first block).
constexpr double kSettledSecond = 16.0;

// The state file; no file when the processor cannot be made. Drums 1 to
// `drums` get the patch; `edit` may change the processor (its pattern store,
// its values) before the state is written.
juce::File writeSoundingKitChunk (VstHarness& vst, const juce::String& name,
                                  const std::function<void (KRMAudioProcessor&)>& edit = {}, int drums = 1);
// The state of a processor made in this process after `edit` has changed
// it, in a file; no file when the processor cannot be made.
juce::File writeProcessorStateChunk (const VstHarness& vst, const juce::String& name,
                                     const std::function<void (KRMAudioProcessor&)>& edit);

// Drum 1 struck every half second from `from` seconds on, `count` times, on
// MIDI channel 1 (render with --tempo 120).
juce::String drumOneNotes (double from, int count);

// The energy of every channel from `fromSecond` on.
double energyFrom (const juce::AudioBuffer<float>& audio, double sampleRate, double fromSecond);

// Where hits start in the first channel: the first sample above `threshold`
// after at least `quietSeconds` below it (the render's start counts as quiet).
std::vector<int64_t> onsets (const juce::AudioBuffer<float>& audio, double sampleRate, float threshold,
                             double quietSeconds = 0.004);

// The largest magnitude of the first channel in [from, from + length).
float peakOver (const juce::AudioBuffer<float>& audio, int64_t from, int64_t length);
} // namespace test
} // namespace VELTRUM
