#pragma once

#include <time.h>

namespace vellora::bench {

// CPU time the calling thread has used, in milliseconds: what a benchmark charges to the UI thread.
inline double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

} // namespace vellora::bench
