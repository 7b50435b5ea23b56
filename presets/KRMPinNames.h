// Names of module pins as the module-graph editor shows them, by module type
// and pin index. An unknown type or index gives an empty text.
#pragma once

namespace VELTRUM
{
const char* getModuleOutputName (int moduleType, int index) noexcept;
const char* getModuleInputName (int moduleType, int index) noexcept;
// Number of named pins of a type (0 for a type without names).
int getModuleOutputNameCount (int moduleType) noexcept;
int getModuleInputNameCount (int moduleType) noexcept;
} // namespace VELTRUM
