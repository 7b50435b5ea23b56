#include "gui/studio/AudioMeter.h"

#include "gui/widgets/KRMArtImage.h"

namespace VELTRUM
{
AudioMeter::AudioMeter (const juce::Image& picture)
    : mPicture (picture.isValid() ? picture : artImage (art::kAudioMeter))
{
    setOpaque (true);
}

float AudioMeter::scaleOf (int8_t code) noexcept
{
    return juce::jlimit (0.0f, 1.0f, ((float) code - kFloorDb) / kRangeDb);
}

void AudioMeter::setLevel (int8_t code)
{
    const float f = scaleOf (code);
    if (f <= mLevel)
        return;
    mLevel = f;
    mHoldCounter = (int) (10.0f * f);
    mFallStep = kFallStep;
    repaint();
}

void AudioMeter::decay()
{
    // The counter runs out one tick after the level has reached 0, so an
    // empty meter stops repainting.
    const int before = mHoldCounter--;
    if (before < 0)
        return;
    mLevel -= mFallStep;
    if (mLevel < 0.0f)
    {
        mLevel = 0.0f;
        mHoldCounter = -1;
    }
    repaint();
}

void AudioMeter::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
    const int h = mPicture.getHeight();
    const int shown = (int) ((float) h * mLevel);
    if (shown <= 0)
        return;
    // The bar grows from the bottom: the picture's lowest rows, unscaled.
    g.drawImage (mPicture, 0, h - shown, mPicture.getWidth(), shown, 0, h - shown, mPicture.getWidth(), shown);
}
} // namespace VELTRUM
