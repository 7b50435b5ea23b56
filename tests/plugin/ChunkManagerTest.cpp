// The chunk manager's data image: what it writes, the upgrades of older image
// versions and the partial readers.
#include "plugin/KRMParameterHandler.h"
#include "plugin/KRMPresetChunkManager.h"

#include <gtest/gtest.h>

using namespace VELTRUM;

namespace
{
struct ChunkManager : ::testing::Test
{
    KRMParameterHandler handler { 0 };
    KRMPresetChunkManager chunk { &handler };

    juce::MemoryBlock image()
    {
        juce::MemoryOutputStream out;
        chunk.writePresetData (out);
        return out.getMemoryBlock();
    }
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
    EXPECT_EQ ((uint8_t) bytes[0], 3);
    EXPECT_EQ ((uint8_t) bytes[1], 0);
    // The list is the text after the last image, up to its zero byte.
    const auto* b = static_cast<const char*> (bytes.getData());
    size_t listAt = bytes.getSize() - 2;
    while (listAt > 0 && b[listAt - 1] != 0)
        --listAt;
    const auto text = juce::String::fromUTF8 (b + listAt, (int) (bytes.getSize() - 1 - listAt));
    ASSERT_TRUE (text.startsWith ("<VstParams")) << text.substring (0, 40);
    EXPECT_EQ (b[bytes.getSize() - 1], 0);
    auto xml = juce::XmlDocument::parse (text);
    ASSERT_NE (xml, nullptr);
    ASSERT_EQ (xml->getNumChildElements(), 2375);
    auto* second = xml->getChildElement (1);
    EXPECT_EQ (second->getTagName(), "VstParam");
    EXPECT_EQ (second->getIntAttribute ("id"), 1);
    EXPECT_EQ (second->getStringAttribute ("value"), "0.123456791"); // the float, as %.9g
    EXPECT_EQ (xml->getChildElement (2374)->getIntAttribute ("id"), 2374);

}

TEST_F (ChunkManager, AVersionTwoImageGetsTheStepUpgradeAndVersionThreeDoesNot)
{
    int triggered = -1;
    for (int t = 0; t < 16 && triggered < 0; ++t)
        if (chunk.getProgramPreset (t + 1)->classifyTriggerTargets (0) != 0)
            triggered = t;
    if (triggered < 0)
        GTEST_SKIP() << "no default program has a triggered first macro";
    auto& store = chunk.getPatternStore();
    store.setLanePoint (1, 2, (uint8_t) triggered, 9, 6, 0, 0.7f);
    auto bytes = image();
    read (bytes);
    EXPECT_NE (store.getLanePoint (1, 2, (uint8_t) triggered, 9, 6, 3), 0.7f);
    static_cast<uint8_t*> (bytes.getData())[0] = 2;
    read (bytes);
    for (uint8_t k = 1; k < 4; ++k)
        EXPECT_EQ (store.getLanePoint (1, 2, (uint8_t) triggered, 9, 6, k), 0.7f);
}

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
    handler.setParameter (0, 0.25f);
    chunk.getPatternStore().setStepOn (0, 0, 0, 0, 99);
    const auto before = image();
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
        KRMParameterHandler otherHandler { 0 };
        KRMPresetChunkManager other { &otherHandler };
        juce::MemoryBlock buffer (bytes);
        juce::String error;
        {
            juce::MemoryInputStream plain (buffer, false);
            image::KeptMemoryInputStream promised (buffer.getData(), buffer.getSize());
            ASSERT_TRUE (other.stagePresetData (kept ? (juce::InputStream&) promised : plain, error)) << error;
        }
        if (! kept)
            buffer.fillWith (0xab); // the caller's buffer is reused before the apply
        other.applyStagedData();
        EXPECT_EQ (other.getPatternStore().getStepOn (2, 5, 7, 3), 99);
        EXPECT_EQ (other.getPatternStore().getStepOn (2, 5, 6, 3), 0);
    }
}
