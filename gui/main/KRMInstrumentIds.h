// The kernel parameters and messages of the drum pads and the instrument
// select section, by name (the ids the whole main panel shares are in
// KRMMainPanelIds.h).
#pragma once

#include "gui/main/KRMMainPanelIds.h"

namespace VELTRUM
{
namespace padids
{
constexpr int kDrums = 16;
constexpr int kColumns = 8; // drums shown at once: one half

// Parameters (d = drum 0-15)
constexpr int kMuteFirst = 7;                                   // + d, non-zero muted
constexpr int kSoloFirst = 23;                                  // + d, non-zero soloed
constexpr int kAssignFirst = 768;                               // + d + 16 slot: the knob's selection code
constexpr int kAssignLast = kAssignFirst + 3 * kDrums - 1;
constexpr int kInsertTypeFirst = 836;                           // + d, insert effect 1 type - 22 (852: effect 2)
constexpr int kInsertType2First = 852;
constexpr int kTriggerFirst = KRMParameterIds::kPadButtonFirst;  // + d, the drum's trigger note (learnable)
constexpr int kDrumKindFirst = KRMParameterIds::kDrumKindFirst;  // + d
constexpr int kGeneratorFirst = 2480;                           // + d, 3: a sample drum
constexpr int kCurrentDrum = KRMParameterIds::kCurrentDrum;      // drum / 15
constexpr int kSecondHalf = 2504;                               // non-zero: drums 9-16 shown
constexpr int kPadMode = panelids::kPadMode;                    // see PadMode
constexpr int kControllerPadFirst = 2506;                       // + column 0-7: the controller's pads
constexpr int kControllerPadLast = kControllerPadFirst + kColumns - 1;
constexpr int kRecord = panelids::kRecord;
constexpr int kFixedVelocityOn = 2417;                          // non-zero: every press at kFixedVelocity
constexpr int kFixedVelocity = 2418;                            // 0-1
constexpr int kEditLock = 3160;                                 // 1: the controller holds the edit lock
constexpr int kCaptionMode = panelids::kHelpView;

enum PadMode
{
    kPlayMode = 0,
    kSelectMode = 1,
    kMuteMode = 2,
    kSoloMode = 3
};

// The drum index as the current-drum parameter holds it, and back.
inline int drumOfCurrent (float value) noexcept { return (int) (value * 15.0f + 0.5f); }
inline float currentOfDrum (int drum) noexcept { return (float) drum / 15.0f; }

// GUI messages
constexpr int kPadTouchMessage = 6;      // drum, velocity 0-127; at once
constexpr int kShowStudioMessage = 11;   // drum; posted
constexpr int kLoadInstrumentMessage = 16; // entry, drum, source drum; posted
constexpr int kSoundFileMessage = 19;    // drum, 1, with the file; posted
constexpr int kPadReleaseMessage = 21;   // drum; at once
constexpr int kPadPressureMessage = 23;  // drum, pressure 0-127; at once

// Controller LEDs the section mirrors
constexpr int kSoloLed = 39, kMuteLed = 40;
constexpr int kPadLedFirst = 53; // + column 0-7

// MIDI notes of the drums
constexpr int kFirstDrumNote = 60;
} // namespace padids
} // namespace VELTRUM
