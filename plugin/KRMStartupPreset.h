// The kit an instance starts with. At creation the processor makes the
// library selection's current preset the one the last instance left
// ("filterState"), else the library's preferred start-up preset (number 0 of
// "prefered_preset_0.prefs" in the library root), reading its file once into
// the chunk manager (its pattern store piece by piece, straight into the
// store, which nothing plays yet; a second time whole, only when those pieces
// fail the stream's check); the processor then loads the chunk manager's
// whole instrument into the kernel.
//
// A kit is taken only when its data image reads whole. With no library, no
// listed or indexed preset, or a preset whose file is damaged, the chunk
// manager returns to its defaults, the selection takes the library's
// new-project preset, and one log line says why; creation goes on either way.
#pragma once

#include <juce_core/juce_core.h>

namespace VELTRUM
{
class KRMPresetChunkManager;
class KRMPresetFilterManager;
class VeltrumPresetManager;

struct StartupPresetResult
{
    bool loaded = false;     // a library kit is in the chunk manager
    juce::String presetId;   // the kit's id when loaded
    juce::String message;    // the log line written
};

StartupPresetResult loadStartupPreset (KRMPresetFilterManager& selection, VeltrumPresetManager* library,
                                       KRMPresetChunkManager& chunk, const juce::String& restoredPresetId);

} // namespace VELTRUM
