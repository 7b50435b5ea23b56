// The project package reader: any file handed to the import is read into a
// library of its own and either taken as one new project or refused with a
// reason. Promises: nothing is ever written beside the library (a guard folder
// there keeps its one file); a refused package leaves the user half empty, as
// it was; a taken one is exactly one project folder holding its preset file.
// Seeds: packages the exporter writes for a project with sample slots, a
// multi-sampled drum and an author image, and for a project of analog drums.
#include "fuzz/FuzzSupport.h"
#include "platform/FileUtils.h"
#include "platform/Platform.h"
#include "presets/KRMPresetFilterManager.h"
#include "presets/KRMPresetManager.h"
#include "presets/KRMProjectPackage.h"
#include "presets/VeltrumFindFolder.h"

#include <juce_graphics/juce_graphics.h>

#include <cstdlib>
#include <memory>

using namespace VELTRUM;

namespace
{
// A data image of plain bytes.
struct Data final : KRMPresetChunkInterface
{
    // Fifteen characters, so the literal's terminating zero is not part of the image.
    juce::MemoryBlock bytes { "instrument data", 15 };
    void readPresetData (juce::InputStream& in) override { in.readIntoMemoryBlock (bytes); }
    void writePresetData (juce::OutputStream& out) override { out.write (bytes.getData(), bytes.getSize()); }
    void readKitData (juce::InputStream&) override {}
    void readDrumData (juce::InputStream&, int, int) override {}
    void readPatternsData (juce::InputStream&) override {}
    void readPatternData (juce::InputStream&, int, int) override {}
    void readPatternDataInto (juce::InputStream&, int, int, int, int) override {}
    void loadDefaultDrumPatch (int, int) override {}
    bool stagePresetData (juce::InputStream& in, juce::String&) override
    {
        // Staging reads straight into the live bytes and returns true whatever the stream holds,
        // so this data image never refuses a package itself and gives no reason.
        readPresetData (in);
        return true;
    }
};

// One scratch library with its guard folder and the objects that index it. Member order matters:
// the filter is given the address of data, and manager, declared last, is destroyed first.
struct Library
{
    Library()
    {
        // Set before the first use of the folder finder here, so that settings looked up through
        // this variable land in the scratch area.
        setenv ("XDG_CONFIG_HOME", krmfuzz::scratchFile ("package-settings").getFullPathName().toRawUTF8(), 1);
        // The checks count folder entries exactly, so anything left in either folder would fail
        // them.
        platform::removeTreeNoFollow (root);
        platform::removeTreeNoFollow (guard);
        root.getChildFile ("User").createDirectory();
        guard.createDirectory();
        guard.getChildFile ("keep.txt").replaceWithText ("guard");
        // The finder has to know the root before renew() builds an index from it.
        VeltrumFindFolder::getInstance()->setLibraryFolder (root.getFullPathName());
        renew();
    }

    // The manager goes before the filter does, so the filter is first detached from both the
    // manager and the data.
    ~Library() { filter.initialiseWithPreset (nullptr, nullptr, 0, nullptr); }

    // A fresh index: presets that leave one stay alive until it goes.
    void renew()
    {
        // The filter is switched to the new index while the old one still exists; the move
        // afterwards destroys the old one.
        auto next = std::make_unique<KRMPresetManager> (VeltrumFindFolder::getInstance());
        filter.initialiseWithPreset (&data, next.get(), 0, nullptr);
        manager = std::move (next);
    }

    juce::Array<juce::File> entries (const juce::File& folder) const
    {
        // Direct children only, hidden ones included, and links are listed without being followed,
        // so a stray temporary file counts too.
        return folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no);
    }

    const juce::File root = krmfuzz::scratchFile ("package-library");
    const juce::File guard = krmfuzz::scratchFile ("package-guard");
    Data data;
    KRMPresetFilterManager filter;
    std::unique_ptr<KRMPresetManager> manager;
};

Library& library()
{
    static Library l;
    return l;
}

// Builds a project folder by hand, has the library index it, and returns the package exported from
// it. A failed capture or export is printed, and whatever reached the stream by then is returned.
juce::MemoryBlock exportOf (Library& l, const juce::String& drumsXml, const std::function<void (const juce::File&)>& files)
{
    const auto folder = l.root.getChildFile ("User").getChildFile ("Seed");
    folder.createDirectory();
    files (folder);
    juce::MemoryOutputStream file;
    // The id has to match the one looked up after the rescan.
    const auto xml = "<KRMProject><PresetId ids=\"seed\" name=\"Seed\" version=\"1\"/><PresetAttributes QtmPreset=\"True\"/>"
                     "<PresetAttributes Fact_User=\"User\"/>" + drumsXml + "</KRMProject>";
    // Both upper-case tags are written with their terminating zero, and the length counts the
    // text's own zero: 200 bytes of XML are stored as 201. The last four bytes carry no zero.
    file.write ("XML", 4);
    file.writeInt ((int) xml.getNumBytesAsUTF8() + 1);
    file.write (xml.toRawUTF8(), xml.getNumBytesAsUTF8() + 1);
    file.write ("DATA", 5);
    file.writeInt (0);
    file.write ("data", 4);
    folder.getChildFile ("Seed.dat").replaceWithData (file.getData(), file.getDataSize());
    // The index can only find the preset once its file is complete on disk.
    l.manager->rescanLibrary();
    l.filter.setCurrentPreset (l.manager->getIndexedPreset ("seed"));
    package::ProjectSnapshot snapshot;
    juce::MemoryOutputStream out;
    juce::String why;
    // The export runs only after a successful capture, so the reason printed belongs to the step
    // that failed.
    if (! l.filter.captureProject (snapshot, why) || ! l.filter.exportProject (snapshot, out, nullptr, why))
        std::fprintf (stderr, "no seed package: %s\n", why.toRawUTF8());
    // Deselected, deleted, then indexed anew: the next seed reuses this folder name, and the
    // target expects an empty user half.
    l.filter.setCurrentPreset (nullptr);
    platform::removeTreeNoFollow (folder);
    l.renew();
    return out.getMemoryBlock();
}

void writeSeeds (const juce::File& seeds)
{
    auto& l = library();
    juce::Image image (juce::Image::RGB, 4, 4, true);
    juce::MemoryOutputStream png;
    juce::PNGImageFormat().writeImageToStream (image, png);
    // Slot numbers start at 0 and the layer folders at 1: slot 0 lies in Layer1 and slot 2 in
    // Layer3, with slot 1 left out as a gap. The second drum has one PARAM1 value and two PARAM2
    // values, which makes 1 x 2 = 2 cell files.
    const auto full = exportOf (
        l,
        "<PresetAttributes PresetAuthorImage=\"cover.png\"/>"
        "<Instrument0Attributes Generator=\"Sample\" SAMPLE_PACKED_0=\"True\" SAMPLE_PATH_0=\"Audio\\Drum1\\Layer1\\kick.wav\""
        " SAMPLE_PACKED_2=\"True\" SAMPLE_PATH_2=\"Audio\\Drum1\\Layer3\\soft.aif\"/>"
        "<Instrument1Attributes Generator=\"Physical Model\" SAMPLE_PACKED=\"True\" ROOT_PATH=\"Cells\""
        " PARAM1_SAMPLE_VAL_0=\"0\" PARAM2_SAMPLE_VAL_0=\"0\" PARAM2_SAMPLE_VAL_1=\"1\"/>",
        [&] (const juce::File& folder) {
            // The XML separates these paths with backslashes, while the files are created with
            // forward slashes.
            folder.getChildFile ("Audio/Drum1/Layer1").createDirectory();
            folder.getChildFile ("Audio/Drum1/Layer1/kick.wav").replaceWithText ("RIFF kick bytes");
            folder.getChildFile ("Audio/Drum1/Layer3").createDirectory();
            folder.getChildFile ("Audio/Drum1/Layer3/soft.aif").replaceWithText ("FORM soft bytes");
            folder.getChildFile ("Cells").createDirectory();
            folder.getChildFile ("Cells/tom_001_x_001_velo_001.wav").replaceWithText ("cell one");
            folder.getChildFile ("Cells/tom_001_x_002_velo_001.wav").replaceWithText ("cell two");
            folder.getChildFile ("cover.png").replaceWithData (png.getData(), png.getDataSize());
        });
    krmfuzz::writeSeed (seeds, "samples-grid-image.kpk", full);
    krmfuzz::writeSeed (seeds, "analog.kpk",
                        exportOf (l, "<Instrument0Attributes Generator=\"Analog\"/>", [] (const juce::File&) {}));
}
} // namespace

KRM_FUZZ_SEEDS (writeSeeds)

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* bytes, size_t size)
{
    auto& l = library();
    const auto user = l.root.getChildFile ("User");
    // The stream reads the input in place without a copy, which holds as the import ends within
    // this call.
    juce::MemoryInputStream in (bytes, size, false);
    juce::String why;
    const bool taken = l.filter.importProject (in, "P", nullptr, why);
    KRM_FUZZ_CHECK (taken || why.isNotEmpty());

    // Checked before the outcome is looked at, so refused packages are held to it as well.
    const auto guarded = l.entries (l.guard);
    KRM_FUZZ_CHECK (guarded.size() == 1 && guarded[0].getFileName() == "keep.txt");
    const auto written = l.entries (user);
    if (! taken)
    {
        // Empty is the right state here because every taken project is removed at the end of its
        // own input.
        KRM_FUZZ_CHECK (written.isEmpty());
        return 0;
    }
    // The name passed to the import decides both the folder and the preset file, whatever name the
    // package carries.
    KRM_FUZZ_CHECK (written.size() == 1 && written[0].getFileName() == "P");
    KRM_FUZZ_CHECK (written[0].getChildFile ("P.dat").existsAsFile());
    // The folder goes first, so the new index is built without it and the next input can import
    // under the same name.
    platform::removeTreeNoFollow (written[0]);
    l.renew();
    return 0;
}
