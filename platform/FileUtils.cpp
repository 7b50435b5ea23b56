/*
 * Checks names and paths by text first and by the file system second: splitStoredPath refuses bad
 * components, resolveUnder looks the rest up on disk, and isInside compares real paths so that
 * links cannot hide where a path leads. Writing goes through a temporary file and a rename in
 * writeAtomically, while copyStreamToFile streams straight into its target. The functions share no
 * state; those that report a reason fill the caller's string only when they fail. POSIX and Linux
 * calls are used directly where the difference between a link and what it points to matters.
 */
#include "platform/FileUtils.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace VELTRUM
{
namespace files
{
bool isSafeName (const juce::String& name)
{
    if (name.isEmpty() || name == "." || name == "..")
        return false;
    if (name.containsAnyOf ("/\\"))
        return false;
    // Only a single letter before the colon counts as a drive: "C:" and "C:kick" are refused,
    // "1:2" and "ab:c" pass.
    if (name.length() >= 2 && name[1] == ':' && juce::CharacterFunctions::isLetter (name[0]))
        return false;
    for (auto p = name.getCharPointer(); ! p.isEmpty(); ++p)
        if (*p < 0x20 || *p == 0x7f)
            return false;
    return true;
}

bool splitStoredPath (const juce::String& stored, juce::StringArray& components)
{
    // After a refusal the list may still hold the components before the bad one ("a/../b" leaves
    // "a"), so callers must go by the return value.
    components.clear();
    // A leading separator has to be caught here: the loop below skips empty parts, so "/etc" would
    // otherwise pass as the relative path "etc".
    if (stored.isEmpty() || stored.startsWithChar ('/') || stored.startsWithChar ('\\'))
        return false;

    juce::StringArray parts;
    // The empty quote set makes quotation marks ordinary characters, so a separator between them
    // still splits. "a\b//c/" gives a, b, c.
    parts.addTokens (stored.replaceCharacter ('\\', '/'), "/", "");
    for (const auto& part : parts)
    {
        if (part.isEmpty())
            continue; // "a//b"
        if (! isSafeName (part))
            return false;
        components.add (part);
    }
    return ! components.isEmpty();
}

namespace
{
// The real path of file: links resolved in every existing part, a missing tail
// kept as named.
juce::File realPath (const juce::File& file)
{
    auto f = file;
    juce::StringArray tail;
    // Inserting at the front keeps the missing names in path order: with only /lib existing,
    // /lib/a/b collects "a", "b". An empty File is its own parent, which ends the loop, and
    // realpath then fails on the empty path. A link that leads nowhere does not count as existing
    // and lands in the tail under its own name.
    while (! f.exists() && f.getParentDirectory() != f)
    {
        tail.insert (0, f.getFileName());
        f = f.getParentDirectory();
    }
    char buffer[PATH_MAX];
    if (realpath (f.getFullPathName().toRawUTF8(), buffer) == nullptr)
        return {};
    auto resolved = juce::File (juce::String::fromUTF8 (buffer));
    for (const auto& t : tail)
        resolved = resolved.getChildFile (t);
    return resolved;
}
} // namespace

bool isRegularFile (const juce::File& file)
{
    struct stat info;
    return file.getFullPathName().isNotEmpty()
           && ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
}

bool isInside (const juce::File& root, const juce::File& file)
{
    const auto r = realPath (root);
    const auto f = realPath (file);
    // An empty result means the path could not be resolved, which counts as outside.
    if (r.getFullPathName().isEmpty() || f.getFullPathName().isEmpty())
        return false;
    return f == r || f.isAChildOf (r);
}

bool isWritableFolderUnder (const juce::File& root, const juce::File& folder, juce::String& why)
{
    if (root.getFullPathName().isEmpty() || (folder != root && ! folder.isAChildOf (root)))
    {
        why = "the folder \"" + folder.getFullPathName() + "\" is not in the library";
        return false;
    }
    // Walks up from folder and stops before root, so root itself may be a link.
    for (auto part = folder; part != root && part.isAChildOf (root); part = part.getParentDirectory())
    {
        struct stat info;
        const auto path = part.getFullPathName();
        // lstat sees the link itself and stat follows it; a link where only stat fails is
        // dangling. isInside would not notice one, since realPath treats it like a folder still to
        // be made.
        if (::lstat (path.toRawUTF8(), &info) == 0 && S_ISLNK (info.st_mode) && ::stat (path.toRawUTF8(), &info) != 0)
        {
            why = "\"" + path + "\" is a link that leads nowhere";
            return false;
        }
    }
    if (! isInside (root, folder))
    {
        why = "the folder \"" + folder.getFullPathName() + "\" leads out of the library";
        return false;
    }
    return true;
}

void removeEmptyFoldersUpTo (const juce::File& folder, const juce::File& last)
{
    if (last.getFullPathName().isEmpty() || (folder != last && ! folder.isAChildOf (last)))
        return;
    // rmdir refuses a folder that is not empty, which ends the climb, as does one that does not
    // exist. The comparison comes after the removal, so last is removed too but never its parent.
    for (auto f = folder; ::rmdir (f.getFullPathName().toRawUTF8()) == 0 && f != last;)
        f = f.getParentDirectory();
}

juce::File resolveUnder (const juce::File& root, const juce::String& stored)
{
    juce::StringArray components;
    if (root.getFullPathName().isEmpty() || ! splitStoredPath (stored, components))
        return {};

    auto current = root;
    for (const auto& name : components)
    {
        auto next = current.getChildFile (name);
        // Searching only when the exact name is missing lets "Kick.wav" win over "kick.wav" where
        // both exist. Hidden entries are skipped and so match only exactly. Without a match the
        // name stays as stored, so the result may be a file that does not exist.
        if (! next.exists() && current.isDirectory())
        {
            for (const auto& entry : juce::RangedDirectoryIterator (current, false, "*",
                                                                   juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles))
            {
                if (entry.getFile().getFileName().equalsIgnoreCase (name))
                {
                    next = entry.getFile();
                    break;
                }
            }
        }
        current = next;
    }
    // The components hold no "..", but a link among them can still lead out of root.
    return isInside (root, current) ? current : juce::File();
}

bool writeAtomically (const juce::File& target, const void* data, size_t numBytes, juce::String& error)
{
    const auto folder = target.getParentDirectory();
    if (! folder.isDirectory())
    {
        error = "The folder \"" + folder.getFullPathName() + "\" does not exist";
        return false;
    }
    if (target.isDirectory())
    {
        error = "\"" + target.getFullPathName() + "\" is a folder";
        return false;
    }

    // A short name of its own, made only here (O_EXCL): a long target name
    // would leave no room for a longer temporary one.
    juce::File temp;
    int fd = -1;
    juce::Random random;
    // Only a name already taken is worth another try; any other error would repeat with every
    // name.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt)
    {
        // Being in the target's folder keeps the final rename within one file system, where it can
        // replace the target in one step.
        temp = folder.getChildFile (".krm-" + juce::String::toHexString (random.nextInt64()) + ".tmp");
        fd = ::open (temp.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    {
        FILE* f = fd >= 0 ? ::fdopen (fd, "wb") : nullptr;
        if (f == nullptr)
        {
            // Without a FILE the descriptor still belongs to this function; once fdopen succeeds,
            // fclose closes it.
            if (fd >= 0)
            {
                ::close (fd);
                temp.deleteFile();
            }
            error = "Cannot write to the folder \"" + folder.getFullPathName() + "\"";
            return false;
        }
        const bool written = numBytes == 0 || std::fwrite (data, 1, numBytes, f) == numBytes;
        // The data must reach the disk before the rename, or a crash could leave the target's name
        // on an incomplete file.
        const bool flushed = std::fflush (f) == 0 && fsync (fileno (f)) == 0;
        // Closed even when writing failed, and checked because closing can report an error too.
        const bool closed = std::fclose (f) == 0;
        if (! (written && flushed && closed))
        {
            temp.deleteFile();
            error = "Cannot write \"" + target.getFullPathName() + "\": the disk may be full";
            return false;
        }
    }
    if (std::rename (temp.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
    {
        temp.deleteFile();
        error = "Cannot replace \"" + target.getFullPathName() + "\"";
        return false;
    }
    return true;
}

bool writeTextAtomically (const juce::File& target, const juce::String& text, juce::String& error)
{
    const char* utf8 = text.toRawUTF8();
    // The byte count leaves out the terminating zero, so none ends up in the file.
    return writeAtomically (target, utf8, text.getNumBytesAsUTF8(), error);
}

bool copyStreamToFile (juce::InputStream& in, int64_t size, const juce::File& target, juce::String& error)
{
    const auto left = in.getNumBytesRemaining();
    // A negative remainder means the stream does not know its length; a short stream is then found
    // only in the loop below.
    if (size < 0 || (left >= 0 && size > left))
    {
        error = "\"" + target.getFileName() + "\" runs past the end of what it is read from";
        return false;
    }
    // FileOutputStream appends to an existing file and would write through a link, so whatever is
    // there has to go first.
    if (target.isDirectory() || (anythingAt (target) && ! target.deleteFile()))
    {
        error = "\"" + target.getFullPathName() + "\" cannot be replaced";
        return false;
    }
    juce::FileOutputStream out (target, 16384);
    if (! out.openedOk())
    {
        error = "\"" + target.getFullPathName() + "\" cannot be written";
        return false;
    }
    char buffer[16384];
    for (int64_t rest = size; rest > 0;)
    {
        // A size of 40000 is copied as 16384, 16384 and 7232 bytes.
        const int want = (int) std::min<int64_t> (rest, (int64_t) sizeof (buffer));
        const int got = in.read (buffer, want);
        if (got != want)
        {
            error = "what \"" + target.getFileName() + "\" is read from ends inside it";
            return false;
        }
        if (! out.write (buffer, (size_t) got))
        {
            error = "\"" + target.getFullPathName() + "\" cannot be written: the disk may be full";
            return false;
        }
        rest -= got;
    }
    // The stream buffers its writes, so a full disk may show only in the status after this flush.
    out.flush();
    if (out.getStatus().failed())
    {
        error = "\"" + target.getFullPathName() + "\" cannot be written: " + out.getStatus().getErrorMessage();
        return false;
    }
    return true;
}

bool renameWithoutReplacing (const juce::File& from, const juce::File& to, juce::String& error)
{
    // The kernel checks and renames in one step, so nothing can appear at the new name between a
    // test and the rename.
    if (::renameat2 (AT_FDCWD, from.getFullPathName().toRawUTF8(), AT_FDCWD, to.getFullPathName().toRawUTF8(),
                     RENAME_NOREPLACE) == 0)
        return true;
    error = "\"" + from.getFullPathName() + "\" cannot become \"" + to.getFullPathName() + "\": "
            + juce::String (std::strerror (errno));
    return false;
}

bool anythingAt (const juce::File& file)
{
    struct stat info;
    return file.getFullPathName().isNotEmpty() && ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0;
}

} // namespace files
} // namespace VELTRUM
