// The hidden duplicate-sample report: a maintenance list of the packed
// samples of one library half, each sample named once. A file whose name
// (exactly, case included) and size match the first file of that name met
// before is left out. Only Drum1-16 / Layer1-4 below each preset's "Audio"
// folder are visited; loose files elsewhere are not samples of a slot.
#include "presets/KRMPresetManager.h"

#include <cstdio>
#include <vector>

namespace VELTRUM
{
namespace
{
constexpr int kReportDrums = 16, kReportLayers = 4;
constexpr int kReportBufferBytes = 32768;

juce::Array<juce::File> childrenOf (const juce::File& folder, int kind)
{
    juce::Array<juce::File> children;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", kind))
        children.add (entry.getFile());
    return children;
}
} // namespace

void KRMPresetManager::writeDuplicateSampleReport (const juce::File& folder)
{
    std::printf ("%s\n", folder.getFullPathName().toRawUTF8());
    juce::FileOutputStream report (folder.getChildFile (kDuplicateReportName), kReportBufferBytes);
    const bool writing = report.openedOk();

    std::vector<juce::File> listed;
    juce::StringArray listedNames;
    for (const auto& preset : childrenOf (folder, juce::File::findDirectories))
    {
        std::printf ("------------- %s\n", preset.getFullPathName().toRawUTF8());
        const auto audio = preset.getChildFile ("Audio");
        for (int d = 1; d <= kReportDrums; ++d)
        {
            const auto drum = audio.getChildFile ("Drum" + juce::String (d));
            if (! drum.isDirectory())
                continue;
            std::printf ("                              %s\n", drum.getFileName().toRawUTF8());
            for (int k = 1; k <= kReportLayers; ++k)
            {
                const auto layer = drum.getChildFile ("Layer" + juce::String (k));
                if (! layer.isDirectory())
                    continue;
                std::printf ("\t\t\t\t\t\t\t\t\t\t\t%s\n", layer.getFileName().toRawUTF8());
                for (const auto& sample : childrenOf (layer, juce::File::findFiles))
                {
                    const auto name = sample.getFileName();
                    const int first = listedNames.indexOf (name, false);
                    if (first >= 0 && listed[(size_t) first].getSize() == sample.getSize())
                        continue;
                    listed.push_back (sample);
                    listedNames.add (name);
                    if (writing)
                        report.writeString (preset.getFileName() + "," + drum.getFileName() + "," + layer.getFileName()
                                            + "," + name + "\n");
                }
            }
        }
    }
    report.flush();
    std::fflush (stdout);
}

} // namespace VELTRUM
