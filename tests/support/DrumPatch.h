// A simple analog drum for tests and benchmarks: every slot of a drum
// program's image gets its default block, and the patch Keyboard ->
// Oscillator 1 -> Filter 1 -> Vca 1, with the Keyboard's gate into Envelope 1
// and the envelope on the Vca's level. Voice and unison detune are off, so the
// voice plays exactly its note.
#pragma once

#include "engine/model/ParameterBlocks.h"
#include "engine/runtime/ConnectionManager.h"
#include "engine/runtime/Program.h"
#include "presets/KRMProgramPreset.h"

#include <vector>

namespace krmtest
{
// The patch's connections.
inline const std::vector<VELTRUM::ModuleConnection>& analogDrumConnections()
{
    using namespace VELTRUM;
    constexpr int oscillator = 1, filter = 10, envelope = 14, vca = kSlotFirstVca;
    auto link = [] (int sourceSlot, int sourceOutput, int destinationSlot, int input, int mode) {
        ModuleConnection c;
        c.pack (0, sourceSlot, sourceOutput, 0, destinationSlot, input, 16256, 0, mode, 0);
        return c;
    };
    static const std::vector<ModuleConnection> patch {
        link (kSlotKeyboard, 1, oscillator, 0, 1), // key tracking -> pitch
        link (oscillator, 0, filter, 0, 1),        // audio
        link (kSlotKeyboard, 0, envelope, 0, 1),   // gate
        link (filter, 0, vca, 0, 1),               // audio
        link (envelope, 0, vca, 1, 0),             // envelope -> level, with its offset
    };
    return patch;
}

// The same patch in a drum's program image, as the editor would build it on
// the empty analog program: the modules added at their defaults, then the
// connections. The program header keeps its detune (its words follow the
// drum's parameters).
inline void patchAnalogDrumImage (VELTRUM::KRMProgramPreset& image)
{
    using namespace VELTRUM;
    image.loadDefaultPatch (KRMProgramPreset::kGeneratorAnalog);
    for (int slot : { 1, 10, kSlotFirstEnvelope, kSlotFirstVca })
        image.addModule (slot, 0, -1, -1);
    for (const auto& c : analogDrumConnections())
        image.addConnection (c.getSourceModule(), c.getSourceOutput(), c.getDestinationModule(), c.getDestinationInput(),
                             c.getAmountValue(), 0, c.getMode());
}

inline void patchAnalogDrum (VELTRUM::Program& program)
{
    using namespace VELTRUM;
    ProgramParameterImage& image = program.parameterImage();
    for (int slot = 0; slot < kDrumProgramSlotCount; ++slot)
        if (image.mSlots[slot] != nullptr)
            initModuleBlockByType (image.mSlots[slot], getSlotModuleType (slot), moduleInstanceOfSlot (slot),
                                   moduleSectionOfSlot (slot));
    image.mSlots[kSlotProgramHeader][15] = 0; // voice detune
    image.mSlots[kSlotProgramHeader][17] = 0; // unison detune

    const auto& patch = analogDrumConnections();
    const int n = (int) patch.size();
    std::vector<int16_t> words ((size_t) (3 + kConnectionRecordWords * n));
    words[0] = (int16_t) (1 << 8 | 1);
    words[1] = (int16_t) (kModuleConnections << 8);
    words[2] = (int16_t) words.size();
    packConnectionRecords (patch.data(), n, words.data() + 3);
    program.loadConnections (words.data(), (int) words.size(), false, true);
}
} // namespace krmtest
