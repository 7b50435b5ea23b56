// The sample and author-image sections of project packages, written from a
// project and read into the folder of an imported one (see KRMPresetManager.h
// for the layout). The writer only reads the library; the readers take
// nothing from a package on trust: names, paths and sizes are checked before
// any byte is written or any memory is taken for it.
#include "presets/KRMPresetFilterManager.h"
#include "presets/KRMPresetManager.h"

#include "platform/FileUtils.h"
#include "presets/KRMImageCheck.h"


namespace VELTRUM
{
using namespace krmattr;

namespace
{
// Sizes are stored as 32-bit ints; a file must fit below 2 GiB.
constexpr int64_t kMaxStoredFileBytes = 0x7fffffff;
// Neither count is stored in the package, so writer and reader must agree on them: a grid drum
// always carries 6 layers of 6 x 6 cells, 216 cell records in all.
constexpr int kGridValues = 6, kVelocityLayers = 6;
// The longest name or packed path a reader accepts.
constexpr int kMaxNameBytes = 4096;
// An author image is read into memory to be checked; one this large is no image.
constexpr int kMaxImageBytes = 64 * 1024 * 1024;

// Axis 1 gives the PARAM1 name and any other axis the PARAM2 name; the index counts from 0, so (1,
// 0) gives "PARAM1_SAMPLE_VAL_0".
juce::String gridValueName (int axis, int index)
{
    return (axis == 1 ? "PARAM1_SAMPLE_VAL_" : "PARAM2_SAMPLE_VAL_") + juce::String (index);
}

// The file a sample attribute resolves to, when it is a regular file whose
// size a section can carry and whose name can be a packed name.
juce::File exportableFile (const juce::String& path)
{
    // A juce::File must be built from an absolute path, so an empty or relative attribute is
    // turned away before the constructor sees it.
    if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
        return {};
    const juce::File file (path);
    // Empty files are refused too, because a stored size of 0 is how a slot record says that it
    // holds no file.
    if (! files::isRegularFile (file) || file.getSize() <= 0 || file.getSize() >= kMaxStoredFileBytes
        || ! files::isSafeName (file.getFileName()))
        return {};
    return file;
}

// The size, the name or packed path, and the bytes of one file.
bool writeFileRecord (juce::OutputStream& out, const juce::File& file, const juce::String& storedName)
{
    // The whole file is loaded before the first byte goes out. On failure the stream is therefore
    // untouched, and the caller can write its "nothing here" marker exactly where the size would
    // have stood. The size is tested again because the file may have changed since exportableFile
    // looked at it.
    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes) || bytes.getSize() == 0 || (int64_t) bytes.getSize() >= kMaxStoredFileBytes)
        return false;
    out.writeInt ((int) bytes.getSize());
    out.writeString (storedName);
    out.write (bytes.getData(), bytes.getSize());
    return true;
}

// A packed copy of an AIFF file always carries the ".aiff" extension.
juce::String packedFileName (const juce::File& file)
{
    // "Kick.aif" is packed as "Kick.aiff"; other names are kept as they are. Only the stored name
    // changes, not the bytes.
    if (file.hasFileExtension (".aif"))
        return file.getFileNameWithoutExtension() + ".aiff";
    return file.getFileName();
}

// Whether size bytes can still come from the stream (an unknown length is
// found out while copying).
bool sizeFits (juce::InputStream& in, int64_t size)
{
    // JUCE answers with a negative number when the stream does not know its length; any size from
    // 0 up is then let through here, and the copy itself has to notice a short stream.
    const auto left = in.getNumBytesRemaining();
    return size >= 0 && (left < 0 || size <= left);
}

// Copies exactly size bytes of the stream into target, with its folders.
bool copyToFile (juce::InputStream& in, int64_t size, const juce::File& target, juce::String& why)
{
    // The size is tested first, so a record that claims more bytes than the package has left makes
    // no folders.
    if (! sizeFits (in, size))
    {
        why = "the file \"" + target.getFileName() + "\" runs past the end of the package";
        return false;
    }
    if (! createDirectoryRecursively (target.getParentDirectory()))
    {
        why = "the folder of \"" + target.getFullPathName() + "\" cannot be made";
        return false;
    }
    return files::copyStreamToFile (in, size, target, why);
}

// Reads any of the section's plain ints, the drum, slot and layer numbers as well as sizes, and
// fills why when the stream ends early.
bool readSize (juce::InputStream& in, int& size, juce::String& why)
{
    if (readWholeInt (in, size))
        return true;
    why = "the package ends inside its sample section";
    return false;
}

// Callers may pass no listener, so the null test is kept here once for all of them.
void report (VeltrumProgressListener* progress, double fraction)
{
    if (progress != nullptr)
        progress->setProgress (fraction);
}
} // namespace

// Drum numbers count from 0 in the code and from 1 in the folder name: drum 0 goes to "Drum1".
// Both the writer and the reader build the grid path here, which keeps the two in step.
juce::String KRMPresetManager::getGridFolderPath (int drum)
{
    return juce::String ("Audio") + kStoredSeparator + "Drum" + juce::String (drum + 1);
}

//==============================================================================
void KRMPresetManager::writeDrumSamples (const KRMPreset& project, KRMPreset& entry, juce::OutputStream& out,
                                         VeltrumProgressListener* progress)
{
    // The section has no table of contents: a drum with any other generator writes nothing at all.
    // readDrumSamples walks the drums in the same order and picks the branch by the same
    // attribute, so a change to the order or the branches here has to be made there too.
    for (int d = 0; d < KRMPreset::kNumDrums; ++d)
    {
        const auto generator = project.getDrumAttribute (d, kGenerator);
        if (generator == kSample)
        {
            // Every slot writes its drum and slot number and then a size, even when it is empty,
            // because the reader expects three ints per slot.
            for (int j = 0; j < kNumSlots; ++j)
            {
                out.writeInt (d);
                out.writeInt (j);
                const auto file = exportableFile (getSampleFilePath (project, d, j));
                const auto relative = getSampleFolderPath (packedFileName (file), d, j);
                if (file == juce::File() || ! writeFileRecord (out, file, relative))
                {
                    out.writeInt (0);
                    continue;
                }
                // The entry is pointed at the packed copy only once its bytes are in the stream; a
                // slot that could not be written keeps the attributes it had. The project itself
                // stays unchanged.
                entry.setDrumAttribute (d, samplePacked (j), kPackedInPreset, false);
                entry.setDrumAttribute (d, samplePath (j), relative, false);
            }
        }
        else if (generator == kPhysicalModel)
        {
            writeGridDrumSamples (project, entry, d, out, progress);
        }
        report (progress, (double) (d + 1) / 16.0 * 0.8);
    }
}

void KRMPresetManager::writeGridDrumSamples (const KRMPreset& project, KRMPreset& entry, int drum,
                                             juce::OutputStream& out, VeltrumProgressListener* progress)
{
    const double start = (double) (drum + 1) / 16.0 * 0.8, end = (double) (drum + 2) / 16.0 * 0.8;
    // The layout is the drum number, then for each layer its number and 36 cells. With no files at
    // all that is 4 + 6 * (4 + 36 * 4) = 892 bytes.
    out.writeInt (drum);
    // Slot -1 asks for the drum's root path instead of the path of a single slot. Without an
    // existing folder there, every cell below is written as missing.
    const auto rootPath = getSampleFilePath (project, drum, -1);
    const auto root = rootPath.isNotEmpty() && juce::File::isAbsolutePath (rootPath) ? juce::File (rootPath) : juce::File();
    if (root.isDirectory())
    {
        entry.setDrumAttribute (drum, kRootPath, getGridFolderPath (drum), false);
        entry.setDrumAttribute (drum, kRootPacked, kPackedInPreset, false);
    }
    for (int v = 0; v < kVelocityLayers; ++v)
    {
        out.writeInt (v);
        for (int a = 0; a < kGridValues; ++a)
        {
            // The first axis is the outer loop and the second the inner one, so cell (a, b) is
            // record a * 6 + b of its layer: (2, 3) is record 15. The reader counts the same
            // records straight from 0 to 35.
            const auto first = project.getDrumAttribute (drum, gridValueName (1, a));
            for (int b = 0; b < kGridValues; ++b)
            {
                const auto second = project.getDrumAttribute (drum, gridValueName (2, b));
                juce::File cell;
                if (first.isNotEmpty() && second.isNotEmpty() && root.isDirectory())
                    cell = exportableFile (findLayerSampleFile (root, first.getIntValue(), second.getIntValue(), v)
                                               .getFullPathName());
                // A missing grid cell is marked by -1, not by the 0 of an empty slot, and nothing
                // follows the marker. The reader tests for exactly this value; with a 0 it would
                // go on to read a name.
                if (cell == juce::File() || ! writeFileRecord (out, cell, cell.getFileName()))
                    out.writeInt (-1);
            }
        }
        report (progress, start + (end - start) * (double) (v + 1) / 6.0);
    }
}

void KRMPresetManager::writeAuthorImage (const KRMPreset& project, KRMPreset& entry, juce::OutputStream& out)
{
    const auto name = project.getAttribute (kAuthorImage);
    // The name becomes a child of the project's folder, so it must pass as a plain file name
    // before a path is made from it.
    if (! files::isSafeName (name))
        return;
    const auto file = project.getFolder().getChildFile (name);
    if (! files::isRegularFile (file) || file.getSize() <= 0 || file.getSize() >= kMaxStoredFileBytes)
        return;
    // The tag comes before the file record, so both are gathered in memory first. If the file
    // cannot be loaded, no lone tag reaches the package and the reader simply finds no section.
    juce::MemoryOutputStream section;
    section.writeString (kAuthorImageTag);
    if (writeFileRecord (section, file, name))
    {
        out.write (section.getData(), section.getDataSize());
        entry.setAttribute (kAuthorImage, name, false);
    }
}

//==============================================================================
bool KRMPresetManager::readDrumSamples (const juce::File& folder, juce::InputStream& in, KRMPreset& preset,
                                        VeltrumProgressListener* progress, juce::String& why)
{
    for (int d = 0; d < KRMPreset::kNumDrums; ++d)
    {
        const auto generator = preset.getDrumAttribute (d, kGenerator);
        if (generator == kSample)
        {
            for (int j = 0; j < kNumSlots; ++j)
            {
                // The stored drum and slot numbers are read to move the stream along; the loop
                // counters decide where the sample belongs.
                int drum = 0, slot = 0, size = 0;
                if (! readSize (in, drum, why) || ! readSize (in, slot, why) || ! readSize (in, size, why))
                    return false;
                if (size == 0)
                    continue;
                juce::String stored;
                juce::StringArray parts;
                // A stored path is accepted only if it is the very path this drum and slot would
                // build for its file name, the last of four parts. A package thus cannot place one
                // slot's sample in another slot's folder. Forward slashes are compared as
                // backslashes, so either kind is accepted.
                if (size < 0 || ! readBoundedString (in, kMaxNameBytes, stored) || ! files::splitStoredPath (stored, parts)
                    || parts.size() != 4 || stored.replaceCharacter ('/', '\\') != getSampleFolderPath (parts[3], d, j))
                {
                    why = "drum " + juce::String (d + 1) + " slot " + juce::String (j + 1)
                          + " names no packed sample of its own (\"" + stored + "\", " + juce::String (size) + " bytes)";
                    return false;
                }
                // The path is built anew from the file name, so the preset gets the usual
                // separators even if the package used others.
                const auto relative = getSampleFolderPath (parts[3], d, j);
                const auto target = files::resolveUnder (folder, relative);
                if (target == juce::File() || ! copyToFile (in, size, target, why))
                {
                    // A reason already given by copyToFile is kept; this text stands in when there
                    // is none, as when the path did not resolve.
                    if (why.isEmpty())
                        why = "the sample \"" + stored + "\" does not stay inside the project's folder";
                    return false;
                }
                preset.setDrumAttribute (d, samplePacked (j), kPackedInPreset, false);
                preset.setDrumAttribute (d, samplePath (j), relative, false);
            }
            // Reading samples covers the stretch from 0.5 to just under 0.8 of the progress: drum
            // index 0 reports 0.5 and index 15 about 0.78.
            report (progress, (double) (0.5f + 0.3f * (float) d / 16.0f));
        }
        else if (generator == kPhysicalModel)
        {
            if (! readGridDrumSamples (folder, in, preset, d, why))
                return false;
        }
    }
    return true;
}

bool KRMPresetManager::readGridDrumSamples (const juce::File& folder, juce::InputStream& in, KRMPreset& preset,
                                            int drum, juce::String& why)
{
    // Cells go below the project's own folder, whatever the preset names as
    // its sample folder: a package never writes into a folder that exists.
    const auto relative = getGridFolderPath (drum);
    const auto target = files::resolveUnder (folder, relative);
    int number = 0;
    if (target == juce::File() || ! readSize (in, number, why))
        return false;
    bool wroteAny = false;
    for (int v = 0; v < kVelocityLayers; ++v)
    {
        if (! readSize (in, number, why))
            return false;
        for (int cell = 0; cell < kGridValues * kGridValues; ++cell)
        {
            int size = 0;
            if (! readSize (in, size, why))
                return false;
            // A cell that was not packed has neither name nor bytes, so the next int already
            // belongs to the next cell.
            if (size == -1)
                continue;
            juce::String name;
            if (size < 0 || ! readBoundedString (in, kMaxNameBytes, name) || ! files::isSafeName (name))
            {
                why = "a grid cell of drum " + juce::String (drum + 1) + " is refused (\"" + name + "\", "
                      + juce::String (size) + " bytes)";
                return false;
            }
            // The path holds neither layer nor cell position, so cells with the same file name
            // share one target.
            if (! copyToFile (in, size, target.getChildFile (name), why))
                return false;
            wroteAny = true;
        }
    }
    // A drum whose cells all stayed behind keeps the folder it names.
    if (wroteAny)
    {
        preset.setDrumAttribute (drum, kRootPath, relative, false);
        preset.setDrumAttribute (drum, kRootPacked, kPackedInPreset, false);
    }
    return true;
}

bool KRMPresetManager::readAuthorImage (const juce::File& folder, juce::InputStream& in, KRMPreset& preset,
                                        juce::String& why)
{
    // The section is optional and has to be probed for, so the position is kept to undo the probe.
    // This needs a stream that can seek backwards.
    const auto start = in.getPosition();
    juce::String tag;
    int size = 0;
    if (! readBoundedString (in, 64, tag) || tag != kAuthorImageTag || ! readWholeInt (in, size) || size == 0)
    {
        // No section here: the next field reads from where this one would have begun.
        in.setPosition (start);
        return true;
    }
    juce::String name;
    // The size is checked against the rest of the stream before any memory is taken for the image.
    if (size < 0 || ! readBoundedString (in, kMaxNameBytes, name) || ! sizeFits (in, size))
    {
        why = "the author image section is damaged (\"" + name + "\", " + juce::String (size) + " bytes)";
        return false;
    }
    if (size > kMaxImageBytes)
    {
        // The image is dropped but its bytes must still be passed over, or the next field would be
        // read from the middle of the picture. Exactly 64 MiB is still accepted.
        in.skipNextBytes (size);
        juce::Logger::writeToLog ("Author image \"" + name + "\" of the package passed over: it is too large");
        return true;
    }
    juce::MemoryBlock bytes;
    // sizeFits cannot catch a short package when the stream's length is unknown, so the number of
    // bytes really read is compared as well.
    if (in.readIntoMemoryBlock (bytes, size) != (size_t) size)
    {
        why = "the package ends inside its author image";
        return false;
    }
    const bool imageName = files::isSafeName (name)
                           && (juce::File (name).hasFileExtension ("png;jpg;jpeg"));
    // The content check does not look at the extension, so a JPEG named ".png" passes. A refused
    // image is no failure: its bytes are already consumed, and the import goes on without a
    // picture.
    if (! imageName || ! images::isWholeImage (bytes.getData(), bytes.getSize()))
    {
        juce::Logger::writeToLog ("Author image \"" + name + "\" of the package passed over: it is no image");
        return true;
    }
    const auto target = files::resolveUnder (folder, name);
    juce::String error;
    if (target == juce::File() || ! files::writeAtomically (target, bytes.getData(), bytes.getSize(), error))
    {
        why = "the author image \"" + name + "\" cannot be written " + error;
        return false;
    }
    // The attribute is set last, so the preset names an image from the package only after the file
    // has been written.
    preset.setAttribute (kAuthorImage, name, false);
    return true;
}

} // namespace VELTRUM
