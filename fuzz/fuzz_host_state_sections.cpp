// The host state's readers below its zlib layer, on small inputs: the
// section readers of a browser state around one whole project image the
// target supplies, and the parameter list on its own.
//
// An input that starts with kSectionsMark is an inflated state whose preset
// keeps its data plain and whose project image is left out at
// kProjectImageMark: the target puts one whole project image there, kept in
// place from one input to the next, and hands the rest to the browser state's
// section readers (the id, the layout word, the preset's XML, the data image's
// programs and parameter list, the filter columns). A refused state says why
// and changes nothing; one in kApplyEvery of the states taken is applied,
// since applying reads the whole 38.5 MB project.
//
// An input that starts with kParameterListMark is the parameter list alone,
// as in fuzz_host_state. Other inputs are left out (fuzz_host_state reads
// whole states). Seeds: the saved states of the default kit and a small kit
// with their parameter lists shortened, and the small kit's list shortened.
#include "HostStateFuzz.h"

using namespace VELTRUM;
using namespace hoststatefuzz;

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

extern "C" int LLVMFuzzerInitialize (int*, char***) { return initialise (Seeds::sectionsOnly); }

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > 0 && data[0] == kSectionsMark)
        readSections (data + 1, size - 1);
    else if (size > 0 && data[0] == kParameterListMark)
        readParameterList (data + 1, size - 1);
    return 0;
}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE
