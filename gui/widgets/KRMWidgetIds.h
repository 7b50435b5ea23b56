// The kernel parameters and GUI messages the widget toolkit itself reads and
// sends, by name.
#pragma once

#include "kernel/KRMParameterIds.h"

namespace VELTRUM
{
namespace widgetids
{
// Parameters
constexpr int kSkin = 2421;          // the editor's skin (one skin exists)
constexpr int kSoundDesigner = 3207; // sound-designer mode: icon menus and paths
constexpr int kCaptionMode = 3209;   // keyboard-shortcut captions shown while non-zero
constexpr int kBankButtonFirst = KRMParameterIds::kBankButtonFirst;       // + bank 0-3
constexpr int kPatternButtonFirst = KRMParameterIds::kPatternButtonFirst; // + pattern 0-15

// GUI messages, with their integer payloads
constexpr int kEditPatchMessage = 13;   // drum
constexpr int kCopySwapMessage = 17;    // mode (2 copy, 3 swap), kind, from, to
constexpr int kPadReleaseMessage = 21;  // drum
constexpr int kMotionMenuMessage = 31;  // 0 edit / 1 switch, parameter, motion enabled before

// The toolbar's widgets
constexpr int kSoftClip = 1637;        // the output's soft clipper on (non-zero)
constexpr int kClickLevel = 2403;      // metronome level 0-1
constexpr int kFollowHostPlay = 2408;  // follow the host's play and stop
constexpr int kFollowHostTempo = 2409; // follow the host's tempo
constexpr int kMetronome = 2532;       // metronome on
constexpr int kClipReport = 3142;      // the output clipped (non-zero)
constexpr int kLoadPresetMessage = 15; // kind (1 project, 2 kit of a project), list index, reset flag
} // namespace widgetids
} // namespace VELTRUM
