// The main, mixer and list looks: their process-wide lifetime, and the
// geometry the editor's skin relies on (scroll thumbs, tick boxes, combo
// arrows, menu items, property rows), measured on painted images.
#include "gui/widgets/KRMDialogLookAndFeel.h"
#include "gui/widgets/KRMLookAndFeel.h"
#include "gui/widgets/KRMMixerLookAndFeel.h"
#include "gui/widgets/KRMSharedLooks.h"
#include "gui/widgets/KRMArtImage.h"
#include "platform/KRMDialogs.h"
#include "support/GuiImageProbe.h"

#include <gtest/gtest.h>

using namespace VELTRUM;
using krmtest::paintImage;

namespace
{
// The tests call the looks' drawing and measuring methods directly, paint into off-screen images
// and compare pixels, lit columns and rectangles with fixed numbers. A holder object brings the
// process-wide looks into being and the last holder to go takes them away, so the fixture makes
// one before it reaches for the main look. The lifetime test uses no fixture, because it has to
// begin with no look alive. The expected numbers are in image pixels, so a change to the artwork
// or to a layout constant shows up here.
struct LookFixture : ::testing::Test
{
    // Has to stay above the reference: members are built in declaration order, and getInstance()
    // is null until a holder exists.
    KRMSharedLooks looks;
    KRMLookAndFeel& main = *KRMLookAndFeel::getInstance();
};
} // namespace

TEST (SharedLooks, TwoInstancesOpeningAndClosingInTurnKeepTheLooksUntilTheLastGoes)
{
    // Needs a process in which no holder is alive, so a holder kept in a static object or left
    // over from an earlier test would stop the test here.
    ASSERT_EQ (KRMLookAndFeel::getInstance(), nullptr);
    auto first = std::make_unique<KRMSharedLooks>();
    auto* look = KRMLookAndFeel::getInstance();
    ASSERT_NE (look, nullptr);
    ASSERT_NE (KRMMixerLookAndFeel::getInstance(), nullptr);
    ASSERT_NE (KRMDialogLookAndFeel::getInstance(), nullptr);
    EXPECT_EQ (platform::dialogs::getDefaultLookAndFeel(), KRMDialogLookAndFeel::getInstance());

    // The first instance's editor view uses the look, then the second opens.
    auto view = std::make_unique<juce::Label> ("first", "view");
    // The label keeps a reference to the look without owning it, so each view in this test is
    // destroyed before the holder that may be the last one.
    view->setLookAndFeel (look);
    auto second = std::make_unique<KRMSharedLooks>();
    EXPECT_EQ (KRMLookAndFeel::getInstance(), look) << "created once per process";
    view.reset();
    // Two holders drop to one here, and the pointer must stay the same: a look deleted and made
    // again would leave the second editor's components with a dangling one.
    first.reset();
    ASSERT_EQ (KRMLookAndFeel::getInstance(), look) << "the second instance still uses it";

    auto secondView = std::make_unique<juce::Label> ("second", "view");
    secondView->setLookAndFeel (KRMMixerLookAndFeel::getInstance());
    secondView.reset();
    second.reset();
    EXPECT_EQ (KRMLookAndFeel::getInstance(), nullptr);
    EXPECT_EQ (KRMMixerLookAndFeel::getInstance(), nullptr);
    EXPECT_EQ (KRMDialogLookAndFeel::getInstance(), nullptr);
    EXPECT_EQ (platform::dialogs::getDefaultLookAndFeel(), nullptr) << "the seam never keeps a deleted look";
    // The count has to come back to exactly zero, otherwise the next holder would not be seen as
    // the first.
    EXPECT_EQ (KRMSharedLooks::holders(), 0);

    // A later instance gets fresh looks.
    KRMSharedLooks third;
    EXPECT_NE (KRMLookAndFeel::getInstance(), nullptr);
}

TEST (SkinScrollbar, TheThumbPictureMovesInProportionAndStaysInsideTheTrack)
{
    struct Case
    {
        // Here y is the expected top of the picture, in the same coordinates as thumbStart, so
        // both include the 14 pixels in front of the track.
        int height, thumbStart, thumbSize, imageHeight, y;
    };
    const Case cases[] = {
        { 300, 14, 40, 142, 14 },                  // at the top, whatever the thumb's size
        { 300, 14, 200, 142, 14 },
        { 300, 14 + 300 - 40, 40, 142, 14 + 300 - 142 }, // at the end its bottom reaches 14 + height
        { 300, 14 + 130, 40, 142, 14 + 79 },       // half-way (130 of 260) moves 79 of 158
        { 200, 14 + 200 - 63, 63, 63, 14 + 200 - 63 }, // a list's 63-pixel thumb at the end
        { 300, 14, 300, 142, 14 },                 // everything in view: the thumb fills the area
        { 100, 14, 100, 142, 14 },
    };
    // The picture is usually taller than the logical thumb, so the offset is scaled to the
    // picture's own travel. For 300, 144, 40, 142 the thumb has moved 130 of 300 - 40 = 260
    // pixels, the picture may move 300 - 142 = 158, and 130 * 158 / 260 = 79 gives y = 93. With
    // thumbSize equal to height there is no travel to divide by, and y must stay at 14, even where
    // the picture is taller than the track.
    for (const auto& c : cases)
        EXPECT_EQ (KRMSkinScrollbar::thumbY (c.height, c.thumbStart, c.thumbSize, c.imageHeight), c.y)
            << c.height << " " << c.thumbStart << " " << c.thumbSize;
}

TEST_F (LookFixture, ScrollBarsOfTheMainAndListLooksTakeTheirSizesFromTheirOwnPictures)
{
    juce::ScrollBar bar (true);
    struct Case
    {
        const char* what;
        juce::LookAndFeel& look;
        int minimumThumb, width, button;
    };
    const Case cases[] = {
        { "main", main, 142, 18, 14 },
        { "list 1", *main.mListLookAndFeel1, 63, 18, 14 },
        { "list 0", *main.mListLookAndFeel0, 63, 18, 14 },
        { "dialog", *KRMDialogLookAndFeel::getInstance(), 142, 18, 14 },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (c.look.getMinimumScrollbarThumbSize (bar), c.minimumThumb) << c.what;
        EXPECT_EQ (c.look.getScrollbarButtonSize (bar), c.button) << c.what;
        // Compares addresses, so the dialog look is recognised as the one shared object and its
        // default width is not measured.
        if (&c.look != KRMDialogLookAndFeel::getInstance())
            EXPECT_EQ (c.look.getDefaultScrollbarWidth(), c.width) << c.what;
    }

    // The two list sets are different pictures of the same sizes.
    const auto thumb1 = paintImage (18, 300, [&] (juce::Graphics& g) {
        // The image is 300 high and the track runs from 14 to 286, which leaves 14 pixels for a
        // button at either end. The thumb is exactly as long as the list picture, 63, so it is
        // drawn from row 14 without scaling.
        main.mListLookAndFeel1->drawScrollbar (g, bar, 0, 14, 18, 272, true, 14, 63, false, false);
    });
    const auto thumb0 = paintImage (18, 300, [&] (juce::Graphics& g) {
        main.mListLookAndFeel0->drawScrollbar (g, bar, 0, 14, 18, 272, true, 14, 63, false, true);
    });
    EXPECT_FALSE (krmtest::sameImage (thumb1, thumb0, { 0, 14, 18, 63 }, { 0, 14 }));
}

TEST_F (LookFixture, AToggleButtonDrawsItsTickBoxAtTheCornerAndItsTextFromX25)
{
    juce::ToggleButton button ("Loop");
    button.setSize (120, 17);
    const auto ticked = artImage (art::kTickBox, 0, 2);
    for (bool on : { false, true })
    {
        // No notification is sent, since the drawing call reads the state straight from the
        // button.
        button.setToggleState (on, juce::dontSendNotification);
        const auto image = paintImage (120, 17, [&] (juce::Graphics& g) { main.drawToggleButton (g, button, false, false); });
        // One comparison covers both passes: the corner must equal the ticked picture when the
        // button is on and must differ from it when off.
        EXPECT_EQ (krmtest::sameImage (image, ticked, { 0, 0, 17, 17 }, { 0, 0 }), on);
        EXPECT_TRUE (krmtest::litColumns (image, { 17, 0, 8, 17 }).empty()) << "nothing between the box and the text";
        const auto text = krmtest::litColumns (image, { 25, 0, 95, 17 });
        ASSERT_FALSE (text.empty());
        // The text area begins at 25, and the two spare pixels allow for the blank edge a glyph
        // may have on its left.
        EXPECT_LE (text.first, 27);
    }
}

TEST_F (LookFixture, AComboBoxArrowSitsAtX5WithTheArrowAtTheLeftAndAtTheButtonOtherwise)
{
    juce::ComboBox box;
    box.setSize (100, 20);
    struct Case
    {
        int buttonX, first, last;
    };
    // With the button at 0 the arrow is inset to columns 5 to 13, and with the button at 60 it
    // starts at the button's own x and ends by 68. Both spans are nine columns wide.
    for (const auto& c : { Case { 0, 5, 13 }, Case { 60, 60, 68 } })
    {
        const auto image = paintImage (100, 20, [&] (juce::Graphics& g) { main.drawComboBox (g, 100, 20, false, c.buttonX, 0, 20, 20, box); });
        const auto span = krmtest::litColumns (image, {}, 60);
        EXPECT_GE (span.first, c.first) << c.buttonX;
        EXPECT_LE (span.last, c.last) << c.buttonX;
        const auto rows = krmtest::litRows (image, {}, 60);
        EXPECT_GE (rows.first, 7);
        EXPECT_LE (rows.last, 13);
    }

    juce::Label label;
    main.positionComboBoxText (box, label);
    // The arrow at the left takes 20 of the 100 pixels, so the text gets the other 80, with one
    // pixel free above and below.
    EXPECT_EQ (label.getBounds(), juce::Rectangle<int> (20, 1, 80, 18));
    KRMLookAndFeel::setArrowOnRight (box);
    // The label has to be positioned again, because the setting is made on the box and the label
    // keeps its old bounds until this call. The text now starts at 0 and leaves 10 pixels at the
    // right.
    main.positionComboBoxText (box, label);
    EXPECT_EQ (label.getBounds(), juce::Rectangle<int> (0, 1, 90, 18));
}

TEST_F (LookFixture, MenuItemsShowDisabledItemsFaintAndAnImageInPlaceOfTheTick)
{
    const juce::Rectangle<int> area (0, 0, 160, 20);
    auto item = [&] (bool active, bool ticked, const juce::Drawable* icon) {
        return paintImage (160, 20, [&] (juce::Graphics& g) {
            main.drawPopupMenuItem (g, area, false, active, false, ticked, false, "Item", {}, icon, nullptr);
        });
    };
    const int enabled = krmtest::maxAlpha (item (true, false, nullptr));
    const int disabled = krmtest::maxAlpha (item (false, false, nullptr));
    ASSERT_GT (enabled, 200);
    // Full strength of 255 would give 76.5 for a disabled item, so about 69 to 84 passes. The
    // assertion before it makes sure there is a strong text to take the ratio from.
    EXPECT_NEAR (disabled, enabled * 0.3, 8);

    // The left border is 25 pixels for a 20-pixel row: the tick or the image goes there.
    const juce::Rectangle<int> border (0, 0, 24, 20);
    juce::Image red (juce::Image::ARGB, 8, 8, true);
    red.clear (red.getBounds(), juce::Colours::red);
    juce::DrawableImage picture (red);
    const auto tickedOnly = item (true, true, nullptr);
    const auto tickedWithImage = item (true, true, &picture);
    EXPECT_FALSE (krmtest::litColumns (tickedOnly, border).empty()) << "the tick";
    int redPixels = 0, blackPixels = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 24; ++x)
        {
            const auto p = tickedWithImage.getPixelAt (x, y);
            redPixels += p.getRed() > 200 && p.getAlpha() > 200 ? 1 : 0;
            blackPixels += p.getRed() < 60 && p.getAlpha() > 100 ? 1 : 0;
        }
    // The picture has 8 * 8 = 64 pixels. Centring on a half pixel blends its edges, so the count
    // may drift to either side, while a picture stretched to the row's height would go far past
    // 72.
    EXPECT_GE (redPixels, 48) << "the image (centred on a half pixel), never enlarged";
    EXPECT_LE (redPixels, 72);
    EXPECT_EQ (blackPixels, 0) << "and no tick";
}

TEST_F (LookFixture, PropertyRowsOfThirtyAndOtherHeightsGetTheirOwnBackgroundsAndOneEditorPlace)
{
    juce::Value value;
    juce::TextPropertyComponent tall (value, "Tall", 10, false), shortRow (value, "Short", 10, false);
    tall.setSize (715, 30);
    shortRow.setSize (715, 25);
    const auto tallImage = paintImage (715, 30, [&] (juce::Graphics& g) { main.drawPropertyComponentBackground (g, 715, 30, tall); });
    const auto shortImage = paintImage (715, 30, [&] (juce::Graphics& g) { main.drawPropertyComponentBackground (g, 715, 25, shortRow); });
    EXPECT_TRUE (krmtest::sameImage (tallImage, artImage (art::kPropertyRow30), { 0, 0, 715, 25 }, { 0, 0 }));
    EXPECT_TRUE (krmtest::sameImage (shortImage, artImage (art::kPropertyRow), { 0, 0, 715, 25 }, { 0, 0 }));
    // Without this check the two comparisons above could both pass with one picture used for both
    // heights.
    EXPECT_FALSE (krmtest::sameImage (tallImage, shortImage, { 0, 0, 715, 25 }, { 0, 0 }));
    // The editor's place ignores the row's height: 4 + 17 + 4 fills a 25-pixel row, and a 30-pixel
    // row keeps the same rectangle at its top.
    for (auto* row : { &tall, &shortRow })
        EXPECT_EQ (main.getPropertyComponentContentPosition (*row), juce::Rectangle<int> (256, 4, 456, 17));
}

TEST_F (LookFixture, TheFontsComeFromTheEmbeddedPackages)
{
    EXPECT_EQ (main.getFont().getHeight(), 11.0f);
    EXPECT_EQ (main.mDisplayFont.getHeight(), 17.0f);
    // Compares typeface objects, so two sizes of one face would fail here.
    EXPECT_NE (main.getFont().getTypefacePtr(), main.mDisplayFont.getTypefacePtr());
    // The text font is not the machine's: it draws from its own outlines.
    EXPECT_NE (main.getFont().getTypefaceName(), juce::Font::getDefaultSansSerifFontName());
    EXPECT_EQ (main.getFontHeight(), 11);
}

TEST_F (LookFixture, AMixerFaderAtTheTopShowsTheLowerHalfOfItsThumb)
{
    juce::Slider fader (juce::Slider::LinearVertical, juce::Slider::NoTextBox);
    fader.setSize (19, 200);
    auto& mixer = *KRMMixerLookAndFeel::getInstance();
    const auto image = paintImage (19, 200, [&] (juce::Graphics& g) {
        // A slider position of 0 puts the middle of the thumb on the image's top edge.
        mixer.drawLinearSliderThumb (g, 0, 0, 19, 200, 0.0f, 0.0f, 0.0f, juce::Slider::LinearVertical, fader);
    });
    const auto thumb = artImage (art::kFaderThumb);
    // The offsets below are half of this height: the first 19 rows of the 38 are cut off above the
    // image, so image row 0 shows thumb row 19.
    ASSERT_EQ (thumb.getHeight(), 38);
    EXPECT_TRUE (krmtest::sameImage (image, thumb, { 0, 0, 19, 19 }, { 0, 19 }));
    // The remaining 181 rows, 19 to 199, must be empty, which shows that the thumb call draws no
    // track.
    EXPECT_TRUE (krmtest::litRows (image, { 0, 19, 19, 181 }, 0).empty());
}
