/*
 * Reads and writes presets as an "XML" section (id, name, version, attributes) followed by a
 * "DATA" section with a flags word and the preset's own bytes. A save builds the complete image in
 * memory, checks its sizes and then replaces the file in one step. Loads pass through
 * readSections, which hands each section to a callback: loadFromXml fills the id and attribute
 * map, the caller's chunk interface takes the data. Changes to the name or attributes set
 * mModified and usually notify the owner, which may be null; a save or a full load clears the
 * flag. The latest failure is kept in mLastProblem and logged.
 */
#include "presets/VeltrumPreset.h"

#include "platform/FileUtils.h"
#include "presets/XmlTextChecks.h"
#include "presets/ZlibStreams.h"

#include <string>

namespace VELTRUM
{
namespace
{
// A longer name is cut to 16 characters and so can never equal "XML" or "DATA".
constexpr int kMaxMagicChars = 16;

// Reads a string (bytes up to and including the next NUL, or to the end);
// only its first few characters are kept, which is all a section name needs.
juce::String readMagic (juce::InputStream& in)
{
    char kept[kMaxMagicChars + 1] {};
    int n = 0;
    char c;
    // Reading goes on to the NUL even after the kept part is full, so the stream stands right
    // behind the name and the next field is read from its proper place.
    while (in.read (&c, 1) == 1 && c != 0)
        if (n < kMaxMagicChars)
            kept[n++] = c;
    return juce::String::fromUTF8 (kept, n);
}

// The XML block is 7-bit text; a byte above 127 reads as the character of the
// same code.
juce::String decodeXmlBlock (const char* bytes, size_t count)
{
    // The stored block ends with a NUL, which is not part of the text; count bounds the search
    // when a damaged block has none.
    size_t length = 0;
    bool ascii = true;
    while (length < count && bytes[length] != 0)
    {
        ascii = ascii && (uint8_t) bytes[length] < 128;
        ++length;
    }
    if (ascii)
        return juce::String (juce::CharPointer_ASCII (bytes), length);
    // Each byte is widened to one character, so 0xE9 becomes U+00E9 instead of being taken as part
    // of a UTF-8 sequence.
    std::u32string wide;
    wide.reserve (length);
    for (size_t i = 0; i < length; ++i)
        wide.push_back ((char32_t) (uint8_t) bytes[i]);
    // The string is read up to its terminator, which c_str() supplies.
    return juce::String (juce::CharPointer_UTF32 (reinterpret_cast<const juce::CharPointer_UTF32::CharType*> (wide.c_str())));
}

// When several attributes differ only in case, the last one wins. found is reset on every call, so
// it can be reused for several lookups but tells only about the latest.
juce::String attributeIgnoringCase (const juce::XmlElement& e, const char* name, const juce::String& fallback,
                                    bool& found)
{
    found = false;
    juce::String value = fallback;
    for (int i = 0; i < e.getNumAttributes(); ++i)
        if (e.getAttributeName (i).equalsIgnoreCase (name))
        {
            value = e.getAttributeValue (i);
            found = true;
        }
    return value;
}

// The attribute that says where a preset belongs: "User" or "Factory". isUserPreset looks only at
// this value, not at the path.
const juce::String kFactUser ("Fact_User");

// At most `limit` bytes of a source, from where it stands; remembers when a
// reader asked for more while the source had more.
class LimitedInputStream final : public juce::InputStream
{
public:
    // The start is remembered because every position of this stream counts from here, not from the
    // beginning of the source.
    LimitedInputStream (juce::InputStream& source, int64_t limit)
        : mSource (source), mStart (source.getPosition()), mLimit (limit)
    {
    }
    // To be asked after the reader is done; readSections turns it into a damage report.
    bool wantedMore() const noexcept { return mWantedMore; }

    juce::int64 getTotalLength() override
    {
        // Unknown when the source goes on past the limit, so that a reader
        // that reads to the end asks for the bytes beyond it.
        const auto total = mSource.getTotalLength();
        // With a source of 500 bytes standing at 100, a limit of 400 gives a length of 400, while
        // a limit of 300 gives -1.
        return total >= 0 && total - mStart <= mLimit ? total - mStart : -1;
    }
    // Reaching the limit counts as exhausted without setting mWantedMore: a reader that stops here
    // has not asked for too much.
    bool isExhausted() override { return mRead >= mLimit || mSource.isExhausted(); }
    int read (void* dest, int maxBytes) override
    {
        // A request for nothing returns before the limit is looked at, so it never counts as
        // wanting more.
        if (maxBytes <= 0)
            return 0;
        if (mRead >= mLimit)
        {
            // At the limit only data that is really there is too much.
            mWantedMore = mWantedMore || ! mSource.isExhausted();
            return 0;
        }
        // The minimum is taken in 64 bits before the cast, so a large limit cannot wrap; the
        // result is never above maxBytes.
        const int got = mSource.read (dest, (int) juce::jmin<int64_t> (maxBytes, mLimit - mRead));
        // A source that reports an error with a negative count must not move the position
        // backwards.
        mRead += juce::jmax (0, got);
        return got;
    }
    juce::int64 getPosition() override { return mRead; }
    bool setPosition (juce::int64 position) override
    {
        // A position equal to the limit is allowed, as the end of the stream. With a start of 100
        // and a limit of 50, position 50 moves the source to 150 and 51 is refused. mRead changes
        // only once the source has moved, so a failed seek leaves the two in step.
        if (position < 0 || position > mLimit || ! mSource.setPosition (mStart + position))
            return false;
        mRead = position;
        return true;
    }

private:
    // Not owned: the source must outlive this stream, and reading here moves the source's own
    // position.
    juce::InputStream& mSource;
    const int64_t mStart, mLimit;
    int64_t mRead = 0;
    bool mWantedMore = false;
};
} // namespace

// Works from the top down: the call for the parent returns before this folder is made. The
// recursion ends at an existing folder or at the root, which is its own parent. Folders made
// before a failure remain; writeOwnFile clears them away.
bool createDirectoryRecursively (const juce::File& folder)
{
    if (folder.isDirectory())
        return true;
    const auto parent = folder.getParentDirectory();
    if (parent != folder && ! createDirectoryRecursively (parent))
        return false;
    return folder.createDirectory().wasOk();
}

//==============================================================================
VeltrumPreset::VeltrumPreset (VeltrumPresetManagerInterface* owner, const juce::File& file, const juce::String& type)
    : mOwner (owner), mType (type), mFile (file)
{
    // The extension from the last dot after the last separator; none for a folder.
    const auto fileName = file.getFileName();
    const int dot = fileName.lastIndexOfChar ('.');
    if (dot >= 0 && ! file.isDirectory())
        mExtension = fileName.substring (dot);
}

// Makes a new user preset that exists only in memory. It starts as modified, and its path under
// "User" is chosen here although no file or folder is created before a save.
VeltrumPreset::VeltrumPreset (VeltrumPresetManagerInterface* owner, const juce::String& type,
                              const juce::String& extension, const juce::File& libraryFolder)
    : mOwner (owner), mType (type), mId (makeUserPresetId()), mExtension (extension), mLibraryFolder (libraryFolder),
      mModified (true), mVersion (1)
{
    // An owner is notified from this call, before mFile is set on the next line, so its handler
    // must not use the preset's file yet.
    setAttribute (kFactUser, "User", true);
    mFile = libraryFolder.getChildFile ("User").getChildFile (mId + extension);
}

VeltrumPreset::VeltrumPreset (const VeltrumPreset& other) = default;
VeltrumPreset::~VeltrumPreset() = default;

// The id is the prefix plus the milliseconds since 1970, for example "U_1700000000000".
juce::String VeltrumPreset::makeUserPresetId() { return "U_" + juce::String (juce::Time::currentTimeMillis()); }

//==============================================================================
bool VeltrumPreset::isUserPreset() const { return getAttribute (kFactUser) == "User"; }
bool VeltrumPreset::isProductPreset() const { return true; }
// The bound for the data section in both directions: buildFileImage refuses more, and readSections
// receives it as maxDataBytes. Exactly 10000 still passes.
int64_t VeltrumPreset::getMaxDataSize() const { return 10000; }
// Built from the id, not the name, so renaming a preset does not change which file it belongs to.
juce::String VeltrumPreset::getFileName() const { return mId + mExtension; }
void VeltrumPreset::copyContentFrom (VeltrumPreset&) {}
// Copies every member, id and file included, so the clone stands for the same file until its
// caller gives it new ones, as duplicateAsUserPreset does.
std::unique_ptr<VeltrumPreset> VeltrumPreset::clone() const { return std::make_unique<VeltrumPreset> (*this); }

juce::String VeltrumPreset::getDisplayName() const { return mModified ? mName + "*" : mName; }

// Changes the name in memory only; the file gets it with the next save or header rewrite. The flag
// is set before the owner is told, so a handler that asks for the display name already sees the
// asterisk.
void VeltrumPreset::rename (const juce::String& newName)
{
    if (newName == mName)
        return;
    mName = newName;
    mModified = true;
    if (mOwner != nullptr)
        mOwner->presetNameChanged (this);
}

// Returns whether the flag really changed, so a caller can skip work when it did not.
bool VeltrumPreset::setModified (bool flag)
{
    const bool changed = mModified != flag;
    mModified = flag;
    return changed;
}

// Holds one problem at a time: a later one replaces it, and each load from a file and each save
// starts by clearing it.
void VeltrumPreset::noteProblem (const juce::String& problem)
{
    mLastProblem = problem;
    juce::Logger::writeToLog ("Preset \"" + mFile.getFullPathName() + "\": " + problem);
}

//==============================================================================
juce::String VeltrumPreset::getAttribute (const juce::String& name) const { return getMapAttribute (mAttributes, name); }

void VeltrumPreset::setAttribute (const juce::String& name, const juce::String& value, bool notify)
{
    setAttributeInMap (mAttributes, name, value, notify);
}

void VeltrumPreset::removeAttribute (const juce::String& name, const juce::String& value)
{
    removeMapAttribute (mAttributes, name, value);
}

void VeltrumPreset::getAttributeValues (const juce::String& name, juce::StringArray& values) const
{
    collectMapAttributeValues (mAttributes, name, values);
}

void VeltrumPreset::setAttributeInMap (PresetAttributeMap& map, const juce::String& name, const juce::String& value,
                                       bool notify)
{
    // A multi-value name gets another entry, without a check for an equal one. Any other name has
    // its entry replaced; without an owner, every name is treated that way.
    if (mOwner != nullptr && mOwner->isMultiValueAttribute (name))
    {
        map.emplace (name, value);
    }
    else
    {
        const auto it = map.lower_bound (name);
        if (it != map.end() && it->first == name)
        {
            // Setting the value it already has is no change: nobody is notified and the preset
            // does not become modified.
            if (it->second == value)
                return;
            it->second = value;
        }
        else
        {
            map.emplace (name, value);
        }
    }
    if (notify)
    {
        // The owner is told before the flag is set, so its handler still sees the previous
        // modified state.
        if (mOwner != nullptr)
            mOwner->presetAttributesChanged (this);
        setModified (true);
    }
}

void VeltrumPreset::removeMapAttribute (PresetAttributeMap& map, const juce::String& name, const juce::String& value)
{
    // An empty value removes all entries of the name, any other value only the first entry that
    // equals it. If no entry equals it, the function returns without notifying or marking the
    // preset modified.
    const auto range = map.equal_range (name);
    if (value.isEmpty())
    {
        map.erase (range.first, range.second);
    }
    else
    {
        auto it = range.first;
        while (it != range.second && it->second != value)
            ++it;
        if (it == range.second)
            return;
        map.erase (it);
    }
    if (mOwner != nullptr)
        mOwner->presetAttributesChanged (this);
    mModified = true;
}

//==============================================================================
void VeltrumPreset::loadFromXml (const juce::XmlElement& root)
{
    // A root of another type is ignored silently: id, name, version and attributes keep what they
    // held before.
    if (! root.getTagName().equalsIgnoreCase (mType))
        return;
    for (auto* child : root.getChildIterator())
    {
        const auto& tag = child->getTagName();
        if (tag.equalsIgnoreCase ("PresetId"))
        {
            bool found = false;
            mId = attributeIgnoringCase (*child, "ids", {}, found);
            mName = attributeIgnoringCase (*child, "name", "Untitled", found);
            const auto version = attributeIgnoringCase (*child, "version", {}, found);
            // found now tells about the version alone. A missing version counts as 1, while a
            // stored 0 makes readFile work out the library from the path.
            mVersion = found ? version.getIntValue() : 1;
        }
        else if (tag.equalsIgnoreCase ("PresetAttributes"))
        {
            // Entries are only added here, which is why readFile and readXmlFromFile clear the map
            // before they read.
            for (int i = 0; i < child->getNumAttributes(); ++i)
                mAttributes.emplace (child->getAttributeName (i), child->getAttributeValue (i));
        }
    }
}

void VeltrumPreset::writeToXml (juce::XmlElement& root) const
{
    auto* id = root.createNewChildElement ("PresetId");
    id->setAttribute ("ids", mId);
    id->setAttribute ("name", mName);
    // Always 1, whatever version was loaded.
    id->setAttribute ("version", 1);
    for (const auto& [name, value] : mAttributes)
    {
        if (mOwner != nullptr && ! mOwner->isSavedAttribute (name))
            continue;
        // A name that cannot be an XML attribute would make the file unreadable.
        if (! juce::XmlElement::isValidXmlName (name))
            continue;
        // One element per entry, because an XML element cannot carry the same attribute twice;
        // this is how several values of one name survive a save.
        root.createNewChildElement ("PresetAttributes")->setAttribute (name, value);
    }
}

juce::String VeltrumPreset::encodeXmlText (const juce::XmlElement& root)
{
    return root.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
}

//==============================================================================
bool VeltrumPreset::buildFileImage (VeltrumPresetChunkInterface* dataSource, juce::MemoryOutputStream& out,
                                    juce::String& problem) const
{
    juce::XmlElement root (mType.isNotEmpty() && juce::XmlElement::isValidXmlName (mType) ? mType : juce::String ("Preset"));
    writeToXml (root);
    const auto text = encodeXmlText (root);
    // The text is stored with its terminating NUL, and the stored length counts it: 200 bytes of
    // text give a length of 201.
    const auto bytes = (int64_t) text.getNumBytesAsUTF8();
    // Nothing is written that a reader would refuse.
    if (bytes + 1 > kMaxXmlBytes)
    {
        problem = "its attributes are larger than a preset file can hold";
        return false;
    }

    // The sizes 4 and 5 include the NUL that readMagic looks for, and the final 1 is the flag for
    // compressed data. With 200 bytes of text, 4 + 4 + 201 + 5 + 4 = 218 bytes stand before the
    // data.
    bool ok = out.write ("XML", 4) && out.writeInt ((int) bytes + 1) && out.write (text.toRawUTF8(), (size_t) bytes + 1)
              && out.write ("DATA", 5) && out.writeInt (1);
    int64_t dataBytes = 0;
    {
        // The inner scope ends the compressor before anyone uses the image. Without a source it is
        // still created and flushed, so the section is there but holds no preset data.
        auto compressor = zstream::makeCompressor (out);
        if (dataSource != nullptr)
            dataSource->writePresetData (*compressor);
        dataBytes = compressor->getPosition();
        compressor->flush();
    }
    // By now out holds an image that must not be used; the callers build into a memory stream of
    // their own and drop it on false.
    if (dataBytes > getMaxDataSize())
    {
        problem = "its data is larger than this kind of preset can hold";
        return false;
    }
    if (! ok)
        problem = "the data could not be written";
    return ok;
}

bool VeltrumPreset::writeToStream (VeltrumPresetChunkInterface* dataSource, juce::OutputStream& out)
{
    // Without a source nothing is written and that counts as success, unlike writeOwnFile, which
    // then saves a preset with empty data.
    if (dataSource == nullptr)
        return true;
    // Built in memory first, so a refused preset leaves nothing half written in the caller's
    // stream.
    juce::MemoryOutputStream image;
    juce::String problem;
    if (! buildFileImage (dataSource, image, problem))
    {
        noteProblem ("not written: " + problem);
        return false;
    }
    return out.write (image.getData(), image.getDataSize());
}

bool VeltrumPreset::writeOwnFile (VeltrumPresetChunkInterface* dataSource, bool notify)
{
    mLastProblem.clear();
    if (mFile.getFullPathName().isEmpty())
    {
        noteProblem ("the preset has no file");
        return false;
    }
    const auto folder = mFile.getParentDirectory();
    juce::String error;
    // Asked before any folder is made, so a refused place is left untouched.
    if (! mayWriteInto (folder, error))
    {
        noteProblem ("not saved: " + error);
        return false;
    }
    // The folders this save makes go again when it fails.
    juce::File firstMade;
    // Climbs to the nearest existing folder and keeps the topmost missing one. If only /a exists
    // and the folder is /a/b/c, firstMade ends as /a/b; if the folder exists, it stays empty.
    for (auto f = folder; ! f.exists() && f.getParentDirectory() != f; f = f.getParentDirectory())
        firstMade = f;
    if (! createDirectoryRecursively (folder))
    {
        noteProblem ("the folder \"" + folder.getFullPathName() + "\" cannot be created");
        files::removeEmptyFoldersUpTo (folder, firstMade);
        return false;
    }
    juce::MemoryOutputStream image;
    // The file is touched only after the whole image has been built, so a preset that is too large
    // leaves the old file in place.
    if (! buildFileImage (dataSource, image, error)
        || ! files::writeAtomically (mFile, image.getData(), image.getDataSize(), error))
    {
        noteProblem ("not saved: " + error);
        files::removeEmptyFoldersUpTo (folder, firstMade);
        return false;
    }
    // The owner hears of the save before the flag is cleared: its handler still sees the old flag,
    // and setting it to true in there does not last.
    if (notify && mOwner != nullptr)
        mOwner->presetSaved (this);
    mModified = false;
    return true;
}

// Allows any folder when no library is known or when the folder lies outside it. Only the library
// folder itself and what lies below it go to the link check, which is also the only case that can
// fill why.
bool VeltrumPreset::mayWriteInto (const juce::File& folder, juce::String& why) const
{
    // What is meant for the library goes nowhere else, whatever links its folders hold.
    return mLibraryFolder.getFullPathName().isEmpty() || (folder != mLibraryFolder && ! folder.isAChildOf (mLibraryFolder))
           || files::isWritableFolderUnder (mLibraryFolder, folder, why);
}

bool VeltrumPreset::save (VeltrumPresetChunkInterface* dataSource, bool notify)
{
    return writeOwnFile (dataSource, notify);
}

bool VeltrumPreset::saveAs (VeltrumPresetChunkInterface* dataSource, const juce::File& file)
{
    // The preset moves to the new file before the write and stays there even if the write fails;
    // the owner is not told of the save.
    mFile = file;
    return VeltrumPreset::writeOwnFile (dataSource, false);
}

//==============================================================================
bool VeltrumPreset::readSections (juce::InputStream& in, const SectionReaders& readers, int64_t maxDataBytes,
                                  juce::String& problem)
{
    // The return value is false only for an impossible XML length, since the data section cannot
    // be found then. All other damage is reported through problem, with a return of true and as
    // much read as possible.
    auto magic = readMagic (in);
    if (magic == "XML")
    {
        // Checked before any memory is taken for it. A negative remaining count means that the
        // stream does not know its length; then only the fixed maximum applies.
        const int64_t length = in.readInt();
        const int64_t remaining = in.getNumBytesRemaining();
        if (length < 0 || length > kMaxXmlBytes || (remaining >= 0 && length > remaining))
        {
            problem = "damaged file: the XML length " + juce::String (length) + " does not fit the file";
            return false;
        }
        if (readers.skipXml)
        {
            in.skipNextBytes (length);
        }
        else
        {
            juce::MemoryBlock block ((size_t) length);
            const int got = length > 0 ? in.read (block.getData(), (int) length) : 0;
            const auto text = decodeXmlBlock (static_cast<const char*> (block.getData()), (size_t) juce::jmax (0, got));
            if (got != length)
            {
                // The first problem found is the one reported: the checks further down fill in
                // theirs only while problem is empty.
                problem = "damaged file: the XML section ends early";
            }
            else
            {
                // Files of ours carry no document type (whose entities could
                // expand without bound or name outside files) and nest three
                // levels deep.
                juce::String why;
                if (auto root = xmltext::parseOutsideXml (text, why))
                {
                    if (readers.xml)
                        readers.xml (*root);
                }
                else
                {
                    // Unreadable XML does not stop the data from being read, because the length
                    // has already brought the stream to the end of the section.
                    problem = "damaged file: the XML section " + why;
                }
            }
        }
        // A caller without a data callback wants the header only, so the rest of the stream stays
        // unread.
        if (! readers.data)
            return true;
        magic = readMagic (in);
    }
    else
    {
        problem = "no XML section";
        if (! readers.data)
            return true;
        // The unknown first string is already consumed; the one after it still gets a chance to be
        // the data section's name.
        magic = readMagic (in);
    }

    if (magic != "DATA")
    {
        if (problem.isEmpty())
            problem = "no data section";
        return true;
    }
    // Bit 0 marks compressed data, which is inflated in one go for a memory stream with a
    // wholeBuffer and piece by piece otherwise. Plain data is read in place from memory that is
    // kept, or else through the limiting stream.
    const int flags = in.readInt();
    auto* memory = readers.wholeBuffer != nullptr ? dynamic_cast<juce::MemoryInputStream*> (&in) : nullptr;
    if ((flags & 1) != 0 && memory != nullptr)
    {
        // All of it at once (on several threads for the compressor's pieces).
        const auto start = memory->getPosition();
        auto& bytes = *readers.wholeBuffer;
        size_t consumed = 0;
        juce::String why;
        // The input is all that remains in memory, since the compressed length is not stored;
        // consumed tells how much of it belonged to the section.
        const bool whole = zstream::inflateWhole (static_cast<const uint8_t*> (memory->getData()) + start,
                                                  (size_t) memory->getNumBytesRemaining(), bytes, maxDataBytes,
                                                  consumed, why, readers.held);
        // The caller keeps the buffer: what the reader stages may stay in it.
        image::KeptMemoryInputStream data (bytes.data(), bytes.size());
        // The reader runs even when inflating failed and gets what the buffer holds; the damage is
        // flagged afterwards.
        readers.data (data);
        // Inflating read the memory directly, so the stream has to be moved by hand: from 218,
        // with 900 bytes consumed, to 1118.
        memory->setPosition (start + (juce::int64) consumed);
        if (! whole && readers.dataDamaged != nullptr)
            *readers.dataDamaged = true;
        if (! whole && problem.isEmpty())
            problem = "damaged data section: " + why;
    }
    else if ((flags & 1) != 0)
    {
        zstream::InflatingInputStream data (in, maxDataBytes);
        readers.data (data);
        // The reader may stop early; the rest is passed over before the error state is asked for,
        // so that damage behind its last read is noticed too.
        data.skipToEnd();
        if (data.hadError() && readers.dataDamaged != nullptr)
            *readers.dataDamaged = true;
        if (data.hadError() && problem.isEmpty())
            problem = "damaged data section: " + data.getError();
    }
    else if (auto* kept = dynamic_cast<image::KeptMemoryInputStream*> (&in);
             kept != nullptr && kept->getNumBytesRemaining() <= maxDataBytes)
    {
        // Plain data in memory that stays put is read where it lies (the
        // limit cannot be reached: the stream ends first).
        const auto start = kept->getPosition();
        image::KeptMemoryInputStream data (static_cast<const uint8_t*> (kept->getData()) + start,
                                           (size_t) kept->getNumBytesRemaining());
        readers.data (data);
        // Advances by what the reader took, not to the end: from 218, after 40 bytes, to 258.
        kept->setPosition (start + data.getPosition());
    }
    else
    {
        // The same limit as the compressed form: a reader that wants more
        // than a preset can hold gets the end of the stream instead.
        LimitedInputStream data (in, maxDataBytes);
        readers.data (data);
        // Extra data alone is no damage; it counts only when the reader tried to read beyond the
        // limit.
        if (data.wantedMore() && readers.dataDamaged != nullptr)
            *readers.dataDamaged = true;
        if (data.wantedMore() && problem.isEmpty())
            problem = "damaged data section: the data is larger than this kind of preset can hold";
    }
    return true;
}

void VeltrumPreset::readFile (VeltrumPresetChunkInterface* dataTarget, juce::InputStream* in,
                             image::ImageBuffer* wholeBuffer, zstream::HeldPieces* held)
{
    // Cleared even if the file turns out to be missing or unreadable, while id and name stay until
    // XML replaces them.
    mAttributes.clear();
    mLastProblem.clear();

    std::unique_ptr<juce::FileInputStream> ownFile;
    std::unique_ptr<juce::InputStream> own;
    juce::MemoryBlock fileBytes;
    if (in == nullptr && mFile.existsAsFile())
    {
        ownFile = std::make_unique<juce::FileInputStream> (mFile);
        // in stays null after a failed open, so the reading below is skipped.
        if (! ownFile->openedOk())
        {
            noteProblem ("the file cannot be opened");
        }
        else if (wholeBuffer != nullptr)
        {
            // A preset file is small (its data compressed): read at once, so
            // that the data section can be inflated whole.
            ownFile->readIntoMemoryBlock (fileBytes);
            // The stream points into fileBytes without copying, so the block must stay unchanged
            // while it is in use. Being a memory stream is what lets readSections inflate the data
            // whole.
            own = std::make_unique<juce::MemoryInputStream> (fileBytes, false);
            in = own.get();
        }
        else
        {
            // readMagic asks for one byte at a time; the buffer keeps that from becoming one file
            // read per byte.
            own = std::make_unique<juce::BufferedInputStream> (*ownFile, 16384);
            in = own.get();
        }
    }
    if (in != nullptr)
    {
        SectionReaders readers;
        readers.xml = [this] (const juce::XmlElement& root) { loadFromXml (root); };
        // Without a target the callback stays unset, and readSections stops after the XML.
        if (dataTarget != nullptr)
            readers.data = [dataTarget] (juce::InputStream& s) { dataTarget->readPresetData (s); };
        readers.wholeBuffer = wholeBuffer;
        readers.held = held;
        // readSections only ever sets this flag to true, so it has to be reset before each read.
        mDataDamaged = false;
        readers.dataDamaged = &mDataDamaged;
        juce::String problem;
        readSections (*in, readers, getMaxDataSize(), problem);
        if (problem.isNotEmpty())
            noteProblem (problem);
    }
    // The stream goes first because it refers to ownFile or fileBytes. Left to the end of the
    // function, fileBytes would be destroyed before it, being declared later.
    own.reset();
    ownFile.reset();
    if (mVersion == 0)
        deriveLibraryFromPath();
    // A loaded preset counts as unmodified even when a problem was noted.
    mModified = false;
}

void VeltrumPreset::loadFromStream (VeltrumPresetChunkInterface* dataTarget, juce::InputStream& in)
{
    // A null target means that nothing is read at all, whereas loadFromOwnFile still takes the XML
    // then.
    if (dataTarget != nullptr)
        readFile (dataTarget, &in);
}

void VeltrumPreset::loadFromOwnFile (VeltrumPresetChunkInterface* dataTarget) { readFile (dataTarget, nullptr); }

void VeltrumPreset::loadFromOwnFileWhole (VeltrumPresetChunkInterface* dataTarget, image::ImageBuffer& wholeBuffer,
                                         zstream::HeldPieces* held)
{
    readFile (dataTarget, nullptr, &wholeBuffer, held);
}

void VeltrumPreset::readXmlFromFile()
{
    // Reads the header only: data is left alone and, unlike in readFile, the modified flag keeps
    // its value.
    mAttributes.clear();
    mLastProblem.clear();
    if (mFile.existsAsFile())
    {
        juce::FileInputStream file (mFile);
        if (file.openedOk())
        {
            // Library scans read many small headers: one read call, not one per byte.
            juce::BufferedInputStream in (file, 16384);
            SectionReaders readers;
            readers.xml = [this] (const juce::XmlElement& root) { loadFromXml (root); };
            juce::String problem;
            readSections (in, readers, getMaxDataSize(), problem);
            if (problem.isNotEmpty())
                noteProblem (problem);
        }
        else
        {
            noteProblem ("the file cannot be opened");
        }
    }
    // Done for every version here, so the folder the file lies in overrides a "Fact_User" value
    // from the XML.
    deriveLibraryFromPath();
}

bool VeltrumPreset::updateXmlInFile()
{
    // Returns true whenever there is nothing to rewrite, including a damaged file that is left
    // alone; false means only that the new file could not be written.
    if (! isUserPreset() || ! mFile.existsAsFile())
        return true;

    juce::MemoryBlock dataSection;
    {
        // The inner scope closes the file before it is replaced below; on Windows an open file can
        // block its replacement.
        juce::FileInputStream in (mFile);
        if (! in.openedOk() || readMagic (in) != "XML")
            return true;
        const int64_t length = in.readInt();
        if (length < 0 || length > in.getNumBytesRemaining())
        {
            noteProblem ("damaged file: the XML length does not fit the file; the file is left as it is");
            return true;
        }
        in.skipNextBytes (length);
        // A file without a data section is not rewritten.
        if (readMagic (in) != "DATA")
            return true;
        // Everything after "DATA", the old flags word included, stays as it is.
        in.readIntoMemoryBlock (dataSection);
    }

    juce::XmlElement root (mType.isNotEmpty() && juce::XmlElement::isValidXmlName (mType) ? mType : juce::String ("Preset"));
    writeToXml (root);
    const auto text = encodeXmlText (root);
    const auto bytes = (int) text.getNumBytesAsUTF8();
    juce::MemoryOutputStream out;
    out.write ("XML", 4);
    out.writeInt (bytes + 1);
    out.write (text.toRawUTF8(), (size_t) bytes + 1);
    out.write ("DATA", 5);
    // Starts with the old flags word, so none is written after the name, and the data is carried
    // over without being decompressed.
    out.write (dataSection.getData(), dataSection.getSize());

    juce::String error;
    if (! files::writeAtomically (mFile, out.getData(), out.getDataSize(), error))
    {
        noteProblem ("the file header was not rewritten: " + error);
        return false;
    }
    return true;
}

// Writes the id, the size and the file's bytes as they are on disk, so unsaved changes are not
// exported. A missing file gives an entry of size 0, which keeps the sequence of entries intact.
bool VeltrumPreset::writeAsExportEntry (juce::OutputStream& out) const
{
    juce::MemoryBlock bytes;
    if (mFile.existsAsFile())
        mFile.loadFileAsData (bytes);
    return out.writeString (mId) && out.writeInt ((int) bytes.getSize()) && out.write (bytes.getData(), bytes.getSize());
}

// Climbs at most ten folders and takes the nearest match. For /Lib/User/Bass/U_1.x it passes
// "Bass", stops at "User", and sets the attribute to "User" and the library to /Lib. Without a
// match both stay as they were.
void VeltrumPreset::deriveLibraryFromPath()
{
    auto folder = mFile.getParentDirectory();
    for (int i = 0; i < 10; ++i)
    {
        const auto name = folder.getFileName();
        if (name == "Factory" || name == "User")
        {
            // No notification: learning the place from the path must not mark the preset as
            // modified.
            setAttributeInMap (mAttributes, kFactUser, name, false);
            mLibraryFolder = folder.getParentDirectory();
            return;
        }
        const auto parent = folder.getParentDirectory();
        // Only the root is its own parent, so there is nothing left to climb.
        if (parent == folder)
            return;
        folder = parent;
    }
}

//==============================================================================
std::unique_ptr<VeltrumPreset> VeltrumPreset::duplicateAsUserPreset (const juce::File& folder, const juce::String& newName)
{
    if (newName.isNotEmpty() && ! files::isSafeName (newName))
    {
        noteProblem ("not duplicated: \"" + newName + "\" cannot be a preset name");
        return nullptr;
    }
    auto copy = clone();
    // The new id has to be in place before getFileName is asked below, or the copy would get the
    // original's file name.
    copy->mId = makeUserPresetId();
    if (newName.isNotEmpty())
        copy->rename (newName);
    copy->mFile = folder.getChildFile (copy->getFileName());
    if (juce::String why; ! mayWriteInto (folder, why))
    {
        // Noted on this preset, because the copy and its messages are discarded.
        noteProblem ("not duplicated: " + why);
        return nullptr;
    }
    copy->mModified = true;
    // Needed before updateXmlInFile, which does nothing for a preset that is not a user preset; a
    // copy of a factory preset becomes one here.
    copy->setAttribute (kFactUser, "User", true);
    // If the original has no file, the copy exists only in memory until it is saved, and the
    // header rewrite below finds nothing to do.
    if (mFile.existsAsFile() && copy->mFile != mFile)
    {
        copy->mFile.deleteFile();
        mFile.copyFileTo (copy->mFile);
    }
    // The copied file still carries the original's id and name; this replaces its header and keeps
    // the data section as it is.
    copy->updateXmlInFile();
    return copy;
}

bool VeltrumPreset::deleteFile()
{
    // Only ever a file: a preset whose place names a folder deletes nothing.
    return mFile.existsAsFile() && mFile.deleteFile();
}

} // namespace VELTRUM
