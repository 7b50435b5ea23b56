// Shared pieces of the preset tests: a library in a private temp folder with a
// sentinel file beside it, an owner that records what presets tell it, a data
// image that remembers what it read, and builders of preset files by hand.
#pragma once

#include <functional>

#include "platform/Platform.h"
#include "presets/KRMPreset.h"
#include "presets/KRMPresetManager.h"
#include "presets/VeltrumFindFolder.h"
#include "presets/VeltrumPreset.h"
#include "presets/ZlibStreams.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <vector>

namespace VELTRUM
{
namespace test
{
// Records the owner calls; "Multi" is multi-valued, "Hidden" is not saved.
struct RecordingOwner : VeltrumPresetManagerInterface
{
    void presetAttributesChanged (VeltrumPreset*) override { calls.add ("attributes"); }
    void presetNameChanged (VeltrumPreset*) override { calls.add ("name"); }
    void presetSaved (VeltrumPreset*) override { calls.add ("saved"); }
    void presetLoaded (VeltrumPreset*) override { calls.add ("loaded"); }
    void presetModifiedChanged (VeltrumPreset*) override { calls.add ("modified"); }
    bool isMultiValueAttribute (const juce::String& name) const override { return name == "Multi"; }
    bool isSavedAttribute (const juce::String& name) const override { return name != "Hidden"; }
    juce::StringArray calls;
};

// A data image of plain bytes; records every partial read it is asked for.
struct FakeChunk : KRMPresetChunkInterface
{
    juce::MemoryBlock image;
    juce::MemoryBlock lastRead;
    juce::StringArray reads;
    // Run at every read and write (a test makes it throw).
    std::function<void()> fault;

    void take (juce::InputStream& in, const juce::String& what)
    {
        if (fault)
            fault();
        lastRead.reset();
        in.readIntoMemoryBlock (lastRead);
        reads.add (what);
    }
    void readPresetData (juce::InputStream& in) override { take (in, "all"); }
    void writePresetData (juce::OutputStream& out) override
    {
        if (fault)
            fault();
        out.write (image.getData(), image.getSize());
    }
    void readKitData (juce::InputStream& in) override { take (in, "kit"); }
    void readDrumData (juce::InputStream& in, int a, int b) override { take (in, "drum " + juce::String (a) + ">" + juce::String (b)); }
    void readPatternsData (juce::InputStream& in) override { take (in, "patterns"); }
    void readPatternData (juce::InputStream& in, int bank, int pattern) override
    {
        take (in, "pattern " + juce::String (bank) + "," + juce::String (pattern));
    }
    void readPatternDataInto (juce::InputStream& in, int a, int b, int c, int d) override
    {
        take (in, "into " + juce::String (a) + juce::String (b) + juce::String (c) + juce::String (d));
    }
    void loadDefaultDrumPatch (int kind, int drum) override { reads.add ("default " + juce::String (kind) + "," + juce::String (drum)); }
    // Staging reads the image at once; taking it in changes nothing more.
    bool stagePresetData (juce::InputStream& in, juce::String&) override
    {
        take (in, "all");
        return true;
    }
};

// Records every progress fraction it is told.
struct Fractions : VeltrumProgressListener
{
    std::vector<double> values;
    void setProgress (double f) override { values.push_back (f); }
};

inline juce::MemoryBlock bytesOf (const char* text) { return juce::MemoryBlock (text, std::strlen (text)); }

// A preset file put together by hand: any XML text (NUL added), any length
// word, any flags, and data compressed or not.
inline juce::MemoryBlock presetFileBytes (const juce::String& xml, const juce::MemoryBlock& data, int flags = 1,
                                          int lengthOverride = -12345)
{
    juce::MemoryOutputStream out;
    out.write ("XML", 4);
    const int length = (int) xml.getNumBytesAsUTF8() + 1;
    out.writeInt (lengthOverride == -12345 ? length : lengthOverride);
    out.write (xml.toRawUTF8(), (size_t) length);
    out.write ("DATA", 5);
    out.writeInt (flags);
    if ((flags & 1) != 0)
    {
        juce::GZIPCompressorOutputStream z (out, 9, 0);
        z.write (data.getData(), data.getSize());
        z.flush();
    }
    else
    {
        out.write (data.getData(), data.getSize());
    }
    return out.getMemoryBlock();
}

// The same with the data section deflated as the product writes it: in the
// compressor's pieces, which a reader may inflate one by one.
inline juce::MemoryBlock piecedPresetFileBytes (const juce::String& xml, const juce::MemoryBlock& data)
{
    juce::MemoryOutputStream out;
    out.write ("XML", 4);
    const int length = (int) xml.getNumBytesAsUTF8() + 1;
    out.writeInt (length);
    out.write (xml.toRawUTF8(), (size_t) length);
    out.write ("DATA", 5);
    out.writeInt (1);
    {
        auto z = zstream::makeCompressor (out);
        z->write (data.getData(), data.getSize());
    }
    return out.getMemoryBlock();
}

// The XML of a product preset with an id and name; extra goes inside the root.
inline juce::String productXml (const juce::String& id, const juce::String& name, const juce::String& extra = {})
{
    return "<KRMProject><PresetId ids=\"" + id + "\" name=\"" + name + "\" version=\"1\"/>"
           "<PresetAttributes QtmPreset=\"True\"/>" + extra + "</KRMProject>";
}

inline void writeBytes (const juce::File& file, const juce::MemoryBlock& bytes)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    if (bytes.getSize() > 0)
    {
        ASSERT_TRUE (out.write (bytes.getData(), bytes.getSize()));
    }
}

// Runs the message loop until nothing more arrives for a moment.
inline void deliverMessages()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
}

// A fresh settings home with a library folder (with "User" and "Factory") and a
// sentinel file beside the library, which no preset operation may touch.
class LibraryFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        static int counter = 0;
        mHome = platform::processTempFolder().getChildFile ("presetlib-" + juce::String (++counter));
        platform::removeTreeNoFollow (mHome);
        mHome.createDirectory();
        setenv ("XDG_CONFIG_HOME", mHome.getChildFile ("config").getFullPathName().toRawUTF8(), 1);
        KRMPresetManager::deleteInstance();
        VeltrumFindFolder::deleteInstance();
        mLibrary = mHome.getChildFile ("Library");
        mLibrary.getChildFile ("User").createDirectory();
        mLibrary.getChildFile ("Factory").createDirectory();
        mSentinel = mHome.getChildFile ("sentinel.txt");
        ASSERT_TRUE (mSentinel.replaceWithText ("keep me"));
        VeltrumFindFolder::getInstance()->setLibraryFolder (mLibrary.getFullPathName());
        KRMPresetManager::setErrorBox ([this] (const juce::String& title, const juce::String& text) {
            mErrorBoxes.add (title + "|" + text);
        });
    }

    void TearDown() override
    {
        KRMPresetManager::deleteInstance();
        VeltrumFindFolder::deleteInstance();
        KRMPresetManager::setErrorBox (nullptr);
        EXPECT_EQ (mSentinel.loadFileAsString(), "keep me") << "a file beside the library was touched";
        platform::removeTreeNoFollow (mHome);
    }

    VeltrumFindFolder* finder() { return VeltrumFindFolder::getInstance(); }

    // A product preset file in its own folder of one half of the library.
    juce::File addLibraryPreset (const juce::String& half, const juce::String& id, const juce::String& name,
                                 const juce::String& extra = {}, const juce::MemoryBlock& data = bytesOf ("data"))
    {
        auto file = mLibrary.getChildFile (half).getChildFile (name).getChildFile (name + ".dat");
        writeBytes (file, presetFileBytes (productXml (id, name, extra), data));
        return file;
    }

    // The library's preferred start-up kit.
    void listPreferred (const juce::String& id)
    {
        juce::MemoryOutputStream list;
        list.writeInt (0);
        list.writeString (id);
        writeBytes (mLibrary.getChildFile ("prefered_preset_0.prefs"), list.getMemoryBlock());
    }

    juce::File mHome, mLibrary, mSentinel;
    juce::StringArray mErrorBoxes;
};

} // namespace test
} // namespace VELTRUM
