// The mixer's channels and what each one is bound to: the strip index of a
// channel (0-15 the drums, 16 and 17 the returns, 18 the master), its kernel
// parameters, its effect slots and the GUI messages and kernel event the
// mixer exchanges. Every mixer class reads its ids from here.
#pragma once

#include "kernel/KRMEffectSlotTables.h"
#include "kernel/KRMParameterIds.h"

#include <cstdint>

namespace VELTRUM
{
namespace mixer
{
constexpr int kDrumStrips = 16;
constexpr int kReturn1 = 16;
constexpr int kReturn2 = 17;
constexpr int kMaster = 18;
constexpr int kStripCount = 19;

constexpr bool isDrum (int strip) noexcept { return strip >= 0 && strip < kDrumStrips; }
constexpr bool isReturn (int strip) noexcept { return strip == kReturn1 || strip == kReturn2; }
/** Effect slots a strip shows: one for a return, two for a drum or the master. */
constexpr int effectCount (int strip) noexcept { return isReturn (strip) ? 1 : 2; }

//==============================================================================
// Kernel parameters of the strips' controls.
constexpr int kMasterVolume = KRMParameterIds::kMainVolume;
constexpr int kVolumeFirst = 39;    // + strip (drums 39-54, returns 55 and 56)
constexpr int kPanFirst = 57;       // + drum
constexpr int kSend1First = 73;     // + drum
constexpr int kSend2First = 89;     // + drum
constexpr int kOutputFirst = 1735;  // + drum: 0 the main pair, v the auxiliary pair shown as "Out v+1"
constexpr int kOutputCount = 16;    // "Master", "Out 2" ... "Out 16"
constexpr int kVolumeMotionFirst = 2598, kPanMotionFirst = 2614, kSend1MotionFirst = 2630, kSend2MotionFirst = 2646;

constexpr int volumeId (int strip) noexcept { return strip == kMaster ? kMasterVolume : kVolumeFirst + strip; }

// The current drum and the mirror of its mixer values.
constexpr int kCurrentDrum = KRMParameterIds::kCurrentDrum;
constexpr int kCurrentVolume = 2498, kCurrentPan = 2499, kCurrentSend1 = 2502, kCurrentSend2 = 2503;
constexpr int kHostKind = KRMParameterIds::kTapMode; // 1: no host, no auxiliary outputs
constexpr int kAllEffectsOff = KRMParameterIds::kAllEffectsBypass;

/** The current drum as the views write it: (d - 0.5) / 15, which
    KRMParameterIds::currentDrumFromValue reads back as d. */
inline float currentDrumValue (int drum) noexcept { return ((float) drum - 0.5f) / 15.0f; }
inline int currentDrumOf (float value) noexcept { return KRMParameterIds::currentDrumFromValue (value); }

//==============================================================================
// Effect slots. The project keeps four effects: the master's two, then the
// two returns. The effect edit window names return 2's effect as (16, 1), so
// a return's own index is (strip - 16) + effect: strip 17 with effect 0 and
// strip 16 with effect 1 both name return 2.
constexpr int kNoEffect = fx::kBypassType;
constexpr int kEffectTypeOffset = 22; // a type parameter holds the module type - 22
constexpr int kMasterTypeFirst = 832, kReturnTypeFirst = 834, kInsert1TypeFirst = 836, kInsert2TypeFirst = 852;
constexpr int kBypassParameterIndex = 7; // the bypass as GUI message 8 and the effect panels name it

constexpr int returnIndex (int strip, int effect) noexcept { return strip - kReturn1 + effect; }

/** The kernel parameter holding the slot's effect type (type - 22). */
constexpr int fxTypeParameter (int strip, int effect) noexcept
{
    return isDrum (strip) ? (effect == 0 ? kInsert1TypeFirst : kInsert2TypeFirst) + strip
         : isReturn (strip) ? kReturnTypeFirst + returnIndex (strip, effect)
                            : kMasterTypeFirst + effect;
}
/** The slot's bypass ("disable") parameter: non-zero switches the effect off. */
inline int fxBypassParameter (int strip, int effect) noexcept
{
    return fxSlotParameterBase (strip, effect) + fx::kBypassControl;
}
/** Where GUI message 8 addresses the slot: program 0 (the project) or 1-16
    (a drum), and the effect slot in that program (project: 0-1 master, 2-3
    the returns). */
struct MessageAddress
{
    int program, slot;
};
constexpr MessageAddress messageAddress (int strip, int effect) noexcept
{
    return isDrum (strip) ? MessageAddress { strip + 1, effect }
         : isReturn (strip) ? MessageAddress { 0, 2 + returnIndex (strip, effect) }
                            : MessageAddress { 0, effect };
}
/** The stored effect block of the slot: a drum's program block, or the
    project's block 0-3 (-1 for drum slots). */
constexpr int projectBlock (int strip, int effect) noexcept
{
    return isDrum (strip) ? -1 : isReturn (strip) ? 2 + returnIndex (strip, effect) : effect;
}
// Words of a stored effect block that the mixer reads.
constexpr int kBlockBypassWord = 7;           // 0 while the effect runs
constexpr int kBlockTypeWord = fx::kTypeWord; // the type in the high byte

//==============================================================================
// GUI messages (integer payloads).
constexpr int kFxTypeMessage = 7;        // strip, effect, type
constexpr int kFxParameterMessage = 8;   // program, effect slot, parameter index, value
constexpr int kOpenFxEditorMessage = 32; // strip, effect
constexpr int kCollapseMessage = 33;     // 1 collapsed while the effect editor is up, 0 expanded

// The kernel's level event and its pairs: 21 (left, right) codes of signed
// decibels, two pairs a word after the header; pairs 0-17 are the strips'
// channels, 20 the main output.
constexpr int kLevelEvent = 23;
constexpr int kLevelWords = 11;
constexpr int kMasterLevelPair = 20;

struct LevelPair
{
    int8_t left, right;
};
/** Pair k (0-21) of a level event's words (word 0 the header). */
inline LevelPair levelPair (const int* words, int k) noexcept
{
    const auto bits = (uint32_t) words[1 + k / 2] >> (k % 2 == 0 ? 0 : 16);
    return { (int8_t) (uint8_t) (bits & 0xFF), (int8_t) (uint8_t) ((bits >> 8) & 0xFF) };
}
/** The level pair a strip shows: its own channel, the main output for the master. */
constexpr int levelPairOf (int strip) noexcept { return strip == kMaster ? kMasterLevelPair : strip; }
} // namespace mixer
} // namespace VELTRUM
