// The widget gallery: every widget of the toolkit in each of its states, laid
// out in rows and written as one picture (gui/widgets.png in the build
// folder) by GalleryTest. A test file adds a row with one line at namespace
// scope:
//
//   static const krmtest::GalleryRow knobs ("20 knobs", [] (krmtest::GalleryCells& row) {
//       row.add ("min", std::make_unique<SomeKnob> (&row.hub(), 12));
//   });
//
// Rows are drawn in the order of their titles, so a title that starts with a
// number places it. A cell is a caption and a widget the row owns; the widget
// keeps the size it gives itself unless the maker sets one. prepare runs after
// the widget sits in the gallery (to put it into a state that needs a parent).
#pragma once

#include "WidgetHub.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace krmtest
{
class GalleryCells
{
public:
    using Prepare = std::function<void (juce::Component&)>;
    struct Cell
    {
        juce::String caption;
        std::unique_ptr<juce::Component> widget;
        Prepare prepare;
    };

    explicit GalleryCells (WidgetHub& hub) : mHub (hub) {}

    WidgetHub& hub() noexcept { return mHub; }

    template <typename Widget>
    Widget& add (const juce::String& caption, std::unique_ptr<Widget> widget, Prepare prepare = {})
    {
        auto& w = *widget;
        mCells.push_back ({ caption, std::move (widget), std::move (prepare) });
        return w;
    }

    std::vector<Cell>& cells() noexcept { return mCells; }

private:
    WidgetHub& mHub;
    std::vector<Cell> mCells;
};

struct GalleryRow
{
    using Maker = std::function<void (GalleryCells&)>;

    GalleryRow (const char* rowTitle, Maker rowMaker) : title (rowTitle), make (std::move (rowMaker))
    {
        all().push_back (this);
    }

    const char* title;
    Maker make;

    static std::vector<const GalleryRow*>& all()
    {
        static std::vector<const GalleryRow*> rows;
        return rows;
    }
};
} // namespace krmtest
