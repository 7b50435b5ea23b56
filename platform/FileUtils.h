// File helpers every subsystem shares: names and stored paths checked before
// they become part of a path, and saves that never destroy the old file first.
#pragma once

#include <juce_core/juce_core.h>

namespace VELTRUM
{
namespace files
{
// A single file or folder name: not empty, no separator ('/' or '\'), not "."
// or "..", no drive form ("C:"), no control characters.
bool isSafeName (const juce::String& name);

// Splits a stored relative path at either separator. False when it is empty,
// absolute, has a drive form, or holds "." / ".." / an unsafe component.
bool splitStoredPath (const juce::String& stored, juce::StringArray& components);

// Resolves a stored relative path under root. Each component is matched
// exactly first, then case-insensitively among the existing entries. Returns
// an empty File when the path is refused or would leave root.
juce::File resolveUnder (const juce::File& root, const juce::String& stored);

// True when file is root itself or lies below it (after resolving links).
bool isInside (const juce::File& root, const juce::File& file);

// True when file names a regular file (after following links): not a
// directory, FIFO, socket or device, which would block or mislead a reader.
bool isRegularFile (const juce::File& file);

// Writes a temporary file in the target's folder, flushes it, then renames it
// over the target. On failure the old file is untouched and error says why.
bool writeAtomically (const juce::File& target, const void* data, size_t numBytes, juce::String& error);
bool writeTextAtomically (const juce::File& target, const juce::String& text, juce::String& error);

} // namespace files
} // namespace VELTRUM
