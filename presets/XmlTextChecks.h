// Checks of XML text read from files before the framework's XML reader sees
// it: that reader never returns from, or reads past the end of, some damaged
// texts of shapes the files written here never have.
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

// True when a hexadecimal character reference ("&#x") is not hex digits
// closed by ';': the reader steps over the character that ends it, past the
// end of the text when that is the end.
bool hasBrokenHexReference (std::string_view text) noexcept;

// True when an '&' starts neither one of the five predefined entities nor a
// decimal or hexadecimal character reference closed by ';'. The reader parses
// an unknown entity's own name as markup when it starts with '<', and steps
// past the end of that name. Files of ours carry no document type, so no
// other entity can be defined.
bool hasUnknownEntity (std::string_view text) noexcept;

// Any of the above: the text must not reach the framework's reader.
inline bool frameworkReaderCannotTake (std::string_view text) noexcept
{
    return hasInstructionInsideElement (text) || hasBrokenHexReference (text) || hasUnknownEntity (text);
}
} // namespace xmltext
} // namespace VELTRUM
