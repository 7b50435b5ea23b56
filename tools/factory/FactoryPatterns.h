// The grooves every factory kit carries in its pattern store: bank A holds a
// set of 16-step patterns written as step strings, and the song chain plays
// a short arrangement of them. All factory kits share one drum order (the
// roles below), so one set of grooves fits each of them.
#pragma once

#include "kernel/KRMPatternRecallInfoReader.h"

namespace VELTRUM
{
namespace factory
{
// The drum order of the factory kits: the order the "General Midi" drum map
// of MIDI-file imports assumes (kick, snare, hats, toms from high to low,
// crash, clap, rim, ride, a second cymbal's place, two percussion places),
// so that a General MIDI drum file plays on the drums it names.
enum Role : int
{
    kRoleKick = 0, kRoleSnare, kRoleClosedHat, kRoleOpenHat, kRoleHighTom, kRoleMidTom, kRoleLowTom, kRoleCrash,
    kRoleClap, kRoleRim, kRoleRide, kRoleCowbell, kRolePerc1, kRoleShaker, kRolePerc2, kRolePerc3
};

// Number of grooves written into bank A (patterns A1 ...).
int factoryGrooveCount();
// Writes the grooves into bank A and the song chain; other patterns stay empty.
void writeFactoryPatterns (KRMPatternRecallInfoReader& store);
// The velocity a step string's character stands for (0 for a rest).
int stepVelocity (char c) noexcept;

} // namespace factory
} // namespace VELTRUM
