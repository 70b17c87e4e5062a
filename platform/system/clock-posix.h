// The one clock of the POSIX layer: CLOCK_MONOTONIC, which a change of the
// system's time does not move.
#pragma once

#include <time.h>

#include <cstdint>

namespace posix {

// Now, in nanoseconds.
inline int64_t MonotonicNs()
{
    struct timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Now, in whole milliseconds.
inline uint64_t MonotonicMs()
{
    return static_cast<uint64_t>(MonotonicNs() / 1000000);
}

} // namespace posix
