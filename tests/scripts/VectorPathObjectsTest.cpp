// The files built for AVX2 run only on a processor that has it. Any function
// such a file defines beside its own entry points (an inline function of a
// header, a template the rest of the tree also uses) would be a weak symbol the
// linker may take for every caller, and the plug-in would then run AVX2 code on
// any processor. So each such object defines its entry points and nothing else.
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

namespace
{
juce::String run (const juce::StringArray& command)
{
    juce::ChildProcess p;
    if (! p.start (command, juce::ChildProcess::wantStdOut))
        return {};
    const juce::String out = p.readAllProcessOutput();
    p.waitForProcessToFinish (60000);
    return out;
}

void expectOnlyEntryPointsInAvx2Objects (const char* library)
{
    const juce::File archive = juce::File (KRM_BINARY_DIR).getChildFile (library);
    ASSERT_TRUE (archive.existsAsFile()) << archive.getFullPathName();
    // "archive:member: address type name", one line per defined symbol.
    const juce::StringArray lines = juce::StringArray::fromLines (
        run ({ "nm", "--defined-only", "--print-file-name", "-C", archive.getFullPathName() }));
    int avx2Objects = 0, entryPoints = 0;
    juce::StringArray seen;
    for (const auto& line : lines)
    {
        const juce::String member = line.fromFirstOccurrenceOf (":", false, false).upToFirstOccurrenceOf (":", false, false);
        if (! member.containsIgnoreCase ("avx2"))
            continue;
        if (! seen.contains (member))
        {
            seen.add (member);
            ++avx2Objects;
        }
        const juce::String symbol = line.fromFirstOccurrenceOf (member + ":", false, false).trim();
        const juce::String type = symbol.fromFirstOccurrenceOf (" ", false, false).substring (0, 1);
        const juce::String name = symbol.fromFirstOccurrenceOf (" ", false, false).substring (2);
        if (type == "T")
        {
            // An entry point is named for its path.
            EXPECT_TRUE (name.contains ("runAvx2")) << member << ": " << name;
            ++entryPoints;
        }
        else if (type != "t" && type != "r" && type != "d" && type != "b")
            // The exception-personality reference is the only shared symbol a C++ object needs.
            EXPECT_TRUE (name.contains ("__gxx_personality")) << member << ": " << type << " " << name;
    }
    EXPECT_GE (avx2Objects, 1) << library;
    EXPECT_GE (entryPoints, 1) << library;
}
} // namespace

TEST (VectorPathObjects, AnAvx2ObjectDefinesOnlyItsEntryPoints)
{
    expectOnlyEntryPointsInAvx2Objects ("libkrm_engine.a");  // the voice lanes
    expectOnlyEntryPointsInAvx2Objects ("libkrm_presets.a"); // the inflated pieces' Adler-32
}
