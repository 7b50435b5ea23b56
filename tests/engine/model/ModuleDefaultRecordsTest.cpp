/*
 * Calls the default-block writers without the name lookup, seven of them from one table with
 * instance 2 and level 1, then the longer spring block with instance 0 and level 0.
 */
#include "engine/model/ModuleDefaultRecords.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

using namespace VELTRUM;

// The writers called directly, as the engine's block-by-name lookup calls them;
// the engine's block tests check every row word for word.
TEST (ModuleDefaultRecords, WritersReturnTheirBlockAndWriteExactlyItsLength)
{
    using Writer = int16_t* (*) (int16_t*, int, int) noexcept;
    struct Row { Writer write; int version; int type; int length; };
    const Row rows[] = {
        { initLfoModuleRecord, 1, 8, 19 },           { initRingModModuleRecord, 1, 13, 18 },
        { initProgInputsModuleRecord, 1, 47, 8 },    { initFakeSourceModuleRecord, 1, 58, 7 },
        { initFakeDestinationModuleRecord, 1, 62, 7 }, { initCvModulatorModuleRecord, 2, 73, 10 },
        { initKarplusStrongModuleRecord, 1, 82, 11 },
    };
    for (const auto& row : rows)
    {
        std::array<int16_t, 40> block;
        // A pattern word fills the area first, so word 19, just past the 19-word Lfo block, still
        // holds it if the writer stops in time.
        block.fill (0x5a5a);
        EXPECT_EQ (row.write (block.data(), 2, 1), block.data());
        EXPECT_EQ (block[0], (int16_t) (row.version << 8 | 1)) << row.type;
        EXPECT_EQ (block[1], (int16_t) (row.type << 8 | 2)) << row.type;
        EXPECT_EQ (block[2], row.length) << row.type;
        EXPECT_EQ (block[3], -1) << row.type;
        EXPECT_EQ (block[(size_t) row.length], 0x5a5a) << row.type;
    }
    std::array<int16_t, 40> spring;
    spring.fill (0x5a5a);
    // Words 0 to 31 belong to this block, so word 31 must be written and word 32 must keep the
    // pattern.
    initSpringMassModuleRecord (spring.data(), 0, 0);
    EXPECT_EQ (spring[1], (int16_t) (83 << 8));
    EXPECT_EQ (spring[31], 0);
    EXPECT_EQ (spring[32], 0x5a5a);
}
