// A host state with a kit that sounds, as a host sets it from outside: made
// by a processor in this process (drum 1 patched into an analog voice in its
// program image), written where krm-host reads it with --load-chunk.
#pragma once

#include "kernel/KRMDrumNotes.h"
#include "support/VstHarness.h"

#include <functional>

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

// The state file; no file when the processor cannot be made.
juce::File writeSoundingKitChunk (VstHarness& vst, const juce::String& name);
// The state of a processor made in this process after `edit` has changed
// it, in a file; no file when the processor cannot be made.
juce::File writeProcessorStateChunk (const VstHarness& vst, const juce::String& name,
                                     const std::function<void (KRMAudioProcessor&)>& edit);

// Drum 1 struck every half second from `from` seconds on, `count` times, on
// MIDI channel 1 (render with --tempo 120 and --stopped: with the host's
// transport running the kernel's player takes the drums, and a live note of
// a drum is not heard today).
juce::String drumOneNotes (double from, int count);

// The energy of every channel from `fromSecond` on.
double energyFrom (const juce::AudioBuffer<float>& audio, double sampleRate, double fromSecond);
} // namespace test
} // namespace VELTRUM
