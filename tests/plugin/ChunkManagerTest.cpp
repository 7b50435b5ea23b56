// The chunk manager's data image: what it writes, the upgrades of older image
// versions and the partial readers.
#include "plugin/KRMParameterHandler.h"
#include "plugin/KRMPresetChunkManager.h"

#include <gtest/gtest.h>

using namespace VELTRUM;

namespace
{
// A chunk manager on its own parameter handler, without a processor. Tests change state through
// either of them, take the whole state as bytes with image() and load bytes with read(), so two
// states can be compared byte for byte.
struct ChunkManager : ::testing::Test
{
    KRMParameterHandler handler { 0 };
    // Declared after handler because it is given its address: members are built in this order and
    // destroyed in reverse, so the handler outlives the manager.
    KRMPresetChunkManager chunk { &handler };

    juce::MemoryBlock image()
    {
        juce::MemoryOutputStream out;
        chunk.writePresetData (out);
        return out.getMemoryBlock();
    }
    // The stream reads the caller's bytes without copying them, which is fine as it ends with this
    // call. Nothing is returned; a refused image shows in getLastError().
    void read (const juce::MemoryBlock& bytes)
    {
        juce::MemoryInputStream in (bytes, false);
        chunk.readPresetData (in);
    }
};
} // namespace

TEST_F (ChunkManager, WritesVersionThreeTheImagesAndAParameterListOfEveryMainId)
{
    handler.setParameter (1, 0.123456789f);
    const auto bytes = image();
    ASSERT_GT (bytes.getSize(), (size_t) KRMProjectPreset::kWrittenImageBytes);
    // The version is stored low byte first. The upgrade test relies on this when it turns an image
    // into version two by changing byte 0 alone.
    EXPECT_EQ ((uint8_t) bytes[0], 3);
    EXPECT_EQ ((uint8_t) bytes[1], 0);
    // The list is the text after the last image, up to its zero byte.
    const auto* b = static_cast<const char*> (bytes.getData());
    // Starts at the last character, just before the closing zero, and walks back until the byte
    // before it is zero. In a 10-byte image with zeros at 5 and 9, listAt goes from 8 to 6 and the
    // text is 9 - 6 = 3 bytes long. The size check above keeps the subtraction from wrapping.
    size_t listAt = bytes.getSize() - 2;
    while (listAt > 0 && b[listAt - 1] != 0)
        --listAt;
    const auto text = juce::String::fromUTF8 (b + listAt, (int) (bytes.getSize() - 1 - listAt));
    ASSERT_TRUE (text.startsWith ("<VstParams")) << text.substring (0, 40);
    EXPECT_EQ (b[bytes.getSize() - 1], 0);
    auto xml = juce::XmlDocument::parse (text);
    ASSERT_NE (xml, nullptr);
    // Ids run from 0 to 2374 without a gap, so a child's index is also its id.
    ASSERT_EQ (xml->getNumChildElements(), 2375);
    auto* second = xml->getChildElement (1);
    EXPECT_EQ (second->getTagName(), "VstParam");
    EXPECT_EQ (second->getIntAttribute ("id"), 1);
    EXPECT_EQ (second->getStringAttribute ("value"), "0.123456791"); // the float, as %.9g
    EXPECT_EQ (xml->getChildElement (2374)->getIntAttribute ("id"), 2374);

}

TEST_F (ChunkManager, TheParameterListScannerAgreesWithTheFrameworksReaderOnEveryShape)
{
    // The writer's own list (with texts in the names that need references),
    // then shapes around it: the scanner takes some and leaves the others to
    // the framework's reader; either way the outcome must be the same.
    handler.setParameter (3, 0.25f);
    const auto written = chunk.buildParameterList();
    const char* const texts[] = {
        "<VstParams><VstParam id=\"0\" name=\"a &amp; b &lt;&#233;&#x41;\" value=\"0.5\"/></VstParams>",
        "<VstParams>\n  <VstParam value='0.25' id='1'/>\r\n\t<VstParam id = \"2\" value= \"1\" ></VstParam>\n</VstParams>\n",
        "<VstParams><VstParam id=\"0\"value=\"0.5\"name=\"x\"/></VstParams>",
        "<VstParams><VstParam id=\" 5 \" value=\"\n0.5\t\"/><VstParam id=\"+6\" value=\"1e-3\"/><VstParam id=\"7.0\" value=\"0x1p-2\"/></VstParams>",
        "<VstParams><VstParam id=\"8.5\" value=\"1\"/><VstParam id=\"x\" value=\"1\"/><VstParam value=\"1\"/></VstParams>",
        "<VstParams/>",
        "<Other a=\"1\"><Any id=\"9\" value=\"0.75\"/></Other>",
        // Left to the framework's reader.
        "<VstParams><VstParam id=\"1&#48;\" value=\"&#48;.5\"/></VstParams>",
        "<VstParams><VstParam id=\"1\" id=\"2\" value=\"0.5\"/></VstParams>",
        "<VstParams><VstParam id=\"1\" value=\"0.5\" value=\"0.7\"/></VstParams>",
        "<VstParams><VstParam id=\"1\" value=\"0.5\"><Inner id=\"2\" value=\"1\"/></VstParam></VstParams>",
        "<VstParams>text<VstParam id=\"1\" value=\"0.5\"/></VstParams>",
        "<VstParams><!-- a note --><VstParam id=\"1\" value=\"0.5\"/></VstParams>",
        "<VstParams><VstParam id=\"1\" value=\"0.5\"></Other></VstParams>",
        "<VstParams><VstParam id=\"1\" value=\"0.5\"/></Other>",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<VstParams><VstParam id=\"1\" value=\"0.5\"/></VstParams>",
        "<VstParams><VstParam id=\"1\" value=\"0.5\"/></VstParams>trailing",
        "<VstParams>\v<VstParam id=\"1\" value=\"0.5\"/></VstParams>",
        "<VstParams><![CDATA[x]]><VstParam id=\"1\" value=\"0.5\"/></VstParams>",
        "<VstParams><VstParam id=\"1\" value=\"0.5\" name=\"&AMP;\"/></VstParams>",
        "<VstParams><VstParam id=\"1\" value=\"0.5\" n\xc3\xa4me=\"\xe6\xbc\xa2\"/></VstParams>",
        "<VstParams><VstParam id=\"1\" value=\"0.5 \xc2\xa0\"/></VstParams>",
        // Refused by both.
        "<VstParams><VstParam id=\"1\" value=\"loud\"/></VstParams>",
        "<VstParams><VstParam id=\"1\" name=\"x\"/></VstParams>",
        "<VstParams><VstParam id=\"1\" value=\"1e39\"/></VstParams>",
        "<VstParams><VstParam id=\"1\" value=\"0.5\"",
        "<VstParams><VstParam id=\"1\" value=\"0.5\" name=\"&bad;\"/></VstParams>",
        "<VstParams><VstParam id=\"1\" value=\"0.5\" name=\"a<b\"/></VstParams>",
        "",
    };
    // The writer's own list comes first, then the shapes. They are decoded as UTF-8 because some
    // hold characters outside ASCII.
    std::vector<juce::String> lists { written };
    for (const char* t : texts)
        lists.push_back (juce::String::fromUTF8 (t));
    int takenByBoth = 0;
    for (const auto& text : lists)
    {
        KRMPresetChunkManager::DataImage fast, framework;
        juce::String fastError, frameworkError;
        const bool fastTaken = KRMPresetChunkManager::parseParameterList (text, fast, fastError);
        // The same text with the framework's reader forced; the call above leaves the choice of
        // reader to the parser.
        const bool frameworkTaken = KRMPresetChunkManager::parseParameterList (
            text, framework, frameworkError, KRMPresetChunkManager::ListReader::framework);
        // Cut short because the writer's list has thousands of entries and would flood a failure
        // message.
        const auto what = text.substring (0, 120);
        ASSERT_EQ (fastTaken, frameworkTaken) << what << "\n" << fastError << " / " << frameworkError;
        // Compared for refused lists too, so the error text must not depend on which reader met
        // the problem.
        EXPECT_EQ (fastError, frameworkError) << what;
        if (! fastTaken)
            continue;
        ++takenByBoth;
        EXPECT_EQ (fast.values, framework.values) << what;
        EXPECT_EQ (fast.ignoredEntries, framework.ignoredEntries) << what;
    }
    // Not a table of refusals: most shapes are taken, the writer's whole list with them.
    EXPECT_GE (takenByBoth, 20);
    KRMPresetChunkManager::DataImage whole;
    juce::String error;
    ASSERT_TRUE (KRMPresetChunkManager::parseParameterList (written, whole, error)) << error;
    ASSERT_EQ (whole.values.size(), (size_t) KRMPresetChunkManager::kNumMainParameters);
    // Entries keep the order of the list, so index 3 holds id 3. The value 0.25 is exact in binary
    // and survives the trip through text unchanged.
    EXPECT_EQ (whole.values[3], std::make_pair (3, 0.25f));
}

TEST_F (ChunkManager, AVersionTwoImageGetsTheStepUpgradeAndVersionThreeDoesNot)
{
    // The upgrade is looked for on a drum whose first macro triggers something, so the first such
    // default program is picked. Drums count from 0 here and programs from 1, hence t + 1.
    int triggered = -1;
    for (int t = 0; t < 16 && triggered < 0; ++t)
        if (chunk.getProgramPreset (t + 1)->classifyTriggerTargets (0) != 0)
            triggered = t;
    if (triggered < 0)
        GTEST_SKIP() << "no default program has a triggered first macro";
    auto& store = chunk.getPatternStore();
    // Only point 0 of the step is set. Whether points 1 to 3 follow it after a read is what tells
    // the two versions apart.
    store.setLanePoint (1, 2, (uint8_t) triggered, 9, 6, 0, 0.7f);
    auto bytes = image();
    read (bytes);
    EXPECT_NE (store.getLanePoint (1, 2, (uint8_t) triggered, 9, 6, 3), 0.7f);
    // The same bytes again with only the version changed, so the difference in the result comes
    // from the version alone. The image was taken before the first read and is not affected by it.
    static_cast<uint8_t*> (bytes.getData())[0] = 2;
    read (bytes);
    for (uint8_t k = 1; k < 4; ++k)
        EXPECT_EQ (store.getLanePoint (1, 2, (uint8_t) triggered, 9, 6, k), 0.7f);
}

// Drums are numbered from 0: drum 3 is program 4 and drum 10 is program 11. The parameter ids move
// along with the drum, 115 to 122 where there is one id per drum, and 376 to 460 where each drum
// has a run of twelve.
TEST_F (ChunkManager, ReadDrumDataTakesOneDrumsProgramAndParametersIntoAnother)
{
    chunk.getProgramPreset (4)->setModuleWord (20, 4, 1234);
    handler.setParameter (112 + 3, 0.66f);
    handler.setParameter (12 * 3 + 335 + 5, 0.44f);
    const auto bytes = image();
    juce::MemoryInputStream in (bytes, false);
    chunk.readDrumData (in, 3, 10);
    EXPECT_EQ (chunk.getModuleWord (11, 20, 4), 1234);
    EXPECT_FLOAT_EQ (handler.getParameter (112 + 10), 0.66f);
    EXPECT_FLOAT_EQ (handler.getParameter (12 * 10 + 335 + 5), 0.44f);
}

TEST_F (ChunkManager, ADamagedImageChangesNoValueAndNoImage)
{
    handler.setParameter (0, 0.5f);
    auto good = image();
    // The live state now differs from the good image in a parameter and in a step, so any part of
    // a cut image that got applied would show in the comparison.
    handler.setParameter (0, 0.25f);
    chunk.getPatternStore().setStepOn (0, 0, 0, 0, 99);
    const auto before = image();
    // The cuts run from inside the version to the very end. The last one loses only the closing
    // zero and nine characters of the parameter list, so everything before it is still whole and
    // must nevertheless not be applied.
    for (size_t cut : { (size_t) 1, (size_t) 6, (size_t) 5000, good.getSize() - 10 })
    {
        juce::MemoryBlock truncated (good.getData(), cut);
        read (truncated);
        EXPECT_TRUE (chunk.getLastError().isNotEmpty()) << cut;
        EXPECT_TRUE (image() == before) << cut;
    }
}

// A staged image is taken later than it is read. It may stay in the stream's
// memory only when the stream promises to keep it; from any other stream it
// is copied, so a caller that reuses its buffer in between changes nothing.
TEST_F (ChunkManager, AStagedImageKeepsItsBytesUnlessTheStreamPromisesToKeepThem)
{
    chunk.getPatternStore().setStepOn (2, 5, 7, 3, 99);
    const auto bytes = image();
    for (bool kept : { false, true })
    {
        SCOPED_TRACE (kept ? "kept memory" : "plain memory");
        // A new manager for each pass, so a step loaded in the first pass cannot make the second
        // one succeed.
        KRMParameterHandler otherHandler { 0 };
        KRMPresetChunkManager other { &otherHandler };
        // Lives outside the inner block because both streams are gone by the time of the apply,
        // and in the kept case the staged image may still point into this memory.
        juce::MemoryBlock buffer (bytes);
        juce::String error;
        {
            juce::MemoryInputStream plain (buffer, false);
            // The fixture's image() function does not get in the way here: a name in front of ::
            // is looked up among namespaces and types only.
            image::KeptMemoryInputStream promised (buffer.getData(), buffer.getSize());
            ASSERT_TRUE (other.stagePresetData (kept ? (juce::InputStream&) promised : plain, error)) << error;
        }
        // Left alone in the kept case, since overwriting the buffer would break the promise that
        // the stream made.
        if (! kept)
            buffer.fillWith (0xab); // the caller's buffer is reused before the apply
        other.applyStagedData();
        EXPECT_EQ (other.getPatternStore().getStepOn (2, 5, 7, 3), 99);
        // The neighbouring step stays off, so the 99 above was really read from its own place.
        EXPECT_EQ (other.getPatternStore().getStepOn (2, 5, 6, 3), 0);
    }
}
