/*
 * Turns step strings into stored patterns and chains them into a song. Each groove is a small
 * table of drum lines; the writer walks grooves, lines and characters, maps each character to a
 * velocity and stores the steps that sound. A groove's place in the table is its pattern number in
 * bank 0, and the song entries refer to the grooves by that number, so reordering the table
 * changes the song too.
 */
#include "tools/factory/FactoryPatterns.h"

#include <cstring>
#include <iterator>

namespace VELTRUM
{
namespace factory
{
namespace
{
using L = PatternStoreLayout;

struct Line
{
    int role;
    const char* steps; // 16 characters: 'X' accent, 'x' full, 'o' soft, 'g' ghost, '.' rest
};

struct Groove
{
    // Entries left out of an initialiser are zeroed: role 0, which is also the kick, and null
    // steps. Only the null pointer tells an unused line from a kick line.
    Line lines[9];
};

// Bank A. Unused lines have no steps.
const Groove kGrooves[] = {
    // A1: four on the floor
    { { { kRoleKick, "x...x...x...x..." }, { kRoleClap, "....x.......x..." }, { kRoleClosedHat, "x.x.x.x.x.x.x.o." },
        { kRoleOpenHat, "..x...x...x...x." }, { kRoleShaker, "oooooooooooooooo" } } },
    // A2: backbeat with ghost notes
    { { { kRoleKick, "x.....x...x....." }, { kRoleSnare, "....X..g....X..g" }, { kRoleClosedHat, "xoxoxoxoxoxoxo.." },
        { kRoleOpenHat, "..............x." }, { kRoleRim, "..o.......o....." } } },
    // A3: broken beat with percussion
    { { { kRoleKick, "x..x..x...x..x.." }, { kRoleSnare, "....x.......x..." }, { kRoleClosedHat, "x.xxx.xxx.xxx.x." },
        { kRoleCowbell, "x..x..x...x....." }, { kRolePerc1, "..o...o..o...o.." }, { kRolePerc2, "o.....o.....o..." } } },
    // A4: ride groove
    { { { kRoleKick, "x.......x.x....." }, { kRoleSnare, "....x.......x..." }, { kRoleRide, "x.o.x.o.x.o.x.oo" },
        { kRoleClosedHat, "....o.......o..." }, { kRoleClap, "............x..." } } },
    // A5: fill
    { { { kRoleKick, "x...x...x...x.x." }, { kRoleSnare, "....x...xoxoXXXX" }, { kRoleHighTom, "..........x....." },
        { kRoleMidTom, "............x..." }, { kRoleLowTom, "..............x." }, { kRoleClosedHat, "x.x.x.x........." } } },
    // A6: crash into the groove
    { { { kRoleKick, "x...x...x...x..." }, { kRoleClap, "....x.......x..." }, { kRoleCrash, "x..............." },
        { kRoleOpenHat, "..x...x...x...x." }, { kRolePerc3, "...........x...." }, { kRoleShaker, "oooooooooooooooo" } } },
};

// The song chain: bank × 16 + pattern, in playing order.
const uint8_t kSong[] = { 5, 0, 0, 0, 1, 1, 2, 4, 5, 3, 3, 2, 4 };
} // namespace

int factoryGrooveCount() { return (int) std::size (kGrooves); }

// Case matters: 'X' gives 127 but 'x' gives 100. An unknown character counts as a rest.
int stepVelocity (char c) noexcept
{
    switch (c)
    {
        case 'X': return 127;
        case 'x': return 100;
        case 'o': return 70;
        case 'g': return 40;
        default: return 0;
    }
}

void writeFactoryPatterns (KRMPatternRecallInfoReader& store)
{
    for (int p = 0; p < factoryGrooveCount(); ++p)
    {
        store.setPatternLength (0, (uint8_t) p, 16);
        for (const Line& line : kGrooves[p].lines)
        {
            // This must come before strlen, which may not be given a null pointer.
            if (line.steps == nullptr)
                continue;
            const int n = (int) std::strlen (line.steps);
            for (int s = 0; s < n && s < L::kSteps; ++s)
            {
                const int velocity = stepVelocity (line.steps[s]);
                // Rests write nothing, so a step already on in the store stays on.
                if (velocity == 0)
                    continue;
                store.setStepOnAndPosition (0, (uint8_t) p, (uint8_t) s, (uint8_t) line.role, (uint8_t) velocity,
                                            L::kPositionOnGrid);
                // An accent differs from a full step in this byte as well as in velocity.
                if (line.steps[s] == 'X')
                    store.setStepByte1 (0, (uint8_t) p, (uint8_t) s, (uint8_t) line.role, 1);
            }
        }
    }
    // Entry 5 is 0 × 16 + 5, pattern A6, so the song opens with the crash.
    const int songLength = (int) std::size (kSong);
    for (int i = 0; i < songLength; ++i)
        store.setSongEntry ((uint8_t) i, kSong[i]);
    store.setSongLength ((uint8_t) songLength);
}

} // namespace factory
} // namespace VELTRUM
