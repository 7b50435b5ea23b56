/*
 * Backs the fuzz targets' file access and failure exit: a seed that cannot be written is only
 * reported, while a broken promise ends the process.
 */
#include "fuzz/FuzzSupport.h"
#include "platform/Platform.h"

#include <cstdio>
#include <cstdlib>

namespace krmfuzz
{
void writeSeed (const juce::File& folder, const juce::String& name, const void* data, size_t size)
{
    folder.createDirectory();
    if (! folder.getChildFile ("seed-" + name).replaceWithData (data, size))
        std::fprintf (stderr, "could not write the seed %s\n", name.toRawUTF8());
}

void broken (const char* what, const char* file, int line)
{
    std::fprintf (stderr, "==broken promise== %s (%s:%d)\n", what, file, line);
    // abort() need not flush open streams, so the message goes out first.
    std::fflush (stderr);
    std::abort();
}

juce::File scratchFile (const juce::String& name)
{
    const auto folder = VELTRUM::platform::processTempFolder().getChildFile ("fuzz");
    folder.createDirectory();
    return folder.getChildFile (name);
}

juce::File seedFolder()
{
    const char* dir = std::getenv ("KRM_FUZZ_SEEDS_DIR");
    // An empty variable counts as unset: both give the default File, for which KRM_FUZZ_SEEDS
    // skips the writer.
    return dir != nullptr && *dir != 0 ? juce::File (juce::String::fromUTF8 (dir)) : juce::File();
}
} // namespace krmfuzz
