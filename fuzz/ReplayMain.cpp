// Runs every file of the folders (or the files) named on the command line
// through the target's LLVMFuzzerTestOneInput, as libFuzzer replays a
// corpus, so the kept inputs run in the ordinary build and test suite. A
// broken promise aborts, which fails the test.
#include <juce_core/juce_core.h>

#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);
extern "C" __attribute__ ((weak)) int LLVMFuzzerInitialize (int* argc, char*** argv);

int main (int argc, char** argv)
{
    if (LLVMFuzzerInitialize != nullptr)
        LLVMFuzzerInitialize (&argc, &argv);
    int inputs = 0;
    for (int i = 1; i < argc; ++i)
    {
        const juce::File given (juce::File::getCurrentWorkingDirectory().getChildFile (argv[i]));
        auto files = given.isDirectory() ? given.findChildFiles (juce::File::findFiles, false) : juce::Array<juce::File> { given };
        files.sort();
        for (const auto& file : files)
        {
            juce::MemoryBlock bytes;
            if (! file.loadFileAsData (bytes))
            {
                std::fprintf (stderr, "cannot read %s\n", file.getFullPathName().toRawUTF8());
                return 1;
            }
            std::fprintf (stderr, "%s\n", file.getFileName().toRawUTF8());
            LLVMFuzzerTestOneInput (static_cast<const uint8_t*> (bytes.getData()), bytes.getSize());
            ++inputs;
        }
    }
    if (inputs == 0)
    {
        std::fprintf (stderr, "no inputs\n");
        return 1;
    }
    return 0;
}
