// Turns a sliced loop file into one pattern: every slice becomes a 16-bit
// 44.1 kHz WAV file in a "KRM_Temp" folder beside the loop, the slices are
// laid out over the 16 drums and up to six layers (slice m on drum m mod 16,
// layer m / 16), and the pattern gets one trigger per written slice at the
// slice's position, with the velocity that selects the slice's layer.
//
// The library is loaded when the importer is made and unloaded when it goes,
// so that it stays in memory for one import only.
#pragma once

#include "midi/KRMRexDecoder.h"

#include <juce_core/juce_core.h>

namespace VELTRUM
{
class KRMPatternBlock;

class KRMRexImporter
{
public:
    // Result codes of an import (and of the library's load).
    enum Result
    {
        kImported = 0,
        kLibraryError = 1,     // the file could not be opened or read by the library
        kTooManySlices = 2,    // the first kMaxSlices were imported
        kLoopTooLong = 4,      // imported at one step per quarter, cut to 64 steps
        kIncomplete = 5,       // the file, or a slice of it, could not be read or written whole
        kLibraryMissing = 7,
        kLibraryUnusable = 8
    };
    static constexpr int kDrums = 16;
    static constexpr int kLayers = 6;
    static constexpr int kMaxSlices = kDrums * kLayers;
    static constexpr int kOutputSampleRate = 44100;
    static constexpr int kSteps = 64;
    // A slice is a drum hit: anything longer than this is not read.
    static constexpr int kMaxSliceFrames = 60 * kOutputSampleRate;
    static constexpr int64_t kMaxFileBytes = 256 << 20;

    // The two lines the editor's screen shows for a result.
    struct Message
    {
        juce::String title, text;
    };
    static Message describe (int result);

    // Loads the library through the decoder (the question about an
    // incompatible one goes through the dialog seam).
    explicit KRMRexImporter (KRMRexDecoder& decoder);
    virtual ~KRMRexImporter();

    int getLoadError() const noexcept { return mLoadError; }

    // Imports the loop into the pattern. paths receives 96 entries
    // (drum * 6 + layer), empty where no slice was written.
    int importRexFile (const juce::File& file, juce::StringArray& paths, KRMPatternBlock& block);

private:
    int loadLibrary();

    KRMRexDecoder& mDecoder;
    int mLoadError = kLibraryError;

    JUCE_DECLARE_NON_COPYABLE (KRMRexImporter)
};

} // namespace VELTRUM
