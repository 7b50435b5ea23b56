// A GUI queue fuller than the kernel's command ring can take in one block:
// the kernel takes what fits and leaves the rest for the next blocks, so no
// command is cut short or lost.
#include "ProgramCommands.h"

#include <gtest/gtest.h>

using namespace VELTRUM;

TEST (GuiQueueFlood, EveryLongCommandOfAFullQueueArrivesWholeAndInOrder)
{
    test::WiredKernel wired ("gui-queue-flood");
    ASSERT_NE (wired.kernel, nullptr);
    wired.render();
    auto& proxy = *wired.kernel->getProxy();

    // Display texts of ~100 characters: each takes some 27 words of the
    // command ring, a full queue of them three times what the ring holds.
    std::vector<std::string> sent;
    for (int i = 0; i < AudioKernelProxy::kGuiQueueSlots; ++i)
    {
        auto text = "text " + std::to_string (i);
        text.resize (100, '.');
        KernelCommandSlot slot;
        ASSERT_TRUE (AudioKernelProxy::makeDisplayText (slot, text.data(), (int) text.size(), false, false, 0, 0));
        if (! proxy.sendGuiCommand (slot))
            break;
        sent.push_back (text);
    }
    ASSERT_GT (sent.size(), 1000u);

    for (int b = 0; b < 40 && wired.processor.displayTexts.size() < sent.size(); ++b)
        wired.render();
    ASSERT_EQ (wired.processor.displayTexts.size(), sent.size()) << "none lost";
    EXPECT_TRUE (wired.processor.displayTexts == sent) << "each whole, in order";
}
