// The duplicate-sample report of one library half: each packed sample listed
// once (a later file of the same exact name and the same size as the first
// one of that name is left out), only Drum1-16 / Layer1-4 visited, lines
// appended to the report file with a zero byte after each, the walk traced.
#include "platform/Platform.h"
#include "presets/KRMPresetManager.h"

#include <gtest/gtest.h>

using namespace VELTRUM;

namespace
{
class DuplicateSampleReport : public ::testing::Test
{
protected:
    void SetUp() override
    {
        static int counter = 0;
        mFolder = platform::processTempFolder().getChildFile ("duplicates-" + juce::String (++counter));
        platform::removeTreeNoFollow (mFolder);
        ASSERT_TRUE (mFolder.createDirectory().wasOk());
    }
    void TearDown() override { platform::removeTreeNoFollow (mFolder); }

    void sample (const juce::String& path, int size)
    {
        const auto file = mFolder.getChildFile (path);
        ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
        juce::MemoryBlock bytes ((size_t) size, true);
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
    }

    // The report's lines, each checked to end in a line feed and a zero byte.
    juce::StringArray reportLines()
    {
        juce::MemoryBlock bytes;
        mFolder.getChildFile (KRMPresetManager::kDuplicateReportName).loadFileAsData (bytes);
        juce::StringArray lines;
        const auto* p = static_cast<const char*> (bytes.getData());
        for (size_t start = 0, i = 0; i < bytes.getSize(); ++i)
        {
            if (p[i] != 0)
                continue;
            const juce::String line (p + start, i - start);
            EXPECT_TRUE (line.endsWithChar ('\n')) << line;
            lines.add (line.trimCharactersAtEnd ("\n"));
            start = i + 1;
        }
        return lines;
    }

    juce::File mFolder;
};
} // namespace

TEST_F (DuplicateSampleReport, ListsEachNameAndSizeOnceFromTheVisitedLayersOnly)
{
    // Same name and size in two presets: listed once, from whichever preset comes first.
    sample ("A/Audio/Drum1/Layer1/kick.wav", 100);
    sample ("B/Audio/Drum1/Layer1/kick.wav", 100);
    // One preset, layers in order: a second size is listed, a third file is
    // compared with the first of its name only (so it is listed too).
    sample ("C/Audio/Drum2/Layer1/snare.wav", 10);
    sample ("C/Audio/Drum2/Layer2/snare.wav", 20);
    sample ("C/Audio/Drum2/Layer3/snare.wav", 20);
    // Names differ by case only: both listed.
    sample ("C/Audio/Drum3/Layer1/Hat.wav", 5);
    sample ("C/Audio/Drum3/Layer2/hat.wav", 5);
    // Not visited: layers 5 and 6, drum 17, loose files.
    sample ("C/Audio/Drum4/Layer5/far.wav", 5);
    sample ("C/Audio/Drum4/Layer6/far2.wav", 5);
    sample ("C/Audio/Drum17/Layer1/beyond.wav", 5);
    sample ("C/Audio/loose.wav", 5);
    sample ("C/Audio/Drum4/loose.wav", 5);

    testing::internal::CaptureStdout();
    KRMPresetManager::writeDuplicateSampleReport (mFolder);
    const auto trace = juce::String (testing::internal::GetCapturedStdout());

    auto lines = reportLines();
    const auto kicks = lines.size();
    lines.removeString ("A,Drum1,Layer1,kick.wav");
    lines.removeString ("B,Drum1,Layer1,kick.wav");
    EXPECT_EQ (kicks - lines.size(), 1) << "a kick of the same name and size is listed once";
    lines.sort (false);
    EXPECT_EQ (lines, juce::StringArray ({ "C,Drum2,Layer1,snare.wav", "C,Drum2,Layer2,snare.wav",
                                           "C,Drum2,Layer3,snare.wav", "C,Drum3,Layer1,Hat.wav", "C,Drum3,Layer2,hat.wav" }));

    EXPECT_TRUE (trace.startsWith (mFolder.getFullPathName() + "\n")) << trace;
    EXPECT_TRUE (trace.contains ("------------- " + mFolder.getChildFile ("C").getFullPathName() + "\n"));
    EXPECT_TRUE (trace.contains ("\n" + juce::String::repeatedString (" ", 30) + "Drum2\n"));
    EXPECT_TRUE (trace.contains ("\n" + juce::String::repeatedString ("\t", 11) + "Layer3\n"));
    EXPECT_FALSE (trace.contains ("Layer5"));
}

TEST_F (DuplicateSampleReport, ASecondRunAppendsTheSameListAgain)
{
    sample ("A/Audio/Drum1/Layer1/kick.wav", 100);
    sample ("A/Audio/Drum16/Layer4/tom.wav", 50);
    testing::internal::CaptureStdout();
    KRMPresetManager::writeDuplicateSampleReport (mFolder);
    KRMPresetManager::writeDuplicateSampleReport (mFolder);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ (reportLines(), juce::StringArray ({ "A,Drum1,Layer1,kick.wav", "A,Drum16,Layer4,tom.wav",
                                                   "A,Drum1,Layer1,kick.wav", "A,Drum16,Layer4,tom.wav" }));
}
