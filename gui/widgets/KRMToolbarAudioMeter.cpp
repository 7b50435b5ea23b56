#include "gui/widgets/KRMToolbarAudioMeter.h"

#include "gui/widgets/KRMArtImage.h"
#include "tables/KRMImageCatalog.h"

namespace VELTRUM
{
KRMToolbarAudioMeter::KRMToolbarAudioMeter() : mLit (artImage (art::kOutputMeter))
{
    setOpaque (true);
    setSize (mLit.getWidth(), mLit.getHeight());
}

void KRMToolbarAudioMeter::setLevel (int code)
{
    const float f = juce::jlimit (0.0f, 1.0f, ((float) (int8_t) code + 90.0f) / 114.0f);
    if (f <= mLevel)
        return;
    mLevel = f;
    mCounter = (int) (10.0f * f);
    mStep = 0.1f;
    repaint();
}

void KRMToolbarAudioMeter::decay()
{
    const int was = mCounter--;
    if (was < 0)
        return;
    mLevel -= mStep;
    if (mLevel < 0.0f)
    {
        mLevel = 0.0f;
        mCounter = -1;
    }
    repaint();
}

void KRMToolbarAudioMeter::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xFF000000));
    const int w = (int) ((float) mLit.getWidth() * mLevel);
    if (w > 0)
        g.drawImage (mLit, 0, 0, w, mLit.getHeight(), 0, 0, w, mLit.getHeight());
}

void KRMToolbarAudioMeter::resized()
{
    if (getWidth() != mLit.getWidth() || getHeight() != mLit.getHeight())
        setSize (mLit.getWidth(), mLit.getHeight());
}
} // namespace VELTRUM
