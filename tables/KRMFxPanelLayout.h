// Where each effect panel puts its controls (in the panel's 367 x 126
// pixels) and the caption its background prints for each: the art prints
// knob rings, toggle wells and switch slots with their captions here, and
// the effect panels place their controls at the same points. Header-only and
// constexpr for the art generator.
#pragma once

#include "tables/KRMImageCatalog.h"

namespace VELTRUM
{
namespace layout
{
enum class FxControlKind : int
{
    knob,     // a 35 x 35 film-strip knob at (x, y)
    toggle,   // a 17 x 17 toggle at (x, y)
    selector, // a switch of `switchFamily`'s pictures at (x, y)
};

struct FxControlPlace
{
    int panel; // index into art::kFxPanelTypes
    FxControlKind kind;
    int x, y;
    int switchFamily; // the picture family of a selector, else -1
    const char* caption;
};

// clang-format off
constexpr FxControlPlace kFxControlPlaces[] = {
    { 0, FxControlKind::knob, 21, 60, -1, "THRESHOLD" },
    { 0, FxControlKind::knob, 78, 60, -1, "KNEE" },
    { 0, FxControlKind::knob, 150, 60, -1, "ATTACK" },
    { 0, FxControlKind::knob, 205, 60, -1, "RELEASE" },
    { 0, FxControlKind::knob, 275, 60, -1, "TRIM" },
    { 1, FxControlKind::selector, 26, 36, art::kSubBassSwitch, "TYPE" },
    { 1, FxControlKind::knob, 141, 60, -1, "RELEASE" },
    { 1, FxControlKind::knob, 206, 60, -1, "THRESH" },
    { 1, FxControlKind::knob, 269, 60, -1, "TUNE" },
    { 2, FxControlKind::knob, 67, 61, -1, "PAN" },
    { 2, FxControlKind::knob, 205, 61, -1, "DEG/S" },
    { 3, FxControlKind::knob, 22, 58, -1, "MIN DELAY" },
    { 3, FxControlKind::knob, 96, 58, -1, "DEPTH" },
    { 3, FxControlKind::knob, 176, 59, -1, "RATE" },
    { 3, FxControlKind::knob, 252, 60, -1, "FEEDBACK" },
    { 4, FxControlKind::knob, 9, 38, -1, "CLIP" },
    { 4, FxControlKind::knob, 114, 38, -1, "BITS" },
    { 4, FxControlKind::knob, 32, 82, -1, "NON LINEAR" },
    { 4, FxControlKind::knob, 137, 82, -1, "RATE" },
    { 4, FxControlKind::knob, 228, 58, -1, "POST FILT" },
    { 4, FxControlKind::knob, 274, 59, -1, "LEVEL" },
    { 5, FxControlKind::knob, 104, 60, -1, "BIT DEPTH" },
    { 5, FxControlKind::knob, 228, 60, -1, "DOWNSAMPLE" },
    { 6, FxControlKind::knob, 42, 60, -1, "INPUT GAIN" },
    { 6, FxControlKind::knob, 120, 38, -1, "THRESHOLD" },
    { 6, FxControlKind::knob, 120, 82, -1, "ATTACK" },
    { 6, FxControlKind::knob, 197, 82, -1, "RELEASE" },
    { 6, FxControlKind::knob, 197, 38, -1, "RATIO" },
    { 6, FxControlKind::knob, 275, 60, -1, "MAKEUP GAIN" },
    { 7, FxControlKind::knob, 11, 38, -1, "RATE" },
    { 7, FxControlKind::knob, 58, 38, -1, "FEEDBACK" },
    { 7, FxControlKind::knob, 105, 38, -1, "DEPTH" },
    { 7, FxControlKind::knob, 181, 38, -1, "RATE" },
    { 7, FxControlKind::knob, 228, 38, -1, "FEEDBACK" },
    { 7, FxControlKind::knob, 275, 38, -1, "DEPTH" },
    { 7, FxControlKind::selector, 59, 91, art::kFxSwitch2Horizontal, "SHAPE1" },
    { 7, FxControlKind::selector, 229, 91, art::kFxSwitch2Horizontal, "SHAPE2" },
    { 7, FxControlKind::toggle, 82, 4, -1, "SYNC" },
    { 7, FxControlKind::toggle, 152, 91, -1, "DUAL MODE" },
    { 8, FxControlKind::selector, 73, 48, art::kFxSwitch3, "TYPE" },
    { 8, FxControlKind::knob, 166, 52, -1, "DRIVE" },
    { 8, FxControlKind::knob, 259, 52, -1, "OUT GAIN" },
    { 9, FxControlKind::knob, 11, 60, -1, "SIZE" },
    { 9, FxControlKind::knob, 73, 60, -1, "PRE-DELAY" },
    { 9, FxControlKind::knob, 135, 60, -1, "STEREO" },
    { 9, FxControlKind::knob, 197, 60, -1, "DAMPING" },
    { 9, FxControlKind::knob, 259, 38, -1, "LOW CUT" },
    { 9, FxControlKind::knob, 259, 82, -1, "HIGH CUT" },
    { 10, FxControlKind::knob, 11, 60, -1, "GAIN" },
    { 10, FxControlKind::knob, 73, 38, -1, "HF DAMPING" },
    { 10, FxControlKind::knob, 73, 82, -1, "BRIGHTNESS" },
    { 10, FxControlKind::knob, 166, 82, -1, "DECAY TIME" },
    { 10, FxControlKind::knob, 166, 38, -1, "ATTACK DIFFUSION" },
    { 10, FxControlKind::knob, 259, 38, -1, "PREDELAY FEEDBACK" },
    { 10, FxControlKind::knob, 259, 82, -1, "PREDELAY TIME" },
    { 11, FxControlKind::knob, 11, 82, -1, "GAIN" },
    { 11, FxControlKind::knob, 57, 38, -1, "FREQUENCY" },
    { 11, FxControlKind::knob, 104, 82, -1, "GAIN" },
    { 11, FxControlKind::knob, 150, 38, -1, "FREQUENCY" },
    { 11, FxControlKind::knob, 197, 82, -1, "WIDTH" },
    { 11, FxControlKind::knob, 243, 38, -1, "FREQUENCY" },
    { 11, FxControlKind::knob, 290, 82, -1, "GAIN" },
    { 12, FxControlKind::toggle, 82, 4, -1, "TEMPO SYNC" },
    { 12, FxControlKind::toggle, 20, 67, -1, "LEFT/RIGHT LINK" },
    { 12, FxControlKind::toggle, 191, 67, -1, "PING-PONG" },
    { 12, FxControlKind::knob, 73, 38, -1, "TIME1" },
    { 12, FxControlKind::knob, 135, 38, -1, "FEEDBACK1" },
    { 12, FxControlKind::knob, 275, 60, -1, "DAMPING" },
    { 12, FxControlKind::knob, 73, 82, -1, "TIME2" },
    { 12, FxControlKind::knob, 135, 82, -1, "FEEDBACK2" },
    { 13, FxControlKind::knob, 104, 82, -1, "DEPTH" },
    { 13, FxControlKind::knob, 104, 38, -1, "RATE" },
    { 13, FxControlKind::knob, 182, 82, -1, "SPREAD" },
    { 13, FxControlKind::knob, 259, 60, -1, "DELAY" },
    { 13, FxControlKind::knob, 182, 38, -1, "FEEDBACK" },
    { 13, FxControlKind::selector, 35, 57, art::kFxSwitch2Vertical, "SHAPE" },
    { 13, FxControlKind::toggle, 82, 4, -1, "SYNC" },
};
// clang-format on

// The effect-type button lies over the printed title at (x, 4), w x 17, by
// panel; the title is printed within the button's box.
constexpr int kFxTitleY = 4, kFxTitleH = 17;
constexpr int kFxTitleX[art::kFxPanelCount] = { 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23, 25 };
constexpr int kFxTitleW[art::kFxPanelCount] = { 84, 84, 84, 84, 86, 84, 86, 56, 76, 94, 52, 101, 44, 56, 114 };
} // namespace layout
} // namespace VELTRUM
