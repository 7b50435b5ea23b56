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
bool hasUnknownEntity (std::string_view text) noexcept
{
    static constexpr std::string_view kNamed[] = { "amp;", "quot;", "apos;", "lt;", "gt;" };
    const auto startsWithIgnoringCase = [] (std::string_view s, std::string_view prefix) {
        if (s.size() < prefix.size())
            return false;
        for (size_t i = 0; i < prefix.size(); ++i)
            if (std::tolower ((unsigned char) s[i]) != prefix[i])
                return false;
        return true;
    };
    for (size_t at = text.find ('&'); at != std::string_view::npos; at = text.find ('&', at + 1))
    {
        const auto rest = text.substr (at + 1);
        bool known = false;
        for (auto name : kNamed)
            known = known || startsWithIgnoringCase (rest, name);
        if (! known && ! rest.empty() && rest[0] == '#')
        {
            const bool hex = rest.size() > 1 && (rest[1] == 'x' || rest[1] == 'X');
            size_t i = hex ? 2 : 1;
            const size_t digits = i;
            while (i < rest.size() && (hex ? std::isxdigit ((unsigned char) rest[i]) : std::isdigit ((unsigned char) rest[i])) != 0)
                ++i;
            known = i > digits && i < rest.size() && rest[i] == ';';
        }
        if (! known)
            return true;
    }
    return false;
}
} // namespace xmltext
} // namespace VELTRUM
