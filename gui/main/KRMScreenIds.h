// The kernel parameters and GUI messages that the editor's content, its two
// screens and the top panel exchange, by name.
#pragma once

#include "gui/widgets/KRMWidgetIds.h"

namespace VELTRUM
{
namespace screenids
{
// Parameters
constexpr int kSkin = widgetids::kSkin;
constexpr int kDrumHalf = 2504;       // the studio's half of the drums: 0 drums 1-8, 1 drums 9-16
constexpr int kAllDrumsShown = 3205;  // all 16 drums on the studio page (above 0)

// GUI messages, with their integer payloads
constexpr int kScreenMessage = 10;       // screen (0 main panel, 1 upper, 2 lower), state
constexpr int kStudioDrumMessage = 11;   // drum: the studio page edits that drum
constexpr int kLibraryPageMessage = 12;  // the lower screen's library page
constexpr int kMotionMenuMessage = widgetids::kMotionMenuMessage; // 0 edit motion / 1 switch, ...
constexpr int kMixerPageMessage = 32;    // the lower screen's mixer page
constexpr int kLowerFrameMessage = 39;   // 0 the studio page is shown, 1 the mixer or library page

// The screens of message 10 and the upper screen's pages.
enum Screen : int { kMainPanel = 0, kUpperScreen = 1, kLowerScreen = 2 };
enum UpperPage : int { kSequencerPage = 1, kSongPage = 2, kPreferencesPage = 3 };
// The lower screen's pages, as the content opens them.
enum LowerPage : int { kStudioEditPage = 0, kMixerPage = 1, kLibraryPage = 2, kStudioOverviewPage = 3 };
} // namespace screenids
} // namespace VELTRUM
