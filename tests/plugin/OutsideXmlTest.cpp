// XML from outside the plug-in, nested far deeper than anything written here:
// every reader refuses it with a reason and keeps what it had, and with such
// files in the library and the settings folder the plug-in still loads.
#include "../presets/PresetTestSupport.h"
#include "PluginTestSupport.h"
#include "ProcessorFixture.h"
#include "StateBlocks.h"

#include "plugin/KRMAudioProcessor.h"
#include "midi/VeltrumMidiManager.h"
#include "presets/VeltrumPreferenceFile.h"
#include "presets/ZlibStreams.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace VELTRUM;

// Builds XML nested 100000 levels deep and gives it to a preset file, both XML parts of a host
// state, a settings file and a MIDI mapping. The host states are made from what the running
// processor writes, with one XML section swapped. Each reader's reported reason must name the
// depth, and what was held before must remain. A second fixture puts such files in the library and
// settings folders beside a good preset, then checks that the good one is found and that a state
// can still be written and read.
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

namespace
{
constexpr int kDeep = 100000;

// root, then `levels` nested elements inside it.
juce::String deepXml (const char* root, int levels = kDeep)
{
    // The tags all close properly, so a reader can object to the depth only and not to the syntax.
    std::string s = std::string ("<") + root + ">";
    // Each level adds 3 bytes for the opening tag and 4 for the closing one, and 64 leave room for
    // the root's tags: 700064 bytes for 100000 levels.
    s.reserve ((size_t) levels * 7 + 64);
    for (int i = 0; i < levels; ++i)
        s += "<a>";
    for (int i = 0; i < levels; ++i)
        s += "</a>";
    s += std::string ("</") + root + ">";
    return juce::String (s);
}


using krmtest::compress;
using krmtest::find;
using krmtest::inflate;

// The bytes of block with [from, to) replaced.
juce::MemoryBlock spliced (const juce::MemoryBlock& block, int64_t from, int64_t to, const juce::MemoryBlock& with)
{
    // The offsets must satisfy 0 <= from <= to <= size; a negative one would turn into a huge
    // size_t. Replacing [4, 6) of 10 bytes with 5 others gives 4 + 5 + 4 = 13 bytes.
    juce::MemoryBlock out (block.getData(), (size_t) from);
    out.append (with.getData(), with.getSize());
    out.append (static_cast<const char*> (block.getData()) + to, block.getSize() - (size_t) to);
    return out;
}

// writeInt stores four bytes, lowest first, the form in which the section length is read back
// below on a little-endian machine.
juce::MemoryBlock intBytes (int v)
{
    juce::MemoryOutputStream out;
    out.writeInt (v);
    return out.getMemoryBlock();
}

class OutsideXml : public krmtest::ProcessorFixture
{
protected:
    OutsideXml() : ProcessorFixture ("outside-xml") {}

    // The tests compare two of these blocks byte for byte, so they rely on an unchanged processor
    // writing the same block each time.
    juce::MemoryBlock state()
    {
        juce::MemoryBlock block;
        processor->getStateInformation (block);
        return block;
    }

    // A state of this processor whose preset XML section is replaced.
    juce::MemoryBlock stateWithPresetXml (const juce::String& xml)
    {
        // The section is a four-byte mark starting with "XML", a four-byte length and then the
        // text. The length is replaced with the text, or the reader would stop at the old size:
        // for an old length of 100, the 104 bytes from at + 4 go.
        const auto content = inflate (state());
        const auto at = find (content, "XML");
        int length = 0;
        // Copied byte by byte because the length may lie at an address that is not aligned for an
        // int.
        std::memcpy (&length, static_cast<const char*> (content.getData()) + at + 4, 4);
        // The added 1 counts the closing zero byte, which is appended with the text.
        auto with = intBytes ((int) xml.getNumBytesAsUTF8() + 1);
        with.append (xml.toRawUTF8(), xml.getNumBytesAsUTF8() + 1);
        return compress (spliced (content, at + 4, at + 8 + length, with));
    }

    // A state of this processor whose parameter list is replaced (in the old
    // form, where the data image follows the preset id uncompressed).
    juce::MemoryBlock stateWithParameterList (const juce::String& list)
    {
        // Only the image up to the parameter list is kept; the new list and its closing zero end
        // the content, and whatever followed the old list is dropped.
        juce::MemoryOutputStream image;
        processor->getChunkManager()->writePresetData (image);
        const auto bytes = image.getMemoryBlock();
        const auto at = find (bytes, "<VstParams");
        juce::MemoryOutputStream content;
        content.writeString (processor->getFilterManager (0)->getCurrentPreset()->getUniqueId());
        content.write (bytes.getData(), (size_t) at);
        content.write (list.toRawUTF8(), list.getNumBytesAsUTF8());
        content.writeByte (0);
        return compress (content.getMemoryBlock());
    }
};
} // namespace

TEST_F (OutsideXml, EveryReaderRefusesADeepNestWithAReasonAndKeepsWhatItHad)
{
    // Set before the state is taken, and not the default, so a reader that reset the parameters
    // while refusing would be noticed here and at the end.
    processor->getParameterHandler()->setParameter (0, 0.31f);
    const auto before = state();
    const auto scratch = platform::processTempFolder().getChildFile ("outside-xml-files");
    scratch.createDirectory();

    struct Reader
    {
        const char* what;
        // Feeds the deep text; returns the reason given.
        std::function<juce::String()> read;
    };
    // The lambdas run in the loop below and use the locals by reference. Each makes its own checks
    // on what was kept and returns just the reason.
    const Reader readers[] = {
        { "a preset file in the library",
          [&] {
              const auto file = scratch.getChildFile ("Deep/Deep.dat");
              test::writeBytes (file, test::presetFileBytes (deepXml ("KRMProject"), test::bytesOf ("image")));
              test::RecordingOwner owner;
              KRMPreset preset (&owner, file, "KRMProject");
              test::FakeChunk target;
              preset.loadFromOwnFile (&target);
              EXPECT_TRUE (preset.getAttributes().empty());
              // Five is the length of "image": refusing the XML does not stop the data section
              // after it from being read.
              EXPECT_EQ (target.lastRead.getSize(), 5u) << "the data section is still read";
              return preset.getLastProblem();
          } },
        { "the host state's preset XML",
          [&] {
              const auto bad = stateWithPresetXml (deepXml ("KRMProject"));
              processor->setStateInformation (bad.getData(), (int) bad.getSize());
              // Compares the whole state, so a section applied before the refusal would show.
              EXPECT_TRUE (state() == before);
              return processor->getLastStateError();
          } },
        { "the host state's parameter list",
          [&] {
              const auto bad = stateWithParameterList (deepXml ("VstParams"));
              processor->setStateInformation (bad.getData(), (int) bad.getSize());
              EXPECT_TRUE (state() == before);
              return processor->getLastStateError();
          } },
        { "a settings file",
          [&] {
              const auto file = scratch.getChildFile ("plugin.prefs");
              file.replaceWithText (deepXml ("PROPERTIES"));
              juce::String logged;
              {
                  // openPreferenceFile hands back only the properties, so the reason comes from
                  // the log and is copied out before the capture ends with this block.
                  krmtest::LogCapture log;
                  auto props = prefs::openPreferenceFile (file);
                  EXPECT_TRUE (props->getAllProperties().size() == 0);
                  logged = log.text();
              }
              // The refused file is set aside under another name, so its content is still there
              // when new settings are written.
              EXPECT_TRUE (file.getSiblingFile ("plugin.prefs.damaged").existsAsFile());
              return logged;
          } },
        { "a MIDI mapping",
          [&] {
              const auto file = scratch.getChildFile ("midi.prefs");
              file.replaceWithText (deepXml ("VeltrumMidiMapping"));
              VeltrumMidiManager mapping;
              krmtest::LogCapture log;
              EXPECT_FALSE (mapping.loadMapping (file));
              return log.text();
          } },
    };
    for (const auto& r : readers)
    {
        const auto reason = r.read();
        // Asking for these words makes sure the refusal is about depth: a state damaged by the
        // splicing would be refused too, but for another reason.
        EXPECT_TRUE (reason.contains ("levels deep")) << r.what << ": " << reason;
    }
    EXPECT_FLOAT_EQ (processor->getParameterHandler()->getParameter (0), 0.31f);
}

namespace
{
// A library and settings folder holding deep files beside a good kit.
class OutsideXmlAtStartUp : public krmtest::ProcessorFixture
{
protected:
    OutsideXmlAtStartUp() : ProcessorFixture ("outside-xml-start") {}

    // The files have to be in place before the processor reads its library and settings. The good
    // preset sits beside the deep one to show that the scan goes on after a refusal.
    void prepareHome (const juce::File& home) override
    {
        const auto settings = home.getChildFile ("Veltrum/Kelvo Ostrovan");
        const auto library = settings.getChildFile ("Kelvo Ostrovan Library");
        library.getChildFile ("Factory").createDirectory();
        test::writeBytes (library.getChildFile ("User/Deep/Deep.dat"),
                          test::presetFileBytes (deepXml ("KRMProject"), test::bytesOf ("image")));
        test::writeBytes (library.getChildFile ("User/Good/Good.dat"),
                          test::presetFileBytes (test::productXml ("good", "Good"), test::bytesOf ("image")));
        for (const char* name : { "plugin.prefs", "midi.prefs", "last_preset.prefs" })
            settings.getChildFile (name).replaceWithText (deepXml ("PROPERTIES"));
        // Started here so that it is already listening when the scan reports the deep preset,
        // which the test looks for in this log.
        mLog = std::make_unique<krmtest::LogCapture>();
    }
    void TearDown() override
    {
        // Ends the capture before the base class takes the processor down, so messages from the
        // shutdown are not collected.
        mLog.reset();
        ProcessorFixture::TearDown();
    }
    std::unique_ptr<krmtest::LogCapture> mLog;
};
} // namespace

TEST_F (OutsideXmlAtStartUp, ThePlugInLoadsAndTheScanSkipsTheDeepPresetWithAMessage)
{
    auto* library = KRMPresetManager::getInstance();
    // "good" is the id given to productXml above, so the preset is looked up by id and not by its
    // file name.
    EXPECT_NE (library->getIndexedPreset ("good"), nullptr);
    const auto text = mLog->text();
    EXPECT_TRUE (text.contains ("Deep.dat")) << text;
    EXPECT_TRUE (text.contains ("levels deep")) << text;
    // The instrument works: a state written now is taken again.
    juce::MemoryBlock block;
    processor->getStateInformation (block);
    processor->setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_TRUE (processor->getLastStateError().isEmpty()) << processor->getLastStateError();
}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE
