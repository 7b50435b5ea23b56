/*
 * Reads resident memory from Linux's /proc and CPU time from the calling thread's POSIX clock.
 */
#include "tools/host/ProcessMeasures.h"

#include <ctime>
#include <fstream>
#include <string>

namespace VELTRUM
{
namespace host
{
double residentMb()
{
    std::ifstream status ("/proc/self/status");
    std::string line;
    // The kernel gives kB, so 204800 becomes 200; stod stops before the unit.
    while (std::getline (status, line))
        if (line.rfind ("VmRSS:", 0) == 0)
            return std::stod (line.substr (6)) / 1024.0;
    return 0.0;
}

double threadCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
}

} // namespace host
} // namespace VELTRUM
