// The sample-path and author-image operations of the product preset manager:
// drum attributes turned into files, grid cells of multi-sampled drums,
// samples packed into the user library, and the author images the browser
// shows. Every relative path from a preset goes through the platform's stored
// path helper, so it cannot leave its root.
#include "presets/KRMPresetManager.h"

#include "kernel/KernelServices.h"
#include "platform/FileUtils.h"
#include "platform/KRMDialogs.h"
#include "presets/KRMImageCheck.h"
#include "presets/VeltrumFindFolder.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <mutex>

namespace VELTRUM
{
using namespace krmattr;

namespace
{
// The parameter that holds a drum's generator index (0 none, 1 Analog,
// 2 Physical Model, 3 Sample).
constexpr int kGeneratorParameter = 2480;
constexpr int kGeneratorPhysicalModel = 2;

// Guards gErrorBox alone; setErrorBox writes it and showErrorBox reads it, possibly on different
// threads.
std::mutex gErrorBoxLock;
KRMPresetManager::ErrorBox gErrorBox;

void showErrorBox (const juce::String& title, const juce::String& text)
{
    // The handler is copied under the lock and called after its release, so a handler that itself
    // calls setErrorBox does not deadlock on the non-recursive mutex.
    KRMPresetManager::ErrorBox box;
    {
        std::lock_guard<std::mutex> lock (gErrorBoxLock);
        box = gErrorBox;
    }
    if (box)
        box (title, text);
    else
        platform::dialogs::showMessage (title, text, juce::MessageBoxIconType::NoIcon, "Ok");
}

// Turns a zero-based index into one-based, zero-padded text: 0 gives "001", 11 gives "012".
// Padding does not cut, so 999 gives "1000".
juce::String threeDigits (int value) { return juce::String (value + 1).paddedLeft ('0', 3); }

// An author image from the library, decoded only once its bytes proved to be
// a whole picture (a damaged one would bring the framework's decoder down).
juce::Image loadCheckedImage (const juce::File& file)
{
    juce::MemoryBlock bytes;
    // An unreadable file and bytes that fail the check both give a null image, so callers test
    // only isValid().
    if (! file.loadFileAsData (bytes) || ! images::isWholeImage (bytes.getData(), bytes.getSize()))
        return {};
    return juce::ImageCache::getFromFile (file);
}
} // namespace

// An empty function brings the platform's message dialog back.
void KRMPresetManager::setErrorBox (ErrorBox box)
{
    std::lock_guard<std::mutex> lock (gErrorBoxLock);
    gErrorBox = std::move (box);
}

// Indexes become one-based: drum 0, slot 2 and "kick.wav" give Audio, Drum1, Layer3 and kick.wav,
// joined by kStoredSeparator. packSampleIntoLibrary derives its target from this text and also
// stores it, so a change here moves files and alters what presets record.
juce::String KRMPresetManager::getSampleFolderPath (const juce::String& fileName, int drum, int slot)
{
    return juce::String ("Audio") + kStoredSeparator + "Drum" + juce::String (drum + 1) + kStoredSeparator + "Layer"
           + juce::String (slot + 1) + kStoredSeparator + fileName;
}

// A negative slot reads the drum's root attributes instead of a sample slot's. The result is only
// text: nothing here checks that the file exists.
juce::String KRMPresetManager::getSampleFilePath (const KRMPreset& preset, int drum, int slot) const
{
    const auto packing = preset.getDrumAttribute (drum, slot < 0 ? juce::String (kRootPacked) : samplePacked (slot));
    const auto stored = preset.getDrumAttribute (drum, slot < 0 ? juce::String (kRootPath) : samplePath (slot));
    if (packing == kPackedInPreset || packing == kPackedInLibrary)
    {
        // A path packed in the preset is stored without its folder, so the kFactUser attribute and
        // the preset's name go in front. Both must still match the folder the sample was packed
        // into.
        const auto relative = packing == kPackedInPreset ? preset.getAttribute (kFactUser) + kStoredSeparator
                                                               + preset.getName() + kStoredSeparator + stored
                                                         : stored;
        juce::StringArray parts;
        // The stored part has to pass on its own before the joined path is resolved; failing
        // either step gives an empty File. Only the verdict of the split is used, not parts.
        const auto file = files::splitStoredPath (stored, parts) ? files::resolveUnder (getLibraryRoot(), relative)
                                                                 : juce::File();
        if (file.getFullPathName().isEmpty())
        {
            if (stored.isNotEmpty())
                juce::Logger::writeToLog ("Sample path \"" + relative + "\" of preset \"" + preset.getName()
                                          + "\" is refused: it does not stay inside the library");
            return {};
        }
        return file.getFullPathName();
    }
    // A full path, as the user chose it.
    if (stored.startsWithChar ('/') || stored.startsWithChar ('\\'))
        return stored.replaceCharacter ('\\', '/');
    return stored;
}

juce::File KRMPresetManager::findLayerSampleFile (const juce::File& folder, int first, int second, int velocityLayer)
{
    if (! folder.isDirectory())
        return {};
    const auto a = threeDigits (first), b = threeDigits (second), c = threeDigits (velocityLayer);
    // The indexes 0, 2 and 4 make the first pattern "*_001_*_003_velo_005.*", which takes
    // "Tom_001_x_003_velo_005.wav". The other two accept the velocity part at the front or in the
    // middle.
    const juce::String patterns[] = { "*_" + a + "_*_" + b + "_velo_" + c + ".*",
                                      "*_velo_" + c + "_*_" + a + "_*_" + b + ".*",
                                      "*_" + a + "_velo_" + c + "_*_" + b + ".*" };
    juce::StringArray names;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles,
                                                            juce::File::FollowSymlinks::no))
        names.add (entry.getFile().getFileName());
    // Directory order is not defined, so sorting makes the choice repeatable when several names
    // match.
    names.sortNatural();
    // Patterns form the outer loop: any match of an earlier pattern beats every match of a later
    // one, whatever the names' order. Case is ignored.
    for (const auto& pattern : patterns)
        for (const auto& name : names)
            if (name.matchesWildcard (pattern, true))
                return folder.getChildFile (name);
    return {};
}

juce::String KRMPresetManager::packSampleIntoLibrary (KRMPreset& preset, const juce::File& sample,
                                                      const juce::String& presetFolderName, int drum, int slot)
{
    const auto userFolder = getLibraryRoot().getChildFile (kUser);
    const auto relative = getSampleFolderPath (sample.getFileName(), drum, slot);
    const auto target = files::isSafeName (presetFolderName) && files::isSafeName (sample.getFileName())
                            ? files::resolveUnder (userFolder, presetFolderName + kStoredSeparator + relative)
                            : juce::File();
    if (target.getFullPathName().isEmpty() || ! sample.existsAsFile())
    {
        juce::Logger::writeToLog ("Sample \"" + sample.getFullPathName() + "\" not packed into \"" + presetFolderName
                                  + "\": the sample or a name is not acceptable");
        return {};
    }
    // A sample that already lies at its target is not copied onto itself; only the attributes
    // below are set.
    if (target != sample)
    {
        // The old reference stays until the copy is complete.
        juce::String error;
        juce::MemoryBlock bytes;
        if (! createDirectoryRecursively (target.getParentDirectory()) || ! sample.loadFileAsData (bytes)
            || ! files::writeAtomically (target, bytes.getData(), bytes.getSize(), error))
        {
            juce::Logger::writeToLog ("Sample \"" + sample.getFullPathName() + "\" not packed: " + error);
            return {};
        }
    }
    // These two belong together: getSampleFilePath reads the packing to decide how to interpret
    // the path, which is relative to the preset's own folder.
    preset.setDrumAttribute (drum, samplePacked (slot), kPackedInPreset, false);
    preset.setDrumAttribute (drum, samplePath (slot), relative, false);
    return relative;
}

bool KRMPresetManager::hasSampleFiles (const KRMPreset& preset, ParameterReaderInterface& parameters) const
{
    for (int d = 0; d < KRMPreset::kNumDrums; ++d)
    {
        // Generator parameters of the drums are consecutive, so d = 3 reads parameter 2483.
        const int generator = (int) parameters.getParameter (kGeneratorParameter + d);
        for (int k = 0; k < kNumSlots; ++k)
        {
            // A physical-model drum has one root path, asked for with slot -1; other generators
            // are checked slot by slot.
            const auto path = getSampleFilePath (preset, d, generator == kGeneratorPhysicalModel ? -1 : k);
            // An unpacked reference may be relative text, which juce::File must not be constructed
            // from.
            if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
                continue;
            const juce::File file (path);
            // For a physical model the root path may be a folder, so mere existence is enough
            // there.
            if (file.existsAsFile() || (generator == kGeneratorPhysicalModel && file.exists()))
                return true;
        }
    }
    return false;
}

// Tries the image held by the preset, the file named by its attribute, a file with the preset's
// name, and last the default picture. Finding or losing a file can rewrite the preset file, so
// this is more than a getter.
juce::Image KRMPresetManager::getAuthorImage (KRMPreset* preset, bool reload)
{
    if (preset == nullptr)
        return {};
    if (preset->getAuthorImage().isValid())
    {
        if (! reload)
            return preset->getAuthorImage();
        // The preset's reference has to go first: the cache releases only images nobody else
        // holds, and a kept one would be returned again instead of the file's new content.
        preset->setAuthorImage ({});
        juce::ImageCache::releaseUnusedImages();
    }

    const auto folder = preset->getFolder();
    const auto named = preset->getAttribute (kAuthorImage);
    if (files::isSafeName (named))
    {
        const auto file = folder.getChildFile (named);
        // A missing file leaves the attribute alone; only a file that exists but does not load
        // clears it.
        if (file.existsAsFile())
        {
            const auto image = loadCheckedImage (file);
            if (image.isValid())
            {
                preset->setAuthorImage (image);
                return image;
            }
            juce::Logger::writeToLog ("Author image \"" + file.getFullPathName() + "\" does not load; it is forgotten");
            preset->removeAttribute (kAuthorImage, {});
            preset->updateXmlInFile();
        }
    }
    else if (named.isNotEmpty())
    {
        juce::Logger::writeToLog ("Author image name \"" + named + "\" of preset \"" + preset->getName() + "\" is refused");
    }

    if (files::isSafeName (preset->getName()))
    {
        for (const char* extension : { ".png", ".jpg" })
        {
            const auto file = folder.getChildFile (preset->getName() + extension);
            if (! file.existsAsFile())
                continue;
            const auto image = loadCheckedImage (file);
            if (image.isValid())
            {
                // Recording the name lets a later lookup go straight to the named file. The ".png"
                // is tried before the ".jpg".
                preset->setAttribute (kAuthorImage, file.getFileName(), false);
                preset->setAuthorImage (image);
                preset->updateXmlInFile();
                return image;
            }
        }
    }

    const auto resources = mFinder != nullptr ? mFinder->getResourcesFolder() : juce::File();
    const auto fallback = juce::ImageCache::getFromFile (resources.getChildFile ("Project").getChildFile ("DefaultProject.png"));
    if (! fallback.isValid())
        showErrorBox ("Error", "Can not find ressource files, please reinstall the application");
    // The default is held in memory but not recorded as an attribute, so a reload searches for a
    // real author image again.
    preset->setAuthorImage (fallback);
    return fallback;
}

} // namespace VELTRUM
