// The instrument's pattern files for a host tool: a MIDI file imported into
// a pattern, or a pattern exported as a MIDI file, asked through the VST
// vendor-specific call (index kPatternFileRequest, ptr a request). The tool
// loads a saved state, asks, and saves the state again, as a user scripting
// the instrument would; the request goes through the same pattern service
// as the editor's imports and exports.
#pragma once

#include <cstdint>

namespace VELTRUM
{
struct KRMPatternFileRequest
{
    // 'K' 'R' 'M' 'p' as a big-endian word: the vendor-specific index.
    static constexpr int32_t kIndex = 0x4b524d70;
    static constexpr int kPathBytes = 4096;
    enum Command : int32_t
    {
        kImportMidi = 1,
        kExportMidi = 2
    };

    int32_t size = (int32_t) sizeof (KRMPatternFileRequest); // checked by the instrument
    int32_t command = kImportMidi;
    int32_t bank = -1;    // 0-3, -1 the current one
    int32_t pattern = -1; // 0-15, -1 the current one
    int32_t model = -1;   // drum-note map of an import: 0-2, -1 the instrument's choice
    char path[kPathBytes] {}; // UTF-8, zero-terminated: the file to read or write (empty export: the default name)
    // Written by the instrument: the written file's full path, or why the
    // request failed.
    char result[kPathBytes] {};
};

class KRMAudioProcessor;
// 1 when done, -1 when refused (result says why), 0 for another call.
intptr_t handlePatternFileRequest (KRMAudioProcessor& processor, int32_t index, void* ptr);

} // namespace VELTRUM
