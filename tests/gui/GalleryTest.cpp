// Lays out every gallery row, snapshots it without a display and writes the
// picture to gui/widgets.png in the build folder. The check that matters:
// every cell paints something of its own over the plate (a widget that draws
// nothing, or draws outside itself, shows as a blank cell).
#include "GalleryRows.h"
#include "support/GuiImageProbe.h"
#include "gui/widgets/KRMFontPackage.h"
#include "tables/KRMArtData.h"
#include "tables/KRMPalette.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace VELTRUM;

namespace
{
// Places the widgets of the registered rows on one component, draws titles and captions around
// them, and tests the snapshot cell by cell. The constructor does the whole layout and records
// where each widget sits; paint and the test only read those records. The plate colour links the
// two: paint fills the background with it, and the check looks for any pixel that differs.
constexpr int kTitleWidth = 170;
constexpr int kGap = 14;
constexpr int kCaptionHeight = 16;
constexpr int kMargin = 12;

juce::Font galleryFont (float height, bool bold)
{
    // Static, so the package is built on the first call and shared by later ones.
    static const KRMFontPackage package (art::kFontPackageB.data, (size_t) art::kFontPackageB.size);
    auto face = package.getTypeface (bold ? 2 : 1);
    return face != nullptr ? juce::Font (face).withHeight (height) : juce::Font (height);
}

class Gallery : public juce::Component
{
public:
    struct Placed
    {
        juce::String row, caption;
        juce::Rectangle<int> bounds;
    };

    explicit Gallery (krmtest::WidgetHub& hub)
    {
        auto rows = krmtest::GalleryRow::all();
        // Sorts a copy of the list, whose order depends on how static objects of different files
        // happen to be initialised. Titles compare as text, so "100" comes before "20".
        std::stable_sort (rows.begin(), rows.end(), [] (auto* a, auto* b) { return juce::String (a->title) < b->title; });

        int y = kMargin, width = 0;
        for (const auto* row : rows)
        {
            auto& cells = mRows.emplace_back (std::make_unique<krmtest::GalleryCells> (hub));
            row->make (*cells);
            int x = kTitleWidth, height = 0;
            for (auto& cell : cells->cells())
            {
                auto& w = *cell.widget;
                // Narrow widgets get a cell of 72 so that the caption has room. A widget 40 wide
                // is then moved right by (72 - 40) / 2 = 16.
                const int cellWidth = std::max (w.getWidth(), 72);
                w.setTopLeftPosition (x + (cellWidth - w.getWidth()) / 2, y);
                addAndMakeVisible (w);
                mPlaced.push_back ({ row->title, cell.caption, w.getBounds() });
                // The top stays 0 here because the row's height is known only after its last cell;
                // paint fills it in from mCaptionTops.
                mCaptions.push_back ({ cell.caption, { x - kGap / 2, 0, cellWidth + kGap, kCaptionHeight } });
                // The row's title is added after this loop, so the count of titles is still the
                // index of the current row.
                mCaptionRows.push_back (mTitles.size());
                x += cellWidth + kGap;
                height = std::max (height, w.getHeight());
            }
            mTitles.push_back ({ row->title, { kMargin, y, kTitleWidth - kMargin, std::max (height, 16) } });
            mCaptionTops.push_back (y + height + 2);
            width = std::max (width, x);
            // A row at y 12 with a height of 40 has its captions at 54, and the next row starts at
            // 12 + 40 + 16 + 14 = 82.
            y += height + kCaptionHeight + kGap;
        }
        setSize (width + kMargin, y + kMargin);
        // The bounds in mPlaced are already taken, so a prepare that moves or resizes its widget
        // would leave the check looking at the old place.
        for (auto& cells : mRows)
            for (auto& cell : cells->cells())
                if (cell.prepare)
                    cell.prepare (*cell.widget);
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (kDarkColour);
        g.setColour (kPaleBlueColour);
        g.setFont (galleryFont (12.0f, true));
        // Drops the title up to its first space: "20 knobs" is drawn as "knobs", and a title
        // without a space is drawn as nothing.
        for (const auto& [text, r] : mTitles)
            g.drawFittedText (juce::String (text).fromFirstOccurrenceOf (" ", false, false), r,
                              juce::Justification::centredLeft, 2);
        g.setColour (kLabelTextColour);
        g.setFont (galleryFont (10.0f, false));
        for (size_t i = 0; i < mCaptions.size(); ++i)
            g.drawFittedText (mCaptions[i].first, mCaptions[i].second.withY (mCaptionTops[mCaptionRows[i]]),
                              juce::Justification::centred, 1);
    }

    const std::vector<Placed>& placed() const noexcept { return mPlaced; }

private:
    // Owns the widgets; the gallery as their parent does not. As a member it is destroyed before
    // the Component base, so the widgets can still detach from their parent.
    std::vector<std::unique_ptr<krmtest::GalleryCells>> mRows;
    std::vector<Placed> mPlaced;
    std::vector<std::pair<juce::String, juce::Rectangle<int>>> mTitles, mCaptions;
    std::vector<size_t> mCaptionRows;
    std::vector<int> mCaptionTops;
};

// Whether a region of the snapshot differs from the plate anywhere.
bool paintsSomething (const juce::Image& image, juce::Rectangle<int> r)
{
    // Pixel reads here are not clipped, so r must lie inside the image. An empty r gives false,
    // which makes a widget without a size fail.
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    for (int y = r.getY(); y < r.getBottom(); ++y)
        for (int x = r.getX(); x < r.getRight(); ++x)
            if (pixels.getPixelColour (x, y) != kDarkColour)
                return true;
    return false;
}
} // namespace

TEST (WidgetGallery, EveryCellPaintsAndThePictureIsWritten)
{
    krmtest::WidgetHub hub;
    auto gallery = std::make_unique<Gallery> (hub);
    krmtest::WidgetHub::pump();
    // Without any cell the loop below would pass unchecked.
    ASSERT_FALSE (gallery->placed().empty());

    // At scale 1 a pixel of the snapshot has the same coordinates as the component, so the placed
    // bounds can be used as they are.
    const auto snapshot = gallery->createComponentSnapshot (gallery->getLocalBounds(), true, 1.0f);
    // EXPECT lets the loop go on, so each blank cell is reported and the picture is still written
    // for a look.
    for (const auto& cell : gallery->placed())
        EXPECT_TRUE (paintsSomething (snapshot, cell.bounds)) << cell.row << " / " << cell.caption;

    ASSERT_TRUE (krmtest::writeGuiPicture (snapshot, "widgets.png"));
}
