/*
 * Binds a bank and pattern number, clamped once at construction, to the store and forwards each
 * access with them. No copy of the pattern is kept, so a value read after a write comes from the
 * store again.
 */
#include "midi/KRMPatternBlock.h"

#include <algorithm>

namespace VELTRUM
{
KRMPatternBlock::KRMPatternBlock (KRMPatternRecallInfoReader& store, int bank, int pattern) noexcept
    : mStore (store),
      mBank ((uint8_t) std::clamp (bank, 0, Layout::kBanks - 1)),
      mPattern ((uint8_t) std::clamp (pattern, 0, Layout::kPatternsPerBank - 1))
{
}

void KRMPatternBlock::reset() { mStore.resetPatternAt (mBank, mPattern, true); }

int KRMPatternBlock::timebase() const { return mStore.getPatternTimebase (mBank, mPattern); }
int KRMPatternBlock::length() const { return mStore.getPatternLength (mBank, mPattern); }

void KRMPatternBlock::setTimebase (int index)
{
    mStore.setPatternTimebase (mBank, mPattern, (uint8_t) std::clamp (index, 0, Layout::kTimebases - 1));
}

void KRMPatternBlock::setLength (int steps)
{
    // A length of 0 becomes 1, so a pattern never ends up without steps.
    mStore.setPatternLength (mBank, mPattern, (uint8_t) std::clamp (steps, 1, Layout::kSteps));
}

int KRMPatternBlock::velocity (int drum, int step) const
{
    return mStore.getStepOn (mBank, mPattern, (uint8_t) step, (uint8_t) drum);
}

int KRMPatternBlock::position (int drum, int step) const
{
    return mStore.getStepByte2 (mBank, mPattern, (uint8_t) step, (uint8_t) drum);
}

void KRMPatternBlock::setNote (int drum, int step, int velocity, int position)
{
    // Tested before the casts to 8 bits, where step 256 would turn into 0 and overwrite the first
    // step. Velocity and position are clamped instead: 200 is stored as velocity 127.
    if (drum < 0 || drum >= Layout::kTracks || step < 0 || step >= Layout::kSteps)
        return;
    mStore.setStepOnAndPosition (mBank, mPattern, (uint8_t) step, (uint8_t) drum,
                                 (uint8_t) std::clamp (velocity, 0, 127), (uint8_t) std::clamp (position, 0, 255));
}

} // namespace VELTRUM
