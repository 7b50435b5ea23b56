// The main panel's display: long lines scroll with their pauses, the
// controller's text splits into the two lines, import results and text lines
// show, a renamed or saved preset's name shows, and on the instrument the
// display shows the start-up kit's name.
#include "PanelInstrument.h"
#include "WidgetHub.h"
#include "gui/main/KRMLcdScreenComponent.h"
#include "presets/VeltrumPreset.h"

#include <gtest/gtest.h>

using namespace VELTRUM;
using krmtest::WidgetHub;

namespace
{
// Kernel message 3 as the instrument posts it: the text from word 1 on, its
// length in the header's upper half, the slot's length word counting the
// header and the text's bytes.
void sendDisplayText (VJGuiInterface& hub, const std::string& text)
{
    int32_t slot[VJKernelMessage::kMaxWords + 1] = {};
    const int bytes = (int) text.size();
    slot[1] = (int32_t) (0x353u | ((juce::uint32) bytes << 16));
    std::memcpy (slot + 2, text.data(), (size_t) bytes);
    slot[0] = bytes + 4; // as the kernel counts it: the header and the text
    hub.sendKernelMessage (3, new VJKernelMessage (slot), true);
}

void sendInts (VJGuiInterface& hub, int id, std::initializer_list<int> ints)
{
    auto* m = new VJGuiMessage ((int) ints.size(), 0);
    int i = 0;
    for (int v : ints)
        m->ints[i++] = v;
    hub.sendGuiMessage (id, m, true);
}

std::pair<juce::String, juce::String> lines (KRMLcdScreenComponent& lcd)
{
    return { lcd.getLine1().getText(), lcd.getLine2().getText() };
}
} // namespace

TEST (LcdScreenLabel, ALineLongerThanTheDisplayScrollsWithPausesAtBothEnds)
{
    struct Case
    {
        const char* text;
        // Characters shown after each step (from the start) and the wait before the next.
        std::vector<std::pair<const char*, int>> shown;
    };
    const Case cases[] = {
        { "ABCDEFGHIJKLMNOP", { { "ABCDEFGHIJKLMNOP", 0 } } }, // 16: whole, still
        { "ABCDEFGHIJKLMNOPQ",
          { { "ABCDEFGHIJKLMNOP", 500 }, { "BCDEFGHIJKLMNOPQ", 500 }, { "ABCDEFGHIJKLMNOP", 500 }, { "BCDEFGHIJKLMNOPQ", 500 } } },
        { "ABCDEFGHIJKLMNOPQRST",
          { { "ABCDEFGHIJKLMNOP", 500 }, { "BCDEFGHIJKLMNOPQ", 180 }, { "CDEFGHIJKLMNOPQR", 180 },
            { "DEFGHIJKLMNOPQRS", 180 }, { "EFGHIJKLMNOPQRST", 500 }, { "ABCDEFGHIJKLMNOP", 500 } } },
        { "ABCDEFGHIJKLMNOPQ\nsecond line", { { "ABCDEFGHIJKLMNOP", 500 }, { "BCDEFGHIJKLMNOPQ", 500 } } },
    };
    for (const auto& c : cases)
    {
        KRMLcdScreenLabel label ("Screen", {});
        label.setScrollingLine (c.text);
        for (size_t step = 0; step < c.shown.size(); ++step)
        {
            if (step > 0)
                label.timerCallback();
            EXPECT_EQ (label.getText(), c.shown[step].first) << c.text << " step " << step;
            EXPECT_EQ (label.isTimerRunning() ? label.getTimerInterval() : 0, c.shown[step].second) << c.text << " step " << step;
        }
        label.setLine ("plain");
        EXPECT_FALSE (label.isTimerRunning()) << "a new line stops the scroll";
    }
}

TEST (LcdScreen, TheControllersTextSplitsIntoTheTwoLinesAndIsReadOnlyAsFarAsTheMessageGoes)
{
    WidgetHub hub;
    KRMLcdScreenComponent lcd (&hub, nullptr);
    EXPECT_EQ (lines (lcd), std::make_pair (juce::String ("Kelvo 1.0"), juce::String()));
    const std::pair<std::string, std::pair<const char*, const char*>> cases[] = {
        { "Kit Loaded\nAnalog", { "Kit Loaded", "Analog" } },
        { "A\nB\nC", { "A", "B" } },
        { "No break", { "No break", "" } },
        { "Tempo\n120.0 BPM", { "Tempo", "120.0 BPM" } },
    };
    for (const auto& [text, shown] : cases)
    {
        sendDisplayText (hub, text);
        EXPECT_EQ (lines (lcd), std::make_pair (juce::String (shown.first), juce::String (shown.second))) << text;
    }
    // A header that claims more than a message holds, and no zero byte: the
    // text ends where a message ends, whatever lies behind it.
    int32_t words[VJKernelMessage::kMaxWords + 8];
    std::memset (words, 'x', sizeof (words));
    std::memset (words + VJKernelMessage::kMaxWords, 'y', 8 * sizeof (int32_t));
    words[0] = (int32_t) (0x353u | (0xFFFFu << 16));
    lcd.handleKernelMessage (3, words);
    EXPECT_EQ (lcd.getLine1().getFullText(), juce::String::repeatedString ("x", (VJKernelMessage::kMaxWords - 1) * 4));
}

TEST (LcdScreen, ImportResultsAndTextLinesShow)
{
    WidgetHub hub;
    KRMLcdScreenComponent lcd (&hub, nullptr);
    struct Case
    {
        int id;
        std::initializer_list<int> ints;
        const char* line1;
        const char* line2;
    };
    const Case cases[] = {
        { 18, { 0, 3, 4, 5 }, "Import Midi OK", "3/4 - 5 mes" },
        { 18, { -1, 0, 0, 0 }, "Import Midi Error", "File not Supported..." },
        { 24, { 0 }, "Import Rex OK", "" },
        { 24, { 4 }, "Import Rex Warning", "Loop is partially loaded" },
        { 24, { 7 }, "Import Rex Error", "Rex Lib not loaded" },
        { 24, { 8 }, "Import Rex Error", "Rex Lib not loaded" },
        { 24, { 9 }, "Import Rex Error", "Rex Lib not loaded" },
        { 24, { 3 }, "Import Rex Error", "File not Supported..." },
        { 18, {}, "Import Rex Error", "File not Supported..." }, // no payload: nothing changes
    };
    for (const auto& c : cases)
    {
        sendInts (hub, c.id, c.ints);
        EXPECT_EQ (lines (lcd), std::make_pair (juce::String (c.line1), juce::String (c.line2))) << c.id;
    }
    for (int prompt : { 0, 1 })
    {
        auto* m = new VJGuiMessageWithMultipleString (2, 0, { "Pattern A1" });
        m->ints[0] = 0;
        m->ints[1] = prompt;
        hub.sendGuiMessage (27, m, true);
        EXPECT_EQ (lines (lcd), std::make_pair (juce::String (prompt == 1 ? ">Pattern A1" : "Pattern A1"),
                                                juce::String ("File not Supported...")))
            << "line 2 keeps its text";
    }
}

TEST (LcdScreen, ARenamedOrSavedPresetsNameShowsAndTheRegistrationsGoWithIt)
{
    WidgetHub hub;
    const auto before = hub.messenger().registrationCount();
    {
        KRMLcdScreenComponent lcd (&hub, nullptr);
        VeltrumPreset preset (nullptr, juce::File(), "KRMProject");
        preset.rename ("Night Shift");
        for (int event : { 0, 3, 4, 5, 9, 11 })
            lcd.presetFilterManagerChanged (event, 0, 0, &preset);
        EXPECT_EQ (lcd.getLine1().getText(), "Kelvo 1.0") << "other events change nothing";
        for (int event : { 1, 8 })
        {
            lcd.getLine1().setLine ({});
            lcd.presetFilterManagerChanged (event, 0, 0, &preset);
            EXPECT_EQ (lcd.getLine1().getText(), "Night Shift") << event;
            EXPECT_EQ (lcd.getShownPreset(), &preset);
        }
        lcd.setAlternateColours (true);
        EXPECT_EQ (lcd.getLine2().findColour (juce::Label::textColourId), juce::Colours::black.withAlpha (0.8f));
        lcd.setAlternateColours (false);
        EXPECT_EQ (lcd.getLine1().findColour (juce::Label::textColourId), juce::Colours::white.withAlpha (0.8f));
    }
    EXPECT_EQ (hub.messenger().registrationCount(), before);
}

using LcdOnInstrument = krmtest::PanelInstrument;

TEST_F (LcdOnInstrument, ShowsTheStartUpKitsName)
{
    auto* filter = processor->getFilterManager (0);
    ASSERT_NE (filter, nullptr);
    const auto name = filter->getCurrentPreset()->getName();
    ASSERT_EQ (name, factory::kAnalogKit.name);
    KRMLcdScreenComponent lcd (hub.get(), filter);
    EXPECT_EQ (lcd.getShownPreset(), filter->getCurrentPreset());
    // A controller key's action, then the display's idle text: the kit.
    processor->queueControllerEvent (2, 2528, 0x90 | (51 << 16), 0);
    EXPECT_TRUE (renderUntil ([&] { return lcd.getLine1().getFullText() == name || lcd.getLine1().getText() == name; }, 4000))
        << "the display shows " << lcd.getLine1().getText();
}
