// The kernel parameters and messages that the main panel and its sections
// read, write and follow, by name. Ids the widget toolkit shares (the skin,
// the caption mode) are in gui/widgets/KRMWidgetIds.h.
#pragma once

#include "gui/widgets/KRMWidgetIds.h"
#include "kernel/KRMParameterIds.h"

#include <cstdint>

namespace VELTRUM
{
namespace panelids
{
// Parameters
constexpr int kMainVolume = KRMParameterIds::kMainVolume;   // 0-1
constexpr int kTempo = KRMParameterIds::kBpmSpeed;          // (bpm - 10) / 290
constexpr int kSwingAmount = 2;                             // 0-0.5 on the panel
constexpr int kSwingRange = 1635;                           // 0 1/8, 1 1/16, 2 1/32
constexpr int kVelocityMode = 1636;                         // 0, 1
constexpr int kRecordQuantized = 2381;                      // above 0: quantized
constexpr int kHostTempoFollow = KRMParameterIds::kHostTempoFollow; // non-zero: the host's tempo
constexpr int kPadMode = KRMParameterIds::kPadMode;         // kSelectPads: TAP and BPM change meaning
constexpr int kSelectPads = 1;
constexpr int kRecord = KRMParameterIds::kRecord;           // non-zero on
constexpr int kPlayState = KRMParameterIds::kPlayState;     // 0 stop, 1 play, 2 pause
constexpr int kMetronome = 2532;                            // on
constexpr int kHostKind = KRMParameterIds::kTapMode;        // kNoHost: standalone
constexpr int kNoHost = 1;
constexpr int kTapTempo = KRMParameterIds::kTapTempo;       // one tap of the tap-tempo input
constexpr int kControllerConnected = 3172;                  // 1: connected
constexpr int kControllerVersionFirst = 3173;               // major, minor, patch, build
constexpr int kControllerJogMode = 3180;                    // 1 instrument, 2 kit
constexpr int kTempoNudge = 3203;                           // the BPM encoder's target in pad mode 1
constexpr int kHelpView = widgetids::kCaptionMode;          // captions and the plate's help picture

// Play states of kPlayState
constexpr int kStopped = 0, kPlaying = 1, kPaused = 2;

// Kernel messages
constexpr int kLedStateMessage = 2;     // word 0: LED in bits 16-23, level in bits 24-31
constexpr int kDisplayTextMessage = 3;  // the controller display's text from word 1 on

// Controller LEDs the panel mirrors
constexpr int kTapLed = 49;
constexpr int kPlayLed = 50;

/** The LED number (a signed byte) and its level of an LED-state message. */
inline int ledNumber (const int* words) noexcept { return (int) (int8_t) ((words[0] >> 16) & 0xFF); }
inline bool ledLit (const int* words) noexcept { return ((words[0] >> 24) & 0xFF) != 0; }

// GUI messages
constexpr int kShowAboutMessage = 42;
} // namespace panelids
} // namespace VELTRUM
