// A small writer of 16-bit PCM RIFF/WAVE files from float buffers, for the
// slices a loop import renders. The header goes out first with zero sizes,
// and the sizes are patched once the samples are written.
#pragma once

#include <juce_core/juce_core.h>

#include <cstdio>

namespace VELTRUM
{
namespace slicewav
{
// 32767 at 1.0 and above, -32768 at -1.0 and below, otherwise 32767 * x
// truncated toward zero (in double). NaN becomes 0.
int floatToPcm16 (float x) noexcept;

// Writes the file from the stream's position on: one float buffer of `frames`
// samples per channel; one channel is written as it is, two interleaved, any
// other count writes a header and no samples. The samples are always 16-bit
// whatever `bitsPerSample` says (the header states the value given). The
// stream is left after the RIFF header; the caller closes it. 0 when every
// write and seek succeeded, -1 when one failed.
int writeWavFile (std::FILE* stream, int frames, int channels, int bitsPerSample, int sampleRate,
                  const float* const* channelData);

// The bytes a file of this shape takes.
int64_t fileSize (int frames, int channels) noexcept;

// The whole file to `target` through the atomic save: a file that cannot be
// written completely leaves no file (and any old one as it was) and says
// why in `error`.
bool writeSliceFile (const juce::File& target, int frames, int channels, int sampleRate,
                     const float* const* channelData, juce::String& error);
} // namespace slicewav
} // namespace VELTRUM
