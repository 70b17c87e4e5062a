// Reads and writes of descriptors that go on where a Windows handle would:
// a call that a signal interrupts is made again, and on a descriptor that
// another program made non-blocking (a shared pipe or terminal) a call that
// would block waits until the descriptor is ready and is made again.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <cerrno>

namespace posix {

// Waits until fd is ready for events (POLLIN, POLLOUT).
inline void WaitReady(int fd, short events)
{
    struct pollfd ready = {fd, events, 0};
    while (::poll(&ready, 1, -1) < 0 && errno == EINTR) {}
}

// Makes call (a read or write of fd: the bytes done, or -1 with errno)
// until it succeeds or fails for another reason than EINTR or EAGAIN.
template <typename Call>
ssize_t Retrying(int fd, short events, Call call)
{
    for (;;) {
        const ssize_t n = call();
        if (n >= 0)
            return n;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            WaitReady(fd, events);
            continue;
        }
        return n;
    }
}

} // namespace posix
