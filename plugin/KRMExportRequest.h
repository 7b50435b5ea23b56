// The VST vendor-specific requests through which a host without the editor
// (krm-host's export command) starts an audio export and follows it.
//
//   start:    index kExportStart, value bank * 16 + pattern (-1 stops a
//             running export), ptr the WAV file's absolute path (UTF-8,
//             zero-terminated); returns 1 when the export started (or the
//             stop was made), 0 when it was refused.
//   progress: index kExportProgress; returns the export's progress in
//             thousandths: 0-999 while it runs, 1000 once the file is
//             complete, -1000 when it was stopped or failed.
#pragma once

#include <cstdint>

namespace VELTRUM
{
namespace exportrequest
{
constexpr int32_t fourCC (const char (&s)[5]) noexcept
{
    return (int32_t) ((uint32_t) (uint8_t) s[0] << 24 | (uint32_t) (uint8_t) s[1] << 16
                      | (uint32_t) (uint8_t) s[2] << 8 | (uint32_t) (uint8_t) s[3]);
}
constexpr int32_t kExportStart = fourCC ("KrEx");
constexpr int32_t kExportProgress = fourCC ("KrEp");
constexpr int kProgressScale = 1000;
} // namespace exportrequest
} // namespace VELTRUM
