#pragma once
// The Effect module (type 49): a slot that hosts one effect instance of a
// selectable type. The instance comes from the module pool of its class, its
// two output ports are the slot's own, and the slot runs it through the
// effect frame (bypass switch, dry/wet crossfade; engine/dsp/EffectFrame.h).
//
// The Effect's value record holds, in value id 4, the hosted type (byte 0)
// and the bypass switch (byte 1); value id 5 is the dry/wet level, 0..1; from
// value id 8 on lies the hosted effect's own record.
//
// Bypass (the slot's switch, or the kernel's bypass of all effects) fades the
// slot's wet level to 0 over a few milliseconds while the effect still runs,
// then passes the input on unchanged and stops the effect. Switched back, the
// slot starts its effect afresh (an empty tail, as a new effect) and fades it
// in from dry: nothing from before the bypass is heard again.

#include "engine/runtime/ModuleRoutines.h"

#include <cstdint>

namespace VELTRUM
{
/** Value ids of the Effect module's record. */
enum EffectModuleValueId : int
{
    kEffectTypeAndSwitches = 4, ///< byte 0 hosted type, byte 1 bypass switch, byte 2 instance
    kEffectDryWet = 5
};

/** Where a slot is in its bypass. */
enum EffectBypassStage : int32_t
{
    kEffectRunning = 0,
    kEffectFadingOut = 1, ///< bypassed: the wet level falls to 0, the effect still runs
    kEffectStopped = 2    ///< bypassed: the input passes on, the effect does not run
};

/** The bypass fade: the wet level falls from where it is to 0 over this long. */
constexpr float kEffectBypassFadeSeconds = 0.005f;

struct EffectModule
{
    ModuleHeader header;
    Signal* outputs[2];           ///< left and right audio of the slot
    int32_t effectType;           ///< the hosted type, -1 when none
    float wetLevel;               ///< the frame's smoothed level x
    ModuleHeader* hostedEffect;   ///< null when none
    int32_t bypassStage;          ///< an EffectBypassStage
    float bypassStep;             ///< the fade's fall per block
};
static_assert (moduleRecordFits<EffectModule> (kModuleEffect), "an Effect module fits its pool");

// Fault codes of effect hosting.
constexpr int kFaultEffectPool = 30;
constexpr int kFaultEffectPoolEmpty = 11;  ///< no free instance of the hosted type's class
constexpr int kFaultEffectClass = 51;      ///< the hosted type has no pool class
constexpr int kFaultBypassOutput = 48, kFaultBypassOutputSub = 14;
constexpr int kFaultPhaserOutput = 31, kFaultPhaserOutputSub = 14;

/** Kernel notice 83 with this sub-id: an Effect module could not take its
    effect. Byte 2 = program (0 top, 1-16 drum), byte 3 = module slot; word 2 =
    the refused type, word 3 = error code, word 4 = sub-code. */
constexpr int kEffectRefusedNotice = 47;

/** The hosted type of an Effect's record (byte 0 of value id 4; 255 when none is named). */
inline int effectRecordType (ValueRecordRef values) noexcept { return (int) (values.bits (kEffectTypeAndSwitches) & 0xFFu); }
/** The kernel's long-buffer lines an effect of `type` takes when it is set
    up (none for the types that keep their memory inside the instance). */
struct DelayLineDemand
{
    int longLines = 0, shortLines = 0;
};
DelayLineDemand delayLineDemandOf (int type) noexcept;

inline bool effectRecordBypassed (ValueRecordRef values) noexcept
{
    return ((values.bits (kEffectTypeAndSwitches) >> 8) & 0xFFu) != 0;
}

} // namespace VELTRUM
