// What the host's figures measure of its own process.
#pragma once

namespace VELTRUM
{
namespace host
{
// Resident memory of this process in megabytes (VmRSS), 0 when unknown.
double residentMb();
// CPU time the calling thread has used, in seconds.
double threadCpuSeconds();
} // namespace host
} // namespace VELTRUM
