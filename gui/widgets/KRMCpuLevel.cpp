/*
 * A timer tick reads the load, updates the tooltip and repaints; paint then shows a matching part
 * of the picture from the bottom up.
 */
#include "gui/widgets/KRMCpuLevel.h"

#include "gui/widgets/KRMArtImage.h"
#include "plugin/KRMAudioProcessor.h"
#include "tables/KRMImageCatalog.h"

namespace VELTRUM
{
KRMCpuLevel::KRMCpuLevel (KRMAudioProcessor* processor)
    : mProcessor (processor), mSegments (artImage (art::kCpuBar))
{
    startTimer (kPeriodMs);
}

KRMCpuLevel::~KRMCpuLevel() { stopTimer(); }

int KRMCpuLevel::rowsFor (int load) noexcept
{
    constexpr int kRows = art::kImageFamilies[art::kCpuBar].height;
    // Integer division rounds down: with 15 rows, 37 gives 555 / 100 = 5, and loads 1 to 6 give
    // none.
    return load < 1 ? 0 : juce::jmin (load, 100) * kRows / 100;
}

int KRMCpuLevel::currentLoad() const { return mProcessor != nullptr ? mProcessor->getCpuLoad() : 0; }

void KRMCpuLevel::timerCallback()
{
    mLoad = currentLoad();
    setTooltip (juce::String (mLoad) + " %");
    repaint();
}

void KRMCpuLevel::paint (juce::Graphics& g)
{
    const int h = rowsFor (mLoad);
    // A missing picture draws nothing.
    if (h <= 0 || ! mSegments.isValid())
        return;
    const int w = mSegments.getWidth();
    g.drawImage (mSegments, 0, getHeight() - h, w, h, 0, mSegments.getHeight() - h, w, h);
}
} // namespace VELTRUM
