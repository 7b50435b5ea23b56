// The per-drum parameter ids: which are drum parameters, the drum, kind,
// motion flag and motion value each decodes to (the mirrors of the current
// drum included), and the motion switches, which act once and leave ids
// that are no drum parameter alone.
#include "ProcessorFixture.h"

#include <gtest/gtest.h>

using namespace VELTRUM;

namespace
{
// Runs table-driven checks of a processor's id decoding against literal ids, then reads the motion
// flags back as plain parameters. Both tests go through the fixture's processor and its parameter
// handler. The decoding test writes parameter 2497 before each decode, because the mirror ids take
// their drum from it. The motion test reads flag 1751 directly, so the setter and the query are
// checked against stored state and not only against each other.
class DrumParameters : public krmtest::ProcessorFixture
{
protected:
    DrumParameters() : ProcessorFixture ("drum-parameters") {}
};
} // namespace

TEST_F (DrumParameters, IdsDecodeToTheirDrumKindFlagAndValue)
{
    struct Case
    {
        int id;
        float currentDrum; // value of 2497
        bool decoded;
        // Flags lie 39 to a drum: flagId is 1751 + 39 * drum + kind, so drum 0, kind 17 gives
        // 1768.
        int drum, kind, valueId, flagId;
    } cases[] = {
        { 2501, 0.2f, true, 3, 1, 2585, 1751 + 117 + 1 },
        { 340, 0.0f, true, 0, 17, 340, 1768 },
        { 212, 0.0f, true, 5, 1, 212, 1751 + 5 * 39 + 1 },
        { 191, 0.0f, true, 0, 0, 2566, 1751 },
        { 54, 0.0f, true, 15, 2, 2566 + 32 + 15, 1751 + 15 * 39 + 2 },
        { 334, 0.0f, true, 15, 11, 2566 + 176 + 15, 1751 + 15 * 39 + 11 },
        { 718, 0.0f, true, 15, 35, 718, 1751 + 15 * 39 + 35 },
        { 2498, 1.0f, true, 15, 2, 2598 + 15, 1751 + 15 * 39 + 2 },
        { 55, 0.0f, false, 0, 0, 0, 0 },
        { 56, 0.0f, false, 0, 0, 0, 0 },
        { 105, 0.0f, false, 0, 0, 0, 0 },
        { 719, 0.0f, false, 0, 0, 0, 0 },
        { 2504, 0.0f, false, 0, 0, 0, 0 },
        { -1, 0.0f, false, 0, 0, 0, 0 },
        { 2500, 2.0f, false, 0, 0, 0, 0 }, // a current drum beyond the 16
    };
    for (const auto& c : cases)
    {
        // The current drum is stored as a fraction of 15: 0.2 gives drum 3 and 1.0 gives drum 15,
        // while 2.0 falls outside the range.
        processor->getParameterHandler()->setParameter (2497, c.currentDrum);
        // No row expects -7, so a rejected id that still wrote an output would show.
        int flag = -7, value = -7, drum = -7, kind = -7;
        EXPECT_EQ (processor->decodeDrumParameter (c.id, flag, value, drum, kind), c.decoded) << c.id;
        if (c.decoded)
        {
            EXPECT_EQ (drum, c.drum) << c.id;
            EXPECT_EQ (kind, c.kind) << c.id;
            EXPECT_EQ (value, c.valueId) << c.id;
            EXPECT_EQ (flag, c.flagId) << c.id;
        }
        else
            EXPECT_TRUE (flag == -7 && value == -7 && drum == -7 && kind == -7) << c.id << ": outputs left alone";
        // The static check sees only the id, so it cannot reflect the current drum that makes 2500
        // fail here.
        if (c.id != 2500 && c.id >= 0)
            EXPECT_EQ (KRMAudioProcessor::isDrumParameter (c.id), c.decoded) << c.id;
    }
}

TEST_F (DrumParameters, MotionSwitchesActOnceAndOnlyOnDrumParameters)
{
    auto* values = processor->getParameterHandler();
    // Starts from off, so the 1 read later must come from setMotionEnabled; id 191 is drum 0, kind
    // 0, hence flag 1751.
    values->setParameter (1751, 0.0f);
    EXPECT_FALSE (processor->isMotionEnabled (191));
    processor->setMotionEnabled (191, true);
    EXPECT_EQ (values->getParameter (1751), 1.0f);
    EXPECT_TRUE (processor->isMotionEnabled (191));
    processor->clearMotion (191);
    EXPECT_EQ (values->getParameter (1751), 0.0f);

    // Ids that are no drum parameter change no flag at all.
    std::vector<float> flags;
    // Covers the flags of 16 drums with 39 kinds each, 624 ids, so a stray write to another drum's
    // flag is caught too.
    for (int id = 1751; id <= 2374; ++id)
        flags.push_back (values->getParameter (id));
    for (int id : { 55, 0, 2504, 3000 })
    {
        processor->setMotionEnabled (id, true);
        EXPECT_FALSE (processor->isMotionEnabled (id)) << id;
    }
    for (int id = 1751; id <= 2374; ++id)
        EXPECT_EQ (values->getParameter (id), flags[(size_t) (id - 1751)]) << id;

    EXPECT_TRUE (KRMAudioProcessor::isControllerDisplayParameter (39));
    for (int id : { 6, 38, 110, 112, 142, 239, 286 })
        EXPECT_FALSE (KRMAudioProcessor::isControllerDisplayParameter (id)) << id;
    EXPECT_GT (processor->getCurrentPatternLength(), 0);
}
