// One preset of the library: a named, typed set of string attributes, kept in
// memory and stored as a preset file.
//
// Preset file (int: 4 bytes signed little-endian; string: UTF-8 and one NUL):
//   string "XML", int L, L bytes of XML text (its NUL included),
//   string "DATA", int flags (bit 0: compressed), then the data image: one
//   zlib stream when bit 0 is set, the image itself otherwise.
// Every writer stores flags 1 and a level-9 zlib stream. The XML is the
// document element alone on one line: the root tag is the preset type, its
// first child "PresetId" (ids, name, version 1), then one "PresetAttributes"
// element per stored attribute value. Non-ASCII text is stored as character
// references, so the block is 7-bit text.
//
// The preset asks its owner (the preset manager) which attributes are saved and
// which hold several values, and tells it about renames, attribute changes and
// saves. The data image passes through VeltrumPresetChunkInterface; the preset
// never interprets it.
//
// Damaged input is refused in an orderly way: an XML length that is negative,
// huge or beyond the file reads neither XML nor data; XML that does not parse
// (or carries a document type) gives no attributes; each such case leaves its
// reason in getLastProblem() and in the log. Saves replace the old file only
// once the new one is complete; a failed save keeps the modified flag and
// answers false.
#pragma once

#include "presets/KRMImageBytes.h"
#include "presets/PresetAttributeMap.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <memory>

namespace VELTRUM
{
namespace zstream
{
class HeldPieces;
}
class VeltrumPreset;

// Reads and writes a preset's data image (the product's chunk manager).
class VeltrumPresetChunkInterface
{
public:
    virtual ~VeltrumPresetChunkInterface() = default;
    // The stream is already decompressed when the file said so.
    virtual void readPresetData (juce::InputStream& in) = 0;
    // The preset compresses what is written here.
    virtual void writePresetData (juce::OutputStream& out) = 0;
};

// What a preset asks of and tells its owner.
class VeltrumPresetManagerInterface
{
public:
    virtual ~VeltrumPresetManagerInterface() = default;
    virtual void presetAttributesChanged (VeltrumPreset* preset) = 0;
    virtual void presetNameChanged (VeltrumPreset* preset) = 0;
    virtual void presetSaved (VeltrumPreset* preset) = 0;
    virtual void presetLoaded (VeltrumPreset* preset) = 0;
    virtual void presetModifiedChanged (VeltrumPreset* preset) = 0;
    virtual bool isMultiValueAttribute (const juce::String& name) const = 0;
    virtual bool isSavedAttribute (const juce::String& name) const = 0;
};

// Creates the folder and its missing parents.
bool createDirectoryRecursively (const juce::File& folder);

class VeltrumPreset
{
public:
    // The longest XML block a reader accepts.
    static constexpr int64_t kMaxXmlBytes = 16 * 1024 * 1024;

    // From a file: nothing is read until readXmlFromFile or loadFromOwnFile.
    VeltrumPreset (VeltrumPresetManagerInterface* owner, const juce::File& file, const juce::String& type);
    // A new user preset: "U_" + milliseconds id, "Untitled", modified, version
    // 1, "Fact_User" = "User" (the owner hears of it), file library/User/id+ext.
    VeltrumPreset (VeltrumPresetManagerInterface* owner, const juce::String& type,
                   const juce::String& extension, const juce::File& libraryFolder);
    VeltrumPreset (const VeltrumPreset& other);
    VeltrumPreset& operator= (const VeltrumPreset&) = delete;

    // A copy as a user preset in folder, renamed when newName is not empty;
    // its file is a copy of this one with the copy's XML. Null when newName is
    // not a safe file name.
    virtual std::unique_ptr<VeltrumPreset> duplicateAsUserPreset (const juce::File& folder, const juce::String& newName);
    virtual ~VeltrumPreset();
    virtual bool isUserPreset() const;
    // Writes the own file. False (old file kept, still modified) on failure.
    virtual bool save (VeltrumPresetChunkInterface* dataSource, bool notify);
    virtual bool deleteFile();
    virtual void loadFromStream (VeltrumPresetChunkInterface* dataTarget, juce::InputStream& in);
    virtual bool writeToStream (VeltrumPresetChunkInterface* dataSource, juce::OutputStream& out);
    virtual std::unique_ptr<VeltrumPreset> clone() const;
    virtual juce::String getFileName() const;
    virtual void copyContentFrom (VeltrumPreset& other);
    virtual bool isProductPreset() const;
    virtual void loadFromXml (const juce::XmlElement& root);
    virtual void writeToXml (juce::XmlElement& root) const;
    virtual int64_t getMaxDataSize() const;

    //==========================================================================
    juce::String getAttribute (const juce::String& name) const;
    void setAttribute (const juce::String& name, const juce::String& value, bool notify);
    void removeAttribute (const juce::String& name, const juce::String& value);
    void getAttributeValues (const juce::String& name, juce::StringArray& values) const;
    const PresetAttributeMap& getAttributes() const noexcept { return mAttributes; }

    // The map operations, applied to any map of this preset.
    void setAttributeInMap (PresetAttributeMap& map, const juce::String& name, const juce::String& value, bool notify);
    void removeMapAttribute (PresetAttributeMap& map, const juce::String& name, const juce::String& value);

    //==========================================================================
    const juce::String& getType() const noexcept { return mType; }
    const juce::String& getUniqueId() const noexcept { return mId; }
    const juce::String& getName() const noexcept { return mName; }
    const juce::String& getExtension() const noexcept { return mExtension; }
    const juce::File& getFile() const noexcept { return mFile; }
    void setFile (const juce::File& file) { mFile = file; }
    const juce::File& getLibraryFolder() const noexcept { return mLibraryFolder; }
    void setLibraryFolder (const juce::File& folder) { mLibraryFolder = folder; }
    bool isModified() const noexcept { return mModified; }
    int getVersion() const noexcept { return mVersion; }
    VeltrumPresetManagerInterface* getOwner() const noexcept { return mOwner; }

    juce::String getDisplayName() const;
    void rename (const juce::String& newName);
    void setUniqueId (const juce::String& id) { mId = id; }
    bool setModified (bool flag);
    juce::File getFolder() const { return mFile.getParentDirectory(); }
    juce::String getStoredFileName() const { return mFile.getFileName(); }

    // Writes to exactly the given file, whatever the preset's kind.
    bool saveAs (VeltrumPresetChunkInterface* dataSource, const juce::File& file);
    // The data target may be null: then only the XML is taken.
    void loadFromOwnFile (VeltrumPresetChunkInterface* dataTarget);
    // The same with the file read whole into memory and its data section
    // inflated whole into wholeBuffer (on several threads when it was written
    // in the compressor's pieces), where what the target stages may stay:
    // the caller keeps the buffer until the staged data is taken. With held,
    // the range its wanted names is left to the target to take piece by
    // piece (zstream::inflateWhole).
    void loadFromOwnFileWhole (VeltrumPresetChunkInterface* dataTarget, image::ImageBuffer& wholeBuffer,
                               zstream::HeldPieces* held = nullptr);
    void readXmlFromFile();
    // Takes the attributes of a preset's XML in place of the ones it has.
    void replaceFromXml (const juce::XmlElement& root)
    {
        mAttributes.clear();
        loadFromXml (root);
    }
    // Rewrites the XML section of a user preset's file, keeping its data
    // section byte for byte. False when a rewrite was due and failed.
    bool updateXmlInFile();
    // One package entry: string id, int file size, the file's bytes.
    bool writeAsExportEntry (juce::OutputStream& out) const;
    void deriveLibraryFromPath();

    // Why the last read or write of this preset refused or skipped something;
    // empty when it went through.
    const juce::String& getLastProblem() const noexcept { return mLastProblem; }
    // Whether the last read of the own file found its data section damaged,
    // cut short or too large (what the data target was given may then be
    // only part of it, or not what was written).
    bool hadDamagedData() const noexcept { return mDataDamaged; }

    // "U_" + the current time in milliseconds.
    static juce::String makeUserPresetId();

    //==========================================================================
    // Reading the sections of a preset-file form. Each callback is called when
    // its section is found; the data callback gets the (decompressed) stream.
    // Returns false with a reason when the form is damaged.
    struct SectionReaders
    {
        std::function<void (const juce::XmlElement&)> xml;
        std::function<void (juce::InputStream&)> data;
        bool skipXml = false; // pass over the XML without parsing it
        // When the source is memory, compressed data is inflated whole into
        // this buffer (kept by the caller from one read to the next) and read
        // from there; else it is inflated as the data reader asks for it.
        image::ImageBuffer* wholeBuffer = nullptr;
        // With wholeBuffer: what the data section leaves out of it (see
        // zstream::inflateWhole).
        zstream::HeldPieces* held = nullptr;
        // Set when the data section is damaged, cut short or too large.
        bool* dataDamaged = nullptr;
    };
    static bool readSections (juce::InputStream& in, const SectionReaders& readers, int64_t maxDataBytes,
                              juce::String& problem);

protected:
    // The text form of the XML (one line, no declaration).
    static juce::String encodeXmlText (const juce::XmlElement& root);
    // The whole preset-file form in memory; false, with the reason, when a
    // reader would refuse it (its XML or its data too large).
    bool buildFileImage (VeltrumPresetChunkInterface* dataSource, juce::MemoryOutputStream& out, juce::String& problem) const;
    // Writes the own file. notify tells the owner; the flag is cleared on success.
    bool writeOwnFile (VeltrumPresetChunkInterface* dataSource, bool notify);
    void readFile (VeltrumPresetChunkInterface* dataTarget, juce::InputStream* in,
                   image::ImageBuffer* wholeBuffer = nullptr, zstream::HeldPieces* held = nullptr);
    void noteProblem (const juce::String& problem);
    // Whether a save may write into folder: anywhere outside this preset's
    // library, and inside it only where no link leads out of it or nowhere.
    bool mayWriteInto (const juce::File& folder, juce::String& why) const;

    VeltrumPresetManagerInterface* mOwner = nullptr;
    juce::String mType;
    juce::String mId;
    juce::String mName { "Untitled" };
    juce::String mExtension;
    juce::File mFile;
    juce::File mLibraryFolder;
    bool mModified = false;
    PresetAttributeMap mAttributes;
    int mVersion = 1; // a file without "PresetId" counts as current
    juce::String mLastProblem;
    bool mDataDamaged = false;
};

} // namespace VELTRUM
