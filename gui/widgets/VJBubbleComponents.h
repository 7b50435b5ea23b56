// The editor's two speech bubbles, shown left or right of the widget they
// point at. The parameter bubble shows a parameter's name over its current
// value text and follows the parameter while it is bound (host automation,
// MIDI control and the kernel move it); the text bubble shows what its
// caller gives. The editor owns one of each and decides when they show.
#pragma once

#include "kernel/VJGuiInterface.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace VELTRUM
{
// The text of a bubble laid out once: a plain 12-pixel font, at most 256
// pixels wide, centred left, in the bubble look's tooltip text colour.
class VJBubbleText
{
public:
    void setText (const juce::String& text, juce::Colour colour);
    const juce::String& getText() const noexcept { return mText; }
    void getContentSize (int& width, int& height) const;
    void paint (juce::Graphics&, int width, int height, juce::Colour colour);

private:
    juce::String mText;
    juce::Colour mColour;
    juce::TextLayout mLayout;
};

class VJBubbleParamComponent : public juce::BubbleComponent, public VJParameterListener
{
public:
    explicit VJBubbleParamComponent (VJGuiInterface* gui);
    ~VJBubbleParamComponent() override;

    /** Binds the bubble to a parameter, or with -1 to none (the old text
        stays until the next binding). */
    void setParameterId (int id);
    int getParameterId() const noexcept { return mParameterId; }
    const juce::String& getText() const noexcept { return mText.getText(); }

    void parameterChanged (int id, float value) override;
    void getContentSize (int& width, int& height) override;
    void paintContent (juce::Graphics&, int width, int height) override;

private:
    void refresh();

    int mParameterId = -1;
    VJGuiInterface* mGui;
    VJBubbleText mText;
};

class VJBubbleStringComponent : public juce::BubbleComponent
{
public:
    VJBubbleStringComponent();

    void setText (const juce::String& text);
    const juce::String& getText() const noexcept { return mText.getText(); }

    void getContentSize (int& width, int& height) override;
    void paintContent (juce::Graphics&, int width, int height) override;

private:
    VJBubbleText mText;
};
} // namespace VELTRUM
