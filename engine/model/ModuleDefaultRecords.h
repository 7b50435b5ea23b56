#pragma once
// Default parameter blocks of the eight module types that have no default in
// the stored images: Lfo, RingMod, ProgInputs, FakeSource, FakeDestination,
// CVModulator, KarplusStrong and SpringMass. Each writer takes (block, instance,
// level) and writes exactly its block's length (header words 0-3 included,
// word 3 = -1); the caller provides room. All but SpringMass return the block.

#include <cstdint>

namespace VELTRUM
{

int16_t* initLfoModuleRecord (int16_t* block, int instance, int level) noexcept;
int16_t* initRingModModuleRecord (int16_t* block, int instance, int level) noexcept;
int16_t* initProgInputsModuleRecord (int16_t* block, int instance, int level) noexcept;
int16_t* initFakeSourceModuleRecord (int16_t* block, int instance, int level) noexcept;
int16_t* initFakeDestinationModuleRecord (int16_t* block, int instance, int level) noexcept;
int16_t* initCvModulatorModuleRecord (int16_t* block, int instance, int level) noexcept;
int16_t* initKarplusStrongModuleRecord (int16_t* block, int instance, int level) noexcept;
void initSpringMassModuleRecord (int16_t* block, int instance, int level) noexcept;

} // namespace VELTRUM
