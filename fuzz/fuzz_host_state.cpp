// The whole host state reader under libFuzzer: any block a host hands to
// setStateInformation is read, checked and either taken or refused, never a
// crash, a hang or a read out of bounds. One processor serves every input.
// Seeds: the states the plug-in saves for its default kit and for a small kit
// with a few steps and changed values, each also in the uncompressed form.
//
// An input that starts with kCompressMark is compressed (after the mark) by
// the plug-in's own compressor before it is handed over: mutations then reach
// the shapes inside the zlib layer (the preset id, the layout word, the
// preset's sections, the filter columns) directly instead of through a
// compressed stream that almost every mutation breaks.
//
// An input that starts with kParameterListMark is the state's last section on
// its own, the parameter list, read as the data image reads it: a state only
// gets there behind a whole 38.5 MB project image, which no mutation of a
// small input makes. Taken, every entry names a main id and holds a finite
// value in the id's range; refused, it says why. The list's one-pass scanner
// and the framework's XML reader give the same outcome.
//
// An input that starts with kSectionsMark goes to the section readers as in
// fuzz_host_state_sections. Every state this target takes inflates and
// applies a whole 38.5 MB project, so it runs at tens of inputs a second; the
// sections target reaches the same readers on small inputs, far faster.
#include "HostStateFuzz.h"

using namespace VELTRUM;
using namespace hoststatefuzz;

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

extern "C" int LLVMFuzzerInitialize (int*, char***) { return initialise (Seeds::everyForm); }

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > (size_t) std::numeric_limits<int>::max())
        return 0;
    if (size > 0 && data[0] == kParameterListMark)
    {
        readParameterList (data + 1, size - 1);
        return 0;
    }
    if (size > 0 && data[0] == kSectionsMark)
    {
        readSections (data + 1, size - 1);
        return 0;
    }
    if (size > 0 && data[0] == kCompressMark)
    {
        static juce::MemoryOutputStream compressed; // kept from one input to the next
        compressed.reset();
        {
            auto compressor = zstream::makeCompressor (compressed);
            compressor->write (data + 1, size - 1);
        }
        gProcessor->setStateInformation (compressed.getData(), (int) compressed.getDataSize());
        return 0;
    }
    gProcessor->setStateInformation (data, (int) size);
    return 0;
}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE
