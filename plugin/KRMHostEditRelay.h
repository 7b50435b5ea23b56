// The host's edits of the values that live in the stored module blocks (the
// effect controls, bypasses and dry/wet levels, and the drums' macros) reach
// those blocks as an editor's edit does, so that a saved state, and the next
// push of the whole instrument to the kernel (which takes each effect's
// values from its block), hold what the host set.
//
// A host may automate from its audio thread, where the images must not be
// written: there an edit is only noted (its latest value and a flag, both
// atomic, no wait and no allocation), and the message thread applies the
// noted edits from a timer, before a push builds its next unit, before a
// state is written and before one is read.
#pragma once

#include "kernel/KRMParameterIds.h"
#include "plugin/KRMPendingValues.h"

#include <juce_events/juce_events.h>

#include <functional>

namespace VELTRUM
{
class KRMHostEditRelay final : private juce::Timer
{
public:
    // How an edit reaches the blocks (the UI event manager's set-parameter
    // road); called on the thread that applies.
    using Apply = std::function<void (int id, float value)>;
    static constexpr int kApplyIntervalMs = 20;

    explicit KRMHostEditRelay (Apply apply);
    ~KRMHostEditRelay() override;

    // The host ids whose values live in stored blocks.
    static bool isRelayed (int id) noexcept;
    // Any thread.
    void noteEdit (int id, float value) noexcept;
    // Applies every noted edit, each with its latest value.
    void applyPending();

private:
    void timerCallback() override { applyPending(); }

    Apply mApply;
    KRMPendingValues<KRMParameterIds::kHostCount> mPending;
};

} // namespace VELTRUM
