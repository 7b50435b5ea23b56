// Checks of XML text read from outside (files, host states, settings, undo
// texts, MIDI maps) before the framework's XML reader sees it: that reader
// never returns from, reads past the end of, or recurses once per element
// level through (and so overflows the stack on) some damaged texts of shapes
// the files written here never have. Every parse of outside XML goes through
// parseOutsideXml.
#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <string_view>

namespace VELTRUM
{
namespace xmltext
{
// The deepest element nesting taken from outside: the files and states
// written here nest three levels at most, while the framework's reader needs
// a stack frame pair per level (tens of thousands of levels overflow it).
constexpr int kMaxElementDepth = 64;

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

// True when the framework's reader, given this text, would go down more than
// maxDepth elements. The scan follows that reader's own steps (where a tag
// ends, when an attribute's quotes count, what ends the parse early), so it
// never counts fewer levels than the reader would enter; it runs in one pass
// with no recursion. A text it cannot judge (a document type, whose entities
// could expand into elements) counts as too deep.
bool nestsDeeperThan (const juce::String& text, int maxDepth);

// Why the framework's reader must not be given this text, as a phrase that
// follows the name of what it is ("the parameter list " + reason); empty
// when it may.
juce::String problemForFrameworkReader (const juce::String& text);

// Parses XML text from outside; null, with the reason in problem (a phrase as
// above, "is not XML" among them), when it is refused or does not parse.
std::unique_ptr<juce::XmlElement> parseOutsideXml (const juce::String& text, juce::String& problem);
} // namespace xmltext
} // namespace VELTRUM
