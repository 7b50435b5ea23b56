// What the factory kits share beyond their voices: a drum's entry (role,
// name, kind, voice and mixer strip), the loop that puts a kit's drums in
// place, and the busses every factory kit uses (two reverbs on the returns,
// a compressor on the master), with its patterns.
#pragma once

#include "engine/model/ModuleTypes.h"
#include "tools/factory/FactoryPatterns.h"
#include "tools/factory/KitBuilder.h"

#include <vector>

namespace VELTRUM
{
namespace factory
{
// Volume and sends are mixer positions 0..1, pan 0 (left) .. 1 (right).
template <typename Voice>
struct KitDrum
{
    int role;
    const char* name;
    int kind;
    Voice voice;
    float volume, pan, send1, send2; // the sends are mixer positions like the volume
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

// Return 1 the kit's main reverb, return 2 the other reverb as a second
// space (a plate and a room), both in the main mix; master 1 a compressor
// that holds the peaks together; the master gain; and the grooves.
inline void setFactoryBusses (KitBuilder& kit, int reverbType, float masterGain)
{
    const int second = reverbType == kModulePlateReverb ? kModuleReverb2 : kModulePlateReverb;
    const int plateReturn = reverbType == kModulePlateReverb ? 2 : 3;
    kit.setTopEffect (2, reverbType, 1.0f);
    kit.setTopEffect (3, second, 1.0f);
    // A mid-sized plate (the default is a small room): size, a little
    // pre-delay, some damping, wide.
    kit.setTopEffectWord (plateReturn, 7, 0.72);
    kit.setTopEffectWord (plateReturn, 8, 0.12);
    kit.setTopEffectWord (plateReturn, 9, 0.35);
    kit.setTopEffectWord (plateReturn, 12, 0.8);
    kit.setTopEffect (0, kModuleCompressor, 1.0f);
    kit.setReturnLevels (0.7f, 0.66f);
    kit.setMasterGain (masterGain);
    writeFactoryPatterns (kit.patterns());
}

} // namespace factory
} // namespace VELTRUM
