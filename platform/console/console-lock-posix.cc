#include "platform/console/console-lock-posix.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace posix {

thread_local int ConsoleMutex::depth_ = 0;

void ConsoleMutex::LockContended()
{
    while (state_.exchange(kWaitedFor, std::memory_order_acquire) != kFree)
        ::syscall(SYS_futex, &state_, FUTEX_WAIT_PRIVATE, kWaitedFor, nullptr, nullptr, 0);
}

void ConsoleMutex::WakeOne()
{
    ::syscall(SYS_futex, &state_, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

} // namespace posix
