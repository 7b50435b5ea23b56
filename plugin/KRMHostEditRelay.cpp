/*
 * Notes edits of relayed host ids in a table of pending values and hands them to the Apply
 * callback from a 20 ms timer or a direct applyPending call. Other ids are ignored.
 */
#include "plugin/KRMHostEditRelay.h"

namespace VELTRUM
{
namespace
{
// Both ends count: 143 to 190 covers 48 ids.
constexpr bool in (int id, int first, int last) noexcept { return id >= first && id <= last; }
} // namespace

KRMHostEditRelay::KRMHostEditRelay (Apply apply) : mApply (std::move (apply))
{
    startTimer (kApplyIntervalMs);
}

KRMHostEditRelay::~KRMHostEditRelay() { stopTimer(); }

bool KRMHostEditRelay::isRelayed (int id) noexcept
{
    // Macros 1-3 and 4-6 of the drums, then every effect slot's controls.
    return in (id, 143, 190) || in (id, 287, 334) || in (id, KRMParameterIds::kInsert1First, KRMParameterIds::kHostCount - 1);
}

void KRMHostEditRelay::noteEdit (int id, float value) noexcept
{
    if (isRelayed (id))
        mPending.leave (id, value);
}

void KRMHostEditRelay::applyPending()
{
    mPending.takeAll ([this] (int id, float value) {
        if (mApply)
            mApply (id, value);
    });
}

} // namespace VELTRUM
