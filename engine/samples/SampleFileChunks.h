// A look at a WAVE or AIFF file's chunk list before the framework's readers
// see it. Those readers trust the lengths and counts a header claims: a chunk
// claiming more bytes than the file holds, or a marker, comment or cue table
// claiming more entries than its chunk can hold, has them loop tens of
// thousands of times over the end of the file or allocate what the length
// says. A file whose chunks fit is read as it always was.
#pragma once

#include <juce_core/juce_core.h>

namespace VELTRUM
{
// True when every chunk of a RIFF/WAVE or FORM/AIFF(C) file lies inside the
// stream and every counted table fits its chunk; other files (and RF64) are
// left to the readers. Leaves the stream at position 0.
bool sampleFileChunksFit (juce::InputStream& in);
} // namespace VELTRUM
