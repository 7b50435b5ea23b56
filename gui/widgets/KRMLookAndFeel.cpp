/*
 * Draws the standard JUCE controls in the plug-in's skin. The constructor sets up the colours,
 * pictures and fonts once, and the drawing methods, called by JUCE as components paint or lay
 * themselves out, mostly pick a picture or colour from that shared state. Pictures are largely
 * drawn at their own size, so several methods ignore the size they are given. The layout methods
 * matter to the drawing ones: property labels, for instance, are fitted to the left of the fixed
 * content rectangle.
 */
#include "gui/widgets/KRMLookAndFeel.h"

#include "gui/widgets/KRMArtImage.h"
#include "gui/widgets/KRMDialogLookAndFeel.h"
#include "gui/widgets/KRMFontPackage.h"
#include "tables/KRMPalette.h"

namespace VELTRUM
{
namespace
{
const juce::Identifier kArrowOnRightProperty ("KRMArrowOnRight");
const juce::Colour kTextSelectionOrange (255, 153, 0);

// Texts of toggle buttons and menu items sit this far above the centre of
// their box, so that they line up with the skin's printed captions.
constexpr int kTextLift = 3;
constexpr int kPropertyRowHeightTall = 30;
} // namespace

KRMLookAndFeel::KRMLookAndFeel()
{
    // These members must be set before the colour table below, which copies them. Changing one
    // later does not alter the colours already registered.
    mFirstColour = kDarkColour;
    mSecondColour = kLightColour;
    mAccentColour = juce::Colour ((juce::uint8) 122, (juce::uint8) 172, (juce::uint8) 222);
    mGreyColour = juce::Colour (0xFFAFB2B0);

    const std::pair<int, juce::Colour> colours[] = {
        { juce::Label::textColourId, kLabelTextColour },
        { juce::ComboBox::buttonColourId, kAccentBlueColour },
        { juce::ComboBox::backgroundColourId, juce::Colours::black },
        { juce::ComboBox::outlineColourId, juce::Colours::white },
        { juce::ComboBox::textColourId, kAccentBlueColour },
        { juce::GroupComponent::outlineColourId, mSecondColour },
        { juce::GroupComponent::textColourId, mSecondColour },
        { juce::TextEditor::backgroundColourId, mFirstColour },
        { juce::TextEditor::highlightedTextColourId, mSecondColour },
        { juce::TextEditor::textColourId, mAccentColour },
        { juce::TextEditor::highlightColourId, kTextSelectionOrange.withAlpha (0.4f) },
        { juce::CaretComponent::caretColourId, kTextSelectionOrange.withAlpha (0.6f) },
        { juce::TextEditor::outlineColourId, juce::Colour (0x00000000) },
        { juce::PopupMenu::headerTextColourId, juce::Colours::black },
        { juce::PopupMenu::backgroundColourId, juce::Colour (0x00FFFFFF) },
        { juce::PopupMenu::textColourId, juce::Colours::black },
        { juce::PopupMenu::highlightedTextColourId, mAccentColour },
        { juce::PopupMenu::highlightedBackgroundColourId, juce::Colours::black.withAlpha (0.5f) },
        { juce::Slider::backgroundColourId, juce::Colour (0x00000000) },
        { juce::Slider::thumbColourId, kAccentBlueColour },
        { juce::Slider::trackColourId, juce::Colour (0x00000000) },
        { juce::Slider::textBoxTextColourId, kOrangeColour },
        { juce::Slider::textBoxBackgroundColourId, juce::Colour (0x00000000) },
        { juce::Slider::textBoxOutlineColourId, juce::Colour (0x00000000) },
        { juce::TooltipWindow::backgroundColourId, mFirstColour },
        { juce::TooltipWindow::textColourId, mSecondColour },
        { juce::TooltipWindow::outlineColourId, mSecondColour },
        // value bubbles are drawn in the tooltip colours
        { juce::BubbleComponent::backgroundColourId, mFirstColour },
        { juce::BubbleComponent::outlineColourId, mSecondColour },
    };
    // Registered on the look, these are defaults: a component that sets its own colour for an id
    // still wins in findColour.
    for (const auto& [id, colour] : colours)
        setColour (id, colour);

    mBar.track = artImage (art::kScrollTrack);
    for (int look = 0; look < KRMSkinScrollbar::kLookCount; ++look)
    {
        // The scrollbar pictures are indexed by look number, so the catalogue's state order has to
        // match the order of the look constants.
        mBar.up[look] = artImage (art::kScrollUp, 0, look);
        mBar.down[look] = artImage (art::kScrollDown, 0, look);
        mBar.thumb[look] = artImage (art::kScrollThumb, 0, look);
    }
    mSectionHeader = artImage (art::kPropertyHeader);
    mPropertyRow = artImage (art::kPropertyRow);
    mPropertyRow30 = artImage (art::kPropertyRow30);
    for (int look = 0; look < kBoxLookCount; ++look)
    {
        mTreeBox[look] = artImage (art::kTreeBox, 0, look);
        mTickBox[look] = artImage (art::kTickBox, 0, look);
    }

    // The font packages are local to the constructor; the typeface members keep the faces taken
    // from them for later use.
    const KRMFontPackage packageA (art::kFontPackageA.data, (size_t) art::kFontPackageA.size);
    mTypefaceA = packageA.getTypeface (0);
    // A font made from a typeface alone has JUCE's default height, so the height is set
    // explicitly.
    mDisplayFont = juce::Font (mTypefaceA).withHeight (17.0f);
    const KRMFontPackage packageB (art::kFontPackageB.data, (size_t) art::kFontPackageB.size);
    mTypefaceB = packageB.getTypeface (1);
    mTextFont = juce::Font (mTypefaceB).withHeight (11.0f);

    mListLookAndFeel1 = std::make_unique<ListBoxLookAndFeel> (1);
    mListLookAndFeel0 = std::make_unique<ListBoxLookAndFeel> (0);
}

KRMLookAndFeel::~KRMLookAndFeel() = default;

//==============================================================================
void KRMLookAndFeel::drawRoundedOutline (juce::Graphics& g, int x, int y, int width, int height, float thickness)
{
    // The stroke is centred on its path, so the path is drawn one pixel inside the box to keep a
    // thin outline from being clipped. A box of 100 by 20 gets a path of 98 by 18, starting at 1,
    // 1.
    g.drawRoundedRectangle ((float) (x + 1), (float) (y + 1), (float) (width - 2), (float) (height - 2), 4.0f, thickness);
}

void KRMLookAndFeel::drawListBoxOutline (juce::Graphics& g, int x, int y, int width, int height)
{
    g.setColour (mAccentColour);
    drawRoundedOutline (g, x, y, width, height, 1.0f);
}

void KRMLookAndFeel::drawListBoxRow (const juce::String& text, int, juce::Graphics& g, int width, int height,
                                     bool selected, bool styled, bool italic)
{
    // Only styled rows show selection and italics; plain rows are grey text without a fill,
    // whatever the flags say.
    if (styled)
    {
        g.setColour (selected ? mAccentColour : mFirstColour);
        g.fillRoundedRectangle (1.0f, 1.0f, (float) (width - 2), (float) (height - 2), 4.0f);
        // The text takes the colour the fill did not, so a selected row is the inverse of an
        // unselected one.
        g.setColour (selected ? mFirstColour : mAccentColour);
        g.setFont (textFont ((float) getFontHeight()).withStyle (italic ? juce::Font::italic : juce::Font::plain));
    }
    else
    {
        g.setColour (juce::Colour (0xFF808080));
        g.setFont (textFont ((float) getFontHeight()));
    }
    g.drawText (text, 5, 0, width, height, juce::Justification::centredLeft, true);
}

void KRMLookAndFeel::drawPropertySectionOverlay (juce::Graphics& g, int width, int height, int flag)
{
    if (flag != 0)
        return;
    g.setColour (kPaleBlueColour);
    // Three pixels above the bottom edge: in a section 25 high the line is at y 22.
    g.drawHorizontalLine (height - 3, 0.0f, (float) width);
}

void KRMLookAndFeel::setArrowOnRight (juce::ComboBox& box, bool onRight)
{
    // Stored on the box itself, because one look serves many boxes. Storing it does not lay the
    // box out again, so set it before the box positions its label.
    box.getProperties().set (kArrowOnRightProperty, onRight);
}

bool KRMLookAndFeel::hasArrowOnRight (const juce::ComboBox& box)
{
    return (bool) box.getProperties().getWithDefault (kArrowOnRightProperty, false);
}

//==============================================================================
void KRMLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool mouseOver, bool down)
{
    const int h = button.getHeight();
    drawTickBox (g, button, 0.0f, 0.0f, (float) h, (float) h, button.getToggleState(), button.isEnabled(), mouseOver, down);
    g.setColour (kOrangeColour);
    g.setFont (textFont (15.0f));
    // Has to come after setColour, which would replace the reduced opacity.
    if (! button.isEnabled())
        g.setOpacity (0.5f);
    // The text starts 8 pixels after the square box and stops 2 short of the right edge: a button
    // of 100 by 20 gets text from x 28 to 98. It may be squeezed to 70% of its width before it is
    // cut short.
    g.drawFittedText (button.getButtonText(), h + 8, -kTextLift, button.getWidth() - h - 10, h,
                      juce::Justification::centredLeft, 1, 0.7f);
}

void KRMLookAndFeel::drawTickBox (juce::Graphics& g, juce::Component&, float x, float y, float, float, bool ticked,
                                  bool, bool mouseOver, bool)
{
    // Ticked is tested first, so a ticked box does not change under the mouse. The enabled and
    // down flags have no effect on the picture.
    const auto look = ticked ? kBoxThird : mouseOver ? kBoxOver : kBoxFirst;
    g.drawImageAt (mTickBox[look], (int) x, (int) y);
}

void KRMLookAndFeel::drawScrollbarButton (juce::Graphics& g, juce::ScrollBar& bar, int width, int height, int direction,
                                          bool vertical, bool mouseOver, bool down)
{
    // When the skin reports that it did not draw the button, the JUCE drawing takes over.
    if (! mBar.drawButton (g, direction, mouseOver, down))
        LookAndFeel_V2::drawScrollbarButton (g, bar, width, height, direction, vertical, mouseOver, down);
}

void KRMLookAndFeel::drawScrollbar (juce::Graphics& g, juce::ScrollBar& bar, int, int, int, int height, bool,
                                    int thumbStart, int thumbSize, bool mouseOver, bool down)
{
    mBar.draw (g, bar, height, thumbStart, thumbSize, mouseOver, down);
}

// Keeps the thumb of a long list from becoming shorter than its normal picture.
int KRMLookAndFeel::getMinimumScrollbarThumbSize (juce::ScrollBar&) { return mBar.thumb[KRMSkinScrollbar::kNormal].getHeight(); }

int KRMLookAndFeel::getDefaultScrollbarWidth() { return 18; }

int KRMLookAndFeel::getScrollbarButtonSize (juce::ScrollBar&) { return mBar.buttonSize(); }

void KRMLookAndFeel::drawTreeviewPlusMinusBox (juce::Graphics& g, const juce::Rectangle<float>& area, juce::Colour,
                                               bool isOpen, bool mouseOver)
{
    // The order differs from the tick box: here a closed box ignores the mouse, and only an open
    // one has a hover picture.
    const auto look = ! isOpen ? kBoxFirst : mouseOver ? kBoxOver : kBoxThird;
    const auto& image = mTreeBox[look];
    // Unlike the tick box, this picture is stretched to the area, so its size follows the caller's
    // rectangle.
    g.drawImage (image, area, juce::RectanglePlacement::stretchToFit);
}

void KRMLookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor&)
{
    g.setColour (mSecondColour);
    drawRoundedOutline (g, 0, 0, width, height, 1.0f);
}

juce::Button* KRMLookAndFeel::createFileBrowserGoUpButton()
{
    // File browsers under either look share the dialog look's go-up button.
    return KRMDialogLookAndFeel::createGoUpButton();
}

//==============================================================================
void KRMLookAndFeel::preparePopupMenuWindow (juce::Component& window)
{
    // Menus do not stay above the host's other windows.
    window.setAlwaysOnTop (false);
}

void KRMLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    // The menu's registered background colour is fully transparent, so the visible panel is this
    // translucent fill, and the corners outside its rounding stay clear.
    g.setColour (juce::Colours::white.withAlpha (0.75f));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 5.0f);
}

void KRMLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                        bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                        const juce::String& text, const juce::String& shortcutText,
                                        const juce::Drawable* icon, const juce::Colour* textColour)
{
    // Restores the origin, colour and font on every way out, including the early return for
    // separators.
    juce::Graphics::ScopedSaveState state (g);
    // From here on, coordinates count from the item's own top left corner.
    g.setOrigin (area.getPosition());
    const int width = area.getWidth(), height = area.getHeight();
    if (isSeparator)
    {
        // A faint dark line with a light one a pixel below it reads as an engraved groove.
        const float y = (float) height * 0.5f;
        g.setColour (juce::Colour (0x33000000));
        g.drawLine (5.5f, y, (float) width - 5.5f, y);
        g.setColour (juce::Colour (0x66FFFFFF));
        g.drawLine (5.5f, y + 1.0f, (float) width - 5.5f, y + 1.0f);
        return;
    }

    auto colour = textColour != nullptr ? *textColour : findColour (juce::PopupMenu::textColourId);
    if (isHighlighted)
    {
        g.setColour (findColour (juce::PopupMenu::highlightedBackgroundColourId));
        g.fillRoundedRectangle (1.0f, 1.0f, (float) (width - 2), (float) (height - 2), 3.0f);
        // Replaces even a colour given for the item, so highlighted text keeps its contrast with
        // the highlight.
        colour = findColour (juce::PopupMenu::highlightedTextColourId);
    }
    g.setColour (colour);
    // Fades the colour just set, which the tick, the text and the arrow below all use.
    if (! isActive)
        g.setOpacity (0.3f);

    auto font = getPopupMenuFont();
    // Keeps the text within low items: at a height of 13 the limit is 10, so the 13-pixel font
    // shrinks to 10, while at 20 the limit is about 15.4 and the font stays as it is.
    if (font.getHeight() > (float) height / 1.3f)
        font.setHeight ((float) height / 1.3f);
    g.setFont (font);
    // The icon and tick column grows with the item: a height of 20 gives 25 pixels. It is reserved
    // even when the item has neither, so that texts line up.
    const int leftBorder = height * 5 / 4;
    constexpr int kRightBorder = 4;

    // An icon takes the place of the tick, so an item that has both shows only the icon.
    if (icon != nullptr)
        icon->drawWithin (g, juce::Rectangle<float> (2.0f, 1.0f, (float) (leftBorder - 4), (float) (height - 2)),
                          juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, 1.0f);
    else if (isTicked)
    {
        const float a = font.getAscent();
        const auto tick = getTickShape (1.0f);
        // As tall as the font's ascent and centred in the item; the tick is scaled into it with
        // its proportions kept.
        const juce::Rectangle<float> box (2.0f, (float) height * 0.5f - a * 0.5f, (float) (leftBorder - 4), a);
        g.fillPath (tick, tick.getTransformToScaleToFit (box, true));
    }

    g.drawFittedText (text, leftBorder, -kTextLift, width - leftBorder - kRightBorder, height,
                      juce::Justification::centredLeft, 1, 0.7f);
    if (shortcutText.isNotEmpty())
    {
        // A copy is shrunk, as the main font's height is the base for the shortcut's 75%.
        auto small = font;
        small.setHeight (font.getHeight() * 0.75f);
        small.setHorizontalScale (0.95f);
        g.setFont (small);
        g.drawText (shortcutText, leftBorder, -kTextLift, width - leftBorder - 8, height, juce::Justification::centredRight,
                    true);
    }
    if (hasSubMenu)
    {
        const float x0 = (float) width - 0.6f * (float) height;
        // Measured from the full menu font and not from the possibly reduced one, so arrows have
        // the same size in low and high items.
        const float s = 0.6f * getPopupMenuFont().getAscent();
        juce::Path arrow;
        arrow.addTriangle (x0, (float) height * 0.5f - s * 0.5f, x0, (float) height * 0.5f + s * 0.5f, x0 + 0.6f * s,
                           (float) height * 0.5f);
        g.fillPath (arrow);
    }
}

juce::Font KRMLookAndFeel::getPopupMenuFont() { return textFont (13.0f); }

// No window style flags, so the menu does not ask the system for a drop shadow.
int KRMLookAndFeel::getMenuWindowFlags() { return 0; }

//==============================================================================
void KRMLookAndFeel::drawComboBox (juce::Graphics& g, int, int height, bool, int buttonX, int, int, int,
                                   juce::ComboBox& box)
{
    const float x = buttonX == 0 ? 5.0f : (float) buttonX;
    const float y = (float) height * 0.5f - 3.0f;
    juce::Path arrow;
    // Points down, 8 wide and 6 high, centred in the box: at a height of 20 it runs from y 7 to
    // 13.
    arrow.addTriangle (x, y, x + 4.0f, y + 6.0f, x + 8.0f, y);
    // Asked of the box and not of the look, so a single box can have its own arrow colour.
    auto colour = box.findColour (juce::ComboBox::buttonColourId);
    // The box's text label takes the mouse over most of its area.
    if (box.isMouseOver (true))
        colour = colour.brighter (0.5f);
    g.setColour (colour);
    g.fillPath (arrow);
}

void KRMLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // Ten pixels are kept free on the right for the 8-pixel arrow, or twenty on the left when the
    // property is not set.
    if (hasArrowOnRight (box))
        label.setBounds (0, 1, box.getWidth() - 10, box.getHeight() - 2);
    else
        label.setBounds (20, 1, box.getWidth() - 20, box.getHeight() - 2);
    // The font follows the box: a box 20 high gets 18-pixel text, as tall as its label.
    label.setFont (getComboBoxFont (box).withHeight ((float) (box.getHeight() - 2)));
    label.setJustificationType (juce::Justification::centredLeft);
}

//==============================================================================
void KRMLookAndFeel::drawPropertyPanelSectionHeader (juce::Graphics& g, const juce::String& name, bool isOpen,
                                                     int width, int height)
{
    drawTreeviewPlusMinusBox (g, { 4.0f, 4.0f, 17.0f, 17.0f }, {}, isOpen, false);
    g.drawImageAt (mSectionHeader, 0, 0);
    g.setColour (kPaleBlueColour);
    g.setFont (textFont (15.0f));
    // The text begins 6 pixels after the open/close box, which ends at x 21, and the negative y
    // raises its centre by 4 pixels.
    g.drawText (name, 27, -4, width - 31, height, juce::Justification::centredLeft, true);
}

void KRMLookAndFeel::drawPropertyComponentBackground (juce::Graphics& g, int, int height, juce::PropertyComponent&)
{
    // Only a height of exactly 30 selects the tall picture. Neither picture is scaled, so a row of
    // another height still gets the standard one at its own size.
    g.drawImageAt (height == kPropertyRowHeightTall ? mPropertyRow30 : mPropertyRow, 0, 0);
}

void KRMLookAndFeel::drawPropertyComponentLabel (juce::Graphics& g, int, int, juce::PropertyComponent& component)
{
    const auto content = getPropertyComponentContentPosition (component);
    g.setColour (kPaleBlueColour);
    if (! component.isEnabled())
        g.setOpacity (0.6f);
    // The label fills the space before the content: with content at x 256 it is 251 wide and ends
    // at 254, two pixels short of it. Long names may wrap to two lines.
    g.drawFittedText (component.getName(), 3, content.getY(), content.getX() - 5, content.getHeight(),
                      juce::Justification::centredLeft, 2, 0.7f);
}

juce::Rectangle<int> KRMLookAndFeel::getPropertyComponentContentPosition (juce::PropertyComponent&)
{
    // Fixed, whatever the component's size: the content spans x 256 to 712 and y 4 to 21, so a row
    // must be at least that wide and high to show all of it. The label above and rows that ask for
    // their content position both depend on it.
    return { 256, 4, 456, 17 };
}
} // namespace VELTRUM
