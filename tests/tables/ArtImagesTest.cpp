// The embedded pictures against the sizes the views were laid out for: every
// picture decodes, has its size, frame count and states, is transparent where
// its shape is round, and a film strip's frames all differ, so a knob moves
// on every step of its range.
#include "tables/KRMArtData.h"
#include "tables/KRMImageReferences.h"
#include "tables/KRMViewTables.h"

#include <gtest/gtest.h>

#include <juce_graphics/juce_graphics.h>

#include <cstring>

using namespace VELTRUM;
using namespace VELTRUM::art;

namespace
{
juce::Image decode (const ImageReference& ref)
{
    // An absent reference gives an invalid image instead of reaching the decoder, so a caller's
    // isValid check covers both missing and undecodable data.
    if (ref.data == nullptr || ref.size <= 0)
        return {};
    return juce::ImageFileFormat::loadFrom (ref.data, (size_t) ref.size);
}

// Compares two bands of the same image, each `rows` high, starting at y0 and y1. Both bands must
// lie inside the image; the strip test ensures this by dividing the height by the frame count.
bool sameRows (const juce::Image& image, int y0, int y1, int rows)
{
    const juce::Image::BitmapData px (image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (px.getPixelColour (x, y0 + y) != px.getPixelColour (x, y1 + y))
                return false;
    return true;
}

// One pixel with alpha exactly 0 is enough; an almost clear one does not count. An image without
// an alpha channel reads as opaque, so it gives false.
bool hasClearPixel (const juce::Image& image)
{
    const juce::Image::BitmapData px (image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (px.getPixelColour (x, y).getAlpha() == 0)
                return true;
    return false;
}

bool samePixels (const juce::Image& a, const juce::Image& b)
{
    // Comparing the bounds first keeps the loops inside both images, and makes pictures of
    // different sizes count as different.
    if (a.getBounds() != b.getBounds())
        return false;
    const juce::Image::BitmapData pa (a, juce::Image::BitmapData::readOnly), pb (b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (pa.getPixelColour (x, y) != pb.getPixelColour (x, y))
                return false;
    return true;
}

// What the views expect of each picture, written from their layouts (not
// from the catalogue): the name, the size of one picture (0 x 0 where it
// depends on the position), frames, states, positions, and whether the
// view's hit test or its round shape needs alpha.
struct Expected
{
    // Looked up by exact spelling in kImageFamilies, so a renamed family fails its row.
    const char* name;
    // For a film strip the height covers all frames stacked downwards: mixer_knob is 2535 high
    // with 65 frames, so one frame is 39. variants is the number of states and count the number of
    // positions; a row stands for variants times count pictures, for example 4 x 5 = 20 for
    // toolbar_button.
    int width, height, frames, variants, count;
    // True demands an alpha channel and a clear pixel. False demands neither, and does not forbid
    // them.
    bool alpha;
};

// The order of rows is free, but each family may appear only once: the first test adds up the
// pictures of all rows and compares the sum with kPictureCount. Adding a family or a state to the
// embedded pictures therefore needs a change here too.
const Expected kExpected[] = {
    { "mixer_knob", 35, 2535, 65, 1, 1, true },         { "pan_knob", 35, 2535, 65, 1, 1, true },
    { "encoder", 47, 3055, 65, 1, 1, true },            { "jog_wheel", 90, 2160, 24, 1, 1, true },
    { "fx_drywet_thumb", 15, 23, 1, 3, 1, false },      { "fader_thumb", 19, 38, 1, 3, 1, false },
    { "scroll_track", 18, 287, 1, 1, 1, false },        { "scroll_up", 18, 14, 1, 3, 1, false },
    { "scroll_down", 18, 14, 1, 3, 1, false },          { "scroll_thumb", 18, 142, 1, 3, 1, false },
    // the library lists' two scroll-bar sets
    { "list_scroll_track", 18, 128, 1, 1, 2, false },   { "list_scroll_up", 18, 14, 1, 3, 2, false },
    { "list_scroll_down", 18, 14, 1, 3, 2, false },     { "list_scroll_thumb", 18, 63, 1, 3, 2, false },
    { "property_header", 715, 25, 1, 1, 1, false },     { "property_row", 715, 25, 1, 1, 1, false },
    { "property_row30", 715, 25, 1, 1, 1, false },      { "tree_box", 17, 17, 1, 3, 1, false },
    { "tick_box", 17, 17, 1, 3, 1, false },             { "dialog_button", 80, 31, 1, 3, 1, false },
    { "folder_icon", 19, 16, 1, 1, 1, false },          { "document_icon", 14, 18, 1, 1, 1, false },
    { "go_up_button", 35, 31, 1, 3, 1, false },         { "window_close", 17, 17, 1, 3, 1, true },
    { "close_cross", 10, 10, 1, 1, 1, true },           { "mute_button", 17, 17, 1, 2, 1, false },
    { "solo_button", 17, 17, 1, 2, 1, false },          { "kit_icon", 32, 32, 1, 3, 1, false },
    { "main_panel", 878, 649, 1, 2, 1, false },         { "about", 542, 360, 1, 1, 1, false },
    { "about_logo", 200, 37, 1, 1, 1, false },          { "drum_pad", 88, 88, 1, 5, 1, true },
    { "selection_led", 16, 16, 1, 2, 1, true },         { "half_switch", 38, 47, 1, 5, 1, false },
    { "tap_button", 47, 47, 1, 5, 1, false },           { "record_button", 47, 47, 1, 5, 1, false },
    { "stop_button", 47, 47, 1, 5, 1, false },          { "play_button", 54, 47, 1, 5, 1, false },
    { "instr_ring", 122, 130, 1, 2, 1, true },          { "kit_ring", 94, 102, 1, 2, 1, true },
    { "seq_section_button", 39, 28, 1, 5, 5, false },   { "hardware_step", 38, 47, 1, 6, 1, false },
    { "recall_bank", 0, 0, 1, 5, 4, true },             { "recall_pattern", 0, 0, 1, 5, 16, true },
    { "recall_song", 41, 41, 1, 5, 1, true },
    { "live_pad_mode", 0, 0, 1, 5, 3, false },         { "live_pad_mode_caption", 41, 28, 1, 5, 3, false },
    { "render_wheel", 64, 56, 1, 1, 1, true },          { "popup_panel", 234, 142, 1, 1, 1, false },
    { "screen_upper", 878, 488, 1, 1, 1, false },       { "screen_lower", 878, 492, 1, 2, 1, false },
    { "open_close_panel", 33, 33, 1, 4, 2, false },     { "toolbar", 900, 50, 1, 2, 1, false },
    { "toolbar_button", 50, 33, 1, 4, 5, false },       { "controller_button", 33, 33, 1, 3, 1, false },
    { "output_meter", 147, 6, 1, 1, 1, false },         { "cpu_bar", 6, 15, 1, 1, 1, false },
    { "clip_lamp", 5, 6, 1, 1, 1, false },              { "metronome_switch", 33, 33, 1, 4, 1, false },
    { "limiter_switch", 33, 33, 1, 4, 1, false },       { "host_sync_switch", 50, 33, 1, 4, 2, false },
    { "top_panel_tab", 70, 33, 1, 5, 6, false },        { "studio_background", 738, 371, 1, 2, 1, false },
    // the toolbar's metronome level knob
    { "click_knob", 29, 1885, 65, 1, 1, true },
    { "studio_logo", 542, 162, 1, 1, 1, false },        { "studio_hidden", 369, 379, 1, 1, 1, false },
    { "studio_header", 179, 17, 1, 2, 6, false },       { "mini_drum", 179, 79, 1, 2, 1, false },
    { "mini_drum_compact", 179, 35, 1, 2, 1, false },   { "mixer_strip", 35, 361, 1, 1, 4, false },
    { "mixer_strip_collapsed", 35, 202, 1, 1, 4, false }, { "mixer_output_button", 33, 17, 1, 3, 1, false },
    { "audio_meter", 4, 115, 1, 1, 1, false },          { "sequencer_tab", 70, 33, 1, 5, 3, false },
    { "sequencer_toolbar", 738, 45, 1, 1, 1, false },   { "page_button", 35, 35, 1, 4, 4, false },
    { "track_row", 715, 35, 1, 1, 1, false },           { "track_row_expanded", 715, 155, 1, 1, 1, false },
    { "plus_minus", 17, 17, 1, 3, 1, false },           { "enable_motion", 17, 17, 1, 3, 1, false },
    { "draw_mode", 22, 22, 1, 3, 1, false },            { "pattern_step", 39, 20, 1, 6, 1, false },
    { "song_background", 738, 373, 1, 1, 1, false },    { "letter_key", 22, 22, 1, 2, 1, true },
    { "song_tile", 39, 20, 1, 4, 1, false },            { "selector_bank", 0, 0, 1, 4, 4, true },
    { "selector_pattern", 0, 0, 1, 4, 16, true },       { "drum_edit", 365, 371, 1, 1, 1, false },
    { "layer_tab", 17, 17, 1, 3, 6, false },            { "reverse_switch", 17, 17, 1, 3, 1, false },
    { "clear_button", 17, 17, 1, 3, 1, false },         { "parameter_column", 82, 13, 1, 1, 3, false },
    { "parameter_caption", 82, 13, 1, 1, 1, false },    { "fx_panel", 367, 126, 1, 1, 15, false },
    { "fx_title_bar", 738, 25, 1, 1, 1, false },        { "fx_close", 33, 33, 1, 2, 1, true },
    { "sub_bass_switch", 17, 65, 1, 4, 1, false },
    { "fx_switch3", 17, 47, 1, 3, 1, false },           { "fx_switch2_vertical", 17, 32, 1, 2, 1, false },
    { "fx_switch2_horizontal", 32, 17, 1, 2, 1, false },      { "library_upper", 737, 180, 1, 1, 1, false },
    { "library_lower", 738, 186, 1, 1, 1, false },      { "library_button", 86, 28, 1, 3, 7, false },
    { "change_image_button", 41, 28, 1, 3, 1, false },  { "bank_row", 39, 39, 1, 6, 1, false },
    { "bank_row_library", 39, 39, 1, 4, 2, false },     { "pattern_row", 47, 39, 1, 6, 1, false },
    { "project_row", 175, 39, 1, 6, 1, false },         { "bank_separator", 39, 1, 1, 1, 1, false },
    { "pattern_separator", 47, 1, 1, 1, 1, false },     { "project_separator", 175, 1, 1, 1, 1, false },
    { "drum_toggle_a", 34, 14, 1, 3, 16, false },       { "drum_toggle_b", 34, 14, 1, 3, 16, false },
    { "cover_flow_mask", 737, 185, 1, 1, 1, true },     { "preview_icon", 18, 20, 1, 2, 2, false },
    { "preview_face", 48, 45, 1, 1, 1, false },
};

// The pattern ring and bank column, clockwise from pattern 1 at the top.
const PictureSize kRing[16] = { { 46, 42 }, { 50, 49 }, { 53, 53 }, { 49, 50 }, { 42, 46 }, { 49, 50 }, { 53, 53 }, { 50, 49 },
                                { 48, 42 }, { 50, 49 }, { 53, 53 }, { 49, 50 }, { 42, 48 }, { 49, 50 }, { 53, 53 }, { 50, 49 } };
// Indexed from 0 for bank A to 3 for bank D. The outer two share one size and the inner two
// another, so a size check tells D from C but not A from D.
const PictureSize kBanks[4] = { { 49, 48 }, { 45, 43 }, { 45, 43 }, { 49, 48 } };
const PictureSize kLivePadModes[3] = { { 45, 33 }, { 43, 30 }, { 47, 34 } }; // filter, slicer, roller

// The result is an index into kImageFamilies, or -1 for an unknown name; it must be checked before
// it is used as an index.
int familyNamed (const char* name)
{
    for (int f = 0; f < kImageFamilyCount; ++f)
        if (std::strcmp (kImageFamilies[f].name, name) == 0)
            return f;
    return -1;
}

PictureSize expectedSize (const Expected& e, int position)
{
    // A zero width marks the rows whose size depends on the position; the others have one size for
    // all positions.
    if (e.width != 0)
        return { e.width, e.height };
    // Compared whole, and before the test for "bank", because this family has neither the bank nor
    // the ring sizes. Its caption family has a fixed size and has already returned.
    if (std::strcmp (e.name, "live_pad_mode") == 0)
        return kLivePadModes[position];
    // What is left are the bank and pattern families of the recall and selector buttons.
    // recall_pattern at position 8 gives 48 x 42, the ninth place on the ring. A new row with zero
    // width whose name lacks "bank" would be measured against the ring, and must have at most 16
    // positions.
    return std::strstr (e.name, "bank") != nullptr ? kBanks[position] : kRing[position];
}
} // namespace

TEST (ArtImages, EveryPictureTheViewsNameIsEmbeddedAtItsSizeFramesAndStates)
{
    for (const auto& e : kExpected)
    {
        SCOPED_TRACE (e.name);
        const int family = familyNamed (e.name);
        // This one must stop the test, since the next line indexes the table with it.
        ASSERT_GE (family, 0);
        const auto& f = kImageFamilies[family];
        EXPECT_EQ (f.frames, e.frames);
        // States and positions stop the test when they differ, because the loops below run over
        // the expected numbers and would ask for pictures the family does not have.
        ASSERT_EQ (f.variants, e.variants);
        ASSERT_EQ (f.count, e.count);
        for (int p = 0; p < e.count; ++p)
        {
            std::vector<juce::Image> states;
            for (int v = 0; v < e.variants; ++v)
            {
                SCOPED_TRACE (juce::String ("position ") + juce::String (p) + " state " + juce::String (v));
                const auto image = decode (picture (family, p, v));
                // An invalid image has no pixels to compare, so the test ends here rather than
                // going on to the size and pixel checks.
                ASSERT_TRUE (image.isValid());
                const auto size = expectedSize (e, p);
                EXPECT_EQ (image.getWidth(), size.width);
                EXPECT_EQ (image.getHeight(), size.height);
                // A remainder would mean that frames are cut at the wrong rows. For jog_wheel 2160
                // / 24 leaves none and gives frames of 90.
                ASSERT_EQ (image.getHeight() % e.frames, 0);
                // Either side can ask for transparency: the view's expectation in this table, or
                // the shape recorded with the embedded family.
                if (e.alpha || f.shape == Shape::shaped)
                {
                    // Round and shaped pictures are clear outside their outline.
                    ASSERT_TRUE (image.hasAlphaChannel());
                    EXPECT_TRUE (hasClearPixel (image));
                }
                // juce::Image shares its pixels by reference, so keeping the states copies no
                // picture data. They are gathered per position, as only states of the same
                // position are compared with each other.
                states.push_back (image);
            }
            // A state that looks like another is a state nobody can see.
            for (size_t a = 0; a < states.size(); ++a)
                for (size_t b = a + 1; b < states.size(); ++b)
                    EXPECT_FALSE (samePixels (states[a], states[b])) << "states " << a << " and " << b << " of position " << p;
        }
    }
    // The loop above finds families that are missing or have the wrong counts, but would not
    // notice an additional one. The total does: five states at each of 16 positions add 80 for
    // recall_pattern, and an embedded family without a row leaves the sum short.
    int pictures = 0;
    for (const auto& e : kExpected)
        pictures += e.variants * e.count;
    EXPECT_EQ (pictures, kPictureCount) << "a picture is embedded that no view names, or one is missing";
}

TEST (ArtImages, FilmStripFramesAllDifferFromTheirNeighbours)
{
    for (const auto& e : kExpected)
    {
        // A single picture has no neighbour to compare. The rows that remain are the knobs, the
        // encoder and the jog wheel.
        if (e.frames == 1)
            continue;
        SCOPED_TRACE (e.name);
        // Neither position nor state is passed: each strip in the table has just one of both.
        const auto image = decode (picture (familyNamed (e.name)));
        ASSERT_TRUE (image.isValid());
        // Rounds down, so an uneven height would go unnoticed here; the size test checks that the
        // height divides evenly.
        const int frameH = image.getHeight() / e.frames;
        // Starts at 1 because each frame is compared with the one before it. With 65 frames of 39
        // rows, the first pass compares rows 0 to 38 with rows 39 to 77, and there are 64 passes.
        for (int fr = 1; fr < e.frames; ++fr)
            EXPECT_FALSE (sameRows (image, (fr - 1) * frameH, fr * frameH, frameH)) << "frames " << fr - 1 << " and " << fr;
        // The two ends of the range look different too (a full turn of an
        // endless encoder would bring the last frame back to the first).
        EXPECT_FALSE (sameRows (image, 0, (e.frames - 1) * frameH, frameH));
    }
}

TEST (ArtImages, ReferenceTablesPointAtThePicturesOfTheirButtons)
{
    struct Case
    {
        // Printed with a failure, as the loop over the cases sets no trace of its own.
        const char* what;
        ImageReference ref;
        int width, height;
    };
    // Indices count from 0, so pattern 13 is [12] and bank D is [3]. Several picks sit where the
    // size differs from the neighbours', so a table shifted by one place fails: pattern 9 is 48 x
    // 42 between two of 50 x 49. The size cannot show a mix-up of states, because all states of a
    // position share it.
    const Case cases[] = {
        { "screen 1", kScreenImage1, 878, 488 },
        { "screen 2", kScreenImage2, 878, 492 },
        { "screen 2 second", kScreenImage2Second, 878, 492 },
        { "cover flow backdrop", kCoverFlowBackdrop, 878, 492 },
        { "studio background 0", kStudioBackgroundImages[0], 738, 371 },
        { "studio background 1", kStudioBackgroundImages[1], 738, 371 },
        { "selector bank D, on", kBankButtonImages[0][3], 49, 48 },
        { "selector bank B, off", kBankButtonImages[3][1], 45, 43 },
        { "selector pattern 1, marked", kPatternButtonImages[1][0], 46, 42 },
        { "selector pattern 9, off over", kPatternButtonImages[2][8], 48, 42 },
        { "selector pattern 13, off", kPatternButtonImages[3][12], 42, 48 },
        { "recall bank D, on down", kBankButtonImagesOnDown[3], 49, 48 },
        { "recall bank C, over", kBankButtonImagesOver[2], 45, 43 },
        { "recall pattern 9, off", kPatternButtonImagesOff[8], 48, 42 },
        { "recall pattern 3, on", kPatternButtonImagesOn[2], 53, 53 },
        { "recall pattern 16, down", kPatternButtonImagesDown[15], 50, 49 },
        { "library toggle A 16, off", kLibraryDrumToggleImagesA[2][15], 34, 14 },
        { "library toggle B 1, on", kLibraryDrumToggleImagesB[0][0], 34, 14 },
    };
    for (const auto& c : cases)
    {
        const auto image = decode (c.ref);
        // Stops at the first picture that does not decode, while a wrong size is only noted and
        // the remaining cases still run.
        ASSERT_TRUE (image.isValid()) << c.what;
        EXPECT_EQ (image.getWidth(), c.width) << c.what;
        EXPECT_EQ (image.getHeight(), c.height) << c.what;
    }
    // The two screen pictures of the lower screen are two looks, and the two
    // toggle sets two designs: none of them may be the other's data.
    EXPECT_NE (kScreenImage2.data, kScreenImage2Second.data);
    // Both toggle sets are 34 x 14, so the size cases above cannot tell them apart. This compares
    // addresses, not pixels: it shows that the two tables refer to separate data, not that the
    // pictures look different.
    EXPECT_NE (kLibraryDrumToggleImagesA[0][0].data, kLibraryDrumToggleImagesB[0][0].data);
    // Every pattern button has a picture of its own place on the ring.
    for (int p = 1; p < 16; ++p)
        EXPECT_NE (kPatternButtonImagesOff[p].data, kPatternButtonImagesOff[p - 1].data);
}
