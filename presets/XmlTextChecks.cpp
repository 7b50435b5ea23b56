#include "presets/XmlTextChecks.h"

#include <cctype>

namespace VELTRUM
{
namespace xmltext
{
bool hasInstructionInsideElement (std::string_view text) noexcept
{
    // The document element starts at the first '<' that opens neither a
    // processing instruction nor a declaration or comment.
    size_t element = 0;
    while ((element = text.find ('<', element)) != std::string_view::npos && element + 1 < text.size()
           && (text[element + 1] == '?' || text[element + 1] == '!'))
        ++element;
    return element != std::string_view::npos && text.find ("<?", element) != std::string_view::npos;
}
bool hasBrokenHexReference (std::string_view text) noexcept
{
    for (size_t at = text.find ("&#"); at != std::string_view::npos; at = text.find ("&#", at + 2))
    {
        size_t i = at + 2;
        if (i >= text.size() || (text[i] != 'x' && text[i] != 'X'))
            continue;
        ++i;
        const size_t digits = i;
        while (i < text.size() && std::isxdigit ((unsigned char) text[i]) != 0)
            ++i;
        if (i == digits || i >= text.size() || text[i] != ';')
            return true;
    }
    return false;
}
} // namespace xmltext
} // namespace VELTRUM
