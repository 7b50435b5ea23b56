// Checks of XML text read from files before the framework's XML reader sees
// it: that reader never returns from some damaged texts of a shape the files
// written here never have.
#pragma once

#include <string_view>

namespace VELTRUM
{
namespace xmltext
{
// True when a processing instruction ("<?") follows the start of the document
// element: the framework's reader loops for ever on one followed by unclosed
// text. Files of ours carry processing instructions only before it.
bool hasInstructionInsideElement (std::string_view text) noexcept;
} // namespace xmltext
} // namespace VELTRUM
