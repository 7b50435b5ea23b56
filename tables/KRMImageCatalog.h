// Every picture of the editor: its pixel size, frames, states and shape.
//
// The catalogue is the one place the art generator, the embedded picture data
// and the image tables of the views read sizes and counts from. It is
// constexpr and header-only so that the generator, which runs before the
// libraries are built, can read it without linking them.
//
// A family is one kind of picture: `variants` states (each its own PNG) of
// `count` positions (buttons of a row, panels of a kind). Picture
// (position p, variant v) of a family is the flat index first + p * variants + v.
// A film strip is one picture of `frames` frames stacked vertically; its
// height is the strip's, frames * frame height.
#pragma once

#include <cstdint>

namespace VELTRUM
{
namespace art
{
enum class Shape : uint8_t
{
    opaque, // fills its whole rectangle
    shaped, // round or shaped: transparent outside its outline (hit tests read the alpha)
};

struct PictureSize
{
    int width;
    int height;
};

struct ImageFamily
{
    const char* name;          // file stem of its PNGs and its label on the contact sheet
    const char* sheet;         // the contact sheet that shows it
    int width, height;         // of one picture (the whole strip for a film strip)
    int frames;                // frames stacked vertically, 1 for a still picture
    int variants;              // states, each its own picture
    int count;                 // positions, each its own set of states
    Shape shape;
    const PictureSize* sizes;  // per-position sizes (then width and height are 0), or null
};

// The pads of the pattern ring, clockwise from pattern 1 at the top, and the
// bank column A-D beside it; the same sizes serve the pattern-recall section
// of the main panel and the pattern selector of the song page.
constexpr PictureSize kPatternPadSizes[16] = {
    { 46, 42 }, { 50, 49 }, { 53, 53 }, { 49, 50 }, { 42, 46 }, { 49, 50 }, { 53, 53 }, { 50, 49 },
    { 48, 42 }, { 50, 49 }, { 53, 53 }, { 49, 50 }, { 42, 48 }, { 49, 50 }, { 53, 53 }, { 50, 49 },
};
constexpr PictureSize kBankPadSizes[4] = { { 49, 48 }, { 45, 43 }, { 45, 43 }, { 49, 48 } };
// The live pad's mode keys: filter, slicer, roller.
constexpr PictureSize kLivePadModeSizes[3] = { { 45, 33 }, { 43, 30 }, { 47, 34 } };

// Families by id; the order of this enum is the order of kImageFamilies.
enum ImageFamilyId : int
{
    // widgets and look-and-feels
    kMixerKnobStrip, kPanKnobStrip, kEncoderStrip, kJogWheelStrip,
    kFxDryWetThumb, kFaderThumb,
    kScrollTrack, kScrollUp, kScrollDown, kScrollThumb,
    kListScrollTrack, kListScrollUp, kListScrollDown, kListScrollThumb,
    kPropertyHeader, kPropertyRow, kPropertyRow30, kTreeBox, kTickBox,
    kDialogButton, kFolderIcon, kDocumentIcon, kGoUpButton, kWindowCloseButton, kCloseCross,
    kMuteButton, kSoloButton, kKitIcon,
    // main panel
    kMainPanelBackground, kAboutPicture, kAboutLogo,
    kDrumPad, kSelectionLed, kHalfSwitch,
    kTapButton, kRecordButton, kStopButton, kPlayButton,
    kInstrRing, kKitRing,
    kSeqSectionButton, kHardwareStep,
    kPatternRecallBank, kPatternRecallPattern, kPatternRecallSong,
    kRenderWheel, kPopupPanel, kLivePadMode, kLivePadModeCaption,
    // editor frame, toolbar, top panel
    kScreenUpper, kScreenLower, kOpenClosePanelButton,
    kToolbarBackground, kToolbarButton, kControllerButton, kOutputMeter, kCpuBar, kClipLamp,
    kMetronomeSwitch, kLimiterSwitch, kHostSyncSwitch, kTopPanelTab,
    kClickKnobStrip, // the toolbar's metronome level
    // studio and mixer
    kStudioBackground, kStudioLogo, kStudioHidden, kStudioHeader,
    kMiniDrumBackground, kMiniDrumBackgroundCompact,
    kMixerStripExpanded, kMixerStripCollapsed, kMixerOutputButton, kAudioMeter,
    // sequencer and song
    kSequencerTab, kSequencerToolbar, kPageButton,
    kTrackRowCollapsed, kTrackRowExpanded, kPlusMinusButton, kEnableMotionButton, kDrawModeButton,
    kPatternStep, kSongBackground, kLetterKey, kSongTile, kSelectorBank, kSelectorPattern,
    // drum editors
    kDrumEditBackground, kLayerTab, kReverseSwitch, kClearButton, kParameterColumn, kParameterCaption,
    // effects
    kFxBackground, kFxTitleBar, kFxClose, kSubBassSwitch, kFxSwitch3, kFxSwitch2Vertical, kFxSwitch2Horizontal,
    // library
    kLibraryUpper, kLibraryLower, kLibraryButton, kChangeImageButton,
    kBankRow, kBankRowLibrary, kPatternRow, kProjectRow, kBankSeparator, kPatternSeparator, kProjectSeparator,
    kDrumToggleA, kDrumToggleB, kCoverFlowMask, kPreviewIcon, kPreviewFace,
    kImageFamilyCount
};

// Positions of the families whose pictures differ by place or by name.
enum ToolbarButtonPosition : int { kToolbarLoad, kToolbarSave, kToolbarTop, kToolbarCenter, kToolbarBottom, kToolbarButtonCount };
enum LibraryButtonPosition : int
{
    kLibraryImport, kLibraryExport, kLibrarySave, kLibrarySaveAs, kLibraryExit, kLibraryEdit, kLibraryLoad,
    kLibraryButtonCount
};
enum PreviewIconPosition : int { kPreviewPlay, kPreviewStop, kPreviewIconCount };
constexpr int kTopPanelTabCount = 6;     // Studio, Mixer, Library, 1-8, 9-16, All
constexpr int kStudioHeaderCount = 6;    // INSTRUMENTS 1-4 ... 13-16, 1-8, 9-16
constexpr int kMixerStripKindCount = 4;  // drum, current drum, return, master
constexpr int kSeqSectionButtonCount = 5; // loop mode, pattern, length, accent, erase
constexpr int kFxPanelCount = 15;        // the effect types with a panel, in kFxPanelTypes order
constexpr int kFxPanelTypes[kFxPanelCount] = { 92, 91, 90, 89, 88, 23, 63, 40, 32, 30, 10, 34, 28, 24, 22 };

// clang-format off
constexpr ImageFamily kImageFamilies[kImageFamilyCount] = {
    // name                    sheet       w    h  frames var count shape
    { "mixer_knob",            "widgets",  35, 2535, 65, 1, 1, Shape::shaped, nullptr },
    { "pan_knob",              "widgets",  35, 2535, 65, 1, 1, Shape::shaped, nullptr },
    { "encoder",               "widgets",  47, 3055, 65, 1, 1, Shape::shaped, nullptr },
    { "jog_wheel",             "widgets",  90, 2160, 24, 1, 1, Shape::shaped, nullptr },
    { "fx_drywet_thumb",       "widgets",  15,   23,  1, 3, 1, Shape::shaped, nullptr },  // pressed, normal, hovered
    { "fader_thumb",           "widgets",  19,   38,  1, 3, 1, Shape::shaped, nullptr },  // normal, over, dragging
    { "scroll_track",          "widgets",  18,  287,  1, 1, 1, Shape::opaque, nullptr },
    { "scroll_up",             "widgets",  18,   14,  1, 3, 1, Shape::opaque, nullptr },  // normal, over, pressed
    { "scroll_down",           "widgets",  18,   14,  1, 3, 1, Shape::opaque, nullptr },
    { "scroll_thumb",          "widgets",  18,  142,  1, 3, 1, Shape::shaped, nullptr },  // normal, over, dragging
    // the library lists' narrower scroll bars: one set per list variant (position 0 and 1)
    { "list_scroll_track",     "widgets",  18,  128,  1, 1, 2, Shape::opaque, nullptr },
    { "list_scroll_up",        "widgets",  18,   14,  1, 3, 2, Shape::opaque, nullptr },  // pressed, normal, over
    { "list_scroll_down",      "widgets",  18,   14,  1, 3, 2, Shape::opaque, nullptr },  // pressed, normal, over
    { "list_scroll_thumb",     "widgets",  18,   63,  1, 3, 2, Shape::shaped, nullptr },  // dragging, normal, over
    { "property_header",       "widgets", 715,   25,  1, 1, 1, Shape::opaque, nullptr },
    { "property_row",          "widgets", 715,   25,  1, 1, 1, Shape::opaque, nullptr },
    { "property_row30",        "widgets", 715,   25,  1, 1, 1, Shape::opaque, nullptr },
    { "tree_box",              "widgets",  17,   17,  1, 3, 1, Shape::shaped, nullptr },  // plus, over, open
    { "tick_box",              "widgets",  17,   17,  1, 3, 1, Shape::shaped, nullptr },  // unticked, over, ticked
    { "dialog_button",         "widgets",  80,   31,  1, 3, 1, Shape::shaped, nullptr },  // normal, over, pressed
    { "folder_icon",           "widgets",  19,   16,  1, 1, 1, Shape::shaped, nullptr },
    { "document_icon",         "widgets",  14,   18,  1, 1, 1, Shape::shaped, nullptr },
    { "go_up_button",          "widgets",  35,   31,  1, 3, 1, Shape::shaped, nullptr },
    { "window_close",          "widgets",  17,   17,  1, 3, 1, Shape::shaped, nullptr },  // normal, over, on
    { "close_cross",           "widgets",  10,   10,  1, 1, 1, Shape::shaped, nullptr },
    { "mute_button",           "widgets",  17,   17,  1, 2, 1, Shape::shaped, nullptr },  // off, on
    { "solo_button",           "widgets",  17,   17,  1, 2, 1, Shape::shaped, nullptr },
    { "kit_icon",              "widgets",  32,   32,  1, 3, 1, Shape::shaped, nullptr },  // normal, over, down

    { "main_panel",            "main",    878,  649,  1, 2, 1, Shape::opaque, nullptr },  // primary, help view
    { "about",                 "main",    542,  360,  1, 1, 1, Shape::opaque, nullptr },
    { "about_logo",            "main",    200,   37,  1, 1, 1, Shape::shaped, nullptr },
    { "drum_pad",              "main",     88,   88,  1, 5, 1, Shape::shaped, nullptr },  // off n/over/down, on n/down
    { "selection_led",         "main",     16,   16,  1, 2, 1, Shape::shaped, nullptr },  // off, lit
    { "half_switch",           "main",     38,   47,  1, 5, 1, Shape::shaped, nullptr },
    { "tap_button",            "main",     47,   47,  1, 5, 1, Shape::shaped, nullptr },
    { "record_button",         "main",     47,   47,  1, 5, 1, Shape::shaped, nullptr },
    { "stop_button",           "main",     47,   47,  1, 5, 1, Shape::shaped, nullptr },
    { "play_button",           "main",     54,   47,  1, 5, 1, Shape::shaped, nullptr },
    { "instr_ring",            "main",    122,  130,  1, 2, 1, Shape::shaped, nullptr },  // hover, on
    { "kit_ring",              "main",     94,  102,  1, 2, 1, Shape::shaped, nullptr },
    { "seq_section_button",    "main",     39,   28,  1, 5, kSeqSectionButtonCount, Shape::shaped, nullptr },
    { "hardware_step",         "main",     38,   47,  1, 6, 1, Shape::shaped, nullptr },  // off, hover, off playing, on, on playing, disabled
    { "recall_bank",           "main",      0,    0,  1, 5, 4, Shape::shaped, kBankPadSizes },     // off, off over, down, on, on down
    { "recall_pattern",        "main",      0,    0,  1, 5, 16, Shape::shaped, kPatternPadSizes },
    { "recall_song",           "main",     41,   41,  1, 5, 1, Shape::shaped, nullptr },
    { "render_wheel",          "main",     64,   56,  1, 1, 1, Shape::shaped, nullptr },
    { "popup_panel",           "main",    234,  142,  1, 1, 1, Shape::shaped, nullptr },
    { "live_pad_mode",         "main",      0,    0,  1, 5, 3, Shape::shaped, kLivePadModeSizes }, // off n/over/down, on n/down
    { "live_pad_mode_caption", "main",     41,   28,  1, 5, 3, Shape::shaped, nullptr },

    { "screen_upper",          "frame",   878,  488,  1, 1, 1, Shape::opaque, nullptr },
    { "screen_lower",          "frame",   878,  492,  1, 2, 1, Shape::opaque, nullptr },
    { "open_close_panel",      "frame",    33,   33,  1, 4, 2, Shape::shaped, nullptr },  // on hl, off hl, on, off; by direction
    { "toolbar",               "frame",   900,   50,  1, 2, 1, Shape::opaque, nullptr },  // A with host wells, B plain
    { "toolbar_button",        "frame",    50,   33,  1, 4, kToolbarButtonCount, Shape::shaped, nullptr }, // dark, lighter, bright, faded
    { "controller_button",     "frame",    33,   33,  1, 3, 1, Shape::shaped, nullptr },  // dim, lit, over
    { "output_meter",          "frame",   147,    6,  1, 1, 1, Shape::opaque, nullptr },
    { "cpu_bar",               "frame",     6,   15,  1, 1, 1, Shape::opaque, nullptr },
    { "clip_lamp",             "frame",     5,    6,  1, 1, 1, Shape::opaque, nullptr },
    { "metronome_switch",      "frame",    33,   33,  1, 4, 1, Shape::shaped, nullptr },  // normal, over, down, disabled
    { "limiter_switch",        "frame",    33,   33,  1, 4, 1, Shape::shaped, nullptr },
    { "host_sync_switch",      "frame",    50,   33,  1, 4, 2, Shape::shaped, nullptr },  // play/stop, tempo
    { "top_panel_tab",         "frame",    70,   33,  1, 5, kTopPanelTabCount, Shape::shaped, nullptr },
    { "click_knob",            "frame",    29, 1885, 65, 1, 1, Shape::shaped, nullptr },

    { "studio_background",     "studio",  738,  371,  1, 2, 1, Shape::opaque, nullptr },  // mode 1 (A), mode 0 (B)
    { "studio_logo",           "studio",  542,  162,  1, 1, 1, Shape::shaped, nullptr },
    { "studio_hidden",         "studio",  369,  379,  1, 1, 1, Shape::opaque, nullptr },
    { "studio_header",         "studio",  179,   17,  1, 2, kStudioHeaderCount, Shape::opaque, nullptr }, // off (down), on (up)
    { "mini_drum",             "studio",  179,   79,  1, 2, 1, Shape::opaque, nullptr },  // normal, selected
    { "mini_drum_compact",     "studio",  179,   35,  1, 2, 1, Shape::opaque, nullptr },
    { "mixer_strip",           "studio",   35,  361,  1, 1, kMixerStripKindCount, Shape::opaque, nullptr },
    { "mixer_strip_collapsed", "studio",   35,  202,  1, 1, kMixerStripKindCount, Shape::opaque, nullptr },
    { "mixer_output_button",   "studio",   33,   17,  1, 3, 1, Shape::shaped, nullptr },  // normal, over, down
    { "audio_meter",           "studio",    4,  115,  1, 1, 1, Shape::opaque, nullptr },

    { "sequencer_tab",         "sequencer", 70,  33,  1, 5, 3, Shape::shaped, nullptr },  // sequencer, song, preferences
    { "sequencer_toolbar",     "sequencer", 738, 45,  1, 1, 1, Shape::opaque, nullptr },
    { "page_button",           "sequencer", 35,  35,  1, 4, 4, Shape::shaped, nullptr },  // normal, over, disabled, on
    { "track_row",             "sequencer", 715, 35,  1, 1, 1, Shape::opaque, nullptr },
    { "track_row_expanded",    "sequencer", 715, 155, 1, 1, 1, Shape::opaque, nullptr },
    { "plus_minus",            "sequencer", 17,  17,  1, 3, 1, Shape::shaped, nullptr },  // normal, over, on
    { "enable_motion",         "sequencer", 17,  17,  1, 3, 1, Shape::shaped, nullptr },
    { "draw_mode",             "sequencer", 22,  22,  1, 3, 1, Shape::shaped, nullptr },  // X, Y, Z
    { "pattern_step",          "sequencer", 39,  20,  1, 6, 1, Shape::opaque, nullptr },  // off, off hover, off playing, on A, on B, disabled
    { "song_background",       "sequencer", 738, 373, 1, 1, 1, Shape::opaque, nullptr },
    { "letter_key",            "sequencer", 22,  22,  1, 2, 1, Shape::shaped, nullptr },  // normal, down
    { "song_tile",             "sequencer", 39,  20,  1, 4, 1, Shape::opaque, nullptr },
    { "selector_bank",         "sequencer", 0,   0,   1, 4, 4, Shape::shaped, kBankPadSizes },    // on, marked, off over, off
    { "selector_pattern",      "sequencer", 0,   0,   1, 4, 16, Shape::shaped, kPatternPadSizes },

    { "drum_edit",             "editors", 365,  371,  1, 1, 1, Shape::opaque, nullptr },
    { "layer_tab",             "editors",  17,   17,  1, 3, 6, Shape::shaped, nullptr },  // off, off hover, on
    { "reverse_switch",        "editors",  17,   17,  1, 3, 1, Shape::shaped, nullptr },
    { "clear_button",          "editors",  17,   17,  1, 3, 1, Shape::shaped, nullptr },  // normal, hover, down
    { "parameter_column",      "editors",  82,   13,  1, 1, 3, Shape::opaque, nullptr },
    { "parameter_caption",     "editors",  82,   13,  1, 1, 1, Shape::opaque, nullptr },

    { "fx_panel",              "effects", 367,  126,  1, 1, kFxPanelCount, Shape::opaque, nullptr },
    { "fx_title_bar",          "effects", 738,   25,  1, 1, 1, Shape::opaque, nullptr },
    { "fx_close",              "effects",  33,   33,  1, 2, 1, Shape::shaped, nullptr },  // hovered, normal
    { "sub_bass_switch",       "effects",  17,   65,  1, 4, 1, Shape::shaped, nullptr },  // one picture per position, top to bottom
    { "fx_switch3",            "effects",  17,   47,  1, 3, 1, Shape::shaped, nullptr },
    { "fx_switch2_vertical",   "effects",  17,   32,  1, 2, 1, Shape::shaped, nullptr },
    { "fx_switch2_horizontal", "effects",  32,   17,  1, 2, 1, Shape::shaped, nullptr },  // left, right

    { "library_upper",         "library", 737,  180,  1, 1, 1, Shape::opaque, nullptr },
    { "library_lower",         "library", 738,  186,  1, 1, 1, Shape::opaque, nullptr },
    { "library_button",        "library",  86,   28,  1, 3, kLibraryButtonCount, Shape::shaped, nullptr }, // normal, over, down
    { "change_image_button",   "library",  41,   28,  1, 3, 1, Shape::shaped, nullptr },
    { "bank_row",              "library",  39,   39,  1, 6, 1, Shape::opaque, nullptr },  // normal, current, selected, and their last rows
    { "bank_row_library",      "library",  39,   39,  1, 4, 2, Shape::opaque, nullptr },  // two sets of four
    { "pattern_row",           "library",  47,   39,  1, 6, 1, Shape::opaque, nullptr },
    { "project_row",           "library", 175,   39,  1, 6, 1, Shape::opaque, nullptr },
    { "bank_separator",        "library",  39,    1,  1, 1, 1, Shape::opaque, nullptr },
    { "pattern_separator",     "library",  47,    1,  1, 1, 1, Shape::opaque, nullptr },
    { "project_separator",     "library", 175,    1,  1, 1, 1, Shape::opaque, nullptr },
    { "drum_toggle_a",         "library",  34,   14,  1, 3, 16, Shape::shaped, nullptr }, // on, off over, off
    { "drum_toggle_b",         "library",  34,   14,  1, 3, 16, Shape::shaped, nullptr },
    { "cover_flow_mask",       "library", 737,  185,  1, 1, 1, Shape::shaped, nullptr },
    { "preview_icon",          "library",  18,   20,  1, 2, kPreviewIconCount, Shape::shaped, nullptr }, // normal, under the mouse
    { "preview_face",          "library",  48,   45,  1, 1, 1, Shape::shaped, nullptr },
};
// clang-format on

constexpr PictureSize pictureSize (const ImageFamily& f, int position) noexcept
{
    return f.sizes != nullptr ? f.sizes[position] : PictureSize { f.width, f.height };
}

constexpr int picturesOf (const ImageFamily& f) noexcept { return f.variants * f.count; }

constexpr int firstPictureOf (int family) noexcept
{
    int first = 0;
    for (int i = 0; i < family; ++i)
        first += picturesOf (kImageFamilies[i]);
    return first;
}

constexpr int kPictureCount = firstPictureOf (kImageFamilyCount);

/** The flat index of a family's picture; -1 outside the family. */
constexpr int pictureIndex (int family, int position = 0, int variant = 0) noexcept
{
    if (family < 0 || family >= kImageFamilyCount)
        return -1;
    const auto& f = kImageFamilies[family];
    if (position < 0 || position >= f.count || variant < 0 || variant >= f.variants)
        return -1;
    return firstPictureOf (family) + position * f.variants + variant;
}

} // namespace art
} // namespace VELTRUM
