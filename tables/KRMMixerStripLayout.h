// Where a mixer channel strip (35 x 375) puts its controls, in strip pixels:
// the places the strip lays its children out at and the places its skin
// picture, drawn from y 14 on, prints its wells under. Header-only and
// constexpr so that the art generator reads the same numbers without linking.
#pragma once

namespace VELTRUM
{
namespace layout
{
struct StripRect
{
    int x, y, width, height;
};

constexpr int kStripWidth = 35, kStripHeight = 375;
constexpr int kStripPictureTop = 14;

constexpr StripRect kStripNumberLabel { 0, -2, kStripWidth, 15 };
constexpr StripRect kStripOutputButton { 1, 18, kStripWidth - 2, 15 };
constexpr int kStripSend1Y = 39, kStripSend2Y = 84, kStripPanY = 130;
constexpr int kStripEffectX = 1, kStripEffectY = 176, kStripEffectPitch = 19;
constexpr int kStripSoloX = 1, kStripMuteX = 17, kStripMuteSoloY = 216;
constexpr StripRect kStripFader { kStripWidth / 2 - 2, 236, 24, 130 };
constexpr StripRect kStripLeftMeter { 2, 241, 4, 115 };
constexpr StripRect kStripRightMeter { 9, 241, 4, 115 };
constexpr StripRect kStripNameLabel { 0, 357, kStripWidth, 20 };
} // namespace layout
} // namespace VELTRUM
