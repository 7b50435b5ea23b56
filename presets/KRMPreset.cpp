/*
 * Keeps a preset's per-drum attributes in step with its XML, its place in the library and the
 * locations of its samples. Loading and saving wrap the base class and add one XML element per
 * drum. Imports read another preset's file through section readers, and kit and drum imports then
 * rewrite sample locations so that they can be found from this preset. Duplicating and moving
 * check names and destinations before they write. Refusals there and in saving are recorded with
 * noteProblem and returned as false or null.
 */
#include "presets/KRMPreset.h"

#include "platform/FileUtils.h"
#include "platform/Platform.h"
#include "presets/VeltrumFindFolder.h"

namespace VELTRUM
{
using namespace krmattr;

namespace
{
// The comparison is exact, so a value such as "true" counts as neither packed nor in the library
// and is treated as a full path.
bool isPackedValue (const juce::String& v) { return v == kPackedInPreset; }
bool isInLibValue (const juce::String& v) { return v == kPackedInLibrary; }
} // namespace

KRMPreset::KRMPreset (VeltrumPresetManagerInterface* owner, const juce::File& file, const juce::String& type)
    : VeltrumPreset (owner, file, type)
{
}

KRMPreset::KRMPreset (VeltrumPresetManagerInterface* owner, const juce::String& type, const juce::String& extension,
                      const juce::File& libraryFolder)
    : VeltrumPreset (owner, type, extension, libraryFolder)
{
    // The base constructor has to run first, as the path is built from its mName and mExtension.
    // This only composes a path; no folder or file is created here.
    mFile = presetFolderIn (libraryFolder, true, mName).getChildFile (mName + extension);
}

// The copy gets the drum attributes and the image but not the wish to delete samples: that flag
// starts as false, so deleting a clone cannot take stored samples along because of a choice made
// for the original. A juce::Image shares its pixels between copies, so drawing into one shows in
// the other.
KRMPreset::KRMPreset (const KRMPreset& other)
    : VeltrumPreset (other), mDrumAttributes (other.mDrumAttributes), mDeleteSamples (false),
      mAuthorImage (other.mAuthorImage)
{
}

KRMPreset::~KRMPreset() = default;

juce::File KRMPreset::presetFolderIn (const juce::File& library, bool user, const juce::String& name)
{
    // The name is not checked here, and getChildFile follows ".." parts, so a caller that writes
    // or deletes must check the name first, as save does. For the name "Kit A" and user false the
    // result is library / "Factory" / "Kit A".
    return library.getChildFile (user ? kUser : kFactory).getChildFile (name);
}

bool KRMPreset::isUserPreset() const { return getAttribute (kFactUser) == kUser; }
bool KRMPreset::isProductPreset() const { return getAttribute (kProductPreset) == "True"; }
juce::String KRMPreset::getFileName() const { return mName + mExtension; }
std::unique_ptr<VeltrumPreset> KRMPreset::clone() const { return std::make_unique<KRMPreset> (*this); }

//==============================================================================
juce::String KRMPreset::getDrumAttribute (int drum, const juce::String& name) const
{
    // The drum index is not checked in this or the other drum accessors. It must lie in 0 to 15; a
    // negative value would turn into a huge index by the cast.
    return getMapAttribute (mDrumAttributes[(size_t) drum], name);
}

void KRMPreset::setDrumAttribute (int drum, const juce::String& name, const juce::String& value, bool notify)
{
    setAttributeInMap (mDrumAttributes[(size_t) drum], name, value, notify);
}

void KRMPreset::removeDrumAttribute (int drum, const juce::String& name, const juce::String& value)
{
    removeMapAttribute (mDrumAttributes[(size_t) drum], name, value);
}

void KRMPreset::getDrumAttributeValues (int drum, const juce::String& name, juce::StringArray& values) const
{
    collectMapAttributeValues (mDrumAttributes[(size_t) drum], name, values);
}

void KRMPreset::clearDrumAttributes (KRMPresetChunkInterface* chunk, int drum, int generatorKind)
{
    // The attributes are cleared before the default patch is loaded, so anything that load sets on
    // this drum is kept. Without a chunk only the attributes are reset.
    mDrumAttributes[(size_t) drum].clear();
    if (chunk != nullptr)
        chunk->loadDefaultDrumPatch (generatorKind, drum);
    mModified = true;
}

//==============================================================================
juce::String KRMPreset::getDrumAttributesTagName (int drum) { return "Instrument" + juce::String (drum) + "Attributes"; }

// The element is created even when the drum has no attributes. With an owner, only the names it
// accepts as saved are written; without one, all valid XML names are.
void KRMPreset::writeDrumAttributesXml (int drum, juce::XmlElement& parent) const
{
    auto* element = parent.createNewChildElement (getDrumAttributesTagName (drum));
    for (const auto& [name, value] : mDrumAttributes[(size_t) drum])
    {
        if ((mOwner != nullptr && ! mOwner->isSavedAttribute (name)) || ! juce::XmlElement::isValidXmlName (name))
            continue;
        // An element holds a name once (letter case aside): the later value wins.
        juce::String existing = name;
        // Looks for a name already written that differs only in letter case and reuses its
        // spelling: "Gain" = 1 followed by "GAIN" = 2 leaves a single attribute "Gain" with the
        // value 2.
        for (int i = 0; i < element->getNumAttributes(); ++i)
            if (element->getAttributeName (i).equalsIgnoreCase (name))
                existing = element->getAttributeName (i);
        element->setAttribute (existing, value);
    }
}

void KRMPreset::readDrumAttributesXmlFrom (int sourceDrum, int targetDrum, const juce::XmlElement* root)
{
    // Without a root the target keeps its attributes. With one it is cleared first, so a drum
    // whose element is absent ends up empty and no old values mix with the new ones. Source 3 and
    // target 5 read "Instrument3Attributes" into drum 5.
    if (root == nullptr)
        return;
    mDrumAttributes[(size_t) targetDrum].clear();
    const auto tag = getDrumAttributesTagName (sourceDrum);
    for (auto* child : root->getChildIterator())
        if (child->getTagName().equalsIgnoreCase (tag))
            for (int i = 0; i < child->getNumAttributes(); ++i)
                setDrumAttribute (targetDrum, child->getAttributeName (i), child->getAttributeValue (i), false);
}

void KRMPreset::readDrumAttributesXml (int drum, const juce::XmlElement* root) { readDrumAttributesXmlFrom (drum, drum, root); }

void KRMPreset::loadFromXml (const juce::XmlElement& root)
{
    VeltrumPreset::loadFromXml (root);
    for (int d = 0; d < kNumDrums; ++d)
        readDrumAttributesXml (d, &root);
}

void KRMPreset::writeToXml (juce::XmlElement& root) const
{
    VeltrumPreset::writeToXml (root);
    for (int d = 0; d < kNumDrums; ++d)
        writeDrumAttributesXml (d, root);
}

//==============================================================================
bool KRMPreset::hasStoredSamples() const
{
    // Only the attributes that belong to the drum's current generator count: six slots for
    // "Sample", one root for "Physical Model". Packed values left over from another generator are
    // ignored. deleteFile relies on this answer before it removes a whole folder.
    auto stored = [] (const juce::String& v) { return isPackedValue (v) || isInLibValue (v); };
    for (int d = 0; d < kNumDrums; ++d)
    {
        const auto generator = getDrumAttribute (d, kGenerator);
        if (generator == kSample)
        {
            for (int j = 0; j < kNumSlots; ++j)
                if (stored (getDrumAttribute (d, samplePacked (j))))
                    return true;
        }
        else if (generator == kPhysicalModel && stored (getDrumAttribute (d, kRootPacked)))
        {
            return true;
        }
    }
    return false;
}

bool KRMPreset::save (VeltrumPresetChunkInterface* dataSource, bool notify)
{
    // Every check comes before mFile is changed, so a refused save leaves the preset pointing at
    // its earlier file. The length is measured in UTF-8 bytes, not characters: with a 4-byte
    // extension the name may take 251 bytes, and a letter such as "é" can use two of them.
    mLastProblem.clear();
    if (! files::isSafeName (mName))
    {
        noteProblem ("not saved: \"" + mName + "\" cannot be a preset name");
        return false;
    }
    if (mLibraryFolder.getFullPathName().isEmpty())
    {
        noteProblem ("not saved: the preset has no library folder");
        return false;
    }
    // The name is the file's name too (with the extension): the file system
    // takes no longer one.
    if ((int) (mName + mExtension).getNumBytesAsUTF8() > kMaxFileNameBytes)
    {
        noteProblem ("not saved: the name is too long (a file name holds at most " + juce::String (kMaxFileNameBytes)
                     + " bytes with its extension)");
        return false;
    }
    // The path is worked out anew from the current name and half, so a renamed preset is saved in
    // a folder of its new name. A half other than "User" means "Factory".
    mFile = presetFolderIn (mLibraryFolder, isUserPreset(), mName).getChildFile (mName + mExtension);
    return VeltrumPreset::save (dataSource, notify);
}

bool KRMPreset::isOwnPresetFolder (const juce::File& folder) const
{
    // A preset's own folder is named after its file and lies inside one half
    // of its library, or inside this process's temporary folder (snapshots).
    // A preset filed anywhere else takes only its file.
    if (folder.getFileName() != mFile.getFileNameWithoutExtension() || ! files::isSafeName (folder.getFileName()))
        return false;
    // The folder must lie below one of these roots and never be the root itself. A file "User"
    // placed directly in the library's "User" folder would pass the name test above, but
    // isAChildOf refuses that folder, so the whole half is not taken for a preset's own.
    juce::Array<juce::File> roots;
    if (mLibraryFolder.getFullPathName().isNotEmpty())
        roots.addArray ({ mLibraryFolder.getChildFile (kUser), mLibraryFolder.getChildFile (kFactory) });
    if (VeltrumFindFolder::hasInstance())
        if (const auto temp = VeltrumFindFolder::getInstance()->getTempFolder(); temp.getFullPathName().isNotEmpty())
            roots.add (temp);
    for (const auto& root : roots)
        if (folder.isAChildOf (root) && files::isInside (root, folder))
            return true;
    return false;
}

bool KRMPreset::deleteFile()
{
    const auto folder = mFile.getParentDirectory();
    // The folder goes as a whole only if the caller agreed to lose the samples or none are stored,
    // the preset file exists, and the folder is the preset's own. If one of these fails, the base
    // class handles the deletion instead.
    if ((mDeleteSamples || ! hasStoredSamples()) && mFile.existsAsFile() && isOwnPresetFolder (folder))
        return platform::removeTreeNoFollow (folder);
    return VeltrumPreset::deleteFile();
}

void KRMPreset::setProductPreset (bool flag)
{
    // Setting the flag to what it already is returns early, so the file is not updated for
    // nothing.
    if (flag == isProductPreset())
        return;
    if (flag)
        setAttribute (kProductPreset, "True", true);
    else
        removeAttribute (kProductPreset, {});
    updateXmlInFile();
}

//==============================================================================
void KRMPreset::copyDrumSampleAttributes (const KRMPreset& s, int a, int t)
{
    const auto generator = s.getDrumAttribute (a, kGenerator);
    auto& target = mDrumAttributes[(size_t) t];
    if (generator == kSample)
    {
        for (int j = 0; j < kNumSlots; ++j)
        {
            // A sample packed in the source is relative to the source's folder and would not be
            // found from here. It becomes a library path made of half, name and path: "kick.wav"
            // in the user kit "Kit A" turns into "User\Kit A\kick.wav". Paths already relative to
            // the library, and full paths, are kept as they are.
            const auto p = s.getDrumAttribute (a, samplePacked (j));
            const bool packed = isPackedValue (p), inLib = isInLibValue (p);
            target.erase (samplePacked (j));
            setAttributeInMap (target, samplePacked (j), packed || inLib ? kPackedInLibrary : kFullPath, false);
            const auto path = s.getDrumAttribute (a, samplePath (j));
            // The old path is read before this erase because source and target are the same map
            // when a preset copies a drum onto itself.
            target.erase (samplePath (j));
            if (path.isEmpty())
            {
                setAttributeInMap (target, samplePacked (j), kFullPath, false);
                setAttributeInMap (target, samplePath (j), {}, false);
            }
            else if (packed)
            {
                setAttributeInMap (target, samplePath (j),
                                   s.getAttribute (kFactUser) + kStoredSeparator + s.getName() + kStoredSeparator + path, false);
            }
            else
            {
                setAttributeInMap (target, samplePath (j), path, false);
            }
        }
    }
    else if (generator == kPhysicalModel && isPackedValue (s.getDrumAttribute (a, kRootPacked)))
    {
        // A packed root becomes a full path through the source's folder, unlike the slots above,
        // which become library paths. A root that is not packed needs no change and is left alone.
        setAttributeInMap (target, kRootPacked, kFullPath, true);
        setAttributeInMap (target, kRootPath,
                           s.getFolder().getFullPathName() + kStoredSeparator + s.getDrumAttribute (a, kRootPath), false);
    }
}

std::unique_ptr<VeltrumPreset> KRMPreset::duplicateAsUserPreset (const juce::File& folder, const juce::String& newName)
{
    // An empty new name keeps the name, as the framework's copy does.
    const auto name = newName.isNotEmpty() ? newName : mName;
    if (! files::isSafeName (name))
    {
        noteProblem ("not duplicated: \"" + name + "\" cannot be a preset name");
        return nullptr;
    }
    auto copy = std::make_unique<KRMPreset> (*this);
    copy->rename (name);
    copy->mFile = folder.getChildFile (name).getChildFile (name + mExtension);
    // This check comes before anything is created on disk, so a refused copy leaves no folder
    // behind.
    if (juce::String why; ! mayWriteInto (copy->getFolder(), why))
    {
        noteProblem ("not duplicated: " + why);
        return nullptr;
    }
    copy->mId = makeUserPresetId();
    copy->mModified = true;
    copy->setAttribute (kFactUser, kUser, false);

    // The author image goes with the copy.
    const auto imageName = getAttribute (kAuthorImage);
    // The image name comes from an attribute, so it is used only if it can be a plain file name.
    // Otherwise the empty File does not exist and the image named after the preset is tried next.
    auto image = files::isSafeName (imageName) ? getFolder().getChildFile (imageName) : juce::File();
    if (! image.existsAsFile())
        image = getFolder().getChildFile (mName + ".png");
    if (image.existsAsFile() && image.getSize() > 0)
    {
        const auto target = copy->getFolder().getChildFile (image.getFileName());
        createDirectoryRecursively (target.getParentDirectory());
        if (image.copyFileTo (target))
            copy->setAttribute (kAuthorImage, image.getFileName(), true);
    }

    // Packed samples are not copied here. The copy refers to them in the original's folder through
    // library paths, so it depends on that folder staying in place. A half other than "Factory" is
    // taken as "User", which keeps the prefix to one of the two library folders.
    const juce::String half = getAttribute (kFactUser) == kFactory ? kFactory : kUser;
    const auto prefix = half + kStoredSeparator + mName + kStoredSeparator;
    for (int d = 0; d < kNumDrums; ++d)
    {
        const auto generator = getDrumAttribute (d, kGenerator);
        if (generator == kSample)
        {
            for (int j = 0; j < kNumSlots; ++j)
            {
                const auto p = getDrumAttribute (d, samplePacked (j));
                const bool packed = isPackedValue (p);
                copy->setDrumAttribute (d, samplePacked (j), packed || isInLibValue (p) ? kPackedInLibrary : kFullPath, false);
                const auto path = getDrumAttribute (d, samplePath (j));
                if (path.isNotEmpty())
                    copy->setDrumAttribute (d, samplePath (j), packed ? prefix + path : path, false);
            }
        }
        else if (generator == kPhysicalModel)
        {
            const auto p = getDrumAttribute (d, kRootPacked);
            const bool packed = isPackedValue (p);
            copy->setDrumAttribute (d, kRootPacked, packed || isInLibValue (p) ? kPackedInLibrary : kFullPath, false);
            copy->setDrumAttribute (d, kRootPath, (packed ? prefix : juce::String()) + getDrumAttribute (d, kRootPath), false);
        }
    }
    copy->updateXmlInFile();
    return copy;
}

void KRMPreset::copyContentFrom (VeltrumPreset& other)
{
    // A preset of another class has no drum maps to take, so the call then changes nothing.
    auto* source = dynamic_cast<KRMPreset*> (&other);
    if (source == nullptr)
        return;
    mDrumAttributes = source->mDrumAttributes;
    mAuthorImage = source->mAuthorImage;
    source->updateXmlInFile();
}

//==============================================================================
bool KRMPreset::readSourceFile (const KRMPreset& source, const SectionReaders& readers)
{
    const auto& file = source.getFile();
    if (! file.existsAsFile())
    {
        noteProblem ("the source \"" + file.getFullPathName() + "\" is missing");
        return false;
    }
    juce::FileInputStream in (file);
    if (! in.openedOk())
    {
        noteProblem ("the source \"" + file.getFullPathName() + "\" cannot be opened");
        return false;
    }
    juce::String problem;
    // The source's own size limit applies, and an empty problem text is what marks success.
    // Problems are noted on this preset, not on the source, because this is the one the caller
    // asked to import.
    readSections (in, readers, source.getMaxDataSize(), problem);
    if (problem.isNotEmpty())
        noteProblem ("source \"" + file.getFullPathName() + "\": " + problem);
    return problem.isEmpty();
}

bool KRMPreset::readSourceAttributes (const KRMPreset& source, SectionReaders readers,
                                      const std::function<void (const juce::XmlElement&)>& take)
{
    // The attributes are taken only once the whole file has read, so that a
    // damaged data section leaves the drums' attributes with their programs.
    std::unique_ptr<juce::XmlElement> attributes;
    // The readers are passed by value, so replacing the XML callback does not affect the caller's
    // set. The element is deep-copied so that it can still be used after readSections has
    // returned.
    readers.xml = [&attributes] (const juce::XmlElement& root) { attributes = std::make_unique<juce::XmlElement> (root); };
    if (! readSourceFile (source, readers) || attributes == nullptr)
        return false;
    take (*attributes);
    mModified = true;
    return true;
}

bool KRMPreset::importKitFrom (KRMPresetChunkInterface* chunk, const KRMPreset& source)
{
    SectionReaders readers;
    if (chunk != nullptr)
        readers.data = [chunk] (juce::InputStream& in) { chunk->readKitData (in); };
    return readSourceAttributes (source, readers, [this, &source] (const juce::XmlElement& root) {
        // The order matters: reading the XML clears the drum's map, so sample locations rewritten
        // before it would be lost. The rewriting takes its values from the source's attributes in
        // memory, not from the element just read.
        for (int d = 0; d < kNumDrums; ++d)
        {
            mDrumAttributes[(size_t) d].clear();
            readDrumAttributesXml (d, &root);
            copyDrumSampleAttributes (source, d, d);
        }
    });
}

bool KRMPreset::importDrumFrom (KRMPresetChunkInterface* chunk, const KRMPreset& source, int a, int b)
{
    SectionReaders readers;
    if (chunk != nullptr)
        readers.data = [chunk, a, b] (juce::InputStream& in) { chunk->readDrumData (in, a, b); };
    return readSourceAttributes (source, readers, [this, &source, a, b] (const juce::XmlElement& root) {
        // Only drum b changes, and its sample locations are taken from the source's drum a.
        mDrumAttributes[(size_t) b].clear();
        readDrumAttributesXmlFrom (a, b, &root);
        copyDrumSampleAttributes (source, a, b);
    });
}

bool KRMPreset::importPatternsFrom (KRMPresetChunkInterface* chunk, const KRMPreset& source)
{
    SectionReaders readers;
    // Patterns live in the data section alone, so the XML is skipped and the drums' attributes
    // stay as they are.
    readers.skipXml = true;
    if (chunk != nullptr)
        readers.data = [chunk] (juce::InputStream& in) { chunk->readPatternsData (in); };
    const bool read = readSourceFile (source, readers);
    // A failed import must not clear a modified mark set by an earlier change, so the result is
    // only added to it.
    mModified = mModified || read;
    return read;
}

bool KRMPreset::importPatternFrom (KRMPresetChunkInterface* chunk, const KRMPreset& source, int bank, int pattern)
{
    SectionReaders readers;
    readers.skipXml = true;
    if (chunk != nullptr)
        readers.data = [chunk, bank, pattern] (juce::InputStream& in) { chunk->readPatternData (in, bank, pattern); };
    const bool read = readSourceFile (source, readers);
    mModified = mModified || read;
    return read;
}

bool KRMPreset::importPatternInto (KRMPresetChunkInterface* chunk, const KRMPreset& source, int a, int b, int c, int d)
{
    SectionReaders readers;
    readers.skipXml = true;
    if (chunk != nullptr)
        readers.data = [chunk, a, b, c, d] (juce::InputStream& in) { chunk->readPatternDataInto (in, a, b, c, d); };
    const bool read = readSourceFile (source, readers);
    mModified = mModified || read;
    return read;
}

//==============================================================================
bool KRMPreset::moveBetweenHalves (const char* from, const char* to)
{
    const auto half = getAttribute (kFactUser);
    // Moving to the half the preset is already in counts as success and touches nothing.
    if (half == to)
        return true;
    if (half != from)
    {
        noteProblem ("not moved: the preset belongs to neither half of the library");
        return false;
    }
    const auto sourceRoot = mLibraryFolder.getChildFile (from);
    const auto oldFolder = getFolder();
    if (mLibraryFolder.getFullPathName().isEmpty() || ! oldFolder.isAChildOf (sourceRoot)
        || ! files::isInside (sourceRoot, oldFolder))
    {
        noteProblem ("not moved: the preset's folder is not in the library's \"" + juce::String (from) + "\" folder");
        return false;
    }
    // The path below the half is kept, so "User" / "Group" / "Kit" moves to "Factory" / "Group" /
    // "Kit".
    const auto destination = mLibraryFolder.getChildFile (to).getChildFile (oldFolder.getRelativePathFrom (sourceRoot));
    juce::String why;
    if (! mayWriteInto (destination, why))
    {
        noteProblem ("not moved: " + why);
        return false;
    }
    // Refusing an existing destination also protects the clean-up below: when the copy fails, the
    // tree that is removed can hold only what this move put there.
    if (destination.exists())
    {
        noteProblem ("not moved: \"" + destination.getFullPathName() + "\" already exists");
        return false;
    }
    // The old folder goes only once the copy is complete.
    if (! createDirectoryRecursively (destination.getParentDirectory()) || ! oldFolder.copyDirectoryTo (destination))
    {
        platform::removeTreeNoFollow (destination);
        noteProblem ("not moved: the folder could not be copied to \"" + destination.getFullPathName() + "\"");
        return false;
    }
    // The half and mFile are switched before the XML is updated, so that the update works with the
    // new place. The old folder is removed last, when the preset no longer refers to it.
    setAttribute (kFactUser, to, false);
    mModified = true;
    mFile = destination.getChildFile (mFile.getFileName());
    updateXmlInFile();
    platform::removeTreeNoFollow (oldFolder);
    return true;
}

bool KRMPreset::moveToUserLibrary() { return moveBetweenHalves (kFactory, kUser); }
bool KRMPreset::moveToFactoryLibrary() { return moveBetweenHalves (kUser, kFactory); }

} // namespace VELTRUM
