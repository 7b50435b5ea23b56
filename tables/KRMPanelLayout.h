// Where the main panel's sections put their controls, in panel pixels: the
// places the front plate's art prints its wells and rings under, and the
// places the sections lay their children out at. Header-only and constexpr
// so that the art generator reads the same numbers without linking.
#pragma once

namespace VELTRUM
{
namespace layout
{
struct Point
{
    int x, y;
};
struct Bounds
{
    int x, y, w, h;
};

// The panel and its front plate: the plate's picture (878 x 649) is drawn
// at kPlateOrigin, so the plate's art prints at (panel place - kPlateOrigin).
constexpr int kPanelWidth = 890, kPanelHeight = 665;
constexpr Point kPlateOrigin { 11, 8 };
// The display, the About button (and its place while the help view shows)
// and the "?" button, in panel pixels.
constexpr Bounds kLcdBounds { 363, 194, 170, 41 };
constexpr Bounds kAboutButtonBounds { 344, 246, 200, 37 };
constexpr Bounds kAboutButtonHelpBounds { 380, 246, 190, 35 };
constexpr Bounds kInfoButtonBounds { 25, 40, 20, 20 };

// The About panel's picture (542 x 360) and, on it, the box of the version
// text and the box of the credits.
constexpr Bounds kAboutTextBox { 10, 50, 300, 50 };
constexpr Bounds kAboutCreditsBox { 12, 110, 518, 226 };

// The pattern-recall section and its pads, relative to the section.
constexpr Point kPatternRecallOrigin { 586, 102 };
constexpr Point kPatternPadTopLeft[16] = {
    { 123, 8 }, { 157, 11 }, { 183, 27 }, { 203, 56 }, { 213, 94 }, { 203, 128 }, { 183, 154 }, { 157, 174 },
    { 122, 184 }, { 85, 174 }, { 56, 154 }, { 40, 128 }, { 37, 93 }, { 40, 56 }, { 56, 27 }, { 85, 11 },
};
constexpr Point kBankPadTopLeft[4] = { { 4, 43 }, { -2, 77 }, { -2, 114 }, { 4, 143 } };
constexpr Point kRecallSongButtonTopLeft { 36, 7 };

// The jog wheel (90 x 90) and the ring of pads around it, in panel pixels:
// pattern pads between the inner and outer radius, bank pads outside them.
constexpr Point kJogWheelTopLeft { 687, 174 };
constexpr Point kWheelCentre { 687 + 45, 174 + 45 };
constexpr float kPatternRingInner = 67.0f;
constexpr float kPatternRingOuter = 109.0f;
constexpr float kBankRingInner = 111.0f;
constexpr float kBankRingOuter = 147.0f;

// The rings around the jog wheel, in panel pixels.
constexpr Point kInstrRingTopLeft { 671, 150 };
constexpr Point kKitRingTopLeft { 686, 172 };
// The encoders of the plate: swing and volume (panel), loop divide and
// position (sequencer section at (0, 0)).
constexpr Point kSwingEncoderTopLeft { 721, 42 };
constexpr Point kVolumeEncoderTopLeft { 776, 42 };
constexpr Point kLoopEncoderTopLeft[2] = { { 450, 99 }, { 538, 99 } };
// The sequencer section's keys: loop mode, pattern, length, accent, erase.
constexpr Point kSequencerKeyTopLeft[5] = { { 499, 115 }, { 360, 91 }, { 400, 91 }, { 360, 122 }, { 400, 122 } };
// The main section (350 x 62 at (24, 87)) holds the transport at its origin.
constexpr Point kMainSectionOrigin { 24, 87 };
constexpr int kMainSectionWidth = 350, kMainSectionHeight = 62;
constexpr Point kRecordKeyTopLeft { 64, 12 };
constexpr Point kStopKeyTopLeft { 113, 12 };
constexpr Point kPlayKeyTopLeft { 162, 12 };
constexpr Point kTapKeyTopLeft { 220, 12 };
constexpr Point kBpmEncoderTopLeft { 275, 12 };
// The keys' shortcut captions: centred over their key at this height in the
// section.
constexpr int kKeyCaptionY = -6;
// The instrument select section's mode switches (47 x 54 each, in the section).
constexpr int kModeSwitchX[4] = { 88, 140, 179, 218 };
constexpr int kModeSwitchY = 27;

// The instrument edit section (375 x 70) and its six encoders, relative to
// the section: cutoff, resonance, send 1, send 2, panning, volume.
constexpr Point kEditSectionOrigin { 275, 267 };
constexpr int kEditEncoderX[6] = { 6, 70, 134, 198, 262, 326 };
constexpr int kEditEncoderY = 23;

// The instrument select section's columns (section at (0, 267)).
constexpr int kInstrumentSectionTop = 267;
constexpr int kColumnX0 = 90;      // x0 of column 0; column i at x0 + i * kColumnStep
constexpr int kColumnStep = 96;
constexpr int kColumnEncoderY = 84; // encoder k at y + 54 k
constexpr int kColumnEncoderStep = 54;
constexpr int kPadOffsetX = -20;    // the pad at (x0 - 20, 250), 91 x 91
constexpr int kPadY = 250;
constexpr int kPadBox = 91;
} // namespace layout
} // namespace VELTRUM
