// The metronome clicks: the two click sounds loaded from the resources folder
// and the click's block, which the output stage mixes into its pair.
#include "kernel/KRMSoftwareKernel.h"

#include "kernel/KRMClickSounds.h"

#include <algorithm>

namespace VELTRUM
{
namespace
{
// Two sounds are read from files into memory, and the current one is played 32 samples at a time.
// Each click's length and position carry the state between blocks: loading resets them, mixing
// advances the position and freeing zeroes both. The output stage mixes only while mClickActive is
// set, and mixing clears that flag itself when the sound ends.
constexpr int kParamClickLevel = 2403;
} // namespace

void KRMSoftwareKernel::mixClick() noexcept
{
    ClickSound& click = mClicks[mCurrentClick];
    if (click.length <= 0 || click.channels.empty())
    {
        // A click that could not be loaded stays silent.
        fillSignal (click.left, 0.0f);
        // The output stage adds both buffers after this call in any case, so without the zeroing
        // an old block would sound again.
        fillSignal (click.right, 0.0f);
        mClickActive = false;
        return;
    }

    const float level = parameter (kParamClickLevel);
    // With length 100 and position 96 only 4 samples remain: count is 4 and the other 28 are
    // written as zeros.
    const int count = click.position + 32 < click.length ? 32 : std::max (0, click.length - click.position);
    const float* source = click.channels[0].data();
    for (int j = 0; j < 32; ++j)
    {
        const float v = j < count ? level * source[click.position + j] : 0.0f;
        click.left.values[j] = v;
        click.right.values[j] = v;
    }
    click.position += 32;
    if (click.position >= click.length)
    {
        // Rewound for the next start. The last block is still heard, because the output stage adds
        // it after the flag is cleared.
        click.position = 0;
        mClickActive = false;
    }
}

//==============================================================================
// Click sounds

void KRMSoftwareKernel::loadClickSounds()
{
    static const char* const kFiles[2] = { "Audio/ClickHigh.aif", "Audio/ClickLow.aif" };
    const juce::File folder = kernelResourcesFolder();

    for (int i = 0; i < 2; ++i)
    {
        ClickSound& click = mClicks[i];
        fillSignal (click.left, 0.0f);
        fillSignal (click.right, 0.0f);
        click.channels.clear();
        click.length = 0;
        click.position = 0;

        const juce::File file = folder.getChildFile (kFiles[i]);
        juce::String problem;
        if (! file.existsAsFile())
            problem = "missing";
        else if (! readClickSoundFile (file, click.channels, click.length, problem))
            click.channels.clear();

        if (problem.isEmpty())
            click.report = "loaded";
        else
        {
            // A failed read may leave a length behind, and mixClick and isClickLoaded both go by
            // it.
            click.length = 0;
            click.report = problem;
            juce::Logger::writeToLog ("Metronome click \"" + file.getFullPathName() + "\" stays silent: " + problem);
        }
    }
}

void KRMSoftwareKernel::freeClickSounds()
{
    for (auto& click : mClicks)
    {
        click.channels.clear();
        click.length = 0;
        click.position = 0;
    }
    mClickActive = false;
}

bool KRMSoftwareKernel::isClickLoaded (int click) const noexcept
{
    return click >= 0 && click < 2 && mClicks[click].length > 0;
}

juce::String KRMSoftwareKernel::clickLoadReport (int click) const
{
    return click >= 0 && click < 2 ? mClicks[click].report : juce::String();
}

} // namespace VELTRUM
