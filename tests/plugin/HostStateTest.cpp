// The host state block through the processor: written and read back exactly,
// every older form the reader takes, and damaged blocks that change nothing.
#include "platform/Platform.h"
#include "plugin/KRMAudioProcessor.h"
#include "presets/VeltrumFindFolder.h"
#include "presets/ZlibStreams.h"
#include "StateBlocks.h"
#include "tests/presets/PresetTestSupport.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>

using namespace VELTRUM;

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

namespace
{
using krmtest::compress;
using krmtest::find;
using krmtest::inflate;

// Gives each test a processor and a settings folder of its own. The restore tests save, change the
// values so that there is something to undo, restore and compare. Blocks can be compared byte for
// byte because saving the same state twice gives the same bytes.
class HostState : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The counter is static because the test framework makes a new fixture object for each
        // test; a member would start at 0 every time and give all of them the same folder. The
        // folder is set before the processor is made, so that start-up already finds it.
        static int counter = 0;
        const auto home = platform::processTempFolder().getChildFile ("hoststate-" + juce::String (++counter));
        home.createDirectory();
        setenv ("XDG_CONFIG_HOME", home.getFullPathName().toRawUTF8(), 1);
        processor.reset (KRMAudioProcessor::createInstrumentProcessor (false));
        ASSERT_NE (processor, nullptr);
    }
    void TearDown() override
    {
        // The processor goes first, as it may still ask the folder singleton while closing.
        // Deleting the singleton keeps this test's folder from carrying over to the next one.
        processor.reset();
        VeltrumFindFolder::deleteInstance();
    }

    juce::MemoryBlock state()
    {
        juce::MemoryBlock block;
        processor->getStateInformation (block);
        return block;
    }

    // Values, a pattern step and a module word that differ from the defaults.
    void changeEverything (float value)
    {
        // The five writes scale with value and go to three stores, so a restore that misses one of
        // them is noticed. For 0.75 the parameters become 0.75, 0.375 and 0.1875, the step 75 and
        // the module word 750.
        auto* handler = processor->getParameterHandler();
        handler->setParameter (0, value);
        handler->setParameter (143, value * 0.5f);
        handler->setParameter (2374, value * 0.25f);
        processor->getPatternStore().setStepOn (2, 7, 12, 5, (uint8_t) (value * 100.0f));
        processor->getChunkManager()->setModuleWord (4, 20, 4, (int) (value * 1000.0f));
    }

    // Expects that a rejected block left the state as it was, and was reported.
    void expectRefusedAndUnchanged (const juce::MemoryBlock& bad, const char* what)
    {
        // The reference is saved right before the attempt, so earlier changes of the test belong
        // to the state to keep. Comparing whole blocks also catches a restore that went halfway
        // before it failed.
        const auto before = state();
        processor->setStateInformation (bad.getData(), (int) bad.getSize());
        EXPECT_TRUE (processor->getLastStateError().isNotEmpty()) << what;
        EXPECT_TRUE (state() == before) << what << ": " << processor->getLastStateError();
    }

    std::unique_ptr<KRMAudioProcessor> processor;
};
} // namespace

// Decompressed, the block is the preset's id in UTF-8 with a closing zero, a 4 in two bytes with
// the low byte first, and then the preset, which starts with XML. 0x78 and 0xDA are the zlib
// header for a 32 KB window at the highest compression level.
TEST_F (HostState, TheBlockIsAZlibStreamOfThePresetIdTheLayoutAndThePreset)
{
    const auto block = state();
    ASSERT_GT (block.getSize(), 2u);
    EXPECT_EQ ((uint8_t) block[0], 0x78);
    EXPECT_EQ ((uint8_t) block[1], 0xDA);
    const auto content = inflate (block);
    const auto id = processor->getFilterManager (0)->getCurrentPreset()->getUniqueId();
    const auto idLength = id.getNumBytesAsUTF8();
    ASSERT_GT (content.getSize(), idLength + 3);
    EXPECT_EQ (juce::String::fromUTF8 (static_cast<const char*> (content.getData()), (int) idLength), id);
    EXPECT_EQ (content[idLength], 0);
    EXPECT_EQ (content[idLength + 1], 4);
    EXPECT_EQ (content[idLength + 2], 0);
    EXPECT_EQ (find (content, "XML"), (int64_t) idLength + 3);
}

// The comparison of whole blocks at the end is stricter than the five values before it, since it
// also catches what a restore adds or changes beside them.
TEST_F (HostState, ASavedStateRestoresValuesPatternsAndProgramsAndRoundTripsByteForByte)
{
    changeEverything (0.75f);
    const auto saved = state();
    changeEverything (0.2f);
    ASSERT_FALSE (state() == saved);

    processor->setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_TRUE (processor->getLastStateError().isEmpty()) << processor->getLastStateError();
    auto* handler = processor->getParameterHandler();
    EXPECT_FLOAT_EQ (handler->getParameter (0), 0.75f);
    EXPECT_FLOAT_EQ (handler->getParameter (143), 0.375f);
    EXPECT_FLOAT_EQ (handler->getParameter (2374), 0.1875f);
    EXPECT_EQ (processor->getPatternStore().getStepOn (2, 7, 12, 5), 75);
    EXPECT_EQ (processor->getChunkManager()->getModuleWord (4, 20, 4), 750);
    EXPECT_TRUE (state() == saved);
}

// No filter columns follow the data image in this form, so nothing can take the place of the
// present ones and they have to stay. writeString ends the id with the zero byte that the reader
// needs to find the version.
TEST_F (HostState, AnOlderStateWithTheDataImageAfterTheIdIsReadAndKeepsTheColumns)
{
    changeEverything (0.6f);
    juce::MemoryOutputStream content;
    content.writeString ("New Project");
    processor->getChunkManager()->writePresetData (content); // version 3 stands where the 4 is
    changeEverything (0.1f);
    auto* filter = processor->getFilterManager (0);
    filter->setColumnAttribute (0, "Style");
    filter->setColumnSelection (0, juce::StringArray ("Rock"));

    const auto block = compress (content.getMemoryBlock());
    processor->setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_TRUE (processor->getLastStateError().isEmpty()) << processor->getLastStateError();
    EXPECT_FLOAT_EQ (processor->getParameterHandler()->getParameter (0), 0.6f);
    EXPECT_EQ (processor->getPatternStore().getStepOn (2, 7, 12, 5), 60);
    ASSERT_EQ (filter->getColumns().count (0), 1u);
    EXPECT_EQ (filter->getColumns().at (0).attribute, "Style");
}

// The saved block holds column 3 alone. Column 1, added later, has to be gone after the restore;
// merging instead of replacing would leave two columns.
TEST_F (HostState, RestoredFilterColumnsReplaceTheCurrentOnes)
{
    auto* filter = processor->getFilterManager (0);
    filter->setColumnAttribute (3, "Style");
    filter->setColumnSelection (3, juce::StringArray ("Rock", "Pop"));
    const auto saved = state();
    filter->setColumnAttribute (1, "Drum");
    filter->setColumnSelection (3, juce::StringArray ("Jazz"));
    processor->setStateInformation (saved.getData(), (int) saved.getSize());
    ASSERT_EQ (filter->getColumns().size(), 1u);
    EXPECT_EQ (filter->getColumns().at (3).values, juce::StringArray ("Rock", "Pop"));
}

// Rebuilds a saved block with its data section uncompressed and the flags, four bytes that start
// five bytes after the tag, set from 1 to 0. The next save compresses again, so the state after
// the restore equals the original block and not the rebuilt one.
TEST_F (HostState, APresetThatKeepsItsDataPlainRestoresTheSameAndItsColumnsAfterIt)
{
    changeEverything (0.75f);
    auto* filter = processor->getFilterManager (0);
    filter->setColumnAttribute (2, "Style");
    filter->setColumnSelection (2, juce::StringArray ("Rock"));
    const auto saved = state();
    // The same state with the preset's data section stored as it is.
    const auto content = inflate (saved);
    const auto dataAt = find (content, "DATA");
    ASSERT_GT (dataAt, 0);
    const auto flagsAt = (size_t) dataAt + 5, deflatedAt = flagsAt + 4;
    ASSERT_EQ (content[flagsAt], 1);
    image::ImageBuffer data;
    size_t consumed = 0;
    juce::String error;
    // consumed receives the number of input bytes the compressed stream took. The filter columns
    // lie behind that point, and the rebuilt block has to carry them on unchanged after the data.
    ASSERT_TRUE (zstream::inflateWhole (static_cast<const uint8_t*> (content.getData()) + deflatedAt,
                                       content.getSize() - deflatedAt, data, KRMPreset::kMaxDataSize, consumed, error))
        << error;
    const auto plain = [&] (size_t dataBytes) {
        juce::MemoryOutputStream out;
        out.write (content.getData(), flagsAt);
        out.writeInt (0);
        out.write (data.data(), dataBytes);
        out.write (static_cast<const char*> (content.getData()) + deflatedAt + consumed,
                   content.getSize() - deflatedAt - consumed);
        return compress (out.getMemoryBlock());
    };
    changeEverything (0.2f);
    filter->setColumnSelection (2, juce::StringArray ("Pop"));
    // Cut short (the columns then come where data is due): refused.
    expectRefusedAndUnchanged (plain (data.size() - 300000), "a plain data section cut short");

    const auto block = plain (data.size());
    processor->setStateInformation (block.getData(), (int) block.getSize());
    ASSERT_TRUE (processor->getLastStateError().isEmpty()) << processor->getLastStateError();
    EXPECT_FLOAT_EQ (processor->getParameterHandler()->getParameter (143), 0.375f);
    EXPECT_EQ (processor->getPatternStore().getStepOn (2, 7, 12, 5), 75);
    ASSERT_EQ (filter->getColumns().count (2), 1u);
    EXPECT_EQ (filter->getColumns().at (2).values, juce::StringArray ("Rock"));
    EXPECT_TRUE (state() == saved);
}

// The bad blocks are made from a state saved at 0.4 while the processor stands at 0.9, so values
// taken over before the damage is found would show. The damage moves from the zlib layer to the
// content inside it and then to a single length field.
TEST_F (HostState, DamagedBlocksChangeNothingAndAreReported)
{
    changeEverything (0.4f);
    const auto good = state();
    const auto content = inflate (good);
    const auto xmlAt = find (content, "XML");
    const auto dataAt = find (content, "DATA");
    ASSERT_GT (xmlAt, 0);
    ASSERT_GT (dataAt, xmlAt);
    changeEverything (0.9f);

    // Compressing the shortened content again gives a valid outer stream, so the reader gets past
    // that layer and has to find the cut in the content itself.
    auto cutContent = [&] (int64_t length) { return compress (content.getData(), (size_t) length); };
    expectRefusedAndUnchanged (juce::MemoryBlock(), "an empty block");
    expectRefusedAndUnchanged (compress (nullptr, 0), "a zlib stream of nothing");
    expectRefusedAndUnchanged (juce::MemoryBlock ("not a zlib stream at all", 24), "not zlib");
    juce::MemoryBlock half (good.getData(), good.getSize() / 2);
    expectRefusedAndUnchanged (half, "the compressed block cut in half");
    // A zlib stream ends in a four-byte Adler-32 checksum. Without its last two bytes the data can
    // still decompress in full, and only the check is incomplete.
    juce::MemoryBlock noCheck (good.getData(), good.getSize() - 2);
    expectRefusedAndUnchanged (noCheck, "the compressed block without its check");
    juce::MemoryBlock trailing (good);
    trailing.append ("GARBAGE", 7);
    expectRefusedAndUnchanged (trailing, "bytes after the stream");
    EXPECT_TRUE (processor->getLastStateError().contains ("after its end")) << processor->getLastStateError();
    // The decompressed content cut at each layer boundary and inside the data image.
    for (int64_t at : { (int64_t) 3, xmlAt - 1, xmlAt + 3, dataAt, dataAt + 5, dataAt + 9, dataAt + 200,
                        (int64_t) content.getSize() - 40, (int64_t) content.getSize() - 2 })
        expectRefusedAndUnchanged (cutContent (at), ("content cut at " + juce::String (at)).toRawUTF8());

    // Impossible lengths of the preset's XML section.
    for (int length : { -1, 0, 0x7fffffff })
    {
        juce::MemoryBlock bad (content);
        // The length stands four bytes after the start of the tag, behind XML and its closing
        // zero. 0x7fffffff is the largest int, so adding a position to it in int arithmetic would
        // overflow.
        bad.copyFrom (&length, (size_t) xmlAt + 4, 4);
        expectRefusedAndUnchanged (compress (bad.getData(), bad.getSize()),
                                   ("XML length " + juce::String (length)).toRawUTF8());
    }
}

TEST_F (HostState, AZipBombIsStoppedAtTheLargestValidState)
{
    // A few kilobytes that would inflate to 200 MB: a preset id that never ends.
    juce::MemoryOutputStream out;
    {
        // The inner scope destroys the compressor before the block is read, which writes out the
        // end of the stream. Otherwise the block could be refused as cut short and not for its
        // size.
        auto z = zstream::makeCompressor (out);
        std::vector<char> run (1 << 20, 'A');
        for (int i = 0; i < 200; ++i)
            z->write (run.data(), run.size());
    }
    expectRefusedAndUnchanged (out.getMemoryBlock(), "a zip bomb");
}

namespace
{
// A state of this processor's data image with the parameter list replaced
// (list given) or the stored project length replaced (no list).
juce::MemoryBlock stateWithData (KRMAudioProcessor& p, const char* list, int projectLength)
{
    juce::MemoryOutputStream image;
    p.getChunkManager()->writePresetData (image);
    auto bytes = image.getMemoryBlock();
    juce::MemoryOutputStream content;
    content.writeString ("New Project");
    if (list == nullptr)
    {
        // The image begins with two bytes of version and four of project length. The copy keeps
        // the version, puts in the new length and goes on at byte 6.
        content.write (bytes.getData(), 2);
        content.writeInt (projectLength);
        content.write (static_cast<const char*> (bytes.getData()) + 6, bytes.getSize() - 6);
        return compress (content.getMemoryBlock());
    }
    // Past the images: the list starts at "<VstParams".
    const auto at = find (bytes, "<VstParams");
    // The image is kept up to the list and what followed it is dropped, so the new list and its
    // closing zero end the content. projectLength is not used on this path, and callers with a
    // list pass -1.
    content.write (bytes.getData(), (size_t) at);
    content.write (list, std::strlen (list));
    content.writeByte (0);
    return compress (content.getMemoryBlock());
}
} // namespace

// A list is refused as a whole, so that one bad entry cannot leave some parameters set and others
// not. F4 90 would begin a code point above U+10FFFF, and E2 82 is a three-byte character without
// its last byte, right before the closing zero.
TEST_F (HostState, ParameterListsWithBadValuesOrImpossibleLengthsChangeNothing)
{
    changeEverything (0.3f);
    struct Case
    {
        const char* what;
        const char* list;
    };
    const Case cases[] = {
        { "a value that is not a number", "<VstParams><VstParam id=\"0\" value=\"loud\"/></VstParams>" },
        { "a missing value", "<VstParams><VstParam id=\"0\" name=\"x\"/></VstParams>" },
        { "an infinite value", "<VstParams><VstParam id=\"0\" value=\"inf\"/></VstParams>" },
        { "a list that is not XML", "<VstParams><VstParam id=\"0\" value=\"1\"" },
        { "a document type", "<!DOCTYPE x [<!ENTITY a \"b\">]><VstParams/>" },
        { "an entity whose name is markup", "<VstParams>&<VstParam id=\"0\" value=\"1\"/&#x;</VstParams>" },
        { "bytes that are not UTF-8", "<VstParams><VstParam id=\"0\" value=\"1\" name=\"\xf4\x90\"/></VstParams>" },
        { "a cut multi-byte character", "<VstParams><VstParam id=\"0\" value=\"1\" name=\"\xe2\x82" },
    };
    for (const auto& c : cases)
        expectRefusedAndUnchanged (stateWithData (*processor, c.list, -1), c.what);
    for (int length : { -1, 0x7fffffff, 38827453 })
        expectRefusedAndUnchanged (stateWithData (*processor, nullptr, length),
                                   ("project length " + juce::String (length)).toRawUTF8());
}

// Unknown entries are skipped, not refused. The entry for id 0 comes last, behind four unknown ids
// and one entry without an id, so the reader has to go on past all of them. -3e9 lies below the
// smallest 32-bit int, -2147483648.
TEST_F (HostState, ParameterEntriesOfUnknownIdsChangeNothingAndTheRestIsTaken)
{
    // Ids no int holds among them (the reader must not turn them into one).
    const juce::String list ("<VstParams><VstParam id=\"2375\" value=\"1\"/><VstParam id=\"-5\" value=\"1\"/>"
                             "<VstParam id=\"1.7e68\" value=\"1\"/><VstParam id=\"-3e9\" value=\"1\"/>"
                             "<VstParam value=\"1\"/><VstParam id=\"0\" value=\"0.5\"/></VstParams>");
    const auto block = stateWithData (*processor, list.toRawUTF8(), -1);
    processor->getParameterHandler()->setParameter (0, 0.9f);
    processor->setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_TRUE (processor->getLastStateError().isEmpty()) << processor->getLastStateError();
    EXPECT_FLOAT_EQ (processor->getParameterHandler()->getParameter (0), 0.5f);
}

// A number that fits a float but not the parameter is clamped: 1e30 becomes 1 for id 0 and 32767
// for id 1010. 1e39 exceeds the largest float, about 3.4e38, and is refused like nan and inf,
// which are not finite either.
TEST_F (HostState, ValuesBeyondTheirRangeAreClampedAndValuesNoFloatHoldsAreRefused)
{
    // A host parameter, a host switch, a switch and a whole-number value
    // beyond the host's ids.
    struct Id
    {
        int id;
        float minimum, maximum;
    };
    const Id ids[] = { { 0, 0.0f, 1.0f }, { 6, 0.0f, 1.0f }, { 1751, 0.0f, 1.0f }, { 1010, -32768.0f, 32767.0f } };
    struct Text
    {
        const char* text;
        bool refused;
        double value;
    };
    // 0x1p3 is a hexadecimal float, 1 × 2³ = 8, which id 1010 keeps and the other ids clamp to 1.
    // In the same way -0.5 becomes 0 for those and stays -0.5 for id 1010.
    const Text texts[] = { { "1e39", true, 0 },  { "-1e39", true, 0 }, { "nan", true, 0 }, { "inf", true, 0 },
                           { "1e30", false, 1e30 }, { "-0.5", false, -0.5 }, { "2", false, 2 }, { "0x1p3", false, 8 } };
    auto* handler = processor->getParameterHandler();
    for (const auto& i : ids)
        for (const auto& t : texts)
        {
            const juce::String what = juce::String (i.id) + " = " + t.text;
            const auto list = "<VstParams><VstParam id=\"" + juce::String (i.id) + "\" value=\"" + t.text + "\"/></VstParams>";
            const auto block = stateWithData (*processor, list.toRawUTF8(), -1);
            if (t.refused)
            {
                expectRefusedAndUnchanged (block, what.toRawUTF8());
                continue;
            }
            processor->setStateInformation (block.getData(), (int) block.getSize());
            ASSERT_TRUE (processor->getLastStateError().isEmpty()) << what << ": " << processor->getLastStateError();
            const float expected = juce::jlimit (i.minimum, i.maximum, (float) t.value);
            EXPECT_EQ (handler->getParameter (i.id), expected) << what;
            // What the instrument saves now it takes again.
            const auto saved = state();
            // A clamped value has to survive its own saving: 32767 must come back as exactly
            // 32767, which the comparison without tolerance checks.
            processor->setStateInformation (saved.getData(), (int) saved.getSize());
            EXPECT_TRUE (processor->getLastStateError().isEmpty()) << what << ": " << processor->getLastStateError();
            EXPECT_EQ (handler->getParameter (i.id), expected) << what;
        }
}

// Names are stored in XML, where quotes and ampersands need escaping and grow: 255 quotes become
// 1530 characters if each is written as its six-character entity. 0x65e5 takes three bytes in
// UTF-8 and 0x1f941 four. A second processor reads the state, so a name cannot match just because
// it never left the first.
TEST_F (HostState, KitAndMacroNamesOfAnyLegalTextComeBackUnchanged)
{
    const auto times255 = [] (juce::juce_wchar c) { return juce::String::repeatedString (juce::String::charToString (c), 255); };
    const juce::String names[] = { {}, times255 ('"'), times255 ('&'), times255 (0x65e5), times255 (0x1f941) };
    std::unique_ptr<KRMAudioProcessor> fresh (KRMAudioProcessor::createInstrumentProcessor (false));
    ASSERT_NE (fresh, nullptr);
    // The largest programs a kit can have: every drum with all the modules it
    // can take (the voice slots 0-44).
    for (int drum = 1; drum <= KRMPreset::kNumDrums; ++drum)
        for (int slot = 0; slot <= 44; ++slot)
            processor->getChunkManager()->getProgramPreset (drum)->addModule (slot, 0, -1, -1);
    for (const auto& name : names)
    {
        auto* kit = dynamic_cast<KRMPreset*> (processor->getFilterManager (0)->getCurrentPreset());
        ASSERT_NE (kit, nullptr);
        kit->rename (name);
        for (int d = 0; d < KRMPreset::kNumDrums; ++d)
            for (int k = 0; k < 6; ++k)
                kit->setDrumAttribute (d, "AssignParameter_" + juce::String (k), name, false);
        const auto saved = state();
        ASSERT_GT (saved.getSize(), 0u) << name.length() << " characters";
        fresh->setStateInformation (saved.getData(), (int) saved.getSize());
        ASSERT_TRUE (fresh->getLastStateError().isEmpty()) << fresh->getLastStateError();
        auto* back = dynamic_cast<KRMPreset*> (fresh->getFilterManager (0)->getCurrentPreset());
        ASSERT_NE (back, nullptr);
        EXPECT_EQ (back->getName(), name);
        for (int d : { 0, 7, 15 })
            for (int k : { 0, 5 })
                EXPECT_EQ (back->getDrumAttribute (d, "AssignParameter_" + juce::String (k)), name) << d << " " << k;
    }
}

// A restore makes a new copy current even when the state is the same, so a raw pointer from
// getCurrentPreset may not outlast it, while a shared one keeps its object alive. While the
// library is busy, restores and setCurrentPreset are turned down. The same block is taken
// afterwards, which shows that the block was not the cause.
TEST_F (HostState, ASharedCopyOutlivesItsReplacementAndABusyLibraryRefusesStates)
{
    auto* filter = processor->getFilterManager (0);
    const auto saved = state();
    auto shared = filter->shareCurrentPreset();
    ASSERT_NE (shared, nullptr);
    const auto id = shared->getUniqueId();
    processor->setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_NE (filter->getCurrentPreset(), shared.get()) << "the restore made a new copy current";
    EXPECT_EQ (shared->getUniqueId(), id) << "the old copy is still alive for whoever shares it";

    filter->setBusy (true);
    changeEverything (0.5f);
    expectRefusedAndUnchanged (saved, "a state while a package job runs");
    EXPECT_FALSE (filter->setCurrentPreset (shared.get()));
    filter->setBusy (false);
    processor->setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_TRUE (processor->getLastStateError().isEmpty());
}

namespace
{
// A processor whose start-up kit is a kit of its library (so that nothing
// has made the library's new-project preset yet).
class HostStateOfALibraryKit : public test::LibraryFixture
{
protected:
    void SetUp() override
    {
        // The order counts: the base sets up the library, the kit is added and listed, and only
        // then is the processor made, because it picks its start-up kit while it is created.
        LibraryFixture::SetUp();
        // A separate handler and chunk manager write the default data image, so the kit has valid
        // contents before any processor exists. The handler is declared first, since the manager
        // is given its address and has to be destroyed before it.
        KRMParameterHandler handler (0);
        KRMPresetChunkManager writer (&handler);
        writer.loadDefaults();
        juce::MemoryOutputStream image;
        writer.writePresetData (image);
        addLibraryPreset ("Factory", "kit1", "Kit One", {}, image.getMemoryBlock());
        listPreferred ("kit1");
        processor.reset (KRMAudioProcessor::createInstrumentProcessor (false));
        ASSERT_NE (processor, nullptr);
    }
    void TearDown() override
    {
        processor.reset();
        LibraryFixture::TearDown();
    }
    juce::MemoryBlock state()
    {
        juce::MemoryBlock block;
        processor->getStateInformation (block);
        return block;
    }
    std::unique_ptr<KRMAudioProcessor> processor;
};
} // namespace

// A refusal may leave no side effect in the library either, such as a new-project preset made
// while the bad block was handled. The checks before the loop confirm that this preset is absent
// at the start; without them its absence at the end would prove little.
TEST_F (HostStateOfALibraryKit, ARefusedStateMakesNothingThatTheNextSaveWrites)
{
    auto* library = KRMPresetManager::getInstance();
    ASSERT_EQ (processor->getFilterManager (0)->getCurrentPreset()->getUniqueId(), "kit1");
    ASSERT_EQ (library->getIndexedPreset (VeltrumPresetManager::kNewProjectId), nullptr);
    const auto before = state();
    // A block that is not zlib reads as an empty preset id, which names no
    // indexed preset.
    for (const char* bad : { "plainly not compressed", "" })
    {
        // The + 1 sends the closing zero too, so the second case is a block of one zero byte and
        // not an empty block.
        processor->setStateInformation (bad, (int) std::strlen (bad) + 1);
        EXPECT_TRUE (processor->getLastStateError().isNotEmpty()) << bad;
        // Runs messages that the refusal may have posted, so that work put off until later shows
        // up in the checks after the loop.
        test::deliverMessages();
    }
    EXPECT_EQ (library->getIndexedPreset (VeltrumPresetManager::kNewProjectId), nullptr);
    EXPECT_EQ (processor->getFilterManager (0)->getColumns().size(), 0u);
    EXPECT_TRUE (state() == before);
}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE
