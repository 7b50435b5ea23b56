#include "presets/XmlTextChecks.h"

#include <algorithm>
#include <cctype>
#include <cstring>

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

namespace
{
using Text = juce::String::CharPointerType;

// The framework's identifier characters of tag and attribute names.
bool isIdentifierChar (juce::juce_wchar c) noexcept
{
    if (c < 128)
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'
               || c == ':' || c == '.';
    if (c < 160)
        return false;
    return juce::CharacterFunctions::isLetterOrDigit (c);
}

Text endOfToken (Text p) noexcept
{
    while (isIdentifierChar (*p))
        ++p;
    return p;
}

// One pass over the text in the framework reader's own steps, counting how
// deep it would go. That reader notes errors and reads on; only the end of
// the text (or a section that never ends) stops it, and then the scan stops
// too, since nothing after that is parsed.
class DepthScan
{
public:
    DepthScan (const juce::String& text, int maxDepth) : mText (text.getCharPointer()), mMaxDepth (maxDepth) {}

    bool tooDeep()
    {
        if (mText.isEmpty())
            return false;
        skipWhiteSpace(); // the reader's header step: an "<?xml" declaration is an instruction
        if (mText.compareUpTo (juce::CharPointer_ASCII ("<!DOCTYPE"), 9) == 0)
            return true; // entities of a document type could expand into elements
        if (readElementStart() != Start::open)
            return false;
        int depth = 1;
        if (depth > mMaxDepth)
            return true;
        for (;;)
        {
            const auto before = mText;
            skipWhiteSpace();
            if (mOutOfData)
                return false;
            if (*mText == '<')
            {
                const auto c1 = mText[1];
                if (c1 == '/')
                {
                    // Any closing tag ends the element being read; one without
                    // its '>' ends every element.
                    const int close = mText.indexOf ((juce::juce_wchar) '>');
                    if (close < 0)
                        return false;
                    mText += close + 1;
                    if (--depth == 0)
                        return false; // the document element is complete
                    continue;
                }
                if (c1 == '!' && juce::CharacterFunctions::compareUpTo (mText + 2, juce::CharPointer_ASCII ("[CDATA["), 7) == 0)
                {
                    if (! skipPast (9, "]]>"))
                        return false;
                    continue;
                }
                const auto start = readElementStart();
                if (start == Start::none)
                {
                    if (mOutOfData)
                        return mCannotJudge;
                    // No element where one was due ends the element being read.
                    if (--depth == 0)
                        return false;
                }
                else if (start == Start::open && ++depth > mMaxDepth)
                {
                    return true;
                }
                continue;
            }
            // A character block, from where the white space began.
            mText = before;
            if (! readCharacterBlock())
                return mCannotJudge;
            // A block that cannot move (an instruction where text is due) would
            // keep the reader in this loop for ever.
            if (mText == before)
                return true;
        }
    }

private:
    // What the reader's element step gives: no element, one without children
    // (closed by itself, or ended early by a damaged attribute), or one whose
    // children follow.
    enum class Start { none, empty, open };

    void skipWhiteSpace()
    {
        for (;;)
        {
            mText.incrementToEndOfWhitespace();
            if (mText.isEmpty())
            {
                mOutOfData = true;
                return;
            }
            if (*mText != '<')
                return;
            if (mText[1] == '!' && mText[2] == '-' && mText[3] == '-')
            {
                if (! skipPast (4, "-->"))
                    return;
                continue;
            }
            if (mText[1] == '?')
            {
                if (! skipPast (2, "?>"))
                    return;
                continue;
            }
            return;
        }
    }

    // Steps over `skip` characters and then past the next `end`.
    bool skipPast (int skip, const char* end)
    {
        mText += skip;
        const int at = mText.indexOf (juce::CharPointer_ASCII (end));
        if (at < 0)
        {
            mOutOfData = true;
            return false;
        }
        mText += at + (int) std::strlen (end);
        return true;
    }

    juce::juce_wchar readNextChar()
    {
        if (mText.isEmpty())
        {
            mOutOfData = true;
            return 0;
        }
        return mText.getAndAdvance();
    }

    Start readElementStart()
    {
        skipWhiteSpace();
        if (mOutOfData || *mText != '<')
            return Start::none;
        ++mText;
        auto end = endOfToken (mText);
        if (end == mText)
        {
            skipWhiteSpace();
            end = endOfToken (mText);
            if (end == mText)
                return Start::none;
        }
        mText = end;
        for (;;)
        {
            skipWhiteSpace();
            const auto c = *mText;
            if (c == '/' && mText[1] == '>')
            {
                mText += 2;
                return Start::empty;
            }
            if (c == '>')
            {
                ++mText;
                return Start::open;
            }
            if (! isIdentifierChar (c))
                return Start::empty; // an illegal character, left where it is
            mText = endOfToken (mText);
            skipWhiteSpace();
            if (readNextChar() != '=')
                return Start::empty; // whatever stood there is passed over
            skipWhiteSpace();
            const auto quote = *mText;
            if (quote != '"' && quote != '\'')
                return Start::empty;
            if (! readQuotedString())
                return Start::none;
        }
    }

    bool readQuotedString()
    {
        const auto quote = readNextChar();
        while (! mOutOfData)
        {
            const auto c = *mText;
            if (c == 0)
            {
                mOutOfData = true;
                return false;
            }
            if (c == quote)
            {
                ++mText;
                return true;
            }
            if (c == '&')
            {
                if (! readEntity (false))
                    return false;
                continue;
            }
            ++mText;
        }
        return false;
    }

    // Text up to the next markup; false where the reader would stop.
    bool readCharacterBlock()
    {
        for (;;)
        {
            const auto c = *mText;
            if (c == '<')
            {
                if (mText[1] == '!' && mText[2] == '-' && mText[3] == '-')
                {
                    if (! skipPast (4, "-->"))
                        return false;
                    continue;
                }
                return true;
            }
            if (c == 0)
            {
                mOutOfData = true;
                return false;
            }
            if (c == '&')
            {
                if (! readEntity (true))
                    return false;
                continue;
            }
            ++mText;
        }
    }

    // The reader's entity step: as far as it moves. Inside text an unknown
    // entity whose name is markup is parsed as elements, which this scan does
    // not follow (nor does any text of ours carry one).
    bool readEntity (bool inText)
    {
        ++mText;
        for (const char* name : { "amp;", "quot;", "apos;", "lt;", "gt;" })
            if (mText.compareIgnoreCaseUpTo (juce::CharPointer_ASCII (name), (int) std::strlen (name)) == 0)
            {
                mText += (int) std::strlen (name);
                return true;
            }
        if (*mText == '#')
        {
            ++mText;
            const bool hex = *mText == 'x' || *mText == 'X';
            if (hex)
                ++mText;
            else if (! (*mText >= '0' && *mText <= '9'))
                return true; // taken as a plain '&'
            for (int n = 0; *mText != ';'; ++n)
            {
                if (*mText == 0)
                {
                    // The hexadecimal step then goes past the end of the text.
                    if (hex)
                        return cannotJudge();
                    mOutOfData = true;
                    return false;
                }
                if (hex ? juce::CharacterFunctions::getHexDigitValue (*mText) < 0 || n >= 8 : n >= 12)
                    break;
                ++mText;
            }
            // The reader steps over what ends the reference, whatever it is.
            ++mText;
            return true;
        }
        const int close = mText.indexOf ((juce::juce_wchar) ';');
        if (close < 0)
        {
            mOutOfData = true;
            return false;
        }
        if (inText && *mText == '<' && close > 1)
            return cannotJudge();
        mText += close + 1;
        return true;
    }

    bool cannotJudge()
    {
        mCannotJudge = true;
        mOutOfData = true;
        return false;
    }

    Text mText;
    const int mMaxDepth;
    bool mOutOfData = false;
    bool mCannotJudge = false;
};
} // namespace

bool nestsDeeperThan (const juce::String& text, int maxDepth)
{
    // Stepping through text that is not UTF-8 could run past its end.
    if (! juce::CharPointer_UTF8::isValidString (text.toRawUTF8(), (int) text.getNumBytesAsUTF8()))
        return true;
    return DepthScan (text, maxDepth).tooDeep();
}

namespace
{
// Whether "<!" and the name, its letters in either case, stand in the text:
// one scan for "<!" where a case-blind search compares at every character.
bool hasMarkupDeclaration (std::string_view text, std::string_view upperName) noexcept
{
    for (auto at = text.find ("<!"); at != std::string_view::npos; at = text.find ("<!", at + 1))
    {
        const auto name = text.substr (at + 2, upperName.size());
        if (name.size() == upperName.size()
            && std::equal (name.begin(), name.end(), upperName.begin(),
                           [] (char a, char b) { return std::toupper ((unsigned char) a) == b; }))
            return true;
    }
    return false;
}
} // namespace

juce::String problemForFrameworkReader (const juce::String& text)
{
    const char* bytes = text.toRawUTF8();
    const auto size = text.getNumBytesAsUTF8();
    if (! juce::CharPointer_UTF8::isValidString (bytes, (int) size))
        return "is not UTF-8 text";
    const std::string_view view (bytes, size);
    if (hasMarkupDeclaration (view, "DOCTYPE") || hasMarkupDeclaration (view, "ENTITY"))
        return "carries a document type or entity definitions";
    if (hasInstructionInsideElement (view))
        return "carries an instruction inside its element";
    if (hasBrokenHexReference (view))
        return "carries a broken character reference";
    if (hasUnknownEntity (view))
        return "carries an unknown entity or a broken character reference";
    if (nestsDeeperThan (text, kMaxElementDepth))
        return "nests its elements more than " + juce::String (kMaxElementDepth) + " levels deep";
    return {};
}

std::unique_ptr<juce::XmlElement> parseOutsideXml (const juce::String& text, juce::String& problem)
{
    problem = problemForFrameworkReader (text);
    if (problem.isNotEmpty())
        return nullptr;
    auto root = juce::XmlDocument::parse (text);
    if (root == nullptr)
        problem = "is not XML";
    return root;
}
} // namespace xmltext
} // namespace VELTRUM
