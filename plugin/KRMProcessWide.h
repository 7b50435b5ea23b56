// The lock under which the live-instance count changes and the process-wide
// objects are made and released.
#pragma once

#include <mutex>

namespace VELTRUM
{
std::mutex& processWideLock();
}
