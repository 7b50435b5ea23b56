// The source tree's layers, as its includes draw them. From the bottom up:
//   platform, tables, engine, kernel, presets, midi, plugin, gui
// and above them all the deliverables and their helpers (rtas, tools, tests,
// bench, fuzz). A file of a layer includes its own layer and those below it,
// never one above: so the engine builds, reads and tests without the kernel,
// and a table without the engine. The libraries link in the same order.
#include "platform/Platform.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

namespace
{
const juce::StringArray kLayers { "platform", "tables", "engine", "kernel", "presets", "midi", "plugin", "gui" };
const juce::StringArray kAboveTheLayers { "rtas", "tools", "tests", "bench", "fuzz" };

juce::File sourceTree()
{
    return juce::File (KRM_TEST_DATA_DIR).getParentDirectory().getParentDirectory();
}

// The layer's height; one above the top layer for the folders above them all,
// -1 for a name that is no folder of the tree (a framework's or the system's).
int heightOf (const juce::String& folder)
{
    if (kLayers.contains (folder))
        return kLayers.indexOf (folder);
    return kAboveTheLayers.contains (folder) ? kLayers.size() : -1;
}

// The path of a `#include "..."` line; empty for any other line (a comment
// that mentions an include included).
juce::String quotedInclude (const juce::String& line)
{
    auto rest = line.trimStart();
    if (! rest.startsWithChar ('#'))
        return {};
    rest = rest.substring (1).trimStart();
    if (! rest.startsWith ("include"))
        return {};
    rest = rest.substring (7).trimStart();
    if (! rest.startsWithChar ('"'))
        return {};
    return rest.substring (1).upToFirstOccurrenceOf ("\"", false, false);
}

struct Scan
{
    int files = 0;
    std::vector<std::string> upward; // "file:line includes path"
};

// Every include of a layer's files that names a layer above it, or that climbs
// out of the tree's root with "..".
Scan scanLayers (const juce::File& root)
{
    Scan scan;
    for (const auto& layer : kLayers)
    {
        const auto folder = root.getChildFile (layer);
        if (! folder.isDirectory())
            continue;
        for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*.h;*.hpp;*.c;*.cpp;*.inl", juce::File::findFiles))
        {
            const auto file = entry.getFile();
            ++scan.files;
            juce::StringArray lines;
            file.readLines (lines);
            for (int i = 0; i < lines.size(); ++i)
            {
                const auto path = quotedInclude (lines[i]);
                if (path.isEmpty())
                    continue;
                const auto target = path.upToFirstOccurrenceOf ("/", false, false);
                if (path.contains ("..") || heightOf (target) > heightOf (layer))
                    scan.upward.push_back ((file.getRelativePathFrom (root) + ":" + juce::String (i + 1) + " includes "
                                            + path).toStdString());
            }
        }
    }
    return scan;
}

std::string describe (const std::vector<std::string>& upward)
{
    std::string text;
    for (const auto& u : upward)
        text += "\n  " + u;
    return text;
}
} // namespace

TEST (IncludeLayers, EveryLayerIncludesOnlyItselfAndTheLayersBelow)
{
    const auto scan = scanLayers (sourceTree());
    ASSERT_GT (scan.files, 200) << "the layers' folders are where " << sourceTree().getFullPathName() << " says";
    EXPECT_TRUE (scan.upward.empty()) << "upward includes:" << describe (scan.upward);
}

TEST (IncludeLayers, AnIncludeOfAHigherLayerIsReportedWithItsFileAndLine)
{
    struct Case
    {
        const char* file;
        const char* include;
        bool upward;
    };
    const Case cases[] = {
        { "engine/dsp/A.cpp", "kernel/KernelBase.h", true },
        { "engine/B.h", "plugin/KRMAudioProcessor.h", true },
        { "engine/runtime/C.cpp", "presets/KRMPreset.h", true },
        { "engine/D.cpp", "tools/host/VstHost.h", true },
        { "kernel/E.cpp", "plugin/KRMAudioProcessor.h", true },
        { "kernel/F.h", "presets/VeltrumPreset.h", true },
        { "kernel/G.cpp", "tools/factory/AnalogKit.h", true },
        { "tables/H.cpp", "engine/model/ModuleTypes.h", true },
        { "tables/I.h", "kernel/KRMParameterIds.h", true },
        { "tables/J.cpp", "presets/KRMPreset.h", true },
        { "platform/K.cpp", "tables/DspTables.h", true },
        { "platform/L.h", "engine/runtime/KernelFault.h", true },
        { "presets/M.cpp", "plugin/KRMAudioProcessor.h", true },
        { "plugin/N.cpp", "tests/support/RealtimeChecks.h", true },
        { "engine/O.cpp", "../kernel/KernelBase.h", true },
        { "kernel/P.cpp", "engine/runtime/KernelFault.h", false },
        { "engine/Q.cpp", "tables/DspTables.h", false },
        { "engine/R.cpp", "engine/model/ModuleTypes.h", false },
        { "presets/S.cpp", "kernel/KRMParameterIds.h", false },
        { "plugin/T.cpp", "presets/KRMPreset.h", false },
        { "tables/U.cpp", "platform/Platform.h", false },
    };
    const auto root = VELTRUM::platform::processTempFolder().getChildFile ("include-layers");
    root.deleteRecursively();
    for (const auto& c : cases)
    {
        const auto file = root.getChildFile (c.file);
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        // The include on line 3, behind a comment that only mentions one.
        ASSERT_TRUE (file.replaceWithText (juce::String ("// #include \"kernel/KernelBase.h\" would climb\n\n  #  include \"")
                                           + c.include + "\"\n#include <vector>\n"));
    }

    const auto scan = scanLayers (root);
    EXPECT_EQ (scan.files, (int) std::size (cases));
    for (const auto& c : cases)
    {
        const auto expected = std::string (c.file) + ":3 includes " + c.include;
        const bool reported = std::find (scan.upward.begin(), scan.upward.end(), expected) != scan.upward.end();
        EXPECT_EQ (reported, c.upward) << c.file << " including " << c.include << ";" << describe (scan.upward);
    }
    EXPECT_EQ (scan.upward.size(), (size_t) std::count_if (std::begin (cases), std::end (cases), [] (const Case& c) { return c.upward; }))
        << describe (scan.upward);
    root.deleteRecursively();
}
