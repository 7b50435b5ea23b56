/*
 * Loads a decoding library through the given decoder, opens one sliced loop with it and turns the
 * slices into WAV files plus triggers in a pattern block. The constructor loads and stores the
 * outcome, importRexFile returns that outcome at once if loading failed, and the destructor
 * unloads after a successful load. An import reads and checks the whole description of the loop
 * first, then chooses timebase and length, then handles the slices one by one. Problems with a
 * single slice are recorded in the result code while the remaining slices go on.
 */
#include "midi/KRMRexImporter.h"

#include "midi/KRMPatternBlock.h"
#include "midi/KRMSliceWavWriter.h"
#include "platform/KRMDialogs.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace VELTRUM
{
namespace
{
// Steps per quarter of the timebases a loop may get: 1 (index 1) up to 4
// (index 5), the finest that keeps the loop within the pattern's 64 steps.
constexpr int kCoarsestTimebase = 1;
constexpr double kFinestStepsPerQuarter = 4.0;

// Closes the decoder's file on every return that follows a successful create. It holds a
// reference, so the decoder must outlive it.
struct ReleaseOnExit
{
    KRMRexDecoder& decoder;
    ~ReleaseOnExit() { decoder.release(); }
};
} // namespace

KRMRexImporter::Message KRMRexImporter::describe (int result)
{
    switch (result)
    {
        case kImported: return { "Import Rex OK", {} };
        case kLoopTooLong: return { "Import Rex Warning", "Loop is partially loaded" };
        case kLibraryMissing:
        case kLibraryUnusable: return { "Import Rex Error", "Rex Lib not loaded" };
        default: return { "Import Rex Error", "File not Supported..." };
    }
}

KRMRexImporter::KRMRexImporter (KRMRexDecoder& decoder) : mDecoder (decoder)
{
    // A failed load is stored rather than reported here, so the caller learns of it from
    // getLoadError or from the import's result.
    mLoadError = loadLibrary();
}

KRMRexImporter::~KRMRexImporter()
{
    if (mLoadError == kImported)
        mDecoder.unloadLibrary();
}

int KRMRexImporter::loadLibrary()
{
    const int result = mDecoder.loadLibrary();
    if (result == KRMRexDecoder::kOk)
        return kImported;
    // A missing or damaged library is installed without a question. The second load decides the
    // outcome, so the installer's own result is not needed.
    if (result == KRMRexDecoder::kNotFound || result == KRMRexDecoder::kDamaged)
    {
        mDecoder.installLibrary();
        return mDecoder.loadLibrary() == KRMRexDecoder::kOk ? kImported : kLibraryMissing;
    }
    // With an incompatible version the user is asked first; a refusal and a failed second load
    // both end as kLibraryUnusable.
    if (result == KRMRexDecoder::kTooOld || result == KRMRexDecoder::kTooNew || result == KRMRexDecoder::kNeedsNewerSystem)
    {
        if (! platform::dialogs::askYesNo ("Error while loading Rex Library",
                                           "The Rex Library installed on your system is not compatible. Do you want to "
                                           "install a compatible version?"))
            return kLibraryUnusable;
        mDecoder.installLibrary();
        if (mDecoder.loadLibrary() != KRMRexDecoder::kOk)
            return kLibraryUnusable;
        // Said only once the library did load: an installation that changed
        // nothing is not reported as one.
        platform::dialogs::showMessage ("Rex Library Installation",
                                        "Rex Library is now installed.\n You may need to restart Kelvo for your change to "
                                        "take effect... ");
        return kImported;
    }
    return kLibraryError;
}

int KRMRexImporter::importRexFile (const juce::File& file, juce::StringArray& paths, KRMPatternBlock& block)
{
    // The 96 empty entries are made before any check, so a caller can index paths by drum and
    // layer whatever code comes back.
    paths.clearQuick();
    for (int i = 0; i < kMaxSlices; ++i)
        paths.add ({});
    if (mLoadError != kImported)
        return mLoadError;
    // The whole file, read before the library sees it.
    const int64_t size = file.getSize();
    // The upper bound also keeps the size within an int for the read below.
    if (! file.existsAsFile() || size <= 0 || size > kMaxFileBytes)
        return kLibraryError;
    juce::MemoryBlock bytes;
    {
        juce::FileInputStream in (file);
        if (! in.openedOk())
            return kLibraryError;
        bytes.setSize ((size_t) size);
        if (in.read (bytes.getData(), (int) size) != (int) size)
            return kIncomplete;
    }

    KRMRexInfo info;
    std::vector<KRMRexSliceInfo> slices;
    if (mDecoder.create (bytes.getData(), size) != KRMRexDecoder::kOk)
    {
        // The guard does not exist yet at this point, so a failed create is released by hand.
        mDecoder.release();
        return kLibraryError;
    }
    // Declared after bytes, so the file's data is still alive when the decoder is released.
    ReleaseOnExit releaseDecoder { mDecoder };
    char creator[KRMRexDecoder::kMaxCreatorInfoBytes];
    // The output rate is set before any slice is described, because slice lengths are given in
    // frames at that rate.
    if (mDecoder.setOutputSampleRate (kOutputSampleRate) != KRMRexDecoder::kOk
        || mDecoder.getInfo (info) != KRMRexDecoder::kOk)
        return kLibraryError;
    const int creatorResult = mDecoder.getCreatorInfo (creator, (int) sizeof (creator));
    // A loop without creator information is still accepted.
    if (creatorResult != KRMRexDecoder::kOk && creatorResult != KRMRexDecoder::kNoCreatorInfo)
        return kLibraryError;
    // What the library reports is outside data too.
    if ((info.channels != 1 && info.channels != 2) || info.sliceCount < 0 || info.ppqLength < 0)
        return kLibraryError;
    const int count = std::min (info.sliceCount, kMaxSlices);
    slices.resize ((size_t) count);
    for (int m = 0; m < count; ++m)
        if (mDecoder.getSliceInfo (m, slices[(size_t) m]) != KRMRexDecoder::kOk)
            return kLibraryError;

    // A later problem overwrites this code, so the caller gets the last one recorded. The block is
    // first changed below, once every slice has been described.
    int code = info.sliceCount > kMaxSlices ? kTooManySlices : kImported;
    const int quarters = info.ppqLength / KRMRexDecoder::kTicksPerQuarter;
    block.reset();

    // The walk stops at the first timebase that does not fit, so it relies on steps per beat
    // rising with the index. Sixteen quarters at 4 steps fill exactly 64; seventeen would need 68
    // and stay on a coarser one.
    int timebase = kCoarsestTimebase;
    if (quarters > kSteps)
        code = kLoopTooLong;
    else
        while (timebase + 1 < PatternStoreLayout::kTimebases
               && PatternStoreLayout::stepsPerBeat (timebase + 1) <= kFinestStepsPerQuarter
               && PatternStoreLayout::stepsPerBeat (timebase + 1) * quarters <= kSteps)
            ++timebase;
    const double spq = PatternStoreLayout::stepsPerBeat (timebase);
    block.setTimebase (timebase);
    // A loop shorter than a quarter still gets a step to play on.
    const int length = std::clamp ((int) (quarters * spq), 1, kSteps);
    block.setLength (length);

    // The velocities select the layers; only the layers that are imported count.
    const int layers = std::min ((count + kDrums - 1) / kDrums, kLayers);

    const auto folder = file.getParentDirectory().getChildFile ("KRM_Temp");
    if (! folder.isDirectory() && ! folder.createDirectory())
        return kIncomplete;

    std::vector<std::vector<float>> buffers ((size_t) info.channels);
    // Both advance after a written slice, so a skipped one leaves no gap and the next slice takes
    // its pad.
    int drum = 0, layer = 0;
    for (int m = 0; m < count; ++m)
    {
        const auto& slice = slices[(size_t) m];
        // The position in steps, with its fraction: 7680 ticks are half a quarter, which is 2.0 at
        // 4 steps per quarter.
        const double x = slice.ppqPosition / (double) KRMRexDecoder::kTicksPerQuarter * spq;
        const int step = (int) (x + 0.5);
        // Rounding can push a late slice out of the pattern: 63.5 becomes step 64 and is left out,
        // with the result code unchanged.
        if (! (x >= 0.0) || step >= kSteps)
            continue;

        // The slice's file first; its trigger only once the file is there.
        const int frames = slice.sampleLength;
        if (frames <= 0 || frames > kMaxSliceFrames)
        {
            code = kIncomplete;
            continue;
        }
        float* channels[2] = {};
        for (int c = 0; c < info.channels; ++c)
        {
            buffers[(size_t) c].assign ((size_t) frames, 0.0f);
            channels[c] = buffers[(size_t) c].data();
        }
        const auto target = folder.getChildFile (file.getFileNameWithoutExtension() + "_Slice_" + juce::String (m) + ".wav");
        juce::String error;
        if (mDecoder.renderSlice (m, frames, channels) != KRMRexDecoder::kOk
            || ! slicewav::writeSliceFile (target, frames, info.channels, kOutputSampleRate, channels, error))
        {
            code = kIncomplete;
            continue;
        }

        // Layer 0 gets velocity 1 and the others equal integer shares: three layers give 1, 63 and
        // 126. A single layer plays at 127.
        const int velocity = layers <= 1 ? 127 : (layer == 0 ? 1 : 127 / (layers - 1) * layer);
        // The rounding error of the step, from -0.5 up to just under 0.5, becomes 0 to 255 with
        // 128 on the grid. For x = 2.25 the step is 2 and the position 191.
        const int position = (int) ((x - step) * 255.0 + 128.0) & 0xFF;
        block.setNote (drum, step, velocity, position);
        paths.set (drum * kLayers + layer, target.getFullPathName());
        // After drum 15 the next slice starts a new layer at drum 0. At most 96 slices get here,
        // so the path index stays below 96.
        if (++drum == kDrums)
        {
            drum = 0;
            ++layer;
        }
    }
    return code;
}

} // namespace VELTRUM
