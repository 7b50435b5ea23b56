/*
 * Draws alerts, file choosers, menus, combo boxes and document windows in the dialog style, and
 * opens the alerts that use it. The constructor decodes the pictures and sets the colours that the
 * drawing methods read later. Scroll bars, tick boxes and menu items are passed on to the main
 * look when it exists. The window background and the title bar are painted by separate methods
 * that must agree on the width of the title tab. The two box functions at the end build a request
 * carrying this look and hand it to platform::dialogs::ask.
 */
#include "gui/widgets/KRMDialogLookAndFeel.h"

#include "gui/widgets/KRMArtImage.h"
#include "gui/widgets/KRMLookAndFeel.h"
#include "gui/widgets/VJSwitchButton.h"
#include "platform/KRMDialogs.h"
#include "tables/KRMPalette.h"

namespace VELTRUM
{
namespace
{
const juce::Colour kBoxFill (0xFF2D3C4B);
const juce::Colour kDarkGrey (0xFF555555);
const juce::Colour kLightGrey (0xFFD3D3D3);
constexpr int kButtonCap = 10;       // image columns kept at each end of a push button
constexpr int kButtonTile = 2;       // the middle column repeated between them
constexpr float kCloseButtonRoom = 20.0f;
constexpr int kHiddenFileNameX = 5008; // outside any window: an open dialog takes no typed name

KRMLookAndFeel* mainLook() { return KRMLookAndFeel::getInstance(); }

juce::Font textFont (float height)
{
    // Without a main look the framework's default typeface serves at the same height, so layouts
    // that measure text still work.
    if (auto* look = mainLook())
        return look->textFont (height);
    return juce::Font (height);
}

// A switch button of three pictures bound to no parameter: normal, over,
// and pressed (or, with thirdIsOn, the on state's normal picture).
juce::Button* pictureButton (int family, bool thirdIsOn)
{
    KRMSwitchImages images;
    images.slots[KRMSwitchImages::kNormal] = art::picture (family, 0, 0);
    images.slots[KRMSwitchImages::kOver] = art::picture (family, 0, 1);
    // The go-up button puts its third picture in the pressed slot, the window's close button in
    // the on slot.
    images.slots[thirdIsOn ? KRMSwitchImages::kNormalOn : KRMSwitchImages::kDown] = art::picture (family, 0, 2);
    // Ownership passes to the caller: the framework's windows and file browsers delete the buttons
    // a look creates for them.
    return new VJSwitchButton (nullptr, -1, images);
}
} // namespace

KRMDialogLookAndFeel::KRMDialogLookAndFeel()
{
    // The loop index is both the slot in mButton and the picture's variant, so kNormal, kOver and
    // kPressed must keep the order of the variants in the art.
    for (int look = 0; look < kLookCount; ++look)
        mButton[look] = artImage (art::kDialogButton, 0, look);
    mFolderIcon.setImage (artImage (art::kFolderIcon));
    mDocumentIcon.setImage (artImage (art::kDocumentIcon));

    const auto accent = juce::Colour ((juce::uint8) 122, (juce::uint8) 172, (juce::uint8) 222);
    // These are defaults: findColour asks the look after the component's own colours, so a
    // component that sets one of these ids itself keeps its own value.
    const std::pair<int, juce::Colour> colours[] = {
        { juce::Label::textColourId, kOrangeColour.withAlpha (0.7f) },
        { juce::ComboBox::textColourId, kPaleBlueColour },
        { juce::PopupMenu::backgroundColourId, juce::Colour (0x00FFFFFF) },
        { juce::PopupMenu::textColourId, juce::Colours::black },
        { juce::PopupMenu::highlightedTextColourId, accent },
        { juce::PopupMenu::highlightedBackgroundColourId, juce::Colours::black.withAlpha (0.5f) },
        { juce::ProgressBar::foregroundColourId, kOrangeColour },
        { juce::ListBox::backgroundColourId, kNavyColour },
        { juce::ListBox::outlineColourId, juce::Colour (0x00000000) },
        { juce::TextEditor::highlightColourId, kOrangeColour },
        { juce::DirectoryContentsDisplayComponent::highlightColourId, kOrangeColour.withAlpha (0.5f) },
        { juce::DirectoryContentsDisplayComponent::textColourId, kAccentBlueColour.withAlpha (0.7f) },
        { juce::FileChooserDialogBox::titleTextColourId, kPaleBlueColour },
        { juce::TextButton::textColourOffId, kPaleBlueColour.withAlpha (0.85f) },
        // the alert's message is laid out in this colour and drawn in black
        { juce::AlertWindow::textColourId, juce::Colours::black },
    };
    for (const auto& [id, colour] : colours)
        setColour (id, colour);
}

juce::Button* KRMDialogLookAndFeel::createGoUpButton() { return pictureButton (art::kGoUpButton, false); }

//==============================================================================
void KRMDialogLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                                 bool mouseOver, bool down)
{
    // Pressed wins over hover, since a button held down normally has the mouse over it as well.
    const auto& image = mButton[down ? kPressed : mouseOver ? kOver : kNormal];
    // The button takes the picture's height, so the picture is never stretched vertically. This
    // happens during painting, and the test stops it from resizing again once the heights agree; w
    // and h are read afterwards for that reason.
    if (button.getHeight() != image.getHeight())
        button.setSize (button.getWidth(), image.getHeight());
    const int w = button.getWidth(), h = button.getHeight();
    g.setColour (kDarkGrey);
    // The black shape lies one pixel inside the grey one, which leaves a thin grey rim under the
    // picture.
    g.fillRoundedRectangle (4.0f, 4.0f, (float) (w - 8), (float) (h - 8), 2.0f);
    g.setColour (juce::Colours::black);
    g.fillRoundedRectangle (5.0f, 5.0f, (float) (w - 10), (float) (h - 10), 2.0f);

    const int imageW = image.getWidth(), imageH = image.getHeight();
    // The picture is drawn in three parts, so a wide button keeps its end shapes undistorted: left
    // cap, repeated middle, right cap.
    g.drawImage (image, 0, 0, kButtonCap, h, 0, 0, kButtonCap, imageH);
    // At width 80 the tiles start at 10, 12 and so on to 68, and the right cap at 70. At width 81
    // the last tile covers columns 70 and 71 while the cap starts at 71, so the cap has to be
    // drawn after the tiles.
    for (int x = kButtonCap; x < w - kButtonCap; x += kButtonTile)
        g.drawImage (image, x, 0, kButtonTile, h, kButtonCap, 0, kButtonTile, imageH);
    g.drawImage (image, w - kButtonCap, 0, kButtonCap, h, imageW - kButtonCap, 0, kButtonCap, imageH);
}

juce::Font KRMDialogLookAndFeel::getTextButtonFont (juce::TextButton&, int) { return textFont (15.0f); }

void KRMDialogLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    // The off colour serves in each state, so toggling or disabling the button does not change its
    // text.
    g.setColour (button.findColour (juce::TextButton::textColourOffId));
    g.setFont (getTextButtonFont (button, button.getHeight()));
    // Taking 5 pixels off the height centres the text 2.5 pixels above the button's middle. A long
    // text is squeezed to 0.7 of its width before it is shortened.
    g.drawFittedText (button.getButtonText(), 0, 0, button.getWidth(), button.getHeight() - 5,
                      juce::Justification::centred, 1, 0.7f);
}

void KRMDialogLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool mouseOver, bool down)
{
    // The fill goes down first because the main look draws the tick over it; without a main look
    // the bare square is what shows.
    g.setColour (kBoxFill);
    g.fillRect (0, 0, 17, 17);
    if (auto* look = mainLook())
        look->drawToggleButton (g, button, mouseOver, down);
}

void KRMDialogLookAndFeel::drawTickBox (juce::Graphics& g, juce::Component& c, float x, float y, float w, float h,
                                        bool ticked, bool enabled, bool mouseOver, bool down)
{
    g.setColour (kBoxFill);
    g.fillRect (x, y, w, h);
    if (auto* look = mainLook())
        look->drawTickBox (g, c, x, y, w, h, ticked, enabled, mouseOver, down);
}

//==============================================================================
void KRMDialogLookAndFeel::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert,
                                         const juce::Rectangle<int>& textArea, juce::TextLayout& layout)
{
    // The body takes a plain size instead of the window, so it can be painted without an
    // AlertWindow.
    drawAlertBody (g, alert.getWidth(), alert.getHeight(), textArea, layout);
}

void KRMDialogLookAndFeel::drawAlertBody (juce::Graphics& g, int w, int h, const juce::Rectangle<int>& textArea,
                                          const juce::TextLayout& layout)
{
    // From the outside in: a one-pixel dark frame, a pale sheet, then a rounded gradient panel
    // inset by 5 pixels. All three are translucent and blend, so their order decides the final
    // tint.
    g.setColour (juce::Colours::black.withAlpha (0.65f));
    g.drawRect (0, 0, w, h, 1);
    g.setColour (juce::Colours::white.withAlpha (0.75f));
    g.fillRect (1, 1, w - 2, h - 2);
    g.setGradientFill (juce::ColourGradient (juce::Colour ((juce::uint8) 143, (juce::uint8) 145, (juce::uint8) 146, 0.75f),
                                             0.0f, 0.0f,
                                             juce::Colour ((juce::uint8) 0, (juce::uint8) 73, (juce::uint8) 129, 0.65f),
                                             (float) w, (float) h, false));
    g.fillRoundedRectangle (5.0f, 5.0f, (float) (w - 10), (float) (h - 10), 5.0f);
    // No icon, whatever the alert's kind.
    const int layoutW = (int) layout.getWidth();
    g.setColour (juce::Colours::black);
    // The text is centred on the whole window, and textArea gives just its top: in a window 300
    // wide, a layout of 201 starts at 150 - 100 = 50. The extra pixel of height makes up for the
    // fraction the cast cuts off.
    layout.draw (g, juce::Rectangle<int> (w / 2 - layoutW / 2, textArea.getY(), layoutW, (int) layout.getHeight() + 1)
                        .toFloat());
}

// The fills of drawAlertBody are translucent, which needs a window that can blend with what lies
// behind it.
int KRMDialogLookAndFeel::getAlertBoxWindowFlags() { return juce::ComponentPeer::windowIsSemiTransparent; }

// Equal to the picture's height, so an alert lays its buttons out at the size drawButtonBackground
// would otherwise force on them while painting.
int KRMDialogLookAndFeel::getAlertWindowButtonHeight() { return mButton[kNormal].getHeight(); }

juce::Font KRMDialogLookAndFeel::getAlertWindowFont() { return textFont (11.0f); }

juce::Font KRMDialogLookAndFeel::getAlertWindowMessageFont() { return getAlertWindowFont(); }

//==============================================================================
void KRMDialogLookAndFeel::drawScrollbarButton (juce::Graphics& g, juce::ScrollBar& bar, int width, int height,
                                                int direction, bool vertical, bool mouseOver, bool down)
{
    // Nothing is drawn without a main look, whereas the two size queries below must still return a
    // number and fall back to the framework's.
    if (auto* look = mainLook())
        look->drawScrollbarButton (g, bar, width, height, direction, vertical, mouseOver, down);
}

void KRMDialogLookAndFeel::drawScrollbar (juce::Graphics& g, juce::ScrollBar& bar, int x, int y, int width, int height,
                                          bool vertical, int thumbStart, int thumbSize, bool mouseOver, bool down)
{
    if (auto* look = mainLook())
        look->drawScrollbar (g, bar, x, y, width, height, vertical, thumbStart, thumbSize, mouseOver, down);
}

int KRMDialogLookAndFeel::getMinimumScrollbarThumbSize (juce::ScrollBar& bar)
{
    // The sizes come from the same look that draws the bar, so the thumb and buttons fit their
    // pictures; the two have to change together.
    auto* look = mainLook();
    return look != nullptr ? look->getMinimumScrollbarThumbSize (bar) : LookAndFeel_V2::getMinimumScrollbarThumbSize (bar);
}

int KRMDialogLookAndFeel::getScrollbarButtonSize (juce::ScrollBar& bar)
{
    auto* look = mainLook();
    return look != nullptr ? look->getScrollbarButtonSize (bar) : LookAndFeel_V2::getScrollbarButtonSize (bar);
}

//==============================================================================
const juce::Drawable* KRMDialogLookAndFeel::getDefaultFolderImage() { return &mFolderIcon; }

// The look keeps ownership of the icon; callers borrow the pointer and must not use it after the
// look is gone.
const juce::Drawable* KRMDialogLookAndFeel::getDefaultDocumentFileImage() { return &mDocumentIcon; }

juce::AttributedString KRMDialogLookAndFeel::createFileChooserHeaderText (const juce::String& title,
                                                                         const juce::String& instructions)
{
    juce::AttributedString text;
    text.setJustification (juce::Justification::centredLeft);
    const auto font = getAlertWindowFont().withHeight (15.0f);
    const auto colour = findColour (juce::FileChooserDialogBox::titleTextColourId);
    // Title and instructions share one font and colour, so the blank line is what sets them apart.
    text.append (title + "\n\n", font, colour);
    text.append (instructions, font, colour);
    return text;
}

void KRMDialogLookAndFeel::drawFileBrowserRow (juce::Graphics& g, int width, int height, const juce::File&,
                                               const juce::String& filename, juce::Image* icon,
                                               const juce::String& sizeText, const juce::String& timeText,
                                               bool isDirectory, bool selected, int,
                                               juce::DirectoryContentsDisplayComponent& list)
{
    // The list interface is not itself a component, but the colours are looked up on one. The
    // reference cast throws std::bad_cast for a list that is not a component; the framework's list
    // and tree views are.
    auto& owner = dynamic_cast<juce::Component&> (list);
    if (selected)
        g.fillAll (owner.findColour (juce::DirectoryContentsDisplayComponent::highlightColourId));
    g.setColour (owner.findColour (juce::DirectoryContentsDisplayComponent::textColourId));
    g.setFont ((float) height * 0.7f);

    // The icon ends at x = 30 and the name starts at 32. The placement shrinks a large icon to fit
    // but leaves a small one at its own size.
    const juce::Rectangle<float> iconArea (2.0f, 2.0f, 28.0f, (float) (height - 4));
    constexpr auto placement = juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize;
    if (icon != nullptr && icon->isValid())
        g.drawImage (*icon, iconArea, placement);
    else if (const auto* d = isDirectory ? getDefaultFolderImage() : getDefaultDocumentFileImage())
        d->drawWithin (g, iconArea, placement, 1.0f);

    // Narrow rows have no room for the size and time columns, and directories go without them at
    // any width, so the name gets the rest of the row.
    if (width <= 450 || isDirectory)
    {
        g.drawFittedText (filename, 32, 0, width - 32, height, juce::Justification::centredLeft, 1, 0.7f);
        return;
    }
    // At width 500, s is 350 and d is 400: the name runs from 32 to 350, the size is right-aligned
    // up to 392 and the time up to 492, which leaves 8 pixels after each of the last two.
    const int s = juce::roundToInt ((float) width * 0.7f);
    const int d = juce::roundToInt ((float) width * 0.8f);
    g.drawFittedText (filename, 32, 0, s - 32, height, juce::Justification::centredLeft, 1, 0.7f);
    g.setFont ((float) height * 0.5f);
    g.setColour (kDarkGrey);
    g.drawFittedText (sizeText, s, 0, d - s - 8, height, juce::Justification::centredRight, 1, 0.7f);
    g.drawFittedText (timeText, d, 0, width - d - 8, height, juce::Justification::centredRight, 1, 0.7f);
}

juce::Button* KRMDialogLookAndFeel::createFileBrowserGoUpButton() { return createGoUpButton(); }

void KRMDialogLookAndFeel::layoutFileBrowserComponent (juce::FileBrowserComponent& browser,
                                                       juce::DirectoryContentsDisplayComponent* list,
                                                       juce::FilePreviewComponent* preview, juce::ComboBox* pathBox,
                                                       juce::TextEditor* filenameBox, juce::Button* upButton)
{
    const int W = browser.getWidth(), H = browser.getHeight();
    const int upW = upButton != nullptr ? upButton->getWidth() : 0;
    // With W = 400 and a button 30 wide, the box spans 8 to 356 and the button 362 to 392. Without
    // a button upW is 0 and the box grows to the right.
    if (pathBox != nullptr)
        pathBox->setBounds (8, 6, W - upW - 22, 22);
    if (upButton != nullptr)
        upButton->setTopLeftPosition (W - upW - 8, 0);
    int listW = W - 16;
    if (preview != nullptr)
    {
        // The preview keeps 8 pixels to the right edge. The list then ends at 8 + W - 220 = W -
        // 212, 4 pixels before the preview starts.
        preview->setBounds (W - 208, 32, 200, H);
        listW = W - 220;
    }
    int listBottom = 32;
    if (auto* listComponent = dynamic_cast<juce::Component*> (list))
    {
        // At H = 300 the list runs from 32 to 270, so the name box sits at 274 and ends at 296, 4
        // pixels above the bottom. If there is no list component, listBottom stays at 32 and the
        // box moves up under the path row.
        listComponent->setBounds (8, 32, listW, H - 62);
        listBottom = listComponent->getBottom();
    }
    // An open dialog takes the file from the list only, so its name box sits
    // out of sight; a save dialog must let the user type the new name.
    if (filenameBox != nullptr)
        filenameBox->setBounds (browser.isSaveMode() ? 8 : kHiddenFileNameX, listBottom + 4, listW - 50, 22);
}

//==============================================================================
void KRMDialogLookAndFeel::preparePopupMenuWindow (juce::Component& window) { window.setAlwaysOnTop (false); }

void KRMDialogLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    if (auto* look = mainLook())
        look->drawPopupMenuBackground (g, width, height);
}

void KRMDialogLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                              bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                              const juce::String& text, const juce::String& shortcutText,
                                              const juce::Drawable* icon, const juce::Colour* textColour)
{
    if (auto* look = mainLook())
        look->drawPopupMenuItem (g, area, isSeparator, isActive, isHighlighted, isTicked, hasSubMenu, text, shortcutText,
                                 icon, textColour);
}

juce::Font KRMDialogLookAndFeel::getPopupMenuFont() { return textFont (13.0f); }

void KRMDialogLookAndFeel::drawComboBox (juce::Graphics& g, int, int, bool, int, int, int, int, juce::ComboBox& box)
{
    // The box's own size is used, not the size passed in, so the field fills the component
    // completely.
    const int w = box.getWidth(), h = box.getHeight();
    g.setColour (kNavyColour.withAlpha (0.75f));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) w, (float) h, 5.0f);
    // In a box of 100 by 22, x is 90 and y is 8: the arrow's top edge runs from 90 to 98 and its
    // tip is at (94, 14), 2 pixels short of the right edge.
    const float x = (float) (w - 10), y = (float) h * 0.5f - 3.0f;
    juce::Path arrow;
    arrow.addTriangle (x, y, x + 4.0f, y + 6.0f, x + 8.0f, y);
    g.setColour (mainLook() != nullptr ? mainLook()->getAccentColour() : kAccentBlueColour);
    g.fillPath (arrow);
}

void KRMDialogLookAndFeel::drawCornerResizer (juce::Graphics& g, int w, int h, bool, bool)
{
    // Three pairs of diagonals, 4 pixels apart, with the light line one pixel up and left of the
    // dark one to look engraved. At 16 by 16 the first dark line joins (12, 14) and (14, 12), the
    // third (4, 14) and (14, 4).
    for (int i = 0; i < 3; ++i)
    {
        g.setColour (kDarkGrey);
        g.drawLine ((float) (w - 4 - 4 * i), (float) (h - 2), (float) (w - 2), (float) (h - 4 - 4 * i));
        g.setColour (kLightGrey);
        g.drawLine ((float) (w - 5 - 4 * i), (float) (h - 2), (float) (w - 2), (float) (h - 5 - 4 * i));
    }
}

//==============================================================================
juce::Path KRMDialogLookAndFeel::windowBodyPath (float w, float h, float t)
{
    // Runs clockwise from the top left. The title tab is flat up to t + 10 and curves down to y =
    // 18 at t + 30, where the body's top edge starts; with t = 80 that is 90 and 110. The shape
    // assumes t + 30 is at most w - 10, otherwise the top edge would run backwards.
    juce::Path p;
    p.startNewSubPath (10.0f, 0.0f);
    p.lineTo (t + 10.0f, 0.0f);
    p.cubicTo (t + 20.0f, 0.0f, t + 20.0f, 18.0f, t + 30.0f, 18.0f);
    p.lineTo (w - 10.0f, 18.0f);
    p.cubicTo (w - 5.0f, 18.0f, w, 23.0f, w, 28.0f);
    p.lineTo (w, h - 10.0f);
    p.cubicTo (w, h - 5.0f, w, h, w - 10.0f, h);
    p.lineTo (10.0f, h);
    p.cubicTo (5.0f, h, 0.0f, h - 5.0f, 0.0f, h - 10.0f);
    p.lineTo (0.0f, 10.0f);
    p.cubicTo (0.0f, 5.0f, 5.0f, 0.0f, 10.0f, 0.0f);
    p.closeSubPath();
    return p;
}

// drawDocumentWindowTitleBar adds the same room for a close button and also uses a height of 15.
// Change the two together, or the name will no longer fit the tab drawn behind it.
float KRMDialogLookAndFeel::titleTabWidth (const juce::ResizableWindow& window)
{
    // A window that is not a DocumentWindow has no close button to ask for, so it gets a tab as
    // wide as its name.
    auto* document = dynamic_cast<const juce::DocumentWindow*> (&window);
    const bool hasClose = document != nullptr && document->getCloseButton() != nullptr;
    return textFont (15.0f).getStringWidthFloat (window.getName()) + (hasClose ? kCloseButtonRoom : 0.0f);
}

void KRMDialogLookAndFeel::fillResizableWindowBackground (juce::Graphics& g, int w, int h, const juce::BorderSize<int>&,
                                                          juce::ResizableWindow& window)
{
    g.setGradientFill (juce::ColourGradient (juce::Colour ((juce::uint8) 29, (juce::uint8) 54, (juce::uint8) 75), 0.0f, 0.0f,
                                             juce::Colour ((juce::uint8) 24, (juce::uint8) 38, (juce::uint8) 51), 0.0f,
                                             (float) h, false));
    // The strip to the right of the tab and the areas outside the rounded corners are left
    // unpainted.
    g.fillPath (windowBodyPath ((float) w, (float) h, titleTabWidth (window)));
}

// Draws nothing, because the window's edge is already given by the path that
// fillResizableWindowBackground fills.
void KRMDialogLookAndFeel::drawResizableWindowBorder (juce::Graphics&, int, int, const juce::BorderSize<int>&,
                                                      juce::ResizableWindow&)
{
}

void KRMDialogLookAndFeel::drawDocumentWindowTitleBar (juce::DocumentWindow& window, juce::Graphics& g, int, int,
                                                       int titleX, int titleW, const juce::Image* icon, bool)
{
    const auto font = getAlertWindowFont().withHeight (15.0f);
    const int room = window.getCloseButton() != nullptr ? (int) kCloseButtonRoom : 0;
    const int t = font.getStringWidth (window.getName()) + room;
    int iconW = 0, iconH = 0;
    if (icon != nullptr && icon->isValid())
    {
        iconH = (int) font.getHeight();
        // The icon is scaled to the font's height with its proportions kept, plus 4 pixels of gap:
        // 32 by 32 at height 15 gives iconH 15 and iconW 19.
        iconW = icon->getWidth() * iconH / icon->getHeight() + 4;
    }
    int textW = juce::jmin (iconW + t, titleW);
    int x = room + 5;
    // If the title would pass the right end of its area, it is moved left to end there: with
    // titleX 4, titleW 100, textW 90 and x 25, 104 is less than 115, so x becomes 14.
    if (titleX + titleW < textW + x)
        x = titleX + titleW - textW;
    if (iconW > 0)
    {
        // Dims the icon alone in an inactive window; the setColour below replaces this opacity, so
        // the name keeps its full colour.
        g.setOpacity (window.isActiveWindow() ? 1.0f : 0.6f);
        g.drawImageWithin (*icon, x, (15 - iconH) / 2, iconW, iconH, juce::RectanglePlacement::centred, false);
        x += iconW;
        textW -= iconW;
    }
    g.setColour (kPaleBlueColour);
    g.setFont (font);
    g.drawText (window.getName(), x, 2, textW, 15, juce::Justification::centredLeft, true);
}

juce::Button* KRMDialogLookAndFeel::createDocumentWindowButton (int type)
{
    // The minimise and maximise buttons keep the framework's drawing.
    if (type != juce::DocumentWindow::closeButton)
        return LookAndFeel_V2::createDocumentWindowButton (type);
    return pictureButton (art::kWindowCloseButton, true);
}

void KRMDialogLookAndFeel::positionDocumentWindowButtons (juce::DocumentWindow&, int x0, int y0, int titleW, int titleH,
                                                          juce::Button* minimise, juce::Button* maximise,
                                                          juce::Button* close, bool onLeft)
{
    // With titleH 26, b is 23. On the right, with x0 0 and titleW 300, the close button goes to
    // 272 and the next one to 244; on the left they go to 4 and 27.
    const int b = titleH - titleH / 8;
    int x = onLeft ? x0 + 4 : x0 + titleW - b - b / 4;
    if (close != nullptr)
    {
        // The close button is moved but not resized, so it keeps the size it was created with,
        // unlike the other two.
        close->setTopLeftPosition (x, 5);
        x += onLeft ? b : -(b + b / 4);
    }
    // The code below places the button called maximise next to the close button. Swapping on the
    // left puts minimise there instead; either pointer may be null, which the tests below allow
    // for.
    if (onLeft)
        std::swap (minimise, maximise);
    if (maximise != nullptr)
    {
        maximise->setBounds (x, y0, b, titleH);
        x += onLeft ? b : -b;
    }
    if (minimise != nullptr)
        minimise->setBounds (x, y0, b, titleH);
}

//==============================================================================
namespace
{
// Holds what both boxes have in common. The caller must add the buttons, and the order in which it
// does so gives them their index in the answer.
platform::dialogs::Request alertRequest (platform::dialogs::Kind kind, juce::MessageBoxIconType icon,
                                         const juce::String& title, const juce::String& message)
{
    platform::dialogs::Request request;
    request.kind = kind;
    request.icon = icon;
    request.title = title;
    request.text = message;
    request.buttonShortcuts = false;
    request.keepOnTop = false;
    request.lookAndFeel = KRMDialogLookAndFeel::getInstance();
    return request;
}
} // namespace

bool showOkCancelBox (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message,
                      const juce::String& okText, const juce::String& cancelText)
{
    auto request = alertRequest (platform::dialogs::Kind::question, icon, title, message);
    request.buttons.add (okText.isNotEmpty() ? okText : juce::String ("Ok"));
    request.buttons.add (cancelText.isNotEmpty() ? cancelText : juce::String ("Cancel"));
    // The confirming button was added first and has index 0, so any other answer counts as a
    // refusal.
    return platform::dialogs::ask (request).button == 0;
}

void showMessageBox (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message,
                     juce::Component*)
{
    auto request = alertRequest (platform::dialogs::Kind::message, icon, title, message);
    request.buttons.add ("Ok");
    // With a single button there is nothing to decide, so the answer is dropped.
    platform::dialogs::ask (request);
}
} // namespace VELTRUM
