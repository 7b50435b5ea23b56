// Damaged, truncated and hostile preset files and names: each is refused or
// skipped with a reason, and nothing outside the library is read, written or
// deleted (the fixture's sentinel file beside the library must survive).
#include "PresetTestSupport.h"
#include "support/LogCapture.h"

#include <functional>

using namespace VELTRUM;
using namespace VELTRUM::test;

namespace
{
// Damaged files, unusable names and links are fed to KRMPreset, VeltrumPreset and
// KRMPresetManager, and each test then checks the return value, the reported problem and what is
// left on disk. Presets that need no manager are given mOwner; the others belong to a manager
// built over the fixture's library. File contents come from presetFileBytes and productXml, or are
// put together by concat and intBytes where the header itself has to be wrong. Refusals show up as
// false, a null pointer, an empty string or an empty File, mostly with a text that a test can
// search.
class PresetBadInput : public LibraryFixture
{
protected:
    RecordingOwner mOwner;
};

// Joins the parts in the order given with nothing between them, so a caller must supply every
// separator and terminating zero itself.
juce::MemoryBlock concat (std::initializer_list<juce::MemoryBlock> parts)
{
    juce::MemoryBlock all;
    for (const auto& p : parts)
        all.append (p.getData(), p.getSize());
    return all;
}

// writeInt gives four bytes, lowest first: 4 becomes 04 00 00 00, the form the length field after
// the marker has.
juce::MemoryBlock intBytes (int v)
{
    juce::MemoryOutputStream out;
    out.writeInt (v);
    return out.getMemoryBlock();
}
} // namespace

TEST_F (PresetBadInput, DamagedFilesAreReadInAnOrderlyWayWithAReason)
{
    // The XML section comes before the data, so both damaged copies below are hurt at the tail
    // only and must still yield Style "Dub".
    const auto good = presetFileBytes (productXml ("id1", "Good", "<PresetAttributes Style=\"Dub\"/>"), bytesOf ("image"));
    auto truncatedData = good;
    truncatedData.setSize (good.getSize() - 6);
    auto flippedData = good;
    // XOR with a mask that is not zero changes the byte whatever it was, so this copy can't come
    // out equal to the good one.
    flippedData[(size_t) good.getSize() - 3] = (char) (flippedData[(size_t) good.getSize() - 3] ^ 0x5a);

    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
        bool attributes; // the XML section is still taken
        // A fragment looked up in the problem text, so the wording around it may change but the
        // fragment may not.
        const char* reason;
    };
    // The hand-built entries show the layout: marker, a zero byte, length, text. In "no data
    // section" the length 5 counts the four characters of <a/> and the zero after them, so the
    // file ends exactly where the data should begin. The entity case would expand to 10 x 6 x 4 =
    // 240 letters; it is the document type declaration that gets it refused, not the size.
    const Case cases[] = {
        { "wrong magic", concat ({ bytesOf ("XLM"), juce::MemoryBlock (1, true), intBytes (4), bytesOf ("<a/>") }), false, "no XML section" },
        { "negative length", presetFileBytes (productXml ("id1", "Good"), bytesOf ("x"), 1, -5), false, "XML length" },
        { "huge length", presetFileBytes (productXml ("id1", "Good"), bytesOf ("x"), 1, 0x7fffffff), false, "XML length" },
        { "length past the end", presetFileBytes (productXml ("id1", "Good"), bytesOf ("x"), 1, 5000), false, "XML length" },
        { "not XML", presetFileBytes ("this is <not xml", bytesOf ("x")), false, "not XML" },
        { "entity bomb", presetFileBytes ("<!DOCTYPE KRMProject [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;\">]>"
                                          "<KRMProject><PresetAttributes Style=\"&b;&b;&b;&b;\"/></KRMProject>", bytesOf ("x")),
          false, "document type" },
        { "no data section", concat ({ bytesOf ("XML"), juce::MemoryBlock (1, true), intBytes (5), bytesOf ("<a/>"), juce::MemoryBlock (1, true) }),
          false, "no data section" },
        { "truncated data", truncatedData, true, "damaged data section" },
        { "damaged data", flippedData, true, "damaged data section" },
        { "empty file", juce::MemoryBlock(), false, "no XML section" },
        { "only a few bytes", bytesOf ("XM"), false, "no XML section" },
        // The framework's XML reader would never return from this one.
        { "instruction inside the element", presetFileBytes ("<KRMProject><?" "?>text", bytesOf ("x")), false, "instruction" },
        // ... and would read past the end of this one.
        { "unclosed hex reference", presetFileBytes ("<KRMProject>&#x", bytesOf ("x")), false, "character reference" },
    };
    const auto file = mLibrary.getChildFile ("User/Bad/Bad.dat");
    for (const auto& c : cases)
    {
        writeBytes (file, c.bytes);
        // A new preset and a new target for each case, so no attribute, problem text or data can
        // carry over from the case before.
        KRMPreset p (&mOwner, file, "KRMProject");
        FakeChunk target;
        p.loadFromOwnFile (&target);
        EXPECT_TRUE (p.getLastProblem().contains (c.reason)) << c.what << ": " << p.getLastProblem();
        EXPECT_EQ (p.getAttribute ("Style") == "Dub", c.attributes) << c.what;
        // Loading is not editing: even a failed load must not leave the preset looking as if it
        // had unsaved changes.
        EXPECT_FALSE (p.isModified()) << c.what;
        // The longest payload in the table is "image", five bytes, so damaged data may arrive in
        // part but never grow beyond what was stored.
        EXPECT_LE (target.lastRead.getSize(), 5u) << c.what;

        // The header alone is read the same way.
        KRMPreset header (&mOwner, file, "KRMProject");
        // No target is passed here, so the attributes have to come out the same without the data
        // section being delivered anywhere.
        header.readXmlFromFile();
        EXPECT_EQ (header.getAttribute ("Style") == "Dub", c.attributes) << c.what;
    }
}

TEST_F (PresetBadInput, ADataSectionLargerThanThePresetKindIsCutOffInBothFormsAndNeverWritten)
{
    // Twice the limit, and all zeros, which compress to very little: the size of the compressed
    // file says nothing about how much comes out, so the limit has to hold for the unpacked bytes.
    juce::MemoryBlock big (20000, true); // the framework preset holds at most 10,000 bytes
    const auto file = mLibrary.getChildFile ("User/big.dat");
    for (int flags : { 1, 0 }) // compressed and stored as it is
    {
        writeBytes (file, presetFileBytes (productXml ("b", "Big"), big, flags));
        VeltrumPreset p (&mOwner, file, "KRMProject");
        FakeChunk target;
        p.loadFromOwnFile (&target);
        // Too much data is not a total failure: 10,000 of the 20,000 bytes are still handed over,
        // and the problem text tells of the cut.
        EXPECT_EQ (target.lastRead.getSize(), 10000u) << flags;
        EXPECT_TRUE (p.getLastProblem().contains ("larger")) << flags << ": " << p.getLastProblem();
    }
    // Exactly the limit is taken in both forms.
    for (int flags : { 1, 0 })
    {
        // 10,000 bytes must pass without a problem, so the check has to be "more than the limit",
        // not "at least the limit".
        writeBytes (file, presetFileBytes (productXml ("b", "Big"), juce::MemoryBlock (10000, true), flags));
        VeltrumPreset p (&mOwner, file, "KRMProject");
        FakeChunk target;
        p.loadFromOwnFile (&target);
        EXPECT_EQ (target.lastRead.getSize(), 10000u) << flags;
        EXPECT_TRUE (p.getLastProblem().isEmpty()) << flags << ": " << p.getLastProblem();
    }
    // The writer refuses such data before anything reaches the disk.
    file.deleteFile();
    VeltrumPreset p (&mOwner, "KRMProject", ".dat", mLibrary);
    FakeChunk source;
    source.image = big;
    EXPECT_FALSE (p.saveAs (&source, file));
    EXPECT_TRUE (p.getLastProblem().contains ("larger than this kind of preset can hold")) << p.getLastProblem();
    // The file was deleted just before, so its absence shows that the refused save did not even
    // leave an empty or partial one.
    EXPECT_FALSE (file.exists());
    // ... and attributes no XML section can hold.
    p.setAttribute ("Notes", juce::String::repeatedString ("x", (int) VeltrumPreset::kMaxXmlBytes), false);
    // With the data emptied, the refusal has to come from the attributes. Notes alone has
    // kMaxXmlBytes characters, so the markup around it takes the section over the limit.
    source.image.reset();
    EXPECT_FALSE (p.saveAs (&source, file));
    EXPECT_TRUE (p.getLastProblem().contains ("attributes are larger")) << p.getLastProblem();
    EXPECT_FALSE (file.exists());
}

TEST_F (PresetBadInput, TheScanSkipsDamagedAndForeignFilesAndNeverFollowsLinks)
{
    // The one entry that must be listed; it shows that the scan carries on past the bad files
    // around it.
    addLibraryPreset ("User", "ok", "Fine");
    writeBytes (mLibrary.getChildFile ("User/Broken/Broken.dat"), presetFileBytes (productXml ("x", "y"), bytesOf ("d"), 1, -1));
    // Foreign has the QtmPreset mark but another root element, and NoId has the right root but no
    // id: both conditions are checked separately.
    writeBytes (mLibrary.getChildFile ("User/Foreign/Foreign.dat"), presetFileBytes ("<Other><PresetAttributes QtmPreset=\"True\"/></Other>", bytesOf ("d")));
    writeBytes (mLibrary.getChildFile ("User/NoId/NoId.dat"), presetFileBytes ("<KRMProject><PresetAttributes QtmPreset=\"True\"/></KRMProject>", bytesOf ("d")));
    // Sound content with an id of its own, so the extension in capitals is the reason it is
    // missing from the list of one below.
    writeBytes (mLibrary.getChildFile ("User/Upper/Upper.DAT"), presetFileBytes (productXml ("upper", "Upper"), bytesOf ("d")));
    writeBytes (mLibrary.getChildFile ("User/Junk.dat"), bytesOf ("\x01\x02garbage without any structure"));

    // A preset outside the library, reached through links: never read.
    const auto outside = mHome.getChildFile ("Outside");
    // A complete preset with its own id, so following either link would show up as a second entry
    // in the list.
    writeBytes (outside.getChildFile ("Out.dat"), presetFileBytes (productXml ("out", "Out"), bytesOf ("d")));
    // createSymbolicLink is called on the target and takes the place of the link. ASSERT stops the
    // test where links can't be made, instead of letting it pass without any.
    ASSERT_TRUE (outside.createSymbolicLink (mLibrary.getChildFile ("User/LinkedFolder"), true));
    ASSERT_TRUE (outside.getChildFile ("Out.dat").createSymbolicLink (mLibrary.getChildFile ("User/Linked.dat"), true));

    KRMPresetManager manager (finder());
    const auto presets = manager.getPresets();
    // ASSERT, because the next check reads presets[0].
    ASSERT_EQ (presets.size(), 1u);
    EXPECT_EQ (presets[0]->getUniqueId(), "ok");
    // File name and reason stand in one line of the joined text, so a single search ties each
    // reason to its file.
    const auto problems = manager.getScanProblems().joinIntoString ("\n");
    EXPECT_TRUE (problems.contains ("Broken.dat: damaged file")) << problems;
    EXPECT_TRUE (problems.contains ("Foreign.dat: not a preset of this product")) << problems;
    EXPECT_TRUE (problems.contains ("NoId.dat: the preset has no id")) << problems;
    EXPECT_TRUE (problems.contains ("Junk.dat")) << problems;
    EXPECT_TRUE (problems.contains ("Linked.dat: a link")) << problems;
    EXPECT_FALSE (problems.contains ("Out.dat")) << "the linked folder is not entered";
}

TEST_F (PresetBadInput, UnsafeNamesNeverBecomePathsAndDeletesStayInsideThePresetFolder)
{
    KRMPresetManager manager (finder());
    FakeChunk chunk;
    chunk.image = bytesOf ("x");
    // Empty, parent and current folder, both kinds of separator, an absolute path, a drive and a
    // control character. The escape \x01 ends before "name" because n is not a hex digit.
    const juce::String hostile[] = { "", "..", ".", "a/b", "a\\b", "/abs", "C:", "bad\x01name" };
    for (const auto& name : hostile)
    {
        KRMPreset p (&manager, "KRMProject", ".dat", mLibrary);
        p.rename (name);
        EXPECT_FALSE (p.save (&chunk, false)) << "\"" << name << "\"";
        EXPECT_TRUE (p.getLastProblem().contains ("cannot be a preset name")) << name;
        // The rename is still unsaved after the refusal, so the preset has to stay marked as
        // modified.
        EXPECT_TRUE (p.isModified());
        // The empty name is replaced by "..", so duplicating is not asked about an empty name
        // here.
        EXPECT_EQ (p.duplicateAsUserPreset (mLibrary.getChildFile ("User"), name.isEmpty() ? juce::String ("..") : name), nullptr);
    }
    EXPECT_EQ (manager.makeUniqueUserCopyName (".."), "");
    EXPECT_EQ (manager.getImportFolder ("../../x"), juce::File());

    // A file named after nothing (".dat") right in "User", read from a hostile
    // library: deleting it takes the file only, never the user library.
    addLibraryPreset ("User", "keep", "Keep");
    // The folder holding this file is User itself, so a delete that took the preset's folder along
    // would take every user preset with it; Keep is there to show that.
    const auto odd = mLibrary.getChildFile ("User/.dat");
    writeBytes (odd, presetFileBytes (productXml ("odd", ""), bytesOf ("d")));
    KRMPreset oddPreset (&manager, odd, "KRMProject");
    oddPreset.readXmlFromFile();
    // Asks for the samples to go as well, and even then nothing but the file may be removed.
    oddPreset.setDeleteSamples (true);
    EXPECT_TRUE (oddPreset.deleteFile());
    EXPECT_FALSE (odd.exists());
    EXPECT_TRUE (mLibrary.getChildFile ("User/Keep/Keep.dat").existsAsFile());

    // A preset file lying directly in the library root or above takes only itself.
    const auto loose = mLibrary.getChildFile ("Library.dat");
    writeBytes (loose, presetFileBytes (productXml ("loose", "Library"), bytesOf ("d")));
    KRMPreset loosePreset (&manager, loose, "KRMProject");
    loosePreset.readXmlFromFile();
    EXPECT_TRUE (loosePreset.deleteFile());
    // Here the folder holding the deleted preset was the library root, which has to remain.
    EXPECT_TRUE (mLibrary.isDirectory());
}

TEST_F (PresetBadInput, SamplePathsAndImagesFromAPresetCannotLeaveTheLibrary)
{
    KRMPresetManager manager (finder());
    KRMPreset p (&manager, "KRMProject", ".dat", mLibrary);
    p.rename ("Kit");
    // Both separators are tried, as relative and as absolute paths. The fourth begins harmlessly:
    // one ".." undoes Audio and the other two climb above the starting folder, so looking at the
    // first part of a path is not enough.
    const char* escapes[] = { "..\\..\\sentinel.txt", "../../sentinel.txt", "/etc/passwd", "Audio\\..\\..\\..\\x.wav", "C:\\x.wav" };
    for (const auto* path : escapes)
        for (const char* packing : { krmattr::kPackedInPreset, krmattr::kPackedInLibrary })
        {
            p.setDrumAttribute (0, krmattr::samplePacked (0), packing, false);
            p.setDrumAttribute (0, krmattr::samplePath (0), path, false);
            // An empty path is the refusal, and it is expected for all ten pairs of path and
            // packing.
            EXPECT_EQ (manager.getSampleFilePath (p, 0, 0), "") << packing << " " << path;
        }

    // A hostile half of the library is no way out either.
    p.setAttribute (krmattr::kFactUser, "..", false);
    p.setDrumAttribute (0, krmattr::samplePacked (0), krmattr::kPackedInPreset, false);
    // The path is a plain file name this time, so the ".." in kFactUser is the only part that
    // could lead out.
    p.setDrumAttribute (0, krmattr::samplePath (0), "sentinel.txt", false);
    EXPECT_EQ (manager.getSampleFilePath (p, 0, 0), "");
    p.setDrumAttribute (0, krmattr::samplePacked (0), krmattr::kFullPath, false);
    // A recognisable value for the slot, which the check after the refused packs expects to find
    // unchanged.
    p.setDrumAttribute (0, krmattr::samplePath (0), "C:\\x.wav", false);

    // Packing refuses names that would leave the user library.
    const auto sample = mLibrary.getChildFile ("Factory/s.wav");
    // The sample really exists, so the refusals below can't be put down to a missing file.
    ASSERT_TRUE (sample.replaceWithText ("RIFF"));
    EXPECT_EQ (manager.packSampleIntoLibrary (p, sample, "..", 0, 0), "");
    EXPECT_EQ (manager.packSampleIntoLibrary (p, sample, "", 0, 0), "");
    EXPECT_EQ (p.getDrumAttribute (0, krmattr::samplePath (0)), "C:\\x.wav") << "a refused pack leaves the slot as it was";

    // An author image named outside the preset's folder is not read.
    p.setAttribute (krmattr::kAuthorImage, "../../sentinel.txt", false);
    manager.getAuthorImage (&p, false);
    // The count covers the whole test so far, so it also shows that the refusals above raised no
    // error box.
    EXPECT_EQ (mErrorBoxes.size(), 1) << "falls through to the default image, which is missing here";

    // Imports refuse ids, names and folders that would put files elsewhere.
    juce::MemoryInputStream in (presetFileBytes (productXml ("i", "I"), bytesOf ("d")), true);
    // The calls share one stream, which keeps its own copy because its block was a temporary. The
    // bad argument is in turn the id, the destination, the name, the size and again the
    // destination.
    EXPECT_EQ (manager.importPresetFile ("../x", in, 10, mLibrary.getChildFile ("User")), nullptr);
    EXPECT_EQ (manager.importPresetFile ("x", in, 10, mHome), nullptr);
    EXPECT_EQ (manager.importPresetFileNamed ("x", "../x", in, 10, mLibrary.getChildFile ("User"), nullptr), nullptr);
    EXPECT_EQ (manager.importPresetFileNamed ("x", "x", in, -1, mLibrary.getChildFile ("User"), nullptr), nullptr);
    EXPECT_EQ (manager.importPresetFileNamed ("x", "x", in, 10, mHome, nullptr), nullptr);
    // Counts files directly in the home folder, not folders, so the library itself does not add to
    // the one expected.
    EXPECT_EQ (mHome.getNumberOfChildFiles (juce::File::findFiles, "*"), 1) << "only the sentinel lies beside the library";
}

namespace
{
// Every entry below a folder, links not followed.
juce::StringArray listing (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& e : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories))
        names.add (e.getFile().getRelativePathFrom (folder));
    // Folder iteration has no fixed order, so listings taken before and after can be compared only
    // once sorted.
    names.sort (false);
    return names;
}
} // namespace

TEST_F (PresetBadInput, SavesThroughLinksInTheLibraryNeverWriteOutsideIt)
{
    // User holds links to a guard folder outside the library, to a folder
    // inside it, and to nowhere.
    const auto guard = mHome.getChildFile ("Guard");
    ASSERT_TRUE (guard.createDirectory());
    // Gives the guard folder an entry to lose, so that a deletion through the link would show in
    // the listing as well as an addition.
    ASSERT_TRUE (guard.getChildFile ("kept.txt").replaceWithText ("guard"));
    const auto insideTarget = mLibrary.getChildFile ("Factory/InsideTarget");
    ASSERT_TRUE (insideTarget.createDirectory());
    // Never created, so its link dangles. A save that made missing folders on the way would bring
    // it into being outside the library.
    const auto nowhere = mHome.getChildFile ("Missing");
    const auto user = mLibrary.getChildFile ("User");
    // The link names double as preset names below: a preset called "Outside" would have its folder
    // exactly where this link stands.
    ASSERT_TRUE (guard.createSymbolicLink (user.getChildFile ("Outside"), true));
    ASSERT_TRUE (insideTarget.createSymbolicLink (user.getChildFile ("Inside"), true));
    ASSERT_TRUE (nowhere.createSymbolicLink (user.getChildFile ("Nowhere"), true));
    addLibraryPreset ("Factory", "source", "Source");
    const auto guardBefore = listing (guard);

    KRMPresetManager manager (finder());
    FakeChunk chunk;
    chunk.image = bytesOf ("data");
    const auto package = presetFileBytes (productXml ("p", "P"), bytesOf ("data"));
    struct Operation
    {
        const char* what;
        // Done into the linked folder of that name; true when it went through.
        std::function<bool (const juce::String&)> run;
    };
    // Each entry turns its own kind of result, a bool or a pointer, into "went through". The
    // lambdas capture by reference, which holds because they run only while this test's locals are
    // alive.
    const Operation operations[] = {
        { "save",
          [&] (const juce::String& name) {
              KRMPreset p (&mOwner, "KRMProject", ".dat", mLibrary);
              p.rename (name);
              return p.save (&chunk, false);
          } },
        { "save as", [&] (const juce::String& name) { return manager.saveAsNewPreset (&chunk, name) != nullptr; } },
        { "duplicate",
          [&] (const juce::String& name) {
              return manager.duplicatePreset (manager.getIndexedPreset ("source"), false, name) != nullptr;
          } },
        { "import",
          [&] (const juce::String& name) {
              // A new stream for each run, so reading starts at the first byte. It keeps no copy,
              // as package outlives it.
              juce::MemoryInputStream in (package, false);
              return manager.importPresetFile ("imported", in, (int64_t) package.getSize(), user.getChildFile (name)) != nullptr;
          } },
        { "import by name",
          [&] (const juce::String& name) {
              juce::MemoryInputStream in (package, false);
              return manager.importPresetFileNamed ("imported", "P", in, (int64_t) package.getSize(), user.getChildFile (name),
                                                    nullptr)
                     != nullptr;
          } },
        { "move",
          [&] (const juce::String& name) {
              // The preset is put into Factory under the link's name, so moving it to the user
              // library runs into the link of that name in User.
              KRMPreset preset (&mOwner, addLibraryPreset ("Factory", "moved", name), "KRMProject");
              preset.readXmlFromFile();
              return preset.moveToUserLibrary();
          } },
    };
    for (const auto& op : operations)
        for (const char* link : { "Outside", "Nowhere", "Inside" })
        {
            // Made anew for every pair of operation and link, so the text checked below belongs to
            // this run.
            krmtest::LogCapture log;
            const bool done = op.run (link);
            const juce::String what = juce::String (op.what) + " into " + link;
            // Whether a link that stays inside the library is accepted is left open; the guard
            // folder and the missing one must be untouched either way.
            if (juce::String (link) != "Inside")
            {
                EXPECT_FALSE (done) << what;
                // Either wording will do, but a refusal without a logged reason fails.
                EXPECT_TRUE (log.text().contains ("not acceptable") || log.text().contains ("leads"))
                    << what << ": " << log.text();
            }
            EXPECT_EQ (listing (guard), guardBefore) << what;
            EXPECT_FALSE (nowhere.exists()) << what;
        }
}
