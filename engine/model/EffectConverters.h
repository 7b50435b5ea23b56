#pragma once
// Converters of the effect types that an Effect module hosts (Reverb2, BitCrusher,
// Chorus, Delay, Reverb, PlateReverb, Distortion, ParamEQ, AnalogDualPhaser,
// Compressor and the MDA effects). Word indexes are those of the effect's own
// block; the module converters reach them through loadModuleParameters and
// updateModuleParameter, and an Effect module through its hosted record.

#include "engine/model/ModuleConverters.h"

#include <cstdint>

namespace VELTRUM
{

/** True for the effect types that have converters (Bypass has none). */
bool hasEffectConverter (int type) noexcept;

/** Load-all of an effect type; false (nothing changed) for a type without converters. */
bool loadEffectParameters (int type, const int16_t* block, int count,
                           ValueRecordRef record, const ConverterGlobals& globals) noexcept;

/** Update-one of an effect type; false, with nothing changed or reported, for a word the
    type does not handle. */
bool updateEffectParameter (int type, int16_t raw, int wordIndex, ParameterUpdate& out,
                            ValueRecordRef record, const ConverterGlobals& globals) noexcept;

} // namespace VELTRUM
