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

// True when a save may write into folder (which need not exist yet): it lies
// below root as named, every part of it that exists leads (links followed)
// to a place below root, and no part is a link that leads nowhere. False,
// with the reason, otherwise.
bool isWritableFolderUnder (const juce::File& root, const juce::File& folder, juce::String& why);

// True when file names a regular file (after following links): not a
// directory, FIFO, socket or device, which would block or mislead a reader.
bool isRegularFile (const juce::File& file);

// Removes folder and its parents up to and including last, each only while it
// is empty (so never what anyone else put there); nothing unless folder is
// last or lies below it.
void removeEmptyFoldersUpTo (const juce::File& folder, const juce::File& last);

// Writes a temporary file in the target's folder, flushes it, then renames it
// over the target. On failure the old file is untouched and error says why.
// The temporary file's name is short whatever the target's is.
bool writeAtomically (const juce::File& target, const void* data, size_t numBytes, juce::String& error);
bool writeTextAtomically (const juce::File& target, const juce::String& text, juce::String& error);

// Copies exactly size bytes of the stream into target (replacing a file
// there), in small pieces: size is checked against what is left of the
// stream first, and no memory of that size is ever taken. False, with the
// reason, when the stream holds fewer bytes or the file cannot be written.
bool copyStreamToFile (juce::InputStream& in, int64_t size, const juce::File& target, juce::String& error);

// Renames folder from to to, never replacing anything at to (not even an
// empty folder or a link). False, with the reason, otherwise.
bool renameWithoutReplacing (const juce::File& from, const juce::File& to, juce::String& error);

// Whether anything at all (a file, a folder, a link, even one that leads
// nowhere) has this path.
bool anythingAt (const juce::File& file);

} // namespace files
} // namespace VELTRUM
