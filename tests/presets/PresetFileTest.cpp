// Preset files: the stored bytes of both sections, reading back, attribute
// rules, header rewrites, older versions and saves that fail.
#include "PresetTestSupport.h"

#include "presets/ZlibStreams.h"

#include <csignal>
#include <sys/resource.h>

using namespace VELTRUM;
using namespace VELTRUM::test;

namespace
{
// Saves presets into a library folder, then checks the raw file bytes, a second preset object that
// reads the same file, or what a failed write left behind. A FakeChunk stands at the data end: its
// image goes into a save, and what a load hands over lands in lastRead, so a round trip compares
// the two. RecordingOwner logs the calls a preset makes to its owner, and tests clear that log
// before the step they measure. The later tests drive the zlib streams directly, because the
// preset reader depends on where they leave their source.
class PresetFile : public LibraryFixture
{
protected:
    std::unique_ptr<VeltrumPreset> newPreset()
    {
        return std::make_unique<VeltrumPreset> (&mOwner, "KRMProject", ".dat", mLibrary);
    }
    // A new user preset saved with the given data image.
    std::unique_ptr<VeltrumPreset> savedPreset (const char* image)
    {
        // EXPECT is used because gtest's ASSERT macros work only in functions that return void. A
        // failed save is reported, but the preset is still returned and the test goes on.
        auto p = newPreset();
        FakeChunk chunk;
        chunk.image = bytesOf (image);
        EXPECT_TRUE (p->save (&chunk, false));
        return p;
    }
    juce::MemoryBlock fileBytes (const VeltrumPreset& p) const
    {
        // A file that cannot be read leaves the block empty, so callers check the size before they
        // index into it.
        juce::MemoryBlock b;
        p.getFile().loadFileAsData (b);
        return b;
    }
    // The presets get this object's address. They are locals of the test bodies, so they are gone
    // before the fixture and its owner are destroyed.
    RecordingOwner mOwner;
};

int readIntAt (const juce::MemoryBlock& b, size_t offset)
{
    // Reads four bytes as little-endian on any host, at offsets that need not be aligned. There is
    // no range check: the caller makes sure that offset + 4 lies inside the block.
    return (int) juce::ByteOrder::littleEndianInt (static_cast<const char*> (b.getData()) + offset);
}
} // namespace

// Walks the layout by offset, with L as the XML length including its final zero: marker at 0, L at
// 4, XML at 8, second marker at 8 + L, compression flag at 13 + L, zlib stream at 17 + L.
TEST_F (PresetFile, IsWrittenAsXmlSectionThenCompressedDataSection)
{
    auto p = newPreset();
    p->setUniqueId ("U_1");
    // The literal is split after \xaf because a hex escape takes as many hex digits as follow, and
    // the c of "ck" would be read as one of them.
    p->rename (juce::String::fromUTF8 ("K\xc3\xaf" "ck & \"Snare\""));
    p->setAttribute ("Style", "Rock", true);
    // Multi gets b before a, so sorting the values would show. Hidden is set as well but must not
    // turn up in the expected XML.
    p->setAttribute ("Multi", "b", true);
    p->setAttribute ("Multi", "a", true);
    p->setAttribute ("Hidden", "x", true);
    FakeChunk chunk;
    chunk.image = bytesOf ("the data image");
    ASSERT_TRUE (p->save (&chunk, false)) << p->getLastProblem();

    const auto b = fileBytes (*p);
    // Names come in sorted order, and a name with two values gets two elements in the order they
    // were set. The ï (U+00EF) is written as the reference 239, so the text is plain ASCII and its
    // character count equals its byte count.
    const juce::String xml = "<KRMProject><PresetId ids=\"U_1\" name=\"K&#239;ck &amp; &quot;Snare&quot;\" version=\"1\"/>"
                             "<PresetAttributes Fact_User=\"User\"/><PresetAttributes Multi=\"b\"/>"
                             "<PresetAttributes Multi=\"a\"/><PresetAttributes Style=\"Rock\"/></KRMProject>";
    const auto L = (size_t) xml.length() + 1;
    // Guards the fixed offsets below, the highest of which is 18 + L. It has to be an ASSERT,
    // since going on with a short file would read past the block.
    ASSERT_GT (b.getSize(), 19 + L);
    EXPECT_EQ (std::memcmp (b.getData(), "XML\0", 4), 0);
    EXPECT_EQ (readIntAt (b, 4), (int) L);
    // Building a String from a char pointer stops at the first zero, so the terminator counted in
    // L is checked on its own in the next line.
    EXPECT_EQ (juce::String (static_cast<const char*> (b.getData()) + 8), xml);
    EXPECT_EQ (static_cast<const char*> (b.getData())[8 + L - 1], 0);
    EXPECT_EQ (std::memcmp (static_cast<const char*> (b.getData()) + 8 + L, "DATA\0", 5), 0);
    EXPECT_EQ (readIntAt (b, 13 + L), 1);
    // The two zlib header bytes: deflate with a 32 KB window, then the flag byte for the highest
    // compression level. The casts matter because char may be signed, and 0xDA would then compare
    // as -38.
    EXPECT_EQ ((uint8_t) b[17 + L], 0x78);
    EXPECT_EQ ((uint8_t) b[18 + L], 0xDA);

    // Passing false makes the stream read b in place without a copy, so b must outlive it.
    juce::MemoryInputStream compressed (static_cast<const char*> (b.getData()) + 17 + L, b.getSize() - 17 - L, false);
    juce::GZIPDecompressorInputStream unzip (compressed);
    EXPECT_EQ (unzip.readEntireStreamAsString(), "the data image");
}

TEST_F (PresetFile, ReadsBackAndWritesTheSameBytesAgain)
{
    auto p = newPreset();
    p->rename (juce::String::fromUTF8 ("\xc3\x89t\xc3\xa9 \xe2\x82\xac"));
    // The order 3, 1, 2 is neither rising nor falling, so a sort in either direction on the way
    // through the file would be noticed.
    for (auto v : { "3", "1", "2" })
        p->setAttribute ("Multi", v, true);
    p->setAttribute ("Style", "line\nbreak", true);
    FakeChunk chunk;
    chunk.image = bytesOf ("image bytes");
    // With true as the second argument the owner is told about the save, which is why "saved" must
    // be in its log.
    ASSERT_TRUE (p->save (&chunk, true));
    EXPECT_FALSE (p->isModified());
    EXPECT_EQ (mOwner.calls.indexOf ("saved") >= 0, true);
    const auto first = fileBytes (*p);

    VeltrumPreset back (&mOwner, p->getFile(), "KRMProject");
    FakeChunk target;
    back.loadFromOwnFile (&target);
    EXPECT_EQ (back.getUniqueId(), p->getUniqueId());
    EXPECT_EQ (back.getName(), p->getName());
    EXPECT_EQ (back.getVersion(), 1);
    juce::StringArray multi;
    back.getAttributeValues ("Multi", multi);
    EXPECT_EQ (multi, juce::StringArray ({ "3", "1", "2" }));
    EXPECT_EQ (back.getAttribute ("Style"), "line\nbreak");
    EXPECT_EQ (target.lastRead, chunk.image);
    EXPECT_FALSE (back.isModified());

    // The image just read becomes the input of the second save. Equal bytes then need the same id,
    // the same attribute order and the same compression settings, so a change to one of these
    // fails here even if loading still works.
    target.image = target.lastRead;
    ASSERT_TRUE (back.save (&target, false));
    EXPECT_EQ (fileBytes (back), first) << "both sections come back byte for byte";
}

// The log and the modified flag are reset between steps, because both accumulate and an earlier
// change would hide whether the next call did something.
TEST_F (PresetFile, AttributeChangesFollowTheOwnersRules)
{
    auto p = newPreset();
    mOwner.calls.clear();
    p->setModified (false);

    p->setAttribute ("Style", "Rock", true);
    EXPECT_TRUE (p->isModified());
    mOwner.calls.clear();
    p->setModified (false);
    p->setAttribute ("Style", "Rock", true);
    EXPECT_TRUE (mOwner.calls.isEmpty()) << "the same single value changes nothing";
    EXPECT_FALSE (p->isModified());
    // Style holds a single value, so Pop replaces Rock. The false keeps the owner out of it: the
    // log must still be empty after the next removal.
    p->setAttribute ("Style", "Pop", false);
    EXPECT_EQ (p->getAttribute ("Style"), "Pop");

    p->removeAttribute ("Nothing", "x");
    EXPECT_TRUE (mOwner.calls.isEmpty()) << "removing a pair that is not stored tells nobody";
    // An empty value means all values of the name. Unlike the removal of one pair, this tells the
    // owner even when nothing was stored.
    p->removeAttribute ("Nothing", {});
    EXPECT_EQ (mOwner.calls, juce::StringArray ({ "attributes" })) << "removing all of a name always tells";
    EXPECT_TRUE (p->isModified());

    // Setting the same value twice on a multi-value name stores it twice. Removing a then takes
    // one of the equal pairs, so a, a, b becomes a, b.
    p->setAttribute ("Multi", "a", false);
    p->setAttribute ("Multi", "a", false);
    p->setAttribute ("Multi", "b", false);
    p->removeAttribute ("Multi", "a");
    juce::StringArray values;
    p->getAttributeValues ("Multi", values);
    EXPECT_EQ (values, juce::StringArray ({ "a", "b" }));

    // The star is added for display while the preset is modified and is not part of the name.
    // Untitled is the name of a preset that was not renamed.
    EXPECT_EQ (p->getDisplayName(), "Untitled*");
    p->setModified (false);
    EXPECT_EQ (p->getDisplayName(), "Untitled");
    mOwner.calls.clear();
    // Renaming to the current name is no change and must not reach the owner.
    p->rename ("Untitled");
    EXPECT_TRUE (mOwner.calls.isEmpty());
}

TEST_F (PresetFile, NamesSortByCodeUnitAndValuesKeepTheirOrder)
{
    // The order compares UTF-16 units, not code points: U+1F3B5 begins with the unit D83C, which
    // is below FF21, so the note precedes the fullwidth letter although its code point is higher.
    // Equal names keep insertion order, so b yields 1 and then 3, and a single lookup returns the
    // 1.
    PresetAttributeMap map;
    map.emplace ("b", "1");
    map.emplace ("B", "2");
    map.emplace (juce::String::fromUTF8 ("\xef\xbc\xa1"), "fullwidth"); // U+FF21
    map.emplace (juce::String::fromUTF8 ("\xf0\x9f\x8e\xb5"), "note");  // U+1F3B5, a surrogate pair
    map.emplace ("b", "3");
    juce::StringArray order;
    for (const auto& e : map)
        order.add (e.second);
    EXPECT_EQ (order, juce::StringArray ({ "2", "1", "3", "note", "fullwidth" }));
    EXPECT_EQ (getMapAttribute (map, "b"), "1");
}

TEST_F (PresetFile, UncompressedDataIsReadAndTheStreamStopsAfterTheZlibStream)
{
    // The test does not write x.dat: loadFromStream takes header and data from the stream it is
    // given.
    VeltrumPreset p (&mOwner, mLibrary.getChildFile ("x.dat"), "KRMProject");
    FakeChunk target;
    // The final 0 is the compression flag, so the image is stored as it is. The call further down
    // leaves it out and gets a zlib stream.
    const auto plain = presetFileBytes (productXml ("A", "Plain"), bytesOf ("raw image"), 0);
    juce::MemoryInputStream plainIn (plain, false);
    p.loadFromStream (&target, plainIn);
    EXPECT_EQ (target.lastRead, bytesOf ("raw image"));
    EXPECT_EQ (p.getName(), "Plain");

    // Inside a longer stream (as in the host state) the reader leaves the
    // stream on the first byte after the zlib stream.
    struct FirstBytes : FakeChunk
    {
        // Takes three bytes of a longer image and leaves the rest unread. The loader therefore has
        // to run to the end of the zlib stream itself and cannot rely on the chunk to consume it.
        void readPresetData (juce::InputStream& in) override
        {
            char b[3];
            in.read (b, 3);
            lastRead = juce::MemoryBlock (b, 3);
        }
    } partial;
    auto packed = presetFileBytes (productXml ("A", "Packed"), bytesOf ("compressed image"));
    packed.append ("TAIL", 4);
    juce::MemoryInputStream in (packed, false);
    p.loadFromStream (&partial, in);
    EXPECT_EQ (partial.lastRead, bytesOf ("com"));
    // The four bytes of TAIL must still be unread. An inflater that fetches its source in blocks
    // has to give back what it took beyond the end of the zlib stream.
    EXPECT_EQ (in.getPosition(), (juce::int64) packed.getSize() - 4);
    EXPECT_EQ (in.readEntireStreamAsString(), "TAIL");
}

TEST_F (PresetFile, HeaderRewriteKeepsTheDataSectionAndLeavesFactoryFilesAlone)
{
    auto p = savedPreset ("payload that must survive");
    const auto before = fileBytes (*p);
    // XML length plus 8 for the first marker and the length field, plus 5 for the second marker.
    // The compared part thus begins with the compression flag.
    const auto dataStart = (size_t) readIntAt (before, 4) + 8 + 5;

    p->setAttribute ("Style", "Dub", true);
    ASSERT_TRUE (p->updateXmlInFile());
    const auto after = fileBytes (*p);
    const auto newDataStart = (size_t) readIntAt (after, 4) + 8 + 5;
    EXPECT_GT (newDataStart, dataStart);
    // The sizes must match before the memcmp, which takes its length from the old file and would
    // otherwise run past the new one.
    ASSERT_EQ (after.getSize() - newDataStart, before.getSize() - dataStart);
    EXPECT_EQ (std::memcmp (static_cast<const char*> (after.getData()) + newDataStart,
                            static_cast<const char*> (before.getData()) + dataStart, before.getSize() - dataStart), 0);
    VeltrumPreset back (&mOwner, p->getFile(), "KRMProject");
    back.readXmlFromFile();
    EXPECT_EQ (back.getAttribute ("Style"), "Dub");

    // Once the preset counts as factory, updateXmlInFile reports success without writing, so the
    // change to Rock stays in memory.
    p->setAttribute ("Fact_User", "Factory", false);
    p->setAttribute ("Style", "Rock", false);
    EXPECT_TRUE (p->updateXmlInFile());
    EXPECT_EQ (fileBytes (*p), after) << "a factory preset's file is never rewritten";
}

TEST_F (PresetFile, OlderVersionsAreReadAndVersionZeroFindsItsLibrary)
{
    struct Case
    {
        const char* presetId;
        int version;
    };
    // A missing version reads as 1, but one that is present is read by its leading digits: "old"
    // has none and gives 0, "7beta" gives 7. Version 0 matters because it switches on the folder
    // search checked below.
    const Case cases[] = {
        { "<PresetId ids=\"a\" name=\"n\" version=\"1\"/>", 1 },
        { "<PresetId ids=\"a\" name=\"n\"/>", 1 },                // no version: current
        { "<presetid IDS=\"a\" NAME=\"n\" VERSION=\"0\"/>", 0 }, // letter case ignored
        { "<PresetId ids=\"a\" name=\"n\" version=\"old\"/>", 0 },
        { "<PresetId ids=\"a\" name=\"n\" version=\"7beta\"/>", 7 },
    };
    const auto file = mLibrary.getChildFile ("User/Drums/Old/kit.dat");
    for (const auto& c : cases)
    {
        writeBytes (file, presetFileBytes (juce::String ("<krmproject>") + c.presetId
                                               + "<PresetAttributes Style=\"Dub\" Extra=\"1\"/><Other/></krmproject>",
                                           bytesOf ("d")));
        VeltrumPreset p (&mOwner, file, "KRMProject");
        // With no chunk the header is still read, and the data section has no receiver.
        p.loadFromOwnFile (nullptr);
        EXPECT_EQ (p.getVersion(), c.version) << c.presetId;
        EXPECT_EQ (p.getUniqueId(), "a");
        EXPECT_EQ (p.getAttribute ("Extra"), "1") << "one element may hold several attributes";
        // For version 0 the half comes from the path: up from kit.dat through Old and Drums to
        // User, whose parent becomes the library folder. Other versions leave both empty when the
        // header does not name them.
        EXPECT_EQ (p.getAttribute ("Fact_User"), c.version == 0 ? "User" : "") << c.presetId;
        EXPECT_EQ (p.getLibraryFolder(), c.version == 0 ? mLibrary : juce::File()) << c.presetId;
    }

    // The nearest "User" or "Factory" must be within ten folders.
    auto deep = mLibrary.getChildFile ("Factory");
    // Ten folders f0 to f9 lie below Factory. From a file in f9, Factory is the eleventh folder up
    // and is not found; from f8 it is the tenth and is found.
    for (int i = 0; i < 10; ++i)
        deep = deep.getChildFile ("f" + juce::String (i));
    writeBytes (deep.getChildFile ("deep.dat"), presetFileBytes (productXml ("d", "Deep"), bytesOf ("d")));
    VeltrumPreset far (&mOwner, deep.getChildFile ("deep.dat"), "KRMProject");
    far.readXmlFromFile();
    EXPECT_EQ (far.getAttribute ("Fact_User"), "");
    VeltrumPreset near (&mOwner, deep.getParentDirectory().getChildFile ("deep.dat"), "KRMProject");
    deep.getChildFile ("deep.dat").moveFileTo (near.getFile());
    near.readXmlFromFile();
    EXPECT_EQ (near.getAttribute ("Fact_User"), "Factory");
}

TEST_F (PresetFile, DuplicateWithEmptyNameKeepsTheNameAndTakesANewId)
{
    auto p = newPreset();
    p->setUniqueId ("U_old");
    p->rename ("Groove");
    FakeChunk chunk;
    chunk.image = bytesOf ("groove data");
    ASSERT_TRUE (p->save (&chunk, false));

    // An empty name keeps the old one. The file is named after the new id and not after the name,
    // so two presets called Groove do not collide.
    auto copy = p->duplicateAsUserPreset (mLibrary.getChildFile ("User"), {});
    ASSERT_NE (copy, nullptr);
    EXPECT_EQ (copy->getName(), "Groove");
    EXPECT_TRUE (copy->getUniqueId().startsWith ("U_"));
    EXPECT_NE (copy->getUniqueId(), "U_old");
    EXPECT_EQ (copy->getFile().getFileName(), copy->getUniqueId() + ".dat");
    VeltrumPreset back (&mOwner, copy->getFile(), "KRMProject");
    FakeChunk target;
    back.loadFromOwnFile (&target);
    EXPECT_EQ (back.getUniqueId(), copy->getUniqueId());
    EXPECT_EQ (target.lastRead, chunk.image) << "the copy carries this preset's data section";

    juce::MemoryOutputStream entry;
    ASSERT_TRUE (p->writeAsExportEntry (entry));
    // getMemoryBlock returns a temporary, so the stream must make its own copy, hence true.
    juce::MemoryInputStream in (entry.getMemoryBlock(), true);
    EXPECT_EQ (in.readString(), "U_old");
    // The id is followed by the size of the preset file, which tells an importer how many bytes
    // belong to the entry.
    EXPECT_EQ (in.readInt(), (int) p->getFile().getSize());

    // A name that would step out of the target folder gives no preset at all.
    EXPECT_EQ (p->duplicateAsUserPreset (mLibrary.getChildFile ("User"), "../escape"), nullptr);
}

namespace
{
FakeChunk randomChunk (size_t bytes)
{
    FakeChunk chunk;
    chunk.image.setSize (bytes);
    // Random bytes hardly compress, so 200000 of them stay far above the 4 KB limit, while a
    // uniform image would shrink below it. The fixed seed gives the same bytes on each run.
    juce::Random (7).fillBitsRandomly (chunk.image.getData(), chunk.image.getSize());
    return chunk;
}

// Runs a save with files limited to 4 KB, so that a larger write fails part-way.
template <typename Save>
bool underFileSizeLimit (Save&& save)
{
    // By default this signal ends the process when a write passes the limit. Ignored, the write
    // returns an error that the save can handle.
    std::signal (SIGXFSZ, SIG_IGN);
    rlimit saved {};
    getrlimit (RLIMIT_FSIZE, &saved);
    rlimit limit = saved;
    // The soft limit alone is lowered. The hard limit stays as it was, so the process may raise
    // the soft one again afterwards.
    limit.rlim_cur = 4096;
    setrlimit (RLIMIT_FSIZE, &limit);
    const bool ok = save();
    // The limit holds for the whole process, so it is lifted before the caller checks anything or
    // writes other files.
    setrlimit (RLIMIT_FSIZE, &saved);
    return ok;
}
} // namespace

TEST_F (PresetFile, AFailedSaveKeepsTheOldFileAndTheModifiedFlag)
{
    auto p = savedPreset ("old");
    const auto old = fileBytes (*p);

    // The file-size limit makes the write of a large file fail part-way.
    p->setAttribute ("Style", "Jazz", true);
    auto large = randomChunk (200000);
    const bool ok = underFileSizeLimit ([&] { return p->save (&large, true); });

    EXPECT_FALSE (ok);
    EXPECT_TRUE (p->isModified());
    EXPECT_TRUE (p->getLastProblem().contains ("not saved")) << p->getLastProblem();
    // The old bytes can survive a write that breaks off only if the new ones do not go straight
    // into the old file. The count of one below shows that no second file stayed beside it.
    EXPECT_EQ (fileBytes (*p), old);
    EXPECT_EQ (p->getFile().getParentDirectory().getNumberOfChildFiles (juce::File::findFiles, "*"), 1) << "no temp left";
}

TEST_F (PresetFile, LongNamesSaveAndAFailedSaveRemovesTheFolderItMade)
{
    FakeChunk chunk;
    chunk.image = bytesOf ("kit");
    struct Case
    {
        int length;
        bool saved;
    };
    // 251 characters and ".dat" fill a file name; one more does not fit.
    for (const auto& c : { Case { 240, true }, Case { 251, true }, Case { 252, false } })
    {
        KRMPreset p (&mOwner, "KRMProject", ".dat", mLibrary);
        p.rename (juce::String::repeatedString ("N", c.length));
        EXPECT_EQ (p.save (&chunk, false), c.saved) << c.length << ": " << p.getLastProblem();
        EXPECT_EQ (p.getFile().existsAsFile(), c.saved) << c.length;
        if (! c.saved)
        {
            EXPECT_TRUE (p.getLastProblem().contains ("too long")) << p.getLastProblem();
        }
        EXPECT_EQ (p.getFolder().isDirectory(), c.saved) << c.length << ": no folder without its file";
    }
    EXPECT_EQ (mLibrary.getChildFile ("User").findChildFiles (juce::File::findFiles, true, ".krm-*").size(), 0)
        << "no temporary file left";

    // A write that fails part-way (the file-size limit) leaves no new folder.
    KRMPreset p (&mOwner, "KRMProject", ".dat", mLibrary);
    p.rename ("Fresh");
    auto large = randomChunk (200000);
    const bool ok = underFileSizeLimit ([&] { return p.save (&large, false); });
    EXPECT_FALSE (ok);
    // The folder Fresh was made for this save and has to go with it. User already holds the kits
    // saved in the loop, so the clean-up must stop below it.
    EXPECT_FALSE (mLibrary.getChildFile ("User/Fresh").exists()) << p.getLastProblem();
    EXPECT_TRUE (mLibrary.getChildFile ("User").isDirectory()) << "what was there before stays";
}

TEST_F (PresetFile, InflaterStopsAtTheEndAndRefusesDamage)
{
    juce::MemoryOutputStream out;
    {
        // The inner scope destroys the compressor, which writes the end of the zlib stream.
        // Without that, "after" would land in the middle of an unfinished stream.
        auto z = zstream::makeCompressor (out);
        z->writeString ("hello");
    }
    out.write ("after", 5);
    juce::MemoryInputStream in (out.getMemoryBlock(), true);
    zstream::InflatingInputStream unzip (in, 1000);
    EXPECT_EQ (unzip.readString(), "hello");
    // readString has taken the six output bytes, but the end of the stream may still be unread.
    // Running to the end puts the source on the first byte of "after".
    unzip.skipToEnd();
    EXPECT_FALSE (unzip.hadError());
    EXPECT_EQ (in.readEntireStreamAsString(), "after");

    auto damaged = out.getMemoryBlock();
    // Index 4 is past the two header bytes, so the damage sits in the compressed data and must be
    // noticed while inflating or by the checksum.
    damaged[4] = (char) (damaged[4] ^ 0x55);
    juce::MemoryInputStream bad (damaged, false);
    zstream::InflatingInputStream broken (bad, 1000);
    broken.skipToEnd();
    EXPECT_TRUE (broken.hadError());
}

TEST_F (PresetFile, AStreamWhoseOutputIsExactlyTheLimitReadsWithoutError)
{
    // At exactly 1000 bytes the limit is used up before the end of the stream has been seen, so
    // the inflater must look further before it reports an error. Size 0 checks a valid stream
    // without output.
    for (const int size : { 0, 1, 999, 1000 })
    {
        juce::MemoryOutputStream out;
        {
            auto z = zstream::makeCompressor (out);
            for (int i = 0; i < size; ++i)
                z->writeByte ((char) ('a' + i % 26));
        }
        out.write ("after", 5);
        juce::MemoryInputStream in (out.getMemoryBlock(), true);
        zstream::InflatingInputStream unzip (in, 1000);
        juce::MemoryBlock all;
        unzip.readIntoMemoryBlock (all);
        EXPECT_EQ ((int) all.getSize(), size);
        EXPECT_FALSE (unzip.hadError()) << size << ": " << unzip.getError();
        EXPECT_EQ (in.readEntireStreamAsString(), "after") << size;
    }

    // One byte more than the limit is refused.
    juce::MemoryOutputStream out;
    {
        auto z = zstream::makeCompressor (out);
        for (int i = 0; i < 1001; ++i)
            z->writeByte ('x');
    }
    juce::MemoryInputStream in (out.getMemoryBlock(), true);
    zstream::InflatingInputStream unzip (in, 1000);
    juce::MemoryBlock all;
    unzip.readIntoMemoryBlock (all);
    // The first 1000 bytes are still delivered, so a reader must ask hadError and cannot tell from
    // the data that something was cut off.
    EXPECT_EQ (all.getSize(), 1000u);
    EXPECT_TRUE (unzip.hadError());
}

TEST_F (PresetFile, APresetFormInsideACompressedStreamIsReadExactly)
{
    // As the host state carries it: an outer zlib stream holding a value, the
    // preset-file form (its data a zlib stream of its own) and what follows.
    // A product preset has room for the large data image.
    auto p = std::make_unique<KRMPreset> (&mOwner, "KRMProject", ".dat", mLibrary);
    p->rename ("Nested");
    FakeChunk chunk;
    // The random image keeps the inner zlib stream close to 50000 bytes long, so it cannot pass
    // through in a few small reads.
    chunk.image.setSize (50000);
    juce::Random (3).fillBitsRandomly (chunk.image.getData(), chunk.image.getSize());
    juce::MemoryOutputStream outer;
    {
        auto z = zstream::makeCompressor (outer);
        z->writeString ("current id");
        ASSERT_TRUE (p->writeToStream (&chunk, *z));
        z->writeString ("filter columns follow");
    }
    juce::MemoryInputStream raw (outer.getMemoryBlock(), true);
    zstream::InflatingInputStream in (raw, 100000000);
    EXPECT_EQ (in.readString(), "current id");
    KRMPreset back (&mOwner, juce::File(), "KRMProject"); // room for a large data image
    FakeChunk target;
    back.loadFromStream (&target, in);
    EXPECT_EQ (back.getName(), "Nested");
    EXPECT_EQ (target.lastRead, chunk.image);
    // The inner inflater reads from the outer one. If it kept bytes from beyond its own end, this
    // string would come out damaged or shifted.
    EXPECT_EQ (in.readString(), "filter columns follow");
    EXPECT_FALSE (in.hadError());
}
