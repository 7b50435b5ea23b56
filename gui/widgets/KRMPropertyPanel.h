// A panel of property rows in collapsible sections, with what the framework's
// property panel lacks: a section-title height, a side indent (rows at
// x = indent, width = panel width − 2 × indent) and per section whether a
// separator line is drawn 3 pixels above its bottom edge. A click on a
// section's header opens or closes it. The rows scroll in a viewport.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace VELTRUM
{
class KRMPropertyPanel : public juce::Component
{
public:
    KRMPropertyPanel (int titleHeight, int indent);
    ~KRMPropertyPanel() override;

    // The panel takes the rows. lastSection: no separator line.
    void addSection (const juce::String& title, const juce::Array<juce::PropertyComponent*>& rows, bool open,
                     bool lastSection);
    int getNumSections() const noexcept { return mSections.size(); }
    bool isSectionOpen (int section) const;
    void setSectionOpen (int section, bool open);
    // The height of every section as it stands (headers and open rows).
    int getTotalContentHeight() const;
    void refreshAll();
    void clear();

    void resized() override;

private:
    struct Section;
    void layOut();

    const int mTitleHeight, mIndent;
    juce::Viewport mViewport;
    juce::Component mHolder;
    juce::OwnedArray<Section> mSections;
};
} // namespace VELTRUM
