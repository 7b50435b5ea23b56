#include "presets/XmlTextChecks.h"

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
} // namespace xmltext
} // namespace VELTRUM
