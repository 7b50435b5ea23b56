// The pattern import/export service without an editor and with one: the
// current pattern from the parameters, the messages after an import, the
// default export names, the lane notice for the playing pattern and the pad
// notes from a drum-note map.
#include "midi/KRMMidiPatternFiles.h"
#include "midi/KRMPatternImportExport.h"
#include "midi/VeltrumMidiManager.h"
#include "platform/Platform.h"
#include "presets/VeltrumFindFolder.h"
#include "support/MidiFiles.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

using namespace VELTRUM;
using Ids = KRMParameterIds;

namespace
{
struct Parameters final : ParameterReaderInterface
{
    // An id that was never set reads as 0. The count check comes first because indexing the map
    // would insert the id.
    float getParameter (int id) override { return values.count (id) != 0 ? values[id] : 0.0f; }
    std::map<int, float> values;
};

// The hub stands in for an open editor and notes each message it has registered for, in order of
// arrival. Messages with other ids don't reach it, so a test for a further message has to add its
// id in the constructor.
struct Hub final : VJGuiInterface, VJGuiMessageListener
{
    Hub()
    {
        for (int id : { KRMPatternImportExport::kPatternChangedMessage, KRMPatternImportExport::kMidiImportedMessage,
                        KRMPatternImportExport::kRexImportedMessage })
            addGuiMessageListener (id, this);
    }
    KernelEventMidiManager* getMidiManager() override { return nullptr; }
    void handleGuiMessage (int id, VJGuiMessage* m) override
    {
        // The values are copied out of the message, so the record doesn't depend on how long the
        // message lives.
        std::vector<int> ints (m->ints, m->ints + m->intCount);
        received.push_back ({ id, ints });
    }
    // The message loop runs for 30 ms so that queued messages can arrive. The exchange then
    // empties the list, and the next case starts without messages from this one.
    std::vector<std::pair<int, std::vector<int>>> takeAll()
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
        return std::exchange (received, {});
    }
    std::vector<std::pair<int, std::vector<int>>> received;
};

// Only lane notices are recorded. The other calls are accepted without effect, so the service can
// run without a kernel.
struct KernelSide final : KernelEventUIManager
{
    KernelEventMidiManager* getMidiManager() override { return nullptr; }
    bool sendEditEnd (int, float) override { return true; }
    bool sendMotionLaneChanged (int track, int lane) override
    {
        laneNotices.push_back ({ track, lane });
        return true;
    }
    void programsReloaded (int) override {}
    void setKernelReady (int) override {}
    void loadStopAcknowledged() override {}
    bool syncWithKernel() override { return true; }
    void storeDrumInUserPreset() override {}
    std::vector<std::pair<int, int>> laneNotices;
};

class PatternImportExport : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = platform::processTempFolder().getChildFile ("pattern-service");
        folder.deleteRecursively();
        folder.createDirectory();
        // These make pattern 1, 15 the current one. Indices count from 0 while export names count
        // from 1, so it appears as B2_P16. Map model 1 puts note 36 on drum 0.
        parameters.values[Ids::kBank] = 1.0f;
        parameters.values[Ids::kPattern] = 15.0f;
        parameters.values[Ids::kMidiImportMapModel] = 1.0f;
    }
    void TearDown() override { folder.deleteRecursively(); }

    // Each call builds a new service on the fixture's members, so nothing carries over between
    // calls except what is in the store, the parameters and the stubs. Without an editor the hub
    // pointer is null.
    KRMPatternImportExport service (bool withEditor)
    {
        return KRMPatternImportExport ({ &parameters, store.get(), withEditor ? &hub : nullptr, &kernelSide, &midi });
    }
    // Three kicks at ticks 0, 480 and 960, with the end at 1440, make one 3/4 bar. At 4 steps per
    // quarter that is the length of 12 which the import test expects. The notes have no note-offs.
    juce::File grooveFile()
    {
        juce::MidiMessageSequence track;
        track.addEvent (juce::MidiMessage::timeSignatureMetaEvent (3, 4), 0);
        for (int q = 0; q < 3; ++q)
            track.addEvent (juce::MidiMessage::noteOn (10, 36, (juce::uint8) 100), q * 480.0);
        track.addEvent (juce::MidiMessage::endOfTrack(), 1440.0);
        return krmtest::writeMidiFile (folder.getChildFile ("waltz.mid"), krmtest::oneTrackFile (track, 480));
    }

    Parameters parameters;
    Hub hub;
    KernelSide kernelSide;
    VeltrumMidiManager midi;
    std::unique_ptr<KRMPatternRecallInfoReader> store = std::make_unique<KRMPatternRecallInfoReader>();
    juce::File folder;
};
} // namespace

TEST_F (PatternImportExport, ImportsGoIntoTheCurrentPatternAndReportTheirResult)
{
    const auto file = grooveFile();
    struct Case
    {
        const char* what;
        juce::String path;
        bool editor, imported;
        std::vector<int> message18;
    };
    // On success the four values are 1, then the signature 3 and 4, then 1 bar. A refusal gives -1
    // followed by zeros. Without an editor no message is expected at all.
    const Case cases[] = {
        { "a 3/4 bar, with the editor", file.getFullPathName(), true, true, { 1, 3, 4, 1 } },
        { "not a MIDI file", folder.getChildFile ("missing.mid").getFullPathName(), true, false, { -1, 0, 0, 0 } },
        { "a 3/4 bar, no editor", file.getFullPathName(), false, true, {} },
    };
    for (const auto& c : cases)
    {
        // This block is a view into the store, so it shows the import's result without being
        // reopened. The note on drum 9 is a marker: a successful import clears it, and a refused
        // one leaves it.
        KRMPatternBlock current (*store, 1, 15);
        current.reset();
        current.setNote (9, 9, 50, 128);
        kernelSide.laneNotices.clear();
        juce::String reason;
        EXPECT_EQ (service (c.editor).importMidiFile (c.path, &reason), c.imported) << c.what;
        EXPECT_EQ (current.velocity (0, 0), c.imported ? 100 : 0) << c.what << ": GM kick on drum 0";
        EXPECT_EQ (current.velocity (9, 9), c.imported ? 0 : 50) << c.what << ": a refused file leaves the pattern";
        EXPECT_EQ (reason.isEmpty(), c.imported) << c.what;
        if (c.imported)
        {
            EXPECT_EQ (current.length(), 12) << c.what;
        }

        const auto messages = hub.takeAll();
        if (! c.editor)
        {
            EXPECT_TRUE (messages.empty()) << c.what;
        }
        else
        {
            // The count must hold before the elements are indexed. The order matters too: the
            // import's result comes first, then the message with the single value 16.
            ASSERT_EQ (messages.size(), 2u) << c.what;
            EXPECT_EQ (messages[0].first, 18);
            EXPECT_EQ (messages[0].second, c.message18) << c.what;
            EXPECT_EQ (messages[1].first, 0);
            EXPECT_EQ (messages[1].second, std::vector<int> { 16 });
        }
        // One notice is expected in each case, including the refused file and the run without an
        // editor.
        ASSERT_EQ (kernelSide.laneNotices.size(), 1u) << c.what << ": the playing pattern's lanes are renewed";
        EXPECT_EQ (kernelSide.laneNotices[0], std::make_pair (KernelEventUIManager::kAllTracks, KernelEventUIManager::kAllLanes));
    }

    // Into another pattern than the playing one: no lane notice.
    kernelSide.laneNotices.clear();
    // The last argument selects map model 0, whose notes start at 60, so the kick's note 36 is not
    // in it and goes to a free drum. Pattern 3, 2 isn't the current one, hence no notice.
    EXPECT_TRUE (service (false).importMidiFileInto (file.getFullPathName(), 3, 2, 0));
    EXPECT_EQ (KRMPatternBlock (*store, 3, 2).velocity (5, 0), 100) << "Kelvo has no note 36: the first free drum from 5";
    EXPECT_TRUE (kernelSide.laneNotices.empty());
}

TEST_F (PatternImportExport, ExportsNameTheirFileAfterThePattern)
{
    KRMPatternBlock (*store, 0, 0).setNote (0, 0, 100, 128);
    const auto temp = VeltrumFindFolder::getInstance()->getTempFolder();
    struct Case
    {
        int bank, pattern;
        const char* name;
    };
    // Each -1 is replaced by the current value on its own: 3, -1 keeps the given bank and takes
    // pattern 15 from the parameters, giving B4_P16. Only pattern 0, 0 was given a note here, yet
    // a file is expected for all three.
    const Case cases[] = { { 0, 0, "PXExport_B1_P1.mid" }, { -1, -1, "PXExport_B2_P16.mid" }, { 3, -1, "PXExport_B4_P16.mid" } };
    for (const auto& c : cases)
    {
        const auto written = service (true).exportMidiFile ({}, c.bank, c.pattern);
        EXPECT_EQ (written, temp.getChildFile (c.name).getFullPathName());
        EXPECT_TRUE (juce::File (written).existsAsFile()) << c.name;
    }
    const auto named = service (false).exportMidiFile (folder.getChildFile ("mine").getFullPathName(), 0, 0);
    EXPECT_EQ (named, folder.getChildFile ("mine.mid").getFullPathName());
    juce::String reason;
    EXPECT_TRUE (service (false).exportMidiFile (folder.getChildFile ("none/x.mid").getFullPathName(), 0, 0, &reason).isEmpty());
    EXPECT_TRUE (reason.isNotEmpty());
}

TEST_F (PatternImportExport, PadMapModelsSetThePadsNotes)
{
    // The pads start on note 100, which lies outside the 60 to 75 of model 0, so a pad that the
    // map skipped would be noticed.
    for (int pad = 0; pad < 16; ++pad)
        midi.assignNote (100, Ids::kPadButtonFirst + pad);
    service (false).applyPadMapModel (0, false);
    EXPECT_EQ (midi.getNoteOfControl (Ids::kPadButtonFirst), 100) << "nothing unless enabled";

    service (false).applyPadMapModel (0, true);
    for (int pad = 0; pad < 16; ++pad)
        EXPECT_EQ (midi.getNoteOfControl (Ids::kPadButtonFirst + pad), 60 + pad);
    // Model 1 is applied straight over model 0 and must replace its notes. The first pad gets 35
    // here, although an import with model 1 also puts note 36 on drum 0.
    service (false).applyPadMapModel (1, true);
    EXPECT_EQ (midi.getNoteOfControl (Ids::kPadButtonFirst + 0), 35);
    EXPECT_EQ (midi.getNoteOfControl (Ids::kPadButtonFirst + 1), 38);
    EXPECT_EQ (midi.getNoteOfControl (Ids::kPadButtonFirst + 2), 42);
}
