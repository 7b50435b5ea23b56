/*
 * Creates, shows and places a shortcut caption for a widget. attach makes the label and registers
 * the widget's listener; the widget is then expected to forward changes of that parameter to
 * visibilityChanged, which also places the label. detach undoes both and needs the same hub and
 * listener that attach was given.
 */
#include "gui/widgets/KRMShortcutCaption.h"

namespace VELTRUM
{
namespace
{
const juce::Colour kCaptionColour { 160, 218, 255 };
constexpr float kCaptionHeight = 10.0f;
constexpr float kCaptionKerning = -0.03f;
constexpr int kCaptionWidth = 200;
constexpr int kPlacedHeight = 20;
} // namespace

std::unique_ptr<juce::Label> createShortcutLabel (const juce::String& text, juce::Component* parent)
{
    if (parent == nullptr)
        return nullptr;
    auto label = std::make_unique<juce::Label> ("shortcut", text);
    label->setColour (juce::Label::textColourId, kCaptionColour);
    label->setFont (juce::Font (kCaptionHeight, juce::Font::bold).withExtraKerningFactor (kCaptionKerning));
    label->setJustificationType (juce::Justification::centred);
    parent->addAndMakeVisible (*label);
    label->setBounds (0, 0, kCaptionWidth, 40);
    return label;
}

void KRMShortcutCaption::attach (VJGuiInterface* hub, VJParameterListener* listener, const juce::String& text,
                                 juce::Component* parent, int visibilityId, int x, int y)
{
    // Removes an earlier registration while mVisibilityId still holds its id, so attach can be
    // called again.
    detach (hub, listener);
    mVisibilityId = visibilityId;
    mLabel = createShortcutLabel (text, parent);
    // An id of -1 means no visibility parameter: the caption then stays visible.
    if (visibilityId != -1 && hub != nullptr)
    {
        hub->addParameterListener (visibilityId, listener);
        if (mLabel != nullptr)
            mLabel->setVisible (hub->getParameter (visibilityId) != 0.0f);
    }
    // A coordinate of -1 is left for place to work out.
    mX = x;
    mY = y;
}

void KRMShortcutCaption::detach (VJGuiInterface* hub, VJParameterListener* listener)
{
    if (mVisibilityId != -1 && hub != nullptr)
        hub->removeParameterListener (mVisibilityId, listener);
    mVisibilityId = -1;
    mLabel.reset();
}

void KRMShortcutCaption::visibilityChanged (float value, const juce::Component& widget)
{
    if (mLabel == nullptr)
        return;
    mLabel->setVisible (value != 0.0f);
    place (widget);
}

void KRMShortcutCaption::place (const juce::Component& widget)
{
    if (mLabel == nullptr)
        return;
    // Worked out once and kept, so later moves of the widget do not shift the caption. For a
    // widget at x 100, 40 wide, the 200 wide label gets 100 + (40 - 200) / 2 = 20.
    if (mX == -1)
        mX = widget.getX() + (widget.getWidth() - mLabel->getWidth()) / 2;
    // Each axis is decided on its own, so a given x can go with a computed y; a widget at y 50
    // gives 38.
    if (mY == -1)
        mY = widget.getY() - kAboveWidget;
    mLabel->setBounds (mX, mY, kCaptionWidth, kPlacedHeight);
}
} // namespace VELTRUM
