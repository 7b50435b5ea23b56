/*
 * Draws the export overlay from two stored values. setProgress() and setShowHoldText() keep what
 * they are given and ask for a repaint; paint() then draws the backdrop, the bar from barBounds()
 * and the text lines over it. The progress is kept as handed in and limited only when the bar is
 * measured.
 */
#include "gui/main/AudioRendererPopUp.h"

#include "gui/main/KRMPopUpPanel.h"
#include "gui/widgets/KRMArtImage.h"
#include "tables/KRMImageCatalog.h"

#include <cmath>

namespace VELTRUM
{
namespace
{
constexpr int kHoldTextOffset = 30; // below the title's top
} // namespace

AudioRendererPopUp::AudioRendererPopUp() : mPanelImage (artImage (art::kPopupPanel)) {}

AudioRendererPopUp::~AudioRendererPopUp() { mPanelImage = {}; }

void AudioRendererPopUp::setProgress (float value)
{
    mProgress = value;
    // Only exactly 1 or -1 hides the overlay; 0.999 still shows it.
    setVisible (value != 1.0f && value != -1.0f);
    repaint();
}

void AudioRendererPopUp::setShowHoldText (bool show)
{
    mShowHoldText = show;
    repaint();
}

juce::Rectangle<int> AudioRendererPopUp::barBounds (int width, int height) const
{
    const int box = mPanelImage.getWidth();
    // The progress comes from the kernel's store: a value outside 0-1 never
    // draws the bar outside its box.
    const float progress = std::isfinite (mProgress) ? juce::jlimit (0.0f, 1.0f, mProgress) : 0.0f;
    // A box 400 pixels wide leaves 340 between the insets, so a progress of 0.5 gives a bar of
    // 170.
    int bar = (int) ((float) (box - 2 * kBarInset) * progress);
    // Also covers a missing picture, whose width of 0 makes the product zero or negative.
    if (bar <= 0)
        bar = 1;
    return { kBarInset + width / 2 - box / 2, height / 2, bar, kBarHeight };
}

void AudioRendererPopUp::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    popup::paintBackdrop (g, mPanelImage, w, h);
    auto* look = KRMLookAndFeel::getInstance();
    g.setColour ((look != nullptr ? look->getAccentColour() : juce::Colours::lightblue).withAlpha (0.5f));
    g.fillRect (barBounds (w, h));
    g.setColour (juce::Colours::white.withAlpha (0.5f));
    popup::paintLine (g, "Rendering Audio", popup::kTitleHeight, w, popup::titleTop (h));
    if (mShowHoldText)
        popup::paintLine (g, "hold until rendering is completed", kHoldTextHeight, w, popup::titleTop (h) + kHoldTextOffset);
}
} // namespace VELTRUM
