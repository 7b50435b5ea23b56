// Host states of edits that only the editor reaches: a processor made in this
// process takes a kit's state, makes the edit through its UI event manager or
// its images, and writes its state, for the built plug-in to restore.
// (Separate from the tests that drive the plug-in: the processor's headers
// and the VST host's cannot meet in one file.)
#pragma once

#include "support/VstHarness.h"

#include <vector>

namespace VELTRUM
{
namespace test
{
// An effect slot's new type: instrument 0 the project (effects 0-1 the
// master pair, 2-3 the returns), 1-16 a drum's inserts 0-1.
struct SlotType
{
    int instrument, effect, type;
};

// Each returns the edited state, or an empty block when the processor cannot
// be made; `name` names its file among the harness's temporary files.
juce::MemoryBlock stateWithEffectTypes (const VstHarness& vst, const juce::MemoryBlock& kit, const juce::String& name,
                                        const std::vector<SlotType>& slots);
// Drum `from`'s program (1-16) copied over drum `to`'s.
juce::MemoryBlock stateWithDrumCopied (const VstHarness& vst, const juce::MemoryBlock& kit, const juce::String& name,
                                       int from, int to);
// The file loaded into layer 0 of drum `drum` (1-16), which becomes a Sample drum.
juce::MemoryBlock stateWithSampleLoaded (const VstHarness& vst, const juce::MemoryBlock& kit, const juce::String& name,
                                         int drum, const juce::File& file);

// True when the host state (compressed as the plug-in writes it) holds the
// text, as a kit holds a drum's sample path.
bool stateNames (const juce::MemoryBlock& state, const juce::String& text);
} // namespace test
} // namespace VELTRUM
