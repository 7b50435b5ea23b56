// The controller's copy, erase and length gestures: what the display says
// at each press, the item lit, the event handed to the editor, the cancel,
// and the display's return to the project name two seconds after the last
// message (time is the rig's own clock; nothing sleeps).
#include "midi/KRMHWModeManager.h"

#include "support/RealtimeChecks.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace VELTRUM;

namespace
{
using Kind = KRMHWModeManager::ItemKind;

// The processor and kernel around the machine: parameters sent to the
// kernel come back into the machine as the kernel's setter does (edit
// mode), texts shown with the timeout flag restart its timeout. What it
// records is the rig's own work, not the machine's, so it is not counted.
struct Rig final : KRMHWModeServices
{
    // Keyed by parameter id. The tests use 2505 for the pad mode, 2514 for the current bank, 2515
    // for the current pattern and 3160 for the edit mode, where 0 is off, 1 erases and 2 copies.
    std::map<int, float> params;
    std::vector<std::string> texts;
    std::vector<int> lit;
    std::vector<std::vector<int32_t>> events;
    std::map<int, int> lengths; // bank * 16 + pattern
    std::string parameterName = "BD 1 Cutoff";
    int64_t now = 10000;
    int savedPadMode = 0;
    bool padModeSaved = false;
    // Declared last, so the records and the clock its callbacks use are built before it and
    // destroyed after it.
    KRMHWModeManager machine { *this };

    Rig()
    {
        params[2505] = 0;
        params[2514] = 0;
        params[2515] = 0;
    }

    // Asks count() first because operator[] would insert a missing id. This read is not paused, so
    // such an insertion would count as an allocation while a test holds a RealtimeScope.
    float getParameter (int id) override { return params.count (id) ? params[id] : 0.0f; }
    void setParameterToKernel (int id, float value) override
    {
        {
            // The pause ends with this inner block, before the machine is called back below, so
            // that the machine's own work is still counted.
            const krmtest::RealtimeScope::Paused notCounted;
            params[id] = value;
            // The kernel keeps the pad mode aside while erasing.
            if (id == 3160 && (int) value == 1)
            {
                // Only erasing (1) sets the pad mode aside and puts 0 in its place. Copying (2)
                // leaves 2505 as it is.
                savedPadMode = (int) params[2505];
                padModeSaved = true;
                params[2505] = 0;
            }
            else if (id == 3160 && (int) value == 0 && padModeSaved)
            {
                // The flag makes the restore happen once, and only after an erase. Ending a copy
                // skips this branch, so a stale savedPadMode cannot overwrite 2505.
                padModeSaved = false;
                params[2505] = (float) savedPadMode;
            }
        }
        if (id == 3160)
            machine.setCopyEraseMode ((int) value);
    }
    void showControllerText (const char* text, int length, bool restartTimeout) override
    {
        {
            const krmtest::RealtimeScope::Paused notCounted;
            texts.emplace_back (text, (size_t) length);
        }
        if (restartTimeout)
            machine.restartDisplayTimeout();
    }
    int getPresetDisplayText (char* buffer, int capacity) override
    {
        return std::snprintf (buffer, (size_t) capacity, "Night Run\nKit: Dusty");
    }
    void lightControllerItem (int item) override
    {
        const krmtest::RealtimeScope::Paused notCounted;
        lit.push_back (item);
    }
    int getPatternLength (int bank, int pattern) override
    {
        // A pattern no test has set counts as 16 steps. As in getParameter, the lookup comes first
        // so that reading inserts nothing.
        return lengths.count (bank * 16 + pattern) ? lengths[bank * 16 + pattern] : 16;
    }
    void setPatternLength (int bank, int pattern, int length) override
    {
        const krmtest::RealtimeScope::Paused notCounted;
        lengths[bank * 16 + pattern] = length;
    }
    void postKernelEvent (const int32_t* words, int count) override
    {
        const krmtest::RealtimeScope::Paused notCounted;
        events.emplace_back (words, words + count);
    }
    int copyParameterName (int, char* out, int capacity) override
    {
        // snprintf returns the length of the whole name even when it had to cut it, so with a
        // 400-character name the result can exceed what was written to the buffer.
        return std::snprintf (out, (size_t) capacity, "%s", parameterName.c_str());
    }
    int64_t nowMs() override { return now; }

    // Kernel blocks of about 0.7 ms.
    void blocks (int n = 4)
    {
        // Each turn updates the machine and then moves the clock 1 ms, so the default four turns
        // see times t to t+3 and leave the clock at t+4. The timeout tests rely on this margin.
        for (int i = 0; i < n; ++i)
        {
            machine.update();
            now += 1;
        }
    }
    // The edit button, as the processor's dispatcher sets 3160.
    void editButton()
    {
        const bool on = getParameter (3160) != 0.0f;
        // A press while any edit mode is on ends it. Otherwise pad mode 1 starts a copy (2) and
        // every other pad mode starts an erase (1).
        setParameterToKernel (3160, on ? 0.0f : ((int) getParameter (2505) == 1 ? 2.0f : 1.0f));
        blocks();
    }
    void press (int kind, int number)
    {
        machine.handleItemPress (kind, number);
        blocks();
    }
    std::string lastText() const { return texts.empty() ? std::string() : texts.back(); }
};
} // namespace

TEST (ControllerMode, CopyGesturesShowEachStepAndPostTheChosenItems)
{
    struct Press
    {
        int kind, number;
        const char* text; // shown after the press
        int lit;
    };
    struct Case
    {
        const char* what;
        int currentBank;
        std::vector<Press> presses;
        // Kind and number pairs in the order held, with 0, -1 for a slot left empty. Pressing
        // pattern 2 and then pattern 4 gives 2, 2, 2, 4, 0, -1, 0, -1, because kPattern is 2 and
        // kBank is 3.
        std::vector<int32_t> event; // the four held slots
    };
    // A pattern lights 16 + number and a bank 32 + number, so pattern 15 gives 31 and bank 3 gives
    // 35. A pattern pressed first is named with the current bank, but one pressed after a bank
    // takes that bank's letter: with bank 2 current, bank 0 and then pattern 6 reads A7. Choosing
    // the target bank again replaces the third slot, so B gives way to D and no fifth item is
    // held.
    const Case cases[] = {
        { "pattern to pattern", 0,
          { { Kind::kPattern, 2, "Copy Pattern\nA3", 18 }, { Kind::kPattern, 4, "Copying Pattern\nA3 to A5", 20 } },
          { 2, 2, 2, 4, 0, -1, 0, -1 } },
        { "pattern to another bank's pattern", 1,
          { { Kind::kPattern, 0, "Copy Pattern\nB1", 16 },
            { Kind::kBank, 3, "Copy Pattern\nB1 to D", 35 },
            { Kind::kPattern, 15, "Copy Pattern\nB1 to D16", 31 } },
          { 2, 0, 3, 3, 2, 15, 0, -1 } },
        { "bank to bank", 0, { { Kind::kBank, 1, "Copy Bank\nB", 33 }, { Kind::kBank, 2, "Copying Bank\nB to C", 34 } },
          { 3, 1, 3, 2, 0, -1, 0, -1 } },
        { "a bank's pattern to a pattern of that bank", 2,
          { { Kind::kBank, 0, "Copy Bank\nA", 32 },
            { Kind::kPattern, 6, "Copy Pattern\nA7", 22 },
            { Kind::kPattern, 7, "Copying Pattern\nA7 to A8", 23 } },
          { 3, 0, 2, 6, 2, 7, 0, -1 } },
        { "a bank's pattern to another bank, the target bank chosen again", 0,
          { { Kind::kBank, 0, "Copy Bank\nA", 32 },
            { Kind::kPattern, 1, "Copy Pattern\nA2", 17 },
            { Kind::kBank, 1, "Copy Pattern\nA2 to B", 33 },
            { Kind::kBank, 3, "Copy Pattern\nA2 to D", 35 },
            { Kind::kPattern, 9, "Copying Pattern\nA2 to D10", 25 } },
          { 3, 0, 2, 1, 3, 3, 2, 9 } },
        { "pads and automation are not copied", 0,
          { { Kind::kPad, 3, "Copy: Press\nPattern or Bank", -1 },
            { Kind::kAutomation, 191, "Copy: Press\nPattern or Bank", -1 },
            { Kind::kPattern, 0, "Copy Pattern\nA1", 16 },
            { Kind::kPattern, 1, "Copying Pattern\nA1 to A2", 17 },
            { Kind::kPattern, 2, "Copying Pattern\nA1 to A2", 17 } }, // after completion: ignored
          { 2, 0, 2, 1, 0, -1, 0, -1 } },
    };
    for (const auto& c : cases)
    {
        Rig rig;
        rig.params[2505] = 1; // pads in select mode: the edit button copies
        rig.params[2514] = (float) c.currentBank;
        rig.editButton();
        ASSERT_EQ (rig.lastText(), "Copy: Press\nPattern or Bank") << c.what;
        for (const auto& p : c.presses)
        {
            rig.press (p.kind, p.number);
            EXPECT_EQ (rig.lastText(), p.text) << c.what;
            // The list keeps earlier items, so a press that lights nothing leaves the previous
            // light as the last one. Before any light the value is -1, as for the pad and
            // automation presses.
            EXPECT_EQ (rig.lit.empty() ? -1 : rig.lit.back(), p.lit) << c.what << ": " << p.text;
        }
        // Exactly one event for the whole gesture also shows that the presses before the last
        // posted nothing.
        ASSERT_EQ (rig.events.size(), 1u) << c.what;
        std::vector<int32_t> expected { 40, 10579 };
        expected.insert (expected.end(), c.event.begin(), c.event.end());
        EXPECT_EQ (rig.events[0], expected) << c.what;
        EXPECT_TRUE (rig.machine.isDone()) << c.what;
    }
}

TEST (ControllerMode, EraseGesturesNameTheItemLightItAndPostIt)
{
    struct Case
    {
        const char* what;
        int kind, number;
        const char* text;
        int lit;
    };
    // The texts are compared whole, so the space after a pad or pattern number counts. Pad number
    // 11 lights 56, which is 53 + 11 - 8, as the pads share eight lights from 53. The pattern is
    // named with the current bank: 2514 is 2, so number 9 reads C10. Automation has no light and
    // shows the parameter's name.
    const Case cases[] = {
        { "pad 12", Kind::kPad, 11, "Erasing\nPad 12 ", 56 },
        { "pattern", Kind::kPattern, 9, "Erasing\nPattern C10 ", 25 },
        { "bank", Kind::kBank, 3, "Erasing\nBank D", 35 },
        { "automation", Kind::kAutomation, 191, "Erasing\nAutomation BD 1 Cutoff", -1 },
    };
    for (const auto& c : cases)
    {
        Rig rig;
        rig.params[2514] = 2;
        rig.editButton();
        ASSERT_EQ (rig.lastText(), "Erase: Press\nPad, Pattern or Bank") << c.what;
        rig.press (c.kind, c.number);
        EXPECT_EQ (rig.lastText(), c.text) << c.what;
        EXPECT_EQ (rig.lit.empty() ? -1 : rig.lit.back(), c.lit) << c.what;
        // Parameter 3161 must carry the same item number that was lit. Automation lights nothing,
        // so there is nothing to compare.
        if (c.lit >= 0)
        {
            EXPECT_EQ (rig.params[3161], (float) c.lit) << c.what;
        }
        ASSERT_EQ (rig.events.size(), 1u) << c.what;
        EXPECT_EQ (rig.events[0], (std::vector<int32_t> { 16, 10323, c.kind, c.number })) << c.what;
        // A second item is not taken: the gesture is complete.
        rig.press (Kind::kBank, 0);
        EXPECT_EQ (rig.events.size(), 1u) << c.what;
    }
}

TEST (ControllerMode, AnAutomationNameTooLongForTheDisplayIsCut)
{
    Rig rig;
    rig.parameterName = std::string (400, 'n');
    rig.editButton();
    {
        krmtest::RealtimeScope scope;
        rig.press (Kind::kAutomation, 300);
        EXPECT_REALTIME_SAFE (scope);
    }
    ASSERT_FALSE (rig.texts.empty());
    // rfind with position 0 can only match at the start, so this checks the beginning of the text,
    // and the next line checks that the cut kept it under the capacity.
    EXPECT_EQ (rig.lastText().rfind ("Erasing\nAutomation nnnn", 0), 0u);
    EXPECT_LT (rig.lastText().size(), (size_t) KRMHWModeManager::kTextCapacity);
}

TEST (ControllerMode, TheEditButtonCancelsAHalfGestureWithTheTextOfItsMode)
{
    for (const bool copy : { false, true })
    {
        Rig rig;
        // The pad mode picks the gesture that editButton starts: 1 copies, 0 erases.
        rig.params[2505] = copy ? 1.0f : 0.0f;
        rig.editButton();
        if (copy)
            rig.press (Kind::kPattern, 3); // half a copy
        rig.editButton();
        EXPECT_EQ (rig.lastText(), copy ? "Copy cancelled" : "Erase cancelled");
        EXPECT_TRUE (rig.events.empty());
        EXPECT_EQ (rig.machine.getState(), 0);
        EXPECT_EQ (rig.params[2505], copy ? 1.0f : 0.0f); // pad mode back

        // The next gesture starts with nothing held.
        rig.editButton();
        rig.press (Kind::kBank, 1);
        rig.press (Kind::kBank, 2);
        // The same two presses read differently by mode. A copy needs both banks, while an erase
        // is complete after bank B and ignores C. Had pattern 3 stayed held from the cancelled
        // copy, bank B would have been taken as its target.
        EXPECT_EQ (rig.lastText(), copy ? "Copying Bank\nB to C" : "Erasing\nBank B");
    }
}

TEST (ControllerMode, TwoSecondsAfterTheLastMessageTheDisplayShowsTheProjectAndTheEditModeEnds)
{
    Rig rig;
    rig.editButton();
    rig.press (Kind::kPad, 0);
    ASSERT_EQ (rig.lastText(), "Erasing\nPad 1 ");
    const auto shown = rig.texts.size();
    // The pad text appeared between t and t+3, and the clock now stands at t+4. Adding the timeout
    // less 10 makes these four updates fall 6 to 3 ms short of t plus the timeout, so nothing may
    // change yet. The further 10 ms below starts the next updates 8 ms past it.
    rig.now += KRMHWModeManager::kDisplayTimeoutMs - 10;
    rig.blocks();
    EXPECT_EQ (rig.texts.size(), shown);
    EXPECT_EQ (rig.params[3160], 1.0f);
    rig.now += 10;
    rig.blocks();
    ASSERT_EQ (rig.texts.size(), shown + 1);
    EXPECT_EQ (rig.lastText(), "Night Run\nKit: Dusty");
    EXPECT_EQ (rig.params[3160], 0.0f);
    // The preset text does not restart the timeout: nothing more follows.
    rig.now += 5000;
    rig.blocks();
    EXPECT_EQ (rig.texts.size(), shown + 1);

}

TEST (ControllerMode, AHalfGestureIsCancelledWhenItsTextHasStoodForTheTimeOut)
{
    for (const bool copy : { false, true })
    {
        Rig rig;
        rig.params[2505] = copy ? 1.0f : 0.0f;
        rig.editButton();
        if (copy)
            rig.press (Kind::kBank, 2);
        // Same reckoning with 20 ms: these updates end 13 ms before the timeout counted from the
        // press, and the next ones start 8 ms after it.
        rig.now += KRMHWModeManager::kDisplayTimeoutMs - 20;
        rig.blocks();
        EXPECT_NE (rig.params[3160], 0.0f);
        rig.now += 20;
        rig.blocks();
        EXPECT_EQ (rig.lastText(), copy ? "Copy cancelled" : "Erase cancelled");
        EXPECT_EQ (rig.params[3160], 0.0f);
        EXPECT_EQ (rig.params[2505], copy ? 1.0f : 0.0f);
        EXPECT_TRUE (rig.events.empty());
        // The cancel text is itself a message that restarts the timeout, so the project name needs
        // a second full wait.
        rig.now += KRMHWModeManager::kDisplayTimeoutMs;
        rig.blocks();
        EXPECT_EQ (rig.lastText(), "Night Run\nKit: Dusty");
        EXPECT_EQ (rig.machine.getState(), 0);
    }
}

TEST (ControllerMode, AMessageSoonAfterTheActionEndsTheEditModeAtOnce)
{
    Rig rig;
    rig.editButton();
    rig.press (Kind::kBank, 0);
    ASSERT_EQ (rig.params[3160], 1.0f);
    rig.now += KRMHWModeManager::kAfterActionMs;
    // The length is passed apart from the text, and "Bank Erased" has 11 characters. The true flag
    // restarts the display timeout, which lets the single update below end the edit mode without
    // waiting for the timeout.
    rig.showControllerText ("Bank Erased", 11, true); // another part of the processor shows a text
    rig.blocks (1);
    EXPECT_EQ (rig.params[3160], 0.0f);
    EXPECT_FALSE (rig.machine.isDone());
}

TEST (ControllerMode, ThePatternLengthIsShownEditedAndWrittenWhenTheLoopStateEnds)
{
    Rig rig;
    rig.params[2514] = 1;
    rig.params[2515] = 5;
    // Bank 1, pattern 5 is stored under 1 * 16 + 5 = 21, the entry that the current bank and
    // pattern above select.
    rig.lengths[16 + 5] = 16;
    rig.machine.showPatternLength (true);
    rig.blocks();
    EXPECT_EQ (rig.lastText(), "Pattern Length\n   16 Step(s)");
    rig.machine.setEditedPatternLength (12);
    rig.blocks();
    EXPECT_EQ (rig.lastText(), "Pattern Length\n   12 Step(s)");
    rig.machine.showPatternLength (false);
    {
        krmtest::RealtimeScope scope;
        rig.blocks();
        EXPECT_REALTIME_SAFE (scope);
    }
    EXPECT_EQ (rig.lastText(), "New Length Set\n   12 Step(s)");
    EXPECT_EQ (rig.lengths[16 + 5], 12);
    // The new length must reach both the pattern's own entry and parameter 2523.
    EXPECT_EQ (rig.params[2523], 12.0f);

    // Leaving without a length captured writes nothing.
    const auto shown = rig.texts.size();
    rig.machine.showPatternLength (false);
    rig.blocks();
    EXPECT_EQ (rig.texts.size(), shown);
    EXPECT_EQ (rig.lengths[16 + 5], 12);
}

TEST (ControllerMode, AWholeGestureRunsWithoutAllocatingOrLocking)
{
    Rig rig;
    rig.params[2505] = 1;
    // Stays open over the whole gesture, bank A pattern 4 to bank C pattern 5, which fills all
    // four slots, and over the timeout as well. The check comes before lastText(), whose string
    // copies may allocate.
    krmtest::RealtimeScope scope;
    rig.editButton();
    rig.press (Kind::kBank, 0);
    rig.press (Kind::kPattern, 3);
    rig.press (Kind::kBank, 2);
    rig.press (Kind::kPattern, 4);
    rig.now += 3000;
    rig.blocks();
    EXPECT_REALTIME_SAFE (scope);
    EXPECT_EQ (rig.events.size(), 1u);
    EXPECT_EQ (rig.lastText(), "Night Run\nKit: Dusty");
}
