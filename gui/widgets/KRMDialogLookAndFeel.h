// The look of every dialog-like window: alerts, file choosers, progress and
// document windows get a dark blue body shaped like a folder with a title
// tab, skinned push buttons and the editor's text font. Scroll bars and menus
// inside them are drawn by the main look, which lives as long as this one.
//
// showOkCancelBox and showMessageBox are the program's only yes/no question
// and notice; both go through the platform's dialog seam, so a test answers
// them and a headless host gets their safe default.
#pragma once

#include "gui/widgets/KRMProcessWideLook.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace VELTRUM
{
class KRMDialogLookAndFeel : public juce::LookAndFeel_V2, public KRMProcessWideLook<KRMDialogLookAndFeel>
{
public:
    KRMDialogLookAndFeel();

    /** The go-up button of file browsers (either look creates it here). */
    static juce::Button* createGoUpButton();
    /** The body of a document window: a rounded panel whose top edge runs at
        y 18 except for a title tab of the given width at the top left. */
    static juce::Path windowBodyPath (float width, float height, float titleWidth);
    /** An alert's body and its message (no icon, whatever the alert's kind). */
    static void drawAlertBody (juce::Graphics&, int width, int height, const juce::Rectangle<int>& textArea,
                               const juce::TextLayout&);
    /** The name's width in the title font, plus the close button's room. */
    static float titleTabWidth (const juce::ResizableWindow&);

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour&, bool mouseOver, bool down) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool mouseOver, bool down) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool mouseOver, bool down) override;
    void drawTickBox (juce::Graphics&, juce::Component&, float x, float y, float w, float h, bool ticked, bool enabled,
                      bool mouseOver, bool down) override;

    void drawAlertBox (juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea,
                       juce::TextLayout&) override;
    int getAlertBoxWindowFlags() override;
    int getAlertWindowButtonHeight() override;
    juce::Font getAlertWindowFont() override;
    juce::Font getAlertWindowMessageFont() override;

    void drawScrollbarButton (juce::Graphics&, juce::ScrollBar&, int width, int height, int direction, bool vertical,
                              bool mouseOver, bool down) override;
    void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height, bool vertical,
                        int thumbStart, int thumbSize, bool mouseOver, bool down) override;
    int getMinimumScrollbarThumbSize (juce::ScrollBar&) override;
    int getScrollbarButtonSize (juce::ScrollBar&) override;

    const juce::Drawable* getDefaultFolderImage() override;
    const juce::Drawable* getDefaultDocumentFileImage() override;
    juce::AttributedString createFileChooserHeaderText (const juce::String& title,
                                                        const juce::String& instructions) override;
    void drawFileBrowserRow (juce::Graphics&, int width, int height, const juce::File&, const juce::String& filename,
                             juce::Image* icon, const juce::String& sizeText, const juce::String& timeText,
                             bool isDirectory, bool selected, int index,
                             juce::DirectoryContentsDisplayComponent&) override;
    juce::Button* createFileBrowserGoUpButton() override;
    void layoutFileBrowserComponent (juce::FileBrowserComponent&, juce::DirectoryContentsDisplayComponent*,
                                     juce::FilePreviewComponent*, juce::ComboBox* pathBox,
                                     juce::TextEditor* filenameBox, juce::Button* upButton) override;

    void preparePopupMenuWindow (juce::Component&) override;
    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;
    juce::Font getPopupMenuFont() override;

    void drawComboBox (juce::Graphics&, int width, int height, bool down, int buttonX, int buttonY, int buttonW,
                       int buttonH, juce::ComboBox&) override;
    void drawCornerResizer (juce::Graphics&, int w, int h, bool mouseOver, bool dragging) override;
    void fillResizableWindowBackground (juce::Graphics&, int w, int h, const juce::BorderSize<int>&,
                                        juce::ResizableWindow&) override;
    void drawResizableWindowBorder (juce::Graphics&, int w, int h, const juce::BorderSize<int>&,
                                    juce::ResizableWindow&) override;
    void drawDocumentWindowTitleBar (juce::DocumentWindow&, juce::Graphics&, int w, int h, int titleX, int titleW,
                                     const juce::Image* icon, bool textOnLeft) override;
    juce::Button* createDocumentWindowButton (int type) override;
    void positionDocumentWindowButtons (juce::DocumentWindow&, int x0, int y0, int titleW, int titleH,
                                        juce::Button* minimise, juce::Button* maximise, juce::Button* close,
                                        bool onLeft) override;

private:
    enum Look { kNormal, kOver, kPressed, kLookCount };
    juce::Image mButton[kLookCount];
    juce::DrawableImage mFolderIcon, mDocumentIcon;
};

/** A modal question: okText (or "Ok") is true, cancelText (or "Cancel") and
    closing the window false. */
bool showOkCancelBox (juce::MessageBoxIconType, const juce::String& title, const juce::String& message,
                      const juce::String& okText = {}, const juce::String& cancelText = {});
/** A modal notice with one "Ok" button; context is accepted and not used. */
void showMessageBox (juce::MessageBoxIconType, const juce::String& title, const juce::String& message,
                     juce::Component* context = nullptr);
} // namespace VELTRUM
