// The host state block through the processor: written and read back exactly,
// every older form the reader takes, and damaged blocks that change nothing.
#include "platform/Platform.h"
#include "plugin/KRMAudioProcessor.h"
#include "presets/VeltrumFindFolder.h"
#include "presets/ZlibStreams.h"
#include "StateBlocks.h"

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

class HostState : public ::testing::Test
{
protected:
    void SetUp() override
    {
        static int counter = 0;
        const auto home = platform::processTempFolder().getChildFile ("hoststate-" + juce::String (++counter));
        home.createDirectory();
        setenv ("XDG_CONFIG_HOME", home.getFullPathName().toRawUTF8(), 1);
        processor.reset (KRMAudioProcessor::createInstrumentProcessor (false));
        ASSERT_NE (processor, nullptr);
    }
    void TearDown() override
    {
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
        const auto before = state();
        processor->setStateInformation (bad.getData(), (int) bad.getSize());
        EXPECT_TRUE (processor->getLastStateError().isNotEmpty()) << what;
        EXPECT_TRUE (state() == before) << what << ": " << processor->getLastStateError();
    }

    std::unique_ptr<KRMAudioProcessor> processor;
};
} // namespace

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

    auto cutContent = [&] (int64_t length) { return compress (content.getData(), (size_t) length); };
    expectRefusedAndUnchanged (juce::MemoryBlock(), "an empty block");
    expectRefusedAndUnchanged (compress (nullptr, 0), "a zlib stream of nothing");
    expectRefusedAndUnchanged (juce::MemoryBlock ("not a zlib stream at all", 24), "not zlib");
    juce::MemoryBlock half (good.getData(), good.getSize() / 2);
    expectRefusedAndUnchanged (half, "the compressed block cut in half");
    juce::MemoryBlock noCheck (good.getData(), good.getSize() - 2);
    expectRefusedAndUnchanged (noCheck, "the compressed block without its check");
    // The decompressed content cut at each layer boundary and inside the data image.
    for (int64_t at : { (int64_t) 3, xmlAt - 1, xmlAt + 3, dataAt, dataAt + 5, dataAt + 9, dataAt + 200,
                        (int64_t) content.getSize() - 40, (int64_t) content.getSize() - 2 })
        expectRefusedAndUnchanged (cutContent (at), ("content cut at " + juce::String (at)).toRawUTF8());

    // Impossible lengths of the preset's XML section.
    for (int length : { -1, 0, 0x7fffffff })
    {
        juce::MemoryBlock bad (content);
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
        content.write (bytes.getData(), 2);
        content.writeInt (projectLength);
        content.write (static_cast<const char*> (bytes.getData()) + 6, bytes.getSize() - 6);
        return compress (content.getMemoryBlock());
    }
    // Past the images: the list starts at "<VstParams".
    const auto at = find (bytes, "<VstParams");
    content.write (bytes.getData(), (size_t) at);
    content.write (list, std::strlen (list));
    content.writeByte (0);
    return compress (content.getMemoryBlock());
}
} // namespace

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

TEST_F (HostState, ParameterEntriesOfUnknownIdsChangeNothingAndTheRestIsTaken)
{
    const juce::String list ("<VstParams><VstParam id=\"2375\" value=\"1\"/><VstParam id=\"-5\" value=\"1\"/>"
                             "<VstParam value=\"1\"/><VstParam id=\"0\" value=\"0.5\"/></VstParams>");
    const auto block = stateWithData (*processor, list.toRawUTF8(), -1);
    processor->getParameterHandler()->setParameter (0, 0.9f);
    processor->setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_TRUE (processor->getLastStateError().isEmpty()) << processor->getLastStateError();
    EXPECT_FLOAT_EQ (processor->getParameterHandler()->getParameter (0), 0.5f);
}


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

JUCE_END_IGNORE_WARNINGS_GCC_LIKE
