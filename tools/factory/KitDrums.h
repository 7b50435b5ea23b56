// What the factory kits share beyond their voices: a drum's entry (role,
// name, kind, voice and mixer strip), the loop that puts a kit's drums in
// place, and the busses every factory kit uses (a reverb on return 1, a
// delay on return 2, a compressor on the master), with its patterns.
#pragma once

#include "engine/ModuleTypes.h"
#include "tools/factory/FactoryPatterns.h"
#include "tools/factory/KitBuilder.h"

#include <vector>

namespace VELTRUM
{
namespace factory
{
// Volume is a mixer fader position 0..1, pan 0 (left) .. 1 (right), sends 0..1.
template <typename Voice>
struct KitDrum
{
    int role;
    const char* name;
    int kind;
    Voice voice;
    float volume, pan, send1, send2;
};

template <typename Voice, typename WriteVoice>
void addDrums (KitBuilder& kit, const std::vector<KitDrum<Voice>>& drums, const char* generator, WriteVoice writeVoice)
{
    for (const auto& drum : drums)
    {
        writeVoice (kit.program (drum.role), drum.voice);
        kit.setDrum (drum.role, { drum.name, drum.kind, generator });
        kit.setMix (drum.role, drum.volume, drum.pan, drum.send1, drum.send2);
    }
}

// Return 1 the given reverb, return 2 a delay, master 1 a compressor that
// holds the peaks together, the master gain, and the grooves.
inline void setFactoryBusses (KitBuilder& kit, int reverbType, float masterGain)
{
    kit.setTopEffect (2, reverbType, 1.0f);
    kit.setTopEffect (3, kModuleDelay, 1.0f);
    kit.setTopEffect (0, kModuleCompressor, 1.0f);
    kit.setMasterGain (masterGain);
    writeFactoryPatterns (kit.patterns());
}

} // namespace factory
} // namespace VELTRUM
