/*
 * Stacks sections of property rows in a scrolling holder. Adding, clearing, opening or closing a
 * section and resizing the panel all end in layOut, which sets each section's bounds from its
 * preferred height; the section's own resized then places its rows. A section reads the title
 * height and indent from the panel and calls back into it, so it must not outlive the panel.
 */
#include "gui/widgets/KRMPropertyPanel.h"

#include "tables/KRMPalette.h"

namespace VELTRUM
{
// One header with its rows. It owns the rows, so deleting the section deletes them, and callers
// must not keep or delete the pointers themselves.
struct KRMPropertyPanel::Section : juce::Component
{
    Section (KRMPropertyPanel& p, const juce::String& title, const juce::Array<juce::PropertyComponent*>& newRows,
             bool isOpen, bool last)
        : juce::Component (title), panel (p), open (isOpen), lastSection (last)
    {
        for (auto* row : newRows)
        {
            rows.add (row);
            addChildComponent (row);
            row->setVisible (open);
            row->refresh();
        }
    }

    // Closed sections count the header alone: with a title height of 20 and two rows of 27, this
    // gives 74 open and 20 closed.
    int preferredHeight() const
    {
        int h = panel.mTitleHeight;
        if (open)
            for (auto* row : rows)
                h += row->getPreferredHeight();
        return h;
    }

    void resized() override
    {
        int y = panel.mTitleHeight;
        // Hidden rows are placed too; in a closed section they lie below its bottom edge until it
        // opens.
        for (auto* row : rows)
        {
            row->setBounds (panel.mIndent, y, getWidth() - 2 * panel.mIndent, row->getPreferredHeight());
            y += row->getPreferredHeight();
        }
    }

    void paint (juce::Graphics& g) override
    {
        if (panel.mTitleHeight > 0)
            getLookAndFeel().drawPropertyPanelSectionHeader (g, getName(), open, getWidth(), panel.mTitleHeight);
        if (! lastSection)
        {
            g.setColour (kPaleBlueColour.withAlpha (0.3f));
            g.drawHorizontalLine (getHeight() - 3, 0.0f, (float) getWidth());
        }
    }

    void mouseUp (const juce::MouseEvent& e) override
    {
        // The position of the press decides, and a drag does not count as a click, so only a real
        // click that began on the header toggles.
        if (e.mouseWasClicked() && e.getMouseDownY() < panel.mTitleHeight)
            setOpen (! open);
    }

    void setOpen (bool isOpen)
    {
        if (open == isOpen)
            return;
        open = isOpen;
        for (auto* row : rows)
            row->setVisible (open);
        // The section's height has changed, so the sections below it and the holder must be laid
        // out again.
        panel.layOut();
    }

    KRMPropertyPanel& panel;
    juce::OwnedArray<juce::PropertyComponent> rows;
    bool open;
    const bool lastSection;
};

KRMPropertyPanel::KRMPropertyPanel (int titleHeight, int indent) : mTitleHeight (titleHeight), mIndent (indent)
{
    // False keeps the viewport from deleting the holder, which is a member of this panel.
    mViewport.setViewedComponent (&mHolder, false);
    mViewport.setScrollBarsShown (true, false);
    addAndMakeVisible (mViewport);
}

KRMPropertyPanel::~KRMPropertyPanel() { clear(); }

void KRMPropertyPanel::addSection (const juce::String& title, const juce::Array<juce::PropertyComponent*>& rows,
                                   bool open, bool lastSection)
{
    // mSections owns the section; the holder only displays it.
    mHolder.addAndMakeVisible (mSections.add (new Section (*this, title, rows, open, lastSection)));
    layOut();
}

bool KRMPropertyPanel::isSectionOpen (int section) const
{
    // A negative or too large index reads as closed, and setSectionOpen ignores it.
    return juce::isPositiveAndBelow (section, mSections.size()) && mSections[section]->open;
}

void KRMPropertyPanel::setSectionOpen (int section, bool open)
{
    if (juce::isPositiveAndBelow (section, mSections.size()))
        mSections[section]->setOpen (open);
}

int KRMPropertyPanel::getTotalContentHeight() const
{
    int h = 0;
    for (auto* s : mSections)
        h += s->preferredHeight();
    return h;
}

void KRMPropertyPanel::refreshAll()
{
    // Rows of closed sections are refreshed as well, so they are current when shown.
    for (auto* s : mSections)
        for (auto* row : s->rows)
            row->refresh();
}

void KRMPropertyPanel::clear()
{
    mSections.clear();
    layOut();
}

void KRMPropertyPanel::resized()
{
    mViewport.setBounds (getLocalBounds());
    layOut();
}

void KRMPropertyPanel::layOut()
{
    const int width = mViewport.getMaximumVisibleWidth();
    int y = 0;
    for (auto* s : mSections)
    {
        s->setBounds (0, y, width, s->preferredHeight());
        y += s->getHeight();
    }
    // The holder's height is the sum of all sections, which gives the viewport its scroll range.
    mHolder.setSize (width, y);
}
} // namespace VELTRUM
