// The names and value texts a VST host reads back from the built plug-in.
#include "support/VstHarness.h"

#include <gtest/gtest.h>

#include <map>

using namespace VELTRUM::test;

TEST (VstParameterNames, AHostReadsANameAndATextForEveryParameter)
{
    const auto vst = makeVstHarness();
    const auto params = vst.params();
    ASSERT_EQ ((int) params.size(), 767);

    for (const auto& p : params)
    {
        EXPECT_TRUE (p.name.containsAnyOf ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ")) << p.index << " \"" << p.name << "\"";
        EXPECT_LE (p.name.getNumBytesAsUTF8(), 32u) << p.index;
        EXPECT_LE (p.text.getNumBytesAsUTF8(), 24u) << p.index;
        EXPECT_FALSE (p.text.contains (",")) << p.index << " " << p.text;
    }

    const std::map<int, const char*> names = {
        { 0, "Main Volume" }, { 1, "BPM Speed" }, { 3, "LPF Cut" }, { 5, "Master Filter" },
        { 55, "Return 1 Volume" }, { 56, "Return 2 Volume" }, { 105, "Loop Mode" }, { 120, "Parameter 120 (unused)" },
        { 250, "Parameter 250 (unused)" }, { 743, "Master FX 1 Parameter 1" },
    };
    for (const auto& [index, name] : names)
        EXPECT_EQ (params[(size_t) index].name, juce::String (name)) << index;
    // Drums are named by the current kit's drum kind ("BD 1"), or by number
    // ("Instrument 1") where the kit names no kind; their macro names (143)
    // come from the kit as well.
    const std::map<int, const char*> drumNames = {
        { 7, " 1 Mute" }, { 39, " 1 Volume" }, { 73, " 1 Send 1: -" }, { 238, " 16 Filter Type" },
    };
    for (const auto& [index, suffix] : drumNames)
        EXPECT_TRUE (params[(size_t) index].name.endsWith (suffix)) << index << " \"" << params[(size_t) index].name << "\"";

    // Texts of the start values.
    const std::map<int, const char*> texts = { { 5, "LPF" }, { 57, "centred" }, { 72, "centred" } };
    for (const auto& [index, text] : texts)
        EXPECT_EQ (params[(size_t) index].text, juce::String (text)) << index;
}
