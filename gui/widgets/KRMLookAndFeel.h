// The editor's main look-and-feel: nearly every panel and widget sets it. It
// fixes the colour scheme through the framework's colour ids, draws scroll
// bars, tick boxes, tree boxes and property rows from small skin images, draws
// menus, combo boxes and text-editor outlines in the editor's style, and owns
// the two embedded typefaces and the library lists' two looks.
#pragma once

#include "gui/widgets/KRMProcessWideLook.h"
#include "gui/widgets/KRMSkinScrollbar.h"
#include "gui/widgets/ListBoxLookAndFeel.h"
#include "gui/widgets/VJLookAndFeel.h"

#include <memory>

namespace VELTRUM
{
class KRMLookAndFeel : public VJLookAndFeel, public KRMProcessWideLook<KRMLookAndFeel>
{
public:
    KRMLookAndFeel();
    ~KRMLookAndFeel() override;

    const juce::Colour& getAccentColour() const noexcept { return mAccentColour; }
    /** A copy of the text font (height 11); callers set their own height. */
    juce::Font getFont() const { return mTextFont; }
    int getFontHeight() override { return 11; }

    /** A rounded outline inset by one pixel, corner 4, in the current colour. */
    static void drawRoundedOutline (juce::Graphics&, int x, int y, int width, int height, float thickness);
    /** The library lists' outline in the accent colour. */
    void drawListBoxOutline (juce::Graphics&, int x, int y, int width, int height);
    /** One row of a library list; rowNumber is not used. */
    void drawListBoxRow (const juce::String& text, int rowNumber, juce::Graphics&, int width, int height, bool selected,
                         bool styled, bool italic);

    /** The line a preferences section paints over its rows: a section built
        with flag 0 gets it, any other flag nothing. */
    static void drawPropertySectionOverlay (juce::Graphics&, int width, int height, int flag);

    /** A combo box built with its arrow at the right of its text (the
        default is at the left). */
    static void setArrowOnRight (juce::ComboBox&, bool onRight = true);
    static bool hasArrowOnRight (const juce::ComboBox&);

    //==========================================================================
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool mouseOver, bool down) override;
    void drawTickBox (juce::Graphics&, juce::Component&, float x, float y, float w, float h, bool ticked, bool enabled,
                      bool mouseOver, bool down) override;
    void drawScrollbarButton (juce::Graphics&, juce::ScrollBar&, int width, int height, int direction, bool vertical,
                              bool mouseOver, bool down) override;
    void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height, bool vertical,
                        int thumbStart, int thumbSize, bool mouseOver, bool down) override;
    int getMinimumScrollbarThumbSize (juce::ScrollBar&) override;
    int getDefaultScrollbarWidth() override;
    int getScrollbarButtonSize (juce::ScrollBar&) override;
    void drawTreeviewPlusMinusBox (juce::Graphics&, const juce::Rectangle<float>& area, juce::Colour, bool isOpen,
                                   bool mouseOver) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    juce::Button* createFileBrowserGoUpButton() override;
    void preparePopupMenuWindow (juce::Component&) override;
    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;
    juce::Font getPopupMenuFont() override;
    int getMenuWindowFlags() override;
    void drawComboBox (juce::Graphics&, int width, int height, bool down, int buttonX, int buttonY, int buttonW,
                       int buttonH, juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;
    void drawPropertyPanelSectionHeader (juce::Graphics&, const juce::String& name, bool isOpen, int width,
                                         int height) override;
    void drawPropertyComponentBackground (juce::Graphics&, int width, int height, juce::PropertyComponent&) override;
    void drawPropertyComponentLabel (juce::Graphics&, int width, int height, juce::PropertyComponent&) override;
    juce::Rectangle<int> getPropertyComponentContentPosition (juce::PropertyComponent&) override;

    //==========================================================================
    // Read directly by the views that need them.
    juce::Colour mAccentColour;
    juce::Colour mGreyColour;
    juce::Font mDisplayFont;
    juce::Font mTextFont;
    std::unique_ptr<ListBoxLookAndFeel> mListLookAndFeel1;
    std::unique_ptr<ListBoxLookAndFeel> mListLookAndFeel0;

    /** The editor's text font at a given height, plain. */
    juce::Font textFont (float height) const { return mTextFont.withHeight (height); }

private:
    juce::Typeface::Ptr mTypefaceA, mTypefaceB;
    KRMSkinScrollbar mBar;
    juce::Image mSectionHeader, mPropertyRow, mPropertyRow30;
    enum BoxLook { kBoxFirst, kBoxOver, kBoxThird, kBoxLookCount }; // plus / unticked, over, open / ticked
    juce::Image mTreeBox[kBoxLookCount], mTickBox[kBoxLookCount];
};
} // namespace VELTRUM
